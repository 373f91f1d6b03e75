#include "RecordFormats.h"

#include "core/record/RecordHops.h"

#include <algorithm>
#include <cmath>

namespace {

QDateTime timeOf(const RecordFields& fields, QStringView key)
{
    if (!fields.has(key))
        return {};
    if (fields.object().value(key).isDouble())
        return RecordText::unixTime(*fields.number(key));
    return fields.isoTime(key);
}

// A count Trippy writes as a figure, rounded and kept within 0 to 1e9.
int countOf(const RecordFields& fields, QStringView key)
{
    return int(std::clamp(std::round(fields.figure(key).value_or(0)), 0.0, 1e9));
}

QList<MplsLabel> mplsOf(const RecordFields& hop)
{
    QList<MplsLabel> labels;
    const QJsonArray extensions = hop.array(u"extensions");
    for (qsizetype i = 0; i < extensions.size(); ++i) {
        const RecordFields extension = hop.element(extensions, u"extensions", i);
        const std::optional<RecordFields> mpls = extension.child(u"mpls");
        if (!mpls)
            continue;
        const QJsonArray members = mpls->array(u"members");
        for (qsizetype j = 0; j < members.size(); ++j) {
            const RecordFields member = mpls->element(members, u"members", j);
            MplsLabel label;
            label.label = quint32(std::clamp(member.figure(u"label").value_or(0), 0.0, 1048575.0));
            label.trafficClass = int(std::clamp(member.figure(u"exp").value_or(0), 0.0, 7.0));
            label.bottomOfStack = member.figure(u"bos").value_or(0) != 0;
            label.ttl = int(std::clamp(member.figure(u"ttl").value_or(0), 0.0, 255.0));
            labels.append(label);
        }
    }
    return labels;
}

} // namespace

namespace TrippyRecord {

bool recognises(const QJsonObject& value)
{
    return value.value(QLatin1String("info")).toObject().contains(QLatin1String("target"));
}

RouteRecord read(const RecordFields& document, QStringList& notes)
{
    const std::optional<RecordFields> info = document.child(u"info");
    const std::optional<RecordFields> target = info->child(u"target");
    if (!target)
        info->fail(u"target", QStringLiteral("missing"));

    RouteRecord route;
    route.engine = QStringLiteral("trippy");
    route.destinationAddress = target->address(u"ip").value_or(QString());
    const QString name = target->text(u"hostname").value_or(QString());
    route.destination = name.isEmpty() ? route.destinationAddress : name;
    if (route.destination.isEmpty())
        target->fail(u"ip", QStringLiteral("missing, and so is hostname"));
    route.started = timeOf(*info, u"start_timestamp");
    route.ended = timeOf(*info, u"end_timestamp");
    route.vantage.engine = route.engine;
    route.vantage.time = route.started;

    RecordHops hops;
    const QJsonArray entries = document.array(u"hops");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RecordFields entry = document.element(entries, u"hops", i);
        const std::optional<qint64> ttl = entry.wholeFigure(u"ttl");
        if (!ttl)
            entry.fail(u"ttl", QStringLiteral("missing"));
        RecordHop* hop = hops.hop(*ttl, entry, u"ttl");
        if (!hop)
            continue;
        const QJsonArray hosts = entry.array(u"hosts");
        for (qsizetype j = 0; j < hosts.size(); ++j) {
            const RecordFields host = entry.element(hosts, u"hosts", j);
            hop->addHost(host.address(u"ip").value_or(QString()),
                host.text(u"hostname").value_or(QString()));
        }
        hop->mpls = mplsOf(entry);
        RecordStatistics statistics;
        statistics.sent = countOf(entry, u"sent");
        statistics.received = countOf(entry, u"recv");
        statistics.lossPercent = entry.figure(u"loss_pct");
        // Trippy writes "0.00" for a time it does not have.
        if (*statistics.received > 0) {
            statistics.last = entry.figure(u"last");
            statistics.average = entry.figure(u"avg");
            statistics.best = entry.figure(u"best");
            statistics.worst = entry.figure(u"worst");
            statistics.standardDeviation = entry.figure(u"stddev");
            statistics.jitter = entry.figure(u"jitter");
        }
        hop->statistics = statistics;
    }
    route.hops = hops.take(notes);
    if (!route.hops.isEmpty() && !route.destinationAddress.isEmpty()) {
        for (const RecordHost& host : route.hops.last().hosts)
            route.reached = route.reached || host.address == route.destinationAddress;
    }
    return route;
}

} // namespace TrippyRecord
