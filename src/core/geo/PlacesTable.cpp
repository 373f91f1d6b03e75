#include "PlacesTable.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace PlacesTable {

namespace {

// Words that begin the names of many places in many countries, so that alone they name none.
const QStringList kCommonFirstWords = { QStringLiteral("north"), QStringLiteral("south"),
    QStringLiteral("saint"), QStringLiteral("sainte"), QStringLiteral("santa"),
    QStringLiteral("santo"), QStringLiteral("puerto"), QStringLiteral("porto"),
    QStringLiteral("mount"), QStringLiteral("monte"), QStringLiteral("grand"),
    QStringLiteral("great"), QStringLiteral("little"), QStringLiteral("upper"),
    QStringLiteral("lower"), QStringLiteral("point"), QStringLiteral("ciudad"),
    QStringLiteral("villa"), QStringLiteral("bahia"), QStringLiteral("punta"),
    QStringLiteral("green"), QStringLiteral("white"), QStringLiteral("black"),
    QStringLiteral("union"), QStringLiteral("island") };

// The Latin letters that Unicode does not decompose into a base letter and a mark.
QString foldUndecomposed(QChar letter)
{
    switch (letter.unicode()) {
    case 0x00F8: // ø
        return QStringLiteral("o");
    case 0x00E6: // æ
        return QStringLiteral("ae");
    case 0x0153: // œ
        return QStringLiteral("oe");
    case 0x00DF: // ß
        return QStringLiteral("ss");
    case 0x0142: // ł
        return QStringLiteral("l");
    case 0x0111: // đ
    case 0x00F0: // ð
        return QStringLiteral("d");
    case 0x00FE: // þ
        return QStringLiteral("th");
    case 0x0131: // ı
        return QStringLiteral("i");
    default:
        return {};
    }
}

// The words of name in the letters a-z, or nothing when a letter does not fold to them.
QStringList foldedWords(QStringView name)
{
    const QString decomposed = name.toString().toLower().normalized(QString::NormalizationForm_D);
    QStringList words;
    QString word;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c >= u'a' && c <= u'z') {
            word += c;
            continue;
        }
        if (c.isLetter()) {
            const QString folded = foldUndecomposed(c);
            if (folded.isEmpty())
                return {};
            word += folded;
            continue;
        }
        // Apostrophes join a word's parts ("N'Djamena"); anything else parts words.
        if (c == u'\'' || c == u'\u2019')
            continue;
        if (!word.isEmpty())
            words.append(word);
        word.clear();
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

void addKeys(QStringView name, QStringList* keys)
{
    const QStringList words = foldedWords(name);
    if (words.isEmpty())
        return;
    const QString whole = words.join(QString());
    if (whole.size() >= kShortestCityKey && !keys->contains(whole))
        keys->append(whole);
    const QString& first = words.first();
    if (words.size() > 1 && first.size() >= kShortestFirstWordKey
        && !kCommonFirstWords.contains(first) && !keys->contains(first))
        keys->append(first);
}

// A field fit for one cell of the table: no tab or line break in it.
QString cell(const QString& text)
{
    QString clean = text.simplified();
    clean.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return clean;
}

// A city's place is the middle of its large airports (of all its airports when it has no
// large one): near the city itself for a city with airports on several sides (London, Paris).
struct City {
    QString name;
    QString country;
    int airports = 0;
    int largeAirports = 0;
    double latitudeSum = 0;
    double longitudeSum = 0;
    int firstSeen = 0;

    void add(double latitude, double longitude, bool large)
    {
        ++airports;
        if (large && largeAirports == 0) {
            latitudeSum = longitudeSum = 0;
        }
        if (large || largeAirports == 0) {
            latitudeSum += latitude;
            longitudeSum += longitude;
        }
        largeAirports += large ? 1 : 0;
    }
    int placed() const { return largeAirports > 0 ? largeAirports : airports; }
    double latitude() const { return latitudeSum / placed(); }
    double longitude() const { return longitudeSum / placed(); }
};

} // namespace

QStringList cityKeys(QStringView name)
{
    QStringList keys;
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)"));
    QString outside = name.toString();
    outside.replace(inParentheses, QStringLiteral(" "));
    // "Chicago/Rockford", "Brest/Guipavas": each name on its own.
    for (const QString& part : outside.split(QLatin1Char('/')))
        addKeys(part, &keys);
    auto matches = inParentheses.globalMatch(name.toString());
    while (matches.hasNext())
        addKeys(matches.next().capturedView(1), &keys);
    return keys;
}

QString airportInWords(QStringView name)
{
    const QString trimmed = name.trimmed().toString();
    for (const QLatin1String ending : { QLatin1String(" International Airport"),
             QLatin1String(" Intercontinental Airport"), QLatin1String(" Airport") }) {
        if (trimmed.endsWith(ending, Qt::CaseInsensitive) && trimmed.size() > ending.size())
            return trimmed.left(trimmed.size() - ending.size()).trimmed();
    }
    return trimmed;
}

Expected<Share> build(const QString& airportsJson, const QString& table, const QString& version)
{
    QFile input(airportsJson);
    if (!input.open(QIODevice::ReadOnly))
        return Unexpected {
            QStringLiteral("cannot read %1: %2").arg(airportsJson, input.errorString())
        };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        return Unexpected { QStringLiteral("%1 is no JSON array of airports: %2")
                                .arg(airportsJson, parseError.errorString()) };
    }

    static const QRegularExpression iataCode(QStringLiteral("^[A-Z]{3}$"));
    static const QRegularExpression countryCode(QStringLiteral("^[A-Z]{2}$"));
    Share share;
    QStringList airportLines;
    std::vector<City> cities;
    QHash<QString, int> cityByName; // "name\tcountry"
    const QJsonArray airports = document.array();
    for (const QJsonValue& value : airports) {
        const QJsonObject airport = value.toObject();
        ++share.airports;
        const QString code = airport.value(QLatin1String("iata_code")).toString();
        if (!iataCode.match(code).hasMatch())
            continue;
        ++share.withCode;
        if (airport.value(QLatin1String("scheduled_service")).toString() != QLatin1String("yes"))
            continue;
        bool latitudeRead = false;
        bool longitudeRead = false;
        const double latitude
            = airport.value(QLatin1String("latitude_deg")).toString().toDouble(&latitudeRead);
        const double longitude
            = airport.value(QLatin1String("longitude_deg")).toString().toDouble(&longitudeRead);
        const QString country = airport.value(QLatin1String("iso_country")).toString();
        if (!latitudeRead || !longitudeRead || std::abs(latitude) > 90 || std::abs(longitude) > 180
            || !countryCode.match(country).hasMatch())
            continue;
        ++share.kept;
        const QString city = cell(airport.value(QLatin1String("municipality")).toString());
        const QString inWords
            = cell(airportInWords(airport.value(QLatin1String("name")).toString()));
        airportLines.append(QStringLiteral("A\t%1\t%2\t%3\t%4\t%5\t%6")
                                .arg(code, inWords.isEmpty() ? code : inWords, city, country)
                                .arg(latitude, 0, 'f', 5)
                                .arg(longitude, 0, 'f', 5));
        if (city.isEmpty())
            continue;
        const bool large
            = airport.value(QLatin1String("type")).toString() == QLatin1String("large_airport");
        const QString cityId = city + QLatin1Char('\t') + country;
        auto found = cityByName.constFind(cityId);
        if (found == cityByName.constEnd()) {
            found = cityByName.insert(cityId, int(cities.size()));
            City added;
            added.name = city;
            added.country = country;
            added.firstSeen = int(cities.size());
            cities.push_back(added);
        }
        City& known = cities[std::size_t(*found)];
        // Airports on both sides of the date line would average to the other side of the globe.
        if (known.airports > 0 && std::abs(longitude - known.longitudeSum / known.placed()) > 90)
            continue;
        known.add(latitude, longitude, large);
    }
    if (share.kept == 0)
        return Unexpected { QStringLiteral(
            "%1 holds no airport with an IATA code and scheduled service")
                                .arg(airportsJson) };

    struct KeyedCity {
        QString key;
        int city = 0;
    };
    std::vector<KeyedCity> keyed;
    for (int i = 0; i < int(cities.size()); ++i) {
        for (const QString& key : cityKeys(cities[std::size_t(i)].name))
            keyed.push_back({ key, i });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&cities](const KeyedCity& a, const KeyedCity& b) {
        if (a.key != b.key)
            return a.key < b.key;
        const City& left = cities[std::size_t(a.city)];
        const City& right = cities[std::size_t(b.city)];
        if (left.largeAirports != right.largeAirports)
            return left.largeAirports > right.largeAirports;
        if (left.airports != right.airports)
            return left.airports > right.airports;
        return left.firstSeen < right.firstSeen;
    });

    QString text = QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                       .arg(QLatin1String(kMagic))
                       .arg(kFormatVersion)
                       .arg(cell(version))
                       .arg(airportLines.size())
                       .arg(keyed.size());
    for (const QString& line : std::as_const(airportLines))
        text += line + QLatin1Char('\n');
    QString previousKey;
    for (const KeyedCity& entry : keyed) {
        const City& city = cities[std::size_t(entry.city)];
        text += QStringLiteral("C\t%1\t%2\t%3\t%4\t%5\n")
                    .arg(entry.key, city.name, city.country)
                    .arg(city.latitude(), 0, 'f', 5)
                    .arg(city.longitude(), 0, 'f', 5);
        if (entry.key != previousKey)
            ++share.cityKeys;
        previousKey = entry.key;
    }

    QSaveFile output(table);
    if (!output.open(QIODevice::WriteOnly))
        return Unexpected {
            QStringLiteral("cannot write %1: %2").arg(table, output.errorString())
        };
    output.write(text.toUtf8());
    if (!output.commit())
        return Unexpected {
            QStringLiteral("cannot write %1: %2").arg(table, output.errorString())
        };
    return share;
}

} // namespace PlacesTable
