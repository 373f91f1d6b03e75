#include "NamePlaces.h"

#include "PlacesTable.h"
#include "core/geo/DataFile.h"
#include "core/support/Places.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Words that routers are named with and that the data also read as a place: roles (acc, agr,
// bdr, cor, cpe, ear, bar, bsr, esr, ibr, pop, ...), interfaces (pos, atm, gig, ten, hun, ppp,
// tun, svi, bvi), kinds of line and customer (res, ded, pub, pri, gov, uni, mob), switch and
// gateway names (asw, msw, osw, rsw, bgw, mgw, gwy) and words (mobile, cache). Each is an
// airport code or a city key in the data; the others operators write (core, edge, gw, rtr, bb,
// ae, xe, ccr, mpr, ...) name no place there. Codes operators also write for the place itself
// stay places: ber (Berlin), cbr (Canberra), cgn (Cologne), lgw (Gatwick), man (Manchester),
// per (Perth). Sorted.
constexpr std::array kRouterWords = { "aaa"sv, "acc"sv, "agr"sv, "asr"sv, "asw"sv, "atm"sv, "bar"sv,
    "bdr"sv, "bfd"sv, "bgw"sv, "brd"sv, "bsr"sv, "bvi"sv, "cache"sv, "cer"sv, "cgr"sv, "cor"sv,
    "cpe"sv, "cpr"sv, "ded"sv, "dis"sv, "ear"sv, "epr"sv, "esr"sv, "ext"sv, "ggw"sv, "gig"sv,
    "gov"sv, "gwy"sv, "hcr"sv, "hun"sv, "ibr"sv, "igr"sv, "ipc"sv, "ipt"sv, "ixp"sv, "lan"sv,
    "ler"sv, "lns"sv, "lsr"sv, "mar"sv, "mgw"sv, "mlx"sv, "mob"sv, "mobile"sv, "msr"sv, "msw"sv,
    "mux"sv, "nat"sv, "noc"sv, "osw"sv, "pbr"sv, "pcr"sv, "pop"sv, "pos"sv, "ppp"sv, "pri"sv,
    "psr"sv, "ptp"sv, "pub"sv, "res"sv, "rsw"sv, "scr"sv, "sub"sv, "svi"sv, "ten"sv, "tun"sv,
    "uni"sv, "vps"sv, "xcr"sv };
static_assert(std::is_sorted(kRouterWords.begin(), kRouterWords.end()));

// The second-level labels under a country's domain that are no one's own (example.co.uk).
constexpr std::array kSharedSecondLevels = { "ac"sv, "co"sv, "com"sv, "edu"sv, "go"sv, "gob"sv,
    "gov"sv, "gr"sv, "ltd"sv, "mil"sv, "ne"sv, "net"sv, "nom"sv, "or"sv, "org"sv, "plc"sv };
static_assert(std::is_sorted(kSharedSecondLevels.begin(), kSharedSecondLevels.end()));

// Longer letters than any city key: no need to look them up.
constexpr qsizetype kLongestLetters = 40;

constexpr int kCodeCount = 26 * 26 * 26;

// Far more than every airport and city takes (the table is some 300 KiB).
constexpr quint64 kLargestTable = 64 * 1024 * 1024;

bool isRouterWordLetters(std::string_view letters)
{
    return std::binary_search(kRouterWords.begin(), kRouterWords.end(), letters);
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Whether label is an IPv6 address written with dashes ("2001-db8-0-1", "2001-db8--1"), whose
// groups can spell words ("cafe", "bad").
bool isAddressLabel(QStringView label)
{
    int groups = 0;
    bool gap = false;
    bool digit = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= label.size(); ++i) {
        if (i < label.size() && label[i] != u'-') {
            if (!isHexDigit(label[i]) || i - start >= 4)
                return false;
            digit = digit || label[i].isDigit();
            continue;
        }
        if (i == start)
            gap = true;
        else
            ++groups;
        start = i + 1;
    }
    return digit && groups >= 3 && (gap || groups >= 4);
}

// The label's letters lower-cased, when it is all ASCII letters and short enough.
bool lowerLetters(QStringView label, std::string* into)
{
    into->clear();
    if (label.size() > kLongestLetters)
        return false;
    for (const QChar c : label) {
        if (!isAsciiLetter(c))
            return false;
        into->push_back(char(c.toLatin1() | 0x20));
    }
    return true;
}

// How many labels at the end of labels are the registered domain: example.net, example.co.uk.
qsizetype domainLabels(const QList<QStringView>& labels)
{
    if (labels.size() < 2)
        return 0;
    std::string tld;
    std::string second;
    if (labels.size() >= 3 && lowerLetters(labels.last(), &tld) && tld.size() == 2
        && lowerLetters(labels[labels.size() - 2], &second)
        && std::binary_search(
            kSharedSecondLevels.begin(), kSharedSecondLevels.end(), std::string_view(second)))
        return 3;
    return 2;
}

bool readNumber(QByteArrayView text, double* into)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *into);
    return error == std::errc() && stop == end;
}

bool readCoordinates(QByteArrayView latitudeText, QByteArrayView longitudeText, Coordinates* into)
{
    return readNumber(latitudeText, &into->latitude) && readNumber(longitudeText, &into->longitude)
        && std::abs(into->latitude) <= 90 && std::abs(into->longitude) <= 180;
}

bool isCountry(QByteArrayView text)
{
    return text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z';
}

} // namespace

Expected<NamePlaces> NamePlaces::load(const QString& path)
{
    bool missing = false;
    Expected<DataFile> file = DataFile::open(path, &missing);
    if (!file) {
        if (missing)
            return Unexpected { QStringLiteral("the places table %1 is missing").arg(path) };
        return Unexpected { QStringLiteral("the places table %1: %2").arg(path, file.error()) };
    }
    if (file.value().size() > kLargestTable)
        return Unexpected {
            QStringLiteral("the places table %1 is too large to be one").arg(path)
        };
    QByteArray text(qsizetype(file.value().size()), Qt::Uninitialized);
    if (file.value().readAt(0, text.data(), quint64(text.size())) != text.size())
        return Unexpected { QStringLiteral("cannot read the places table %1").arg(path) };
    NamePlaces places;
    const Expected<void> parsed = places.parse(text);
    if (!parsed)
        return Unexpected {
            QStringLiteral("the places table %1 is damaged: %2").arg(path, parsed.error())
        };
    return places;
}

QString NamePlaces::installedFile()
{
    return gBrindlewickGlobals::FS_GetResourcesFolder() + QLatin1Char('/')
        + QLatin1String(PlacesTable::kFolderName) + QLatin1Char('/')
        + QLatin1String(PlacesTable::kTableFileName);
}

Expected<void> NamePlaces::parse(const QByteArray& text)
{
    m_airportByCode.assign(kCodeCount, -1);
    // A country's text once for all its places.
    std::vector<QString> countries(26 * 26);
    const auto country = [&countries](QByteArrayView code) -> const QString& {
        QString& text = countries[std::size_t((code[0] - 'A') * 26 + (code[1] - 'A'))];
        if (text.isEmpty())
            text = QString::fromLatin1(code);
        return text;
    };
    QList<QByteArrayView> fields;
    qsizetype lineNumber = 0;
    qint64 expectedAirports = -1;
    qint64 expectedCities = -1;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            return Unexpected { QStringLiteral("line %1 is cut short").arg(lineNumber + 1) };
        const QByteArrayView line(text.constData() + start, end - start);
        start = end + 1;
        ++lineNumber;
        fields.clear();
        for (qsizetype from = 0;;) {
            const qsizetype tab = line.indexOf('\t', from);
            fields.append(line.sliced(from, tab < 0 ? line.size() - from : tab - from));
            if (tab < 0)
                break;
            from = tab + 1;
        }
        const auto bad = [lineNumber](const char* what) {
            return Unexpected {
                QStringLiteral("line %1: %2").arg(lineNumber).arg(QLatin1String(what))
            };
        };

        if (lineNumber == 1) {
            if (fields.size() != 5 || fields[0] != PlacesTable::kMagic)
                return bad("it does not begin as a places table does");
            if (fields[1] != QByteArray::number(PlacesTable::kFormatVersion))
                return bad("the table is of another format");
            m_dataVersion = QString::fromUtf8(fields[2]);
            bool airportsRead = false;
            bool citiesRead = false;
            expectedAirports = fields[3].toByteArray().toLongLong(&airportsRead);
            expectedCities = fields[4].toByteArray().toLongLong(&citiesRead);
            if (!airportsRead || !citiesRead || expectedAirports < 0 || expectedCities < 0
                || expectedAirports + expectedCities > text.size())
                return bad("it does not say how many airports and cities it holds");
            m_airports.reserve(std::size_t(expectedAirports));
            m_cities.reserve(std::size_t(expectedCities));
            m_cityKeys.reserve(std::size_t(expectedCities));
            continue;
        }
        Place place;
        if (fields.size() == 7 && fields[0] == "A") {
            const QByteArrayView code = fields[1];
            if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) {
                    return c >= 'A' && c <= 'Z';
                }))
                return bad("no airport code");
            if (!isCountry(fields[4]) || !readCoordinates(fields[5], fields[6], &place.coordinates))
                return bad("no country or coordinates");
            place.meaning = QString::fromUtf8(fields[2]);
            place.city = QString::fromUtf8(fields[3]);
            place.country = country(fields[4]);
            const int index = ((code[0] - 'A') * 26 + (code[1] - 'A')) * 26 + (code[2] - 'A');
            m_airportByCode[std::size_t(index)] = int(m_airports.size());
            m_airports.push_back(std::move(place));
        } else if (fields.size() == 6 && fields[0] == "C") {
            const QByteArrayView key = fields[1];
            if (key.size() < PlacesTable::kShortestCityKey || key.size() > kLongestLetters
                || !std::all_of(
                    key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
                return bad("no city key");
            if (fields[2].isEmpty() || !isCountry(fields[3])
                || !readCoordinates(fields[4], fields[5], &place.coordinates))
                return bad("no city, country or coordinates");
            place.meaning = QString::fromUtf8(fields[2]);
            place.city = place.meaning;
            place.country = country(fields[3]);
            m_cityKeys.push_back(
                { std::string(key.data(), std::size_t(key.size())), int(m_cities.size()) });
            m_cities.push_back(std::move(place));
        } else {
            return bad("neither an airport nor a city");
        }
    }
    if (lineNumber == 0)
        return Unexpected { QStringLiteral("it is empty") };
    if (m_airports.empty())
        return Unexpected { QStringLiteral("it holds no airport") };
    if (qint64(m_airports.size()) != expectedAirports
        || qint64(m_cities.size()) != expectedCities) {
        return Unexpected { QStringLiteral(
            "it holds %1 airports and %2 cities, not the %3 and %4 it says")
                                .arg(m_airports.size())
                                .arg(m_cities.size())
                                .arg(expectedAirports)
                                .arg(expectedCities) };
    }
    // The table comes sorted by key; stable, so that a key's cities stay in the table's order.
    const auto byKey = [](const CityKey& a, const CityKey& b) { return a.key < b.key; };
    if (!std::is_sorted(m_cityKeys.begin(), m_cityKeys.end(), byKey))
        std::stable_sort(m_cityKeys.begin(), m_cityKeys.end(), byKey);
    return {};
}

int NamePlaces::cityKeyCount() const
{
    int count = 0;
    for (std::size_t i = 0; i < m_cityKeys.size(); ++i) {
        if (i == 0 || m_cityKeys[i].key != m_cityKeys[i - 1].key)
            ++count;
    }
    return count;
}

bool NamePlaces::isRouterWord(QStringView letters)
{
    std::string lower;
    return lowerLetters(letters, &lower) && isRouterWordLetters(lower);
}

QList<NamePlace> NamePlaces::candidates(QStringView name) const
{
    QList<NamePlace> found;
    if (name.endsWith(u'.'))
        name.chop(1);
    QList<QStringView> labels;
    for (qsizetype from = 0;;) {
        const qsizetype dot = name.indexOf(u'.', from);
        labels.append(name.mid(from, dot < 0 ? name.size() - from : dot - from));
        if (dot < 0)
            break;
        from = dot + 1;
    }
    if (labels.size() >= 2 && labels.last().compare(u"arpa", Qt::CaseInsensitive) == 0)
        return found;
    const qsizetype readable = labels.size() - domainLabels(labels);
    for (qsizetype i = 0; i < readable; ++i) {
        const QStringView label = labels[i];
        if (isAddressLabel(label))
            continue;
        qsizetype start = 0;
        for (qsizetype j = 0; j <= label.size(); ++j) {
            if (j < label.size() && label[j] != u'-' && label[j] != u'_')
                continue;
            if (j > start)
                readToken(label.mid(start, j - start), &found);
            start = j + 1;
        }
    }
    return found;
}

void NamePlaces::readToken(QStringView token, QList<NamePlace>* into) const
{
    // Letters, then digits only: "lhr", "lhr2", "frankfurt1".
    qsizetype letters = 0;
    while (letters < token.size() && isAsciiLetter(token[letters]))
        ++letters;
    if (letters < 3 || letters > kLongestLetters)
        return;
    for (qsizetype i = letters; i < token.size(); ++i) {
        if (token[i] < u'0' || token[i] > u'9')
            return;
    }
    char lower[kLongestLetters];
    for (qsizetype i = 0; i < letters; ++i)
        lower[i] = char(token[i].toLatin1() | 0x20);
    const std::string_view key(lower, std::size_t(letters));
    if (isRouterWordLetters(key))
        return;

    const auto add = [&](const Place& place, NamePlace::Kind kind) {
        into->append({ kind, token.toString(), place.meaning, place.city, place.country,
            place.coordinates });
    };
    if (letters == 3) {
        const int code = ((key[0] - 'a') * 26 + (key[1] - 'a')) * 26 + (key[2] - 'a');
        const int airport = m_airportByCode[std::size_t(code)];
        if (airport >= 0)
            add(m_airports[std::size_t(airport)], NamePlace::Kind::AirportCode);
    }
    if (letters < PlacesTable::kShortestCityKey)
        return;
    auto entry = std::lower_bound(m_cityKeys.begin(), m_cityKeys.end(), key,
        [](const CityKey& a, std::string_view b) { return a.key < b; });
    for (; entry != m_cityKeys.end() && entry->key == key; ++entry)
        add(m_cities[std::size_t(entry->place)], NamePlace::Kind::CityName);
}
