// The route model from the tool's output to located hops, and the JSON report of a route.
//
// traceAndLocate: hop lines with distinct public addresses reach the model in 4 KiB pieces,
// as a pseudo-terminal delivers them, while the local DB-IP database answers each listed hop
// from the event loop; timed from the first piece to the last hop located, and given per hop
// at 1,000 and 10,000 hops, so that any growth with the length of the list shows.
// traceOnly: the same output parsed and listed with no source, no event loop.
// reportJson: ReportFormats::json of a 30-hop route whose lookups have all been answered.
#include "ScriptedGeoSource.h"
#include "common/BenchMain.h"
#include "core/cli/ReportFormats.h"
#include "core/geo/GeoDatabase.h"
#include "core/geo/GeoSource.h"
#include "core/geo/MmdbGeoSource.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

constexpr qsizetype kPiece = 4096;

// " N  8.8.a.b  1.234 ms  1.200 ms" for hop N, every address a different one.
QList<QByteArray> outputInPieces(int hops)
{
    QByteArray output = "traceroute to 8.8.8.8 (8.8.8.8), 30 hops max, 60 byte packets\r\n";
    for (int i = 0; i < hops; ++i) {
        output += ' ' + QByteArray::number(i + 1) + "  8.8." + QByteArray::number(i / 250) + '.'
            + QByteArray::number(i % 250 + 1) + "  1.234 ms  1.200 ms\r\n";
    }
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < output.size(); at += kPiece)
        pieces.append(output.mid(at, kPiece));
    return pieces;
}

void setPerHopCounters(benchmark::State& state, double totalSeconds, int hops)
{
    const double handled = double(state.iterations()) * hops;
    state.SetItemsProcessed(static_cast<int64_t>(handled));
    state.counters["hops"] = hops;
    state.counters["us_per_hop"] = handled > 0 ? totalSeconds * 1e6 / handled : 0;
}

void traceAndLocate(benchmark::State& state)
{
    const int hops = static_cast<int>(state.range(0));
    const GeoDatabasePaths paths = GeoDatabase::find();
    if (!QFileInfo::exists(paths.ipv4)) {
        state.SkipWithError("the DB-IP database is not installed: run tools/fetch_geodb.sh");
        return;
    }
    const QList<QByteArray> pieces = outputInPieces(hops);
    double totalSeconds = 0;
    for (auto _ : state) {
        RouteModel model;
        auto* source = new MmdbGeoSource(paths);
        model.setSource(source);
        if (!source->availability()) {
            state.SkipWithError(qPrintable(source->availability().error()));
            return;
        }
        int listed = 0;
        QObject::connect(&model, &RouteModel::hopListed, &model, [&listed] { ++listed; });
        QEventLoop loop;
        qsizetype next = 0;
        const auto done = [&] { return next == pieces.size() && model.locatedCount() == listed; };
        QObject::connect(&model, &RouteModel::hopLocated, &loop, [&] {
            if (done())
                loop.quit();
        });
        // Each piece comes from the event loop, between the answers, as reads of the terminal
        // do.
        std::function<void()> feedNext = [&] {
            model.tracer()->feed(pieces.at(next++));
            if (next < pieces.size())
                QTimer::singleShot(0, &model, feedNext);
            else if (done())
                loop.quit();
        };

        QElapsedTimer clock;
        clock.start();
        feedNext();
        loop.exec();
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;

        if (listed != hops || model.locatedCount() != hops) {
            state.SkipWithError("not every hop was listed and located");
            return;
        }
        // The hops lie in 8.8.0.0/16; a located hop without a country would be a wrong answer.
        if (model.hops().last().location.country.isEmpty()) {
            state.SkipWithError("the database gave no country for the last hop");
            return;
        }
    }
    setPerHopCounters(state, totalSeconds, hops);
}

void traceOnly(benchmark::State& state)
{
    const int hops = static_cast<int>(state.range(0));
    const QList<QByteArray> pieces = outputInPieces(hops);
    double totalSeconds = 0;
    for (auto _ : state) {
        RouteModel model;
        int listed = 0;
        QObject::connect(&model, &RouteModel::hopListed, &model, [&listed] { ++listed; });

        QElapsedTimer clock;
        clock.start();
        for (const QByteArray& piece : pieces)
            model.tracer()->feed(piece);
        const double seconds = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;

        if (listed != hops || model.hops().size() != hops) {
            state.SkipWithError("not every hop was listed");
            return;
        }
    }
    setPerHopCounters(state, totalSeconds, hops);
}

// Answers every address at once, from QueueLocation itself, with a place of its own.
ScriptedGeoSource* instantSource()
{
    auto* source = new ScriptedGeoSource(ScriptedGeoSource::Answers::AtOnce);
    source->name = QStringLiteral("DB-IP");
    source->place = [answered = 0](const QString& address) mutable {
        ++answered;
        return GeoLocation { address, QStringLiteral("City %1").arg(answered),
            QStringLiteral("State %1").arg(answered), QStringLiteral("US"),
            QString::number(30.0 + answered * 0.731, 'f', 4),
            QString::number(-120.0 + answered * 1.377, 'f', 4) };
    };
    return source;
}

// A 30-hop route as traceroute prints it: a private first hop, two silent hops, one with a
// lost probe, one that says "!H", the rest public, the last the destination.
QByteArray thirtyHopOutput()
{
    QByteArray output
        = "traceroute to 198.51.100.30 (198.51.100.30), 30 hops max, 60 byte packets\r\n";
    for (int n = 1; n <= 30; ++n) {
        const QByteArray number = (n < 10 ? "  " : " ") + QByteArray::number(n);
        const QByteArray rtt1 = QByteArray::number(0.5 + n * 1.913, 'f', 3);
        const QByteArray rtt2 = QByteArray::number(0.4 + n * 1.877, 'f', 3);
        QByteArray address = "203.0.113." + QByteArray::number(n);
        if (n == 1)
            address = "192.168.1.1";
        else if (n == 30)
            address = "198.51.100.30";
        if (n == 7 || n == 8)
            output += number + "  * *\r\n";
        else if (n == 12)
            output += number + "  " + address + "  " + rtt1 + " ms *\r\n";
        else if (n == 20)
            output += number + "  " + address + "  " + rtt1 + " ms !H  " + rtt2 + " ms !H\r\n";
        else
            output += number + "  " + address + "  " + rtt1 + " ms  " + rtt2 + " ms\r\n";
    }
    return output;
}

void reportJson(benchmark::State& state)
{
    RouteModel model;
    model.setSource(instantSource());
    model.tracer()->feed(thirtyHopOutput());
    // The tool's end, as the shell reports it: the model records how the trace ended.
    emit model.tracer()->Completed();
    if (model.hops().size() != 30 || !model.isFinished() || !model.reached()
        || model.locatedCount() == 0) {
        state.SkipWithError("the 30-hop route was not recorded as expected");
        return;
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray json = ReportFormats::json(model);
        bytes = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["located"] = model.locatedCount();
    state.counters["json_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(traceAndLocate)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("hops")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(traceOnly)->Arg(1000)->Arg(10000)->ArgName("hops")->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(reportJson)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The database is found beside the executable, which needs the application object.
    return benchMain<QCoreApplication>(argc, argv);
}
