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

    // Copies the items and appends their command lines to commandslist. True when the
    // lines are to be run; false when there was no resources folder or no maker folder to
    // copy into. Throws on an unexpected error; copies made before it stay.
    bool Install(QStringList& commandslist) const;

    // The running processes whose executable is path (or lies inside the folder path).
    static QList<qint64> processesRunning(const QString& path);
    // The startup's line that loads the installed kernel extension name.
    static QString kextLoadLine(const QString& name);

private:
    void replaceCopy(const QString& name) const;
    void installDaemon(qsizetype index, QStringList& commandslist) const;

    Folders m_folders;
};
