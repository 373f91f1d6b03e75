#include "RecordDescription.h"
#include "StandInTraceroute.h"
#include "core/cli/ReportFormats.h"
#include "core/record/RouteFileReader.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace RecordDescription;

namespace {

QString dataPath(const QString& name)
{
    return qEnvironmentVariable("HOPSCOPE_TEST_DATA") + QStringLiteral("/record/") + name;
}

Expected<RouteFile> readBytes(
    const QByteArray& bytes, qint64 longest = RouteFileReader::kLongestResult)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return RouteFileReader::read(buffer, longest);
}

QString lines(std::initializer_list<const char*> parts)
{
    QStringList all;
    for (const char* part : parts)
        all.append(QString::fromUtf8(part));
    return all.join(QLatin1Char('\n'));
}

// A device that makes its bytes as they are read: a file far larger than memory should hold.
class MadeDevice : public QIODevice {
public:
    MadeDevice(QByteArray head, char filler, qint64 fillerBytes, QByteArray tail)
        : m_head(std::move(head))
        , m_filler(filler)
        , m_fillerBytes(fillerBytes)
        , m_tail(std::move(tail))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        qint64 done = 0;
        while (done < most) {
            const qint64 total = m_head.size() + m_fillerBytes + m_tail.size();
            if (m_at >= total)
                break;
            if (m_at < m_head.size()) {
                data[done++] = m_head.at(m_at++);
            } else if (m_at < m_head.size() + m_fillerBytes) {
                const qint64 run = std::min(most - done, m_head.size() + m_fillerBytes - m_at);
                std::fill_n(data + done, run, m_filler);
                done += run;
                m_at += run;
            } else {
                data[done++] = m_tail.at(m_at++ - m_head.size() - m_fillerBytes);
            }
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    char m_filler;
    qint64 m_fillerBytes;
    QByteArray m_tail;
    qint64 m_at = 0;
};

const QByteArray kAtlasHead = R"({"prb_id":1,"msm_id":2,"dst_addr":"192.0.2.9","result":[)";

QByteArray atlasResult(const QByteArray& hops)
{
    return kAtlasHead + hops + "]}";
}

} // namespace

class TestRouteFileReader : public QObject {
    Q_OBJECT
private slots:
    void fixtures_data();
    void fixtures();
    void badResults_data();
    void badResults();
    void badFiles_data();
    void badFiles();
    void tooManyHops();
    void overlongLine();
    void bigArrayInOnePiece();
    void savedRouteOpensAgain();
};

void TestRouteFileReader::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("routes");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("hops");

    // Timeouts, MPLS, a duplicate and a late reply, the unreachable kinds, Atlas's hop 255.
    QTest::newRow("atlas first")
        << "atlas-traceroute.json"
        << "RIPE Atlas" << 2 << 0
        << "ripe-atlas to example.net (192.0.2.9) from 10.0.0.5 udp "
           "unreached 2026-12-18T12:00:00.000Z..2026-12-18T12:00:05.000Z "
           "vantage(ripe-atlas,6001,5001,10.0.0.5,,2026-12-18T12:00:00.000Z) "
           "line 2"
        << lines({ "1: 10.0.0.1 0.512, 10.0.0.1 0.498, * ttl 64,64,-",
               "2: 198.51.100.1 5.1 <24000/0/1/1>, *, * ttl 253,-,- "
               "late(1 198.51.100.1 1005.3) dup(198.51.100.1 5.2)",
               "3: 203.0.113.7 9 !N, 203.0.113.7 9.1 !X, 203.0.113.7 9.2 !9 "
               "ttl 252,252,252",
               "4: *, *, *", "5: *, *, *" });
    // The same probe an hour later, by another route that reaches the destination.
    QTest::newRow("atlas second")
        << "atlas-traceroute.json"
        << "RIPE Atlas" << 2 << 1
        << "ripe-atlas to example.net (192.0.2.9) from 10.0.0.5 udp "
           "reached 2026-12-18T13:00:00.000Z..2026-12-18T13:00:02.000Z "
           "vantage(ripe-atlas,6001,5001,10.0.0.5,,2026-12-18T13:00:00.000Z) "
           "line 3"
        << lines({ "1: 10.0.0.1 0.6 ttl 64", "2: 198.51.100.77 4.4 ttl 253",
               "3: 192.0.2.9 12.1, 192.0.2.9 12.3 !P, 192.0.2.9 12.2 "
               "ttl 61,61,61" });
    QTest::newRow("atlas ipv6")
        << "atlas-ipv6.jsonl"
        << "RIPE Atlas" << 2 << 0
        << "ripe-atlas to 2001:db8::9 (2001:db8::9) from 2001:db8:1::5 icmp "
           "reached 2026-12-18T12:00:00.000Z..2026-12-18T12:00:03.000Z "
           "vantage(ripe-atlas,7002,5002,2001:db8:1::5,,2026-12-18T12:00:00.000Z) "
           "line 1"
        << lines({ "1: 2001:db8:1::1 0.3 ttl 64",
               "2: 2001:db8:2::1 3.5 !H, 2001:db8:2::1 3.6 !4 ttl 63,63",
               "3: 2001:db8::9 7.5, 2001:db8::9 7.7 ttl 62,62" });
    QTest::newRow("atlas hop error")
        << "atlas-ipv6.jsonl"
        << "RIPE Atlas" << 2 << 1
        << "ripe-atlas to 192.0.2.9 (192.0.2.9) from 10.0.0.6 tcp "
           "unreached 2026-12-18T12:01:00.000Z..- "
           "vantage(ripe-atlas,7003,5003,10.0.0.6,,2026-12-18T12:01:00.000Z) "
           "line 2"
        << "1:  error(sendto failed: Network is unreachable)";
    // Mapped addresses, a duplicate, a silent hop, the probes that had no reply.
    QTest::newRow("scamper udp")
        << "scamper.jsonl"
        << "scamper" << 2 << 0
        << "scamper to 192.0.2.9 (192.0.2.9) from 10.0.0.5 udp reached "
           "2026-12-18T12:00:00.500Z..- "
           "vantage(scamper,,,10.0.0.5,,2026-12-18T12:00:00.500Z) line 2"
        << lines({ "1: 10.0.0.1 0.4, 10.0.0.1 0.5 ttl 64,64 dup(10.0.0.1 0.9)", "2: *, *",
               "3: 198.51.100.3 7.25 <16005/2/1/1>, * ttl 252,-",
               "4: 192.0.2.9 11, 192.0.2.9 11.5 ttl 61,61" });
    QTest::newRow("scamper ipv6")
        << "scamper.jsonl"
        << "scamper" << 2 << 1
        << "scamper to 2001:db8::9 (2001:db8::9) from 2001:db8:1::5 icmp "
           "unreached 2026-12-18T12:01:00.000Z..- "
           "vantage(scamper,,,2001:db8:1::5,,2026-12-18T12:01:00.000Z) line 3"
        << lines({ "1: 2001:db8:1::1 0.3, * ttl 64,-",
               "2: 2001:db8:2::1 3.1 !X, 2001:db8:2::1 3.2 !H ttl 63,63" });
    QTest::newRow("mtr numbers")
        << "mtr-numbers.json"
        << "mtr" << 1 << 0
        << "mtr to 192.0.2.9 (192.0.2.9) from  - reached -..- "
           "vantage(mtr,,,,vantage.example,-) line 1"
        << lines({ "1:  host(10.0.0.1=) stats(10/10 0% 0.41 0.45 0.38 0.6 sd 0.07 j -)",
               "2:  stats(10/0 100% - - - - sd - j -)",
               "3:  host(192.0.2.9=) stats(10/8 20% 12.1 12.4 11.9 13.5 sd 0.52 j -)" });
    QTest::newRow("mtr strings")
        << "mtr-strings.json"
        << "mtr" << 1 << 0
        << "mtr to example.net () from  - reached -..- "
           "vantage(mtr,,,,vantage.example,-) line 1"
        << lines({ "1:  host(10.0.0.1=gw.example) stats(5/5 0% 0.41 0.45 0.38 0.6 sd 0.07 j -)",
               "2:  host(=example.net) stats(5/3 40% 9.1 9.3 9 9.8 sd 0.3 j -)" });
    QTest::newRow("trippy")
        << "trippy.json"
        << "Trippy" << 1 << 0
        << "trippy to example.net (192.0.2.9) from  - reached "
           "2026-12-18T12:00:00.123Z..2026-12-18T12:00:10.500Z "
           "vantage(trippy,,,,,2026-12-18T12:00:00.123Z) line 1"
        << lines(
               { "1:  host(10.0.0.1=gw.example) stats(10/10 0% 0.41 0.45 0.38 0.6 sd 0.07 j 0.05)",
                   "2:  host(198.51.100.1=198.51.100.1) host(198.51.100.2=r2.example) "
                   "mpls<24001/0/1/1> stats(10/9 10% 5.1 5.2 5 5.9 sd 0.25 j 0.2)",
                   "3:  stats(10/0 100% - - - - sd - j -)",
                   "4:  host(192.0.2.9=example.net) stats(10/10 0% 12.1 12.4 11.9 13.5 sd 0.52 j "
                   "0.3)" });
    // The first record had no engine, protocol, MPLS or figures.
    QTest::newRow("hopscope 1") << "hopscope-1.json"
                                << "Hopscope" << 1 << 0
                                << "traceroute to example.net (192.0.2.9) from  - reached -..- "
                                   "vantage(traceroute,,,,,-) line 1"
                                << lines({ "1: 10.0.0.1 0.5, *", "2: 192.0.2.9 3.25 !X" });
    QTest::newRow("hopscope 4")
        << "hopscope-4.json"
        << "Hopscope" << 1 << 0
        << "traceroute to example.net (192.0.2.9) from  udp reached -..- "
           "vantage(traceroute,,,,,-) line 1"
        << lines({ "1: 10.0.0.1 0.412, 10.0.0.1 0.398, * host(10.0.0.1=gw.example) "
                   "stats(3/2 33.3% 0.398 0.405 0.398 0.412 sd - j 0.014)",
               "2: 198.51.100.1 5.1 <24000/0/1/1>, 198.51.100.2 5.3 !H "
               "stats(2/2 0% 5.3 5.2 5.1 5.3 sd - j 0.2)",
               "3: 192.0.2.9 9.9 stats(1/1 0% 9.9 9.9 9.9 9.9 sd - j -)" });
    QTest::newRow("hopscope 5")
        << "hopscope-5.json"
        << "Hopscope" << 1 << 0
        << "mtr-packet to 2001:db8::9 (2001:db8::9) from 2001:db8:1::5 icmp "
           "unreached 2026-12-18T12:00:00.000Z..2026-12-18T12:00:04.000Z "
           "vantage(ripe-atlas,6001,5001,2001:db8:1::5,,2026-12-18T11:59:58.000Z) "
           "line 1"
        << lines({ "1: 2001:db8:1::1 0.3", "2: *" });
}

void TestRouteFileReader::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    QFETCH(int, routes);
    QFETCH(int, index);
    QFETCH(QString, route);
    QFETCH(QString, hops);

    QFile input(dataPath(file));
    QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(input.fileName()));
    const Expected<RouteFile> read = RouteFileReader::read(input);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read.value().format, format);
    QCOMPARE(read.value().problems, QStringList());
    QCOMPARE(read.value().routes.size(), routes);
    const RouteRecord& record = read.value().routes.at(index);
    QCOMPARE(routeText(record), route);
    QCOMPARE(hopsText(record), hops);
    for (const RecordHop& hop : record.hops)
        QCOMPARE(hop.replyTtls.size(), hop.probes.size());
}

void TestRouteFileReader::badResults_data()
{
    QTest::addColumn<QByteArray>("input");
    // The routes read, each as its destination and hop numbers; then the problems.
    QTest::addColumn<QStringList>("routes");
    QTest::addColumn<QStringList>("problems");

    const QByteArray good = atlasResult(R"({"hop":1,"result":[{"from":"10.0.0.1","rtt":1.0}]})");
    QTest::newRow("a string where a number belongs")
        << QByteArray("[\n" + good + ",\n"
               + atlasResult(R"({"hop":1,"result":[{"from":"10.0.0.1","rtt":"1.0"}]})") + ",\n"
               + good + "\n]")
        << QStringList { "192.0.2.9 1", "192.0.2.9 1" }
        << QStringList { "line 3, result 2: result[0].result[0].rtt: a string where a number "
                         "belongs" };
    QTest::newRow("a number where a string belongs")
        << QByteArray(atlasResult(R"({"hop":1,"result":[{"from":5,"rtt":1.0}]})") + "\n" + good)
        << QStringList { "192.0.2.9 1" }
        << QStringList { "line 1: result[0].result[0].from: a number where a string belongs" };
    QTest::newRow("no address")
        << QByteArray(good + "\n" + atlasResult(R"({"hop":1,"result":[{"from":"10.0.0.300"}]})"))
        << QStringList { "192.0.2.9 1" }
        << QStringList { "line 2: result[0].result[0].from: \"10.0.0.300\" is no address" };
    QTest::newRow("hop 0") << atlasResult(R"({"hop":0,"result":[]})") << QStringList {}
                           << QStringList {
                                  "line 1: result[0].hop: hop 0, where hops count from 1"
                              };
    QTest::newRow("hop 255 that answers is a hop")
        << atlasResult(R"({"hop":1,"result":[{"x":"*"}]},)"
                       R"({"hop":255,"result":[{"from":"192.0.2.9","rtt":3}]})")
        << QStringList { "192.0.2.9 1 255" } << QStringList {};
    QTest::newRow("out of order and repeated")
        << atlasResult(
               R"({"hop":3,"result":[{"x":"*"}]},{"hop":1,"result":[{"from":"10.0.0.1","rtt":1}]},)"
               R"({"hop":3,"result":[{"from":"10.0.0.3","rtt":3}]})")
        << QStringList { "192.0.2.9 1 3" }
        << QStringList { "line 1: its hops are out of order; read in number order",
               "line 1: hop 3 comes more than once; its replies are read as one hop" };
    // A broken line of JSON lines loses only itself.
    QTest::newRow("a broken line")
        << QByteArray(good + "\n{\"prb_id\":1,\"result\":[\n" + good + "\n")
        << QStringList { "192.0.2.9 1", "192.0.2.9 1" } << QStringList { "line 2: not JSON" };
    QTest::newRow("cut short in an array")
        << QByteArray("[\n" + good + ",\n" + good.left(40)) << QStringList { "192.0.2.9 1" }
        << QStringList { "line 3, result 2: the file ends inside this result",
               "the file ends before the array's closing ]" };
    QTest::newRow("another format among them")
        << QByteArray(good + "\n{\"something\":\"else\"}\n[1,2]\n") << QStringList { "192.0.2.9 1" }
        << QStringList { "line 2: no route of a format that Hopscope reads",
               "line 3: not an object" };
    QByteArray manyBroken = good + "\n";
    for (int i = 0; i < 1500; ++i)
        manyBroken += "{\"prb_id\":1,\"result\":x}\n";
    QStringList firstBroken;
    for (int line = 2; line <= 1001; ++line)
        firstBroken.append(QStringLiteral("line %1: not JSON (illegal number)").arg(line));
    firstBroken.append(QStringLiteral("the file has 500 problems more"));
    QTest::newRow("many broken lines")
        << manyBroken << QStringList { "192.0.2.9 1" } << firstBroken;
    QTest::newRow("an Atlas ping")
        << QByteArray(good + "\n{\"prb_id\":1,\"msm_id\":2,\"type\":\"ping\",\"result\":[]}")
        << QStringList { "192.0.2.9 1" }
        << QStringList { "line 2: type: an Atlas ping result, which holds no route" };
    QTest::newRow("scamper ping") << QByteArray(
        "{\"type\":\"ping\",\"method\":\"icmp-echo\",\"dst\":\"192.0.2.9\"}\n"
        "{\"type\":\"trace\",\"dst\":\"192.0.2.9\",\"hops\":[{\"addr\":\"192.0.2.9\",\"probe_ttl\":"
        "2}]}") << QStringList { "192.0.2.9 1 2" }
                                  << QStringList {
                                         "line 1: type: a scamper ping, which holds no route"
                                     };
    QTest::newRow("mtr count not whole") << QByteArray(
        R"({"report":{"mtr":{"dst":"192.0.2.9"},"hubs":[{"count":1.5,"host":"???"}]}})"
        "\n"
        R"({"report":{"mtr":{"dst":"192.0.2.9"},"hubs":[{"count":"1","host":"???","Snt":"x"}]}})")
                                         << QStringList {}
                                         << QStringList { "line 1: report.hubs[0].count: 1.5 where "
                                                          "a whole number belongs",
                                                "line 2: report.hubs[0].Snt: \"x\" where a number "
                                                "belongs" };
    QTest::newRow("trippy time") << QByteArray(
        R"({"info":{"target":{"ip":"192.0.2.9"},"start_timestamp":"yesterday"},"hops":[]})")
                                 << QStringList {}
                                 << QStringList {
                                        "line 1: info.start_timestamp: \"yesterday\" is no time"
                                    };
}

void TestRouteFileReader::badResults()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, routes);
    QFETCH(QStringList, problems);

    const Expected<RouteFile> read = readBytes(input);
    if (routes.isEmpty()) {
        QVERIFY(!read);
        QVERIFY2(read.error().endsWith(problems.first()), qPrintable(read.error()));
        return;
    }
    QVERIFY2(read, qPrintable(read.error()));
    QStringList found;
    for (const RouteRecord& route : read.value().routes) {
        QStringList numbers { route.destinationAddress };
        for (const RecordHop& hop : route.hops)
            numbers.append(QString::number(hop.number));
        found.append(numbers.join(QLatin1Char(' ')));
    }
    QCOMPARE(found, routes);
    QCOMPARE(read.value().problems, problems);
}

void TestRouteFileReader::badFiles_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QByteArray() << "the file is empty";
    QTest::newRow("blank") << QByteArray(" \n\r\n ") << "the file is empty";
    QTest::newRow("empty array") << QByteArray("[ ]") << "the file's array holds no result";
    QTest::newRow("traceroute's own output")
        << QByteArray("traceroute to 192.0.2.9 (192.0.2.9), 30 hops max\n 1  10.0.0.1  0.5 ms\n")
        << "not a route file that Hopscope reads (RIPE Atlas results, scamper JSON, mtr --json, "
           "Trippy JSON or Hopscope JSON): line 1 is no JSON";
    QTest::newRow("other JSON")
        << QByteArray("{\"name\": \"hopscope\", \"version\": \"1.0\"}")
        << "not a route file that Hopscope reads (RIPE Atlas results, scamper JSON, mtr --json, "
           "Trippy JSON or Hopscope JSON): line 1: no route of a format that Hopscope reads";
    QTest::newRow("truncated mtr") << QByteArray(
        "{\n  \"report\": {\n    \"mtr\": {\"dst\": \"192.0.2.9\"},\n    \"hubs\": [{\"count\": 1,")
                                   << "line 1: the file ends inside this result";
    QTest::newRow("only cycle lines")
        << QByteArray("{\"type\":\"cycle-start\",\"id\":1}\n{\"type\":\"cycle-stop\",\"id\":1}\n")
        << "no route could be read from this scamper file";
}

void TestRouteFileReader::badFiles()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    const Expected<RouteFile> read = readBytes(input);
    QVERIFY(!read);
    QVERIFY2(read.error().endsWith(error), qPrintable(read.error()));
}

void TestRouteFileReader::tooManyHops()
{
    QByteArray hops;
    for (int hop = 1; hop <= 10000; ++hop)
        hops += (hop > 1 ? "," : "") + QByteArray(R"({"hop":)") + QByteArray::number(hop)
            + R"(,"result":[{"from":"10.0.0.1","rtt":1}]})";
    const Expected<RouteFile> read = readBytes(atlasResult(hops));
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read.value().routes.size(), 1);
    const QList<RecordHop>& kept = read.value().routes.first().hops;
    QCOMPARE(kept.size(), 255);
    QCOMPARE(kept.last().number, 255);
    QCOMPARE(read.value().problems, QStringList { "line 1: 9745 hops above hop 255 are not read" });
}

// A line longer than the bound is passed over without being held, and the next is read.
void TestRouteFileReader::overlongLine()
{
    const QByteArray good = atlasResult(R"({"hop":1,"result":[{"from":"10.0.0.1","rtt":1.0}]})");
    MadeDevice input(good + "\n" + kAtlasHead + R"({"hop":1,"error":")", 'x', qint64(64) << 20,
        "\"}]}\n" + good + "\n");
    const Expected<RouteFile> read = RouteFileReader::read(input, qint64(1) << 20);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read.value().routes.size(), 2);
    QCOMPARE(read.value().routes.last().line, 3);
    QCOMPARE(read.value().problems,
        QStringList { "line 2: a result longer than 1 MiB, which is not read" });
}

// An array of results on one line (as the Atlas API gives them) is read element by element.
void TestRouteFileReader::bigArrayInOnePiece()
{
    QByteArray array = "[";
    for (int i = 0; i < 2000; ++i)
        array += (i > 0 ? "," : "")
            + atlasResult(
                R"({"hop":1,"result":[{"from":"10.0.0.1","rtt":)" + QByteArray::number(i) + "}]}");
    array += "]";
    const Expected<RouteFile> read = readBytes(array, 64 * 1024);
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read.value().routes.size(), 2000);
    QCOMPARE(read.value().routes.at(1999).hops.first().probes.first().rttMs, 1999.0);
}

// Hopscope's JSON record of a trace, as the report writes it, reads back into the same probes.
void TestRouteFileReader::savedRouteOpensAgain()
{
    StandInTraceroute tool(
        "echo 'traceroute to x (203.0.113.9), 30 hops max, 60 byte packets'\n"
        "printf ' 1  203.0.113.1  1.123 ms  1.2 ms *\\n'\n"
        "printf ' 2  203.0.113.2 <MPLS:L=24000,E=0,S=1,T=1>  2.5 ms  2.6 ms !H *\\n'\n"
        "printf ' 3  * * *\\n'\n"
        "printf ' 4  203.0.113.9  4.0 ms  4.1 ms  4.25 ms\\n'");
    QVERIFY(tool.isValid());
    RouteModel model;
    model.tracer()->setEnvironment(tool.environment());
    QSignalSpy finished(&model, &RouteModel::finished);
    model.start(QStringLiteral("x"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(model.hops().size(), 4);

    const Expected<RouteFile> read = readBytes(ReportFormats::json(model));
    QVERIFY2(read, qPrintable(read.error()));
    QCOMPARE(read.value().format, QStringLiteral("Hopscope"));
    QCOMPARE(read.value().problems, QStringList());
    QCOMPARE(read.value().routes.size(), 1);
    const RouteRecord& route = read.value().routes.first();
    QCOMPARE(route.engine, QStringLiteral("traceroute"));
    QCOMPARE(route.destination, QStringLiteral("x"));
    QCOMPARE(route.destinationAddress, QStringLiteral("203.0.113.9"));
    QCOMPARE(route.reached, model.reached());
    QVERIFY(route.reached);
    QCOMPARE(route.hops.size(), model.hops().size());
    for (qsizetype i = 0; i < route.hops.size(); ++i) {
        QCOMPARE(route.hops.at(i).number, model.hops().at(i).number);
        QCOMPARE(route.hops.at(i).probes, model.hops().at(i).probes);
    }
    QCOMPARE(route.hops.at(1).probes.at(0).mpls.size(), 1);
    QCOMPARE(route.hops.at(1).probes.at(1).annotation, QStringLiteral("!H"));
}

QTEST_GUILESS_MAIN(TestRouteFileReader)
#include "tst_routefilereader.moc"
