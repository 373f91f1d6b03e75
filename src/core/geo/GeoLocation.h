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
    // them allowed) on the globe; absent otherwise.
    std::optional<Coordinates> coordinates() const;
    // A latitude or longitude text is a number off the globe (beyond ±90 or ±180, endless or
    // not a number): the server gave a value out of range.
    bool outOfRange() const;

    bool operator==(const GeoLocation&) const = default;
};
