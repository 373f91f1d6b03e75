#include "ReportFormats.h"

#include "core/base/Text.h"
#include "core/cli/ReportTexts.h"
#include "core/trace/RouteModel.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

#include <algorithm>

namespace {

QString probeText(const Probe& probe)
{
    // An answer whose time was out of range has no time to show.
    if (probe.timeOutOfRange)
        return QString();
    // An answer that came without a time gets the star too, so the time read below is present.
    if (!probe.answered() || !probe.rttMs)
        return QStringLiteral("*");
    QString text = ReportTexts::milliseconds(*probe.rttMs) + QStringLiteral(" ms");
    if (!probe.annotation.isEmpty())
        text += QLatin1Char(' ') + probe.annotation;
    return text;
}

QString optionalMilliseconds(std::optional<double> value)
{
    return value ? ReportTexts::milliseconds(*value) : QString();
}

// How the trace ended, in one line under the table. The texts go in with one arg() each, so
// that a "%1" in the destination stays as it is.
QString summary(const RouteModel& route)
{
    QString destination = route.destination();
    if (!route.resolvedAddress().isEmpty() && route.resolvedAddress() != destination)
        destination += QStringLiteral(" (%1)").arg(route.resolvedAddress());
    const Hop* last = ReportTexts::lastHop(route);
    const QString missing = ReportTexts::missingTool(route);
    const QString stopped = ReportTexts::stopReason(route);
    const QString cycles = route.cycle() > 1
        ? QStringLiteral(" in the last of %1 cycles").arg(route.cycle())
        : QString();
    QString text;
    if (!missing.isEmpty())
        text = QStringLiteral("%1: %2").arg(destination, missing);
    else if (route.exitStatus() != 0)
        text = QStringLiteral("%1: %2 could not trace (exit status %3)")
                   .arg(destination,
                       route.engine() == RouteModel::Engine::MtrPacket
                           ? QStringLiteral("mtr-packet")
                           : QStringLiteral("traceroute"),
                       QString::number(route.exitStatus()));
    else if (route.reached() && last)
        text = QStringLiteral("%1 reached at hop %2%3")
                   .arg(destination, QString::number(last->number), cycles);
    else if (!stopped.isEmpty())
        text = QStringLiteral("%1 not reached%2: %3").arg(destination, cycles, stopped);
    else
        text = QStringLiteral("%1 not reached%2").arg(destination, cycles);
    return text + QLatin1Char('.');
}

} // namespace

namespace ReportFormats {

QByteArray table(const RouteModel& route)
{
    const qsizetype probes = ReportTexts::probeColumns(route);
    QList<QStringList> rows;
    // Where other flows went elsewhere, a column marks the splits and joins, and each other
    // address has a row of its own under its hop.
    bool branches = false;
    for (const Hop& hop : route.hops())
        branches = branches || !hop.alternatives.isEmpty();
    QStringList heading = { QStringLiteral("Hop"), QStringLiteral("Address") };
    const bool names = route.looksUpNames();
    if (names)
        heading.append(QStringLiteral("Name"));
    if (branches)
        heading.append(QStringLiteral("Route"));
    const qsizetype firstProbeColumn = heading.size();
    for (qsizetype i = 1; i <= probes; ++i)
        heading.append(QStringLiteral("Probe %1").arg(i));
    heading.append(QStringLiteral("Loss %"));
    // A watch adds its figures after the loss.
    // So does a route read from a tool that reports figures instead of probes (mtr, Trippy).
    const bool watched = route.cycle() > 1
        || std::any_of(route.hops().cbegin(), route.hops().cend(),
            [](const Hop& hop) { return hop.statistics.sent() > hop.probes.size(); });
    if (watched)
        heading += { QStringLiteral("Sent"), QStringLiteral("Last ms"), QStringLiteral("Avg ms"),
            QStringLiteral("Best ms"), QStringLiteral("Worst ms"), QStringLiteral("Jitter ms") };
    const qsizetype numberColumns = heading.size();
    heading += { QStringLiteral("AS"), QStringLiteral("City"), QStringLiteral("State"),
        QStringLiteral("Country"), QString() };
    rows.append(heading);
    QStringList notes;
    for (qsizetype index = 0; index < route.hops().size(); ++index) {
        const Hop& hop = route.hops().at(index);
        const QString address = ReportTexts::hopAddress(hop);
        QStringList row
            = { QString::number(hop.number), address.isEmpty() ? QStringLiteral("*") : address };
        if (names)
            row.append(hop.name);
        if (branches)
            row.append(ReportTexts::branchMark(route, index));
        for (qsizetype i = 0; i < probes; ++i)
            row.append(i < hop.probes.size() ? probeText(hop.probes.at(i)) : QString());
        row.append(ReportTexts::lossText(hop));
        if (watched) {
            QStringList figures = ReportTexts::statisticsTexts(hop);
            figures.insert(1, optionalMilliseconds(hop.statistics.last()));
            row += figures;
        }
        row.append(hop.owner ? QStringLiteral("AS%1").arg(hop.owner->asNumber) : QString());
        if (ReportTexts::located(hop))
            row += { hop.location.city, hop.location.state, hop.location.country };
        else
            row += { QString(), QString(), QString() };
        // A doubtful place is marked, and why is said under the table.
        row.append(hop.doubtful ? QStringLiteral("(?)") : QString());
        // A hop the times cannot tell from another has its note, unmarked.
        if (!hop.doubtReason.isEmpty())
            notes.append(
                QStringLiteral("%1hop %2: %3%4")
                    .arg(hop.doubtful ? QStringLiteral("(?) ") : QString())
                    .arg(hop.number)
                    .arg(hop.doubtReason)
                    .arg(hop.doubtful && hop.reach
                            ? QStringLiteral("; its time allows it within %1 km of hop %2")
                                  .arg(QLocale(QLocale::English)
                                           .toString(qint64(std::llround(hop.reach->radiusKm))))
                                  .arg(hop.reach->nearHop)
                            : QString()));
        if (!hop.locationReason.isEmpty())
            notes.append(QStringLiteral("hop %1: %2").arg(hop.number).arg(hop.locationReason));
        for (QString& cell : row)
            cell = Text::Plain(cell);
        rows.append(row);
        for (const HopAlternative& alternative : hop.alternatives)
            rows.append({ QString(),
                Text::Plain(QStringLiteral("or ") + ReportTexts::alternativeText(alternative)) });
    }

    QList<qsizetype> widths(heading.size(), 0);
    // An other address's row runs past the columns as it needs.
    for (const QStringList& row : std::as_const(rows))
        for (qsizetype column = 0; column < row.size() && row.size() == heading.size(); ++column)
            widths[column] = std::max(widths[column], row.at(column).size());
    QByteArray out;
    for (const QStringList& row : std::as_const(rows)) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            // Numbers line up on the right, texts on the left.
            const bool number
                = column == 0 || (column >= firstProbeColumn && column < numberColumns);
            const QString cell = number ? row.at(column).rightJustified(widths[column])
                                        : row.at(column).leftJustified(widths[column]);
            line += (column == 0 ? QString() : QStringLiteral("  ")) + cell;
        }
        out += line.toUtf8();
        while (out.endsWith(' '))
            out.chop(1);
        out += '\n';
    }
    out += '\n' + Text::Plain(summary(route)).toUtf8() + '\n';
    if (!notes.isEmpty())
        out += '\n';
    for (const QString& note : std::as_const(notes))
        out += Text::Plain(note).toUtf8() + '\n';
    return out;
}

} // namespace ReportFormats
