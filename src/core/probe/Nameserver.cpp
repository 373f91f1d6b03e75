#include "Nameserver.h"

#include <QFile>

#include <net/if.h>

namespace {

// As glibc's MAXNS.
constexpr int kMostServers = 3;

} // namespace

QList<Nameserver> Nameserver::fromResolvConf(QByteArrayView text)
{
    QList<Nameserver> servers;
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2 || words.at(0) != "nameserver" || servers.size() == kMostServers)
            continue;
        QByteArray written = words.at(1);
        Nameserver server;
        const qsizetype percent = written.indexOf('%');
        if (percent >= 0) {
            const QByteArray scope = written.mid(percent + 1);
            bool numeric = false;
            server.scopeId = scope.toUInt(&numeric);
            if (!numeric)
                server.scopeId = ::if_nametoindex(scope.constData());
            written.truncate(percent);
            // A scope that names no interface leaves the server unreachable.
            if (server.scopeId == 0)
                continue;
        }
        server.address = IpAddress(QString::fromLatin1(written));
        if (!server.address.isNull())
            servers.append(server);
    }
    if (servers.isEmpty())
        servers.append(Nameserver { IpAddress(QStringLiteral("127.0.0.1")), 53, 0 });
    return servers;
}

QList<Nameserver> Nameserver::system()
{
    // HOPSCOPE_RESOLV_CONF names another file in its place, as the tests do so that no
    // lookup of theirs leaves the machine.
    const QString other = qEnvironmentVariable("HOPSCOPE_RESOLV_CONF");
    QFile file(other.isEmpty() ? QStringLiteral("/etc/resolv.conf") : other);
    // A small local file: reading it does not hold the event loop.
    if (!file.open(QIODevice::ReadOnly))
        return fromResolvConf({});
    return fromResolvConf(file.read(64 * 1024));
}

QString Nameserver::toString() const
{
    return QStringLiteral("%1 port %2").arg(address.toString()).arg(port);
}
