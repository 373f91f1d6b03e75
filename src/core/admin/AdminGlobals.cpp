#include "AdminGlobals.h"

#include "HopscopeConfig.h"
#include "core/prefs/PasswordStore.h"

#include "core/admin/SudoTerminal.h"

#include <QRandomGenerator>
#include <QStandardPaths>

#include <array>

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

QString gSudoUnusable;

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
    // A control character would act on the terminal (an interrupt, a killed line) instead of
    // reaching sudo, and leave the rest of the password to the shell.
    return !gRootPass.isEmpty() && gRootPass != kNoPassword && typeable(gRootPass.toLocal8Bit());
}

QString sudoRefusalMessage(const QByteArray& line)
{
    // sudo's own words (its messages are read in English): the account is not in the sudoers
    // file, or may run nothing, or not the command that checks it.
    static const std::array<QByteArray, 4> kRefusals = {
        QByteArrayLiteral(" is not in the sudoers file"),
        QByteArrayLiteral(" is not allowed to run sudo on "),
        QByteArrayLiteral(" may not run sudo on "),
        QByteArrayLiteral(" is not allowed to execute "),
    };
    const QByteArray text = line.trimmed();
    for (const QByteArray& refusal : kRefusals) {
        if (text.contains(refusal))
            return QStringLiteral("This account may not use sudo: ") + QString::fromLocal8Bit(text);
    }
    return {};
}

QString sudoMissingMessage(const QProcessEnvironment& environment)
{
    if (gSudo.isEmpty())
        return {};
    const QString path = environment.value(QStringLiteral("PATH"));
    const QStringList folders = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An empty list would make findExecutable search this program's own PATH.
    if (!folders.isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("sudo"), folders).isEmpty())
        return {};
    return QStringLiteral("This account may not use sudo: there is no sudo on the search path "
                          "(%1). Install the package sudo, or ask the administrator.")
        .arg(path);
}

} // namespace gBrindlewickGlobals
