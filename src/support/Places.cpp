/*
 * Works out folder paths from Qt's standard locations, the user's home and the place of the
 * executable, and turns a path into a single shell word. Nothing here creates a folder, so a
 * caller may get a path that doesn't exist yet. The resource and shell-word functions do their
 * work in a lambda run by GuardedValue, with an empty QString given beside it.
 */
#include "Places.h"

#include "kit/ErrorConvention.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Places {

QString preferencesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString homeFolder()
{
    return QDir::homePath();
}

QString applicationFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Hopscope");
}

} // namespace Places

namespace gBrindlewickGlobals {

QString FS_GetResourcesFolder()
{
    return GuardedValue(CatchWay::Report, "BWKG/M/FS_GetRF", QString(), [] {
        const QString executable = QCoreApplication::applicationFilePath();
        if (executable.isEmpty())
            throw std::runtime_error("no executable path");
        QDir prefix = QFileInfo(executable).dir();
        // For /usr/bin/hopscope the folder is /usr/bin; one step up gives /usr, and so
        // /usr/share/hopscope.
        prefix.cdUp();
        return QDir::cleanPath(prefix.absolutePath() + QStringLiteral("/share/hopscope"));
    });
}

QString Stream_MacToUnixPath(const QString& item)
{
    return GuardedValue(CatchWay::Ignore, "", QString(), [&] {
        // A plain path stays as it is, with blanks escaped; any other character that a shell
        // would read makes the whole path one single-quoted word.
        static const QString plain = QStringLiteral(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@% ");
        // An empty path takes the quoted way and becomes '', which sh still counts as an argument.
        bool needsQuotes = item.isEmpty();
        for (const QChar c : item)
            needsQuotes = needsQuotes || !plain.contains(c);
        if (!needsQuotes) {
            QString escaped = item;
            return escaped.replace(QStringLiteral(" "), QStringLiteral("\\ "));
        }
        QString quoted = item;
        // No escape works inside single quotes, so each quote closes the word, adds \' and opens
        // it again: it's becomes 'it'\''s'.
        quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
        return QStringLiteral("'") + quoted + QStringLiteral("'");
    });
}

} // namespace gBrindlewickGlobals
