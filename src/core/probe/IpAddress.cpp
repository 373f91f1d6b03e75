#include "IpAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

IpAddress::IpAddress(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    if (text.contains(QLatin1Char(':'))) {
        if (::inet_pton(AF_INET6, latin.constData(), m_bytes.data()) == 1)
            m_family = Family::V6;
    } else if (::inet_pton(AF_INET, latin.constData(), m_bytes.data()) == 1) {
        m_family = Family::V4;
    }
    if (m_family == Family::None)
        m_bytes.fill(0);
}

IpAddress::IpAddress(Family family, const unsigned char* bytes)
    : m_family(family)
{
    if (family != Family::None)
        std::copy_n(bytes, family == Family::V4 ? 4 : 16, m_bytes.begin());
}

bool IpAddress::isLoopback() const
{
    if (m_family == Family::V4)
        return m_bytes[0] == 127;
    if (m_family != Family::V6)
        return false;
    static constexpr std::array<unsigned char, 16> kLoopback6 { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 1 };
    // ::1, or 127.0.0.0/8 mapped into IPv6.
    static constexpr unsigned char kMapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    return m_bytes == kLoopback6
        || (std::memcmp(m_bytes.data(), kMapped, sizeof kMapped) == 0 && m_bytes[12] == 127);
}

bool IpAddress::isPrivate() const
{
    if (isLoopback())
        return true;
    const unsigned char* v4 = nullptr;
    static constexpr unsigned char kMapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    if (m_family == Family::V4)
        v4 = m_bytes.data();
    else if (m_family == Family::V6 && std::memcmp(m_bytes.data(), kMapped, sizeof kMapped) == 0)
        v4 = m_bytes.data() + 12;
    if (v4) {
        return v4[0] == 10 || (v4[0] == 172 && (v4[1] & 0xf0) == 16)
            || (v4[0] == 192 && v4[1] == 168) || (v4[0] == 100 && (v4[1] & 0xc0) == 64)
            || (v4[0] == 169 && v4[1] == 254);
    }
    if (m_family != Family::V6)
        return false;
    return (m_bytes[0] & 0xfe) == 0xfc || (m_bytes[0] == 0xfe && (m_bytes[1] & 0xc0) == 0x80);
}

QByteArray IpAddress::toBytes() const
{
    if (m_family == Family::None)
        return {};
    return QByteArray(
        reinterpret_cast<const char*>(m_bytes.data()), m_family == Family::V4 ? 4 : 16);
}

QString IpAddress::toString() const
{
    if (m_family == Family::None)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const int af = m_family == Family::V4 ? AF_INET : AF_INET6;
    if (!::inet_ntop(af, m_bytes.data(), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}
