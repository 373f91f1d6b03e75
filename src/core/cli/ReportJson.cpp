#include "ReportFormats.h"

#include "core/cli/JsonWriter.h"
#include "core/cli/ReportTexts.h"
#include "core/trace/RouteModel.h"

#include <cmath>

namespace {

// Times and shares as the other formats print them: milliseconds to three decimals, a
// loss to one, still numbers.
std::optional<double> rounded(std::optional<double> value, double scale)
{
    if (!value || !std::isfinite(*value))
        return value;
    return std::round(*value * scale) / scale;
}

std::optional<double> milliseconds(std::optional<double> value)
{
    return rounded(value, 1000.0);
}

std::optional<double> percent(std::optional<double> value)
{
    return rounded(value, 10.0);
}

// Numbers when the place has both, else null for both.
void writeCoordinates(JsonWriter& json, const GeoLocation& place)
{
    // Both keys are written in either case, so an unusable place changes their values but not the
    // shape of the object.
    const std::optional<Coordinates> at = place.coordinates();
    json.key("latitude");
    json.value(at ? std::optional<double>(at->latitude) : std::nullopt);
    json.key("longitude");
    json.value(at ? std::optional<double>(at->longitude) : std::nullopt);
}

// Udp leaves the switch and shares the final return, which also gives a value outside the
// enumeration a name. With no default case, a compiler can warn when a new protocol is not
// handled.
QString protocolName(ProbeProtocol protocol)
{
    switch (protocol) {
    case ProbeProtocol::Icmp:
        return QStringLiteral("icmp");
    case ProbeProtocol::Tcp:
        return QStringLiteral("tcp");
    case ProbeProtocol::Udp:
        break;
    }
    return QStringLiteral("udp");
}

// The labels keep the order of the list, and a probe without labels gives an empty array rather
// than null.
void writeMpls(JsonWriter& json, const QList<MplsLabel>& labels)
{
    json.beginArray();
    for (const MplsLabel& label : labels) {
        json.beginObject();
        json.key("label");
        // An MPLS label has 20 bits, at most 1048575, so it fits an int.
        json.value(int(label.label));
        json.key("traffic_class");
        json.value(label.trafficClass);
        json.key("bottom_of_stack");
        json.value(label.bottomOfStack);
        json.key("ttl");
        json.value(label.ttl);
        json.endObject();
    }
    json.endArray();
}

void writeProbe(JsonWriter& json, const Probe& probe)
{
    json.beginObject();
    json.key("address");
    json.textOrNull(probe.address);
    json.key("rtt_ms");
    json.value(milliseconds(probe.rttMs));
    json.key("annotation");
    json.textOrNull(probe.annotation);
    json.key("mpls");
    writeMpls(json, probe.mpls);
    json.endObject();
}

// A port, or null where the flow has none that stays.
void writePort(JsonWriter& json, quint16 port)
{
    // Zero marks the missing port, so it must not reach the output as a number. The widest port,
    // 65535, fits the int used for the others.
    if (port == 0)
        json.null();
    else
        json.value(int(port));
}

void writeStatistics(JsonWriter& json, const HopStatistics& statistics)
{
    json.beginObject();
    json.key("sent");
    json.value(statistics.sent());
    json.key("answered");
    json.value(statistics.answered());
    json.key("loss_pct");
    json.value(percent(statistics.lossPercent()));
    json.key("last_ms");
    json.value(milliseconds(statistics.last()));
    json.key("average_ms");
    json.value(milliseconds(statistics.average()));
    json.key("best_ms");
    json.value(milliseconds(statistics.best()));
    json.key("worst_ms");
    json.value(milliseconds(statistics.worst()));
    json.key("jitter_ms");
    json.value(milliseconds(statistics.jitter()));
    json.endObject();
}

void writePath(JsonWriter& json, const RoutePath& path)
{
    json.beginObject();
    json.key("flow");
    json.beginObject();
    json.key("protocol");
    json.value(protocolName(path.protocol));
    json.key("source_port");
    writePort(json, path.sourcePort);
    json.key("destination_port");
    writePort(json, path.destinationPort);
    json.endObject();
    json.key("reached");
    json.value(path.reached);
    json.key("hops");
    json.beginArray();
    for (const PathHop& hop : path.hops) {
        json.beginObject();
        json.key("number");
        json.value(hop.number);
        json.key("address");
        json.textOrNull(hop.address());
        json.key("probes");
        json.beginArray();
        for (const Probe& probe : hop.probes) {
            json.beginObject();
            json.key("address");
            json.textOrNull(probe.address);
            json.key("rtt_ms");
            json.value(milliseconds(probe.rttMs));
            json.key("mpls");
            writeMpls(json, probe.mpls);
            json.endObject();
        }
        json.endArray();
        json.key("statistics");
        writeStatistics(json, hop.statistics);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

void writeAlternatives(JsonWriter& json, const Hop& hop)
{
    json.beginArray();
    for (const HopAlternative& alternative : hop.alternatives) {
        json.beginObject();
        json.key("address");
        json.value(alternative.address);
        json.key("flows");
        json.beginArray();
        for (const int flow : alternative.flows)
            json.value(flow);
        json.endArray();
        json.key("statistics");
        writeStatistics(json, alternative.statistics);
        json.endObject();
    }
    json.endArray();
}

// "2026-12-18T12:00:00Z"; empty for no time.
QString isoTime(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

void writeVantage(JsonWriter& json, const std::optional<RecordVantage>& vantage)
{
    if (!vantage) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("engine");
    json.textOrNull(vantage->engine);
    json.key("probe_id");
    json.textOrNull(vantage->probeId);
    json.key("measurement_id");
    json.textOrNull(vantage->measurementId);
    json.key("source_address");
    json.textOrNull(vantage->sourceAddress);
    json.key("time");
    json.textOrNull(isoTime(vantage->time));
    json.endObject();
}

void writePlace(JsonWriter& json, const GeoLocation& location)
{
    json.key("city");
    json.value(location.city);
    json.key("state");
    json.value(location.state);
    json.key("country");
    json.value(location.country);
    writeCoordinates(json, location);
}

void writeLocation(JsonWriter& json, const Hop& hop)
{
    if (!ReportTexts::located(hop)) {
        json.null();
        return;
    }
    json.beginObject();
    writePlace(json, hop.location);
    json.key("source");
    json.value(hop.locationSource);
    json.key("reason");
    json.textOrNull(hop.locationReason);
    json.endObject();
}

// The database's answer that the hop's name replaced; null when it replaced none.
void writeDatabaseLocation(JsonWriter& json, const Hop& hop)
{
    if (!hop.databaseLocation) {
        json.null();
        return;
    }
    json.beginObject();
    writePlace(json, *hop.databaseLocation);
    json.key("source");
    json.value(hop.databaseSource);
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
        if (address == hop.listedAddress.trimmed() || !later) {
            json.textOrNull({});
        } else {
            json.beginObject();
            writePlace(json, *later);
            json.endObject();
        }
        json.endObject();
    }
    json.endArray();
}

void writeOwner(JsonWriter& json, const Hop& hop)
{
    // An early return after null keeps the optional from being read when it is empty.
    if (!hop.owner) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("as_number");
    json.value(hop.owner->asNumber);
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
    json.textOrNull(ReportTexts::hopAddress(hop));
    json.key("name");
    json.textOrNull(hop.name);
    json.key("listed");
    json.value(hop.listed);
    json.key("probes");
    json.beginArray();
    for (const Probe& probe : hop.probes)
        writeProbe(json, probe);
    json.endArray();
    json.key("loss_pct");
    json.value(
        percent(hop.statistics.sent() > 0 ? hop.statistics.lossPercent() : hop.lossPercent()));
    json.key("location");
    writeLocation(json, hop);
    json.key("database_location");
    writeDatabaseLocation(json, hop);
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
    json.key("alternatives");
    writeAlternatives(json, hop);
    json.endObject();
}

} // namespace

namespace ReportFormats {

QByteArray json(const RouteModel& route, bool compact)
{
    JsonWriter json(compact ? JsonWriter::Layout::Compact : JsonWriter::Layout::Indented);
    json.beginObject();
    json.key("schema_version");
    json.value(5);
    json.key("engine");
    json.value(route.engineName());
    json.key("protocol");
    json.value(protocolName(route.protocol()));
    json.key("destination");
    json.value(route.destination());
    json.key("resolved_address");
    json.textOrNull(route.resolvedAddress());
    json.key("started");
    json.textOrNull(isoTime(route.started()));
    json.key("ended");
    json.textOrNull(isoTime(route.ended()));
    json.key("source_address");
    json.textOrNull(route.sourceAddress());
    // Where a route read from a file was traced; none for one traced here.
    json.key("vantage");
    writeVantage(json, route.vantage());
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
    json.key("paths");
    json.beginArray();
    for (const RoutePath& path : route.paths())
        writePath(json, path);
    json.endArray();
    json.endObject();
    return json.take();
}

} // namespace ReportFormats
