#include "RecordFormats.h"

#include "core/record/RecordHops.h"

#include <algorithm>

namespace {

// Atlas's err: a letter of the ICMP unreachable kind, or the ICMP code as a number.
QString errMark(const QString& err)
{
    if (err == QLatin1String("N") || err == QLatin1String("H") || err == QLatin1String("P"))
        return QLatin1Char('!') + err;
    if (err == QLatin1String("A"))
        return QStringLiteral("!X");
    if (err == QLatin1String("p"))
        return {};
    return QLatin1Char('!') + err;
}

QList<MplsLabel> mplsOf(const RecordFields& reply)
{
    QList<MplsLabel> labels;
    const std::optional<RecordFields> extension = reply.child(u"icmpext");
    if (!extension)
        return labels;
    const QJsonArray objects = extension->array(u"obj");
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const RecordFields object = extension->element(objects, u"obj", i);
        const QJsonArray stack = object.array(u"mpls");
        for (qsizetype j = 0; j < stack.size(); ++j) {
            const RecordFields entry = object.element(stack, u"mpls", j);
            MplsLabel label;
            label.label
                = quint32(std::clamp<qint64>(entry.integer(u"label").value_or(0), 0, 0xFFFFF));
            label.trafficClass = int(std::clamp<qint64>(entry.integer(u"exp").value_or(0), 0, 7));
            label.bottomOfStack = entry.integer(u"s").value_or(0) != 0;
            label.ttl = int(std::clamp<qint64>(entry.integer(u"ttl").value_or(0), 0, 255));
            labels.append(label);
        }
    }
    return labels;
}

bool silent(const RecordHop& hop)
{
    return std::none_of(
        hop.probes.begin(), hop.probes.end(), [](const Probe& probe) { return probe.answered(); });
}

} // namespace

namespace AtlasRecord {

bool recognises(const QJsonObject& value)
{
    return value.contains(QLatin1String("prb_id"))
        || (value.contains(QLatin1String("msm_id")) && value.contains(QLatin1String("result")));
}

RouteRecord read(const RecordFields& result, QStringList& notes)
{
    const QString type = result.text(u"type").value_or(QStringLiteral("traceroute"));
    if (type != QLatin1String("traceroute"))
        result.fail(
            u"type", QStringLiteral("an Atlas %1 result, which holds no route").arg(type.left(40)));

    RouteRecord route;
    route.engine = QStringLiteral("ripe-atlas");
    route.destinationAddress = result.address(u"dst_addr").value_or(QString());
    const QString name = result.text(u"dst_name").value_or(QString());
    route.destination = name.isEmpty() ? route.destinationAddress : name;
    if (route.destination.isEmpty())
        result.fail(u"dst_addr", QStringLiteral("missing, and so is dst_name"));
    route.sourceAddress = result.address(u"src_addr").value_or(QString());
    route.protocol = result.text(u"proto").value_or(QString()).toLower();
    if (const std::optional<double> at = result.number(u"timestamp"))
        route.started = RecordText::unixTime(*at);
    if (const std::optional<double> at = result.number(u"endtime"))
        route.ended = RecordText::unixTime(*at);
    route.vantage.engine = route.engine;
    route.vantage.probeId = result.textOrNumber(u"prb_id").value_or(QString());
    route.vantage.measurementId = result.textOrNumber(u"msm_id").value_or(QString());
    route.vantage.sourceAddress = route.sourceAddress;
    route.vantage.time = route.started;

    if (!result.has(u"result"))
        result.fail(u"result", QStringLiteral("missing"));
    const QJsonArray entries = result.array(u"result");
    RecordHops hops;
    int previous = 0;
    bool previousSilent = false;
    bool endMarker = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RecordFields entry = result.element(entries, u"result", i);
        const std::optional<qint64> number = entry.integer(u"hop");
        if (!number)
            entry.fail(u"hop", QStringLiteral("missing"));
        RecordHop* hop = hops.hop(*number, entry, u"hop");
        if (!hop)
            continue;
        if (const std::optional<QString> error = entry.text(u"error"))
            hop->error = *error;
        const QJsonArray replies = entry.array(u"result");
        hop->probes.reserve(hop->probes.size() + replies.size());
        hop->replyTtls.reserve(hop->replyTtls.size() + replies.size());
        for (qsizetype j = 0; j < replies.size(); ++j) {
            const RecordFields reply = entry.element(replies, u"result", j);
            if (reply.has(u"x")) {
                hop->addProbe(Probe {});
                continue;
            }
            if (const std::optional<QString> error = reply.text(u"error")) {
                hop->error = *error;
                hop->addProbe(Probe {});
                continue;
            }
            const std::optional<QString> from = reply.address(u"from");
            if (!from || from->isEmpty())
                reply.fail(u"from", QStringLiteral("missing"));
            Probe probe;
            probe.address = *from;
            probe.rttMs = reply.number(u"rtt");
            const std::optional<qint64> ttl = reply.integer(u"ttl");
            const std::optional<QString> err = reply.textOrNumber(u"err");
            if (err)
                probe.annotation = errMark(*err);
            probe.mpls = mplsOf(reply);
            if (reply.boolean(u"dup").value_or(false)) {
                hop->duplicates.append(probe);
                continue;
            }
            if (reply.has(u"late")) {
                hop->late.append({ int(hop->probes.size()), probe.address, probe.rttMs });
                hop->addProbe(Probe {});
                continue;
            }
            hop->addProbe(probe, ttl ? std::optional<int>(int(*ttl)) : std::nullopt);
            if (probe.address == route.destinationAddress)
                route.reached = true;
        }
        // Atlas ends a trace that fell silent with a hop of 255 of its own.
        const bool hopSilent = silent(*hop);
        endMarker = *number == RecordHops::kMostHops && previousSilent
            && previous < RecordHops::kMostHops - 1 && hopSilent;
        previous = int(*number);
        previousSilent = hopSilent;
    }
    if (endMarker)
        hops.remove(RecordHops::kMostHops);
    route.hops = hops.take(notes);
    return route;
}

} // namespace AtlasRecord
