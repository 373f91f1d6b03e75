#pragma once

#include <QString>

// The files of the local geolocation database, one for each address family; both name the
// same file when one file is to answer for both.
struct GeoDatabasePaths {
    QString ipv4;
    QString ipv6;
};
