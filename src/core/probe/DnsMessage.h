#pragma once

#include "core/probe/IpAddress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// What a reply to a PTR query says of the name.
struct PtrReply {
    enum class Kind {
        Name, // the address has this name
        NoName, // no such name (NXDOMAIN), no PTR record, or answers that do not parse
        ServerFailure, // SERVFAIL, REFUSED and the like: another server may know
    };
    Kind kind = Kind::NoName;
    // In presentation form, for Kind::Name.
    QString name;
};

// The DNS messages (RFC 1035) of a reverse lookup over UDP: pure functions over bytes.
class DnsMessage {
public:
    static constexpr quint16 kTypePtr = 12;
    static constexpr quint16 kTypeCname = 5;
    static constexpr quint16 kClassIn = 1;

    // The name that holds the address's PTR record: "4.3.2.1.in-addr.arpa", or the nibbles of
    // an IPv6 address under ip6.arpa; empty for a null address.
    static QByteArray ptrName(const IpAddress& address);
    // The query for name's PTR record, recursion desired.
    static QByteArray ptrQuery(quint16 id, const QByteArray& name);
    // The reply, or nothing when the datagram is not the reply to this query (another id, not
    // a reply, another question, or too broken to tell), which a lookup ignores. A CNAME in
    // the answers is followed to the PTR record it leads to (RFC 2317).
    static std::optional<PtrReply> readPtrReply(
        QByteArrayView datagram, quint16 id, const QByteArray& name);
    // The labels joined by '.', without the root's dot; a byte outside the visible ASCII
    // characters is written \DDD (decimal), a '.' or '\' in a label \. or \\, so that no
    // control character reaches a terminal.
    static QString presentationName(const QList<QByteArray>& labels);
};
