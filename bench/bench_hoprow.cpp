// From a hop line reaching the main window to its row filled by the local database: the
// whole path through the hop filter, the queue, the event loop and the lookup.
#include "common/BenchMain.h"
#include "core/geo/GeoDatabase.h"
#include "core/geo/MmdbGeoSource.h"
#include "gui/kit/ListBox.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

void hopRowFilled(benchmark::State& state)
{
    const GeoDatabasePaths paths = GeoDatabase::find();
    if (!QFileInfo::exists(paths.ipv4)) {
        state.SkipWithError("the DB-IP database is not installed: run tools/fetch_geodb.sh");
        return;
    }
    Window1 window;
    window.setCaida(new MmdbGeoSource(paths));
    int i = 0;
    for (auto _ : state) {
        const QString address = QStringLiteral("8.8.%1.%2").arg((i / 250) % 250).arg(i % 250 + 1);
        ++i;
        window.lastip.clear();
        window.ListBox1->DeleteAllRows();
        const int located = window.placecount;
        window.TraceRoute1_GotStep(address, QString());
        while (window.placecount == located)
            QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(hopRowFilled)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchMain<QApplication>(argc, argv);
}
