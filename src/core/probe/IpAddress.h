#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// An IPv4 or IPv6 address as the probe engine writes and reads it, on Qt Core alone: parsed
// and printed as inet_pton(3) and inet_ntop(3) do. A default one is null.
class IpAddress {
public:
    enum class Family { None, V4, V6 };

    IpAddress() = default;
    // The address written in text ("192.0.2.1", "2001:db8::1"); null when it is none.
    explicit IpAddress(const QString& text);
    // family's address in network order: 4 bytes for V4, 16 for V6.
    IpAddress(Family family, const unsigned char* bytes);

    Family family() const { return m_family; }
    bool isNull() const { return m_family == Family::None; }
    bool isLoopback() const;
    // An address that only a private network or one link reaches, whose name the public DNS
    // does not hold: 10/8, 172.16/12, 192.168/16 (RFC 1918), 100.64/10 (shared), 169.254/16,
    // fc00::/7, fe80::/10 and loopback, IPv4 ones mapped into IPv6 too.
    bool isPrivate() const;
    // The address in network order: 4 bytes or 16; empty for a null address.
    QByteArray toBytes() const;
    // The canonical text; empty for a null address.
    QString toString() const;

    bool operator==(const IpAddress&) const = default;

private:
    Family m_family = Family::None;
    std::array<unsigned char, 16> m_bytes {};
};
