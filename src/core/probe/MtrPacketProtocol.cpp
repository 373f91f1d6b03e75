#include "MtrPacketProtocol.h"

#include <QHash>

namespace {

QByteArray protocolName(ProbeProtocol protocol)
{
    switch (protocol) {
    case ProbeProtocol::Icmp:
        return QByteArrayLiteral("icmp");
    case ProbeProtocol::Tcp:
        return QByteArrayLiteral("tcp");
    case ProbeProtocol::Udp:
        break;
    }
    return QByteArrayLiteral("udp");
}

MtrPacketReply::Kind kindOf(const QByteArray& command)
{
    using Kind = MtrPacketReply::Kind;
    static const QHash<QByteArray, Kind> kinds {
        { QByteArrayLiteral("reply"), Kind::Reply },
        { QByteArrayLiteral("ttl-expired"), Kind::TtlExpired },
        { QByteArrayLiteral("no-reply"), Kind::NoReply },
        { QByteArrayLiteral("no-route"), Kind::NoRoute },
        { QByteArrayLiteral("network-down"), Kind::NetworkDown },
        { QByteArrayLiteral("permission-denied"), Kind::PermissionDenied },
        { QByteArrayLiteral("probes-exhausted"), Kind::ProbesExhausted },
        { QByteArrayLiteral("invalid-argument"), Kind::InvalidArgument },
    };
    // An unknown command is no parse error: it becomes Other, and the caller can still quote the
    // text kept in reply.command.
    return kinds.value(command, Kind::Other);
}

// "label,class,bottom,ttl" four by four.
std::optional<QList<MplsLabel>> parseMpls(const QByteArray& value)
{
    // An empty value splits into one empty field, so the count test refuses it too.
    // "16001,0,1,254" gives one label, at the bottom of the stack with TTL 254.
    const QList<QByteArray> fields = value.split(',');
    if (fields.size() % 4 != 0)
        return std::nullopt;
    QList<MplsLabel> labels;
    for (qsizetype i = 0; i < fields.size(); i += 4) {
        bool ok[4] = {};
        MplsLabel label;
        label.label = fields.at(i).toUInt(&ok[0]);
        label.trafficClass = fields.at(i + 1).toInt(&ok[1]);
        const int bottom = fields.at(i + 2).toInt(&ok[2]);
        label.ttl = fields.at(i + 3).toInt(&ok[3]);
        // The limits are the widths of the MPLS fields: 20 bits of label, 3 of class, 1 of bottom
        // and 8 of TTL. One bad field rejects the whole list.
        if (!(ok[0] && ok[1] && ok[2] && ok[3]) || label.label > 0xFFFFF || bottom < 0 || bottom > 1
            || label.trafficClass < 0 || label.trafficClass > 7 || label.ttl < 0 || label.ttl > 255)
            return std::nullopt;
        label.bottomOfStack = bottom == 1;
        labels.append(label);
    }
    return labels;
}

} // namespace

QByteArray MtrPacketProtocol::sendProbe(const MtrProbeRequest& request)
{
    const bool ipv6 = request.destination.family() == IpAddress::Family::V6;
    QByteArray line = QByteArray::number(request.token) + " send-probe "
        + (ipv6 ? "ip-6 " : "ip-4 ") + request.destination.toString().toLatin1() + " ttl "
        + QByteArray::number(request.ttl) + " protocol " + protocolName(request.protocol);
    if (request.protocol != ProbeProtocol::Icmp && request.port != 0)
        line += " port " + QByteArray::number(request.port);
    if (keepsLocalPort(request) && request.localPort != 0)
        line += " local-port " + QByteArray::number(request.localPort);
    line += " timeout " + QByteArray::number(request.timeoutSeconds);
    return line;
}

bool MtrPacketProtocol::keepsLocalPort(const MtrProbeRequest& request)
{
    if (request.protocol != ProbeProtocol::Udp)
        return false;
    return request.destination.family() != IpAddress::Family::V6 || request.port == 0;
}

std::optional<MtrPacketReply> MtrPacketProtocol::parseReply(QByteArrayView line)
{
    const QList<QByteArray> words = line.toByteArray().simplified().split(' ');
    if (words.size() < 2 || words.size() % 2 != 0)
        return std::nullopt;
    MtrPacketReply reply;
    bool ok = false;
    reply.token = words.at(0).toInt(&ok);
    if (!ok || reply.token < 0)
        return std::nullopt;
    reply.command = words.at(1);
    reply.kind = kindOf(reply.command);
    for (qsizetype i = 2; i < words.size(); i += 2) {
        const QByteArray& name = words.at(i);
        const QByteArray& value = words.at(i + 1);
        if (name == "ip-4" || name == "ip-6") {
            const IpAddress address(QString::fromLatin1(value));
            const auto wanted = name == "ip-4" ? IpAddress::Family::V4 : IpAddress::Family::V6;
            if (address.family() != wanted)
                return std::nullopt;
            reply.address = address;
        } else if (name == "round-trip-time") {
            reply.roundTripMicroseconds = value.toLongLong(&ok);
            if (!ok || reply.roundTripMicroseconds < 0)
                return std::nullopt;
        } else if (name == "mpls") {
            std::optional<QList<MplsLabel>> labels = parseMpls(value);
            if (!labels)
                return std::nullopt;
            reply.mpls = *labels;
        } else if (name == "reason") {
            reply.reason = value;
        }
        // Arguments of later versions are passed over.
    }
    return reply;
}
