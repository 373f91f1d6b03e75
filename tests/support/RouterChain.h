#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A line of routers in network namespaces between a client and a destination host, so that the
// real traceroute runs over hops whose answers a test knows in advance. Every interface lives
// inside the namespaces; the root namespace's addresses and routes are never touched.
class RouterChain {
public:
    enum class Hop {
        Public, // answers from an address in 203.0.113.0/24
        Private10, // answers from an address in 10.0.0.0/8
        Silent, // forwards, but its time-exceeded messages are dropped, so it never answers
    };

    // The destination host comes after the routers; it answers probes as Linux does by default.
    explicit RouterChain(const QList<Hop>& hops);
    ~RouterChain();
    Q_DISABLE_COPY_MOVE(RouterChain)

    // Makes the namespaces, links, addresses and routes; on failure removes what it made.
    bool build(QString* error);
    // Before build: the destination drops every probe, so traceroute goes on probing hop after
    // hop until its limit, for many seconds: a trace that is still running when a test acts.
    void setDestinationSilent(bool silent) { m_destinationSilent = silent; }
    bool isBuilt() const { return m_built; }
    // Leaves the client namespace if entered and deletes every namespace this chain made.
    void destroy();

    QString destination() const;
    // What traceroute prints for each router in hop order, "*" for a silent one, then the
    // destination.
    QStringList hopAddresses() const;
    QString clientAddress() const;

    QString clientNamespace() const { return m_prefix + QStringLiteral("client"); }
    QString destinationNamespace() const { return m_prefix + QStringLiteral("dest"); }
    QStringList routerNamespaces() const;
    // The client, the routers and the destination, in the order packets travel.
    QStringList namespaces() const;

    // Moves the calling thread, and the processes, sockets and threads it makes from then on,
    // into the client's namespace: call both from the thread that starts the processes under
    // test. A thread started while inside stays inside after leaveClient().
    bool enterClient(QString* error);
    void leaveClient();
    bool inClient() const { return m_originalNamespace >= 0; }

private:
    // The two addresses of the link that leads to node index + 1 (0 is the client).
    QString linkAddress(int index, bool towardDestination) const;
    QString linkSubnet(int index) const;
    QStringList nodeCommands(int node) const;
    void removeNamespaces(const QStringList& names);

    QList<Hop> m_hops;
    QString m_prefix;
    bool m_built = false;
    bool m_destinationSilent = false;
    int m_originalNamespace = -1;
    Qt::HANDLE m_enteredThread = nullptr;
};
