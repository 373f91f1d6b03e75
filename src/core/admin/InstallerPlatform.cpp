#include "InstallerPlatform.h"

#include "core/support/Places.h"

#include <QFileInfo>

namespace {

// Root never follows a link in the user's folders: it only reads them, copying links as
// links, and gives owner and mode to its own copy in the system folder, never through a
// link. What the user's own rights can do runs without sudo.
//
// Root's copy from the maker folder ($1) first goes into that folder and makes sure that it
// is the folder of that path, not one that a link put in its way; from there the item ($2)
// is found by its name alone, so a folder swapped on the path after that cannot reach the
// copy. The copy goes into $3.
#define HOPSCOPE_FROM_MAKER(copy)                                                                  \
    "sh -c 'cd -P \"$1\" && [ \"$(pwd -P)\" = \"$1\" ] || { echo \"Not copied: $1 is not the "     \
    "folder it was\" >&2; exit 1; }; exec " copy " \"./$2\" \"$3\"' sh ${MAKER} ${ITEM}"
#ifdef Q_OS_MACOS
constexpr InstallerPlatform kPlatform = {
    "${SUDO} mkdir ${SYSPARENT}",
    "${SUDO} mkdir ${SYSSUPPORT}",
    "chmod -R u+rwX,go-w /Users/${USER}/Library/Application\\ Support/Brindlewick/*",
    // BSD cp writes through a link it finds at the destination: the old copy goes first.
    "${SUDO} rm -rf ${SYSSUPPORT}/${ITEM} && ${SUDO} " HOPSCOPE_FROM_MAKER(
        "cp -R -P") " ${SYSSUPPORT}",
    "${SUDO} chown -h root:wheel ${SYSSUPPORT}/${ITEM}",
    "${SUDO} find ${SYSSUPPORT}/${ITEM} -maxdepth 0 ! -type l -exec /bin/chmod 755 {} +",
    "chmod -R 755 ~/Library/Application\\ Support/Brindlewick/${ITEM}",
    {
        "${SUDO} kextunload ${EXTENSIONS}/${ITEM}",
        "${SUDO} rm -R ${EXTENSIONS}/${ITEM}",
        "${SUDO} " HOPSCOPE_FROM_MAKER("cp -R -P") " ${EXTENSIONS}",
        "${SUDO} chown -R -h root:wheel ${EXTENSIONS}/${ITEM}",
        "${SUDO} find ${EXTENSIONS}/${ITEM} -type d -exec /bin/chmod 0755 {} \\;",
        "${SUDO} find ${EXTENSIONS}/${ITEM} -type f -exec /bin/chmod 0644 {} \\;",
        "${SUDO} kextload ${EXTENSIONS}/${ITEM}",
        "${SUDO} touch /System/Library/Extensions.mkext",
    },
    "${SUDO} kextload ${EXTENSIONS}/${ITEM}",
};
#else
// root:root for root:wheel, insmod and rmmod for kextload and kextunload, depmod for the
// extension cache.
constexpr InstallerPlatform kPlatform = {
    "${SUDO} mkdir ${SYSPARENT}",
    "${SUDO} mkdir ${SYSSUPPORT}",
    "chmod -R u+rwX,go-w ${MAKER}/*",
    // A link at the destination is replaced, not written through.
    "${SUDO} " HOPSCOPE_FROM_MAKER("cp -R -P --remove-destination") " ${SYSSUPPORT}",
    "${SUDO} chown -h root:root ${SYSSUPPORT}/${ITEM}",
    // chmod always follows a link: a copy that is one keeps its mode.
    "${SUDO} find ${SYSSUPPORT}/${ITEM} -maxdepth 0 ! -type l -exec chmod 755 {} +",
    "chmod -R 755 ${MAKER}/${ITEM}",
    {
        "${SUDO} rmmod ${EXTENSIONS}/${ITEM}",
        "${SUDO} rm -R ${EXTENSIONS}/${ITEM}",
        // The folder of a kernel's extra modules may not exist yet.
        "${SUDO} mkdir -p ${EXTENSIONS} && ${SUDO} " HOPSCOPE_FROM_MAKER(
            "cp -R -P --remove-destination") " ${EXTENSIONS}",
        "${SUDO} chown -R -h root:root ${EXTENSIONS}/${ITEM}",
        "${SUDO} find ${EXTENSIONS}/${ITEM} -type d -exec /bin/chmod 0755 {} \\;",
        "${SUDO} find ${EXTENSIONS}/${ITEM} -type f -exec /bin/chmod 0644 {} \\;",
        "${SUDO} insmod ${EXTENSIONS}/${ITEM}",
        "${SUDO} depmod -a",
    },
    "${SUDO} insmod ${EXTENSIONS}/${ITEM}",
};
#endif

#undef HOPSCOPE_FROM_MAKER

} // namespace

const InstallerPlatform& InstallerPlatform::current()
{
    return kPlatform;
}

namespace InstallerCommands {

QString word(const QString& value)
{
    return gBrindlewickGlobals::Stream_MacToUnixPath(value);
}

QString expand(const char* pattern, const Values& values)
{
    const QString source = QString::fromUtf8(pattern);
    QString result;
    qsizetype at = 0;
    while (at < source.size()) {
        const qsizetype open = source.indexOf(QLatin1String("${"), at);
        const qsizetype close = open < 0 ? -1 : source.indexOf(QLatin1Char('}'), open);
        if (close < 0) {
            result += source.mid(at);
            break;
        }
        result += source.mid(at, open - at);
        const QString name = source.mid(open + 2, close - open - 2);
        if (name == QLatin1String("SUDO"))
            result += values.sudo;
        else if (name == QLatin1String("SYSPARENT"))
            result += word(QFileInfo(values.systemSupport).path() + QLatin1Char('/'));
        else if (name == QLatin1String("SYSSUPPORT"))
            result += word(values.systemSupport);
        else if (name == QLatin1String("EXTENSIONS"))
            result += word(values.extensions);
        else if (name == QLatin1String("MAKER"))
            result += word(values.maker);
        else if (name == QLatin1String("USER"))
            result += word(values.user);
        else if (name == QLatin1String("ITEM"))
            result += word(values.item);
        else
            throw std::invalid_argument("unknown placeholder in an installer command");
        at = close + 1;
    }
    return result;
}

} // namespace InstallerCommands
