// The owner index on files of our own: the builder on a small CSV fixture and on generated
// ranges, bad CSV files, and damaged index files read by OwnerDatabase, read whole and on
// demand.
#include "TestFiles.h"

#include "core/geo/OwnerDatabase.h"
#include "core/geo/OwnerIndex.h"
#include "core/geo/OwnerIndexCsv.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>

namespace {

// The folder comes from the environment, so HOPSCOPE_TEST_DATA must be set. Without it the path
// starts at "/owners/" and the fixtures are not found.
QString fixture(const QString& name)
{
    return qEnvironmentVariable("HOPSCOPE_TEST_DATA") + "/owners/" + name;
}

// Encodes a header or range field as the index stores it, least significant byte first whatever
// the host's order: 2 becomes 02 00 00 00.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The 8-byte counterpart of le32, for the offsets and sizes in the header.
QByteArray le64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Reads back an 8-byte field of the index. The caller must make sure that offset + 8 does not
// exceed the size of bytes; the offset need not be aligned.
quint64 u64At(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<quint64>(bytes.constData() + offset);
}

// An owner with an empty name keeps the space after its number, as in "AS64512 ".
// organisationOutsideItsTable relies on this to tell a lost name from a lost owner.
QString describe(const std::optional<Owner>& owner)
{
    return owner ? QString("AS%1 %2").arg(owner->asNumber).arg(owner->organisation)
                 : QString("no owner");
}

using Reading = OwnerDatabase::Reading;
constexpr Reading kReadings[] = { Reading::Whole, Reading::OnDemand };

// Put before an answer, so that a failure says which way the database read.
QString way(Reading reading)
{
    return reading == Reading::Whole ? QString("whole: ") : QString("on demand: ");
}

// Enough ranges for many blocks of the summary in both families, with gaps between them;
// IPv6 ranges that differ only in their lower 64 bits too. IPv4 range i is the 256 addresses
// from manyBlocksIpv4(i), IPv6 range i the offsets 0 to kManyBlocksIpv6Last past
// manyBlocksIpv6(i, 0).
constexpr int kManyBlocksIpv4Ranges = 3000;
constexpr int kManyBlocksIpv6Ranges = 700;
constexpr quint64 kManyBlocksIpv6Last = (1ull << 61) - 1;

quint32 manyBlocksIpv4(int i)
{
    return 0x0a000000u + quint32(i) * 1024 + 16;
}

QString manyBlocksIpv6(int i, quint64 offset)
{
    Q_IPV6ADDR bytes {};
    const quint64 high = 0x20010db800000000ull + quint64(i / 4);
    const quint64 low = quint64(i % 4) << 62 | offset;
    qToBigEndian(high, bytes.c);
    qToBigEndian(low, bytes.c + 8);
    return QHostAddress(bytes).toString();
}

// Builds those ranges into folder/owners.idx; the index, or why not.
Expected<QString> buildManyBlocks(const QDir& folder)
{
    QByteArray ipv4;
    for (int i = 0; i < kManyBlocksIpv4Ranges; ++i)
        ipv4 += QHostAddress(manyBlocksIpv4(i)).toString().toLatin1() + ','
            + QHostAddress(manyBlocksIpv4(i) + 255).toString().toLatin1() + ','
            + QByteArray::number(1000 + i) + ",Org " + QByteArray::number(i % 7) + '\n';
    QByteArray ipv6;
    for (int i = 0; i < kManyBlocksIpv6Ranges; ++i)
        ipv6 += manyBlocksIpv6(i, 0).toLatin1() + ','
            + manyBlocksIpv6(i, kManyBlocksIpv6Last).toLatin1() + ',' + QByteArray::number(5000 + i)
            + ",Org " + QByteArray::number(i % 5) + '\n';
    const QString ipv4Csv = folder.filePath("many-ipv4.csv");
    const QString ipv6Csv = folder.filePath("many-ipv6.csv");
    if (!TestFiles::writeFile(ipv4Csv, ipv4) || !TestFiles::writeFile(ipv6Csv, ipv6))
        return Unexpected { "cannot write the CSV files" };
    const QString index = folder.filePath("owners.idx");
    const Expected<void> built = OwnerIndex::build(ipv4Csv, ipv6Csv, index, "many");
    if (!built)
        return Unexpected { built.error() };
    return index;
}

} // namespace

class TestOwnerIndex : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void fixtureLookups_data();
    void fixtureLookups();
    void notAnAddress_data();
    void notAnAddress();
    void organisationsAreStoredOnce();
    void dataVersion();
    void everyRangeOfManyBlocks();
    void csvReadInPieces();
    void badCsvKeepsTheIndex_data();
    void badCsvKeepsTheIndex();
    void damagedIndex_data();
    void damagedIndex();
    void organisationOutsideItsTable_data();
    void organisationOutsideItsTable();
    void missingOrUnreadable();
    void fileChangedUnderAnOpenDatabase_data();
    void fileChangedUnderAnOpenDatabase();
    void readingsAgree_data();
    void readingsAgree();
    void fileChangedUnderAnOnDemandDatabase_data();
    void fileChangedUnderAnOnDemandDatabase();

private:
    QString buildFixture(const QString& indexFile);

    // Holds the shared index and lives as long as the test object.
    QTemporaryDir m_shared;
    QString m_fixtureIndex;
    // The folder of the current test or row. Replacing the pointer destroys the old QTemporaryDir,
    // which removes its folder with all files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Builds the index from the two fixture files and returns the error text, or an empty string on
// success.
QString TestOwnerIndex::buildFixture(const QString& indexFile)
{
    const Expected<void> built
        = OwnerIndex::build(fixture("ipv4.csv"), fixture("ipv6.csv"), indexFile, "test 1.2.3");
    // An empty string means success to the caller, so a failure that gives no reason needs a text
    // of its own or it would pass unnoticed.
    if (!built)
        return built.error().isEmpty() ? QString("build failed without a reason") : built.error();
    return {};
}

void TestOwnerIndex::initTestCase()
{
    QVERIFY(m_shared.isValid());
    m_fixtureIndex = m_shared.filePath("owners.idx");
    const QString error = buildFixture(m_fixtureIndex);
    // If this fails, Qt Test runs none of the test functions, so they can count on m_fixtureIndex
    // being there.
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestOwnerIndex::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestOwnerIndex::fixtureLookups_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    // The fixture lists ranges out of order, with a range inside another (9.9.9.0/24 in
    // 9.0.0.0/8), two that overlap (100.64.1.0/24), quoted names and Windows line ends.
    QTest::newRow("first address of the space") << "0.0.0.0"
                                                << "AS64512 Bottom of the space";
    QTest::newRow("start of a range") << "1.0.0.0"
                                      << "AS13335 Cloudflare, Inc.";
    QTest::newRow("end of a range") << "1.0.0.255"
                                    << "AS13335 Cloudflare, Inc.";
    QTest::newRow("after a range") << "1.0.1.0"
                                   << "no owner";
    QTest::newRow("8.8.8.8") << "8.8.8.8"
                             << "AS15169 Google LLC";
    QTest::newRow("last of two neighbours") << "8.8.8.255"
                                            << "AS15169 Google LLC";
    QTest::newRow("first of the next") << "8.8.9.0"
                                       << "AS23089 Hotwire Communications";
    QTest::newRow("outer range before inner") << "9.9.8.255"
                                              << "AS64500 Wide Net";
    QTest::newRow("inner range") << "9.9.9.9"
                                 << "AS19281 Quad9";
    QTest::newRow("outer range after inner") << "9.9.10.0"
                                             << "AS64500 Wide Net";
    QTest::newRow("end of outer range") << "9.255.255.255"
                                        << "AS64500 Wide Net";
    QTest::newRow("before an overlap") << "100.64.0.255"
                                       << "AS64501 First of two";
    QTest::newRow("overlap: the later start") << "100.64.1.0"
                                              << "AS64502 Second of two";
    QTest::newRow("after an overlap") << "100.64.2.255"
                                      << "AS64502 Second of two";
    QTest::newRow("not ASCII") << "177.0.1.2"
                               << "AS18881 Telefônica Brasil S.A";
    QTest::newRow("shared name, one AS") << "192.0.2.1"
                                         << "AS64496 Example Networks";
    QTest::newRow("shared name, next AS") << "192.0.2.200"
                                          << "AS64497 Example Networks";
    QTest::newRow("shared name, far away") << "203.0.113.9"
                                           << "AS64496 Example Networks";
    QTest::newRow("quotes in the name") << "210.0.0.1"
                                        << "AS64503 LLC \"SPUTNIK\"";
    // The end of this range has no successor in 32 bits: adding one wraps to 0. Code that works
    // with the address after an end has to cope with that.
    QTest::newRow("last address of the space") << "255.255.255.255"
                                               << "AS64511 Top of the space";
    QTest::newRow("below the last range") << "255.255.254.255"
                                          << "no owner";
    QTest::newRow("private") << "10.0.0.1"
                             << "no owner";

    QTest::newRow("IPv6") << "2001:4860:4800::8888"
                          << "AS15169 Google LLC";
    QTest::newRow("IPv6 written out") << "2001:4860:4800:0:0:0:0:8888"
                                      << "AS15169 Google LLC";
    QTest::newRow("IPv6 capitals") << "2001:DB8::1"
                                   << "AS64496 Example Networks";
    QTest::newRow("IPv6 end of a range") << "2001:4860:4804:ffff:ffff:ffff:ffff:ffff"
                                         << "AS15169 Google LLC";
    QTest::newRow("IPv6 start of the next") << "2001:4860:4805::"
                                            << "AS43515 Google Ireland Limited";
    QTest::newRow("IPv6 after a range") << "2001:4860:4806::"
                                        << "no owner";
    QTest::newRow("IPv6 dotted tail") << "2001:4860::8.8.8.8"
                                      << "AS15169 Google LLC";
    QTest::newRow("IPv6 last address") << "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"
                                       << "AS64511 Top of the space";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "no owner";
    QTest::newRow("IPv6 all zero") << "::"
                                   << "no owner";
    QTest::newRow("IPv4 written as IPv6") << "::ffff:8.8.8.8"
                                          << "AS15169 Google LLC";
}

void TestOwnerIndex::fixtureLookups()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    for (const Reading reading : kReadings) {
        const OwnerDatabase database(m_fixtureIndex, reading);
        QVERIFY2(database.availability(), qPrintable(database.availability().error()));
        QCOMPARE(way(reading) + describe(database.lookup(address)), way(reading) + expected);
    }
}

void TestOwnerIndex::notAnAddress_data()
{
    QTest::addColumn<QString>("text");
    // Near misses of both notations: too few or too many parts, 256 as a part, a leading zero,
    // spaces, a prefix length, a port, a scope, brackets, and a second "::". A host name must be
    // refused too, not resolved.
    for (const char* text : { "", "8.8.8", "8.8.8.8.8", "256.8.8.8", "08.8.8.8", "8..8.8",
             " 8.8.8.8", "8.8.8.8 ", "8.8.8.8/24", "8.8.8.8:53", "dns.google", "2001:4860::1%eth0",
             "2001:4860:::1", "2001::4860::1", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7",
             "12345::", "2001:4860::1:", ":2001:4860::1", ":", ":::", "::ffff:8.8.8",
             "2001:4860::8.8.8.8:1", "[2001:4860::1]" })
        QTest::newRow(text[0] ? text : "empty") << QString(text);
}

void TestOwnerIndex::notAnAddress()
{
    QFETCH(QString, text);
    OwnerIndex::Address address;
    // Checks the parser directly and then through lookup(), which must turn a refused text into
    // "no owner".
    QVERIFY(!OwnerIndex::parseAddress(text, &address));
    const OwnerDatabase database(m_fixtureIndex);
    QCOMPARE(describe(database.lookup(text)), QString("no owner"));
}

void TestOwnerIndex::organisationsAreStoredOnce()
{
    // Three IPv4 ranges and one IPv6 range share the name.
    const QByteArray index = TestFiles::readFile(m_fixtureIndex);
    // Counting in the raw bytes of the file needs no knowledge of its layout. A second copy
    // anywhere, for instance one per address family, would make the count 2.
    QCOMPARE(index.count("Example Networks"), 1);
    // This name also belongs to ranges of both families, so both must refer to the same stored
    // text.
    QCOMPARE(index.count("Google LLC"), 1);
}

void TestOwnerIndex::dataVersion()
{
    QCOMPARE(OwnerDatabase(m_fixtureIndex).dataVersion(), QString("test 1.2.3"));
    QCOMPARE(OwnerDatabase(m_fixtureIndex, Reading::OnDemand).dataVersion(), QString("test 1.2.3"));

    const QString index = m_dir->filePath("owners.idx");
    const Expected<void> built = OwnerIndex::build(fixture("ipv4.csv"), fixture("ipv6.csv"), index,
        QString(OwnerIndex::kDataVersionSize, QLatin1Char('v')));
    QVERIFY(!built);
    QVERIFY2(built.error().contains("data version"), qPrintable(built.error()));
    QVERIFY(!QFile::exists(index));
}

void TestOwnerIndex::everyRangeOfManyBlocks()
{
    const Expected<QString> index = buildManyBlocks(QDir(m_dir->path()));
    QVERIFY2(index, qPrintable(index.error()));
    for (const Reading reading : kReadings) {
        const OwnerDatabase database(index.value(), reading);
        QVERIFY2(database.availability(), qPrintable(database.availability().error()));
        const auto owner = [&](const QString& address) {
            return way(reading) + describe(database.lookup(address));
        };
        const QString none = way(reading) + "no owner";
        for (int i = 0; i < kManyBlocksIpv4Ranges; ++i) {
            const quint32 start = manyBlocksIpv4(i);
            const QString expected = way(reading) + QString("AS%1 Org %2").arg(1000 + i).arg(i % 7);
            QCOMPARE(owner(QHostAddress(start).toString()), expected);
            QCOMPARE(owner(QHostAddress(start + 255).toString()), expected);
            QCOMPARE(owner(QHostAddress(start - 1).toString()), none);
            QCOMPARE(owner(QHostAddress(start + 256).toString()), none);
        }
        for (int i = 0; i < kManyBlocksIpv6Ranges; ++i) {
            const QString expected = way(reading) + QString("AS%1 Org %2").arg(5000 + i).arg(i % 5);
            QCOMPARE(owner(manyBlocksIpv6(i, 0)), expected);
            QCOMPARE(owner(manyBlocksIpv6(i, kManyBlocksIpv6Last)), expected);
            QCOMPARE(owner(manyBlocksIpv6(i, kManyBlocksIpv6Last + 1)), none);
        }
    }
}

// A file of several pieces: every line whole, also the ones that straddle two pieces.
void TestOwnerIndex::csvReadInPieces()
{
    QByteArray ipv4;
    constexpr int kRanges = 60000;
    for (int i = 0; i < kRanges; ++i) {
        const QByteArray network
            = QByteArray::number(10 + i / 256) + '.' + QByteArray::number(i % 256);
        // The comma inside the quotes and the Windows line end make a badly joined line visible: a
        // line cut at the wrong place would give a wrong name or fail to parse.
        ipv4 += network + ".0.0," + network + ".255.255," + QByteArray::number(64512 + i % 1000)
            + ",\"Net, " + QByteArray::number(i) + "\"\r\n";
    }
    // Makes sure that the file spans at least three pieces. If the piece size grew, the test would
    // otherwise go on passing without testing any join.
    QVERIFY(ipv4.size() > 2 * OwnerIndex::kCsvPieceSize);
    const QString ipv4Csv = m_dir->filePath("ipv4.csv");
    const QString ipv6Csv = m_dir->filePath("ipv6.csv");
    const QString index = m_dir->filePath("pieces.idx");
    QVERIFY(TestFiles::writeFile(ipv4Csv, ipv4));
    // A missing IPv6 file makes the build fail, so one short valid line is supplied.
    QVERIFY(TestFiles::writeFile(ipv6Csv, "2001:db8::,2001:db8::ff,64496,B\n"));
    const Expected<void> built = OwnerIndex::build(ipv4Csv, ipv6Csv, index, "pieces");
    QVERIFY2(built, qPrintable(built.error()));
    const OwnerDatabase database(index);
    for (const int i : { 0, 1, 17476, 30000, kRanges - 1 }) {
        const QString address = QStringLiteral("%1.%2.7.9").arg(10 + i / 256).arg(i % 256);
        QCOMPARE(describe(database.lookup(address)),
            QStringLiteral("AS%1 Net, %2").arg(64512 + i % 1000).arg(i));
    }
}

// Each row has the content of both CSV files and a part of the error that the build must report.
// Where the expected text names a file and line, the count starts at 1.
void TestOwnerIndex::badCsvKeepsTheIndex_data()
{
    QTest::addColumn<QByteArray>("ipv4");
    QTest::addColumn<QByteArray>("ipv6");
    QTest::addColumn<QString>("expected");
    const QByteArray good4 = "1.0.0.0,1.0.0.255,13335,A\n";
    const QByteArray good6 = "2001:db8::,2001:db8::ff,64496,B\n";
    QTest::newRow("three fields") << good4 + "1.0.1.0,1.0.1.255,13335\n"
                                  << good6 << "ipv4.csv line 2: not four fields";
    QTest::newRow("five fields") << good4 + "1.0.1.0,1.0.1.255,1,A,B\n"
                                 << good6 << "ipv4.csv line 2: not four fields";
    QTest::newRow("bad start")
        << QByteArray("1.0.0,1.0.1.255,1,A\n") << good6
        << "ipv4.csv line 1: the range start \"1.0.0\" is not an IPv4 address";
    // Two identical good lines come first: the repeated range is not what gets reported, and the
    // line count must reach 3.
    QTest::newRow("bad end") << good4 + good4 + "1.0.2.0,1.0.2.x,1,A\n"
                             << good6
                             << "ipv4.csv line 3: the range end \"1.0.2.x\" is not an IPv4 address";
    QTest::newRow("IPv6 in the IPv4 file") << good6 << good6 << "is not an IPv4 address";
    // The IPv4 file is valid here, so the error has to come from the second file and must name it.
    QTest::newRow("IPv4 in the IPv6 file") << good4 << good4 << "ipv6.csv line 1: the range start";
    QTest::newRow("ends before it starts") << QByteArray("1.0.0.255,1.0.0.0,1,A\n") << good6
                                           << "line 1: the range ends before it starts";
    QTest::newRow("AS with letters")
        << QByteArray("1.0.0.0,1.0.0.255,AS13335,A\n") << good6 << "the AS number \"AS13335\"";
    // 4294967296 is 2^32, one more than a 32-bit AS number can hold. It must be refused, not
    // wrapped to 0.
    QTest::newRow("AS too large") << QByteArray("1.0.0.0,1.0.0.255,4294967296,A\n") << good6
                                  << "the AS number \"4294967296\"";
    QTest::newRow("unclosed quote")
        << QByteArray("1.0.0.0,1.0.0.255,1,\"A\n") << good6 << "not four fields";
    QTest::newRow("text after a quote")
        << QByteArray("1.0.0.0,1.0.0.255,1,\"A\"B\n") << good6 << "not four fields";
    // A null array, not merely an empty one, tells the test not to write the IPv6 file at all.
    QTest::newRow("missing file") << good4 << QByteArray() << "cannot read";
    QTest::newRow("a line too long") << good4 + "1.0.1.0,1.0.1.255,1," + QByteArray(70000, 'A')
            + "\n" + good4 << good6 << "ipv4.csv line 2: longer than 65536 bytes";
    // No line break ever comes, so the limit has to apply to a line whose end has not been found
    // yet.
    QTest::newRow("no line end for megabytes")
        << QByteArray(3 * 1024 * 1024, '1') << good6 << "ipv4.csv line 1: longer than 65536 bytes";
}

void TestOwnerIndex::badCsvKeepsTheIndex()
{
    QFETCH(QByteArray, ipv4);
    QFETCH(QByteArray, ipv6);
    QFETCH(QString, expected);
    const QString index = m_dir->filePath("owners.idx");
    // The build gets the path of a working index, so a failed build that had already replaced or
    // emptied it would be noticed.
    QVERIFY(QFile::copy(m_fixtureIndex, index));
    const QByteArray before = TestFiles::readFile(index);

    const QString ipv4Csv = m_dir->filePath("ipv4.csv");
    const QString ipv6Csv = m_dir->filePath("ipv6.csv");
    QVERIFY(TestFiles::writeFile(ipv4Csv, ipv4));
    // isNull() and not isEmpty(), because only the null value stands for a missing file.
    if (!ipv6.isNull())
        QVERIFY(TestFiles::writeFile(ipv6Csv, ipv6));
    const Expected<void> built = OwnerIndex::build(ipv4Csv, ipv6Csv, index, "bad");
    QVERIFY(!built);
    QVERIFY2(built.error().contains(expected), qPrintable(built.error()));
    QCOMPARE(TestFiles::readFile(index), before);
    // Only the index and the CSV files may remain, three files, or two when the IPv6 file was not
    // written. A temporary file left by the failed build would add one, and Hidden counts it even
    // if its name starts with a dot.
    QCOMPARE(
        QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), ipv6.isNull() ? 2 : 3);
}

void TestOwnerIndex::damagedIndex_data()
{
    // A value of -1 in truncateTo or patchAt means that this step is left out. The rows start from
    // the good fixture index, so the one change is the only thing wrong with it.
    QTest::addColumn<qsizetype>("truncateTo");
    QTest::addColumn<qsizetype>("patchAt");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("expected");
    const qsizetype size = TestFiles::readFile(m_fixtureIndex).size();
    const QString damaged = "is damaged: ";
    QTest::newRow("empty") << qsizetype(0) << qsizetype(-1) << QByteArray()
                           << damaged + "it is 0 bytes long, shorter than its header";
    QTest::newRow("shorter than its header")
        << qsizetype(100) << qsizetype(-1) << QByteArray() << damaged + "it is 100 bytes long";
    QTest::newRow("truncated") << size / 2 << qsizetype(-1) << QByteArray()
                               << damaged
            + QString("it is %1 bytes long, but its header says %2").arg(size / 2).arg(size);
    // The patch begins right at the old end, so the file grows by one byte. A file longer than its
    // header says is refused just like a shorter one.
    QTest::newRow("a byte more") << qsizetype(-1) << size << QByteArray("x")
                                 << QString("but its header says %1").arg(size);
    QTest::newRow("wrong magic") << qsizetype(-1) << qsizetype(0) << QByteArray("MMDB")
                                 << damaged + "it is not an owner index";
    QTest::newRow("later format") << qsizetype(-1) << OwnerIndex::Field::kFormatVersion << le32(2)
                                  << "has format 2, but this program reads format 1";
    QTest::newRow("header size") << qsizetype(-1) << OwnerIndex::Field::kHeaderSize << le32(64)
                                 << damaged + "its header size is 64";
    QTest::newRow("IPv4 count past the end")
        << qsizetype(-1) << OwnerIndex::Field::kIpv4Count << le32(0x0fffffff)
        << damaged + "its IPv4 top summary lies outside the file";
    // The offset itself is still inside the file, two bytes before its end, but the summary does
    // not fit behind it. Checking only the start of a section would accept this.
    QTest::newRow("IPv4 summary at the end")
        << qsizetype(-1) << OwnerIndex::Field::kIpv4Summary << le64(quint64(size) - 2)
        << damaged + "its IPv4 summary lies outside the file";
    // Offset 0 is within the file but points into the header, which no section may overlap.
    QTest::newRow("IPv4 ranges before the header")
        << qsizetype(-1) << OwnerIndex::Field::kIpv4Ranges << le64(0)
        << damaged + "its IPv4 ranges lie outside the file";
    QTest::newRow("IPv6 count past the end")
        << qsizetype(-1) << OwnerIndex::Field::kIpv6Count << le32(0x00ffffff)
        << damaged + "its IPv6 top summary lies outside the file";
    QTest::newRow("IPv6 ranges at the end")
        << qsizetype(-1) << OwnerIndex::Field::kIpv6Ranges << le64(quint64(size) - 8)
        << damaged + "its IPv6 ranges lie outside the file";
    // The largest 64-bit offset. Adding the size of the table to it wraps round to a small number,
    // so a check of offset + size against the file size would pass.
    QTest::newRow("strings far away")
        << qsizetype(-1) << OwnerIndex::Field::kStrings << le64(~quint64(0))
        << damaged + "its organisations lie outside the file";
    QTest::newRow("strings too long")
        << qsizetype(-1) << OwnerIndex::Field::kStringsSize << le64(quint64(size))
        << damaged + "its organisations lie outside";
    // Fills the whole field, so a reader that looks for the end of the text would run on into the
    // bytes after it.
    QTest::newRow("data version without end")
        << qsizetype(-1) << OwnerIndex::Field::kDataVersion
        << QByteArray(OwnerIndex::kDataVersionSize, 'v') << damaged + "its data version has no end";
}

void TestOwnerIndex::damagedIndex()
{
    QFETCH(qsizetype, truncateTo);
    QFETCH(qsizetype, patchAt);
    QFETCH(QByteArray, patch);
    QFETCH(QString, expected);
    QByteArray bytes = TestFiles::readFile(m_fixtureIndex);
    if (truncateTo >= 0)
        bytes.truncate(truncateTo);
    if (patchAt >= 0) {
        if (patchAt + patch.size() > bytes.size())
            bytes.resize(patchAt + patch.size());
        bytes.replace(patchAt, patch.size(), patch);
    }
    const QString index = m_dir->filePath("owners.idx");
    QVERIFY(TestFiles::writeFile(index, bytes));

    for (const Reading reading : kReadings) {
        const OwnerDatabase database(index, reading);
        const QString error = way(reading) + database.availability().error();
        QVERIFY2(error.startsWith(way(reading) + "the owner database " + index + " "),
            qPrintable(error));
        QVERIFY2(error.contains(expected), qPrintable(error));
        QCOMPARE(way(reading) + describe(database.lookup("8.8.8.8")), way(reading) + "no owner");
        QCOMPARE(
            way(reading) + describe(database.lookup("2001:4860::1")), way(reading) + "no owner");
        QCOMPARE(database.dataVersion(), QString());
    }
}

void TestOwnerIndex::organisationOutsideItsTable_data()
{
    QTest::addColumn<qint64>("fromEnd");
    // The offset of the first range's name, counted back from the end of the string table.
    QTest::newRow("offset past the table") << qint64(-1000);
    // Two bytes before the end the offset is still inside the table, but what it points to runs
    // past the end.
    QTest::newRow("length past the table") << qint64(2);
}

void TestOwnerIndex::organisationOutsideItsTable()
{
    QFETCH(qint64, fromEnd);
    QByteArray bytes = TestFiles::readFile(m_fixtureIndex);
    const quint64 firstIpv4Range = u64At(bytes, OwnerIndex::Field::kIpv4Ranges);
    const quint64 stringsSize = u64At(bytes, OwnerIndex::Field::kStringsSize);
    const quint32 offset = quint32(qint64(stringsSize) - fromEnd);
    bytes.replace(qsizetype(firstIpv4Range) + 12, 4, le32(offset));
    const QString index = m_dir->filePath("owners.idx");
    QVERIFY(TestFiles::writeFile(index, bytes));

    // The first IPv4 range is 0.0.0.0/24; its AS number is still read, its name is not.
    for (const Reading reading : kReadings) {
        const OwnerDatabase database(index, reading);
        QVERIFY2(database.availability(), qPrintable(database.availability().error()));
        QCOMPARE(way(reading) + describe(database.lookup("0.0.0.1")), way(reading) + "AS64512 ");
        QCOMPARE(way(reading) + describe(database.lookup("8.8.8.8")),
            way(reading) + "AS15169 Google LLC");
    }
}

void TestOwnerIndex::missingOrUnreadable()
{
    const QString missing = m_dir->filePath("none/owners.idx");
    for (const Reading reading : kReadings) {
        const OwnerDatabase absent(missing, reading);
        QCOMPARE(absent.availability().error(), "no owner database at " + missing);
        QCOMPARE(describe(absent.lookup("8.8.8.8")), QString("no owner"));

        const OwnerDatabase folder(m_dir->path(), reading);
        QCOMPARE(folder.availability().error(),
            "the owner database " + m_dir->path() + " cannot be read: it is not a regular file");
        QCOMPARE(describe(folder.lookup("8.8.8.8")), QString("no owner"));
    }
}

void TestOwnerIndex::fileChangedUnderAnOpenDatabase_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("zeroed");
    const qint64 size = TestFiles::readFile(m_fixtureIndex).size();
    // In place, as cp over the file does: a mapping of it would die of SIGBUS.
    QTest::newRow("emptied") << qint64(0) << false;
    // The header is left whole, but all the sections that it points to are gone.
    QTest::newRow("cut to its header") << qint64(OwnerIndex::kHeaderSize) << false;
    // The size stays the same, so a reader that watched only the length of the file would not
    // notice.
    QTest::newRow("overwritten with zeroes") << size << true;
}

// What the database checked when it opened is what it answers from, whatever happens to the
// file afterwards.
void TestOwnerIndex::fileChangedUnderAnOpenDatabase()
{
    QFETCH(qint64, size);
    QFETCH(bool, zeroed);
    const QString index = m_dir->filePath("owners.idx");
    QVERIFY(QFile::copy(m_fixtureIndex, index));
    // Opened before the file is changed; the order is the point of the test. The check below makes
    // sure that the good content was accepted.
    const OwnerDatabase database(index);
    QVERIFY2(database.availability(), qPrintable(database.availability().error()));

    QFile file(index);
    // ReadWrite opens the existing file without emptying it, so the database's own file is changed
    // in place and not replaced by a new one.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(size));
    if (zeroed)
        QCOMPARE(file.write(QByteArray(size, '\0')), size);
    // Closing writes out what QFile still holds in its buffer. The lookups below must run after
    // the change has reached the file.
    file.close();

    // One address from each family and the version, so that the ranges, the names and the header
    // data are all shown to outlive the change.
    QCOMPARE(describe(database.lookup("8.8.8.8")), QString("AS15169 Google LLC"));
    QCOMPARE(describe(database.lookup("2001:4860::1")), QString("AS15169 Google LLC"));
    QCOMPARE(database.dataVersion(), QString("test 1.2.3"));
}

void TestOwnerIndex::readingsAgree_data()
{
    QTest::addColumn<bool>("manyBlocks");
    QTest::newRow("fixture") << false;
    QTest::newRow("many blocks") << true;
}

// Over random addresses, and random ones near the ranges, the database read on demand gives
// what the one read whole gives.
void TestOwnerIndex::readingsAgree()
{
    QFETCH(bool, manyBlocks);
    QString index = m_fixtureIndex;
    if (manyBlocks) {
        const Expected<QString> built = buildManyBlocks(QDir(m_dir->path()));
        QVERIFY2(built, qPrintable(built.error()));
        index = built.value();
    }
    const OwnerDatabase whole(index, Reading::Whole);
    const OwnerDatabase onDemand(index, Reading::OnDemand);
    QVERIFY2(onDemand.availability(), qPrintable(onDemand.availability().error()));
    QCOMPARE(onDemand.dataVersion(), whole.dataVersion());

    QRandomGenerator random(0x5eed);
    // Near the ranges: in 8.0.0.0/6 (the fixture) or 10.0.0.0/10 (many blocks), and in
    // 2001:db8::/32 or 2001:4860::/32.
    const auto nearIpv4 = [&] {
        return QHostAddress(manyBlocks ? 0x0a000000u | (random.generate() & 0x003fffffu)
                                       : 0x08000000u | (random.generate() & 0x03ffffffu))
            .toString();
    };
    const auto randomIpv6 = [&](bool near) {
        Q_IPV6ADDR bytes {};
        quint64 high = random.generate64();
        if (near)
            high = (random.bounded(2) ? 0x20010db800000000ull : 0x2001486000000000ull)
                | (high & (manyBlocks ? 0xffull : 0xffffffffull));
        qToBigEndian(high, bytes.c);
        qToBigEndian(random.generate64(), bytes.c + 8);
        return QHostAddress(bytes).toString();
    };
    int owned = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString address = i % 4 == 0 ? QHostAddress(random.generate()).toString()
            : i % 4 == 1                   ? nearIpv4()
                                           : randomIpv6(i % 4 == 2);
        const std::optional<Owner> expected = whole.lookup(address);
        owned += expected ? 1 : 0;
        QCOMPARE(
            address + " " + describe(onDemand.lookup(address)), address + " " + describe(expected));
    }
    // Not a comparison of nothing but "no owner".
    QVERIFY2(owned > 1000, qPrintable(QString("only %1 addresses have an owner").arg(owned)));
}

void TestOwnerIndex::fileChangedUnderAnOnDemandDatabase_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("fill");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    const QByteArray index = TestFiles::readFile(m_fixtureIndex);
    const qint64 size = index.size();
    // In place, as cp over the file does; fill is the byte written over all of it, or -1.
    QTest::newRow("emptied") << qint64(0) << -1 << "8.8.8.8"
                             << "no owner";
    QTest::newRow("emptied, IPv6") << qint64(0) << -1 << "2001:4860::1"
                                   << "no owner";
    QTest::newRow("cut to its header") << qint64(OwnerIndex::kHeaderSize) << -1 << "8.8.8.8"
                                       << "no owner";
    QTest::newRow("cut to its header, IPv6")
        << qint64(OwnerIndex::kHeaderSize) << -1 << "2001:4860::1"
        << "no owner";
    // The ranges are there, the names are not.
    const qint64 strings = qint64(u64At(index, OwnerIndex::Field::kStrings));
    QTest::newRow("cut before its names") << strings << -1 << "8.8.8.8"
                                          << "no owner";
    QTest::newRow("zeroed") << size << 0 << "8.8.8.8"
                            << "no owner";
    QTest::newRow("zeroed, IPv6") << size << 0 << "2001:4860::1"
                                  << "no owner";
    // Every range is then 1.1.1.1 to itself, of AS 16843009, its name past the table; in IPv6,
    // the ranges that the summaries (read at open) lead to end before the address.
    QTest::newRow("ones, a range") << size << 1 << "1.1.1.1"
                                   << "AS16843009 ";
    QTest::newRow("ones, past the range") << size << 1 << "8.8.8.8"
                                          << "no owner";
    QTest::newRow("ones, IPv6") << size << 1 << "2001:4860::1"
                                << "no owner";
}

// A lookup that cannot read what it needs, or reads nonsense, finds no owner or one whose
// name stays within the table; the database never reads outside what it reads into.
void TestOwnerIndex::fileChangedUnderAnOnDemandDatabase()
{
    QFETCH(qint64, size);
    QFETCH(int, fill);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    const QString index = m_dir->filePath("owners.idx");
    QVERIFY(QFile::copy(m_fixtureIndex, index));
    const OwnerDatabase database(index, Reading::OnDemand);
    QVERIFY2(database.availability(), qPrintable(database.availability().error()));
    QCOMPARE(describe(database.lookup("8.8.8.8")), QString("AS15169 Google LLC"));

    QFile file(index);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(size));
    if (fill >= 0)
        QCOMPARE(file.write(QByteArray(size, char(fill))), size);
    file.close();

    QCOMPARE(describe(database.lookup(address)), expected);
    QVERIFY(database.availability());
    QCOMPARE(database.dataVersion(), QString("test 1.2.3"));
}

QTEST_GUILESS_MAIN(TestOwnerIndex)
#include "tst_ownerindex.moc"
