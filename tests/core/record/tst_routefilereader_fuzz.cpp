#include "core/probe/IpAddress.h"
#include "core/record/RouteFileReader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <iterator>

// A bounded random run (fixed seed) of the route file reader on the fixtures of every format,
// mutated: bytes changed, spans cut out or doubled, tokens of JSON put in at random places,
// numbers written as strings, the file cut short, read with bounds small enough to be met.
namespace {

constexpr int kInputs = 10000;
constexpr quint32 kSeed = 0x5EC0AD5;

class Mutator {
public:
    explicit Mutator(QList<QByteArray> fixtures)
        : m_fixtures(std::move(fixtures))
    {
    }

    QByteArray next()
    {
        QByteArray bytes = m_fixtures.at(m_random.bounded(int(m_fixtures.size())));
        for (int n = 1 + m_random.bounded(3); n > 0; --n)
            mutate(bytes);
        return bytes;
    }

    qint64 bound() { return m_random.bounded(4) == 0 ? 64 + m_random.bounded(400) : 1 << 20; }

private:
    void mutate(QByteArray& bytes)
    {
        static const QByteArray tokens[] = { "\"", "{", "}", "[", "]", ",", ":", "null", "true",
            "-1", "0", "255", "256", "1e999", "9007199254740993", "1.5", "\"*\"", "\"x\"",
            "\"::ffff:192.0.2.1\"", "\"2001:db8::1\"", "\"not an address\"", "\\", "\n", "\xC3\xA9",
            "\xFF", "{\"x\":\"*\"}", "\"\\u0000\"", "\"hop\":" };
        const qsizetype size = bytes.size();
        const qsizetype at = m_random.bounded(size + 1);
        switch (m_random.bounded(7)) {
        case 0:
            if (size > 0)
                bytes[m_random.bounded(size)] = char(m_random.bounded(256));
            break;
        case 1:
            bytes.remove(at, m_random.bounded(60));
            break;
        case 2:
            bytes.insert(at, bytes.mid(m_random.bounded(size + 1), m_random.bounded(200)));
            break;
        case 3:
            bytes.insert(at, tokens[m_random.bounded(int(std::size(tokens)))]);
            break;
        case 4: {
            // A number as a string, or a string's quotes taken away.
            const qsizetype digit = bytes.indexOf(QByteArray::number(m_random.bounded(10)), at);
            if (digit >= 0) {
                bytes.insert(digit + 1, '"');
                bytes.insert(digit, '"');
            }
            break;
        }
        case 5:
            bytes.truncate(at);
            break;
        default: {
            const qsizetype quote = bytes.indexOf('"', at);
            if (quote >= 0)
                bytes.remove(quote, 1);
            break;
        }
        }
    }

    QList<QByteArray> m_fixtures;
    QRandomGenerator m_random { kSeed };
};

Expected<RouteFile> readBytes(const QByteArray& bytes, qint64 bound)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return RouteFileReader::read(buffer, bound);
}

// What holds for every file that reads, or the first thing that does not.
QString brokenRule(const QByteArray& bytes, const RouteFile& file)
{
    if (file.routes.isEmpty())
        return QStringLiteral("no route, yet no error");
    const int lines = int(bytes.count('\n')) + 1;
    for (const QString& problem : file.problems) {
        if (!problem.startsWith(QLatin1String("line "))
            && !problem.startsWith(QLatin1String("the file")))
            return QStringLiteral("a problem without its line: ") + problem;
    }
    for (const RouteRecord& route : file.routes) {
        if (route.line < 1 || route.line > lines)
            return QStringLiteral("a route on line %1 of %2").arg(route.line).arg(lines);
        if (route.destination.isEmpty())
            return QStringLiteral("a route without destination");
        int previous = 0;
        for (const RecordHop& hop : route.hops) {
            if (hop.number <= previous || hop.number > 255)
                return QStringLiteral("hop %1 after hop %2").arg(hop.number).arg(previous);
            previous = hop.number;
            if (hop.replyTtls.size() != hop.probes.size())
                return QStringLiteral("hop %1: reply TTLs and probes differ").arg(hop.number);
            for (const LateReply& late : hop.late) {
                if (late.probe < 0 || late.probe >= hop.probes.size()
                    || hop.probes.at(late.probe).answered())
                    return QStringLiteral("hop %1: a late reply of no timeout").arg(hop.number);
            }
            for (const QString& address : hop.addresses()) {
                if (IpAddress(address).toString() != address)
                    return QStringLiteral("hop %1: \"%2\" is no canonical address")
                        .arg(hop.number)
                        .arg(address);
            }
        }
    }
    return {};
}

} // namespace

class TestRouteFileReaderFuzz : public QObject {
    Q_OBJECT
private slots:
    void mutatedFixtures();
};

void TestRouteFileReaderFuzz::mutatedFixtures()
{
    const QDir data(qEnvironmentVariable("HOPSCOPE_TEST_DATA") + QStringLiteral("/record"));
    QList<QByteArray> fixtures;
    for (const QString& name : data.entryList(QDir::Files)) {
        QFile file(data.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        fixtures.append(file.readAll());
    }
    QVERIFY(fixtures.size() >= 8);

    Mutator mutator(fixtures);
    int read = 0;
    for (int i = 0; i < kInputs; ++i) {
        const QByteArray bytes = mutator.next();
        const qint64 bound = mutator.bound();
        const Expected<RouteFile> first = readBytes(bytes, bound);
        const Expected<RouteFile> again = readBytes(bytes, bound);
        // Results read on several threads come out the same, in the file's order, every time.
        QCOMPARE(bool(first), bool(again));
        if (!first) {
            QVERIFY2(!first.error().isEmpty(), bytes.constData());
            QCOMPARE(first.error(), again.error());
            continue;
        }
        ++read;
        QCOMPARE(first.value().routes, again.value().routes);
        QCOMPARE(first.value().problems, again.value().problems);
        const QString broken = brokenRule(bytes, first.value());
        QVERIFY2(broken.isEmpty(),
            qPrintable(broken + QStringLiteral(" in: ") + QString::fromUtf8(bytes.left(2000))));
    }
    // The mutations leave most files readable in part; a run that reads none tests little.
    QVERIFY2(read > kInputs / 10, qPrintable(QString::number(read)));
    qInfo("%d of %d mutated files read in part", read, kInputs);
}

QTEST_GUILESS_MAIN(TestRouteFileReaderFuzz)
#include "tst_routefilereader_fuzz.moc"
