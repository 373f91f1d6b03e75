#include "HopListExtras.h"

#include "core/base/Text.h"
#include "core/trace/RouteModel.h"
#include "gui/kit/ListBox.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace {

// Three decimals, so 12.3456 gives "12.346 ms". A probe without a time gives "*", the mark
// traceroute itself prints.
QString milliseconds(const Probe& probe)
{
    return probe.rttMs ? QString::number(*probe.rttMs, 'f', 3) + QStringLiteral(" ms")
                       : QStringLiteral("*");
}

// An annotation follows its own probe's time after a space, as in "1.200 ms, *, 1.350 ms !H".
QString times(const Hop& hop)
{
    QStringList parts;
    for (const Probe& probe : hop.probes)
        parts.append(milliseconds(probe)
            + (probe.annotation.isEmpty() ? QString() : QLatin1Char(' ') + probe.annotation));
    return parts.join(QStringLiteral(", "));
}

// Over every cycle of a watch; for one trace, its probes.
QString percent(std::optional<double> value)
{
    return value ? QString::number(*value, 'f', 0) + QLatin1Char('%') : QString();
}

QString loss(const Hop& hop)
{
    return percent(hop.statistics.sent() > 0 ? hop.statistics.lossPercent() : hop.lossPercent());
}

// The recent times as a line of bars, lowest to highest: a sparkline in text.
QString sparkline(const QList<double>& times)
{
    static const QString bars = QStringLiteral("\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588");
    // A single time has no trend to show, and with an empty list the iterators below could not be
    // dereferenced.
    if (times.size() < 2)
        return {};
    const auto [low, high] = std::minmax_element(times.cbegin(), times.cend());
    QString line;
    for (const double time : times) {
        // Equal times would divide by zero, so they all get the lowest bar. Otherwise the share is
        // rounded to one of eight bars: for 10, 20 and 30 the shares are 0, 0.5 and 1, and the
        // indexes int(0.5) = 0, int(4.0) = 4 and int(7.5) = 7.
        const double share = *high > *low ? (time - *low) / (*high - *low) : 0.0;
        line += bars.at(qBound(0, int(share * (bars.size() - 1) + 0.5), int(bars.size()) - 1));
    }
    return line;
}

// "1,200 km"
QString kilometres(double km)
{
    return QLocale(QLocale::English).toString(qint64(std::llround(km))) + QStringLiteral(" km");
}

// A missing statistic is "-", apart from the "*" of a probe that has no time.
QString optionalMs(std::optional<double> value)
{
    return value ? QString::number(*value, 'f', 3) + QStringLiteral(" ms") : QStringLiteral("-");
}

} // namespace

HopListExtras::HopListExtras(ListBox* list, const RouteModel& route, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_route(route)
{
    m_list->setColumnCount(ColumnCount);
    m_list->headerItem()->setText(HopColumn, QStringLiteral("Hop"));
    m_list->headerItem()->setText(TimesColumn, QStringLiteral("Times"));
    m_list->headerItem()->setText(LossColumn, QStringLiteral("Loss"));
    m_list->headerItem()->setText(AsColumn, QStringLiteral("AS"));
    m_list->headerItem()->setText(NameColumn, QStringLiteral("Name"));
    // Shown, the hop's number leads the row.
    m_list->header()->moveSection(m_list->header()->visualIndex(HopColumn), 0);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_list->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list->header(), &QHeaderView::customContextMenuRequested, this,
        &HopListExtras::showHeaderMenu);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &HopListExtras::showListMenu);

    // The list's own keys: the menu bar's Edit items stay those of the text fields.
    auto* copy = new QShortcut(QKeySequence::Copy, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &HopListExtras::copyRows);
    auto* all
        = new QShortcut(QKeySequence::SelectAll, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(all, &QShortcut::activated, m_list, &QAbstractItemView::selectAll);
    auto* save = new QShortcut(QKeySequence::Save, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(save, &QShortcut::activated, this, &HopListExtras::saveRouteRequested);
}

void HopListExtras::rowAdded(int row, int hopIndex)
{
    // Rows that were never announced are filled with -1, "no hop". Announcing row 2 with hop 5 on
    // an empty list gives -1, -1, 5.
    while (m_rowHops.size() < row)
        m_rowHops.append(-1);
    if (m_rowHops.size() == row)
        m_rowHops.append(hopIndex);
    else
        m_rowHops[row] = hopIndex;
    // The first row of a hop keeps it: if hop 3 is shown in rows 3 and 7, rowOfHop(3) stays 3.
    if (!m_hopRows.contains(hopIndex))
        m_hopRows.insert(hopIndex, row);
    rowChanged(row);
}

// For changes that may touch several hops at once. Rows without a hop are passed over in
// rowChanged.
void HopListExtras::allRowsChanged()
{
    for (int row = 0; row < m_rowHops.size(); ++row)
        rowChanged(row);
}

int HopListExtras::hopOfRow(int row) const
{
    return row >= 0 && row < m_rowHops.size() ? m_rowHops.at(row) : -1;
}

void HopListExtras::rowChanged(int row)
{
    const int index = hopOfRow(row);
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (index < 0 || index >= m_route.hops().size() || !item)
        return;
    const Hop& hop = m_route.hops().at(index);
    item->setText(HopColumn, numberText(hop));
    item->setText(TimesColumn, times(hop));
    item->setText(LossColumn, loss(hop));
    item->setText(
        AsColumn, hop.owner ? QStringLiteral("AS%1").arg(hop.owner->asNumber) : QString());
    item->setText(NameColumn, hop.name);
    const QString tip = details(hop);
    for (int column = 0; column < ColumnCount; ++column)
        item->setToolTip(column, tip);
}

QString HopListExtras::numberText(const Hop& hop)
{
    const QString number = QString::number(hop.number);
    return hop.alternatives.isEmpty()
        ? number
        : QStringLiteral("%1 +%2").arg(number).arg(hop.alternatives.size());
}

QString HopListExtras::details(const Hop& hop)
{
    QStringList lines = { QStringLiteral("Hop %1").arg(hop.number) };
    if (!hop.name.isEmpty())
        lines.append(QStringLiteral("Name: %1").arg(hop.name));
    for (const Probe& probe : hop.probes)
        lines.append(
            QStringLiteral("%1  %2").arg(
                probe.answered() ? probe.address : QStringLiteral("no answer"),
                probe.timeOutOfRange ? QStringLiteral("no time: the tool gave a value out of range")
                                     : milliseconds(probe))
            + (probe.annotation.isEmpty() ? QString() : QLatin1Char(' ') + probe.annotation));
    if (!hop.probes.isEmpty())
        lines.append(QStringLiteral("Loss: %1").arg(loss(hop)));
    const HopStatistics& s = hop.statistics;
    if (s.sent() > int(hop.probes.size())) {
        lines.append(QStringLiteral("Sent %1, answered %2").arg(s.sent()).arg(s.answered()));
        lines.append(QStringLiteral("Last %1, average %2, best %3, worst %4, jitter %5")
                         .arg(optionalMs(s.last()), optionalMs(s.average()), optionalMs(s.best()),
                             optionalMs(s.worst()), optionalMs(s.jitter())));
        // The last few dozen times: enough to see a trend in a tooltip.
        const QString recent
            = sparkline(s.recent().mid(qMax<qsizetype>(0, s.recent().size() - 40)));
        if (!recent.isEmpty())
            lines.append(QStringLiteral("Recent: ") + recent);
    }
    if (hop.owner)
        lines.append(
            QStringLiteral("Owner: AS%1 %2").arg(hop.owner->asNumber).arg(hop.owner->organisation));
    if (hop.doubtful)
        lines.append(QStringLiteral("Doubtful place: %1").arg(hop.doubtReason));
    else if (!hop.doubtReason.isEmpty())
        lines.append(QStringLiteral("Uncertain place: %1").arg(hop.doubtReason));
    if (hop.doubtful && hop.reach)
        lines.append(QStringLiteral("Its time allows it within %1 of hop %2")
                         .arg(kilometres(hop.reach->radiusKm))
                         .arg(hop.reach->nearHop));
    for (const HopAlternative& other : hop.alternatives) {
        QStringList flows;
        for (const int flow : other.flows)
            flows.append(QString::number(flow + 1));
        const HopStatistics& branch = other.statistics;
        lines.append(QStringLiteral("Also %1, on path %2")
                         .arg(other.address, flows.join(QStringLiteral(", ")))
            + (branch.sent() > 0
                    ? QStringLiteral(": loss %1, average %2, best %3, worst %4")
                          .arg(percent(branch.lossPercent()), optionalMs(branch.average()),
                              optionalMs(branch.best()), optionalMs(branch.worst()))
                    : QString()));
    }
    if (hop.addresses.size() > 1)
        lines.append(
            QStringLiteral("Answered from %1").arg(hop.addresses.join(QStringLiteral(", "))));
    switch (hop.lookup) {
    case Hop::Lookup::Answered: {
        const GeoLocation& place = hop.location;
        QStringList where;
        for (const QString& part : { place.city, place.state, place.country })
            if (!part.trimmed().isEmpty())
                where.append(part.trimmed());
        lines.append(
            where.isEmpty() ? QStringLiteral("Place unknown") : where.join(QStringLiteral(", ")));
        if (place.outOfRange())
            lines.append(QStringLiteral(
                "No latitude and longitude: the geolocation server gave a value out of range"));
        else if (!place.latitude.isEmpty() || !place.longitude.isEmpty())
            lines.append(
                QStringLiteral("Latitude %1, longitude %2").arg(place.latitude, place.longitude));
        // The name's place stands in for the database's, which is kept beside it.
        if (!hop.locationReason.isEmpty())
            lines.append(QStringLiteral("Placed by its name: %1").arg(hop.locationReason));
        if (hop.databaseLocation) {
            QStringList database;
            for (const QString& part : { hop.databaseLocation->city, hop.databaseLocation->state,
                     hop.databaseLocation->country })
                if (!part.trimmed().isEmpty())
                    database.append(part.trimmed());
            lines.append(QStringLiteral("%1 gave %2")
                             .arg(hop.databaseSource,
                                 database.isEmpty() ? QStringLiteral("no place")
                                                    : database.join(QStringLiteral(", "))));
        }
        break;
    }
    case Hop::Lookup::Pending:
        lines.append(QStringLiteral("Locating..."));
        break;
    case Hop::Lookup::Unanswered:
        lines.append(QStringLiteral("No answer from the geolocation server"));
        break;
    case Hop::Lookup::None:
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

QString HopListExtras::rowsAsText() const
{
    QList<int> columns;
    QStringList heading;
    // In the order they are shown.
    for (int place = 0; place < m_list->columnCount(); ++place) {
        const int column = m_list->header()->logicalIndex(place);
        if (!m_list->isColumnShown(column))
            continue;
        columns.append(column);
        heading.append(m_list->headerItem()->text(column));
    }
    QStringList lines = { heading.join(QLatin1Char('\t')) };
    const bool onlySelected = !m_list->selectedItems().isEmpty();
    for (int row = 0; row < m_list->ListCount(); ++row) {
        const QTreeWidgetItem* item = m_list->topLevelItem(row);
        if (onlySelected && !item->isSelected())
            continue;
        QStringList cells;
        for (const int column : std::as_const(columns))
            cells.append(Text::Plain(item->text(column)));
        lines.append(cells.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void HopListExtras::copyRows() const
{
    QGuiApplication::clipboard()->setText(rowsAsText());
}

void HopListExtras::showHeaderMenu(const QPoint& at)
{
    QMenu menu;
    for (int column = 0; column < m_list->columnCount(); ++column) {
        QAction* action = menu.addAction(m_list->headerItem()->text(column));
        action->setCheckable(true);
        // Set before the connection is made, so that showing the menu does not itself count as a
        // toggle.
        action->setChecked(m_list->isColumnShown(column));
        connect(action, &QAction::toggled, m_list,
            [this, column](bool shown) { m_list->setColumnShown(column, shown); });
    }
    menu.exec(m_list->header()->mapToGlobal(at));
}

void HopListExtras::showListMenu(const QPoint& at)
{
    QMenu menu;
    fillListMenu(menu);
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

void HopListExtras::fillListMenu(QMenu& menu)
{
    menu.setObjectName(QStringLiteral("HopListMenu"));
    menu.addAction(QStringLiteral("Copy"), this, &HopListExtras::copyRows);
    menu.addAction(QStringLiteral("Select All"), m_list, &QAbstractItemView::selectAll);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Watch"), this, &HopListExtras::watchRequested);
    QAction* stop
        = menu.addAction(QStringLiteral("Stop Watching"), this, &HopListExtras::stopWatchRequested);
    stop->setObjectName(QStringLiteral("StopWatching"));
    stop->setEnabled(m_watching && m_watching());
    if (m_traceEveryPath) {
        QAction* everyPath = menu.addAction(QStringLiteral("Trace Every Path"));
        everyPath->setCheckable(true);
        everyPath->setChecked(*m_traceEveryPath);
        connect(everyPath, &QAction::toggled, this, [this](bool on) { *m_traceEveryPath = on; });
    }
    menu.addSeparator();
    QAction* open = menu.addAction(
        QStringLiteral("Open Routes..."), this, &HopListExtras::openRoutesRequested);
    open->setObjectName(QStringLiteral("OpenRoutes"));
    QAction* save
        = menu.addAction(QStringLiteral("Save Route..."), this, &HopListExtras::saveRouteRequested);
    save->setObjectName(QStringLiteral("SaveRoute"));
    // Shown beside the item; the list's own shortcut answers the key.
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WidgetShortcut);
    save->setEnabled(!m_route.hops().isEmpty());
    const QStringList labels = m_routeLabels ? m_routeLabels() : QStringList();
    if (labels.size() > 1) {
        QMenu* routes = menu.addMenu(QStringLiteral("Show Route"));
        routes->setObjectName(QStringLiteral("ShowRoute"));
        const int shown = m_shownRoute ? m_shownRoute() : -1;
        for (int index = 0; index < labels.size(); ++index) {
            QAction* route = routes->addAction(labels.at(index));
            route->setCheckable(true);
            route->setChecked(index == shown);
            connect(route, &QAction::triggered, this,
                [this, index] { emit showRouteRequested(index); });
        }
    }
}
