#include "RecordFormats.h"

#include "core/record/RecordHops.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// A hub's host: an address, a name, or "name (address)"; "???" for a hop that never answered.
RecordHost hostOf(const QString& written)
{
    static const QRegularExpression named(QStringLiteral("^(\\S+) \\(([^)]+)\\)$"));
    const QString host = written.trimmed();
    if (const QString address = RecordText::canonicalAddress(host); !address.isEmpty())
        return { address, {} };
    if (const QRegularExpressionMatch match = named.match(host); match.hasMatch()) {
        const QString address = RecordText::canonicalAddress(match.captured(2));
        if (!address.isEmpty())
            return { address, match.captured(1) };
    }
    return { {}, host };
}

} // namespace

namespace MtrRecord {

bool recognises(const QJsonObject& value)
{
    const QJsonObject report = value.value(QLatin1String("report")).toObject();
    return report.contains(QLatin1String("mtr")) || report.contains(QLatin1String("hubs"));
}

RouteRecord read(const RecordFields& document, QStringList& notes)
{
    const std::optional<RecordFields> report = document.child(u"report");
    const std::optional<RecordFields> mtr = report->child(u"mtr");
    if (!mtr)
        report->fail(u"mtr", QStringLiteral("missing"));

    RouteRecord route;
    route.engine = QStringLiteral("mtr");
    route.destination = mtr->text(u"dst").value_or(QString()).trimmed();
    if (route.destination.isEmpty())
        mtr->fail(u"dst", QStringLiteral("missing"));
    route.destinationAddress = RecordText::canonicalAddress(route.destination);
    route.vantage.engine = route.engine;
    // mtr names the machine it ran on, not its address.
    route.vantage.host = mtr->text(u"src").value_or(QString());

    RecordHops hops;
    const QJsonArray hubs = report->array(u"hubs");
    for (qsizetype i = 0; i < hubs.size(); ++i) {
        const RecordFields hub = report->element(hubs, u"hubs", i);
        const std::optional<qint64> count = hub.wholeFigure(u"count");
        if (!count)
            hub.fail(u"count", QStringLiteral("missing"));
        RecordHop* hop = hops.hop(*count, hub, u"count");
        if (!hop)
            continue;
        const QString host = hub.text(u"host").value_or(QStringLiteral("???"));
        const bool silent = host.trimmed() == QLatin1String("???");
        if (!silent) {
            const RecordHost answered = hostOf(host);
            hop->addHost(answered.address, answered.name);
        }
        RecordStatistics statistics;
        statistics.sent = int(std::clamp(hub.figure(u"Snt").value_or(0), 0.0, 1e9));
        statistics.lossPercent = hub.figure(u"Loss%");
        if (statistics.lossPercent)
            statistics.received
                = int(std::lround(statistics.sent * (100.0 - *statistics.lossPercent) / 100.0));
        // A hop that lost every probe has no times, whatever mtr wrote for them.
        if (!silent && statistics.received.value_or(1) > 0) {
            statistics.last = hub.figure(u"Last");
            statistics.average = hub.figure(u"Avg");
            statistics.best = hub.figure(u"Best");
            statistics.worst = hub.figure(u"Wrst");
            statistics.standardDeviation = hub.figure(u"StDev");
        }
        hop->statistics = statistics;
    }
    route.hops = hops.take(notes);
    if (!route.hops.isEmpty()) {
        const RecordHop& last = route.hops.last();
        const bool answered = last.statistics && last.statistics->received.value_or(1) > 0;
        for (const RecordHost& host : last.hosts) {
            if (answered
                && ((!host.address.isEmpty() && host.address == route.destinationAddress)
                    || host.name == route.destination))
                route.reached = true;
        }
    }
    return route;
}

} // namespace MtrRecord
