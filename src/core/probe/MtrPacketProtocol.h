#pragma once

#include "core/probe/IpAddress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// One MPLS label of an ICMP extension, as mtr-packet lists it: label, traffic class,
// bottom of stack, TTL.
struct MplsLabel {
    quint32 label = 0;
    int trafficClass = 0;
    bool bottomOfStack = false;
    int ttl = 0;
    bool operator==(const MplsLabel&) const = default;
};

enum class ProbeProtocol { Udp, Icmp, Tcp };

// A send-probe command.
struct MtrProbeRequest {
    int token = 0;
    IpAddress destination;
    int ttl = 1;
    ProbeProtocol protocol = ProbeProtocol::Udp;
    // The destination port (UDP and TCP) and, for UDP only, the local one; 0 leaves either to
    // mtr-packet.
    quint16 port = 0;
    quint16 localPort = 0;
    int timeoutSeconds = 5;
};

// One line mtr-packet writes back.
struct MtrPacketReply {
    enum class Kind {
        Reply, // the destination answered
        TtlExpired, // a router on the way answered
        NoReply,
        NoRoute, // may carry the address of the router that said so
        NetworkDown,
        PermissionDenied,
        ProbesExhausted,
        InvalidArgument,
        Other, // unexpected-error, unknown-command and anything newer
    };
    int token = 0;
    Kind kind = Kind::Other;
    QByteArray command;
    IpAddress address;
    qint64 roundTripMicroseconds = -1;
    QList<MplsLabel> mpls;
    // The "reason" argument of invalid-argument and unexpected-error, when given.
    QByteArray reason;
};

// The command protocol of mtr-packet(8) on its standard input and output: pure functions over
// one line each.
class MtrPacketProtocol {
public:
    // The command line for the request, without its line end.
    static QByteArray sendProbe(const MtrProbeRequest& request);
    // Whether its probes leave from the local port asked for: UDP ones only, and over IPv6 only
    // without a destination port, since mtr-packet 0.95 matches no answer to an IPv6 UDP probe
    // whose two ports are both fixed (over IPv4 it does). Otherwise mtr-packet picks the local
    // port, a new one each probe.
    static bool keepsLocalPort(const MtrProbeRequest& request);
    // A reply line (its line end may be there); nothing when the line is not a reply: no
    // token, an argument without its value, a value that does not parse.
    static std::optional<MtrPacketReply> parseReply(QByteArrayView line);
};
