#pragma once

#include "core/trace/RouteRecord.h"

#include <QStringList>

// Route records as short texts, so that a table of cases can say what a file must give.
namespace RecordDescription {

inline QString figure(std::optional<double> value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}

inline QString probeText(const Probe& probe)
{
    if (!probe.answered())
        return QStringLiteral("*");
    QString text = probe.address + QLatin1Char(' ') + figure(probe.rttMs);
    if (!probe.annotation.isEmpty())
        text += QLatin1Char(' ') + probe.annotation;
    for (const MplsLabel& label : probe.mpls)
        text += QStringLiteral(" <%1/%2/%3/%4>")
                    .arg(label.label)
                    .arg(label.trafficClass)
                    .arg(int(label.bottomOfStack))
                    .arg(label.ttl);
    return text;
}

inline QString hopText(const RecordHop& hop)
{
    QStringList probes;
    for (const Probe& probe : hop.probes)
        probes.append(probeText(probe));
    QString text
        = QString::number(hop.number) + QStringLiteral(": ") + probes.join(QStringLiteral(", "));
    QStringList ttls;
    bool anyTtl = false;
    for (const std::optional<int>& ttl : hop.replyTtls) {
        ttls.append(ttl ? QString::number(*ttl) : QStringLiteral("-"));
        anyTtl = anyTtl || ttl.has_value();
    }
    if (anyTtl)
        text += QStringLiteral(" ttl ") + ttls.join(QLatin1Char(','));
    for (const LateReply& late : hop.late)
        text += QStringLiteral(" late(%1 %2 %3)")
                    .arg(late.probe)
                    .arg(late.address, figure(late.rttMs));
    for (const Probe& duplicate : hop.duplicates)
        text += QStringLiteral(" dup(%1)").arg(probeText(duplicate));
    for (const RecordHost& host : hop.hosts) {
        if (!host.name.isEmpty() || hop.probes.isEmpty())
            text += QStringLiteral(" host(%1=%2)").arg(host.address, host.name);
    }
    if (!hop.error.isEmpty())
        text += QStringLiteral(" error(%1)").arg(hop.error);
    for (const MplsLabel& label : hop.mpls)
        text += QStringLiteral(" mpls<%1/%2/%3/%4>")
                    .arg(label.label)
                    .arg(label.trafficClass)
                    .arg(int(label.bottomOfStack))
                    .arg(label.ttl);
    if (const HeldOptional<RecordStatistics>& s = hop.statistics) {
        text += QStringLiteral(" stats(%1/%2 %3% %4 %5 %6 %7 sd %8 j %9)")
                    .arg(s->sent)
                    .arg(s->received ? QString::number(*s->received) : QStringLiteral("-"))
                    .arg(figure(s->lossPercent), figure(s->last), figure(s->average),
                        figure(s->best), figure(s->worst), figure(s->standardDeviation),
                        figure(s->jitter));
    }
    return text;
}

inline QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(Qt::ISODateWithMs) : QStringLiteral("-");
}

inline QString routeText(const RouteRecord& route)
{
    const RecordVantage& at = route.vantage;
    return QStringLiteral("%1 to %2 (%3) from %4 %5 %6 %7..%8 vantage(%9) line %10")
        .arg(route.engine, route.destination, route.destinationAddress, route.sourceAddress,
            route.protocol.isEmpty() ? QStringLiteral("-") : route.protocol,
            route.reached ? QStringLiteral("reached") : QStringLiteral("unreached"),
            timeText(route.started), timeText(route.ended),
            QStringList { at.engine, at.probeId, at.measurementId, at.sourceAddress, at.host,
                timeText(at.time) }
                .join(QLatin1Char(',')))
        .arg(route.line);
}

inline QString hopsText(const RouteRecord& route)
{
    QStringList hops;
    for (const RecordHop& hop : route.hops)
        hops.append(hopText(hop));
    return hops.join(QLatin1Char('\n'));
}

} // namespace RecordDescription
