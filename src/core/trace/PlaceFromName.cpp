#include "core/trace/PlaceFromName.h"

#include <limits>

namespace PlaceFromName {

namespace {

bool inCountry(const NamePlace& candidate, const GeoLocation& database)
{
    const QString country = database.country.trimmed();
    return country.isEmpty() || country.compare(candidate.country, Qt::CaseInsensitive) == 0;
}

bool allowedByTimes(
    const NamePlace& candidate, double timeMs, const QList<SpeedOfLight::HopSample>& neighbours)
{
    SpeedOfLight::HopSample sample;
    sample.listed = true;
    sample.located = true;
    sample.latitude = candidate.coordinates.latitude;
    sample.longitude = candidate.coordinates.longitude;
    sample.timeMs = timeMs;
    return SpeedOfLight::fitsWith(sample, neighbours);
}

} // namespace

std::optional<Choice> choose(const QList<NamePlace>& candidates, const GeoLocation& database,
    std::optional<double> timeMs, const QList<SpeedOfLight::HopSample>& neighbours)
{
    if (!timeMs)
        return std::nullopt;
    const std::optional<Coordinates> databasePlace = database.coordinates();
    for (qsizetype first = 0; first < candidates.size();) {
        // The candidates of one token lie together.
        qsizetype end = first;
        while (end < candidates.size() && candidates.at(end).token == candidates.at(first).token)
            ++end;
        const NamePlace* best = nullptr;
        double bestKm = std::numeric_limits<double>::infinity();
        for (qsizetype i = first; i < end; ++i) {
            const NamePlace& candidate = candidates.at(i);
            if (!inCountry(candidate, database) || !allowedByTimes(candidate, *timeMs, neighbours))
                continue;
            const double km = databasePlace
                ? SpeedOfLight::greatCircleKm(databasePlace->latitude, databasePlace->longitude,
                    candidate.coordinates.latitude, candidate.coordinates.longitude)
                : 0;
            if (!best || km < bestKm) {
                best = &candidate;
                bestKm = km;
            }
        }
        if (best) {
            Choice choice;
            choice.location.target = database.target;
            choice.location.city = best->city.isEmpty() ? best->meaning : best->city;
            choice.location.country = best->country;
            // The database's state stands when it named the same city.
            if (choice.location.city.compare(database.city.trimmed(), Qt::CaseInsensitive) == 0
                && inCountry(*best, database))
                choice.location.state = database.state;
            choice.location.latitude = QString::number(best->coordinates.latitude, 'f', 5);
            choice.location.longitude = QString::number(best->coordinates.longitude, 'f', 5);
            choice.reason = QStringLiteral("the name's %1 is %2").arg(best->token, best->meaning);
            return choice;
        }
        first = end;
    }
    return std::nullopt;
}

} // namespace PlaceFromName
