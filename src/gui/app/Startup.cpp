#include "Startup.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/SupportInstaller.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/paint/Pictures.h"
#include "core/prefs/PrefsFile.h"
#include "core/process/Shell.h"
#include "core/support/Places.h"
#include "gui/admin/gInstallWindow.h"
#include "gui/app/Menu.h"
#include "gui/kit/Splash.h"
#include "gui/kit/gDialogWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace gBrindlewickGlobals {

namespace StartupSeams {
std::function<QByteArray()> listProcesses = [] {
    Shell ps;
    ps.Mode = Shell::Blocking;
    ps.Execute(QStringLiteral("ps"),
        { QStringLiteral("xww"), QStringLiteral("-o"), QStringLiteral("args=") });
    return ps.Result();
};
} // namespace StartupSeams

namespace {

// A support item needs installing when its installed copy is missing, or older than the
// copy in the Resources folder.
bool needsInstalling(const QString& installed, const QString& resource)
{
    const QFileInfo installedCopy(installed);
    if (!installedCopy.exists())
        return true;
    const QFileInfo resourceCopy(resource);
    if (!resourceCopy.exists())
        throw std::runtime_error("a support item is missing from the Resources folder");
    return resourceCopy.lastModified() > installedCopy.lastModified();
}

// Whether any running process's command line mentions name, as "ps | grep name | grep -v grep"
// would say; the name never goes through a command interpreter.
bool mentionedByAProcess(const QString& name)
{
    const QStringList lines
        = QString::fromLocal8Bit(StartupSeams::listProcesses()).split(QLatin1Char('\r'));
    for (const QString& line : lines) {
        if (line.contains(name) && !line.contains(QStringLiteral("grep")))
            return true;
    }
    return false;
}

// A home folder without a parent ("/") is no CD build.
bool isCdBuild()
{
    QDir home(Places::homeFolder());
    return home.cdUp() && home.dirName().compare(QStringLiteral("var"), Qt::CaseInsensitive) == 0;
}

} // namespace

void Global_Initialise()
{
    Guarded(CatchWay::Ignore, "", [] {
        // Byte strings are QByteArray here: no central object is needed for them.
        gCDBuild = false;
        gSudo = QStringLiteral("sudo ");
        gSudoKill = QStringLiteral(" ; sudo -k ; exit");
        if (isCdBuild()) {
            gCDBuild = true;
            gSudo.clear();
            gSudoKill.clear();
        }

        const QString supportFolder = Places::systemSupportFolder();
        const QString makerFolder = Places::makerFolder();
        const QString extensionsFolder = Places::extensionsFolder();
        const QString resources = FS_GetResourcesFolder();

        Menu::instance().nameAboutItem(QStringLiteral("Hopscope"));

        Global_CheckPrefs();
        gBrandingGeneric::gSplashScreen();
        Global_WritePrefs();

        Globals::Application_CullInstallData();
        // Every name and folder goes into paths and command lines: a bad one ends the start
        // here, before anything is queued, and the user reads why.
        if (const QString problem = SupportInstaller::nameProblem(); !problem.isEmpty()) {
            Application_Log(problem);
            Global_Dialog(Pictures::buttonicon(), Pictures::buttoniconmask(), problem, false,
                QString(), nullptr);
            return;
        }

        const auto examine = [&](const QStringList& names, const QString& folder) {
            for (const QString& name : names) {
                if (needsInstalling(QDir(folder).filePath(name), QDir(resources).filePath(name)))
                    gFirstRun = true;
            }
        };
        examine(gInstallCLI, supportFolder);
        examine(gInstallDaemon, makerFolder);
        examine(gInstallKext, extensionsFolder);

        const bool anyItems
            = !gInstallCLI.isEmpty() || !gInstallDaemon.isEmpty() || !gInstallKext.isEmpty();
        if (gFirstRun && !gCDBuild && anyItems) {
            gInstallWindow installer;
            if (!installer.success)
                gDoQuit = true;
        }
        if (gDoQuit)
            return;

        for (const QString& name : std::as_const(gInstallDaemon)) {
            if (mentionedByAProcess(name))
                continue;
            const QString path = QDir(makerFolder).filePath(name);
            if (name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive)) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                continue;
            }
            // Started directly, not through a command interpreter, so the path needs no quoting.
            auto* daemon = new Shell;
            daemons.append(daemon);
            daemon->Mode = Shell::Interactive;
            daemon->Execute(path);
        }

        if (!gInstallKext.isEmpty()) {
            kextloader = new gAuthenticatedShell(qApp);
            for (const QString& name : std::as_const(gInstallKext))
                kextloader->commandslist.append(SupportInstaller::kextLoadLine(name));
            // The user hears once that sudo cannot be used; the installer may have said so.
            if (gSudoUnusable.isEmpty()) {
                QObject::connect(
                    kextloader, &gAuthenticatedShell::failed, qApp, [](const QString& message) {
                        QTimer::singleShot(0, qApp, [message] {
                            Global_Dialog(Pictures::buttonicon(), Pictures::buttoniconmask(),
                                message, false, QString(), nullptr);
                        });
                    });
            }
            kextloader->Initialise();
        }
    });
}

} // namespace gBrindlewickGlobals

namespace Globals {

void Application_CullInstallData() { }

} // namespace Globals
