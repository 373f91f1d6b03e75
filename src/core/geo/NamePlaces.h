#pragma once

#include "core/base/Coordinates.h"
#include "core/base/Expected.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

// A place that a router's name may say the router is in, read from one token of the name.
struct NamePlace {
    enum class Kind { AirportCode, CityName };

    Kind kind = Kind::AirportCode;
    // The token as the name writes it: "lhr2", "frankfurt1".
    QString token;
    // What the token means, in words for a reason text: the airport ("London Heathrow") or
    // the city ("Frankfurt am Main").
    QString meaning;
    // The city (the airport's municipality); may be empty for an airport.
    QString city;
    // ISO 3166 alpha-2.
    QString country;
    Coordinates coordinates;
};

// The places that router names are read against (the table of PlacesTable), and the reading:
// the candidate places of a name, which the route model keeps only where the route's times
// and the geolocation's country allow them.
class NamePlaces {
public:
    // The table at path, or why it cannot serve (missing, unreadable, damaged).
    static Expected<NamePlaces> load(const QString& path);
    // The installed table: places/places.tsv in the Resources folder.
    static QString installedFile();

    // The candidate places of a router's name, in the order their tokens appear in it; for
    // one token, its airport before its cities, the likeliest city first. The registered
    // domain, embedded addresses and the words routers are named with are passed over.
    QList<NamePlace> candidates(QStringView name) const;

    // The version of the data the table was made from (the npm package's version).
    const QString& dataVersion() const { return m_dataVersion; }
    int airportCount() const { return int(m_airports.size()); }
    int cityKeyCount() const;

    // Whether a token's letters are a word routers are named with that also reads as a place
    // ("pos", "gig", "acc"), so that it names none.
    static bool isRouterWord(QStringView letters);

private:
    struct Place {
        QString meaning;
        QString city;
        QString country;
        Coordinates coordinates;
    };
    struct CityKey {
        std::string key;
        int place = 0;
    };

    NamePlaces() = default;
    Expected<void> parse(const QByteArray& text);
    void readToken(QStringView token, QList<NamePlace>* into) const;

    QString m_dataVersion;
    std::vector<Place> m_airports;
    std::vector<Place> m_cities;
    // The airport of each three-letter code (26³ of them), -1 for none.
    std::vector<int> m_airportByCode;
    // Sorted by key; a key's cities in the table's order.
    std::vector<CityKey> m_cityKeys;
};
