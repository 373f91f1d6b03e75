#include "RouteRecord.h"

QString RecordHop::name() const
{
    for (const RecordHost& host : hosts) {
        if (!host.name.isEmpty())
            return host.name;
    }
    return {};
}

void RecordHop::addProbe(const Probe& probe, std::optional<int> replyTtl)
{
    probes.append(probe);
    replyTtls.append(replyTtl);
    if (probe.answered())
        addHost(probe.address);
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
