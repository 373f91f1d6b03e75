#include "TempHome.h"
#include "WhenModal.h"
#include "core/admin/AdminGlobals.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/Log.h"
#include "core/prefs/PrefsFile.h"
#include "core/process/Shell.h"
#include "core/support/Places.h"
#include "gui/admin/gInstallWindow.h"
#include "gui/app/Menu.h"
#include "gui/app/Startup.h"
#include "gui/kit/gDialogWindow.h"
#include "gui/kit/gStartupWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace gBrindlewickGlobals;

namespace {

void writeFile(const QString& path, const QDateTime& modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexec sleep 30\n");
    file.flush();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    file.setFileTime(modified, QFileDevice::FileModificationTime);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    QTemporaryDir systemRoot;
    QStringList resourceCopies;
    int processListings = 0;
    QStringList modalWindows;
    // The messages of the message dialogs that opened, in order.
    QStringList dialogMessages;
    QByteArray runningProcesses;

    // Names the modal windows that open and closes each at once, as a user would.
    void closeEveryModalWindow()
    {
        auto* poll = new QTimer(home.get() ? static_cast<QObject*>(this) : this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [this] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                if (window->isVisible()) {
                    modalWindows.append(QString::fromLatin1(window->metaObject()->className()));
                    if (auto* dialog = qobject_cast<gDialogWindow*>(window))
                        dialogMessages.append(dialog->StaticText1->text());
                    window->close();
                }
            }
        });
        poll->start();
        connect(this, &QObject::destroyed, poll, &QObject::deleteLater);
    }

    QString resourceCopy(const QString& name, const QDateTime& modified)
    {
        const QString path = FS_GetResourcesFolder() + QLatin1Char('/') + name;
        writeFile(path, modified);
        resourceCopies.append(path);
        return path;
    }

private slots:
    void initTestCase() { closeEveryModalWindow(); }

    void init()
    {
        home = std::make_unique<TempHome>();
        Places::setSystemRoot(systemRoot.path());
        gDoQuit = false;
        gSudoUnusable.clear();
        gFirstRun = false;
        gCDBuild = false;
        gInstallCLI.clear();
        gInstallDaemon.clear();
        gInstallDaemonCode.clear();
        gInstallKext.clear();
        daemons.clear();
        kextloader = nullptr;
        modalWindows.clear();
        dialogMessages.clear();
        processListings = 0;
        runningProcesses.clear();
        StartupSeams::listProcesses = [this] {
            ++processListings;
            return runningProcesses;
        };
    }

    void cleanup()
    {
        for (const QString& path : std::as_const(resourceCopies))
            QFile::remove(path);
        resourceCopies.clear();
        qDeleteAll(daemons);
        daemons.clear();
        delete kextloader;
        kextloader = nullptr;
        Places::setSystemRoot({});
        home.reset();
    }

    // Hopscope's own start: no support items, so no command runs and the window may open.
    void emptyListsRunNothing()
    {
        Global_Initialise();
        QVERIFY(!gDoQuit);
        QVERIFY(!gFirstRun);
        QCOMPARE(processListings, 0);
        QVERIFY(daemons.isEmpty());
        QVERIFY(kextloader == nullptr);
        QCOMPARE(gSudo, QStringLiteral("sudo "));
        QCOMPARE(gSudoKill, QStringLiteral(" ; sudo -k ; exit"));
        QCOMPARE(Menu::instance().item(QStringLiteral("AppleAbout"))->text(),
            QStringLiteral("About Hopscope"));
        QCOMPARE(modalWindows, QStringList { "gStartupWindow" });
        QVERIFY(QFile::exists(Global_GetPrefsFile()));
    }

    void cdBuild_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::newRow("var") << "var";
        QTest::newRow("VAR") << "VAR";
        QTest::newRow("Var") << "Var";
    }

    // A home folder inside a folder named "var": no privilege tool, and never the installer.
    void cdBuild()
    {
        QFETCH(QString, parent);
        const QString cdHome = home->path() + QLatin1Char('/') + parent + QStringLiteral("/user");
        QVERIFY(QDir().mkpath(cdHome));
        qputenv("HOME", cdHome.toUtf8());
        gInstallCLI = { QStringLiteral("hopscope-test-missing-tool") };
        Global_Initialise();
        QVERIFY(gCDBuild);
        QVERIFY(gSudo.isEmpty());
        QVERIFY(gSudoKill.isEmpty());
        QVERIFY(gFirstRun);
        QVERIFY(!modalWindows.contains(QStringLiteral("gInstallWindow")));
        QVERIFY(!gDoQuit);
    }

    // A home folder without a parent is no CD build; the start goes on to the preferences.
    void homeWithoutParent()
    {
        qputenv("HOME", "/");
        Global_Initialise();
        QVERIFY(!gCDBuild);
        QCOMPARE(gSudo, QStringLiteral("sudo "));
        QCOMPARE(modalWindows, QStringList { "gStartupWindow" });
        QVERIFY(QFile::exists(Global_GetPrefsFile()));
    }

    void toolNeedsInstalling_data()
    {
        QTest::addColumn<int>("resourceAgeSeconds");
        QTest::addColumn<bool>("needed");
        QTest::newRow("installed copy newer") << 100 << false;
        QTest::newRow("installed copy as new") << 0 << false;
        QTest::newRow("resource copy newer") << -100 << true;
    }

    // A tool whose installed copy is as new as its resource copy needs nothing; an older one
    // opens the installer, and an installer closed before its end makes the start quit.
    void toolNeedsInstalling()
    {
        QFETCH(int, resourceAgeSeconds);
        QFETCH(bool, needed);
        const QDateTime installedTime = QDateTime::currentDateTime().addSecs(-1000);
        const QString name
            = QStringLiteral("hopscope-test-tool-%1").arg(QCoreApplication::applicationPid());
        writeFile(Places::systemSupportFolder() + QLatin1Char('/') + name, installedTime);
        resourceCopy(name, installedTime.addSecs(-resourceAgeSeconds));
        gInstallCLI = { name };
        Global_Initialise();
        QCOMPARE(gFirstRun, needed);
        QCOMPARE(modalWindows.contains(QStringLiteral("gInstallWindow")), needed);
        QCOMPARE(gDoQuit, needed);
    }

    // "ps" is asked once per daemon; one that some process's command line mentions counts as
    // running and is not started; one that none mentions is started from the maker folder.
    void daemonsStartedUnlessRunning()
    {
        const QDateTime time = QDateTime::currentDateTime().addSecs(-1000);
        const QString running = QStringLiteral("hopscope-test-daemon-a");
        const QString stopped = QStringLiteral("hopscope-test-daemon-b");
        for (const QString& name : { running, stopped }) {
            writeFile(Places::makerFolder() + QLatin1Char('/') + name, time);
            resourceCopy(name, time);
        }
        gInstallDaemon = { running, stopped };
        gInstallDaemonCode = { QString(), QString() };
        runningProcesses = "/usr/bin/other --watch " + running.toUtf8() + "-helper\r\n";
        Global_Initialise();
        QVERIFY(!gFirstRun);
        QCOMPARE(processListings, 2);
        QCOMPARE(daemons.size(), 1);
        QVERIFY(daemons.first()->IsRunning());
    }

    // Two kernel extensions: one loader, two commands in list order, then started.
    void kernelExtensionsQueuedInOrder()
    {
        const QDateTime time = QDateTime::currentDateTime().addSecs(-1000);
        const QStringList names
            = { QStringLiteral("hopscope-test-b.ko"), QStringLiteral("hopscope-test-a.ko") };
        for (const QString& name : names) {
            writeFile(Places::extensionsFolder() + QLatin1Char('/') + name, time);
            resourceCopy(name, time);
        }
        gInstallKext = names;
        Global_Initialise();
        QVERIFY(kextloader != nullptr);
        // The commands go out only once the shell has answered, after this returns.
        QCOMPARE(kextloader->commandslist.size(), 2);
        QVERIFY(kextloader->commandslist.at(0).contains(names.at(0)));
        QVERIFY(kextloader->commandslist.at(1).contains(names.at(1)));
        QVERIFY(kextloader->commandslist.at(0).startsWith(QStringLiteral("sudo  ")));
        QVERIFY(kextloader->IsRunning());
        kextloader->Close();
    }

    void badNameEndsTheStart_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QStringList>("extensions");
        // The data folder under the test's home, when it is not the usual one.
        QTest::addColumn<QString>("dataFolder");
        // ${HOME} stands for the test's home.
        QTest::addColumn<QString>("shown");
        QTest::newRow("^U in a tool")
            << QStringList { QStringLiteral("t\x15sudo touch x #") } << QStringList {} << QString()
            << QStringLiteral("t\\x15sudo touch x #");
        QTest::newRow(".. as a kernel extension")
            << QStringList {} << QStringList { QStringLiteral("..") } << QString()
            << QStringLiteral("..");
        // Longer than the terminal's line.
        QTest::newRow("tool of 4000 characters")
            << QStringList { QString(4000, QLatin1Char('t')) } << QStringList {} << QString()
            << QString(80, QLatin1Char('t')) + QStringLiteral("... (4000 characters)");
        QTest::newRow("^C in the data folder")
            << QStringList { QStringLiteral("hopscope-test-tool") } << QStringList {}
            << QStringLiteral("/da\x03ta") << QStringLiteral("${HOME}/da\\x03ta/Brindlewick");
    }

    // A name or folder that cannot go into a command line ends the start before anything is
    // queued or asked of sudo; the user reads the logged message once.
    void badNameEndsTheStart()
    {
        QFETCH(QStringList, tools);
        QFETCH(QStringList, extensions);
        QFETCH(QString, dataFolder);
        QFETCH(QString, shown);
        shown.replace(QStringLiteral("${HOME}"), home->path());
        if (!dataFolder.isEmpty())
            qputenv("XDG_DATA_HOME", QFile::encodeName(home->path() + dataFolder));
        const QString logPath = home->path() + QStringLiteral("/hopscope.log");
        QVERIFY(OpenLogFile(logPath));
        gInstallCLI = tools;
        gInstallKext = extensions;
        gInstallDaemon = { QStringLiteral("hopscope-test-never-asked") };
        Global_Initialise();
        CloseLogFile();
        QVERIFY(!gFirstRun);
        QVERIFY(!gDoQuit);
        QVERIFY(!modalWindows.contains(QStringLiteral("gInstallWindow")));
        QCOMPARE(processListings, 0);
        QVERIFY(kextloader == nullptr);
        QCOMPARE(modalWindows.count(QStringLiteral("gDialogWindow")), 1);
        QCOMPARE(dialogMessages.size(), 1);
        QVERIFY2(dialogMessages.first().contains(QLatin1Char('"') + shown + QLatin1Char('"')),
            qPrintable(dialogMessages.first()));
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray written = log.readAll();
        QVERIFY2(written.contains(dialogMessages.first().toUtf8() + '\n'), written.constData());
    }

    // The loader of the kernel extensions finds no sudo: the user is told, once the window
    // may show it.
    void kextLoaderWithoutSudoSaysSo()
    {
        const QDateTime time = QDateTime::currentDateTime().addSecs(-1000);
        const QString name = QStringLiteral("hopscope-test-c.ko");
        writeFile(Places::extensionsFolder() + QLatin1Char('/') + name, time);
        resourceCopy(name, time);
        gInstallKext = { name };
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", home->path().toLocal8Bit());
        Global_Initialise();
        qputenv("PATH", path);
        QVERIFY(kextloader != nullptr);
        QVERIFY(!kextloader->IsRunning());
        QTRY_VERIFY(modalWindows.contains(QStringLiteral("gDialogWindow")));
        QVERIFY(gSudoUnusable.contains(QStringLiteral("no sudo on the search path")));
    }

    // A support item missing from the Resources folder ends the start where it is found.
    void missingResourceEndsTheStart()
    {
        const QString name = QStringLiteral("hopscope-test-orphan");
        writeFile(
            Places::systemSupportFolder() + QLatin1Char('/') + name, QDateTime::currentDateTime());
        gInstallCLI = { name };
        gInstallDaemon = { QStringLiteral("hopscope-test-never-asked") };
        Global_Initialise();
        QCOMPARE(processListings, 0);
        QVERIFY(!gDoQuit);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
