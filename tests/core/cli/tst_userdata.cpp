// The user's copy of the data (~/.local/share/Hopscope/data/current) as the program meets it,
// run with a temporary home: a FIFO in place of a file, an index cut short under a running
// report, copies that open but answer wrong. The program never waits on such a file, never
// dies of one, and uses a copy only when it answers as sound data do, saying when it does not.
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/geo/OwnerIndex.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

// Far longer than any of these runs takes; a run that hits it waits on something.
constexpr int kTimeoutMs = 30000;

struct Run {
    bool timedOut = false;
    int exitCode = -1; // -1 when the program died of a signal
    QString out;
    QString err;
};

Run hopscope(const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    process.start(QCoreApplication::applicationDirPath() + "/hopscope", arguments);
    loop.exec();
    Run run;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.timedOut = true;
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// What is done to the sound copy before the run.
enum class Fault {
    None,
    FifoAsOwnerIndex,
    FifoAsCityDatabase,
    FifoAsVersionStamp,
    EmptyOwnerIndex,
    OwnersWithoutTheKnownAddress,
    EmptyCityDatabase,
    CityDatabaseThatPlacesNothing,
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestUserData : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

    QString installed(const QString& item) const
    {
        return QDir::cleanPath(
            QCoreApplication::applicationDirPath() + "/../share/hopscope/" + item);
    }
    QString current() const { return home->dataFolder() + "/Hopscope/data/current"; }
    QString ownerIndex() const { return current() + "/owners/owners.idx"; }
    QString geoFile(const char* name) const { return current() + "/geo/" + name; }

    // An owner index of the user's copy, built from ranges in CSV.
    bool buildOwners(const QByteArray& ipv4Csv)
    {
        const QString csv = home->path() + "/asn-ipv4.csv";
        const QString csv6 = home->path() + "/asn-ipv6.csv";
        QFile::remove(ownerIndex());
        const Expected<void> built = TestFiles::writeFile(csv, ipv4Csv)
                && TestFiles::writeFile(csv6, "2001:4860::,2001:4860::ffff,15169,Google LLC\n")
            ? OwnerIndex::build(csv, csv6, ownerIndex(), "7.7.7")
            : Expected<void>(Unexpected { "cannot write the CSV files" });
        if (!built)
            qWarning("%s", qPrintable(built.error()));
        return bool(built);
    }

    static bool makeFifo(const QString& path)
    {
        return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    }

    // The "Places:" and "Owners:" lines of a --version run.
    static QStringList dataLines(const Run& run)
    {
        QStringList lines;
        for (const QString& line : run.out.split('\n'))
            if (line.startsWith("Places:") || line.startsWith("Owners:"))
                lines.append(line);
        return lines;
    }

private slots:
    void initTestCase()
    {
        HOPSCOPE_REQUIRE(QFile::exists(installed("geo/dbip-city-ipv4.mmdb"))
                && QFile::exists(installed("geo/dbip-city-ipv6.mmdb")),
            "the DB-IP database is not installed: run tools/fetch_geodb.sh " + installed("geo"));
        HOPSCOPE_REQUIRE(
            QFile::exists(installed("owners/owners.idx")), "the owner index is not built");
    }

    // A sound copy, as --update-data leaves it: current names a folder with geo/ and owners/.
    void init()
    {
        home = std::make_unique<TempHome>();
        const QString data = home->dataFolder() + "/Hopscope/data";
        QVERIFY(QDir().mkpath(data + "/set/geo") && QDir().mkpath(data + "/set/owners"));
        QVERIFY(QFile::link("set", current()));
        for (const char* name : { "dbip-city-ipv4.mmdb", "dbip-city-ipv6.mmdb" })
            QVERIFY(QFile::link(installed(QString("geo/") + name), geoFile(name)));
        QVERIFY(TestFiles::writeFile(geoFile("dbip-city-mmdb.version"), "9.9.9\n"));
        QVERIFY(buildOwners("1.1.1.0,1.1.1.255,13335,Cloudflare\n"
                            "8.8.8.0,8.8.8.255,15169,Google LLC\n"));
    }

    void cleanup() { home.reset(); }

    void versionNamesTheCopyInUse_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("userPlaces"); // the user's city database is in use
        QTest::addColumn<bool>("userOwners"); // the user's owner index is in use
        QTest::addColumn<QString>("placesVersion");
        QTest::addColumn<QString>("why"); // what the one line on stderr says; none when empty

        QTest::newRow("sound copy") << Fault::None << true << true << "9.9.9"
                                    << "";
        QTest::newRow("FIFO as owner index") << Fault::FifoAsOwnerIndex << true << false << "9.9.9"
                                             << "cannot be read: it is not a regular file";
        QTest::newRow("FIFO as city database")
            << Fault::FifoAsCityDatabase << false << true << ""
            << "dbip-city-ipv4.mmdb is no database: it is not a regular file";
        QTest::newRow("FIFO as version stamp")
            << Fault::FifoAsVersionStamp << true << true << "unknown"
            << "";
        QTest::newRow("empty owner index") << Fault::EmptyOwnerIndex << true << false << "9.9.9"
                                           << "shorter than its header";
        QTest::newRow("owners without 8.8.8.8")
            << Fault::OwnersWithoutTheKnownAddress << true << false << "9.9.9"
            << "not AS 15169";
        QTest::newRow("empty city database") << Fault::EmptyCityDatabase << false << true << ""
                                             << "dbip-city-ipv6.mmdb is no database";
        QTest::newRow("city database that places nothing")
            << Fault::CityDatabaseThatPlacesNothing << false << true << ""
            << "it places 8.8.8.8 in '', not in the US";
    }

    void versionNamesTheCopyInUse()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, userPlaces);
        QFETCH(bool, userOwners);
        QFETCH(QString, placesVersion);
        QFETCH(QString, why);
        switch (fault) {
        case Fault::None:
            break;
        case Fault::FifoAsOwnerIndex:
            QVERIFY(makeFifo(ownerIndex()));
            break;
        case Fault::FifoAsCityDatabase:
            QVERIFY(makeFifo(geoFile("dbip-city-ipv4.mmdb")));
            break;
        case Fault::FifoAsVersionStamp:
            QVERIFY(makeFifo(geoFile("dbip-city-mmdb.version")));
            break;
        case Fault::EmptyOwnerIndex:
            QVERIFY(QFile::resize(ownerIndex(), 0));
            break;
        case Fault::OwnersWithoutTheKnownAddress:
            QVERIFY(buildOwners("8.8.4.0,8.8.4.255,15169,Google LLC\n"));
            break;
        case Fault::EmptyCityDatabase:
            QVERIFY(QFile::remove(geoFile("dbip-city-ipv6.mmdb")));
            QVERIFY(TestFiles::writeFile(geoFile("dbip-city-ipv6.mmdb"), {}));
            break;
        case Fault::CityDatabaseThatPlacesNothing:
            // A sound database that holds no IPv4 address.
            QVERIFY(QFile::remove(geoFile("dbip-city-ipv4.mmdb")));
            QVERIFY(
                QFile::link(installed("geo/dbip-city-ipv6.mmdb"), geoFile("dbip-city-ipv4.mmdb")));
            break;
        }

        const Run run = hopscope({ "--version" });
        QVERIFY2(!run.timedOut, "--version waits on a file of the user's copy");
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = dataLines(run);
        QCOMPARE(lines.size(), 2);
        const QString places = userPlaces
            ? "Places: " + current() + "/geo, version " + placesVersion
            : "Places: " + installed("geo") + ", version";
        QVERIFY2(lines[0].startsWith(places), qPrintable(lines[0]));
        const QString owners = userOwners
            ? "Owners: " + ownerIndex() + ", version 7.7.7"
            : "Owners: " + installed("owners/owners.idx") + ", version";
        QVERIFY2(lines[1].startsWith(owners), qPrintable(lines[1]));
        if (why.isEmpty()) {
            QCOMPARE(run.err, QString());
        } else {
            const QString passedOver = userOwners ? "the city database in " + current() + "/geo"
                                                  : "the owner index " + ownerIndex();
            QVERIFY2(run.err.count('\n') == 1 && run.err.startsWith("hopscope: " + passedOver)
                    && run.err.contains("passed over") && run.err.contains(why),
                qPrintable(run.err));
        }
    }

    // A report finishes whatever becomes of the owner index. The report reads it on demand: a
    // hop looked up after the file was cut short in place has no owner.
    void reportOutlivesTheOwnerIndex_data()
    {
        QTest::addColumn<bool>("fifo"); // a FIFO in its place from the start
        QTest::addColumn<QString>("why"); // what stderr says
        QTest::addColumn<QString>("owned"); // the AS number in the report
        QTest::addColumn<QString>("notOwned"); // one that it leaves out

        // The first hop is owned (1.1.1.1, AS 13335) before the tool cuts the file short in
        // place, as cp over it does, and the second (8.8.8.8) is looked up after.
        QTest::newRow("cut short during the report") << false << ""
                                                     << "13335"
                                                     << "15169";
        // The installed index answers.
        QTest::newRow("FIFO in its place") << true << "not a regular file"
                                           << "15169"
                                           << "";
    }

    void reportOutlivesTheOwnerIndex()
    {
        QFETCH(bool, fifo);
        QFETCH(QString, why);
        QFETCH(QString, owned);
        QFETCH(QString, notOwned);
        if (fifo)
            QVERIFY(makeFifo(ownerIndex()));
        const QByteArray index = QFile::encodeName(ownerIndex());
        StandInTraceroute tool("echo 'traceroute to x (8.8.8.8), 30 hops max'\n"
                               "printf ' 1  1.1.1.1  1 ms  1 ms\\n'\n"
                               "sleep 1\n"
                               "[ -p '"
            + index + "' ] || : > '" + index
            + "'\n"
              "sleep 1\n"
              "printf ' 2  8.8.8.8  2 ms  2 ms\\n'\n");
        QVERIFY(tool.isValid());
        const Run run = hopscope({ "--report", "x", "--format", "json" }, tool.environment());
        QVERIFY2(!run.timedOut, "the report waits on the owner index");
        QVERIFY2(
            run.exitCode == 0, qPrintable(QString("exit %1: %2").arg(run.exitCode).arg(run.err)));
        QVERIFY2(run.out.contains("\"8.8.8.8\""), qPrintable(run.out));
        QVERIFY2(run.out.contains(owned), qPrintable(run.out));
        if (!notOwned.isEmpty())
            QVERIFY2(!run.out.contains(notOwned), qPrintable(run.out));
        if (why.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.count('\n') == 1 && run.err.contains(why), qPrintable(run.err));
        if (!fifo)
            QCOMPARE(QFileInfo(ownerIndex()).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUserData)
#include "tst_userdata.moc"
