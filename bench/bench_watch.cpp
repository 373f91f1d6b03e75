// Watching a route: merging one cycle of hop lines into the model, and the memory a long
// watch holds.
#include "common/BenchMain.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

constexpr int kHops = 30;

QByteArray cycleLines(int cycle)
{
    QByteArray lines;
    for (int hop = 1; hop <= kHops; ++hop) {
        const double first = hop * 1.5 + (cycle % 7) * 0.01;
        // Every fifth hop loses a probe, every seventh cycle changes an address.
        const QByteArray second
            = hop % 5 == 0 ? QByteArray("*") : QByteArray::number(first + 0.2, 'f', 3) + " ms";
        const int last = (hop % 3 == 0 && cycle % 7 == 0) ? 200 + hop : hop;
        lines += ' ' + QByteArray::number(hop) + "  203.0.113." + QByteArray::number(last) + "  "
            + QByteArray::number(first, 'f', 3) + " ms  " + second + "\r\n";
    }
    return lines;
}

// A tool that ends at once, so that each cycle's start costs little and prints nothing.
struct QuietTool {
    QTemporaryDir bin;
    QuietTool()
    {
        QFile tool(bin.filePath(QStringLiteral("traceroute")));
        tool.open(QIODevice::WriteOnly);
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin"));
        return environment;
    }
};

long residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void mergeOneCycle(benchmark::State& state)
{
    QuietTool tool;
    RouteModel route;
    route.tracer()->setEnvironment(tool.environment());
    route.start(QStringLiteral("x"));
    route.tracer()->Close();
    route.tracer()->feed(cycleLines(1));
    int cycle = 1;
    for (auto _ : state) {
        state.PauseTiming();
        route.startCycle();
        route.tracer()->Close();
        // What the event loop would do between cycles: the ended command's objects go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QByteArray lines = cycleLines(++cycle);
        state.ResumeTiming();
        route.tracer()->feed(lines);
    }
    state.counters["hops"] = double(route.hops().size());
}

// Memory after many cycles: the statistics are running sums, the history is bounded.
void longWatchMemory(benchmark::State& state)
{
    QuietTool tool;
    for (auto _ : state) {
        RouteModel route;
        route.tracer()->setEnvironment(tool.environment());
        route.start(QStringLiteral("x"));
        route.tracer()->Close();
        route.tracer()->feed(cycleLines(1));
        long afterFirst = 0;
        for (int cycle = 2; cycle <= 10000; ++cycle) {
            route.startCycle();
            route.tracer()->Close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            route.tracer()->feed(cycleLines(cycle));
            if (cycle == 200)
                afterFirst = residentKilobytes();
        }
        state.counters["rss_growth_kb_after_200_cycles"] = double(residentKilobytes() - afterFirst);
        state.counters["hops"] = double(route.hops().size());
    }
}

} // namespace

BENCHMARK(mergeOneCycle)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(longWatchMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return benchMain<QCoreApplication>(argc, argv);
}
