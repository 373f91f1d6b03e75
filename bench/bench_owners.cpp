// The owner database on the installed index, read whole and on demand: lookups per second for
// IPv4 and IPv6, building the index from the CSV files, opening it, and the resident memory
// that opening it and 30 lookups add (with the file in the page cache, and with its pages
// dropped from the cache).
#include "common/BenchMain.h"
#include "common/SomeAddresses.h"
#include "core/geo/OwnerDatabase.h"
#include "core/geo/OwnerIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// The start addresses of count ranges spread evenly over the CSV file of the data, or none
// when it is not installed. Random IPv6 addresses are almost never owned; these always are.
QStringList addressesFromData(bool ipv6, int count)
{
    const QDir folder = QFileInfo(OwnerDatabase::installedIndexFile()).dir();
    QFile csv(
        folder.filePath(QLatin1String(ipv6 ? OwnerIndex::kIpv6CsvName : OwnerIndex::kIpv4CsvName)));
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QStringList addresses;
    for (int i = 0; i < count && lines.size() > 1; ++i) {
        const QByteArray& line = lines.at(qsizetype(i) * (lines.size() - 1) / count);
        addresses << QString::fromLatin1(line.left(line.indexOf(',')));
    }
    return addresses;
}

QStringList addressesFor(bool ipv6, bool fromData, int count, quint32 seed = 12345)
{
    return fromData ? addressesFromData(ipv6, count) : someAddresses(ipv6, count, seed);
}

// The way the argument (on_demand: 0 or 1) names.
OwnerDatabase::Reading readingOf(int64_t onDemand)
{
    return onDemand ? OwnerDatabase::Reading::OnDemand : OwnerDatabase::Reading::Whole;
}

const OwnerDatabase* database(OwnerDatabase::Reading reading)
{
    static const std::unique_ptr<OwnerDatabase> whole = std::make_unique<OwnerDatabase>(
        OwnerDatabase::installedIndexFile(), OwnerDatabase::Reading::Whole);
    static const std::unique_ptr<OwnerDatabase> onDemand = std::make_unique<OwnerDatabase>(
        OwnerDatabase::installedIndexFile(), OwnerDatabase::Reading::OnDemand);
    return reading == OwnerDatabase::Reading::Whole ? whole.get() : onDemand.get();
}

// The resident memory of this process in bytes (from /proc/self/statm).
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// Drops the pages of the file from the page cache, so that a lookup has to read them.
void dropFromPageCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Opens the index anew (read whole or on demand) and looks up 30 addresses that the data own, as
// for a route of 30 hops, each run other addresses spread over the whole file; the counter is
// the most resident memory that added. Runs first, before any other mapping of the file, so
// that "cold" (the file's pages dropped from the page cache) really reads them.
void residentAfter30Lookups(benchmark::State& state)
{
    const QString index = OwnerDatabase::installedIndexFile();
    const Expected<void> available = OwnerDatabase(index).availability();
    if (!available) {
        state.SkipWithError(qPrintable(available.error()));
        return;
    }
    const bool cold = state.range(1) == 1;
    const OwnerDatabase::Reading reading = readingOf(state.range(2));
    const QStringList addresses = addressesFromData(state.range(0) == 6, 30 * 20);
    double addedKb = 0;
    qsizetype first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold)
            dropFromPageCache(index);
        const qint64 before = residentBytes();
        state.ResumeTiming();
        {
            const OwnerDatabase owners(index, reading);
            for (qsizetype i = first; i < first + 30 && i < addresses.size(); ++i)
                benchmark::DoNotOptimize(owners.lookup(addresses.at(i)));
            state.PauseTiming();
            addedKb = std::max(addedKb, static_cast<double>(residentBytes() - before) / 1024.0);
            state.ResumeTiming();
        }
        first += 30;
    }
    state.counters["rss_added_kB_max"] = addedKb;
}
BENCHMARK(residentAfter30Lookups)
    ->ArgsProduct({ { 4, 6 }, { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "ipv", "cold", "on_demand" })
    ->Iterations(20)
    ->Unit(benchmark::kMicrosecond);

void ownerLookup(benchmark::State& state)
{
    const OwnerDatabase* owners = database(readingOf(state.range(2)));
    if (!owners->availability()) {
        state.SkipWithError(qPrintable(owners->availability().error()));
        return;
    }
    const QStringList addresses = addressesFor(state.range(0) == 6, state.range(1) == 1, 4096);
    if (addresses.isEmpty()) {
        state.SkipWithError("the owner data are not installed: run tools/fetch_asn.sh");
        return;
    }
    qsizetype i = 0;
    qint64 found = 0;
    for (auto _ : state) {
        const std::optional<Owner> owner = owners->lookup(addresses.at(i));
        found += owner ? 1 : 0;
        benchmark::DoNotOptimize(owner);
        if (++i == addresses.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found"]
        = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}
BENCHMARK(ownerLookup)
    ->ArgsProduct({ { 4, 6 }, { 0, 1 }, { 0, 1 } })
    ->ArgNames({ "ipv", "from_data", "on_demand" });

void buildIndex(benchmark::State& state)
{
    const QDir folder = QFileInfo(OwnerDatabase::installedIndexFile()).dir();
    const QString ipv4 = folder.filePath(QLatin1String(OwnerIndex::kIpv4CsvName));
    const QString ipv6 = folder.filePath(QLatin1String(OwnerIndex::kIpv6CsvName));
    if (!QFile::exists(ipv4) || !QFile::exists(ipv6)) {
        state.SkipWithError("the owner data are not installed: run tools/fetch_asn.sh");
        return;
    }
    QTemporaryDir work;
    const QString index = work.filePath(QStringLiteral("owners.idx"));
    for (auto _ : state) {
        const Expected<void> built = OwnerIndex::build(ipv4, ipv6, index, QStringLiteral("bench"));
        if (!built) {
            state.SkipWithError(qPrintable(built.error()));
            return;
        }
    }
    state.counters["index_MB"] = static_cast<double>(QFileInfo(index).size()) / 1e6;
}
BENCHMARK(buildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void openIndex(benchmark::State& state)
{
    const QString index = OwnerDatabase::installedIndexFile();
    const OwnerDatabase::Reading reading = readingOf(state.range(0));
    if (!database(reading)->availability()) {
        state.SkipWithError(qPrintable(database(reading)->availability().error()));
        return;
    }
    for (auto _ : state) {
        const OwnerDatabase owners(index, reading);
        benchmark::DoNotOptimize(owners.availability().has_value());
    }
}
BENCHMARK(openIndex)->ArgName("on_demand")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The index is found beside the executable, which needs the application object.
    return benchMain<QCoreApplication>(argc, argv);
}
