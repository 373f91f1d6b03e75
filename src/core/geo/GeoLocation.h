#pragma once

#include <QString>

// The six texts of one answer, in the order GotLocation carries them.
struct GeoLocation {
    QString target;
    QString city;
    QString state;
    QString country;
    QString latitude;
    QString longitude;

    bool operator==(const GeoLocation&) const = default;
};
