/*
 * Renders a route in four forms: tab-separated lines for the listed hops, an aligned table, CSV
 * records and a JSON document. Small helpers settle what stands for an address, a loss or a
 * missing time, so the table and the CSV records agree on it. The text forms pass their cells
 * through Text::Plain, while the JSON form drives one JsonWriter in document order through nested
 * write functions. Each public function builds its whole result in memory and keeps nothing
 * between calls.
 */
#include "ReportFormats.h"

#include "core/base/Text.h"
#include "core/trace/RouteModel.h"

#include "core/cli/JsonWriter.h"

#include <QStringList>

#include <algorithm>

namespace {

// Fixed notation with three decimals: 1.5 gives 1.500. QString::number does not follow the system
// locale, so the decimal sign is a point and cannot be mistaken for a CSV comma.
QString milliseconds(double value)
{
    return QString::number(value, 'f', 3);
}

// The address a hop is shown with: as listed, else the first that answered, else none.
QString hopAddress(const Hop& hop)
{
    // A listed hop keeps its listed address even if that is empty after trimming; the probes are
    // asked only for an unlisted hop.
    if (hop.listed)
        return hop.listedAddress.trimmed();
    return hop.firstAnsweringAddress();
}

bool located(const Hop& hop)
{
    return hop.lookup == Hop::Lookup::Answered;
}

// The asterisk covers both a probe without an answer and one without a time. A time of 12.3 with
// the annotation !H reads "12.300 ms !H".
QString probeText(const Probe& probe)
{
    if (!probe.answered() || !probe.rttMs)
        return QStringLiteral("*");
    QString text = milliseconds(*probe.rttMs) + QStringLiteral(" ms");
    if (!probe.annotation.isEmpty())
        text += QLatin1Char(' ') + probe.annotation;
    return text;
}

// Over every cycle of a watch; for one trace, that trace's probes.
QString lossText(const Hop& hop)
{
    // The statistics take over as soon as they count one sent probe; at zero the hop's own figure
    // is used. A figure of 33.333 prints as 33.3, and no figure gives an empty text rather than
    // 0.0, which would claim that nothing was lost.
    const std::optional<double> loss
        = hop.statistics.sent() > 0 ? hop.statistics.lossPercent() : hop.lossPercent();
    return loss ? QString::number(*loss, 'f', 1) : QString();
}

// An absent figure becomes an empty text, so it still fills its cell and the later columns keep
// their places.
QString optionalMilliseconds(std::optional<double> value)
{
    return value ? milliseconds(*value) : QString();
}

// A watch's figures for a hop: sent, average, best, worst, jitter.
QStringList statisticsTexts(const Hop& hop)
{
    // There are five entries whether or not the figures exist. Their order must match the headings
    // in table() and csv(), which append this list as it stands.
    const HopStatistics& s = hop.statistics;
    return { QString::number(s.sent()), optionalMilliseconds(s.average()),
        optionalMilliseconds(s.best()), optionalMilliseconds(s.worst()),
        optionalMilliseconds(s.jitter()) };
}

qsizetype probeColumns(const RouteModel& route)
{
    // Two is the floor, also for a route without hops. Hops with 3 and 1 probes give 3, and the
    // shorter hop is padded by the caller.
    qsizetype columns = 2;
    for (const Hop& hop : route.hops())
        columns = std::max(columns, hop.probes.size());
    return columns;
}

// Inner quotes are doubled before the outer pair is added; the other way round the outer pair
// would be doubled too. For example, Paris, "FR" becomes "Paris, ""FR""".
QString csvField(const QString& text)
{
    const QString value = Text::Plain(text);
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Blanks around the number are dropped, and the decimal sign must be a point: " 48.85 " gives
// 48.85, while an empty text or "48,85" gives no value.
std::optional<double> numberOrNone(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Each key must be followed by one value, so an absent address or time is still handed to the
// writer instead of being skipped.
void writeProbe(JsonWriter& json, const Probe& probe)
{
    json.beginObject();
    json.key("address");
    json.textOrNull(probe.address);
    json.key("rtt_ms");
    json.value(probe.rttMs);
    json.key("annotation");
    json.textOrNull(probe.annotation);
    json.endObject();
}

void writeLocation(JsonWriter& json, const Hop& hop)
{
    // A hop without an answered lookup gets one null in place of the object, because the caller
    // has already written the key.
    if (!located(hop)) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("city");
    json.value(hop.location.city);
    json.key("state");
    json.value(hop.location.state);
    json.key("country");
    json.value(hop.location.country);
    json.key("latitude");
    // Coordinates are held as text and written as numbers. Each is converted by itself, so one
    // that cannot be read does not take the other with it.
    json.value(numberOrNone(hop.location.latitude));
    json.key("longitude");
    json.value(numberOrNone(hop.location.longitude));
    json.key("source");
    json.value(hop.locationSource);
    json.endObject();
}

// Called for each hop, also when nothing was sent, so the object and its keys are present in every
// hop record.
void writeStatistics(JsonWriter& json, const HopStatistics& statistics)
{
    json.beginObject();
    json.key("sent");
    json.value(statistics.sent());
    json.key("answered");
    json.value(statistics.answered());
    json.key("loss_pct");
    json.value(statistics.lossPercent());
    json.key("last_ms");
    json.value(statistics.last());
    json.key("average_ms");
    json.value(statistics.average());
    json.key("best_ms");
    json.value(statistics.best());
    json.key("worst_ms");
    json.value(statistics.worst());
    json.key("jitter_ms");
    json.value(statistics.jitter());
    json.endObject();
}

void writeAddresses(JsonWriter& json, const RouteModel& route, const Hop& hop)
{
    json.beginArray();
    for (const QString& address : hop.addresses) {
        json.beginObject();
        json.key("address");
        json.value(address);
        json.key("location");
        const std::optional<GeoLocation> later = route.laterAddressLocation(address);
        // The listed address is left without a location here even if the route has one for it; the
        // hop's own "location" key is written separately by writeHop. The listed text is trimmed
        // for the comparison because it may carry blanks that would defeat the match.
        if (address == hop.listedAddress.trimmed() || !later) {
            json.textOrNull({});
        } else {
            json.beginObject();
            json.key("city");
            json.value(later->city);
            json.key("state");
            json.value(later->state);
            json.key("country");
            json.value(later->country);
            json.key("latitude");
            json.value(numberOrNone(later->latitude));
            json.key("longitude");
            json.value(numberOrNone(later->longitude));
            json.endObject();
        }
        json.endObject();
    }
    json.endArray();
}

void writeOwner(JsonWriter& json, const Hop& hop)
{
    // The owner is optional, and without one the whole object is null rather than an object with
    // empty members.
    if (!hop.owner) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("as_number");
    json.value(int(hop.owner->asNumber));
    json.key("organisation");
    json.value(hop.owner->organisation);
    json.endObject();
}

void writeHop(JsonWriter& json, const RouteModel& route, const Hop& hop)
{
    json.beginObject();
    json.key("number");
    json.value(hop.number);
    json.key("address");
    json.textOrNull(hopAddress(hop));
    json.key("listed");
    json.value(hop.listed);
    json.key("probes");
    json.beginArray();
    for (const Probe& probe : hop.probes)
        writeProbe(json, probe);
    json.endArray();
    json.key("loss_pct");
    // The same choice between the two sources as in lossText, but the figure is passed on without
    // rounding to one decimal.
    json.value(hop.statistics.sent() > 0 ? hop.statistics.lossPercent() : hop.lossPercent());
    json.key("location");
    writeLocation(json, hop);
    json.key("owner");
    writeOwner(json, hop);
    json.key("doubtful");
    json.value(hop.doubtful);
    json.key("doubt_reason");
    json.textOrNull(hop.doubtReason);
    json.key("addresses");
    writeAddresses(json, route, hop);
    json.key("statistics");
    writeStatistics(json, hop.statistics);
    json.endObject();
}

} // namespace

namespace ReportFormats {

QByteArray tsv(const RouteModel& route)
{
    QByteArray out;
    for (const Hop& hop : route.hops()) {
        // Hops outside the list have no line here, so the number of lines can be smaller than the
        // number of hops.
        if (!hop.listed)
            continue;
        const GeoLocation& place = hop.location;
        // Both branches give seven cells, the second of them empty, so a reader can count on the
        // column positions even when the place is unknown.
        const QStringList cells = located(hop)
            ? QStringList { hop.listedAddress, QString(), place.city, place.state, place.country,
                  place.latitude, place.longitude }
            : QStringList { hop.listedAddress, {}, {}, {}, {}, {}, {} };
        QStringList fields;
        for (const QString& cell : cells)
            fields.append(Text::Plain(cell));
        out += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    return out;
}

QByteArray table(const RouteModel& route)
{
    const qsizetype probes = probeColumns(route);
    // Rows are gathered before anything is written, since a column's width is known only after its
    // last cell has been seen.
    QList<QStringList> rows;
    QStringList heading = { QStringLiteral("Hop"), QStringLiteral("Address") };
    for (qsizetype i = 1; i <= probes; ++i)
        heading.append(QStringLiteral("Probe %1").arg(i));
    heading.append(QStringLiteral("Loss %"));
    // A watch adds its figures after the loss.
    const bool watched = route.cycle() > 1;
    if (watched)
        heading += { QStringLiteral("Sent"), QStringLiteral("Avg"), QStringLiteral("Best"),
            QStringLiteral("Worst"), QStringLiteral("Jitter") };
    // Taken at this point because the headings so far, except Address, are the right-aligned ones.
    // With two probe columns it is 5, or 10 for a watch; the headings added next are texts.
    const qsizetype numberColumns = heading.size();
    heading += { QStringLiteral("AS"), QStringLiteral("City"), QStringLiteral("State"),
        QStringLiteral("Country"), QString() };
    rows.append(heading);
    QStringList notes;
    for (const Hop& hop : route.hops()) {
        const QString address = hopAddress(hop);
        QStringList row = { QString::number(hop.number), address.isEmpty() ? QStringLiteral("*") : address };
        // A blank cell means the hop has no such probe, while the asterisk from probeText means
        // the probe has no time to show.
        for (qsizetype i = 0; i < probes; ++i)
            row.append(i < hop.probes.size() ? probeText(hop.probes.at(i)) : QString());
        row.append(lossText(hop));
        if (watched)
            row += statisticsTexts(hop);
        row.append(hop.owner ? QStringLiteral("AS%1").arg(hop.owner->asNumber) : QString());
        if (located(hop))
            row += { hop.location.city, hop.location.state, hop.location.country };
        else
            row += { QString(), QString(), QString() };
        // A doubtful place is marked, and why is said under the table.
        row.append(hop.doubtful ? QStringLiteral("(?)") : QString());
        // The reason is inserted last, so a percent sign followed by a digit inside it is not
        // taken for a placeholder.
        if (hop.doubtful)
            notes.append(QStringLiteral("(?) hop %1: %2").arg(hop.number).arg(hop.doubtReason));
        // Done before the widths are measured, so that they count the characters that will be
        // printed.
        for (QString& cell : row)
            cell = Text::Plain(cell);
        rows.append(row);
    }

    // The heading is among the rows, so a column is at least as wide as its title. Each row must
    // have as many cells as the heading, or the index into widths would run past its end.
    QList<qsizetype> widths(heading.size(), 0);
    for (const QStringList& row : std::as_const(rows))
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row.at(column).size());
    QByteArray out;
    for (const QStringList& row : std::as_const(rows)) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            // Numbers line up on the right, texts on the left.
            const bool number = column == 0 || (column >= 2 && column < numberColumns);
            // In the "Loss %" column, six wide, 0.0 gets three blanks in front of it; a city gets
            // its blanks behind.
            const QString cell = number ? row.at(column).rightJustified(widths[column])
                                        : row.at(column).leftJustified(widths[column]);
            line += (column == 0 ? QString() : QStringLiteral("  ")) + cell;
        }
        out += line.toUtf8();
        // Padding of the last cells would leave blanks at the line's end. The loop cannot reach
        // into an earlier line, because that one ends in a newline.
        while (out.endsWith(' '))
            out.chop(1);
        out += '\n';
    }
    // The blank line sets the notes apart, and is left out when no hop is doubtful.
    if (!notes.isEmpty())
        out += '\n';
    for (const QString& note : std::as_const(notes))
        out += Text::Plain(note).toUtf8() + '\n';
    return out;
}

QByteArray csv(const RouteModel& route)
{
    // The count is fixed before the header is built and used again for each record, which keeps
    // both at 3 + 3 * probes + 16 fields: 25 for two probes.
    const qsizetype probes = probeColumns(route);
    QStringList header = { QStringLiteral("hop"), QStringLiteral("listed"),
        QStringLiteral("address") };
    for (qsizetype i = 1; i <= probes; ++i)
        header += { QStringLiteral("probe%1_address").arg(i), QStringLiteral("probe%1_rtt_ms").arg(i),
            QStringLiteral("probe%1_annotation").arg(i) };
    header += { QStringLiteral("loss_pct"), QStringLiteral("city"), QStringLiteral("state"),
        QStringLiteral("country"), QStringLiteral("latitude"), QStringLiteral("longitude"),
        QStringLiteral("source"), QStringLiteral("sent"), QStringLiteral("average_ms"),
        QStringLiteral("best_ms"), QStringLiteral("worst_ms"), QStringLiteral("jitter_ms"),
        QStringLiteral("doubtful"), QStringLiteral("doubt_reason"), QStringLiteral("as_number"),
        QStringLiteral("as_organisation") };
    QByteArray out = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const Hop& hop : route.hops()) {
        QStringList fields = { QString::number(hop.number),
            hop.listed ? QStringLiteral("yes") : QStringLiteral("no"), hopAddress(hop) };
        for (qsizetype i = 0; i < probes; ++i) {
            if (i < hop.probes.size()) {
                const Probe& probe = hop.probes.at(i);
                fields += { probe.address, probe.rttMs ? milliseconds(*probe.rttMs) : QString(),
                    probe.annotation };
            } else {
                // Three empty fields stand in for each probe this hop lacks, matching the address,
                // time and annotation headings.
                fields += { QString(), QString(), QString() };
            }
        }
        fields.append(lossText(hop));
        // Six fields are added either way, so the statistics that follow stay under their own
        // headings.
        if (located(hop))
            fields += { hop.location.city, hop.location.state, hop.location.country,
                hop.location.latitude.trimmed(), hop.location.longitude.trimmed(),
                hop.locationSource };
        else
            fields += { QString(), QString(), QString(), QString(), QString(), QString() };
        fields += statisticsTexts(hop);
        fields += { hop.doubtful ? QStringLiteral("yes") : QStringLiteral("no"), hop.doubtReason };
        fields += { hop.owner ? QString::number(hop.owner->asNumber) : QString(),
            hop.owner ? hop.owner->organisation : QString() };
        // Applied to single fields before joining; on the joined record the separating commas
        // would themselves call for quotes.
        for (QString& field : fields)
            field = csvField(field);
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}

QByteArray json(const RouteModel& route)
{
    JsonWriter json;
    json.beginObject();
    json.key("schema_version");
    // A reader can tell the layout by this number, so it belongs to the set of keys written below.
    json.value(2);
    json.key("destination");
    json.value(route.destination());
    json.key("resolved_address");
    json.textOrNull(route.resolvedAddress());
    json.key("reached");
    json.value(route.reached());
    json.key("exit_status");
    json.value(route.exitStatus());
    json.key("messages");
    json.beginArray();
    for (const QString& message : route.messages())
        json.value(message);
    json.endArray();
    json.key("unanswered_lookups");
    json.value(route.unansweredLookups());
    json.key("cycles");
    json.value(route.cycle());
    json.key("hops");
    json.beginArray();
    for (const Hop& hop : route.hops())
        writeHop(json, route, hop);
    json.endArray();
    json.endObject();
    // The text is taken only after the outermost object has been closed.
    return json.take();
}

} // namespace ReportFormats
