#include "TraceStatusLine.h"

#include "core/base/Text.h"
#include "core/cli/ReportTexts.h"
#include "core/geo/GeoSource.h"
#include "core/trace/RouteModel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace {

// The number the last hop carries, not a count of entries. An empty route gives 0, which
// progressText takes as "no hop yet".
int lastHopNumber(const RouteModel& route)
{
    return route.hops().isEmpty() ? 0 : route.hops().constLast().number;
}

QString hopsText(int hops)
{
    return hops == 1 ? QStringLiteral("1 hop") : QStringLiteral("%1 hops").arg(hops);
}

} // namespace

TraceStatusLine::TraceStatusLine(const RouteModel& route, QWidget* parent)
    : QWidget(parent)
    , m_route(route)
    , m_busy(new QProgressBar(this))
    , m_watchMark(new QFrame(this))
    , m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("TraceStatus"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No range: the bar moves to and fro while the trace runs.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 10);
    m_busy->setAccessibleName(QStringLiteral("Tracing"));
    m_busy->setObjectName(QStringLiteral("TraceBusy"));
    m_busy->hide();
    // The watch's mark: the bar's size and colour, and still.
    m_watchMark->setFixedSize(m_busy->size());
    m_watchMark->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_watchMark->setAutoFillBackground(true);
    QPalette still = m_watchMark->palette();
    still.setColor(QPalette::Window, still.color(QPalette::Highlight));
    still.setColor(QPalette::WindowText, still.color(QPalette::Highlight).darker(130));
    m_watchMark->setPalette(still);
    m_watchMark->setAccessibleName(QStringLiteral("Watching"));
    m_watchMark->setObjectName(QStringLiteral("WatchMark"));
    m_watchMark->hide();
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAccessibleName(QStringLiteral("Trace status"));
    m_text->setObjectName(QStringLiteral("TraceStatusText"));
    // However long the words, the label takes the room it is given and elides them.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->installEventFilter(this);
    layout->addWidget(m_busy);
    layout->addWidget(m_watchMark);
    layout->addWidget(m_text, 1);
}

QString TraceStatusLine::text() const
{
    return m_full;
}

void TraceStatusLine::setLine(const QString& text)
{
    m_full = text;
    showLine();
}

void TraceStatusLine::showLine()
{
    const QString shown
        = m_text->fontMetrics().elidedText(m_full, Qt::ElideRight, m_text->contentsRect().width());
    m_text->setText(shown);
    // Cut short, the whole line is in the tooltip, and the watch's note under it.
    QStringList tip;
    if (shown != m_full)
        tip.append(m_full);
    if (!m_fallback.isEmpty())
        tip.append(m_fallback);
    m_text->setToolTip(tip.join(QLatin1Char('\n')));
}

bool TraceStatusLine::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text
        && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        showLine();
    return QWidget::eventFilter(watched, event);
}

bool TraceStatusLine::isBusy() const
{
    return !m_busy->isHidden() || !m_watchMark->isHidden();
}

void TraceStatusLine::showIndicator(bool watching)
{
    // Hidden, the bar stops moving.
    m_busy->setVisible(!watching);
    m_watchMark->setVisible(watching);
}

QString TraceStatusLine::progressText(const RouteModel& route)
{
    // The classic tool sends each probe as a flow of its own: two addresses on one hop line
    // are two branches behind a balancer.
    if (route.engine() == RouteModel::Engine::Traceroute) {
        // Searched from the first hop at each call, so the earliest split is the one named, and
        // its hint replaces the progress text from then on. Probes answered from A, A and B leave
        // A and B in the list, which is enough.
        for (const Hop& hop : route.hops()) {
            QStringList addresses;
            for (const Probe& probe : hop.probes)
                if (probe.answered() && !addresses.contains(probe.address))
                    addresses.append(probe.address);
            if (addresses.size() >= 2)
                return QStringLiteral("Hop %1 answered from two addresses: the route splits. "
                                      "Right-click the list for Trace Every Path.")
                    .arg(hop.number);
        }
    }
    const QString destination = Text::Plain(route.destination());
    const int hop = lastHopNumber(route);
    return hop > 0 ? QStringLiteral("Tracing %1, hop %2").arg(destination).arg(hop)
                   : QStringLiteral("Tracing %1").arg(destination);
}

QString TraceStatusLine::watchText(const RouteModel& route)
{
    QString text = QStringLiteral("Watching %1: cycle %2")
                       .arg(Text::Plain(route.destination()))
                       .arg(route.cycle());
    double worst = 0;
    // Unlisted hops do not count, and a hop without a figure counts as no loss. Losses of 0, 50
    // and 33.3 give "worst loss 50%"; with no loss anywhere the phrase is left out.
    for (const Hop& hop : route.hops())
        if (hop.listed)
            worst = std::max(worst, hop.statistics.lossPercent().value_or(0));
    if (worst > 0)
        text += QStringLiteral(", worst loss %1%").arg(QString::number(worst, 'f', 0));
    return text;
}

QString TraceStatusLine::outcomeText(const RouteModel& route)
{
    // Without places there is no route on the map either: the line says why, and the fix.
    const GeoSource* source = route.source();
    if (source && !source->availability())
        return tracedText(route)
            + QStringLiteral(". No places: no location database (install it with "
                             "hopscope --update-data)");
    return tracedText(route);
}

QString TraceStatusLine::tracedText(const RouteModel& route)
{
    const QString destination = Text::Plain(route.destination());
    if (route.exitStatus() != 0) {
        QString why = ReportTexts::missingTool(route);
        if (why.isEmpty())
            why = route.messages().isEmpty()
                ? QStringLiteral("traceroute ended with status %1").arg(route.exitStatus())
                : Text::Plain(route.messages().join(QStringLiteral("; ")));
        return (route.hops().isEmpty() ? QStringLiteral("The trace did not run: %1")
                                       : QStringLiteral("The trace stopped: %1"))
            .arg(why);
    }
    const int hops = lastHopNumber(route);
    if (!route.reached()) {
        // A router's mark that stopped the trace says why.
        const QString stopped = ReportTexts::stopReason(route);
        return stopped.isEmpty()
            ? QStringLiteral("%1 not reached after %2").arg(destination, hopsText(hops))
            : QStringLiteral("%1 not reached: %2").arg(destination, stopped);
    }
    const QString resolved = route.resolvedAddress();
    const QString named = resolved.isEmpty() || resolved == destination
        ? destination
        : QStringLiteral("%1 (%2)").arg(destination, resolved);
    return QStringLiteral("Reached %1 in %2").arg(named, hopsText(hops));
}

void TraceStatusLine::traceStarted()
{
    setFallback({});
    m_watching = false;
    showIndicator(false);
    setLine(progressText(m_route));
}

void TraceStatusLine::watchStarted()
{
    m_watching = true;
    showIndicator(true);
    hopAdded();
}

void TraceStatusLine::setFallback(const QString& message)
{
    m_fellBack = !message.isEmpty();
    m_fallback = message;
    showLine();
}

void TraceStatusLine::hopAdded()
{
    if (!isBusy())
        return;
    setLine(m_watching ? watchLine() : progressText(m_route));
}

QString TraceStatusLine::watchLine() const
{
    return watchText(m_route)
        + (m_fellBack ? QStringLiteral(" (whole traces: no mtr-packet)") : QString());
}

void TraceStatusLine::traceEnded()
{
    // A failed cycle ends the watch as it ends a trace.
    if (m_watching && m_route.exitStatus() == 0) {
        setLine(watchLine());
        return;
    }
    m_watching = false;
    m_busy->hide();
    m_watchMark->hide();
    setLine(outcomeText(m_route));
}

void TraceStatusLine::watchStopped()
{
    m_watching = false;
    m_busy->hide();
    m_watchMark->hide();
    const int cycles = m_route.cycle();
    setLine(
        QStringLiteral("Watched %1 for %2")
            .arg(Text::Plain(m_route.destination()),
                cycles == 1 ? QStringLiteral("1 cycle") : QStringLiteral("%1 cycles").arg(cycles)));
}

void TraceStatusLine::clear()
{
    setFallback({});
    m_watching = false;
    m_busy->hide();
    m_watchMark->hide();
    setLine({});
}

void TraceStatusLine::showMessage(const QString& text)
{
    clear();
    setLine(text);
}
