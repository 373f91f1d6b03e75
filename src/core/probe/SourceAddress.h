#pragma once

#include "core/probe/IpAddress.h"

// The address this machine sends from towards a destination, as its routing table chooses:
// a UDP socket connected to it (which sends nothing) tells its own address. Null when there is
// no route or the destination is null.
IpAddress sourceAddressTowards(const IpAddress& destination);
