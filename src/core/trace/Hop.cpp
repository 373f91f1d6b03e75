/*
 * Turns hop lines of traceroute output into numbered hops and answers questions about their
 * probes. Parsing walks the tokens of a line once and carries the current address and its labels
 * forward, so that each time becomes a probe of the address before it. A parsed hop holds just its
 * probes: the caller has to pass them to record() before the statistics and the address list know
 * of them. bestTime() looks at both, the other questions at the current probes alone.
 */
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

// One "L=24000,E=0,S=1,T=1" of a label stack; none when a field is missing or no number.
std::optional<MplsLabel> readLabel(QStringView text)
{
    MplsLabel label;
    bool labelled = false;
    for (const QStringView field : text.split(u',')) {
        bool ok = false;
        const qulonglong value = field.mid(2).toULongLong(&ok);
        // An MPLS label has 20 bits, so 1048575 is the largest value let through; the same bound
        // keeps the casts to int below from overflowing.
        if (!ok || field.size() < 3 || field.at(1) != u'=' || value > 0xFFFFFu)
            return std::nullopt;
        switch (field.at(0).unicode()) {
        case 'L':
            label.label = static_cast<quint32>(value);
            labelled = true;
            break;
        case 'E':
            label.trafficClass = static_cast<int>(value);
            break;
        case 'S':
            label.bottomOfStack = value != 0;
            break;
        case 'T':
            label.ttl = static_cast<int>(value);
            break;
        default:
            return std::nullopt;
        }
    }
    // L alone is required: a missing E, S or T leaves that field at its default.
    return labelled ? std::optional(label) : std::nullopt;
}

// The labels of an extension text such as "<MPLS:L=16,E=0,S=0,T=1/L=17,E=0,S=1,T=1>"; other
// kinds of extension objects (separated by ';') say nothing of labels.
QList<MplsLabel> readExtensions(QStringView text)
{
    QList<MplsLabel> labels;
    text = text.mid(1, text.size() - 2);
    for (const QStringView object : text.split(u';')) {
        if (!object.startsWith(u"MPLS:"))
            continue;
        for (const QStringView entry : object.mid(5).split(u'/')) {
            // An unreadable entry is dropped by itself; the rest of the stack is kept.
            if (const std::optional<MplsLabel> label = readLabel(entry))
                labels.append(*label);
        }
    }
    return labels;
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
    // Starts from the recorded cycles, so the loop matters for probes that record() has not been
    // given.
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
    // A lost probe has an empty address and would otherwise match an empty argument.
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
    // Written as a negation so that NaN is turned away together with zero and negative numbers.
    if (!(value > 0))
        return std::nullopt;
    Hop hop;
    // Clamped before the cast, because converting a double beyond the range of int is undefined.
    hop.number = value >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                  : static_cast<int>(value);

    // After the number: "*" for a lost probe, an address (perhaps with its extensions in
    // "<...>"), then "<time> ms" for each probe that address answered, each time perhaps
    // followed by the tool's "!" mark or an MTU "F=1500".
    QString address;
    QList<MplsLabel> labels;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QStringView token = tokens.at(i);
        if (token == u"*") {
            hop.probes.append(Probe {});
        } else if (token.startsWith(u'<')) {
            // Extensions hold no blanks, but a stray one must not make an address.
            QString extensions = token.toString();
            while (!extensions.endsWith(u'>') && i + 1 < tokens.size())
                extensions += tokens.at(++i);
            labels = readExtensions(extensions);
        } else if (token.startsWith(u'!') || token.startsWith(u"F=")) {
            if (!hop.probes.isEmpty() && hop.probes.last().annotation.isEmpty())
                hop.probes.last().annotation = token.toString();
        } else if (const std::optional<double> time = readNumber(token)) {
            const bool inMs = i + 1 < tokens.size() && tokens.at(i + 1) == u"ms";
            // A number without "ms" behind it, or one that comes before any address, makes no
            // probe.
            if (inMs && !address.isEmpty()) {
                // NaN fails both comparisons and so counts as out of range, like -1 or 3600001.
                const bool inRange = *time >= 0 && *time <= Probe::kLongestTimeMs;
                hop.probes.append(
                    Probe { address, inRange ? time : std::nullopt, {}, labels, !inRange });
                ++i;
            }
        } else if (token != u"ms") {
            address = token.toString();
            // Labels belong to the address they follow, so the next address must not inherit them.
            labels.clear();
        }
    }
    return hop;
}
