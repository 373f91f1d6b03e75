// The administrator password and the keyring. Each case runs this program again as a child:
// under a private session bus with an unlocked keyring, under one whose keyring has no
// unlocked collection, or with no bus at all. The parent then reads what the child left in
// the preferences file, in the diagnostic log and on its standard output and error.

#include "HopscopeConfig.h"
#include "PrefsHelpers.h"
#include "StandInSudo.h"
#include "TempHome.h"
#include "TestEnvironment.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/Log.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"
#include "core/support/AppSettings.h"
#include "core/support/PrefsCodec.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace gBrindlewickGlobals;
using namespace PrefsTest;

namespace {

const QString kSecret = QStringLiteral("Tr0ub4dor&3-zebra-st\u00E4ple");
const QString kOtherSecret = QStringLiteral("typed-in-the-meantime");

enum class Session { Unlocked, Locked, NoBus };

bool isPassword(const QString& value, const QString& password)
{
    // Not QCOMPARE: a failure must not print the password.
    return value == password;
}

// A preferences file as written before the keyring: the password in its own record.
QByteArray fileWithPassword(const QString& password)
{
    Globals::Application_DefaultPrefs();
    return encipherFile(Prefs_MakeLine(QStringLiteral("geMailAddress"), QString())
        + Prefs_MakeLine(QStringLiteral("GROOTPASS"), password)
        + Globals::Application_WritePrefs());
}

// The value of the file's "gRootPass" record.
QString storedRootPass()
{
    QString value;
    walkPrefsBody(
        decipherBody(readBytes(Global_GetPrefsFile())), [&](const QString& key, const QString& v) {
            if (key.compare(QLatin1String("gRootPass"), Qt::CaseInsensitive) == 0)
                value = v;
        });
    return value;
}

// The forms in which a grep could find the password.
QList<QByteArray> encodingsOf(const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    QList<QByteArray> forms
        = { utf8, QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2),
              utf8.toHex(), utf8.toHex().toUpper(), utf8.toPercentEncoding() };
    // Base64 at each of the three alignments, without the characters its neighbours share.
    for (int shift = 0; shift < 3; ++shift) {
        const QByteArray encoded = (QByteArray(shift, '\0') + utf8).toBase64();
        forms << encoded.mid(shift == 0 ? 0 : 4, encoded.size() - (shift == 0 ? 0 : 4) - 4);
    }
    return forms;
}

// How often the log says that the keyring answered a read.
qsizetype keyringReads(const QByteArray& log)
{
    return log.count("Keyring: password loaded") + log.count("Keyring: no password stored")
        + log.count("): no password loaded");
}

} // namespace

Q_DECLARE_METATYPE(Session)

// The cases themselves, run in the child.
class KeyringChild : public QObject {
    Q_OBJECT
private slots:
    void statesWithUnlockedKeyring();
    void statesWithLockedKeyring();
    void statesWithoutBus();
    void migration();
    void wholeRun();
    void readWhenSudoAsks();
};

void KeyringChild::statesWithUnlockedKeyring()
{
    gRootPass = kNoPassword;
    PasswordStore first;
    first.load();
    QVERIFY(!first.isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(first.isLoaded(), 20000);
    QCOMPARE(first.state(), PasswordStore::State::NotFound);
    QVERIFY(isPassword(gRootPass, kNoPassword));

    first.save(kSecret);
    QVERIFY(isPassword(gRootPass, kSecret));
    QTRY_VERIFY_WITH_TIMEOUT(!first.isBusy(), 20000);
    QCOMPARE(first.state(), PasswordStore::State::Stored);

    // The next run finds it, and says so through the callback.
    gRootPass = kNoPassword;
    PasswordStore second;
    bool told = false;
    second.load();
    second.whenLoaded(this, [&] { told = true; });
    QTRY_VERIFY_WITH_TIMEOUT(told, 20000);
    QCOMPARE(second.state(), PasswordStore::State::Found);
    QVERIFY(isPassword(gRootPass, kSecret));
    bool toldAgain = false;
    second.whenLoaded(this, [&] { toldAgain = true; });
    QVERIFY(toldAgain);

    // A password accepted while the read is on its way is not overwritten by its answer.
    gRootPass = kNoPassword;
    PasswordStore third;
    third.load();
    third.save(kOtherSecret);
    QTRY_VERIFY_WITH_TIMEOUT(!third.isBusy(), 20000);
    QVERIFY(isPassword(gRootPass, kOtherSecret));
    QCOMPARE(third.state(), PasswordStore::State::Stored);

    // A refused password leaves the keyring.
    third.forget();
    QVERIFY(isPassword(gRootPass, kNoPassword));
    QTRY_VERIFY_WITH_TIMEOUT(!third.isBusy(), 20000);
    QCOMPARE(third.state(), PasswordStore::State::Forgotten);
    PasswordStore fourth;
    fourth.load();
    QTRY_VERIFY_WITH_TIMEOUT(fourth.isLoaded(), 20000);
    QCOMPARE(fourth.state(), PasswordStore::State::NotFound);
    QVERIFY(isPassword(gRootPass, kNoPassword));
}

void KeyringChild::statesWithLockedKeyring()
{
    // The keyring answers a read with "not found", yet takes nothing: not found is not the
    // same as no keyring, and a password accepted now stays in memory.
    gRootPass = kNoPassword;
    PasswordStore store;
    store.load();
    QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 20000);
    QCOMPARE(store.state(), PasswordStore::State::NotFound);
    store.save(kSecret);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isBusy(), 20000);
    QCOMPARE(store.state(), PasswordStore::State::Unavailable);
    QVERIFY(isPassword(gRootPass, kSecret));
    Global_WritePrefs();
    QVERIFY(isPassword(storedRootPass(), kNoPassword));
}

void KeyringChild::statesWithoutBus()
{
    gRootPass = kNoPassword;
    PasswordStore store;
    store.load();
    QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 20000);
    QCOMPARE(store.state(), PasswordStore::State::Unavailable);
    store.save(kSecret);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isBusy(), 20000);
    QCOMPARE(store.state(), PasswordStore::State::Unavailable);
    QVERIFY(isPassword(gRootPass, kSecret));
}

void KeyringChild::migration()
{
    const bool keyring = qgetenv("HOPSCOPE_EXPECT") == "keyring";
    QVERIFY(writeBytes(Global_GetPrefsFile(), fileWithPassword(kSecret)));
    gRootPass = kNoPassword;
    Global_CheckPrefs();
    QVERIFY(isPassword(gRootPass, kSecret));
    QVERIFY(PasswordStore::instance().isLoaded());
    QVERIFY(isPassword(storedRootPass(), kNoPassword));
    QCOMPARE(MyGlobals::gZoom, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!PasswordStore::instance().isBusy(), 20000);
    QCOMPARE(PasswordStore::instance().state(),
        keyring ? PasswordStore::State::Stored : PasswordStore::State::Unavailable);

    // The next start reads the marker from the file and the password from the keyring;
    // without a keyring the password is gone with the run that had it.
    gRootPass.clear();
    PasswordStore nextRun;
    nextRun.load();
    QTRY_VERIFY_WITH_TIMEOUT(nextRun.isLoaded(), 20000);
    QVERIFY(isPassword(gRootPass, keyring ? kSecret : QString()));
}

void KeyringChild::wholeRun()
{
    QVERIFY(OpenLogFile(qEnvironmentVariable("HOPSCOPE_LOG")));
    QVERIFY(writeBytes(Global_GetPrefsFile(), fileWithPassword(kSecret)));
    PasswordStore& store = PasswordStore::instance();
    Global_CheckPrefs(); // moves the password out of the file
    QTRY_VERIFY_WITH_TIMEOUT(!store.isBusy(), 20000);
    Global_WritePrefs();
    store.forget(); // refused
    Global_WritePrefs();
    store.save(kSecret); // accepted again
    Global_WritePrefs();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isBusy(), 20000);
    Application_Log(QStringLiteral("the run goes on"));

    gRootPass = kNoPassword;
    Global_CheckPrefs(); // the next start
    PasswordStore nextRun; // and its store, asked once sudo wants the password
    nextRun.loadOnce();
    QTRY_VERIFY_WITH_TIMEOUT(nextRun.isLoaded() && !nextRun.isBusy(), 20000);
    Global_WritePrefs();
    CloseLogFile();
    QVERIFY(isPassword(gRootPass, qgetenv("HOPSCOPE_EXPECT") == "keyring" ? kSecret : kNoPassword));
}

void KeyringChild::readWhenSudoAsks()
{
    const bool keyring = qgetenv("HOPSCOPE_EXPECT") == "keyring";
    const QString logPath = qEnvironmentVariable("HOPSCOPE_LOG");
    QVERIFY(OpenLogFile(logPath));
    if (keyring) {
        PasswordStore earlierRun;
        earlierRun.save(kSecret);
        QTRY_VERIFY_WITH_TIMEOUT(!earlierRun.isBusy(), 20000);
        QCOMPARE(earlierRun.state(), PasswordStore::State::Stored);
        // A password refused in a run that never read the keyring is not the one it holds.
        PasswordStore unread;
        unread.forget();
        QTRY_VERIFY_WITH_TIMEOUT(!unread.isBusy(), 20000);
    }
    gRootPass = kNoPassword;

    // Two plain starts, each with its quit: the first makes the file, the second reads it.
    for (int run = 0; run < 2; ++run) {
        Global_CheckPrefs();
        Global_WritePrefs();
    }
    PasswordStore& store = PasswordStore::instance();
    QVERIFY(QFileInfo::exists(Global_GetPrefsFile()));
    QCOMPARE(store.state(), PasswordStore::State::Unknown);
    QVERIFY(!store.isBusy());
    QVERIFY(isPassword(gRootPass, kNoPassword));

    // Then sudo asks, twice. Where the keyring holds the password it is read at the first
    // prompt and typed at both, with no window; elsewhere the window gives it once.
    StandInSudo sudo;
    sudo.requirePassword(kSecret.toUtf8());
    gSudo = QStringLiteral("sudo ");
    gSudoKill = QStringLiteral(" ; sudo -k ; exit");
    gDoQuit = false;
    gAuthenticatedShell shell;
    shell.setEnvironment(sudo.environment(shell.environment()));
    int windows = 0;
    shell.setPasswordWindow([&] {
        ++windows;
        gRootPass = kSecret;
    });
    QSignalSpy done(&shell, &gAuthenticatedShell::Done);
    shell.KillWhenDone = true;
    shell.commandslist = { QStringLiteral("sudo true") };
    shell.Initialise();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    CloseLogFile();

    QCOMPARE(windows, keyring ? 0 : 1);
    QVERIFY(sudo.answers() == (QList<QByteArray> { kSecret.toUtf8(), kSecret.toUtf8() }));
    QCOMPARE(keyringReads(readBytes(logPath)), 1);
}

class TestPrefsKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void keyringStates_data();
    void keyringStates();
    void oldFileMigrates_data();
    void oldFileMigrates();
    void passwordNeverLeaks_data();
    void passwordNeverLeaks();
    void keyringWaitsForSudo_data();
    void keyringWaitsForSudo();

private:
    struct ChildRun {
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
        QByteArray errors;
    };
    void requireSession(Session session);
    ChildRun runChild(Session session, const char* function, const QProcessEnvironment& extra = {});
    static QByteArray describe(const ChildRun& run);

    std::unique_ptr<TempHome> m_home;
};

void TestPrefsKeyring::initTestCase()
{
    leaveNoKeyringToReach();
}

void TestPrefsKeyring::init()
{
    m_home = std::make_unique<TempHome>();
}

void TestPrefsKeyring::cleanup()
{
    m_home.reset();
}

void TestPrefsKeyring::requireSession(Session session)
{
    if (session == Session::NoBus)
        return;
    HOPSCOPE_REQUIRE(!QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty(),
        QStringLiteral("needs dbus-run-session (Debian packages dbus, dbus-x11)"));
    HOPSCOPE_REQUIRE(
        !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty(),
        QStringLiteral("needs gnome-keyring-daemon (Debian package gnome-keyring)"));
}

TestPrefsKeyring::ChildRun TestPrefsKeyring::runChild(
    Session session, const char* function, const QProcessEnvironment& extra)
{
    const QString runtime = m_home->path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY",
             "XDG_CURRENT_DESKTOP", "GNOME_KEYRING_CONTROL" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOPSCOPE_KEYRING_CHILD"), QStringLiteral("1"));
    environment.insert(
        QStringLiteral("HOPSCOPE_KEYRING_UNLOCK"), QStringLiteral("unlock-test-keyring"));
    // Everything that can say something, says it.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=true"));
    environment.insert(QStringLiteral("G_MESSAGES_DEBUG"), QStringLiteral("all"));
    for (const QString& name : extra.keys())
        environment.insert(name, extra.value(name));

    const QString self = QCoreApplication::applicationFilePath();
    const QString test = QString::fromLatin1(function);
    QProcess child;
    child.setProcessEnvironment(environment);
    switch (session) {
    case Session::NoBus:
        child.start(self, { test });
        break;
    case Session::Locked:
        child.start(QStringLiteral("dbus-run-session"), { QStringLiteral("--"), self, test });
        break;
    case Session::Unlocked:
        child.start(QStringLiteral("dbus-run-session"),
            { QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("printf %s \"$HOPSCOPE_KEYRING_UNLOCK\" | gnome-keyring-daemon "
                               "--unlock --components=secrets >/dev/null && exec \"$0\" \"$@\""),
                self, test });
        break;
    }
    ChildRun run;
    run.finished = child.waitForFinished(90000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = child.readAllStandardOutput();
    run.errors = child.readAllStandardError();
    return run;
}

QByteArray TestPrefsKeyring::describe(const ChildRun& run)
{
    return "exit " + QByteArray::number(run.exitCode) + "\n--- output\n" + run.output
        + "\n--- errors\n" + run.errors.right(4000);
}

void TestPrefsKeyring::keyringStates_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<QByteArray>("function");
    QTest::newRow("unlocked keyring")
        << Session::Unlocked << QByteArray("statesWithUnlockedKeyring");
    QTest::newRow("no unlocked collection")
        << Session::Locked << QByteArray("statesWithLockedKeyring");
    QTest::newRow("no bus") << Session::NoBus << QByteArray("statesWithoutBus");
}

void TestPrefsKeyring::keyringStates()
{
    QFETCH(Session, session);
    QFETCH(QByteArray, function);
    requireSession(session);
    const ChildRun run = runChild(session, function.constData());
    QVERIFY2(run.finished && run.exitCode == 0, describe(run).constData());
}

void TestPrefsKeyring::oldFileMigrates_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<QString>("expect");
    QTest::newRow("to the keyring") << Session::Unlocked << QStringLiteral("keyring");
    QTest::newRow("to memory, with no bus") << Session::NoBus << QStringLiteral("memory");
}

void TestPrefsKeyring::oldFileMigrates()
{
    QFETCH(Session, session);
    QFETCH(QString, expect);
    requireSession(session);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("HOPSCOPE_EXPECT"), expect);
    const ChildRun run = runChild(session, "migration", extra);
    QVERIFY2(run.finished && run.exitCode == 0, describe(run).constData());
    QVERIFY(isPassword(storedRootPass(), kNoPassword));
}

void TestPrefsKeyring::passwordNeverLeaks_data()
{
    oldFileMigrates_data();
}

void TestPrefsKeyring::passwordNeverLeaks()
{
    QFETCH(Session, session);
    QFETCH(QString, expect);
    requireSession(session);
    const QString log = m_home->path() + QStringLiteral("/diagnostic.log");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("HOPSCOPE_EXPECT"), expect);
    extra.insert(QStringLiteral("HOPSCOPE_LOG"), log);
    const ChildRun run = runChild(session, "wholeRun", extra);
    QVERIFY2(run.finished && run.exitCode == 0, describe(run).constData());

    const QByteArray file = readBytes(Global_GetPrefsFile());
    const QByteArray logged = readBytes(log);
    QVERIFY(logged.contains("Password") || logged.contains("password"));
    const QList<QPair<const char*, QByteArray>> places = {
        { "preferences file", file },
        { "deciphered preferences", decipherBody(file) },
        { "log", logged },
        { "standard output", run.output },
        { "standard error", run.errors },
    };
    const QList<QByteArray> forms = encodingsOf(kSecret);
    for (const auto& [place, bytes] : places) {
        for (qsizetype i = 0; i < forms.size(); ++i)
            QVERIFY2(!bytes.contains(forms[i]),
                qPrintable(QStringLiteral("found in the %1 (form %2)")
                               .arg(QString::fromLatin1(place))
                               .arg(i)));
    }
    // The search itself finds what it looks for.
    QVERIFY(QByteArray("x" + kSecret.toUtf8().toBase64() + "y").contains(forms[5]));
}

void TestPrefsKeyring::keyringWaitsForSudo_data()
{
    QTest::addColumn<Session>("session");
    QTest::addColumn<QString>("expect");
    QTest::newRow("password in the keyring") << Session::Unlocked << QStringLiteral("keyring");
    QTest::newRow("no unlocked collection") << Session::Locked << QStringLiteral("window");
    QTest::newRow("no bus") << Session::NoBus << QStringLiteral("window");
}

void TestPrefsKeyring::keyringWaitsForSudo()
{
    QFETCH(Session, session);
    QFETCH(QString, expect);
    requireSession(session);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("HOPSCOPE_EXPECT"), expect);
    extra.insert(
        QStringLiteral("HOPSCOPE_LOG"), m_home->path() + QStringLiteral("/diagnostic.log"));
    const ChildRun run = runChild(session, "readWhenSudoAsks", extra);
    QVERIFY2(run.finished && run.exitCode == 0, describe(run).constData());
    QVERIFY(isPassword(storedRootPass(), kNoPassword));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    if (qEnvironmentVariableIsSet("HOPSCOPE_KEYRING_CHILD")) {
        KeyringChild child;
        return QTest::qExec(&child, argc, argv);
    }
    TestPrefsKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prefs_keyring.moc"
