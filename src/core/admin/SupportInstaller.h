#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Puts the support items of gInstallCLI, gInstallDaemon and gInstallKext in place: copies each
// from the resources folder into the maker folder, stops and trashes the old copy of a daemon,
// and makes the command lines that install the copies into the system folders.
class SupportInstaller {
public:
    struct Folders {
        QString resources;
        QString userSupport;
        QString maker;
        QString systemSupport;
        QString extensions;
        // The name of the user's home folder, as the commands of some platforms spell it.
        QString userName;

        // The folders of this run, from Places and the resources folder.
        static Folders current();
    };

    explicit SupportInstaller(Folders folders = Folders::current());

    // Copies the items, stops the running copies of the daemons, and appends the command
    // lines to commandslist. True when the lines are to be run; false when there was no
    // resources folder or no maker folder to copy into. Throws on a bad name or folder
    // (before anything is done) and on an unexpected error; copies made before it stay.
    bool Install(QStringList& commandslist) const;

    // Why the names of gInstallCLI, gInstallDaemon and gInstallKext and the folders cannot go
    // into the commands; empty when they can. Each name must be one file name (not empty, not
    // "." or "..", no "/", no control character), no folder of a command may hold a control
    // character, every command line must fit the terminal's line, and every folder on the way
    // to the copies that root takes must be a folder (not a link) of the user or root that
    // nobody else may change.
    static QString nameProblem(const Folders& folders = Folders::current());
    // Logs the problem and throws when there is one.
    static void requireGoodNames(const Folders& folders = Folders::current());

    // The running processes that run path (or something inside the folder path) as their
    // executable, and those of the interpreter on path's "#!" line that run path as their
    // script (their first argument that is not an option).
    static QList<qint64> processesRunning(const QString& path);
    // The startup's line that loads the installed kernel extension name.
    static QString kextLoadLine(const QString& name);

private:
    void replaceCopy(const QString& name) const;
    void installDaemon(qsizetype index, QStringList& commandslist) const;

    Folders m_folders;
};
