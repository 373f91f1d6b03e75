#include "DataUpdate.h"

#include "PackageTarball.h"

#include "core/base/QuitSignals.h"
#include "core/base/Text.h"
#include "core/geo/DataFile.h"
#include "core/geo/GeoDatabase.h"
#include "core/geo/OwnerDatabase.h"
#include "core/geo/OwnerIndex.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QVersionNumber>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace DataUpdate {
namespace {

// Without a byte from the registry for this long the update ends; the whole update gets the
// second bound. Tests shorten them through HOPSCOPE_UPDATE_STALL_SECONDS and
// HOPSCOPE_UPDATE_LIMIT_SECONDS.
constexpr int kStallSeconds = 120;
constexpr int kLimitSeconds = 30 * 60;
constexpr int kGraceMs = 3000; // between SIGTERM and SIGKILL for a tool that is stopped

const QStringList kGeoFiles = { QLatin1String(GeoDatabase::kIpv4FileName),
    QLatin1String(GeoDatabase::kIpv6FileName), QStringLiteral("DBIP-LICENSE") };
const QStringList kOwnerFiles
    = { QLatin1String(OwnerIndex::kIpv4CsvName), QLatin1String(OwnerIndex::kIpv6CsvName),
          QStringLiteral("ROUTEVIEWS-LICENSE"), QStringLiteral("DBIP-LICENSE"),
          QStringLiteral("NRO_LICENSE"), QStringLiteral("MODIFICATIONS") };
const QString kGeoStampName = QStringLiteral("dbip-city-mmdb.version");

// Thrown with the one-line reason an update stops for.
struct Failure {
    QString reason;
};

// Thrown when a quit signal arrives.
struct Interrupted {
    int signal = 0;
};

int secondsFrom(const char* variable, int fallback)
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(variable, &ok);
    return ok && seconds > 0 && seconds < fallback ? seconds : fallback;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

// The gist of a tool's error output on one line: its first two lines that say something,
// without npm's prefixes, warnings and pointers to its log.
QString gist(const QByteArray& errorOutput)
{
    static const QRegularExpression prefix(QStringLiteral("^npm (ERR!|error)\\s*"));
    QStringList said;
    for (const QString& raw : QString::fromUtf8(errorOutput).split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("npm warn"), Qt::CaseInsensitive))
            continue;
        line.remove(prefix);
        if (line.isEmpty() || line.startsWith(QLatin1String("A complete log"))
            || line.startsWith(QLatin1String("Log files")))
            continue;
        said.append(line);
        if (said.size() == 2)
            break;
    }
    return said.join(QStringLiteral(": "));
}

qint64 bytesUnder(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// The bytes a process has read so far, from sockets as from files; -1 when unknown.
qint64 bytesReadBy(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// What one update has: its work folder, the quit signals, its bounds and its progress lines.
class Session {
public:
    explicit Session(const QString& work)
        : m_work(work)
        , m_stallSeconds(secondsFrom("HOPSCOPE_UPDATE_STALL_SECONDS", kStallSeconds))
        , m_limitSeconds(secondsFrom("HOPSCOPE_UPDATE_LIMIT_SECONDS", kLimitSeconds))
        , m_deadline(qint64(m_limitSeconds) * 1000)
        , m_terminal(::isatty(STDERR_FILENO) == 1)
    {
        QObject::connect(&m_quit, &QuitSignals::received, &m_quit, [this](int signal) {
            if (m_signal == 0)
                m_signal = signal;
        });
    }

    // npm's cache and logs stay in the work folder, which goes when the update ends.
    QStringList npmOptions() const
    {
        return { QStringLiteral("--cache=") + m_work + QStringLiteral("/npm/cache"),
            QStringLiteral("--logs-dir=") + m_work + QStringLiteral("/npm/logs"),
            QStringLiteral("--fetch-timeout=%1").arg(qint64(m_stallSeconds + 10) * 1000),
            QStringLiteral("--update-notifier=false") };
    }

    void step(const QString& what) const
    {
        std::fprintf(stderr, "hopscope: %s\n", qPrintable(what));
        std::fflush(stderr);
    }

    // Throws when a quit signal has arrived; called between steps and pieces of work.
    void poll()
    {
        QCoreApplication::processEvents();
        if (m_signal != 0)
            throw Interrupted { m_signal };
    }

    // Runs program in folder and returns its output; throws when it cannot run, fails, stalls,
    // outlasts the update's bound, grows the work folder beyond the package limit, or a quit
    // signal arrives. A tool's process group is ended with it.
    QByteArray runTool(const QString& program, const QStringList& arguments, const QString& folder,
        const QString& progress = {})
    {
        poll();
        QProcess tool;
        tool.setWorkingDirectory(folder);
        tool.setChildProcessModifier([] { ::setpgid(0, 0); });
        QEventLoop loop;
        QObject::connect(&tool, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(
            &tool, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    loop.quit();
            });
        QObject::connect(&m_quit, &QuitSignals::received, &loop, &QEventLoop::quit);
        const qint64 startBytes = bytesUnder(m_work);
        qint64 lastBytes = startBytes;
        qint64 lastRead = -1;
        QElapsedTimer quiet;
        quiet.start();
        enum class End { Finished, Stalled, Overdue, TooLarge } end = End::Finished;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            // npm may hold a download in memory: what it reads counts as much as what it writes.
            const qint64 bytes = bytesUnder(m_work);
            const qint64 read = bytesReadBy(tool.processId());
            if (read != lastRead) {
                lastRead = read;
                quiet.restart();
            }
            if (bytes != lastBytes) {
                lastBytes = bytes;
                quiet.restart();
                if (m_terminal && !progress.isEmpty()) {
                    std::fprintf(stderr, "\rhopscope: %s: %lld kB", qPrintable(progress),
                        static_cast<long long>((bytes - startBytes) / 1000));
                    std::fflush(stderr);
                    m_progressShown = true;
                }
            }
            if (bytes - startBytes > 2 * PackageTarball::kPackageLimit)
                end = End::TooLarge;
            else if (quiet.hasExpired(qint64(m_stallSeconds) * 1000))
                end = End::Stalled;
            else if (m_deadline.hasExpired())
                end = End::Overdue;
            else
                return;
            loop.quit();
        });
        QObject::connect(
            &tool, &QProcess::readyReadStandardError, &loop, [&quiet] { quiet.restart(); });
        tick.start(200);
        tool.start(program, arguments);
        tool.closeWriteChannel();
        if (tool.state() != QProcess::NotRunning || tool.error() != QProcess::FailedToStart)
            loop.exec();
        tick.stop();
        if (m_progressShown) {
            std::fputc('\n', stderr);
            m_progressShown = false;
        }
        if (tool.error() == QProcess::FailedToStart)
            throw Failure { QStringLiteral("cannot run %1: %2").arg(program, tool.errorString()) };
        if (tool.state() != QProcess::NotRunning)
            stop(tool);
        if (m_signal != 0)
            throw Interrupted { m_signal };
        const QString what = program + QLatin1Char(' ') + arguments.constFirst();
        switch (end) {
        case End::Stalled:
            throw Failure {
                QStringLiteral("the registry did not answer in %1 s").arg(m_stallSeconds)
            };
        case End::Overdue:
            throw Failure {
                QStringLiteral("the update did not end within %1 s").arg(m_limitSeconds)
            };
        case End::TooLarge:
            throw Failure { QStringLiteral("%1 fetched more than %2 MiB")
                                .arg(what)
                                .arg(2 * PackageTarball::kPackageLimit >> 20) };
        case End::Finished:
            break;
        }
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            const QString said = gist(tool.readAllStandardError());
            throw Failure { QStringLiteral("%1 failed: %2")
                                .arg(what,
                                    said.isEmpty()
                                        ? QStringLiteral("exit status %1").arg(tool.exitCode())
                                        : said) };
        }
        return tool.readAllStandardOutput();
    }

private:
    // SIGTERM to the tool's process group, SIGKILL after the grace period, and reaped.
    static void stop(QProcess& tool)
    {
        const pid_t group = pid_t(tool.processId());
        if (group > 0)
            ::kill(-group, SIGTERM);
        if (!tool.waitForFinished(kGraceMs)) {
            if (group > 0)
                ::kill(-group, SIGKILL);
            tool.waitForFinished(-1);
        }
    }

    QString m_work;
    int m_stallSeconds;
    int m_limitSeconds;
    QDeadlineTimer m_deadline;
    bool m_terminal;
    bool m_progressShown = false;
    QuitSignals m_quit;
    int m_signal = 0;
};

QString sha512Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha512);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw Failure { QStringLiteral("cannot read %1").arg(path) };
    return QStringLiteral("sha512-") + QString::fromLatin1(hash.result().toBase64());
}

struct Package {
    QString name;
    QString version;
    QString integrity;
    QString folder; // npm's working folder, and the package unpacked in it
};

// Asks the registry for the newest version of name and its integrity value.
Package newest(Session& session, const QString& name, const QString& folder)
{
    Package package { name, {}, {}, folder };
    if (!QDir().mkpath(folder))
        throw Failure { QStringLiteral("cannot make %1").arg(folder) };
    session.step(QStringLiteral("asking the registry for %1").arg(name));
    const QByteArray answer = session.runTool(QStringLiteral("npm"),
        QStringList { QStringLiteral("view"), name, QStringLiteral("version"),
            QStringLiteral("dist.integrity"), QStringLiteral("--json") }
            + session.npmOptions(),
        folder);
    const QJsonObject fields = QJsonDocument::fromJson(answer).object();
    package.version = fields.value(QLatin1String("version")).toString();
    package.integrity = fields.value(QLatin1String("dist.integrity")).toString();
    // The version names a folder and goes into the owner index's 64-byte header field.
    static const QRegularExpression versionPattern(
        QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.+-]{0,62}$"));
    if (!versionPattern.match(package.version).hasMatch())
        throw Failure { QStringLiteral("the registry gives no usable version of %1").arg(name) };
    if (!package.integrity.startsWith(QLatin1String("sha512-")))
        throw Failure {
            QStringLiteral("the registry gives no sha512 for %1@%2").arg(name, package.version)
        };
    return package;
}

// Fetches the tarball, checks it against the registry's integrity value and unpacks files
// from it into folder/package.
void fetch(Session& session, const Package& package, const QStringList& files)
{
    const QString spec = package.name + QLatin1Char('@') + package.version;
    session.step(QStringLiteral("fetching %1").arg(spec));
    session.runTool(QStringLiteral("npm"),
        QStringList { QStringLiteral("pack"), spec } + session.npmOptions(), package.folder,
        QStringLiteral("fetching %1").arg(spec));
    const QStringList tarballs
        = QDir(package.folder).entryList({ QStringLiteral("*.tgz") }, QDir::Files);
    if (tarballs.size() != 1)
        throw Failure { QStringLiteral("npm pack %1 did not leave one tarball").arg(spec) };
    const QString tarball = package.folder + QLatin1Char('/') + tarballs.constFirst();
    const QString actual = sha512Of(tarball);
    if (actual != package.integrity)
        throw Failure { QStringLiteral("the tarball of %1 has the sha512 %2, not the registry's %3")
                            .arg(spec, actual, package.integrity) };
    session.step(QStringLiteral("unpacking %1").arg(spec));
    const Expected<void> unpacked
        = PackageTarball::unpack(tarball, files, package.folder, [&session] { session.poll(); });
    if (!unpacked)
        throw Failure { QStringLiteral("%1 is refused: %2").arg(spec, unpacked.error()) };
}

// Refuses a version older than the one in use, which only --allow-older takes.
void refuseOlder(const QString& spec, const QString& offered, const QString& inUse, bool allowOlder)
{
    if (allowOlder || inUse.isEmpty())
        return;
    if (QVersionNumber::compare(
            QVersionNumber::fromString(offered), QVersionNumber::fromString(inUse))
        < 0)
        throw Failure { QStringLiteral("the registry offers %1, older than the %2 in use "
                                       "(--allow-older takes it)")
                            .arg(spec, inUse) };
}

void copyInto(const Package& package, const QStringList& files, const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw Failure { QStringLiteral("cannot make %1").arg(folder) };
    for (const QString& file : files) {
        const QString from = package.folder + QStringLiteral("/package/") + file;
        if (!QFile::rename(from, folder + QLatin1Char('/') + file))
            throw Failure { QStringLiteral("cannot move %1 into %2").arg(from, folder) };
    }
}

void writeStamp(const QString& path, const QString& version)
{
    QFile stamp(path);
    if (!stamp.open(QIODevice::WriteOnly) || stamp.write(version.toUtf8() + '\n') < 0
        || !stamp.flush())
        throw Failure { QStringLiteral("cannot write %1").arg(path) };
}

// The new city files open and place a well-known address in its country.
void checkPlaces(const QString& folder, const QString& spec)
{
    const Expected<void> sound = GeoDatabase::checkPlaces(
        { folder + QLatin1Char('/') + QLatin1String(GeoDatabase::kIpv4FileName),
            folder + QLatin1Char('/') + QLatin1String(GeoDatabase::kIpv6FileName) });
    if (!sound)
        throw Failure { QStringLiteral("%1: %2").arg(spec, sound.error()) };
}

// The new owner index opens and names the owner of a well-known address.
void checkOwners(const QString& index, const QString& spec)
{
    const Expected<void> sound = OwnerDatabase(index).checkKnownOwner();
    if (!sound)
        throw Failure { QStringLiteral("%1: %2").arg(spec, sound.error()) };
}

// Points the link at target (a name in the same folder) in one step.
void switchLink(const QString& link, const QString& target)
{
    const QByteArray next = QFile::encodeName(link + QStringLiteral(".next"));
    ::unlink(next.constData());
    if (::symlink(QFile::encodeName(target).constData(), next.constData()) != 0
        || ::rename(next.constData(), QFile::encodeName(link).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(next.constData());
        throw Failure { QStringLiteral("cannot point %1 at %2: %3").arg(link, target, reason) };
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(link).absolutePath()).constData(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

QString readStamp(const QString& path)
{
    return DataFile::readStamp(path);
}

// The line that says which data are in use now.
QString update(bool allowOlder)
{
    const QString data = GeoDatabase::userDataFolder();
    if (!QDir().mkpath(data))
        throw Failure { QStringLiteral("cannot make %1").arg(data) };
    QLockFile lock(data + QStringLiteral("/.update.lock"));
    if (!lock.tryLock(0))
        throw Failure { QStringLiteral("another update of %1 is running").arg(data) };

    // Everything new is made in here, beside its final place, and goes when the update ends.
    QTemporaryDir work(data + QStringLiteral("/.work-XXXXXX"));
    if (!work.isValid())
        throw Failure {
            QStringLiteral("cannot make a folder in %1: %2").arg(data, work.errorString())
        };
    Session session(work.path());
    Package places
        = newest(session, QLatin1String(kGeoPackage), work.filePath(QStringLiteral("places")));
    Package owners
        = newest(session, QLatin1String(kOwnerPackage), work.filePath(QStringLiteral("owners")));
    const QString placesSpec = places.name + QLatin1Char('@') + places.version;
    const QString ownersSpec = owners.name + QLatin1Char('@') + owners.version;
    const QString link = data + QLatin1Char('/') + QLatin1String(GeoDatabase::kCurrentLinkName);

    // Nothing to fetch when the copy in use is sound and holds these versions.
    if (GeoDatabase::find().ipv4.startsWith(GeoDatabase::userFolder())
        && OwnerDatabase::defaultIndexFile() == OwnerDatabase::userIndexFile()
        && readStamp(GeoDatabase::userFolder() + QLatin1Char('/') + kGeoStampName) == places.version
        && OwnerDatabase(OwnerDatabase::userIndexFile()).dataVersion() == owners.version)
        return QStringLiteral("the newest data are in use already: %1 and %2 in %3")
            .arg(placesSpec, ownersSpec, QFileInfo(link).canonicalFilePath());

    const QString placesInUse
        = readStamp(GeoDatabase::userFolder() + QLatin1Char('/') + kGeoStampName);
    const QString ownersInUse = OwnerDatabase(OwnerDatabase::userIndexFile()).dataVersion();
    refuseOlder(placesSpec, places.version, placesInUse, allowOlder);
    refuseOlder(ownersSpec, owners.version, ownersInUse, allowOlder);

    fetch(session, places, kGeoFiles);
    fetch(session, owners, kOwnerFiles);

    const QString set = work.filePath(QStringLiteral("set"));
    const QString geoFolder = set + QStringLiteral("/geo");
    const QString ownerFolder = set + QLatin1Char('/') + QLatin1String(OwnerIndex::kFolderName);
    session.step(QStringLiteral("checking %1").arg(placesSpec));
    copyInto(places, kGeoFiles, geoFolder);
    writeStamp(geoFolder + QLatin1Char('/') + kGeoStampName, places.version);
    checkPlaces(geoFolder, placesSpec);

    // The index replaces the CSV files, which only the build reads.
    const QString unpacked = owners.folder + QStringLiteral("/package/");
    const QString index
        = ownerFolder + QLatin1Char('/') + QLatin1String(OwnerIndex::kIndexFileName);
    session.poll();
    session.step(QStringLiteral("building the owner index of %1").arg(ownersSpec));
    copyInto(owners, kOwnerFiles.mid(2), ownerFolder);
    const Expected<void> built
        = OwnerIndex::build(unpacked + QLatin1String(OwnerIndex::kIpv4CsvName),
            unpacked + QLatin1String(OwnerIndex::kIpv6CsvName), index, owners.version);
    if (!built)
        throw Failure { QStringLiteral("%1: %2").arg(ownersSpec, built.error()) };
    writeStamp(ownerFolder + QLatin1Char('/') + QLatin1String(OwnerIndex::kVersionFileName),
        owners.version);
    session.poll();
    checkOwners(index, ownersSpec);
    session.poll();

    // Checked: into place under a name of its own, then the link switches to it.
    const QString name = QStringLiteral("%1_%2.%3")
                             .arg(places.version, owners.version)
                             .arg(QDateTime::currentMSecsSinceEpoch());
    if (!QDir().rename(set, data + QLatin1Char('/') + name))
        throw Failure { QStringLiteral("cannot move the new data into %1").arg(data) };
    switchLink(link, name);

    // The older copies, and whatever interrupted updates left behind.
    const QStringList keep = { QLatin1String(GeoDatabase::kCurrentLinkName), name,
        QStringLiteral(".update.lock"), QFileInfo(work.path()).fileName() };
    const QFileInfoList entries = QDir(data).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (keep.contains(entry.fileName()))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
    return QStringLiteral("now using %1 and %2 in %3")
        .arg(placesSpec, ownersSpec, data + QLatin1Char('/') + name);
}

} // namespace

Outcome run(bool allowOlder)
{
    try {
        return { 0, update(allowOlder) };
    } catch (const Failure& failure) {
        // npm's words carry the registry's text, escape sequences and all.
        const QString reason = Text::Plain(failure.reason);
        return { 1,
            QStringLiteral("--update-data: %1; the data in use are unchanged").arg(reason) };
    } catch (const Interrupted& interrupted) {
        return { 128 + interrupted.signal,
            QStringLiteral("--update-data interrupted by %1: the data in use are unchanged")
                .arg(signalName(interrupted.signal)) };
    }
}

} // namespace DataUpdate
