#include "core/geo/GeoDatabase.h"
#include "core/geo/GeoSourceFactory.h"
#include "core/geo/MmdbGeoSource.h"
#include "core/geo/NetGeoServer.h"
#include "core/netgeo/GeographicSocket.h"

#include <QDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(std::optional<NetGeoServer>)

char* toString(const std::optional<NetGeoServer>& server)
{
    // QCOMPARE prints a mismatch through this overload and frees the text with delete[], so it has
    // to be allocated by QTest::toString.
    return QTest::toString(
        server ? server->host + " port " + QString::number(server->port) : QString("no server"));
}

class TestGeoSourceFactory : public QObject {
    Q_OBJECT
private slots:
    void parseServer_data();
    void parseServer();
    void databasePaths();
    void sourceFollowsTheSettings();
};

void TestGeoSourceFactory::parseServer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<NetGeoServer>>("expected");
    const std::optional<NetGeoServer> none;
    QTest::newRow("host") << "netgeo.example.net"
                          << std::optional(NetGeoServer { "netgeo.example.net", 80 });
    QTest::newRow("host and port")
        << "127.0.0.1:8053" << std::optional(NetGeoServer { "127.0.0.1", 8053 });
    QTest::newRow("bracketed IPv6 and port")
        << "[::1]:8053" << std::optional(NetGeoServer { "::1", 8053 });
    QTest::newRow("bracketed IPv6")
        << "[2001:db8::1]" << std::optional(NetGeoServer { "2001:db8::1", 80 });
    // Without brackets the last group is not taken for a port: 2001:db8::1 stays whole and gets
    // port 80.
    QTest::newRow("bare IPv6 is all host")
        << "2001:db8::1" << std::optional(NetGeoServer { "2001:db8::1", 80 });
    QTest::newRow("blanks around")
        << " localhost:65535 " << std::optional(NetGeoServer { "localhost", 65535 });
    QTest::newRow("empty") << "" << none;
    QTest::newRow("no host") << ":80" << none;
    // A colon promises a port, so an empty one is refused instead of falling back to 80.
    QTest::newRow("no port after colon") << "localhost:" << none;
    QTest::newRow("port 0") << "localhost:0" << none;
    QTest::newRow("port too large") << "localhost:65536" << none;
    QTest::newRow("port not a number") << "localhost:http" << none;
    QTest::newRow("signed port") << "localhost:+80" << none;
    QTest::newRow("unclosed bracket") << "[::1:80" << none;
    QTest::newRow("text after bracket") << "[::1]80" << none;
    QTest::newRow("empty brackets") << "[]:80" << none;
    QTest::newRow("blank inside") << "net geo:80" << none;
}

void TestGeoSourceFactory::parseServer()
{
    QFETCH(QString, text);
    QFETCH(std::optional<NetGeoServer>, expected);
    QCOMPARE(NetGeoServer::parse(text), expected);
}

void TestGeoSourceFactory::databasePaths()
{
    const QString geo
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/hopscope/geo");
    QCOMPARE(GeoDatabase::folder(), geo);
    const GeoDatabasePaths installed = GeoDatabase::find();
    QCOMPARE(installed.ipv4, geo + "/dbip-city-ipv4.mmdb");
    QCOMPARE(installed.ipv6, geo + "/dbip-city-ipv6.mmdb");
    // One given file stands for both address families.
    const GeoDatabasePaths given = GeoDatabase::find("/data/city.mmdb");
    QCOMPARE(given.ipv4, "/data/city.mmdb");
    QCOMPARE(given.ipv6, "/data/city.mmdb");
}

void TestGeoSourceFactory::sourceFollowsTheSettings()
{
    // The source becomes a child of this local object, which deletes it even when a check returns
    // early.
    QObject owner;
    auto* netgeo = qobject_cast<GeographicSocket*>(makeGeoSource({ "[::1]:8053", {} }, &owner));
    QVERIFY(netgeo);
    QCOMPARE(netgeo->parent(), &owner);
    QCOMPARE(netgeo->host(), "::1");
    QCOMPARE(netgeo->port(), 8053);

    // No parent is passed here, so the unique_ptr has to delete the source.
    const std::unique_ptr<GeoSource> fallback(makeGeoSource({}));
    if (qstrlen(kNetGeoServer) == 0) {
        auto* local = qobject_cast<MmdbGeoSource*>(fallback.get());
        QVERIFY(local);
    } else {
        QVERIFY(qobject_cast<GeographicSocket*>(fallback.get()));
    }

    // A given database file that is not there makes the local source say so.
    const std::unique_ptr<GeoSource> missing(makeGeoSource({ {}, "/nonexistent/city.mmdb" }));
    // With a default server the empty server setting gives the network source, which has no
    // database file to report.
    if (qstrlen(kNetGeoServer) == 0)
        QVERIFY(missing->availability().error().contains("/nonexistent/city.mmdb"));
}

QTEST_GUILESS_MAIN(TestGeoSourceFactory)
#include "tst_geosourcefactory.moc"
