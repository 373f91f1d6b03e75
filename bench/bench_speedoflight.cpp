// The speed-of-light check of a 30-hop route, the length of a long real trace.
//
// plausibleRoute: Frankfurt to San Francisco over London, New York and Chicago, believable times,
// one hop without a location and one without a time, so that no pair is broken (the common case).
// everyPairBroken: 30 hops spread over the globe that all answered within a millisecond, so that
// every pair breaks the rule, nothing tells the hops apart, and every hop is undecided.
// everyPairBrokenMost: the same with 255 hops, the most the route model checks (the most work the
// check can do).
#include "core/trace/SpeedOfLight.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using SpeedOfLight::HopSample;

namespace {

constexpr int kHops = 30;

QList<HopSample> plausibleHops()
{
    struct Leg {
        const char* place;
        double latitude;
        double longitude;
        double firstMs;
    };
    // Each leg's hops start at firstMs and add 0.5 ms a hop.
    const Leg legs[] = {
        { "Frankfurt", 50.1109, 8.6821, 0.4 },
        { "London", 51.5074, -0.1278, 8.0 },
        { "New York", 40.7128, -74.0060, 72.0 },
        { "Chicago", 41.8781, -87.6298, 90.0 },
        { "San Francisco", 37.7749, -122.4194, 140.0 },
    };
    QList<HopSample> hops;
    for (int i = 0; i < kHops; ++i) {
        const Leg& leg = legs[i / 6];
        HopSample hop { i + 1, true, true, leg.latitude, leg.longitude,
            QString::fromUtf8(leg.place), leg.firstMs + (i % 6) * 0.5 };
        if (i == 9)
            hop.located = false;
        if (i == 17)
            hop.timeMs.reset();
        hops.append(hop);
    }
    return hops;
}

QList<HopSample> spreadHops(int count)
{
    QList<HopSample> hops;
    for (int i = 0; i < count; ++i) {
        // Latitudes from -72.5 to 72.5 at least 0.57 degrees apart: every pair is at least 63 km
        // apart, beyond the 60 km that two times under 0.3 ms allow.
        const double latitude = -72.5 + 145.0 * i / (count - 1);
        const double longitude = -180.0 + 12.0 * i;
        hops.append({ i + 1, true, true, latitude, longitude, QStringLiteral("Place %1").arg(i + 1),
            0.2 + 0.1 * i / count });
    }
    return hops;
}

void run(benchmark::State& state, const QList<HopSample>& hops, bool everyHopUndecided)
{
    const QList<SpeedOfLight::Verdict> first = SpeedOfLight::check(hops);
    const auto undecided = std::count_if(first.cbegin(), first.cend(),
        [](const SpeedOfLight::Verdict& verdict) { return verdict.undecided; });
    const auto doubtful = std::count_if(first.cbegin(), first.cend(),
        [](const SpeedOfLight::Verdict& verdict) { return verdict.doubtful; });
    if (doubtful != 0 || undecided != (everyHopUndecided ? hops.size() : 0)) {
        state.SkipWithError("the route was not judged as expected");
        return;
    }
    for (auto _ : state) {
        const QList<SpeedOfLight::Verdict> verdicts = SpeedOfLight::check(hops);
        benchmark::DoNotOptimize(verdicts.constData());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * hops.size());
}

void plausibleRoute(benchmark::State& state)
{
    run(state, plausibleHops(), false);
}

void everyPairBroken(benchmark::State& state)
{
    run(state, spreadHops(kHops), true);
}

void everyPairBrokenMost(benchmark::State& state)
{
    run(state, spreadHops(255), true);
}

} // namespace

BENCHMARK(plausibleRoute)->Unit(benchmark::kMicrosecond);
BENCHMARK(everyPairBroken)->Unit(benchmark::kMicrosecond);
BENCHMARK(everyPairBrokenMost)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
