// How fast the geolocation sources answer: lookups in the local DB-IP database (called
// directly, without the event loop) and the NetGeo reply parser on a typical reply.
#include "common/BenchMain.h"
#include "common/SomeAddresses.h"
#include "core/geo/GeoDatabase.h"
#include "core/geo/MmdbGeoSource.h"
#include "core/netgeo/GeographicSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

MmdbGeoSource* database()
{
    static const std::unique_ptr<MmdbGeoSource> source
        = std::make_unique<MmdbGeoSource>(GeoDatabase::find());
    return source.get();
}

void localLookup(benchmark::State& state)
{
    MmdbGeoSource* source = database();
    if (!source->availability()) {
        state.SkipWithError(qPrintable(source->availability().error()));
        return;
    }
    const QStringList addresses = someAddresses(state.range(0) == 6, 4096);
    qsizetype i = 0;
    qint64 located = 0;
    for (auto _ : state) {
        const GeoLocation location = source->lookup(addresses.at(i));
        located += location.country.isEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(location);
        i = (i + 1) % addresses.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["located"] = benchmark::Counter(
        static_cast<double>(located) / static_cast<double>(state.iterations()));
}
BENCHMARK(localLookup)->Arg(4)->Arg(6)->ArgName("ipv");

void parseNetGeoReply(benchmark::State& state)
{
    QFile file(QStringLiteral(HOPSCOPE_SOURCE_DIR "/tests/data/geo/netgeo_reply.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("tests/data/geo/netgeo_reply.html not found");
        return;
    }
    const QString reply = QString::fromUtf8(file.readAll());
    for (auto _ : state)
        benchmark::DoNotOptimize(GeographicSocket::parseReply(reply));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(parseNetGeoReply);

} // namespace

int main(int argc, char** argv)
{
    // The database is found beside the executable, which needs the application object.
    return benchMain<QCoreApplication>(argc, argv);
}
