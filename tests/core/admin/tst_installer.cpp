/*
 * Runs SupportInstaller::Install on throwaway folders and checks its three effects: the shell
 * lines it queues, the copies it makes in the user's maker folder and the old daemons it stops. A
 * test fills the resources folder, names the items in the global gInstall lists and calls Install.
 * It then compares the queue as text, or lets a gAuthenticatedShell run it and looks at what
 * reached the system folders. The lists, the sudo strings and the system root are process-wide, so
 * init() sets them anew before each row. Tests that swap a folder or file depend on the moment of
 * the swap: before Install, or between Install and Initialise().
 */
#include "PrefsHelpers.h"
#include "StandInSudo.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "core/admin/AdminGlobals.h"
#include "core/admin/SupportInstaller.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/Log.h"
#include "core/support/Places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace gBrindlewickGlobals;

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// A program that runs until it is stopped, under the daemon's name.
bool makeDaemon(const QString& path)
{
    // QFile::copy makes no parent folders and returns false when the target exists, so a daemon
    // can be made just once per path. It carries over the permissions of /bin/sleep, which leaves
    // the copy executable.
    QDir().mkpath(QFileInfo(path).path());
    return QFile::copy(QStringLiteral("/bin/sleep"), path);
}

// Used as a mask: a non-zero result means that the group, others or both may write.
constexpr QFileDevice::Permissions kOthersMayWrite
    = QFileDevice::WriteGroup | QFileDevice::WriteOther;

// Turns Qt's flags into the octal number that chmod takes, so that tests can compare with 0755 and
// the like. ReadOwner and WriteOwner give 0400 | 0200 = 0600. Qt's separate flags for the current
// user are left out. QFileInfo follows links, so for a link this is the mode of its target.
int mode(const QString& path)
{
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    int bits = 0;
    const std::pair<QFileDevice::Permission, int> table[] = { { QFileDevice::ReadOwner, 0400 },
        { QFileDevice::WriteOwner, 0200 }, { QFileDevice::ExeOwner, 0100 },
        { QFileDevice::ReadGroup, 040 }, { QFileDevice::WriteGroup, 020 },
        { QFileDevice::ExeGroup, 010 }, { QFileDevice::ReadOther, 04 },
        { QFileDevice::WriteOther, 02 }, { QFileDevice::ExeOther, 01 } };
    for (const auto& [flag, bit] : table)
        bits |= p.testFlag(flag) ? bit : 0;
    return bits;
}

// Processes a test starts, ended and reaped when it is over.
class Processes {
public:
    // Runs also when a failed QVERIFY returns from the test early. kill() sends SIGKILL, and the
    // wait reaps the process before its object is deleted. For a process that has already ended
    // both calls return at once.
    ~Processes()
    {
        for (QProcess* process : std::as_const(m_list)) {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    }

    // Takes ownership of a process that the caller set up itself, for instance with a working
    // directory, which has to be set before the start.
    void adopt(QProcess* process) { m_list.append(process); }

    // Returns a process that this object still owns, so the caller must not delete it. It is
    // listed before it starts and is therefore cleaned up even when the start fails.
    QProcess* start(const QString& program, const QStringList& arguments)
    {
        auto* process = new QProcess;
        m_list.append(process);
        process->start(program, arguments);
        process->waitForStarted(5000);
        return process;
    }

private:
    // Owning raw pointers: a copy of this object would delete the same processes a second time.
    QList<QProcess*> m_list;
};

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, a slot ending in _data to fill the
// rows of its namesake, and init() and cleanup() around each row. A failed check returns from the
// slot it stands in, so what must be undone belongs in cleanup() or in a destructor.
class TestInstaller : public QObject {
    Q_OBJECT

private:
    // Replaces the resources folder and keeps the rest of current(). It is asked anew at each
    // call, so call it after the test has changed the environment.
    SupportInstaller::Folders folders() const
    {
        SupportInstaller::Folders f = SupportInstaller::Folders::current();
        f.resources = m_resources->path();
        return f;
    }

    QString resource(const QString& name) const
    {
        return m_resources->path() + QLatin1Char('/') + name;
    }

    // Made anew for each row, so that no row finds copies, trash or installed files from the one
    // before.
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_system;
    std::unique_ptr<QTemporaryDir> m_resources;

private slots:
    void initTestCase() { PrefsTest::leaveNoKeyringToReach(); }

    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_system = std::make_unique<QTemporaryDir>();
        m_resources = std::make_unique<QTemporaryDir>();
        Places::setSystemRoot(m_system->path());
        // Only /usr/local is made, not its lib folder. That is why the queues expected below begin
        // with one mkdir for lib/ and one for lib/Brindlewick, in that order, since plain mkdir
        // needs the parent to exist.
        QDir().mkpath(m_system->path() + QStringLiteral("/usr/local"));
        // The value ends in a blank and the installer adds another, hence the two blanks in the
        // expected "sudo  mkdir". Tests that run the queue without sudo clear this string and
        // shorten gSudoKill to match.
        gSudo = QStringLiteral("sudo ");
        gSudoKill = QStringLiteral(" ; sudo -k ; exit");
        gDoQuit = false;
        // Globals outlive a row: a name left in one of these lists would be installed by the next
        // test too.
        gInstallCLI.clear();
        gInstallDaemon.clear();
        gInstallDaemonCode.clear();
        gInstallKext.clear();
    }

    void cleanup()
    {
        // Places must stop pointing into m_system before the reset below deletes that folder.
        Places::setSystemRoot(QString());
        m_resources.reset();
        m_system.reset();
        m_home.reset();
    }

    // The other tests delete, chown and copy under these paths, so a path outside the temporary
    // folders would touch the real machine. The extensions folder is compared at both ends only,
    // because the part between them is the kernel release, which differs between machines.
    void placesLieInTheSandbox()
    {
        QCOMPARE(Places::makerFolder(), m_home->dataFolder() + QStringLiteral("/Brindlewick"));
        QCOMPARE(Places::trashFolder(), m_home->dataFolder() + QStringLiteral("/Trash/files"));
        QCOMPARE(Places::systemSupportFolder(),
            m_system->path() + QStringLiteral("/usr/local/lib/Brindlewick"));
        QVERIFY(Places::extensionsFolder().startsWith(
            m_system->path() + QStringLiteral("/lib/modules/")));
        QVERIFY(Places::extensionsFolder().endsWith(QStringLiteral("/extra")));
    }

    void nothingListed_data()
    {
        QTest::addColumn<bool>("withResources");
        QTest::newRow("empty lists") << true;
        QTest::newRow("no resources folder") << false;
    }

    void nothingListed()
    {
        QFETCH(bool, withResources);
        SupportInstaller::Folders f = folders();
        if (!withResources)
            f.resources = m_resources->path() + QStringLiteral("/missing");
        QStringList queue;
        // withResources is also the expected result: Install returns false when the resources
        // folder does not exist, and then leaves the queue empty.
        QCOMPARE(SupportInstaller(f).Install(queue), withResources);
        if (!withResources) {
            QVERIFY(queue.isEmpty());
            return;
        }
        const QString system = m_system->path();
        // Even with nothing to install, the system support folder is prepared. The chmod of the
        // maker folder's contents, third in the full queue of the next test, is absent here.
        QCOMPARE(queue,
            (QStringList {
                QStringLiteral("sudo  mkdir ") + system + QStringLiteral("/usr/local/lib/"),
                QStringLiteral("sudo  mkdir ") + system
                    + QStringLiteral("/usr/local/lib/Brindlewick") }));
        // Nobody has run the queue, so Install made this folder itself. Work in the user's own
        // folders needs no sudo; the queue is for what follows.
        QVERIFY(QFileInfo(Places::makerFolder()).isDir());
    }

    // Fixes the whole queue, line by line, for tools, daemons and extensions together. The names
    // hold a blank, a semicolon and a quote, so the test also covers quoting for the shell. Old
    // copies and running daemons are set up first, to show what Install does to them before it
    // returns.
    void queuesInTheOrderOfInstallation()
    {
        const QString maker = Places::makerFolder();
        QVERIFY(writeFile(resource(QStringLiteral("alpha")), "new alpha"));
        QVERIFY(writeFile(resource(QStringLiteral("be ta/inner")), "inner"));
        // The source is made writable by group and others on purpose; the check of the copy's
        // permissions further down shows that those bits are gone.
        QFile::setPermissions(resource(QStringLiteral("be ta/inner")),
            QFileInfo(resource(QStringLiteral("be ta/inner"))).permissions() | kOthersMayWrite);
        for (const QString& daemon :
            { QStringLiteral("sig;d"), QStringLiteral("plain 'q"), QStringLiteral("idle") }) {
            QVERIFY(makeDaemon(resource(daemon)));
            QVERIFY(makeDaemon(maker + QLatin1Char('/') + daemon));
        }
        QVERIFY(writeFile(resource(QStringLiteral("k1.ko")), "module one"));
        // This extension is a folder with a file in it, the other one a single file, so the
        // commands for folders and those for files both have something to act on.
        QVERIFY(writeFile(resource(QStringLiteral("k'2.ko/part")), "module two"));
        // Old copies of the tools.
        QVERIFY(writeFile(maker + QStringLiteral("/alpha"), "old alpha"));
        QVERIFY(writeFile(maker + QStringLiteral("/be ta/stale"), "stale"));

        Processes processes;
        QProcess* signed_
            = processes.start(maker + QStringLiteral("/sig;d"), { QStringLiteral("60") });
        QProcess* plain
            = processes.start(maker + QStringLiteral("/plain 'q"), { QStringLiteral("60") });
        // Names the idle daemon on its command line, but is not it.
        QProcess* namesIt = processes.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("sleep 60; true"), QStringLiteral("idle") });
        // Install stops just what it finds running at that moment, so the test waits until the
        // scan sees the daemon under its path.
        QTRY_VERIFY(
            !SupportInstaller::processesRunning(maker + QStringLiteral("/sig;d")).isEmpty());

        gInstallCLI = { QStringLiteral("alpha"), QStringLiteral("be ta") };
        gInstallDaemon
            = { QStringLiteral("sig;d"), QStringLiteral("plain 'q"), QStringLiteral("idle") };
        // Runs parallel to gInstallDaemon, with one entry per daemon at the same index. Here
        // "sig;d" has a code and the other two have none.
        gInstallDaemonCode = { QStringLiteral("ABCD"), QString(), QString() };
        gInstallKext = { QStringLiteral("k1.ko"), QStringLiteral("k'2.ko") };
        QStringList queue;
        QVERIFY(SupportInstaller(folders()).Install(queue));

        const QString m = maker;
        const QString s = Places::systemSupportFolder();
        const QString e = Places::extensionsFolder();
        // Root copies from the maker folder once it has made sure that it is that folder.
        const auto fromMaker = [&](const QString& item, const QString& into) {
            // The word "sh" after the script is $0, followed by the folder as $1, the item as $2
            // and the target as $3. "cd -P" resolves links, so if a part of the path has become
            // one, "pwd -P" differs from $1 and the script exits with 1. After the check cp works
            // from the folder it has entered, by "./$2", so a later change to the path no longer
            // matters. "-P" copies a link as a link, and "./" keeps a leading dash from being read
            // as an option.
            return QStringLiteral("sh -c 'cd -P \"$1\" && [ \"$(pwd -P)\" = \"$1\" ] || { echo "
                                  "\"Not copied: $1 is not the folder it was\" >&2; exit 1; }; "
                                  "exec cp -R -P --remove-destination \"./$2\" \"$3\"' sh ")
                + m + QLatin1Char(' ') + item + QLatin1Char(' ') + into;
        };
        // A blank is escaped with a backslash, while a name with a semicolon or quote is put in
        // single quotes: plain 'q becomes 'plain '\''q'. For tools, "chown -h" acts on a link
        // itself, and find's "! -type l" keeps chmod, which would follow a link, away from one.
        // Daemons stay in the maker folder, so they need a chmod without sudo and no copy.
        QStringList expected = {
            QStringLiteral("sudo  mkdir ") + m_system->path() + QStringLiteral("/usr/local/lib/"),
            QStringLiteral("sudo  mkdir ") + s,
            QStringLiteral("chmod -R u+rwX,go-w ") + m + QStringLiteral("/*"),
            QStringLiteral("sudo  ") + fromMaker(QStringLiteral("alpha"), s),
            QStringLiteral("sudo  chown -h root:root ") + s + QStringLiteral("/alpha"),
            QStringLiteral("sudo  find ") + s
                + QStringLiteral("/alpha -maxdepth 0 ! -type l -exec chmod 755 {} +"),
            QStringLiteral("sudo  ") + fromMaker(QStringLiteral("be\\ ta"), s),
            QStringLiteral("sudo  chown -h root:root ") + s + QStringLiteral("/be\\ ta"),
            QStringLiteral("sudo  find ") + s
                + QStringLiteral("/be\\ ta -maxdepth 0 ! -type l -exec chmod 755 {} +"),
            QStringLiteral("chmod -R 755 ") + m + QStringLiteral("/'sig;d'"),
            QStringLiteral("chmod -R 755 ") + m + QStringLiteral("/'plain '\\''q'"),
            QStringLiteral("chmod -R 755 ") + m + QStringLiteral("/idle"),
        };
        // Both names are written as the shell must see them. The order matters: the old module is
        // unloaded and removed before the copy, owner and modes are set before insmod loads it,
        // and depmod comes last. The second sudo after "&&" is needed because one sudo covers just
        // its own command. rmmod and rm are queued although no old extension is installed here.
        for (const QString& k : { QStringLiteral("k1.ko"), QStringLiteral("'k'\\''2.ko'") }) {
            expected += {
                QStringLiteral("sudo  rmmod ") + e + QLatin1Char('/') + k,
                QStringLiteral("sudo  rm -R ") + e + QLatin1Char('/') + k,
                QStringLiteral("sudo  mkdir -p ") + e + QStringLiteral(" && sudo  ")
                    + fromMaker(k, e),
                QStringLiteral("sudo  chown -R -h root:root ") + e + QLatin1Char('/') + k,
                QStringLiteral("sudo  find ") + e + QLatin1Char('/') + k
                    + QStringLiteral(" -type d -exec /bin/chmod 0755 {} \\;"),
                QStringLiteral("sudo  find ") + e + QLatin1Char('/') + k
                    + QStringLiteral(" -type f -exec /bin/chmod 0644 {} \\;"),
                QStringLiteral("sudo  insmod ") + e + QLatin1Char('/') + k,
                QStringLiteral("sudo  depmod -a"),
            };
        }
        QCOMPARE(queue, expected);

        // Both running copies were asked to end, with a signature or without; the process
        // that only names a daemon was left alone.
        QVERIFY(signed_->waitForFinished(5000));
        QVERIFY(plain->waitForFinished(5000));
        // The word idle is $0 of that sh. The "; true" in its script keeps sh from replacing
        // itself with sleep, so the word stays on the command line for as long as the process
        // runs.
        QCOMPARE(namesIt->state(), QProcess::Running);

        // New copies in place of the old ones.
        QCOMPARE(readFile(m + QStringLiteral("/alpha")), QByteArray("new alpha"));
        // The old folder is replaced as a whole, not merged: a file that the new version lacks
        // must be gone.
        QVERIFY(!QFileInfo::exists(m + QStringLiteral("/be ta/stale")));
        QCOMPARE(readFile(m + QStringLiteral("/be ta/inner")), QByteArray("inner"));
        QVERIFY(!(QFileInfo(m + QStringLiteral("/be ta/inner")).permissions() & kOthersMayWrite));
        QCOMPARE(readFile(m + QStringLiteral("/k'2.ko/part")), QByteArray("module two"));
        for (const QString& daemon : std::as_const(gInstallDaemon))
            QCOMPARE(readFile(m + QLatin1Char('/') + daemon), readFile(resource(daemon)));

        // Each old daemon copy is in the Trash under its name and the seconds.
        const QStringList trashed = QDir(Places::trashFolder()).entryList(QDir::Files);
        // Three, although just two daemons were running: the old copy of "idle" goes to the Trash
        // as well, without a process to stop.
        QCOMPARE(trashed.size(), 3);
        for (const QString& daemon : std::as_const(gInstallDaemon)) {
            // The name is escaped because it may hold characters with a meaning in a pattern. It
            // must be followed by at least seven digits and nothing else, so "sig;d1234567"
            // matches and "sig;d" alone does not.
            const QRegularExpression name(QStringLiteral("^") + QRegularExpression::escape(daemon)
                + QStringLiteral("\\d{7,}$"));
            const QStringList found = trashed.filter(name);
            QCOMPARE(found.size(), 1);
            // In the desktop Trash layout each file in "files" has a partner of the same name plus
            // ".trashinfo" in the "info" folder beside it.
            const QByteArray info = readFile(QFileInfo(Places::trashFolder()).path()
                + QStringLiteral("/info/") + found.first() + QStringLiteral(".trashinfo"));
            QVERIFY(info.startsWith("[Trash Info]\nPath=/"));
            QVERIFY(info.contains("\nDeletionDate="));
        }
    }

    void badNamesAreRefused_data()
    {
        // "list" picks the global list that gets the name. "shown" is the text expected between
        // quotes in the log, where a control byte appears as an escape: byte 0x15 becomes the four
        // characters \x15.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("name");
        // The data folder under the test's home, when it is not the usual one.
        QTest::addColumn<QString>("dataFolder");
        // ${HOME} stands for the test's home.
        QTest::addColumn<QString>("shown");
        // ^U, ^W and ^C act on the terminal before sh reads the line: "t^Usudo touch FILE #"
        // would leave "sudo touch FILE #".
        QTest::newRow("tool with ^U")
            << QStringLiteral("cli") << QStringLiteral("t\x15sudo touch hopscope-made #")
            << QString() << QStringLiteral("t\\x15sudo touch hopscope-made #");
        // A \x escape in C++ takes in as many hex digits as follow it. The x here ends it after
        // 03; a new row with a letter from a to f at that place would need the literal split.
        QTest::newRow("daemon with ^C") << QStringLiteral("daemon") << QStringLiteral("d\x03x")
                                        << QString() << QStringLiteral("d\\x03x");
        QTest::newRow("extension with ^W") << QStringLiteral("kext") << QStringLiteral("k\x17.ko")
                                           << QString() << QStringLiteral("k\\x17.ko");
        QTest::newRow("a path") << QStringLiteral("cli") << QStringLiteral("a/b") << QString()
                                << QStringLiteral("a/b");
        QTest::newRow("dot") << QStringLiteral("daemon") << QStringLiteral(".") << QString()
                             << QStringLiteral(".");
        // "rm -R" of the extensions folder's parent.
        QTest::newRow("dot dot") << QStringLiteral("kext") << QStringLiteral("..") << QString()
                                 << QStringLiteral("..");
        // With an empty name, the path after "rm -R" would end at the slash and mean the whole
        // extensions folder.
        QTest::newRow("empty") << QStringLiteral("kext") << QString() << QString() << QString();
        // The terminal cuts a line at 4095 bytes: root would run what is left of it.
        const QString longName(4000, QLatin1Char('a'));
        // 4000 characters would fit into 4095 bytes alone but leave 95 for the rest, and the
        // script text of the copy line is longer than that. The message shows the first 80
        // characters and the full length, so the log stays readable.
        const QString longShown
            = QString(80, QLatin1Char('a')) + QStringLiteral("... (4000 characters)");
        QTest::newRow("tool of 4000 characters")
            << QStringLiteral("cli") << longName << QString() << longShown;
        QTest::newRow("daemon of 4000 characters")
            << QStringLiteral("daemon") << longName << QString() << longShown;
        // The name itself is fine here. The maker folder's path, which the queued lines contain,
        // holds the control byte, so the message must name that folder instead of the item.
        QTest::newRow("^C in the data folder")
            << QStringLiteral("cli") << QStringLiteral("plain") << QStringLiteral("/da\x03ta")
            << QStringLiteral("${HOME}/da\\x03ta/Brindlewick");
        QTest::newRow("line end in the data folder, daemons only")
            << QStringLiteral("daemon") << QStringLiteral("plain") << QStringLiteral("/da\nta")
            << QStringLiteral("${HOME}/da\\x0ata/Brindlewick");
    }

    // Checked before anything is copied or queued, with a message that names the item.
    void badNamesAreRefused()
    {
        QFETCH(QString, list);
        QFETCH(QString, name);
        QFETCH(QString, dataFolder);
        QFETCH(QString, shown);
        // The home is made anew for each row by init(), after the rows were written, so its path
        // can be filled in only now.
        shown.replace(QStringLiteral("${HOME}"), m_home->path());
        if (!dataFolder.isEmpty())
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + dataFolder));
        const QString logPath = m_home->path() + QStringLiteral("/hopscope.log");
        QVERIFY(OpenLogFile(logPath));
        QVERIFY(writeFile(resource(QStringLiteral("good")), "good"));
        // A valid tool stands in the lists beside the bad item. The empty queue and the missing
        // maker folder below show that it was not installed halfway either.
        gInstallCLI = { QStringLiteral("good") };
        if (list == QLatin1String("cli"))
            gInstallCLI.append(name);
        else if (list == QLatin1String("daemon"))
            gInstallDaemon = { name };
        else
            gInstallKext = { name };
        // One empty code per daemon; for the tool and extension rows the list of daemons is empty,
        // and so is this one.
        gInstallDaemonCode = QStringList(gInstallDaemon.size(), QString());

        QStringList queue;
        bool threw = false;
        // The outcome is kept in a variable so that the log is closed before the first check that
        // could leave the function. An exception of another type is not caught and fails the test.
        try {
            SupportInstaller(folders()).Install(queue);
        } catch (const std::invalid_argument&) {
            threw = true;
        }
        CloseLogFile();
        QVERIFY(threw);
        QVERIFY(queue.isEmpty());
        QVERIFY(!QFileInfo::exists(Places::makerFolder()));
        // In the rows with their own data folder, not even that parent folder may have been made.
        QVERIFY(dataFolder.isEmpty() || !QFileInfo::exists(Places::userSupportFolder()));
        const QByteArray written = readFile(logPath);
        QVERIFY2(written.contains(("\"" + shown + "\"").toUtf8()), written.constData());
        // A control byte in the log would act on the terminal of whoever prints it, so just line
        // ends may remain. Without the cast, bytes of UTF-8 text above 0x7f would be negative
        // where char is signed, and would fail the comparison.
        for (const char c : written)
            QVERIFY(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    }

    void symlinkSwappedInBeforeTheQueueLeavesItsTargetAlone_data()
    {
        QTest::addColumn<bool>("extension");
        QTest::newRow("tool") << false;
        QTest::newRow("kernel extension") << true;
    }

    // Between Install and the queue the user's copy becomes a link to a file of someone else.
    void symlinkSwappedInBeforeTheQueueLeavesItsTargetAlone()
    {
        QFETCH(bool, extension);
        // Without sudo the lines run with the rights of the test itself, so the test works for an
        // ordinary user as well as for root.
        gSudo.clear();
        gSudoKill = QStringLiteral(" ; exit");
        StandInSudo standIn;
        // Scripts that do nothing and succeed take the place of the module tools, so the text file
        // used as an extension is not offered to the running kernel.
        for (const char* tool : { "insmod", "rmmod", "depmod" })
            standIn.addScript(QString::fromLatin1(tool), "#!/bin/sh\n");
        const QString name = extension ? QStringLiteral("k.ko") : QStringLiteral("alpha");
        QVERIFY(writeFile(resource(name), "new copy"));
        (extension ? gInstallKext : gInstallCLI) = { name };

        const QString target = m_system->path() + QStringLiteral("/secret");
        QVERIFY(writeFile(target, "secret"));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Owned by someone else, where the test may give it away.
        if (TestEnvironment::isRoot())
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        // Read after the possible chown, so the comparison at the end holds whether or not the
        // test runs as root.
        const uint owner = QFileInfo(target).ownerId();

        gAuthenticatedShell shell;
        shell.setEnvironment(standIn.environment(shell.environment()));
        shell.KillWhenDone = true;
        QSignalSpy done(&shell, &gAuthenticatedShell::Done);
        // Install has already made the user's copy when it returns, while the lines for the system
        // folders have not run. The swap below takes place in that gap, and Initialise() then
        // starts the queue.
        QVERIFY(SupportInstaller(folders()).Install(shell.commandslist));
        const QString copy = Places::makerFolder() + QLatin1Char('/') + name;
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::link(target, copy));
        shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);

        // Had a command followed the link, the mode would now be 0755 for the tool or 0644 for the
        // extension, and as root the owner would have changed to root.
        QCOMPARE(mode(target), 0600);
        QCOMPARE(QFileInfo(target).ownerId(), owner);
        QCOMPARE(readFile(target), QByteArray("secret"));
        // The system copy is the link itself, never what it points at.
        const QString installed
            = (extension ? Places::extensionsFolder() : Places::systemSupportFolder())
            + QLatin1Char('/') + name;
        QVERIFY(QFileInfo(installed).isSymLink());
    }

    void swappedSupportFolderIsNeverCopiedFrom_data()
    {
        // The folder that becomes a link: "data" (the user's support folder), "maker" (the
        // maker folder in it) or "none".
        QTest::addColumn<QString>("swapped");
        // Swapped once the lines are queued, just before they run; else before Install.
        QTest::addColumn<bool>("afterQueue");
        // The lines go through the real sudo; else the shell runs them as they are.
        QTest::addColumn<bool>("throughSudo");
        // The rows without a swap show that the same setup does install the tool, so a missing
        // file in the other rows is due to the swap. Rows that swap before Install need no sudo
        // variant, because Install throws and no line is run.
        QTest::newRow("nothing swapped") << QStringLiteral("none") << true << false;
        QTest::newRow("nothing swapped, through sudo") << QStringLiteral("none") << true << true;
        QTest::newRow("data folder, before the queue") << QStringLiteral("data") << false << false;
        QTest::newRow("maker folder, before the queue")
            << QStringLiteral("maker") << false << false;
        QTest::newRow("data folder, after the queue") << QStringLiteral("data") << true << false;
        QTest::newRow("maker folder, after the queue") << QStringLiteral("maker") << true << false;
        QTest::newRow("data folder, after the queue, through sudo")
            << QStringLiteral("data") << true << true;
        QTest::newRow("maker folder, after the queue, through sudo")
            << QStringLiteral("maker") << true << true;
    }

    // A support folder swapped for a link to a folder that holds a root-only file of the
    // tool's name: root never copies that file, so it never becomes readable by everyone.
    void swappedSupportFolderIsNeverCopiedFrom()
    {
        QFETCH(QString, swapped);
        QFETCH(bool, afterQueue);
        QFETCH(bool, throughSudo);
        if (throughSudo) {
            HOPSCOPE_REQUIRE(TestEnvironment::isRoot(),
                QStringLiteral("sudo runs without a password only for root"));
            HOPSCOPE_REQUIRE(QFileInfo(QStringLiteral("/usr/bin/sudo")).isExecutable(),
                QStringLiteral("needs /usr/bin/sudo (Debian package sudo)"));
        } else {
            // The sudo rows skip this and keep the strings that init() set.
            gSudo.clear();
            gSudoKill = QStringLiteral(" ; exit");
        }
        const QString logPath = m_home->path() + QStringLiteral("/hopscope.log");
        QVERIFY(OpenLogFile(logPath));
        const QString name = QStringLiteral("alpha");
        QVERIFY(writeFile(resource(name), "the tool"));
        gInstallCLI = { name };

        // Laid out as the folder it stands in for, readable by its owner only.
        QTemporaryDir secret;
        QVERIFY(QFile::setPermissions(secret.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Both layouts make the maker path lead to the root-only file once the link is in place.
        // For "data" the link replaces the folder above, so the file lies in
        // share/Brindlewick/alpha; otherwise the link replaces the maker folder itself, and it
        // lies in Brindlewick/alpha.
        const bool data = swapped == QLatin1String("data");
        const QString standIn
            = secret.path() + (data ? QStringLiteral("/share") : QStringLiteral("/Brindlewick"));
        const QString secretFile
            = standIn + (data ? QStringLiteral("/Brindlewick/") : QStringLiteral("/")) + name;
        QVERIFY(writeFile(secretFile, "root only"));
        QVERIFY(
            QFile::setPermissions(secretFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString real = data ? Places::userSupportFolder() : Places::makerFolder();
        // Before Install the maker folder does not exist yet, so there is nothing to rename and
        // the link is simply made. After Install the real folder is moved to a name ending in
        // ".real", since QFile::link does not replace what is there. Without a swap it does
        // nothing and reports success.
        const auto swap = [&] {
            if (swapped == QLatin1String("none"))
                return true;
            return (!QFileInfo::exists(real) || QDir().rename(real, real + QStringLiteral(".real")))
                && QFile::link(standIn, real);
        };

        gAuthenticatedShell shell;
        shell.KillWhenDone = true;
        QSignalSpy done(&shell, &gAuthenticatedShell::Done);
        QList<QByteArray> said;
        connect(&shell, &gAuthenticatedShell::GotLine, this,
            [&](const QByteArray& line) { said.append(line.trimmed()); });
        // When the link is there first, Install finds it itself: it throws, queues nothing and
        // names the linked folder in the log.
        if (!afterQueue) {
            QVERIFY(swap());
            QVERIFY_THROWS_EXCEPTION(
                std::invalid_argument, SupportInstaller(folders()).Install(shell.commandslist));
            QVERIFY(shell.commandslist.isEmpty());
            QVERIFY(readFile(logPath).contains(("\"" + real + "\" is a link").toUtf8()));
        } else {
            // Install sees the real folder and passes, so the check inside the queued copy line
            // has to notice the change. With "data" swapped, "cd -P" ends in the secret
            // share/Brindlewick, "pwd -P" prints that path instead of the maker folder's, and the
            // line stops before cp.
            QVERIFY(SupportInstaller(folders()).Install(shell.commandslist));
            QVERIFY(swap());
            shell.Initialise();
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
        }
        CloseLogFile();

        QCOMPARE(readFile(secretFile), QByteArray("root only"));
        QCOMPARE(mode(secretFile), 0600);
        const QString installed = Places::systemSupportFolder() + QLatin1Char('/') + name;
        if (swapped == QLatin1String("none")) {
            QCOMPARE(readFile(installed), QByteArray("the tool"));
            QCOMPARE(mode(installed), 0755);
            return;
        }
        // exists() follows links and is false for one whose target is missing, so a dangling link
        // has to be looked for separately.
        QVERIFY(!QFileInfo::exists(installed) && !QFileInfo(installed).isSymLink());
        if (afterQueue)
            QVERIFY2(said.contains("Not copied: " + QFile::encodeName(Places::makerFolder())
                         + " is not the folder it was"),
                said.join('|').constData());
    }

    void foldersOthersMayChangeAreRefused_data()
    {
        // Under the test's home.
        QTest::addColumn<QString>("folder");
        // The mode to set on the folder, or -1 to leave the mode alone and give the folder to
        // another user. 0775 differs from 0777 in lacking the write bit for others, so that row
        // shows that write access for the group is enough to be refused.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("says");
        QTest::newRow("writable by others")
            << QStringLiteral("/.local") << 0777 << QStringLiteral("may be changed by other users");
        QTest::newRow("writable by its group") << QStringLiteral("/.local/share") << 0775
                                               << QStringLiteral("may be changed by other users");
        QTest::newRow("of another user")
            << QStringLiteral("/.local/share") << -1 << QStringLiteral("belongs to another user");
    }

    // Anyone who may change a folder on the way to the copies could swap in a link after
    // the check: such a folder is refused before anything is copied or queued.
    void foldersOthersMayChangeAreRefused()
    {
        QFETCH(QString, folder);
        // This variable hides the helper mode() for the rest of the function.
        QFETCH(int, mode);
        QFETCH(QString, says);
        const QString path = m_home->path() + folder;
        if (mode >= 0) {
            // chmod sets exactly these bits, whereas a mode given when a folder is created would
            // be cut by the umask.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
        } else {
            HOPSCOPE_REQUIRE(
                TestEnvironment::isRoot(), QStringLiteral("needs root to give a folder away"));
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        const QString logPath = m_home->path() + QStringLiteral("/hopscope.log");
        QVERIFY(OpenLogFile(logPath));
        QVERIFY(writeFile(resource(QStringLiteral("k.ko")), "module"));
        gInstallKext = { QStringLiteral("k.ko") };
        QStringList queue;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SupportInstaller(folders()).Install(queue));
        CloseLogFile();
        QVERIFY(queue.isEmpty());
        // The folder in question lies above the maker folder, and the check comes before the maker
        // folder is created.
        QVERIFY(!QFileInfo::exists(Places::makerFolder()));
        const QByteArray written = readFile(logPath);
        QVERIFY2(written.contains(("\"" + path + "\" " + says).toUtf8()), written.constData());
    }

    void runningCopiesAreStopped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("firstLine");
        QTest::addColumn<QString>("how");
        // /proc/PID/exe of a script is its interpreter.
        QTest::newRow("script started by its path")
            << QStringLiteral("watch.sh") << QByteArray("#!/bin/sh") << QStringLiteral("path");
        QTest::newRow("script handed to sh")
            << QStringLiteral("watch.sh") << QByteArray("#!/bin/sh") << QStringLiteral("sh");
        QTest::newRow("script by a relative path")
            << QStringLiteral("watch.sh") << QByteArray("#!/bin/sh") << QStringLiteral("relative");
        QTest::newRow("interpreter with an option")
            << QStringLiteral("watch.sh") << QByteArray("#!/bin/sh -e") << QStringLiteral("path");
        QTest::newRow("interpreter found by env")
            << QStringLiteral("watch.sh") << QByteArray("#!/usr/bin/env sh")
            << QStringLiteral("path");
        // grep would have read it as an option.
        QTest::newRow("name that begins with a dash")
            << QStringLiteral("-q") << QByteArray("#!/bin/sh") << QStringLiteral("path");
    }

    // The daemon's copy, run by its interpreter, is stopped; "tail -f" of the same copy runs
    // on.
    void runningCopiesAreStopped()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, firstLine);
        QFETCH(QString, how);
        const QString maker = Places::makerFolder();
        const QString copy = maker + QLatin1Char('/') + name;
        for (const QString& path : { resource(name), copy }) {
            // "read" is built into sh and waits on the input pipe, which QProcess keeps open. The
            // script therefore runs until it is stopped and has no child process that could
            // outlive it.
            QVERIFY(writeFile(path, firstLine + "\nread line\n"));
            QVERIFY(
                QFile::setPermissions(path, QFileInfo(path).permissions() | QFileDevice::ExeOwner));
        }
        Processes processes;
        QProcess* running = nullptr;
        if (how == QLatin1String("path")) {
            running = processes.start(copy, {});
        } else if (how == QLatin1String("sh")) {
            running = processes.start(QStringLiteral("/bin/sh"), { copy });
        } else {
            // Here the command line holds just "./" and the name, so the scan can find the copy
            // only by way of the process's working folder. That folder must be set before the
            // start, which is why Processes::start() is not used.
            auto* process = new QProcess;
            process->setWorkingDirectory(maker);
            running = process;
            processes.adopt(process);
            process->start(QStringLiteral("/bin/sh"), { QStringLiteral("./") + name });
            QVERIFY(process->waitForStarted(5000));
        }
        QProcess* tail = processes.start(QStringLiteral("tail"), { QStringLiteral("-f"), copy });
        // The first output shows that tail has opened the copy and is reading it, so it is a real
        // user of the file by the time Install replaces it.
        QVERIFY(tail->waitForReadyRead(5000));
        // The list must hold exactly this one process, which also proves that tail is not in it.
        // It is polled because an interpreter reached through env needs a moment to take over.
        QTRY_COMPARE(
            SupportInstaller::processesRunning(copy), QList<qint64> { running->processId() });

        gInstallDaemon = { name };
        gInstallDaemonCode = { QString() };
        QStringList queue;
        QVERIFY(SupportInstaller(folders()).Install(queue));
        QVERIFY(running->waitForFinished(5000));
        // QProcess reports CrashExit for a process ended by a signal. Had the script come to its
        // end by itself, this would be NormalExit.
        QCOMPARE(running->exitStatus(), QProcess::CrashExit);
        QCOMPARE(tail->state(), QProcess::Running);
        // Install stops the daemons itself, with the user's rights; the queue that runs through
        // sudo must contain no such command.
        for (const QString& line : std::as_const(queue))
            QVERIFY2(!line.contains(QStringLiteral("kill")), qPrintable(line));
    }

    // Runs a complete first installation and checks the files it leaves, where
    // queuesInTheOrderOfInstallation() compares the lines as text. It shows that the quoting holds
    // up in a real shell and that the modes come out as meant.
    void queuedCommandsRunInTheSandbox()
    {
        // Administrator rights are already there: the lines run as they are.
        gSudo.clear();
        gSudoKill = QStringLiteral(" ; exit");
        StandInSudo standIn;
        const QString calls = standIn.folder() + QStringLiteral("/calls");
        for (const char* tool : { "insmod", "rmmod", "depmod" }) {
            // Each script appends its own name and arguments to one shared file, which records the
            // order of the calls across all three tools.
            standIn.addScript(QString::fromLatin1(tool),
                QByteArray("#!/bin/sh\necho \"") + tool + " $*\" >> '" + calls.toUtf8() + "'\n");
        }

        QVERIFY(writeFile(resource(QStringLiteral("alpha")), "#!/bin/sh\n"));
        QVERIFY(writeFile(resource(QStringLiteral("be ta/inner")), "inner"));
        QVERIFY(makeDaemon(resource(QStringLiteral("d;x"))));
        QVERIFY(writeFile(resource(QStringLiteral("k1.ko")), "module one"));
        QVERIFY(writeFile(resource(QStringLiteral("k'2.ko/part")), "module two"));
        gInstallCLI = { QStringLiteral("alpha"), QStringLiteral("be ta") };
        gInstallDaemon = { QStringLiteral("d;x") };
        gInstallDaemonCode = { QString() };
        gInstallKext = { QStringLiteral("k1.ko"), QStringLiteral("k'2.ko") };

        gAuthenticatedShell shell;
        shell.setEnvironment(standIn.environment(shell.environment()));
        shell.KillWhenDone = true;
        QSignalSpy done(&shell, &gAuthenticatedShell::Done);
        QVERIFY(SupportInstaller(folders()).Install(shell.commandslist));
        // A daemon installed for the first time: nothing stopped, nothing trashed.
        QVERIFY(!QFileInfo::exists(Places::trashFolder()));
        shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);

        const QString m = Places::makerFolder();
        const QString s = Places::systemSupportFolder();
        const QString e = Places::extensionsFolder();
        // Tools get 0755 on the named item itself, folder or file. In an extension the folders get
        // 0755 and the files 0644, as k'2.ko and its part show below.
        QCOMPARE(mode(s + QStringLiteral("/alpha")), 0755);
        QCOMPARE(mode(s + QStringLiteral("/be ta")), 0755);
        QCOMPARE(readFile(s + QStringLiteral("/be ta/inner")), QByteArray("inner"));
        QCOMPARE(mode(e + QStringLiteral("/k1.ko")), 0644);
        QCOMPARE(mode(e + QStringLiteral("/k'2.ko")), 0755);
        QCOMPARE(mode(e + QStringLiteral("/k'2.ko/part")), 0644);
        QCOMPARE(mode(m + QStringLiteral("/d;x")), 0755);
        // Changing the owner to root works only for root, so an ordinary user's run leaves this
        // out.
        if (TestEnvironment::isRoot()) {
            QCOMPARE(QFileInfo(s + QStringLiteral("/alpha")).ownerId(), 0u);
            QCOMPARE(QFileInfo(e + QStringLiteral("/k'2.ko/part")).groupId(), 0u);
        }
        for (const QString& copy : QDir(m).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QVERIFY2(!(QFileInfo(m + QLatin1Char('/') + copy).permissions() & kOthersMayWrite),
                qPrintable(copy));
        // rmmod comes first for each extension although none was loaded before. The quote in
        // k'2.ko appears bare, because the shell had removed the quoting before the script
        // received its arguments.
        QCOMPARE(readFile(calls),
            ("rmmod " + e + "/k1.ko\ninsmod " + e + "/k1.ko\ndepmod -a\nrmmod " + e
                + "/k'2.ko\ninsmod " + e + "/k'2.ko\ndepmod -a\n")
                .toUtf8());
    }
};

// Makes a QCoreApplication, so the tests need no display but still have the event loop that the
// shell's signals and the QTRY checks rely on. The moc file is included below because the class
// with Q_OBJECT is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
