/*
 * Random pairs of IPv4 and IPv6 range files, one of the two damaged, are fed to
 * OwnerIndex::build(), which writes to the same index path each round. CsvMaker draws the files
 * from one seeded generator, so the order of its calls decides their content. The index on disk
 * carries over between rounds: a refusal must leave its bytes alone, and a successful build is
 * opened and queried before the next round replaces it.
 */
#include "TestFiles.h"
#include "core/geo/OwnerDatabase.h"
#include "core/geo/OwnerIndex.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// A bounded random run (fixed seed) of the owner index builder's CSV reader: files of ranges as
// the data lay them out, cut, flipped and salted with the bytes the reader splits on. Every
// file either builds an index that opens and answers, or is refused and leaves the index in
// place as it was.
namespace {

constexpr int kInputs = 1500;
constexpr quint32 kSeed = 0x0A5C5E;

class CsvMaker {
public:
    // Gives 1 to 6 rows in random order. Ranges may repeat, above all for IPv6, where only 16 bits
    // of the start are random.
    QByteArray wellFormed(bool ipv6)
    {
        QByteArray csv;
        for (int n = 1 + int(m_random.bounded(6)); n > 0; --n) {
            const quint32 base = m_random.generate() & 0xffffff00u;
            const QByteArray start
                = ipv6 ? "2001:db8:" + QByteArray::number(base >> 16, 16) + "::" : address(base);
            const QByteArray end = ipv6 ? start + "ff" : address(base | 0xffu);
            csv += start + ',' + end + ',' + QByteArray::number(m_random.generate()) + ','
                + organisation() + (m_random.bounded(2) ? "\r\n" : "\n");
        }
        return csv;
    }

    QByteArray damaged(bool ipv6)
    {
        QByteArray csv = wellFormed(ipv6);
        // The zero byte needs the count constructor, since a "\0" literal would give an empty
        // array. 4294967296 is 2^32, one more than 32 unsigned bits hold.
        static const QByteArray salt[] = { ",", "\"", "\n", "\r", QByteArray(1, '\0'), "::", ".",
            "-", "4294967296", "\xc3\xa9", QByteArray(70000, 'x') };
        // Each of the 1 to 5 changes works on the result of the one before. A truncation can empty
        // the text, so the + 1 keeps the bound above zero; it also lets an insertion land after
        // the last byte.
        for (int n = 1 + int(m_random.bounded(5)); n > 0; --n) {
            const qsizetype at = qsizetype(m_random.bounded(int(csv.size()) + 1));
            switch (m_random.bounded(4)) {
            case 0:
                csv.insert(at, salt[m_random.bounded(int(std::size(salt)))]);
                break;
            case 1:
                csv.truncate(at);
                break;
            case 2:
                if (at < csv.size())
                    csv[at] = char(m_random.bounded(256));
                break;
            default:
                // Removes 0 to 7 bytes, so a "damaged" file can come out unchanged and still be
                // valid.
                csv.remove(at, qsizetype(m_random.bounded(8)));
                break;
            }
        }
        return csv;
    }

private:
    static QByteArray address(quint32 value)
    {
        return QByteArray::number(value >> 24) + '.' + QByteArray::number((value >> 16) & 0xff)
            + '.' + QByteArray::number((value >> 8) & 0xff) + '.'
            + QByteArray::number(value & 0xff);
    }

    QByteArray organisation()
    {
        QByteArray name = "Net " + QByteArray::number(m_random.bounded(1000));
        // About a third of the names are quoted with a comma inside, which must not split the
        // field.
        return m_random.bounded(3) == 0 ? '"' + name + ", Ltd\"" : name;
    }

    QRandomGenerator m_random { kSeed };
};

} // namespace

class TestOwnerIndexFuzz : public QObject {
    Q_OBJECT

private slots:
    void everyFileBuildsOrIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ipv4 = dir.filePath(QStringLiteral("ipv4.csv"));
        const QString ipv6 = dir.filePath(QStringLiteral("ipv6.csv"));
        const QString index = dir.filePath(QStringLiteral("owners.idx"));
        CsvMaker maker;
        QVERIFY(TestFiles::writeFile(ipv4, maker.wellFormed(false)));
        QVERIFY(TestFiles::writeFile(ipv6, maker.wellFormed(true)));
        // Proves that an undamaged pair is accepted, and puts an index in place for the first
        // refusal to be compared with.
        const Expected<void> first = OwnerIndex::build(ipv4, ipv6, index, QStringLiteral("good"));
        QVERIFY2(first, qPrintable(first.error()));
        // Lookups draw from their own generator. Sharing the maker's would make each file depend
        // on how many earlier ones were built.
        QRandomGenerator addresses(kSeed);
        int built = 0;
        int refused = 0;
        for (int i = 0; i < kInputs; ++i) {
            // Rounds 0, 3, 6 and so on damage the IPv6 file, the others the IPv4 file, so the
            // partner is well formed each time.
            const bool damageIpv6 = i % 3 == 0;
            QVERIFY(TestFiles::writeFile(
                ipv4, damageIpv6 ? maker.wellFormed(false) : maker.damaged(false)));
            QVERIFY(TestFiles::writeFile(
                ipv6, damageIpv6 ? maker.damaged(true) : maker.wellFormed(true)));
            const QByteArray before = TestFiles::readFile(index);
            const Expected<void> result
                = OwnerIndex::build(ipv4, ipv6, index, QStringLiteral("fuzz %1").arg(i));
            if (!result) {
                ++refused;
                QVERIFY2(!result.error().isEmpty(), "a refusal says why");
                QCOMPARE(TestFiles::readFile(index), before);
                continue;
            }
            ++built;
            // Lives for one round only, so it is gone before the next build writes to the same
            // path.
            const OwnerDatabase database(index);
            QVERIFY2(database.availability(), qPrintable(database.availability().error()));
            // The answers are dropped: the lookups only have to return. The IPv6 addresses share
            // the prefix of the generated ranges, so some can fall inside one.
            for (int n = 0; n < 8; ++n) {
                const quint32 value = addresses.generate();
                (void)database.lookup(QStringLiteral("%1.%2.%3.%4")
                                          .arg(value >> 24)
                                          .arg((value >> 16) & 0xff)
                                          .arg((value >> 8) & 0xff)
                                          .arg(value & 0xff));
                (void)database.lookup(
                    QStringLiteral("2001:db8:%1::%2").arg(value >> 16, 0, 16).arg(n, 0, 16));
            }
        }
        // The run reaches both outcomes, or it tests only one of them.
        QVERIFY2(built > kInputs / 20 && refused > kInputs / 20,
            qPrintable(QStringLiteral("%1 built, %2 refused").arg(built).arg(refused)));
    }
};

QTEST_GUILESS_MAIN(TestOwnerIndexFuzz)
#include "tst_ownerindex_fuzz.moc"
