/*
 * Makes repeatable benchmark input by turning the output of a small linear congruential generator,
 * seeded by the caller, into IPv4 or IPv6 text.
 */
#include "SomeAddresses.h"

QStringList someAddresses(bool ipv6, int count, quint32 seed)
{
    QStringList addresses;
    quint32 state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (int i = 0; i < count; ++i) {
        if (ipv6) {
            // Padding to three hex digits keeps the first group between 2000 and 2fff: 0x1f gives
            // 201f.
            addresses << QStringLiteral("2%1:%2:%3::%4")
                             .arg(next() % 0x1000, 3, 16, QLatin1Char('0'))
                             .arg(next() % 0x10000, 0, 16)
                             .arg(next() % 0x10000, 0, 16)
                             .arg(next() % 0x10000, 0, 16);
        } else {
            const quint32 value = next();
            addresses << QStringLiteral("%1.%2.%3.%4")
                             .arg(value >> 24)
                             .arg((value >> 16) & 0xff)
                             .arg((value >> 8) & 0xff)
                             .arg(value & 0xff);
        }
    }
    return addresses;
}
