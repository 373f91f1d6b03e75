#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class Shell;
class gAuthenticatedShell;

// The administrator prefixes, the quit flag and the support lists that the startup, the
// authenticated shell, the password window and the installer share.
namespace gBrindlewickGlobals {

// "sudo " (with its blank), or empty when the program already runs as the administrator.
extern QString gSudo;
// " ; sudo -k ; exit": appended to a last command, it drops sudo's credentials and ends the
// shell; empty in the same case as gSudo.
extern QString gSudoKill;
extern bool gCDBuild;
// True once the program has decided to quit.
extern bool gDoQuit;
// True when a support item is missing or out of date.
extern bool gFirstRun;

// Names of items in the resources folder: command-line tools, daemons (with, at the same index
// of gInstallDaemonCode, the signature by which a running copy is asked to quit, or an empty
// text) and kernel extensions (gInstallKextCode is kept beside them and never read).
extern QStringList gInstallCLI;
extern QStringList gInstallDaemon;
extern QStringList gInstallDaemonCode;
extern QStringList gInstallKext;
extern QStringList gInstallKextCode;

// Why this account may not run administrator commands, as the user is to be told, once sudo
// (or its absence) has said so; empty until then. It holds for the rest of the run.
extern QString gSudoUnusable;

// The shells of the daemons started at startup, and the shell that loads the kernel extensions.
extern QList<Shell*> daemons;
extern gAuthenticatedShell* kextloader;

// Opens the password window and returns when it has closed. The windows register it; with
// nothing registered it returns at once.
void setAuthenticateWindow(std::function<void()> open);
void openAuthenticateWindow();

// Sixteen random letters: the mark of one shell's password prompt.
QByteArray makePromptToken();
// The environment of a shell that talks to sudo: sudo prompts with "Password:" followed by
// token and speaks English; sh prints no prompt of its own, which could otherwise stand
// before a marker at the start of a line.
QProcessEnvironment adminShellEnvironment(
    const QByteArray& token, QProcessEnvironment base = QProcessEnvironment::systemEnvironment());
// True when gRootPass holds a password that can be typed, not the no-password marker.
bool passwordKnown();

// The message for the user when line is sudo saying that this account may not use it
// ("... is not in the sudoers file."); empty for any other line.
QString sudoRefusalMessage(const QByteArray& line);
// The message for the user when gSudo asks for sudo and none is on the PATH of environment;
// empty when there is one or none is needed.
QString sudoMissingMessage(const QProcessEnvironment& environment);

} // namespace gBrindlewickGlobals
