// How fast the tracer turns traceroute's output into hops: a 10,000-line output fed in
// 4 KiB pieces, as a pseudo-terminal delivers it.
#include "core/trace/TraceRoute.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray tracerOutput(int lines)
{
    QByteArray output
        = "traceroute to 198.51.100.7 (198.51.100.7), 30 hops max, 60 byte packets\r\n";
    for (int i = 1; i <= lines; ++i) {
        output += ' ' + QByteArray::number(i % 64 + 1) + "  203.0.113."
            + QByteArray::number(i % 250) + "  " + QByteArray::number(i % 90 + 0.123, 'f', 3)
            + " ms  " + QByteArray::number(i % 80 + 0.456, 'f', 3) + " ms\r\n";
    }
    return output;
}

void parseInPieces(benchmark::State& state)
{
    constexpr int kLines = 10000;
    const QByteArray output = tracerOutput(kLines);
    const qsizetype piece = state.range(0);
    for (auto _ : state) {
        // A new tracer for each pass keeps unfinished text or hops from carrying over; its
        // construction is timed too.
        TraceRoute tracer;
        int steps = 0;
        QObject::connect(&tracer, &TraceRoute::GotStep, &tracer,
            [&steps](const QString&, const QString&) { ++steps; });
        // Cuts ignore line ends, so the tracer must join split lines; the last piece may be
        // shorter.
        for (qsizetype at = 0; at < output.size(); at += piece)
            tracer.feed(output.mid(at, piece));
        benchmark::DoNotOptimize(steps);
        // Equality means one GotStep per hop line and none for the header.
        if (steps != kLines)
            state.SkipWithError("lost hops");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    // kIsRate divides the total lines by the measured time.
    state.counters["lines/s"]
        = benchmark::Counter(double(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(parseInPieces)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
