#include "AdminGlobals.h"

#include "core/support/PrefsFile.h"

#include <QRandomGenerator>

namespace gBrindlewickGlobals {

QString gSudo;
QString gSudoKill;
bool gCDBuild = false;
bool gDoQuit = false;
bool gFirstRun = false;

QStringList gInstallCLI;
QStringList gInstallDaemon;
QStringList gInstallDaemonCode;
QStringList gInstallKext;
QStringList gInstallKextCode;

QList<Shell*> daemons;
gAuthenticatedShell* kextloader = nullptr;

namespace {

std::function<void()>& authenticateWindow()
{
    static std::function<void()> open;
    return open;
}

} // namespace

void setAuthenticateWindow(std::function<void()> open)
{
    authenticateWindow() = std::move(open);
}

void openAuthenticateWindow()
{
    if (authenticateWindow())
        authenticateWindow()();
}

QByteArray makePromptToken()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray token;
    for (int i = 0; i < 16; ++i)
        token.append(kLetters[QRandomGenerator::system()->bounded(52)]);
    return token;
}

QProcessEnvironment adminShellEnvironment(const QByteArray& token, QProcessEnvironment base)
{
    base.insert(
        QStringLiteral("SUDO_PROMPT"), QStringLiteral("Password:") + QString::fromLatin1(token));
    // sudo's refusal is read in English; the other categories keep the user's choice.
    if (base.contains(QStringLiteral("LC_ALL"))) {
        base.insert(QStringLiteral("LANG"), base.value(QStringLiteral("LC_ALL")));
        base.remove(QStringLiteral("LC_ALL"));
    }
    base.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    base.remove(QStringLiteral("LANGUAGE"));
    base.insert(QStringLiteral("PS1"), QString());
    base.insert(QStringLiteral("PS2"), QString());
    base.remove(QStringLiteral("ENV"));
    return base;
}

bool passwordKnown()
{
    return !gRootPass.isEmpty() && gRootPass != kNoPassword;
}

} // namespace gBrindlewickGlobals
