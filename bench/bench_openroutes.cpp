// The main window opening 10,000 RIPE Atlas results of 30 hops from 500 probes: from the call
// until the first route fills the list and every route's places have been found with the local
// database, so that the map draws them all; and switching the shown route once they are. On
// the offscreen platform unless QT_QPA_PLATFORM says otherwise; names go to the tests' loopback
// resolver.
#include "TempHome.h"
#include "common/BenchMain.h"
#include "core/geo/GeoDatabase.h"
#include "core/geo/MmdbGeoSource.h"
#include "core/trace/RouteModel.h"
#include "gui/mainwindow/HopListExtras.h"
#include "gui/mainwindow/OpenRoutes.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kResults = 10000;
constexpr int kHops = 30;

// Addresses spread over the world's networks, so that the database answers with many places.
QByteArray address(int hop, int index)
{
    return QByteArray::number(1 + (hop * 37 + index % 50) % 220) + '.'
        + QByteArray::number((hop * 11 + index) % 250) + '.' + QByteArray::number(hop) + '.'
        + QByteArray::number(1 + index % 200);
}

QByteArray atlasResult(int index)
{
    QByteArray hops;
    for (int hop = 1; hop <= kHops; ++hop) {
        QByteArray replies;
        for (int probe = 0; probe < 3; ++probe)
            replies += (probe > 0 ? "," : "") + QByteArray(R"({"from":")") + address(hop, index)
                + R"(","ttl":64,"size":76,"rtt":)" + QByteArray::number(hop * 1.7 + probe, 'f', 3)
                + '}';
        hops += (hop > 1 ? "," : "") + QByteArray(R"({"hop":)") + QByteArray::number(hop)
            + R"(,"result":[)" + replies + "]}";
    }
    return R"({"fw":5080,"dst_name":"example.net","dst_addr":"192.0.2.9","src_addr":"10.0.0.5","proto":"UDP","af":4,"result":[)"
        + hops + R"(],"msm_id":5001,"prb_id":)" + QByteArray::number(6000 + index % 500)
        + R"(,"timestamp":)" + QByteArray::number(1797595200 + index) + R"(,"type":"traceroute"})";
}

QString resultsFile(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("atlas.jsonl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < kResults; ++i)
        file.write(atlasResult(i) + '\n');
    return path;
}

void openTenThousandRoutes(benchmark::State& state)
{
    const GeoDatabasePaths database = GeoDatabase::find();
    if (!QFile::exists(database.ipv4)) {
        state.SkipWithError("no local database: hopscope --update-data");
        return;
    }
    TempHome home;
    QTemporaryDir folder;
    const QString file = resultsFile(folder);
    if (file.isEmpty()) {
        state.SkipWithError("cannot write the results");
        return;
    }
    Window1 window;
    window.setCaida(new MmdbGeoSource(database));
    window.setOtherRoutesSource(new MmdbGeoSource(database));
    window.show();
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        window.openRouteFiles({ file });
        // Read, and the first route shown.
        state.counters["read_ms"] = double(wall.elapsed());
        while (!window.openRoutes().allLocated() || !window.route().isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.counters["open_ms"] = double(wall.elapsed());
        state.counters["routes"] = window.openRoutes().count();
        int located = 0;
        for (int i = 0; i < window.openRoutes().count(); ++i)
            located += window.openRoutes().at(i).places.size() > 1;
        state.counters["routes_on_map"] = located;
        // Drawing every route: the lines joined anew, as after more places came, and painted.
        wall.restart();
        window.showOpenRoute(0);
        window.repaint();
        state.counters["redraw_ms"] = double(wall.elapsed());
        wall.restart();
        window.showOpenRoute(kResults / 2);
        while (!window.route().isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.repaint();
        state.counters["switch_ms"] = double(wall.elapsed());
        // The list's menu with Show Route's 10,000 items, laid out as it opens.
        wall.restart();
        {
            QMenu menu;
            window.hopList().fillListMenu(menu);
            if (QMenu* routes = menu.findChild<QMenu*>(QStringLiteral("ShowRoute")))
                routes->sizeHint();
        }
        state.counters["menu_ms"] = double(wall.elapsed());
    }
}

} // namespace

BENCHMARK(openTenThousandRoutes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("HOPSCOPE_RESOLV_CONF"))
        qputenv("HOPSCOPE_RESOLV_CONF",
            QByteArray(HOPSCOPE_SOURCE_DIR) + "/tests/data/names/loopback-resolv.conf");
    return benchMain<QApplication>(argc, argv);
}
