#include "Help.h"

#include "core/base/ErrorConvention.h"
#include "core/support/Places.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace gBrindlewickGlobals {

QString myurl;

void FS_ShowHelp(const QString& page)
{
    Guarded(CatchWay::Report, "BWKG/M/USH", [&] {
        const QString resources = FS_GetResourcesFolder();
        if (resources.isEmpty() || !QFileInfo::exists(resources))
            return;
        const QDir help(resources + QStringLiteral("/HelpFiles"));
        if (!help.exists())
            return;
        const QString name = page.isEmpty() ? QStringLiteral("index.html") : page;
        // A page is a file of the help folder, never a path that leads out of it.
        if (name.contains(QLatin1Char('/')) || name == QStringLiteral(".."))
            return;
        const QFileInfo item(help.filePath(name));
        if (!item.exists() || !item.isFile())
            return;
        QDesktopServices::openUrl(QUrl::fromLocalFile(item.absoluteFilePath()));
    });
}

} // namespace gBrindlewickGlobals
