#pragma once

#include <QString>

// Which hops the route lists: not a private address of 192.168 or 10., not unanswered, not
// the address listed just before.
class HopFilter {
public:
    // The address of the last hop that was listed.
    QString lastip;

    // Whether the hop the tracer reported with this address is listed; a listed one becomes
    // lastip.
    bool accept(const QString& address);
};
