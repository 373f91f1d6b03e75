#include "TempHome.h"
#include "TestEnvironment.h"
#include "core/admin/AdminGlobals.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/Log.h"
#include "core/support/PrefsFile.h"
#include "PrefsHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/wait.h>

using namespace gBrindlewickGlobals;

namespace {

const QString kSystemPath
    = QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");

QString randomLetters(int count)
{
    QString letters;
    for (int i = 0; i < count; ++i)
        letters += QLatin1Char(static_cast<char>('a' + QRandomGenerator::system()->bounded(26)));
    return letters;
}

int run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A user with a known password who may use sudo, removed again with everything it left, also
// when the test fails.
class ThrowAwayAccount {
public:
    ThrowAwayAccount()
        : name(QStringLiteral("hopscope-") + randomLetters(8))
        , password(randomLetters(12) + QStringLiteral("-7Q"))
        , m_sudoers(QStringLiteral("/etc/sudoers.d/hopscope-test-") + name.mid(9))
    {
    }

    ~ThrowAwayAccount()
    {
        if (m_uid >= 0)
            endProcesses();
        if (m_created)
            run(QStringLiteral("userdel"), { name });
        QFile::remove(m_sudoers);
        QFile::remove(QStringLiteral("/run/sudo/ts/") + name);
    }

    Q_DISABLE_COPY_MOVE(ThrowAwayAccount)

    QString create()
    {
        if (run(QStringLiteral("useradd"),
                { QStringLiteral("-M"), QStringLiteral("-U"), QStringLiteral("-s"),
                    QStringLiteral("/bin/sh"), name })
            != 0)
            return QStringLiteral("useradd failed");
        m_created = true;
        QProcess id;
        id.start(QStringLiteral("id"), { QStringLiteral("-u"), name });
        id.waitForFinished(5000);
        m_uid = id.readAll().trimmed().toInt();
        if (run(QStringLiteral("chpasswd"), {},
                (name + QLatin1Char(':') + password).toUtf8() + '\n')
            != 0)
            return QStringLiteral("chpasswd failed");
        QFile sudoers(m_sudoers);
        if (!sudoers.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QStringLiteral("cannot write ") + m_sudoers;
        sudoers.write((name + QStringLiteral(" ALL=(ALL:ALL) ALL\n")).toUtf8());
        sudoers.close();
        QFile::setPermissions(m_sudoers, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        if (run(QStringLiteral("visudo"),
                { QStringLiteral("-c"), QStringLiteral("-q"), QStringLiteral("-f"), m_sudoers })
            != 0)
            return QStringLiteral("visudo refuses the test's sudoers entry");
        return {};
    }

    // Processes of the account that are still there: only ones this test started.
    QList<qint64> processes() const
    {
        QList<qint64> found;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (ok && QFileInfo(QStringLiteral("/proc/") + entry).ownerId() == uint(m_uid))
                found.append(pid);
        }
        return found;
    }

    int uid() const { return m_uid; }

    const QString name;
    const QString password;

private:
    void endProcesses() const
    {
        for (const qint64 pid : processes())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    QString m_sudoers;
    bool m_created = false;
    int m_uid = -1;
};

} // namespace

class TestRealSudo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { PrefsTest::leaveNoKeyringToReach(); }

    void queuedCommandsRunAsRootAfterARefusal()
    {
        HOPSCOPE_REQUIRE(TestEnvironment::isRoot(),
            QStringLiteral("needs root to make a throw-away account with a sudoers entry"));
        HOPSCOPE_REQUIRE(QFileInfo(QStringLiteral("/usr/bin/sudo")).isExecutable(),
            QStringLiteral("needs /usr/bin/sudo (Debian package sudo)"));
        for (const char* tool : { "useradd", "userdel", "chpasswd", "visudo", "setpriv" }) {
            HOPSCOPE_REQUIRE(!QStandardPaths::findExecutable(
                                 QString::fromLatin1(tool), kSystemPath.split(QLatin1Char(':')))
                                  .isEmpty(),
                QStringLiteral("needs ") + QString::fromLatin1(tool));
        }

        TempHome home;
        const QString logPath = home.path() + QStringLiteral("/hopscope.log");
        QVERIFY(OpenLogFile(logPath));
        QTemporaryDir target;
        const QString made = target.path() + QStringLiteral("/made by root");

        ThrowAwayAccount account;
        const QString why = account.create();
        QVERIFY2(why.isEmpty(), qPrintable(why));

        gSudo = QStringLiteral("sudo ");
        gSudoKill = QStringLiteral(" ; sudo -k ; exit");
        gDoQuit = false;
        gRootPass = QStringLiteral("not-") + account.password;
        {
            gAuthenticatedShell shell;
            // sh runs as the account; the prompt's token and the rest come with the environment.
            QProcessEnvironment environment = shell.environment();
            environment.insert(QStringLiteral("PATH"), kSystemPath);
            environment.insert(QStringLiteral("HOME"), QStringLiteral("/"));
            shell.setEnvironment(environment);
            shell.setShellCommand(QStringLiteral("setpriv"),
                { QStringLiteral("--reuid=") + account.name,
                    QStringLiteral("--regid=") + account.name, QStringLiteral("--init-groups"),
                    QStringLiteral("--"), QStringLiteral("/bin/sh") });
            int windows = 0;
            QString passwordWhenAsked;
            shell.setPasswordWindow([&] {
                ++windows;
                passwordWhenAsked = gRootPass;
                gRootPass = account.password;
            });
            QList<QByteArray> lines;
            connect(&shell, &gAuthenticatedShell::GotLine, &shell,
                [&](const QByteArray& line) { lines.append(line.trimmed()); });
            QSignalSpy done(&shell, &gAuthenticatedShell::Done);
            shell.KillWhenDone = true;
            shell.commandslist = { QStringLiteral("id -u"), QStringLiteral("sudo id -u"),
                QStringLiteral("sudo touch '") + made + QLatin1Char('\'') };
            shell.Initialise();
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);

            QCOMPARE(windows, 1);
            QCOMPARE(passwordWhenAsked, kNoPassword);
            // The shell itself is the account; only what sudo runs is root.
            const qsizetype own = lines.indexOf(QByteArray::number(account.uid()));
            QVERIFY2(own >= 0 && lines.indexOf("0", own) > own, lines.join('|').constData());
            QVERIFY(QFileInfo::exists(made));
            QCOMPARE(QFileInfo(made).ownerId(), 0u);
        }
        const QByteArray log = [&] {
            QFile file(logPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        CloseLogFile();
        QVERIFY(log.count("Password sent") >= 2);
        QVERIFY(log.contains("Sorry, try again."));
        QVERIFY(!log.contains(account.password.toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(account.processes().isEmpty(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestRealSudo)
#include "tst_realsudo.moc"
