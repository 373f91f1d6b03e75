#include "FakeNetGeo.h"
#include "StandInMtrPacket.h"
#include "StandInTraceroute.h"
#include "TempHome.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// What the program and its own libraries need, by name; the libraries that these need in turn
// come with them (Qt Core's ICU, GLib and the rest), whatever the system's build of them.
// Anything else the program maps, loaded or needed, makes the list grow: that is the fault.
const QStringList kAllowed = {
    "libQt6Core.so.6",
    "libmaxminddb.so.0",
    "libz.so.1", // the data update's tarball reader
    "libstdc++.so.6",
    "libgcc_s.so.1",
    "libm.so.6",
    "libc.so.6",
    "ld-linux-x86-64.so.2",
};

struct Mapped {
    // Every object the dynamic loader mapped, by file name, and why: "needed by X" or
    // "loaded by X"; and where it was.
    QHash<QString, QString> why;
    QHash<QString, QString> path;
    QString failure;
};

// Runs the program under LD_DEBUG=files and reads what the loader said of that process (its
// children, the tool among them, write files of their own).
Mapped runMapped(const QStringList& arguments, QProcessEnvironment environment)
{
    Mapped mapped;
    QTemporaryDir debug;
    environment.insert("LD_DEBUG", "files");
    environment.insert("LD_DEBUG_OUTPUT", debug.filePath("ld"));
    QProcess process;
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    process.start(QCoreApplication::applicationDirPath() + "/hopscope", arguments);
    const qint64 pid = process.processId();
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        mapped.failure = "timed out";
        return mapped;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        mapped.failure = "exit status " + QString::number(process.exitCode()) + ": "
            + QString::fromUtf8(process.readAllStandardError());
        return mapped;
    }
    QFile log(debug.filePath("ld." + QString::number(pid)));
    if (!log.open(QIODevice::ReadOnly)) {
        mapped.failure = "no loader output in " + log.fileName();
        return mapped;
    }
    // "  1234:	file=libQt6Core.so.6 [0];  needed by /path/hopscope [0]"
    // "  1234:	file=/path/hopscope-paint.so [0];  dynamically loaded by /path/hopscope [0]"
    static const QRegularExpression line(
        R"(file=(\S+) \[\d+\];\s+(needed|dynamically loaded) by (\S+))");
    const QString text = QString::fromUtf8(log.readAll());
    for (auto match = line.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const QString name = QFileInfo(found.captured(1)).fileName();
        const QString by = QFileInfo(found.captured(3)).fileName();
        if (!mapped.why.contains(name)) {
            mapped.why.insert(
                name, (found.captured(2) == "needed" ? "needed by " : "loaded by ") + by);
            mapped.path.insert(name, found.captured(1));
        }
    }
    if (mapped.why.isEmpty())
        mapped.failure = "the loader's output names no file:\n" + text.left(2000);
    return mapped;
}

// The objects of mapped that neither allowed names nor an allowed object needs; plugins of Qt
// of the kind named by pluginKind (a folder of Qt's plugins) are allowed too.
QStringList beyond(const Mapped& mapped, const QStringList& allowed, const QString& pluginKind)
{
    QSet<QString> ok(allowed.cbegin(), allowed.cend());
    if (!pluginKind.isEmpty()) {
        for (auto it = mapped.path.cbegin(); it != mapped.path.cend(); ++it) {
            if (it.value().contains("/qt6/plugins/" + pluginKind + "/"))
                ok.insert(it.key());
        }
    }
    // Needed by the program itself, or by an allowed object: the closure, in rounds.
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = mapped.why.cbegin(); it != mapped.why.cend(); ++it) {
            if (ok.contains(it.key()) || !it.value().startsWith("needed by "))
                continue;
            const QString by = it.value().mid(QStringLiteral("needed by ").size());
            if (by == "hopscope" ? allowed.contains(it.key()) : ok.contains(by)) {
                ok.insert(it.key());
                grew = true;
            }
        }
    }
    QStringList extra;
    for (auto it = mapped.why.cbegin(); it != mapped.why.cend(); ++it) {
        if (!ok.contains(it.key()))
            extra.append(it.key() + " (" + it.value() + ")");
    }
    extra.sort();
    return extra;
}

} // namespace

// What each use of the command line maps: Qt Core and what the program uses, nothing more; a
// module and its libraries only for the option that needs it.
class TestLibraries : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void mapsOnlyWhatItUses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("tool"); // traceroute, mtr-packet or none
        QTest::addColumn<QStringList>("module"); // the module it must load, and may need
        QTest::addColumn<QString>("plugins"); // the kind of Qt's plugins it may load
        const QStringList none;
        QTest::newRow("version") << QStringList { "--version" } << "" << none << "";
        QTest::newRow("help") << QStringList { "--help" } << "" << none << "";
        QTest::newRow("report") << QStringList { "--report", "198.51.100.1", "--format", "tsv" }
                                << "traceroute" << none << "";
        QTest::newRow("report as json")
            << QStringList { "--report", "198.51.100.1", "--format", "json" } << "traceroute"
            << none << "";
        // The destination's name is looked up by the flow tracer itself.
        QTest::newRow("report over flows to a name")
            << QStringList { "--report", "localhost", "--flows", "2", "--format", "table" }
            << "mtr-packet" << none << "";
        QTest::newRow("report with a map")
            << QStringList { "--report", "198.51.100.1", "--map", "MAP" } << "traceroute"
            << QStringList { "hopscope-paint.so" } << "imageformats";
        QTest::newRow("report over NetGeo")
            << QStringList { "--netgeo", "NETGEO", "--report", "198.51.100.1" } << "traceroute"
            << QStringList { "hopscope-netgeo.so" } << "";
    }

    void mapsOnlyWhatItUses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, tool);
        QFETCH(QStringList, module);
        QFETCH(QString, plugins);
        FakeNetGeo server;
        arguments.replaceInStrings("NETGEO", QStringLiteral("127.0.0.1:%1").arg(server.port()));
        arguments.replaceInStrings("MAP", home->path() + "/route.png");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        std::unique_ptr<StandInTraceroute> traceroute;
        std::unique_ptr<StandInMtrPacket> engine;
        if (tool == "traceroute") {
            traceroute = std::make_unique<StandInTraceroute>(
                "echo 'traceroute to 198.51.100.1 (198.51.100.1), 30 hops max' >&2\n"
                "echo ' 1  198.51.100.1  0.050 ms  0.020 ms'");
            QVERIFY(traceroute->isValid());
            environment = traceroute->environment();
        } else if (tool == "mtr-packet") {
            engine = std::make_unique<StandInMtrPacket>(
                R"sh(echo "$token reply $family $dest round-trip-time 100")sh");
            QVERIFY(engine->isValid());
            environment = engine->environment();
        }
        const Mapped mapped = runMapped(arguments, environment);
        QVERIFY2(mapped.failure.isEmpty(), qPrintable(mapped.failure));
        for (const QString& wanted : std::as_const(module))
            QVERIFY2(mapped.why.contains(wanted), qPrintable(wanted + " was not loaded"));
        const QStringList extra = beyond(mapped, kAllowed + module, plugins);
        QVERIFY2(extra.isEmpty(), qPrintable("beyond the allowed: " + extra.join(", ")));
        if (arguments.contains("--map"))
            QVERIFY(QFileInfo(home->path() + "/route.png").size() > 0);
    }

    // A copy of the program without its modules beside it: --map fails and writes nothing,
    // saying why; --netgeo says why and the local source serves.
    void missingModulesSayWhy()
    {
        const QString program = home->path() + "/prefix/bin/hopscope";
        QVERIFY(QDir().mkpath(home->path() + "/prefix/bin"));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/hopscope", program));
        StandInTraceroute tool("echo 'traceroute to 198.51.100.1 (198.51.100.1), 30 hops max' >&2\n"
                               "echo ' 1  198.51.100.1  0.050 ms  0.020 ms'");
        QVERIFY(tool.isValid());
        const QString map = home->path() + "/route.png";
        const QString modules = QDir::cleanPath(home->path() + "/prefix/lib/hopscope");
        struct Case {
            QStringList arguments;
            int exitCode;
            QString said;
        };
        const QList<Case> cases = {
            { { "--report", "198.51.100.1", "--map", map }, 1,
                "hopscope: cannot write the map to " + map + ": cannot load " + modules
                    + "/hopscope-paint.so" },
            { { "--netgeo", "127.0.0.1:1", "--report", "198.51.100.1" }, 0,
                "hopscope: cannot load " + modules + "/hopscope-netgeo.so" },
        };
        for (const Case& c : cases) {
            QProcess process;
            process.setProcessEnvironment(tool.environment());
            process.start(program, c.arguments);
            QVERIFY(process.waitForFinished(30000));
            const QString err = QString::fromUtf8(process.readAllStandardError());
            QCOMPARE(process.exitCode(), c.exitCode);
            QVERIFY2(err.contains(c.said), qPrintable(err));
            QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                QStringLiteral("198.51.100.1\t\t\t\t\t\t\n"));
        }
        QVERIFY(!QFileInfo::exists(map));
    }
};

QTEST_GUILESS_MAIN(TestLibraries)
#include "tst_libraries.moc"
