// hopscope-owner-index FOLDER: turns the owner data that tools/fetch_asn.sh put into FOLDER
// (asn-ipv4.csv, asn-ipv6.csv, asn.version) into FOLDER/owners.idx, unless that index is
// already built from them. The build runs it; without the data there is nothing to do.
#include "core/geo/OwnerDatabase.h"
#include "core/geo/OwnerIndex.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// The text is converted to the local 8-bit encoding; the buffer behind qPrintable lives until
// fprintf returns.
void say(const QString& text)
{
    std::fprintf(stderr, "hopscope-owner-index: %s\n", qPrintable(text));
}

bool builtFrom(const QString& index, const QStringList& sources, const QString& version)
{
    const QFileInfo indexInfo(index);
    if (!indexInfo.exists())
        return false;
    const OwnerDatabase database(index, OwnerDatabase::Reading::OnDemand);
    if (!database.availability() || database.dataVersion() != version)
        return false;
    for (const QString& source : sources) {
        if (QFileInfo(source).lastModified() > indexInfo.lastModified())
            return false;
    }
    return true;
}

} // namespace

// Exits with 2 for a wrong argument count, 1 for a failed build and 0 otherwise. Missing data also
// give 0, so a build that runs this tool goes on without them.
int main(int argc, char** argv)
{
    if (argc != 2) {
        // argc may be 0, and argv[0] is then a null pointer that must not reach the %s.
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "hopscope-owner-index");
        return 2;
    }
    const QDir folder(QFile::decodeName(argv[1]));
    const QString ipv4 = folder.filePath(QLatin1String(OwnerIndex::kIpv4CsvName));
    const QString ipv6 = folder.filePath(QLatin1String(OwnerIndex::kIpv6CsvName));
    const QString index = folder.filePath(QLatin1String(OwnerIndex::kIndexFileName));
    if (!QFileInfo::exists(ipv4) || !QFileInfo::exists(ipv6)) {
        say(QStringLiteral("no owner data in %1 (tools/fetch_asn.sh puts them there)")
                .arg(folder.path()));
        return 0;
    }
    QFile stamp(folder.filePath(QLatin1String(OwnerIndex::kVersionFileName)));
    if (!stamp.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("the owner data in %1 are incomplete (no %2): run tools/fetch_asn.sh %1")
                .arg(folder.path(), QLatin1String(OwnerIndex::kVersionFileName)));
        return 0;
    }
    // Trimmed so that the stamp file's line end does not become part of the version, which is both
    // compared with the old index and passed to the new one.
    const QString version = QString::fromUtf8(stamp.readAll()).trimmed();
    if (builtFrom(index, { ipv4, ipv6 }, version))
        return 0;

    QElapsedTimer timer;
    timer.start();
    const Expected<void> built = OwnerIndex::build(ipv4, ipv6, index, version);
    if (!built) {
        say(built.error());
        return 1;
    }
    say(QStringLiteral("built %1 from @ip-location-db/asn %2 in %3 ms")
            .arg(index, version)
            .arg(timer.elapsed()));
    return 0;
}
