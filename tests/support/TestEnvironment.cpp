/*
 * Tells tests whether they run in CI, as root and with working network namespaces, trying the
 * cheap checks before running a command.
 */
#include "TestEnvironment.h"

#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace TestEnvironment {

bool inCi()
{
    return !qEnvironmentVariableIsEmpty("CI");
}

bool isRoot()
{
    return ::geteuid() == 0;
}

QString namespacesUnavailable()
{
    if (!isRoot())
        return QStringLiteral("needs root to build network namespaces");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return QStringLiteral("needs the ip command (Debian package iproute2)");
    QProcess probe;
    probe.start(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("list") });
    // A command that fails to start also ends here, because waitForFinished then returns false.
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0)
        return QStringLiteral("ip netns does not work here");
    return {};
}

} // namespace TestEnvironment
