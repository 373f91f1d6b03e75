#include "core/probe/SourceAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

IpAddress sourceAddressTowards(const IpAddress& destination)
{
    if (destination.isNull())
        return {};
    const bool v4 = destination.family() == IpAddress::Family::V4;
    const QByteArray bytes = destination.toBytes();
    sockaddr_storage to {};
    socklen_t length = 0;
    if (v4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&to);
        in->sin_family = AF_INET;
        in->sin_port = htons(9);
        std::memcpy(&in->sin_addr, bytes.constData(), 4);
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(9);
        std::memcpy(&in6->sin6_addr, bytes.constData(), 16);
        length = sizeof(sockaddr_in6);
    }
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    IpAddress source;
    sockaddr_storage own {};
    socklen_t ownLength = sizeof own;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0) {
        if (v4)
            source = IpAddress(IpAddress::Family::V4,
                reinterpret_cast<const unsigned char*>(
                    &reinterpret_cast<const sockaddr_in*>(&own)->sin_addr));
        else
            source = IpAddress(IpAddress::Family::V6,
                reinterpret_cast<const unsigned char*>(
                    &reinterpret_cast<const sockaddr_in6*>(&own)->sin6_addr));
    }
    ::close(fd);
    return source;
}
