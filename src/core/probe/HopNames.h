#pragma once

#include "core/probe/Nameserver.h"
#include "core/probe/ReverseDns.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>

// The names of a route's hops: each address looked up once a run, at most kMostAtOnce at a
// time and the others queued in order. Private and link-local addresses are looked up like the
// others until one of them goes unanswered; then the run's others are given no name at once,
// since the resolver does not know such names and each would cost the whole bound. Likewise
// every lookup still queued once the first to end unanswered ended before any reply at all:
// the resolver is gone.
class HopNames : public QObject {
    Q_OBJECT
public:
    static constexpr int kMostAtOnce = 4;

    // Asks the nameservers of /etc/resolv.conf, read again at each clear().
    explicit HopNames(QObject* parent = nullptr);
    // Asks these (a test's server on its own port).
    explicit HopNames(const QList<Nameserver>& nameservers, QObject* parent = nullptr);
    ~HopNames() override;
    Q_DISABLE_COPY_MOVE(HopNames)

    // Looks address up unless this run has already (the same address in other letter case is
    // the same); named follows from the event loop, never from within lookUp. What is not an
    // address is given no name.
    void lookUp(const QString& address);
    // The name found for address, empty when it has none or is not answered yet.
    QString name(const QString& address) const;
    // Nothing queued or under way: every address asked has had its named.
    bool idle() const;
    // A new run: forgets the names and the private addresses' silence, and abandons the
    // lookups under way and queued (no named comes for them).
    void clear();
    const QList<Nameserver>& nameservers() const { return m_nameservers; }

signals:
    // Once for each address a run looks up, as lookUp was given it; name empty when none.
    void named(const QString& address, const QString& name);
    // The last lookup under way or queued has been answered.
    void allAnswered();

private:
    struct Entry {
        QString address;
        QString name;
        bool answered = false;
        // The order lookUp was given the addresses in.
        quint64 sequence = 0;
    };

    void startQueued();
    void finished(ReverseDns* lookup, const QString& name, ReverseDns::Outcome outcome);
    void skipPrivateUnderWay();
    void answerSkipped();
    // Records the answer and tells it; false when a slot of named began a new run.
    bool answer(const QString& key, const QString& name);
    void drop(ReverseDns* lookup);

    bool m_fromSystem = false;
    QList<Nameserver> m_nameservers;
    // By the address in lower case.
    QHash<QString, Entry> m_entries;
    std::deque<QString> m_queue;
    QHash<ReverseDns*, QString> m_underWay;
    // Addresses given no name without a lookup, told on the next turn of the event loop.
    QStringList m_skipped;
    QTimer m_skippedTimer;
    bool m_privateSilent = false;
    // Whether a nameserver replied at all this run, and whether it is taken as gone.
    bool m_resolverHeard = false;
    bool m_resolverGone = false;
    quint64 m_run = 0;
    quint64 m_nextSequence = 0;
};
