#include "core/trace/RouteRecord.h"

QString RecordHop::name() const
{
    for (const RecordHost& host : hosts) {
        if (!host.name.isEmpty())
            return host.name;
    }
    return {};
}

QStringList RecordHop::addresses() const
{
    QStringList found;
    for (const Probe& probe : probes) {
        if (probe.answered() && !found.contains(probe.address))
            found.append(probe.address);
    }
    for (const RecordHost& host : hosts) {
        if (!host.address.isEmpty() && !found.contains(host.address))
            found.append(host.address);
    }
    return found;
}

void RecordHop::addProbe(const Probe& probe, std::optional<int> replyTtl)
{
    probes.append(probe);
    replyTtls.append(replyTtl);
}

void RecordHop::addHost(const QString& address, const QString& name)
{
    for (RecordHost& host : hosts) {
        if (host.address == address) {
            if (host.name.isEmpty())
                host.name = name;
            return;
        }
    }
    hosts.append({ address, name });
}
