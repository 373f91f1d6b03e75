/*
 * Reads a server text into host and port, where the bracket or the number of colons decides the
 * form and the port stays 80 when none is given.
 */
#include "NetGeoServer.h"

#include "HopscopeConfig.h"

#include <algorithm>

const char kNetGeoServer[] = HOPSCOPE_NETGEO_SERVER;

namespace {

std::optional<quint16> parsePort(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // An empty text already fails at ok, before front, which needs a character. The digit test
    // refuses a sign or blank ahead of the number.
    if (!ok || port == 0 || port > 65535 || !text.front().isDigit())
        return std::nullopt;
    return static_cast<quint16>(port);
}

} // namespace

std::optional<NetGeoServer> NetGeoServer::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    NetGeoServer server;
    QString portText;
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // In "[::1]:8080" the closing bracket is at 4, so mid(1, 3) gives "::1" and the rest is
        // ":8080".
        server.host = trimmed.mid(1, close - 1);
        const QString rest = trimmed.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = rest.mid(1);
            if (portText.isEmpty())
                return std::nullopt;
        }
    } else if (trimmed.count(QLatin1Char(':')) == 1) {
        // Exactly one colon parts host from port; "::1" has two and is taken whole as a host
        // below.
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        server.host = trimmed.left(colon);
        portText = trimmed.mid(colon + 1);
        if (portText.isEmpty())
            return std::nullopt;
    } else {
        server.host = trimmed;
    }
    if (server.host.isEmpty() || std::any_of(server.host.cbegin(), server.host.cend(), [](QChar c) {
            return c.isSpace();
        }))
        return std::nullopt;
    if (!portText.isEmpty()) {
        const std::optional<quint16> port = parsePort(portText);
        if (!port)
            return std::nullopt;
        server.port = *port;
    }
    return server;
}
