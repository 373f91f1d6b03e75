#pragma once

#include <QString>

#include <array>

// The one place where the installer's command lines differ between platforms; the folders they
// work on are Places' (support/Places.h).
//
// In a command line ${SUDO} is gSudo as it is; every other value
// (${SYSPARENT}: the parent of the system support folder with a trailing slash, ${SYSSUPPORT},
// ${EXTENSIONS}, ${MAKER}: the maker folder, ${USER}: the user name, ${ITEM}: a support
// item's name) enters the line as one shell word, unchanged when it is plain.
struct InstallerPlatform {
    const char* makeSupportParent;
    const char* makeSupportFolder;
    // Once, before the tools are copied on, as the user: the user's copies, writable by their
    // owner only.
    const char* protectUserCopies;
    const char* copyTool;
    const char* ownTool;
    const char* modeTool;
    // As the user: the daemon's new copy.
    const char* modeDaemon;
    // Unload, remove, copy, own, folder modes, file modes, load, refresh the system's index.
    std::array<const char*, 8> extensionLines;
    // The startup's loading of an installed kernel extension.
    const char* loadExtension;

    static const InstallerPlatform& current();
};

namespace InstallerCommands {

struct Values {
    QString sudo;
    QString systemSupport;
    QString extensions;
    QString maker;
    QString user;
    QString item;
};

// pattern with its placeholders replaced (see InstallerPlatform), in one pass.
QString expand(const char* pattern, const Values& values);

// The value as one word of a sh command line: a plain value stays as it is.
QString word(const QString& value);

} // namespace InstallerCommands
