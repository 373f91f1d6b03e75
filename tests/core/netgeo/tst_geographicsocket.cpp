#include "FakeNetGeo.h"

#include "core/netgeo/GeographicSocket.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

Q_DECLARE_METATYPE(GeoLocation)

char* toString(const GeoLocation& location)
{
    return QTest::toString(QStringList { location.target, location.city, location.state,
        location.country, location.latitude, location.longitude }
                               .join(" | "));
}

namespace {

GeoLocation location(const QString& target, const QString& city = {})
{
    return { target, city, {}, {}, {}, {} };
}

GeoLocation answerAt(const QSignalSpy& spy, int index)
{
    const QList<QVariant> arguments = spy.at(index);
    return { arguments.at(0).toString(), arguments.at(1).toString(), arguments.at(2).toString(),
        arguments.at(3).toString(), arguments.at(4).toString(), arguments.at(5).toString() };
}

QStringList targetsOf(const QSignalSpy& spy)
{
    QStringList targets;
    for (int i = 0; i < spy.count(); ++i)
        targets << spy.at(i).at(0).toString();
    return targets;
}

// Six labelled lines as the service writes them, each ended by "<br>" and end.
QString body(const QString& end, const QStringList& values)
{
    static const QStringList labels = { "TARGET:        ", "CITY:          ", "STATE:         ",
        "COUNTRY:       ", "LAT:           ", "LONG:          " };
    QString text;
    for (int i = 0; i < labels.size(); ++i)
        text += labels.at(i) + values.at(i) + "<br>" + end;
    return text;
}

const QStringList exampleValues
    = { "192.0.2.7", "SPRINGFIELD", "OREGON", "US", "44.05", "-123.02" };
const GeoLocation example = { "192.0.2.7", "SPRINGFIELD", "OREGON", "US", "44.05", "-123.02" };

// How the main window resets its source before a new trace.
void resetAsTheWindowDoes(GeoSource& source)
{
    source.Close();
    source.locations.clear();
    source.html.clear();
    source.busy = false;
    source.currentlocation.clear();
}

} // namespace

class TestGeographicSocket : public QObject {
    Q_OBJECT
private slots:
    void parseReply_data();
    void parseReply();
    void request_data();
    void request();

    void requestAndReplyOnTheWire();
    void queuedAddressesOneConnectionAtATime();
    void replyInChunks();
    void errorPageIsParsedLikeAnyReply();
    void failedAddressIsRetriedThenSkipped_data();
    void failedAddressIsRetriedThenSkipped();
    void brokenFirstConnectionIsRetriedAndAnswered_data();
    void brokenFirstConnectionIsRetriedAndAnswered();
    void silentServerCostsOneLookupTimePerAddress();
    void retriesStayWithinTheLookupTime();
    void refusedConnectionsAreBounded();
    void resetDropsTheLookupUnderWay();
};

void TestGeographicSocket::parseReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<GeoLocation>("expected");

    const GeoLocation none;
    QTest::newRow("six lines ended by <br> and LF")
        << "<HTML><BODY>\n" + body("\n", exampleValues) + "</BODY></HTML>" << example;
    QTest::newRow("stored reply with headers and other labels")
        << QString::fromUtf8(FakeNetGeo::storedReply()) << example;
    QTest::newRow("lines ended by <br> and CR LF: only the target")
        << body("\r\n", exampleValues) + "</BODY>" << location("192.0.2.7");
    QTest::newRow("labels and tags in other letter case")
        << body("\n", exampleValues).toLower().replace("<br>", "<BR>") + "</body>"
        << GeoLocation { "192.0.2.7", "springfield", "oregon", "us", "44.05", "-123.02" };
    QTest::newRow("blanks before <br> are kept")
        << body("\n", { "192.0.2.7", "SPRINGFIELD   ", "OREGON", "US", "44.05 ", "-123.02" })
            + "</BODY>"
        << GeoLocation { "192.0.2.7", "SPRINGFIELD   ", "OREGON", "US", "44.05 ", "-123.02" };
    QTest::newRow("no <br> after TARGET:") << "TARGET:        192.0.2.7\n</BODY>" << none;
    QTest::newRow("no </BODY>") << body("\n", exampleValues) + "</HTML>" << none;
    QTest::newRow("text before TARGET: on its line is cut off")
        << "<H2>Results</H2>" + body("\n", exampleValues) + "</BODY>" << example;
    QTest::newRow("no TARGET: at all: the whole text is read")
        << "CITY:          SPRINGFIELD<br>\n</BODY>" << location({}, "SPRINGFIELD");
    QTest::newRow("anything but blanks in the padding: skipped")
        << "TARGET:        192.0.2.7<br>\nCITY:    X     SPRINGFIELD<br>\nCITYNAME:      X<br>\n"
           "</BODY>"
        << location("192.0.2.7");
    QTest::newRow("an empty line ends the parsing")
        << "TARGET:        192.0.2.7<br>\n<br>\nCITY:          SPRINGFIELD<br>\n</BODY>"
        << location("192.0.2.7");
    QTest::newRow("a later line replaces an earlier one")
        << "TARGET:        192.0.2.7<br>\nCITY:          A<br>\nCITY:          B<br>\n</BODY>"
        << location("192.0.2.7", "B");
    QTest::newRow("text after the last <br> is never read")
        << "TARGET:        192.0.2.7<br>\nCITY:          SPRINGFIELD</BODY>"
        << location("192.0.2.7");
    QTest::newRow("empty reply") << QString() << none;
}

void TestGeographicSocket::parseReply()
{
    QFETCH(QString, reply);
    QFETCH(GeoLocation, expected);
    QCOMPARE(GeographicSocket::parseReply(reply), expected);
}

void TestGeographicSocket::request_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("IPv4") << "192.0.2.7"
                          << QByteArray("GET /perl/netgeo.cgi?target=192.0.2.7 HTTP/1.0\r\n\r\n");
    QTest::newRow("IPv6") << "2001:DB8::a1"
                          << QByteArray(
                                 "GET /perl/netgeo.cgi?target=2001:DB8::a1 HTTP/1.0\r\n\r\n");
    QTest::newRow("blank, line break and header stay in the target")
        << "192.0.2.7 HTTP/1.0\r\nHost: example.net\r\n\r\nGET /x"
        << QByteArray("GET /perl/netgeo.cgi?target=192.0.2.7%20HTTP%2F1.0%0D%0AHost:%20example.net"
                      "%0D%0A%0D%0AGET%20%2Fx HTTP/1.0\r\n\r\n");
    QTest::newRow("query and scope characters") << "fe80::1%eth0&x=1#y"
                                                << QByteArray("GET /perl/netgeo.cgi?target="
                                                              "fe80::1%25eth0%26x%3D1%23y"
                                                              " HTTP/1.0\r\n\r\n");
}

void TestGeographicSocket::request()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, expected);
    QCOMPARE(GeographicSocket::request(address), expected);
}

void TestGeographicSocket::requestAndReplyOnTheWire()
{
    FakeNetGeo server;
    GeographicSocket caida("127.0.0.1", server.port());
    QSignalSpy answers(&caida, &GeoSource::GotLocation);

    caida.QueueLocation("192.0.2.7");
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first(),
        QByteArray("GET /perl/netgeo.cgi?target=192.0.2.7 HTTP/1.0\r\n\r\n"));
    QCOMPARE(server.requests.first().size(), 50);
    QCOMPARE(answerAt(answers, 0), example);
    QVERIFY(!caida.busy);
    QVERIFY(caida.html.isEmpty());
}

void TestGeographicSocket::queuedAddressesOneConnectionAtATime()
{
    FakeNetGeo server;
    GeographicSocket caida("127.0.0.1", server.port());
    QSignalSpy answers(&caida, &GeoSource::GotLocation);

    caida.QueueLocation("192.0.2.1");
    caida.QueueLocation("192.0.2.2");
    caida.QueueLocation("192.0.2.3");
    QVERIFY(caida.busy);
    QCOMPARE(caida.currentlocation, "192.0.2.1");
    QCOMPARE(caida.locations, QStringList({ "192.0.2.2", "192.0.2.3" }));

    QTRY_COMPARE(answers.count(), 3);
    QCOMPARE(targetsOf(answers), QStringList({ "192.0.2.1", "192.0.2.2", "192.0.2.3" }));
    QCOMPARE(server.targets, QStringList({ "192.0.2.1", "192.0.2.2", "192.0.2.3" }));
    QCOMPARE(server.connections, 3);
    QCOMPARE(server.mostOpenAtOnce, 1);
    QVERIFY(!caida.busy);

    // Idle again: the next address starts a new connection.
    caida.QueueLocation("192.0.2.4");
    QTRY_COMPARE(answers.count(), 4);
    QCOMPARE(answers.at(3).at(0).toString(), "192.0.2.4");
    QCOMPARE(server.connections, 4);
}

void TestGeographicSocket::replyInChunks()
{
    FakeNetGeo server;
    const QByteArray whole = FakeNetGeo::storedReply();
    const qsizetype city = whole.indexOf("CITY:") + 2;
    const qsizetype end = whole.indexOf("</HTML>") + 4;
    server.reply = [&](const QString&) {
        return QList<QByteArray> { whole.left(city), whole.mid(city, end - city), whole.mid(end) };
    };
    GeographicSocket caida("127.0.0.1", server.port());
    QSignalSpy answers(&caida, &GeoSource::GotLocation);

    caida.QueueLocation("192.0.2.7");
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answerAt(answers, 0), example);
    QCOMPARE(server.connections, 1);
}

void TestGeographicSocket::errorPageIsParsedLikeAnyReply()
{
    FakeNetGeo server;
    server.reply = [](const QString&) {
        return QList<QByteArray> {
            "HTTP/1.0 404 Not Found\r\n\r\n<html><body>Not Found</body></html>"
        };
    };
    GeographicSocket caida("127.0.0.1", server.port());
    QSignalSpy answers(&caida, &GeoSource::GotLocation);

    caida.QueueLocation("192.0.2.7");
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answerAt(answers, 0), GeoLocation());
    QCOMPARE(server.connections, 1);
}

void TestGeographicSocket::failedAddressIsRetriedThenSkipped_data()
{
    QTest::addColumn<FakeNetGeo::Behaviour>("behaviour");
    QTest::newRow("closes mid-reply") << FakeNetGeo::Behaviour::CloseMidReply;
    QTest::newRow("closes without a reply") << FakeNetGeo::Behaviour::CloseWithoutReply;
    // Past the 64 KiB reply limit long before the lookup time is over.
    QTest::newRow("reply without end") << FakeNetGeo::Behaviour::Endless;
}

void TestGeographicSocket::failedAddressIsRetriedThenSkipped()
{
    QFETCH(FakeNetGeo::Behaviour, behaviour);
    FakeNetGeo server;
    server.behaviour = [&](const QString& target) {
        return target == "192.0.2.66" ? behaviour : FakeNetGeo::Behaviour::Reply;
    };
    GeographicSocket caida("127.0.0.1", server.port());
    QSignalSpy answers(&caida, &GeoSource::GotLocation);
    QSignalSpy noAnswers(&caida, &GeoSource::NoAnswer);

    caida.QueueLocation("192.0.2.66");
    caida.QueueLocation("192.0.2.7");
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 15000);
    QCOMPARE(answerAt(answers, 0), example);
    QCOMPARE(targetsOf(noAnswers), QStringList({ "192.0.2.66" }));
    QCOMPARE(server.targets.count("192.0.2.66"), 1 + GeographicSocket::kRetries);
    QCOMPARE(server.targets.last(), "192.0.2.7");
    QVERIFY(!caida.busy);
    QVERIFY(caida.locations.isEmpty());
    // Nothing more comes for the skipped address.
    QTest::qWait(500);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(noAnswers.count(), 1);
    QCOMPARE(server.connections, 2 + GeographicSocket::kRetries);
}

void TestGeographicSocket::brokenFirstConnectionIsRetriedAndAnswered_data()
{
    QTest::addColumn<FakeNetGeo::Behaviour>("behaviour");
    QTest::newRow("closes mid-reply") << FakeNetGeo::Behaviour::CloseMidReply;
    QTest::newRow("closes without a reply") << FakeNetGeo::Behaviour::CloseWithoutReply;
}

void TestGeographicSocket::brokenFirstConnectionIsRetriedAndAnswered()
{
    QFETCH(FakeNetGeo::Behaviour, behaviour);
    FakeNetGeo server;
    int asked = 0;
    server.behaviour
        = [&](const QString&) { return ++asked == 1 ? behaviour : FakeNetGeo::Behaviour::Reply; };
    GeographicSocket caida("127.0.0.1", server.port());
    QSignalSpy answers(&caida, &GeoSource::GotLocation);
    QSignalSpy noAnswers(&caida, &GeoSource::NoAnswer);

    caida.QueueLocation("192.0.2.7");
    QTRY_COMPARE(answers.count(), 1);
    // The first attempt's half reply is not read ahead of the second one.
    QCOMPARE(answerAt(answers, 0), example);
    QCOMPARE(server.targets, QStringList({ "192.0.2.7", "192.0.2.7" }));
    QVERIFY(!caida.busy);
    QTest::qWait(500);
    QCOMPARE(noAnswers.count(), 0);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(server.connections, 2);
}

void TestGeographicSocket::silentServerCostsOneLookupTimePerAddress()
{
    FakeNetGeo server;
    server.behaviour = [](const QString&) { return FakeNetGeo::Behaviour::Silent; };
    GeographicSocket caida("127.0.0.1", server.port());
    caida.setLookupTimeout(300);
    QSignalSpy answers(&caida, &GeoSource::GotLocation);
    QSignalSpy noAnswers(&caida, &GeoSource::NoAnswer);
    const QStringList addresses = { "192.0.2.1", "192.0.2.2", "192.0.2.3" };

    for (const QString& address : addresses)
        caida.QueueLocation(address);
    QTRY_COMPARE_WITH_TIMEOUT(noAnswers.count(), 3, 10000);
    QCOMPARE(targetsOf(noAnswers), addresses);
    QVERIFY(!caida.busy);
    // Longer than any back-off: a retry after the last lookup time would show by now.
    QTest::qWait(600);
    QCOMPARE(server.targets, addresses);
    QCOMPARE(server.connections, 3);
    QCOMPARE(noAnswers.count(), 3);
    QCOMPARE(answers.count(), 0);
}

void TestGeographicSocket::retriesStayWithinTheLookupTime()
{
    FakeNetGeo server;
    server.behaviour = [](const QString&) { return FakeNetGeo::Behaviour::CloseWithoutReply; };
    GeographicSocket caida("127.0.0.1", server.port());
    // Less than the 100 + 200 ms of back-off before a third attempt: with a fresh lookup time
    // for each attempt, a third one would be made.
    caida.setLookupTimeout(250);
    QSignalSpy answers(&caida, &GeoSource::GotLocation);
    QSignalSpy noAnswers(&caida, &GeoSource::NoAnswer);

    caida.QueueLocation("192.0.2.1");
    caida.QueueLocation("192.0.2.2");
    QTRY_COMPARE_WITH_TIMEOUT(noAnswers.count(), 2, 10000);
    QCOMPARE(targetsOf(noAnswers), QStringList({ "192.0.2.1", "192.0.2.2" }));
    QTest::qWait(600);
    for (const QString address : { "192.0.2.1", "192.0.2.2" }) {
        const qsizetype attempts = server.targets.count(address);
        QVERIFY2(
            attempts == 1 || attempts == 2, qPrintable(address + ": " + QString::number(attempts)));
    }
    QCOMPARE(server.connections, server.targets.size());
    QCOMPARE(noAnswers.count(), 2);
    QCOMPARE(answers.count(), 0);
}

void TestGeographicSocket::refusedConnectionsAreBounded()
{
    GeographicSocket caida("127.0.0.1", FakeNetGeo::closedPort());
    auto* socket = caida.findChild<QTcpSocket*>();
    QVERIFY(socket);
    int attempts = 0;
    connect(socket, &QAbstractSocket::stateChanged, this, [&](QAbstractSocket::SocketState state) {
        attempts += state == QAbstractSocket::ConnectingState ? 1 : 0;
    });
    QSignalSpy answers(&caida, &GeoSource::GotLocation);
    QSignalSpy noAnswers(&caida, &GeoSource::NoAnswer);
    QElapsedTimer clock;
    clock.start();

    caida.QueueLocation("192.0.2.1");
    caida.QueueLocation("192.0.2.2");
    QTRY_VERIFY_WITH_TIMEOUT(!caida.busy, 10000);
    QCOMPARE(caida.currentlocation, "192.0.2.2");
    QCOMPARE(attempts, 2 * (1 + GeographicSocket::kRetries));
    // Each address waited 100 + 200 + 400 ms between its attempts: no tight loop.
    QVERIFY2(clock.elapsed() >= 1300, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(200);
    QCOMPARE(attempts, 2 * (1 + GeographicSocket::kRetries));
    QCOMPARE(answers.count(), 0);
    QCOMPARE(targetsOf(noAnswers), QStringList({ "192.0.2.1", "192.0.2.2" }));
}

void TestGeographicSocket::resetDropsTheLookupUnderWay()
{
    FakeNetGeo server;
    server.chunkDelayMs = 200;
    GeographicSocket caida("127.0.0.1", server.port());
    QSignalSpy answers(&caida, &GeoSource::GotLocation);

    caida.QueueLocation("192.0.2.1");
    caida.QueueLocation("192.0.2.2");
    QTRY_COMPARE(server.requests.size(), 1);
    resetAsTheWindowDoes(caida);
    caida.QueueLocation("192.0.2.3");
    QTRY_COMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).toString(), "192.0.2.3");
    QTest::qWait(500);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(server.targets, QStringList({ "192.0.2.1", "192.0.2.3" }));

    // Close alone: the dropped lookup neither answers nor connects again.
    caida.QueueLocation("192.0.2.4");
    QTRY_COMPARE(server.requests.size(), 3);
    caida.Close();
    QTest::qWait(500);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(server.connections, 3);
}

QTEST_GUILESS_MAIN(TestGeographicSocket)
#include "tst_geographicsocket.moc"
