#pragma once

#include <QAnyStringView>
#include <QtGlobal>

namespace OwnerIndex {

// An address as numbers: an IPv4 address in low (high is 0), an IPv6 address as its upper
// and lower 64 bits.
struct Address {
    bool ipv6 = false;
    quint64 high = 0;
    quint64 low = 0;
};

// Reads an address written as text: dotted IPv4 (no leading zeros), or IPv6 with at most one
// "::" and possibly a dotted IPv4 tail. False for anything else (blanks, zones, prefixes).
bool parseAddress(QAnyStringView text, Address* address);

} // namespace OwnerIndex
