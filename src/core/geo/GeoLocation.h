#pragma once

#include "core/base/Coordinates.h"

#include <QString>

#include <optional>

// The six texts of one answer, in the order GotLocation carries them.
struct GeoLocation {
    QString target;
    QString city;
    QString state;
    QString country;
    QString latitude;
    QString longitude;

    // The place the latitude and longitude texts give, when both are numbers (blanks around
    // them allowed); absent otherwise.
    std::optional<Coordinates> coordinates() const;

    bool operator==(const GeoLocation&) const = default;
};
