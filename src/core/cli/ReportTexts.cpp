#include "ReportTexts.h"

#include "core/trace/RouteModel.h"

#include <algorithm>

namespace ReportTexts {

namespace {

QString optionalMilliseconds(std::optional<double> value)
{
    return value ? milliseconds(*value) : QString();
}

} // namespace

const Hop* lastHop(const RouteModel& route)
{
    const QList<Hop>& hops = route.hops();
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop)
        if (hop->lastCycle == route.cycle())
            return &*hop;
    return hops.isEmpty() ? nullptr : &hops.last();
}

QString stopReason(const RouteModel& route)
{
    static const QList<std::pair<QString, QString>> marks = {
        { QStringLiteral("!H"), QStringLiteral("host unreachable") },
        { QStringLiteral("!N"), QStringLiteral("network unreachable") },
        { QStringLiteral("!P"), QStringLiteral("protocol unreachable") },
        { QStringLiteral("!X"), QStringLiteral("communication administratively prohibited") },
    };
    const Hop* hop = lastHop(route);
    if (route.reached() || route.exitStatus() != 0 || !hop)
        return QString();
    for (const Probe& probe : hop->probes) {
        for (const auto& [mark, words] : marks)
            if (probe.annotation == mark)
                return QStringLiteral("%1 at hop %2").arg(words).arg(hop->number);
    }
    return QString();
}

QString missingTool(const RouteModel& route)
{
    // The shell's status for a command it could not find.
    constexpr int kNotFound = 127;
    if (route.engine() != RouteModel::Engine::Traceroute || route.exitStatus() != kNotFound)
        return QString();
    return QStringLiteral("traceroute is not installed: install the Debian package traceroute "
                          "(sudo apt-get install traceroute)");
}

QString alternativeText(const HopAlternative& alternative)
{
    QStringList flows;
    for (const int flow : alternative.flows)
        flows.append(QString::number(flow));
    // All three values go in with one call, so a percent sign inside the address is not taken for
    // a place to fill.
    return QStringLiteral("%1 (%2 %3)")
        .arg(alternative.address,
            alternative.flows.size() == 1 ? QStringLiteral("flow") : QStringLiteral("flows"),
            flows.join(QStringLiteral(", ")));
}

QString branchMark(const RouteModel& route, qsizetype hopIndex)
{
    const QList<Hop>& hops = route.hops();
    const Hop& hop = hops.at(hopIndex);
    // The mark depends on the hop before. If hops 3 and 4 have other addresses that appear nowhere
    // else on the path, hop 3 gets "splits", hop 4 nothing and hop 5 "joins".
    const bool before = hopIndex > 0 && !hops.at(hopIndex - 1).alternatives.isEmpty();
    if (hop.alternatives.isEmpty())
        return before ? QStringLiteral("joins") : QString();
    // A branch that reaches an address of the first flow's path at another number.
    for (const HopAlternative& alternative : hop.alternatives) {
        for (qsizetype other = 0; other < hops.size(); ++other) {
            if (other != hopIndex
                && hops.at(other).firstAnsweringAddress().compare(
                       alternative.address, Qt::CaseInsensitive)
                    == 0)
                return QStringLiteral("joins hop %1").arg(hops.at(other).number);
        }
    }
    return before ? QString() : QStringLiteral("splits");
}

QString milliseconds(double value)
{
    // QString::number ignores the user's locale: 12.5 gives "12.500" with a point everywhere.
    return QString::number(value, 'f', 3);
}

QString hopAddress(const Hop& hop)
{
    if (hop.listed)
        return hop.listedAddress.trimmed();
    return hop.knownAddress();
}

bool located(const Hop& hop)
{
    // An answer with nothing in it (a database that does not know the address, a place off
    // the globe with no name) locates nothing.
    if (hop.lookup != Hop::Lookup::Answered)
        return false;
    const GeoLocation& place = hop.location;
    for (const QString& name : { place.city, place.state, place.country })
        if (!name.trimmed().isEmpty())
            return true;
    return place.coordinates().has_value();
}

QString lossText(const Hop& hop)
{
    // The statistics win as soon as they have counted a probe; until then the hop's own probes
    // give the figure.
    const std::optional<double> loss
        = hop.statistics.sent() > 0 ? hop.statistics.lossPercent() : hop.lossPercent();
    return loss ? QString::number(*loss, 'f', 1) : QString();
}

QStringList statisticsTexts(const Hop& hop)
{
    const HopStatistics& s = hop.statistics;
    return { QString::number(s.sent()), optionalMilliseconds(s.average()),
        optionalMilliseconds(s.best()), optionalMilliseconds(s.worst()),
        optionalMilliseconds(s.jitter()) };
}

qsizetype probeColumns(const RouteModel& route)
{
    qsizetype columns = 2;
    for (const Hop& hop : route.hops())
        columns = std::max(columns, hop.probes.size());
    return columns;
}

} // namespace ReportTexts
