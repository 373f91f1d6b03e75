// The places read from router names, on the installed table: loading it, and the candidates of
// one name, over a mix of names in the shapes operators write (with places, without, addresses).
#include "common/BenchMain.h"
#include "core/geo/NamePlaces.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

const QStringList& someNames()
{
    static const QStringList names = {
        QStringLiteral("ae-1.r01.lon02.uk.bb.example.net"),
        QStringLiteral("xe-0-0-0.cr1.nrt1.jp.example.net"),
        QStringLiteral("be-2.fra3.de.example.net"),
        QStringLiteral("et-3.frankfurt1.example.net"),
        QStringLiteral("be2345.ccr41.jfk02.atlas.example.com"),
        QStringLiteral("ae-1-51.edge4.london1.example.net"),
        QStringLiteral("port-channel2.core3.ams1.example.net"),
        QStringLiteral("ae-2-3602.ear2.bar1.bsr3.example.net"),
        QStringLiteral("203-0-113-5.static.example.net"),
        QStringLiteral("host-198-51-100-7.dyn.example.co.uk"),
        QStringLiteral("2001-db8-cafe--1.example.net"),
        QStringLiteral("gateway.router.example.net"),
    };
    return names;
}

const std::optional<NamePlaces>& installed()
{
    static const std::optional<NamePlaces> places = []() -> std::optional<NamePlaces> {
        Expected<NamePlaces> loaded = NamePlaces::load(NamePlaces::installedFile());
        if (!loaded)
            return std::nullopt;
        return std::move(loaded).value();
    }();
    return places;
}

void loadTable(benchmark::State& state)
{
    const QString path = NamePlaces::installedFile();
    for (auto _ : state) {
        const Expected<NamePlaces> places = NamePlaces::load(path);
        if (!places) {
            state.SkipWithError(qPrintable(places.error()));
            return;
        }
        benchmark::DoNotOptimize(places.value().airportCount());
    }
}
BENCHMARK(loadTable)->Unit(benchmark::kMillisecond);

// One name a round, in turn: the time of a hop's reading.
void candidatesOfAName(benchmark::State& state)
{
    if (!installed()) {
        state.SkipWithError("no places table: run tools/fetch_places.sh, then the build");
        return;
    }
    const QStringList& names = someNames();
    qsizetype next = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<NamePlace> places = installed()->candidates(names[next]);
        found += places.size();
        benchmark::DoNotOptimize(places.constData());
        next = (next + 1) % names.size();
    }
    state.counters["candidates_per_name"]
        = benchmark::Counter(double(found) / double(state.iterations()));
}
BENCHMARK(candidatesOfAName)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The table is found beside the executable, which needs the application object.
    return benchMain<QCoreApplication>(argc, argv);
}
