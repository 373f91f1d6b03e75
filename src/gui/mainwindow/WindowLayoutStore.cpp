#include "WindowLayoutStore.h"

#include "core/map/MapView.h"
#include "gui/kit/ListBox.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>

namespace WindowLayoutStore {

namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kSplitter = QStringLiteral("window/splitter");
const QString kStyle = QStringLiteral("map/style");
const QString kPan = QStringLiteral("map/pan");
const QString kShownColumns = QStringLiteral("list/shownColumns");
const QString kRingDoubtful = QStringLiteral("map/ringDoubtful");
const QString kRingByLoss = QStringLiteral("map/ringByLoss");
const QString kFitMap = QStringLiteral("map/fit");
const QString kZoom = QStringLiteral("map/zoom");
const QString kEast = QStringLiteral("map/east");
const QString kTop = QStringLiteral("map/top");
const QString kNumberHops = QStringLiteral("map/numberHops");
const QString kTraceEveryPath = QStringLiteral("list/traceEveryPath");

// A zoomed view as it was left; numbers out of range leave the pan bar's strip at zoom 1.
void restoreView(const QSettings& settings, MapView& view)
{
    view.fit = settings.value(kFitMap, false).toBool();
    bool ok = false;
    const double zoom = settings.value(kZoom).toDouble(&ok);
    if (!ok || !(zoom > 1.0 && zoom <= MapView::kMaxZoom))
        return;
    const double east = settings.value(kEast).toDouble(&ok);
    if (!ok || !(east >= 0.0 && east < 1.0))
        return;
    const double top = settings.value(kTop).toDouble(&ok);
    if (!ok || !(top >= 0.0 && top < 720.0))
        return;
    view.zoom = zoom;
    view.east = east;
    view.top = top;
}

} // namespace

bool restore(const Controls& controls, const QString& file)
{
    if (!QFileInfo(file).isFile())
        return false;
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    const bool placed = controls.window->restoreGeometry(settings.value(kGeometry).toByteArray());
    controls.splitter->restoreState(settings.value(kSplitter).toByteArray());
    bool ok = false;
    const int style = settings.value(kStyle).toInt(&ok);
    if (ok && style >= 0 && style < controls.style->count())
        controls.style->setCurrentIndex(style);
    const int pan = settings.value(kPan).toInt(&ok);
    if (ok)
        controls.pan->setValue(pan);
    if (controls.ringDoubtful)
        *controls.ringDoubtful = settings.value(kRingDoubtful, false).toBool();
    if (controls.ringByLoss)
        *controls.ringByLoss = settings.value(kRingByLoss, false).toBool();
    if (controls.traceEveryPath)
        *controls.traceEveryPath = settings.value(kTraceEveryPath, false).toBool();
    if (controls.numberHops)
        *controls.numberHops = settings.value(kNumberHops, false).toBool();
    if (controls.mapView)
        restoreView(settings, *controls.mapView);
    QList<int> shown;
    for (const QString& text : settings.value(kShownColumns).toStringList()) {
        const int column = text.toInt(&ok);
        if (ok && column >= 0 && column < controls.list->columnCount())
            shown.append(column);
    }
    // A list with no column at all would be no use: then the default columns stay.
    if (!shown.isEmpty()) {
        for (int column = 0; column < controls.list->columnCount(); ++column)
            controls.list->setColumnShown(column, shown.contains(column));
    }
    return placed;
}

bool save(const Controls& controls, const QString& file)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(kGeometry, controls.window->saveGeometry());
    settings.setValue(kSplitter, controls.splitter->saveState());
    settings.setValue(kStyle, controls.style->currentIndex());
    settings.setValue(kPan, controls.pan->value());
    if (controls.ringDoubtful)
        settings.setValue(kRingDoubtful, *controls.ringDoubtful);
    if (controls.ringByLoss)
        settings.setValue(kRingByLoss, *controls.ringByLoss);
    if (controls.traceEveryPath)
        settings.setValue(kTraceEveryPath, *controls.traceEveryPath);
    if (controls.numberHops)
        settings.setValue(kNumberHops, *controls.numberHops);
    if (const MapView* view = controls.mapView) {
        settings.setValue(kFitMap, view->fit);
        settings.setValue(kZoom, view->zoom);
        settings.setValue(kEast, view->east);
        settings.setValue(kTop, view->top);
    }
    QStringList shown;
    for (int column = 0; column < controls.list->columnCount(); ++column)
        if (controls.list->isColumnShown(column))
            shown.append(QString::number(column));
    settings.setValue(kShownColumns, shown);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace WindowLayoutStore
