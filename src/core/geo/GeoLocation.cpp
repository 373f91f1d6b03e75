/*
 * Turns the latitude and longitude texts of an answer into numbers and judges whether they lie on
 * the globe; a text that is no number counts as absent, not as out of range.
 */
#include "GeoLocation.h"

#include <cmath>

namespace {

// The number a text gives (blanks around it allowed), absent when it is none.
std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool within(std::optional<double> value, double limit)
{
    return !value || (std::isfinite(*value) && std::abs(*value) <= limit);
}

} // namespace

std::optional<Coordinates> GeoLocation::coordinates() const
{
    const std::optional<double> latitudeValue = number(latitude);
    const std::optional<double> longitudeValue = number(longitude);
    if (!latitudeValue || !longitudeValue || outOfRange())
        return std::nullopt;
    return Coordinates { *latitudeValue, *longitudeValue };
}

bool GeoLocation::outOfRange() const
{
    return !within(number(latitude), 90.0) || !within(number(longitude), 180.0);
}
