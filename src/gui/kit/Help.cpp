#include "Help.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/support/Places.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace gBrindlewickGlobals {

QString myurl;

namespace {

std::function<void(const QString&, const QString&)>& failureWindow()
{
    static std::function<void(const QString&, const QString&)> show;
    return show;
}

void tellFailure(const QString& message, const QString& path)
{
    Application_Log(message);
    if (failureWindow())
        failureWindow()(message, path);
}

} // namespace

void setHelpFailureWindow(std::function<void(const QString& message, const QString& path)> show)
{
    failureWindow() = std::move(show);
}

void FS_ShowHelp(const QString& page)
{
    Guarded(CatchWay::Report, "BWKG/M/USH", [&] {
        const QString folder
            = QDir::cleanPath(FS_GetResourcesFolder() + QStringLiteral("/HelpFiles"));
        const QString name = page.isEmpty() ? QStringLiteral("index.html") : page;
        // A page is a file of the help folder, never a path that leads out of it.
        if (name.contains(QLatin1Char('/')) || name == QStringLiteral("..")) {
            tellFailure(QStringLiteral("\"%1\" is not a page of the help folder %2.")
                            .arg(name, QDir::toNativeSeparators(folder)),
                folder);
            return;
        }
        const QString path = QDir::cleanPath(QDir(folder).filePath(name));
        if (!QFileInfo(path).isFile()) {
            tellFailure(
                QStringLiteral("The help page %1 is missing.").arg(QDir::toNativeSeparators(path)),
                path);
            return;
        }
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            tellFailure(QStringLiteral("No web browser could be started to show the help page "
                                       "%1.")
                            .arg(QDir::toNativeSeparators(path)),
                path);
        }
    });
}

} // namespace gBrindlewickGlobals
