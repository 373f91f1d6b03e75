#include "Hop.h"

#include "core/base/Text.h"

#include <limits>

namespace {

std::optional<double> readNumber(QStringView token)
{
    bool ok = false;
    const double value = token.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::optional<double> Hop::lossPercent() const
{
    if (probes.isEmpty())
        return std::nullopt;
    qsizetype lost = 0;
    for (const Probe& probe : probes)
        lost += probe.answered() ? 0 : 1;
    return 100.0 * static_cast<double>(lost) / static_cast<double>(probes.size());
}

void Hop::record(const QList<Probe>& cycleProbes)
{
    for (const Probe& probe : cycleProbes) {
        statistics.add(probe.answered() ? probe.rttMs : std::nullopt);
        if (probe.answered() && !addresses.contains(probe.address))
            addresses.append(probe.address);
    }
}

std::optional<double> Hop::bestTime() const
{
    std::optional<double> best = statistics.best();
    for (const Probe& probe : probes)
        if (probe.answered() && probe.rttMs && (!best || *probe.rttMs < *best))
            best = probe.rttMs;
    return best;
}

QString Hop::firstAnsweringAddress() const
{
    for (const Probe& probe : probes)
        if (probe.answered())
            return probe.address;
    return {};
}

bool Hop::answeredFrom(const QString& address) const
{
    if (address.isEmpty())
        return false;
    for (const Probe& probe : probes)
        if (probe.address.compare(address, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::optional<Hop> Hop::parse(QStringView line)
{
    const QList<QStringView> tokens = line.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return std::nullopt;
    const double value = Text::Val(tokens.first().toString());
    if (!(value > 0))
        return std::nullopt;
    Hop hop;
    hop.number = value >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                  : static_cast<int>(value);

    // After the number: "*" for a lost probe, an address, then "<time> ms" for each probe
    // that address answered, each time perhaps followed by the tool's "!" mark.
    QString address;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QStringView token = tokens.at(i);
        if (token == u"*") {
            hop.probes.append(Probe {});
        } else if (token.startsWith(u'!')) {
            if (!hop.probes.isEmpty() && hop.probes.last().annotation.isEmpty())
                hop.probes.last().annotation = token.toString();
        } else if (const std::optional<double> time = readNumber(token)) {
            const bool inMs = i + 1 < tokens.size() && tokens.at(i + 1) == u"ms";
            if (inMs && !address.isEmpty()) {
                const bool inRange = *time >= 0 && *time <= Probe::kLongestTimeMs;
                hop.probes.append(Probe { address, inRange ? time : std::nullopt, {}, !inRange });
                ++i;
            }
        } else if (token != u"ms") {
            address = token.toString();
        }
    }
    return hop;
}
