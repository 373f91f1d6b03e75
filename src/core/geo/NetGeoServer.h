#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The build setting naming the NetGeo server, "HOST[:PORT]"; empty when none is configured.
extern const char kNetGeoServer[];

// Where a NetGeo server listens.
struct NetGeoServer {
    QString host;
    quint16 port = 80;

    bool operator==(const NetGeoServer&) const = default;

    // Reads "HOST", "HOST:PORT", "[V6ADDR]" or "[V6ADDR]:PORT" (a bare IPv6 address is a host
    // too); no value for an empty host, a port outside 1..65535 or an unclosed bracket.
    static std::optional<NetGeoServer> parse(const QString& text);
};
