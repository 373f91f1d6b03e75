#include "ReportFormats.h"

#include "core/base/Text.h"
#include "core/cli/ReportTexts.h"
#include "core/trace/RouteModel.h"

#include <QStringList>

namespace {

// Quoting is decided on the text after Text::Plain, since that is what gets written. The text a
// "b", c comes out as "a ""b"", c" and a plain word stays bare.
QString csvField(const QString& text)
{
    const QString value = Text::Plain(text);
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

namespace ReportFormats {

QByteArray csv(const RouteModel& route)
{
    const qsizetype probes = ReportTexts::probeColumns(route);
    // The names' column only when they were looked up, so that scripts reading the columns
    // by place keep them.
    const bool names = route.looksUpNames();
    QStringList header
        = { QStringLiteral("hop"), QStringLiteral("listed"), QStringLiteral("address") };
    if (names)
        header.append(QStringLiteral("name"));
    for (qsizetype i = 1; i <= probes; ++i)
        header += { QStringLiteral("probe%1_address").arg(i),
            QStringLiteral("probe%1_rtt_ms").arg(i), QStringLiteral("probe%1_annotation").arg(i) };
    header += { QStringLiteral("loss_pct"), QStringLiteral("city"), QStringLiteral("state"),
        QStringLiteral("country"), QStringLiteral("latitude"), QStringLiteral("longitude"),
        QStringLiteral("source"), QStringLiteral("sent"), QStringLiteral("average_ms"),
        QStringLiteral("best_ms"), QStringLiteral("worst_ms"), QStringLiteral("jitter_ms"),
        QStringLiteral("doubtful"), QStringLiteral("doubt_reason"), QStringLiteral("as_number"),
        QStringLiteral("as_organisation"), QStringLiteral("alternatives") };
    QByteArray out = header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const Hop& hop : route.hops()) {
        QStringList fields = { QString::number(hop.number),
            hop.listed ? QStringLiteral("yes") : QStringLiteral("no"),
            ReportTexts::hopAddress(hop) };
        if (names)
            fields.append(hop.name);
        for (qsizetype i = 0; i < probes; ++i) {
            if (i < hop.probes.size()) {
                const Probe& probe = hop.probes.at(i);
                fields += { probe.address,
                    probe.rttMs ? ReportTexts::milliseconds(*probe.rttMs) : QString(),
                    probe.annotation };
            } else {
                fields += { QString(), QString(), QString() };
            }
        }
        fields.append(ReportTexts::lossText(hop));
        // A latitude or longitude off the globe is no value.
        const bool onGlobe = !hop.location.outOfRange();
        if (ReportTexts::located(hop))
            fields += { hop.location.city, hop.location.state, hop.location.country,
                onGlobe ? hop.location.latitude.trimmed() : QString(),
                onGlobe ? hop.location.longitude.trimmed() : QString(), hop.locationSource };
        else
            fields += { QString(), QString(), QString(), QString(), QString(), QString() };
        fields += ReportTexts::statisticsTexts(hop);
        fields += { hop.doubtful ? QStringLiteral("yes") : QStringLiteral("no"), hop.doubtReason };
        fields += { hop.owner ? QString::number(hop.owner->asNumber) : QString(),
            hop.owner ? hop.owner->organisation : QString() };
        QStringList alternatives;
        for (const HopAlternative& alternative : hop.alternatives)
            alternatives.append(ReportTexts::alternativeText(alternative));
        fields.append(alternatives.join(QStringLiteral("; ")));
        for (QString& field : fields)
            field = csvField(field);
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}

} // namespace ReportFormats
