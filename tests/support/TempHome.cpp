/*
 * Redirects the process-wide home and XDG variables into a temporary folder on construction and
 * puts them back on destruction, so code that looks them up in between stays inside that folder.
 */
#include "TempHome.h"

#include <QDir>

namespace {
const QByteArray kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" };
}

TempHome::TempHome()
{
    for (const QByteArray& name : kVariables)
        m_saved.insert(name, qgetenv(name.constData()));
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configFolder().toUtf8());
    qputenv("XDG_DATA_HOME", dataFolder().toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/.cache")).toUtf8());
    QDir().mkpath(configFolder());
    QDir().mkpath(dataFolder());
}

TempHome::~TempHome()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // qgetenv gives an empty value both for an unset variable and for one set to nothing, so
        // both end up unset.
        if (it.value().isEmpty())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

QString TempHome::configFolder() const
{
    return m_dir.path() + QStringLiteral("/.config");
}

QString TempHome::dataFolder() const
{
    return m_dir.path() + QStringLiteral("/.local/share");
}
