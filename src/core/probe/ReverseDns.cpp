#include "ReverseDns.h"

#include "core/probe/DnsMessage.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Datagrams read at one notice, so that a flood cannot hold the event loop.
constexpr int kMostReadsAtOnce = 32;
// A reply to one question without EDNS is at most 512 bytes; a longer one is read cut short
// and does not parse.
constexpr size_t kReplyBuffer = 4096;

// The socket address of server; its length, or 0 when it has no family.
socklen_t socketAddress(const Nameserver& server, sockaddr_storage& storage)
{
    std::memset(&storage, 0, sizeof storage);
    const QByteArray bytes = server.address.toBytes();
    if (server.address.family() == IpAddress::Family::V4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(server.port);
        std::memcpy(&v4->sin_addr, bytes.constData(), 4);
        return sizeof(sockaddr_in);
    }
    if (server.address.family() == IpAddress::Family::V6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(server.port);
        v6->sin6_scope_id = server.scopeId;
        std::memcpy(&v6->sin6_addr, bytes.constData(), 16);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

bool fromServer(const sockaddr_storage& from, const Nameserver& server)
{
    if (from.ss_family == AF_INET && server.address.family() == IpAddress::Family::V4) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&from);
        return ntohs(v4->sin_port) == server.port
            && IpAddress(
                   IpAddress::Family::V4, reinterpret_cast<const unsigned char*>(&v4->sin_addr))
            == server.address;
    }
    if (from.ss_family == AF_INET6 && server.address.family() == IpAddress::Family::V6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&from);
        return ntohs(v6->sin6_port) == server.port
            && IpAddress(IpAddress::Family::V6, v6->sin6_addr.s6_addr) == server.address;
    }
    return false;
}

} // namespace

struct ReverseDns::Asked {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Asked()
    {
        // May be from within its own activated(), which QSocketNotifier allows for.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

ReverseDns::ReverseDns(const QList<Nameserver>& nameservers, QObject* parent)
    : QObject(parent)
    , m_nameservers(nameservers)
    , m_failed(nameservers.size(), false)
{
    m_asked.resize(size_t(nameservers.size()));
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ReverseDns::askNext);
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] { finish({}, Outcome::Silent); });
}

ReverseDns::~ReverseDns()
{
    abandon();
}

void ReverseDns::start(const IpAddress& address)
{
    if (m_started)
        return;
    m_started = true;
    m_question = DnsMessage::ptrName(address);
    if (m_question.isEmpty() || m_nameservers.isEmpty()) {
        finishLater(Outcome::Unreachable);
        return;
    }
    m_id = static_cast<quint16>(QRandomGenerator::system()->bounded(0x10000));
    m_query = DnsMessage::ptrQuery(m_id, m_question);
    m_bound.start(kBoundMs);
    m_retry.start();
    askNext();
}

void ReverseDns::abandon()
{
    m_done = true;
    m_retry.stop();
    m_bound.stop();
    for (std::unique_ptr<Asked>& asked : m_asked)
        asked.reset();
}

// The next server in turn that has not failed, or, when every one has, the end.
void ReverseDns::askNext()
{
    const int count = int(m_nameservers.size());
    for (int tried = 0; tried < count && !m_done; ++tried) {
        const int server = m_nextServer++ % count;
        if (m_failed.at(server))
            continue;
        if (send(server)) {
            // No retry that the bound would cut short.
            if (m_bound.remainingTime() <= kRetryMs)
                m_retry.stop();
            return;
        }
        m_failed[server] = true;
    }
    if (!m_done)
        finishLater(m_anyReplied ? Outcome::NoName : Outcome::Unreachable);
}

bool ReverseDns::send(int server)
{
    std::unique_ptr<Asked>& asked = m_asked[size_t(server)];
    if (!asked) {
        sockaddr_storage address;
        const socklen_t length = socketAddress(m_nameservers.at(server), address);
        if (length == 0)
            return false;
        auto opened = std::make_unique<Asked>();
        opened->fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Connected, the socket takes datagrams from the server alone and hears its refusal.
        if (opened->fd < 0
            || ::connect(opened->fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
            return false;
        opened->notifier = std::make_unique<QSocketNotifier>(opened->fd, QSocketNotifier::Read);
        connect(opened->notifier.get(), &QSocketNotifier::activated, this,
            [this, server] { readReplies(server); });
        asked = std::move(opened);
    }
    ssize_t sent = -1;
    do
        sent = ::send(asked->fd, m_query.constData(), size_t(m_query.size()), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A full send buffer loses this copy only; the next retry sends another.
    return sent == m_query.size() || (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

void ReverseDns::readReplies(int server)
{
    char buffer[kReplyBuffer];
    for (int read = 0; read < kMostReadsAtOnce && !m_done; ++read) {
        sockaddr_storage from;
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(m_asked[size_t(server)]->fd, buffer, sizeof buffer, 0,
            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                serverFailed(server);
            return;
        }
        if (!fromServer(from, m_nameservers.at(server)))
            continue;
        const std::optional<PtrReply> reply
            = DnsMessage::readPtrReply(QByteArrayView(buffer, received), m_id, m_question);
        if (!reply)
            continue;
        m_anyReplied = true;
        switch (reply->kind) {
        case PtrReply::Kind::Name:
            finish(reply->name, Outcome::Named);
            return;
        case PtrReply::Kind::NoName:
            finish({}, Outcome::NoName);
            return;
        case PtrReply::Kind::ServerFailure:
            serverFailed(server);
            return;
        }
    }
}

// The server refused or failed: the next one is asked at once, and with none left, the end.
void ReverseDns::serverFailed(int server)
{
    m_failed[server] = true;
    m_asked[size_t(server)].reset();
    if (std::find(m_failed.cbegin(), m_failed.cend(), false) == m_failed.cend()) {
        finish({}, m_anyReplied ? Outcome::NoName : Outcome::Unreachable);
        return;
    }
    // Only a server not asked yet is asked at once; the others have their retries.
    if (m_nextServer < m_nameservers.size())
        askNext();
}

void ReverseDns::finish(const QString& name, Outcome outcome)
{
    if (m_done)
        return;
    abandon();
    emit finished(name, outcome);
}

void ReverseDns::finishLater(Outcome outcome)
{
    m_retry.stop();
    m_bound.stop();
    QTimer::singleShot(0, this, [this, outcome] { finish({}, outcome); });
}
