#include "RecordFormats.h"

#include "core/record/RecordHops.h"

#include <algorithm>

namespace {

QList<MplsLabel> mplsOf(const RecordFields& probe)
{
    QList<MplsLabel> labels;
    const QJsonArray stack = probe.array(u"mpls");
    for (qsizetype i = 0; i < stack.size(); ++i) {
        const RecordFields entry = probe.element(stack, u"mpls", i);
        MplsLabel label;
        label.label = quint32(std::clamp<qint64>(entry.integer(u"label").value_or(0), 0, 0xFFFFF));
        label.trafficClass
            = int(std::clamp<qint64>(entry.integer(u"traffic_class").value_or(0), 0, 7));
        label.bottomOfStack = entry.boolean(u"bottom_of_stack").value_or(false);
        label.ttl = int(std::clamp<qint64>(entry.integer(u"ttl").value_or(0), 0, 255));
        labels.append(label);
    }
    return labels;
}

HeldOptional<RecordStatistics> statisticsOf(const RecordFields& hop)
{
    const std::optional<RecordFields> figures = hop.child(u"statistics");
    if (!figures)
        return std::nullopt;
    RecordStatistics statistics;
    statistics.sent = int(std::clamp<qint64>(figures->integer(u"sent").value_or(0), 0, 1 << 30));
    if (const std::optional<qint64> answered = figures->integer(u"answered"))
        statistics.received = int(std::clamp<qint64>(*answered, 0, 1 << 30));
    statistics.lossPercent = figures->number(u"loss_pct");
    statistics.last = figures->number(u"last_ms");
    statistics.average = figures->number(u"average_ms");
    statistics.best = figures->number(u"best_ms");
    statistics.worst = figures->number(u"worst_ms");
    statistics.jitter = figures->number(u"jitter_ms");
    return statistics;
}

} // namespace

namespace HopscopeRecord {

bool recognises(const QJsonObject& value)
{
    return value.contains(QLatin1String("schema_version")) && value.contains(QLatin1String("hops"));
}

RouteRecord read(const RecordFields& document, QStringList& notes)
{
    RouteRecord route;
    route.engine = document.text(u"engine").value_or(QStringLiteral("traceroute"));
    route.protocol = document.text(u"protocol").value_or(QString());
    route.destination = document.text(u"destination").value_or(QString());
    route.destinationAddress = document.address(u"resolved_address").value_or(QString());
    if (route.destination.isEmpty())
        route.destination = route.destinationAddress;
    if (route.destination.isEmpty())
        document.fail(u"destination", QStringLiteral("missing"));
    route.reached = document.boolean(u"reached").value_or(false);
    route.sourceAddress = document.address(u"source_address").value_or(QString());
    route.started = document.isoTime(u"started");
    route.ended = document.isoTime(u"ended");
    route.vantage.engine = route.engine;
    route.vantage.sourceAddress = route.sourceAddress;
    route.vantage.time = route.started;
    if (const std::optional<RecordFields> vantage = document.child(u"vantage")) {
        route.vantage.engine = vantage->text(u"engine").value_or(route.engine);
        route.vantage.probeId = vantage->textOrNumber(u"probe_id").value_or(QString());
        route.vantage.measurementId = vantage->textOrNumber(u"measurement_id").value_or(QString());
        route.vantage.sourceAddress
            = vantage->address(u"source_address").value_or(route.sourceAddress);
        if (vantage->has(u"time"))
            route.vantage.time = vantage->isoTime(u"time");
    }

    RecordHops hops;
    const QJsonArray entries = document.array(u"hops");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RecordFields entry = document.element(entries, u"hops", i);
        const std::optional<qint64> number = entry.integer(u"number");
        if (!number)
            entry.fail(u"number", QStringLiteral("missing"));
        RecordHop* hop = hops.hop(*number, entry, u"number");
        if (!hop)
            continue;
        const QJsonArray probes = entry.array(u"probes");
        for (qsizetype j = 0; j < probes.size(); ++j) {
            const RecordFields written = entry.element(probes, u"probes", j);
            Probe probe;
            probe.address = written.address(u"address").value_or(QString());
            probe.rttMs = written.number(u"rtt_ms");
            probe.annotation = written.text(u"annotation").value_or(QString());
            probe.mpls = mplsOf(written);
            hop->addProbe(probe);
        }
        // The addresses of the other cycles of a watch, which its probes do not show.
        const QJsonArray addresses = entry.array(u"addresses");
        for (qsizetype j = 0; j < addresses.size(); ++j) {
            const QString address
                = entry.element(addresses, u"addresses", j).address(u"address").value_or(QString());
            if (!address.isEmpty() && !hop->addresses().contains(address))
                hop->addHost(address);
        }
        const QString name = entry.text(u"name").value_or(QString());
        if (!name.isEmpty()) {
            const QString address = entry.address(u"address").value_or(QString());
            hop->addHost(address.isEmpty() ? hop->addresses().value(0) : address, name);
        }
        hop->statistics = statisticsOf(entry);
    }
    route.hops = hops.take(notes);
    return route;
}

} // namespace HopscopeRecord
