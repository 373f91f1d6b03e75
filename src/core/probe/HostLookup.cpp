#include "HostLookup.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <utility>

struct HostLookup::Pending {
    std::mutex mutex;
    QObject* receiver = nullptr;
    Answer answer;
};

namespace {

Expected<IpAddress> resolve(const QString& name)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found);
    if (status != 0) {
        return Unexpected { QStringLiteral("Cannot find the address of %1: %2")
                                .arg(name, QString::fromLocal8Bit(::gai_strerror(status))) };
    }
    IpAddress address;
    for (const addrinfo* entry = found; entry && address.isNull(); entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            address = IpAddress(
                IpAddress::Family::V4, reinterpret_cast<const unsigned char*>(&in->sin_addr));
        } else if (entry->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            address = IpAddress(
                IpAddress::Family::V6, reinterpret_cast<const unsigned char*>(&in6->sin6_addr));
        }
    }
    ::freeaddrinfo(found);
    if (address.isNull())
        return Unexpected { QStringLiteral("Cannot find the address of %1: no address").arg(name) };
    return address;
}

} // namespace

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::start(const QString& name, QObject* receiver, Answer answer)
{
    cancel();
    auto pending = std::make_shared<Pending>();
    pending->receiver = receiver;
    pending->answer = std::move(answer);
    m_pending = pending;
    std::thread([pending, name] {
        const Expected<IpAddress> address = resolve(name);
        const std::lock_guard lock(pending->mutex);
        if (!pending->receiver)
            return;
        // Posted while the receiver is known to live; a receiver deleted before the event
        // arrives takes the event with it.
        QMetaObject::invokeMethod(
            pending->receiver,
            [pending, address] {
                Answer answer;
                {
                    const std::lock_guard lock(pending->mutex);
                    if (!pending->receiver)
                        return;
                    answer = pending->answer;
                }
                answer(address);
            },
            Qt::QueuedConnection);
    }).detach();
}

void HostLookup::cancel()
{
    const std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr);
    if (!pending)
        return;
    const std::lock_guard lock(pending->mutex);
    pending->receiver = nullptr;
    pending->answer = nullptr;
}
