/*
 * Reduces a hop's probes to one address.
 */
#include "RoutePath.h"

QString PathHop::address() const
{
    // Later answers from other addresses are ignored.
    for (const Probe& probe : probes)
        if (probe.answered())
            return probe.address;
    return {};
}
