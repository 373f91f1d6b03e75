#pragma once

#include "core/probe/IpAddress.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

// A DNS server that the names of addresses are asked of, as /etc/resolv.conf lists it (or a
// test's own, on a port of its own).
struct Nameserver {
    IpAddress address;
    quint16 port = 53;
    // The interface of a link-local IPv6 server ("fe80::1%eth0"); 0 for any other.
    quint32 scopeId = 0;

    bool operator==(const Nameserver&) const = default;

    // The servers of resolv.conf(5) text: its "nameserver ADDRESS" lines, the first three as
    // the C library takes them, and 127.0.0.1 when there is none.
    static QList<Nameserver> fromResolvConf(QByteArrayView text);
    // Those of /etc/resolv.conf, or of the file HOPSCOPE_RESOLV_CONF names (127.0.0.1 when it
    // cannot be read).
    static QList<Nameserver> system();
    // "192.0.2.1 port 53", for messages.
    QString toString() const;
};
