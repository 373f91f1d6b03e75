// The address parsing of the owner index: dotted IPv4 and IPv6 text, as UTF-16 or Latin-1.
#include "OwnerIndexAddress.h"

#include <QString>

#include <array>
#include <type_traits>

namespace OwnerIndex {

namespace {

// Going through the unsigned type keeps a Latin-1 byte such as 0xE9 at 233 where char is signed;
// converted directly it would become a huge number.
template <typename Unit> unsigned unitAt(const Unit* text, qsizetype i)
{
    return static_cast<std::make_unsigned_t<Unit>>(text[i]);
}

// The value of each hexadecimal digit, 16 for every other character below 128.
constexpr std::array<quint8, 128> kHexValues = [] {
    std::array<quint8, 128> values {};
    for (unsigned unit = 0; unit < 128; ++unit) {
        values[unit] = unit >= '0' && unit <= '9' ? quint8(unit - '0')
            : unit >= 'a' && unit <= 'f'          ? quint8(unit - 'a' + 10)
            : unit >= 'A' && unit <= 'F'          ? quint8(unit - 'A' + 10)
                                                  : quint8(16);
    }
    return values;
}();

// The bounds check keeps a UTF-16 unit of 128 or more from reading past the table.
unsigned hexValue(unsigned unit)
{
    return unit < 128 ? kHexValues[unit] : 16;
}

// The value of the digit at "at", or 10 and more for anything else (also at the end).
template <typename Unit> unsigned digitAt(const Unit* at, const Unit* end)
{
    // The subtraction is unsigned, so a character below '0' wraps: '.' (46) gives 4294967294, and
    // one test against 9 rejects it.
    return at < end ? static_cast<std::make_unsigned_t<Unit>>(*at) - 48u : 10u;
}

template <typename Unit> bool parseIpv4(const Unit* text, qsizetype size, quint32* value)
{
    const Unit* at = text;
    const Unit* const end = text + size;
    quint32 result = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at == end || unitAt(at, 0) != '.')
                return false;
            ++at;
        }
        unsigned number = digitAt(at, end);
        if (number > 9)
            return false;
        ++at;
        if (const unsigned second = digitAt(at, end); second <= 9) {
            if (number == 0)
                return false; // a leading zero
            number = number * 10 + second;
            ++at;
            if (const unsigned third = digitAt(at, end); third <= 9) {
                number = number * 10 + third;
                ++at;
                // Only three digits can exceed 255. A fourth is not read here and fails as a
                // missing dot or as text left over.
                if (number > 255)
                    return false;
            }
        }
        result = (result << 8) | number;
    }
    if (at != end)
        return false;
    *value = result;
    return true;
}

template <typename Unit>
bool parseIpv6(const Unit* text, qsizetype size, quint64* high, quint64* low)
{
    std::array<quint16, 8> groups {};
    int count = 0;
    int gap = -1;
    qsizetype i = 0;
    // A single leading colon is refused. For "::" alone the loop below does not run and all eight
    // groups stay zero.
    if (size >= 1 && unitAt(text, 0) == ':') {
        if (size < 2 || unitAt(text, 1) != ':')
            return false;
        gap = 0;
        i = 2;
    }
    while (i < size) {
        if (count == 8)
            return false;
        const qsizetype begin = i;
        unsigned value = 0;
        unsigned digit = 0;
        while (i < size && i - begin < 4 && (digit = hexValue(unitAt(text, i))) < 16) {
            value = value * 16 + digit;
            ++i;
        }
        if (i == begin)
            return false;
        if (i < size && unitAt(text, i) == '.') {
            quint32 tail = 0;
            if (count > 6 || !parseIpv4(text + begin, size - begin, &tail))
                return false;
            groups[count++] = static_cast<quint16>(tail >> 16);
            groups[count++] = static_cast<quint16>(tail & 0xffff);
            break;
        }
        groups[count++] = static_cast<quint16>(value);
        if (i == size)
            break;
        if (unitAt(text, i) != ':')
            return false;
        ++i;
        if (i < size && unitAt(text, i) == ':') {
            if (gap >= 0)
                return false;
            gap = count;
            ++i;
        } else if (i == size) {
            return false;
        }
    }
    // Without a gap all eight groups must be there; a gap has to stand for at least one group.
    if (gap < 0 ? count != 8 : count > 7)
        return false;
    std::array<quint16, 8> full {};
    if (gap < 0) {
        full = groups;
    } else {
        std::copy(groups.begin(), groups.begin() + gap, full.begin());
        // Groups after the gap move to the end: 2001:db8::1 has count 3 and gap 2, so its 1 lands
        // in full[7] and the groups between stay zero.
        std::copy(groups.begin() + gap, groups.begin() + count, full.end() - (count - gap));
    }
    quint64 upper = 0;
    quint64 lower = 0;
    for (int g = 0; g < 4; ++g) {
        upper = (upper << 16) | full[g];
        lower = (lower << 16) | full[g + 4];
    }
    *high = upper;
    *low = lower;
    return true;
}

template <typename Unit> bool parseUnits(const Unit* text, qsizetype size, Address* address)
{
    quint32 value = 0;
    if (parseIpv4(text, size, &value)) {
        *address = Address { false, 0, value };
        return true;
    }
    Address result;
    result.ipv6 = true;
    if (!parseIpv6(text, size, &result.high, &result.low))
        return false;
    *address = result;
    return true;
}

} // namespace

bool parseAddress(QAnyStringView text, Address* address)
{
    // A QStringView's data are QChar, a class that std::make_unsigned does not take, so utf16()
    // supplies char16_t instead.
    return text.visit([address](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            return parseUnits(view.utf16(), view.size(), address);
        else
            return parseUnits(view.data(), view.size(), address);
    });
}

} // namespace OwnerIndex
