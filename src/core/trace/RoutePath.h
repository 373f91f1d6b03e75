#pragma once

#include "core/probe/MtrPacketProtocol.h"
#include "core/trace/Hop.h"
#include "core/trace/HopStatistics.h"

#include <QList>
#include <QString>

// One TTL of a path and the probes its flow sent with it.
struct PathHop {
    int number = 0;
    // The probes of the latest cycle.
    QList<Probe> probes;
    // Its flow's probes at this TTL over every cycle of a watch.
    HopStatistics statistics;

    // The address of its first probe that answered, empty when none did.
    QString address() const;
};

// The route one flow of the probe engine took: its hops by TTL, up to where the flow stopped.
struct RoutePath {
    ProbeProtocol protocol = ProbeProtocol::Udp;
    // 0 where the flow has no constant port: ICMP has none, TCP and UDP over IPv6 a new local
    // one per probe.
    quint16 sourcePort = 0;
    quint16 destinationPort = 0;
    bool reached = false;
    QList<PathHop> hops;
};
