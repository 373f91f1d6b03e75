#pragma once

#include <QString>

struct Hop;

// Which hops the route lists: a hop that answered, with the address of its first probe that
// did, unless that is a private address of 192.168 or 10. or the address listed just before.
class HopFilter {
public:
    // The address of the last hop that was listed.
    QString lastip;

    // The address under which the hop the tracer reported as stepAddress is listed, or empty
    // when it is not; a listed address becomes lastip.
    QString listedAddress(const QString& stepAddress, const Hop& hop);
    // An address of 192.168 or 10., which is never listed or looked up.
    static bool isPrivate(const QString& address);
};
