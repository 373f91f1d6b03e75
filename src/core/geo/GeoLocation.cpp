#include "GeoLocation.h"

std::optional<Coordinates> GeoLocation::coordinates() const
{
    bool latitudeOk = false;
    bool longitudeOk = false;
    const double latitudeValue = latitude.trimmed().toDouble(&latitudeOk);
    const double longitudeValue = longitude.trimmed().toDouble(&longitudeOk);
    if (!latitudeOk || !longitudeOk)
        return std::nullopt;
    return Coordinates { latitudeValue, longitudeValue };
}
