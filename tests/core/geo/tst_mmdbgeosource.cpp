/*
 * Tests the local database source in two ways: lookup(), which returns its answer directly, and
 * QueueLocation(), which answers later through the GotLocation signal. The queue tests also pin
 * down the public fields busy, currentlocation and locations, because callers reset them by hand.
 * Tests that need real data compare against the installed database files found in initTestCase().
 * The missing-database test makes its own files in a temporary folder, so it runs without them.
 */
#include "TestEnvironment.h"

#include "core/geo/GeoDatabase.h"
#include "core/geo/MmdbGeoSource.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rebuilds a GeoLocation from the six recorded signal arguments, which come in the same order as
// its fields, so that a queued answer can be compared with what lookup() returns.
GeoLocation answerAt(const QSignalSpy& spy, int index)
{
    const QList<QVariant> arguments = spy.at(index);
    return { arguments.at(0).toString(), arguments.at(1).toString(), arguments.at(2).toString(),
        arguments.at(3).toString(), arguments.at(4).toString(), arguments.at(5).toString() };
}

// The answer for an address that can't be located still names its target; only the other five
// fields are empty.
GeoLocation nothingFor(const QString& target)
{
    return { target, {}, {}, {}, {}, {} };
}

// A coordinate as decimal text: no exponent, no padding, within the range.
bool isCoordinate(const QString& text, double limit)
{
    static const QRegularExpression decimal("^-?[0-9]+(\\.[0-9]+)?$");
    bool ok = false;
    const double value = text.toDouble(&ok);
    return decimal.match(text).hasMatch() && ok && value >= -limit && value <= limit;
}

} // namespace

char* toString(const GeoLocation& location)
{
    return QTest::toString(QStringList { location.target, location.city, location.state,
        location.country, location.latitude, location.longitude }
                               .join(" | "));
}

class TestMmdbGeoSource : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void publicAddressIsLocated_data();
    void publicAddressIsLocated();
    void addressWithoutEntry_data();
    void addressWithoutEntry();
    void oneFileForBothFamilies_data();
    void oneFileForBothFamilies();
    void answersInQueueOrderFromTheEventLoop();
    void resetDropsThePendingAnswer_data();
    void resetDropsThePendingAnswer();
    void missingDatabaseAnswersNothing_data();
    void missingDatabaseAnswersNothing();

private:
    GeoDatabasePaths m_paths;
    bool m_installed = false;
};

#define REQUIRE_DATABASE()                                                                         \
    HOPSCOPE_REQUIRE(m_installed,                                                                  \
        "the DB-IP database is not installed: run tools/fetch_geodb.sh " + GeoDatabase::folder())

void TestMmdbGeoSource::initTestCase()
{
    m_paths = GeoDatabase::find();
    // Both files have to exist, since the tests that depend on this flag look up addresses of both
    // families.
    m_installed = QFile::exists(m_paths.ipv4) && QFile::exists(m_paths.ipv6);
}

void TestMmdbGeoSource::publicAddressIsLocated_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("8.8.8.8") << "8.8.8.8";
    QTest::newRow("1.1.1.1") << "1.1.1.1";
    QTest::newRow("2001:4860:4860::8888") << "2001:4860:4860::8888";
    QTest::newRow("2606:4700:4700::1111") << "2606:4700:4700::1111";
}

void TestMmdbGeoSource::publicAddressIsLocated()
{
    REQUIRE_DATABASE();
    QFETCH(QString, address);
    const MmdbGeoSource source(m_paths);
    QVERIFY2(source.availability(), qPrintable(source.availability().error()));

    const GeoLocation location = source.lookup(address);
    QCOMPARE(location.target, address);
    QVERIFY2(QRegularExpression("^[A-Z]{2}$").match(location.country).hasMatch(),
        qPrintable(location.country));
    QVERIFY2(isCoordinate(location.latitude, 90), qPrintable(location.latitude));
    QVERIFY2(isCoordinate(location.longitude, 180), qPrintable(location.longitude));
}

void TestMmdbGeoSource::addressWithoutEntry_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("private") << "10.1.2.3";
    QTest::newRow("documentation IPv4") << "192.0.2.7";
    QTest::newRow("documentation IPv6") << "2001:db8::1";
    QTest::newRow("loopback IPv6") << "::1";
    QTest::newRow("host name") << "dns.google";
    QTest::newRow("words") << "not an address";
    QTest::newRow("address and more") << "8.8.8.8 HTTP/1.0";
    QTest::newRow("address, NUL, more") << QString("8.8.8.8") + QChar() + "x";
    QTest::newRow("empty") << QString();
}

void TestMmdbGeoSource::addressWithoutEntry()
{
    REQUIRE_DATABASE();
    QFETCH(QString, address);
    const MmdbGeoSource source(m_paths);
    QCOMPARE(source.lookup(address), nothingFor(address));
}

void TestMmdbGeoSource::oneFileForBothFamilies_data()
{
    QTest::addColumn<bool>("ipv6File");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("located");
    QTest::newRow("IPv4 file, IPv4 address") << false << "8.8.8.8" << true;
    // A file of the other family is no error: the source is available and the address simply has
    // no entry.
    QTest::newRow("IPv4 file, IPv6 address") << false << "2001:4860:4860::8888" << false;
    QTest::newRow("IPv6 file, IPv6 address") << true << "2001:4860:4860::8888" << true;
    QTest::newRow("IPv6 file, IPv4 address") << true << "8.8.8.8" << false;
}

void TestMmdbGeoSource::oneFileForBothFamilies()
{
    REQUIRE_DATABASE();
    QFETCH(bool, ipv6File);
    QFETCH(QString, address);
    QFETCH(bool, located);
    // Giving find() a single path sets both members to it, so addresses of either family are
    // looked up in the same file.
    const MmdbGeoSource source(GeoDatabase::find(ipv6File ? m_paths.ipv6 : m_paths.ipv4));
    QVERIFY2(source.availability(), qPrintable(source.availability().error()));

    const GeoLocation location = source.lookup(address);
    QCOMPARE(location.target, address);
    QCOMPARE(!location.country.isEmpty(), located);
    if (!located)
        QCOMPARE(location, nothingFor(address));
}

void TestMmdbGeoSource::answersInQueueOrderFromTheEventLoop()
{
    REQUIRE_DATABASE();
    MmdbGeoSource source(m_paths);
    QSignalSpy answers(&source, &GeoSource::GotLocation);
    const QStringList addresses = { "8.8.8.8", "192.0.2.7", "2001:4860:4860::8888" };

    for (const QString& address : addresses) {
        source.QueueLocation(address);
        // Nothing may be emitted from inside QueueLocation(); answers need the event loop, which
        // does not run in this loop.
        QCOMPARE(answers.count(), 0);
    }
    // The first address has already left the queue for currentlocation, and the other two wait in
    // locations in the order they were given.
    QVERIFY(source.busy);
    QCOMPARE(source.currentlocation, addresses.first());
    QCOMPARE(source.locations, addresses.mid(1));

    QTRY_COMPARE(answers.count(), 3);
    for (int i = 0; i < addresses.size(); ++i)
        QCOMPARE(answerAt(answers, i), source.lookup(addresses.at(i)));
    QVERIFY(!source.busy);
    QVERIFY(source.locations.isEmpty());

    // Idle again: the next address is answered too.
    source.QueueLocation("1.1.1.1");
    QCOMPARE(answers.count(), 3);
    QTRY_COMPARE(answers.count(), 4);
    QCOMPARE(answers.at(3).at(0).toString(), "1.1.1.1");
}

void TestMmdbGeoSource::resetDropsThePendingAnswer_data()
{
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("queueAtOnce");
    QTest::newRow("fields reset, next address at once") << false << true;
    QTest::newRow("fields reset, next address later") << false << false;
    QTest::newRow("Close and fields reset, next address at once") << true << true;
    QTest::newRow("Close and fields reset, next address later") << true << false;
}

void TestMmdbGeoSource::resetDropsThePendingAnswer()
{
    REQUIRE_DATABASE();
    QFETCH(bool, close);
    QFETCH(bool, queueAtOnce);
    MmdbGeoSource source(m_paths);
    QSignalSpy answers(&source, &GeoSource::GotLocation);

    // This leaves one address in progress and one waiting, so the reset has to drop both.
    source.QueueLocation("8.8.8.8");
    source.QueueLocation("1.1.1.1");
    if (close)
        source.Close();
    // What the main window does when a new trace starts.
    source.locations.clear();
    source.busy = false;
    source.currentlocation.clear();
    if (!queueAtOnce) {
        QTest::qWait(50);
        QCOMPARE(answers.count(), 0);
    }
    // When this follows the reset at once, the old answer may still be due while busy is true
    // again. It must not be emitted, nor be taken for the answer to this address.
    source.QueueLocation("2001:4860:4860::8888");
    QTRY_COMPARE(answers.count(), 1);
    // QTRY_COMPARE stops at the first answer, so a second one arriving late is only noticed by
    // waiting on.
    QTest::qWait(50);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.at(0).at(0).toString(), "2001:4860:4860::8888");
}

void TestMmdbGeoSource::missingDatabaseAnswersNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("fifo");
    QTest::newRow("no files") << QByteArray() << false;
    QTest::newRow("files that are no database") << QByteArray("not a MaxMind database\n") << false;
    QTest::newRow("FIFOs") << QByteArray() << true;
}

void TestMmdbGeoSource::missingDatabaseAnswersNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, fifo);
    QTemporaryDir folder;
    const GeoDatabasePaths paths = { folder.filePath("v4.mmdb"), folder.filePath("v6.mmdb") };
    for (const QString& path : { paths.ipv4, paths.ipv6 }) {
        if (fifo)
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        // This also skips the FIFOs, whose rows have no content: opening one for writing here
        // would block, as nobody reads from it yet.
        if (content.isEmpty())
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Should opening wait on a FIFO, a writer comes after a while and lets it go on.
    std::promise<void> opened;
    std::atomic<bool> waited = false;
    // The thread keeps the test from hanging. If the constructor below is done within 5 seconds
    // the thread just ends; otherwise it records the wait and keeps releasing the blocked open
    // until the constructor returns.
    std::thread writer([&, done = opened.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return;
        waited = true;
        while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            for (const QString& path : { paths.ipv4, paths.ipv6 }) {
                // With O_NONBLOCK this fails at once while the FIFO has no reader. When a reader
                // is blocked in open, it succeeds and lets that reader continue; the loop repeats
                // because the second file can block as well.
                const int end = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (end >= 0)
                    ::close(end);
            }
        }
    });
    MmdbGeoSource source(paths);
    // The promise has to be fulfilled before join(), or the thread would never end. No check may
    // stand between the thread's start and join(), because a failing one returns, and destroying a
    // joinable thread terminates the program.
    opened.set_value();
    writer.join();
    QVERIFY2(!waited, "opening the database waited on a FIFO");
    QVERIFY2(source.availability().error().startsWith("no geolocation database found; looked in "),
        qPrintable(source.availability().error()));
    QVERIFY(source.availability().error().contains(paths.ipv4));
    QVERIFY(source.availability().error().contains(paths.ipv6));

    QSignalSpy answers(&source, &GeoSource::GotLocation);
    source.QueueLocation("8.8.8.8");
    source.QueueLocation("2001:4860:4860::8888");
    // Without a database, queued addresses are dropped without a signal, unlike addresses that
    // merely have no entry, and busy must not stay set.
    QTest::qWait(100);
    QCOMPARE(answers.count(), 0);
    QVERIFY(!source.busy);
    QCOMPARE(source.lookup("8.8.8.8"), nothingFor("8.8.8.8"));
}

QTEST_GUILESS_MAIN(TestMmdbGeoSource)
#include "tst_mmdbgeosource.moc"
