// The main window while it watches a route of six hops, a cycle a second: the share of a core
// that its process takes (the tool's own processes are not counted). On the offscreen platform
// unless QT_QPA_PLATFORM says otherwise, for instance xcb on an Xvfb display.
#include "ScriptedGeoSource.h"
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "common/BenchMain.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int kSeconds = 20;

// Six hops a moment apart, as the real tool prints them; the second loses a probe in every
// other cycle.
const QByteArray kSixHops
    = "n=$(cat \"$0.n\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$0.n\"\n"
      "if [ $((n % 2)) -eq 1 ]; then two='2 ms  *'; else two='2 ms  2 ms'; fi\n"
      "echo 'traceroute to x (198.51.100.7), 30 hops max'\n"
      "printf ' 1  203.0.113.1  1 ms  1 ms\\n'; sleep 0.05\n"
      "printf \" 2  203.0.113.2  $two\\n\"; sleep 0.05\n"
      "printf ' 3  198.51.100.3  3 ms  3 ms\\n'; sleep 0.05\n"
      "printf ' 4  198.51.100.4  4 ms  4 ms\\n'; sleep 0.05\n"
      "printf ' 5  198.51.100.5  5 ms  5 ms\\n'; sleep 0.05\n"
      "printf ' 6  198.51.100.7  6 ms  6 ms\\n'";

double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void windowDuringWatch(benchmark::State& state)
{
    TempHome home;
    StandInTraceroute tool(kSixHops);
    Window1 window;
    window.setCaida(new ScriptedGeoSource(ScriptedGeoSource::Answers::AtOnce));
    window.TraceRoute1->setEnvironment(tool.environment());
    window.show();
    window.EditField1->setText(QStringLiteral("x"));
    window.startWatch();
    // The first cycle lists and locates the hops; the later ones are the watch's steady state.
    QElapsedTimer started;
    started.start();
    while (window.route().cycle() < 2 && started.elapsed() < 10000)
        runFor(50);
    if (window.route().cycle() < 2) {
        state.SkipWithError("the watch did not reach its second cycle");
        return;
    }
    for (auto _ : state) {
        const int firstCycle = window.route().cycle();
        const double cpu = processSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(kSeconds * 1000);
        state.counters["core_percent"]
            = 100.0 * (processSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
        state.counters["cycles"] = double(window.route().cycle() - firstCycle);
    }
    window.buttons_Action(1);
}

} // namespace

BENCHMARK(windowDuringWatch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchMain<QApplication>(argc, argv);
}
