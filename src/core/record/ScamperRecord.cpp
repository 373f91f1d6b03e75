#include "RecordFormats.h"

#include "core/record/RecordHops.h"

#include <QSet>

#include <algorithm>

namespace {

QString protocolOf(const QString& method)
{
    if (method.startsWith(QLatin1String("udp")))
        return QStringLiteral("udp");
    if (method.startsWith(QLatin1String("icmp")))
        return QStringLiteral("icmp");
    if (method.startsWith(QLatin1String("tcp")))
        return QStringLiteral("tcp");
    return {};
}

QList<MplsLabel> mplsOf(const RecordFields& reply)
{
    QList<MplsLabel> labels;
    const QJsonArray extensions = reply.array(u"icmpext");
    for (qsizetype i = 0; i < extensions.size(); ++i) {
        const RecordFields extension = reply.element(extensions, u"icmpext", i);
        const QJsonArray stack = extension.array(u"mpls_labels");
        for (qsizetype j = 0; j < stack.size(); ++j) {
            const RecordFields entry = extension.element(stack, u"mpls_labels", j);
            MplsLabel label;
            label.label
                = quint32(std::clamp<qint64>(entry.integer(u"mpls_label").value_or(0), 0, 0xFFFFF));
            label.trafficClass
                = int(std::clamp<qint64>(entry.integer(u"mpls_exp").value_or(0), 0, 7));
            label.bottomOfStack = entry.integer(u"mpls_s").value_or(0) != 0;
            label.ttl = int(std::clamp<qint64>(entry.integer(u"mpls_ttl").value_or(0), 0, 255));
            labels.append(label);
        }
    }
    return labels;
}

// The mark of a reply's ICMP type and code: only a destination unreachable has one.
QString markOf(const RecordFields& reply, bool ipv6)
{
    const std::optional<qint64> type = reply.integer(u"icmp_type");
    const std::optional<qint64> code = reply.integer(u"icmp_code");
    if (!type || !code || *type != (ipv6 ? 1 : 3))
        return {};
    return RecordText::unreachableMark(int(std::clamp<qint64>(*code, 0, 255)), ipv6);
}

} // namespace

namespace ScamperRecord {

bool recognises(const QJsonObject& value)
{
    return value.value(QLatin1String("type")).isString()
        && (value.contains(QLatin1String("hops")) || value.contains(QLatin1String("stop_reason"))
            || holdsNoRoute(value) || value.contains(QLatin1String("method")));
}

bool holdsNoRoute(const QJsonObject& value)
{
    const QString type = value.value(QLatin1String("type")).toString();
    return type == QLatin1String("cycle-start") || type == QLatin1String("cycle-stop")
        || type == QLatin1String("cycle-def") || type == QLatin1String("list");
}

RouteRecord read(const RecordFields& trace, QStringList& notes)
{
    const QString type = trace.text(u"type").value_or(QString());
    if (type != QLatin1String("trace"))
        trace.fail(
            u"type", QStringLiteral("a scamper %1, which holds no route").arg(type.left(40)));

    RouteRecord route;
    route.engine = QStringLiteral("scamper");
    route.destinationAddress = trace.address(u"dst").value_or(QString());
    if (route.destinationAddress.isEmpty())
        trace.fail(u"dst", QStringLiteral("missing"));
    route.destination = route.destinationAddress;
    route.sourceAddress = trace.address(u"src").value_or(QString());
    route.protocol = protocolOf(trace.text(u"method").value_or(QString()));
    if (const std::optional<RecordFields> start = trace.child(u"start")) {
        const double seconds = double(start->integer(u"sec").value_or(0))
            + double(start->integer(u"usec").value_or(0)) / 1e6;
        if (start->has(u"sec"))
            route.started = RecordText::unixTime(seconds);
    }
    route.vantage.engine = route.engine;
    route.vantage.sourceAddress = route.sourceAddress;
    route.vantage.time = route.started;
    route.vantage.measurementId = trace.textOrNumber(u"list_name").value_or(QString());
    route.vantage.host = trace.text(u"hostname").value_or(QString());
    const QString stopReason = trace.text(u"stop_reason").value_or(QString());
    route.reached = stopReason == QLatin1String("COMPLETED");
    const bool ipv6 = route.destinationAddress.contains(QLatin1Char(':'));
    const int attempts = int(std::clamp<qint64>(trace.integer(u"attempts").value_or(1), 1, 255));
    const int firstHop = int(std::clamp<qint64>(trace.integer(u"firsthop").value_or(1), 1, 255));

    RecordHops hops(RecordHops::Entries::OnePerReply);
    // The probe ids that had a reply at each hop: a second reply to one is a duplicate.
    QMap<int, QSet<qint64>> answered;
    const QJsonArray replies = trace.array(u"hops");
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const RecordFields reply = trace.element(replies, u"hops", i);
        const std::optional<qint64> ttl = reply.integer(u"probe_ttl");
        if (!ttl)
            reply.fail(u"probe_ttl", QStringLiteral("missing"));
        RecordHop* hop = hops.hop(*ttl, reply, u"probe_ttl");
        if (!hop)
            continue;
        const std::optional<QString> from = reply.address(u"addr");
        if (!from || from->isEmpty())
            reply.fail(u"addr", QStringLiteral("missing"));
        Probe probe;
        probe.address = *from;
        probe.rttMs = reply.number(u"rtt");
        probe.annotation = markOf(reply, ipv6);
        probe.mpls = mplsOf(reply);
        const std::optional<qint64> replyTtl = reply.integer(u"reply_ttl");
        const qint64 id = reply.integer(u"probe_id").value_or(-1 - i);
        if (const std::optional<QString> name = reply.text(u"name"))
            hop->addHost(probe.address, *name);
        if (!answered[hop->number].contains(id) || id < 0) {
            answered[hop->number].insert(id);
            hop->addProbe(probe, replyTtl ? std::optional<int>(int(*replyTtl)) : std::nullopt);
        } else {
            hop->duplicates.append(probe);
        }
        if (probe.address == route.destinationAddress && probe.annotation.isEmpty()
            && reply.integer(u"icmp_type").value_or(-1) != (ipv6 ? 3 : 11))
            route.reached = true;
    }
    // Probes without a reply are not written: each hop up to the highest that answered has
    // as many probes as were sent to it.
    const int highest = hops.highest();
    for (int number = firstHop; number <= highest; ++number) {
        RecordHop& hop = hops.at(number);
        while (hop.probes.size() < attempts)
            hop.addProbe(Probe {});
    }
    route.hops = hops.take(notes);
    return route;
}

} // namespace ScamperRecord
