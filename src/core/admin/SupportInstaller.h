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
    // resources folder or no maker folder to copy into. Throws on a bad name (before anything
    // is done) and on an unexpected error; copies made before it stay.
    bool Install(QStringList& commandslist) const;

    // Why a name of gInstallCLI, gInstallDaemon or gInstallKext cannot go into a command
    // (each must be one file name: not empty, not "." or "..", no "/", no control
    // character); empty when all can.
    static QString nameProblem();
    // Logs the problem and throws when there is one.
    static void requireGoodNames();

    // The running processes that run path (or something inside the folder path): as their
    // executable, or as the script their interpreter runs.
    static QList<qint64> processesRunning(const QString& path);
    // The startup's line that loads the installed kernel extension name.
    static QString kextLoadLine(const QString& name);

private:
    void replaceCopy(const QString& name) const;
    void installDaemon(qsizetype index, QStringList& commandslist) const;

    Folders m_folders;
};
