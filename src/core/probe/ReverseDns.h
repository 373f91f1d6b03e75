#pragma once

#include "core/probe/IpAddress.h"
#include "core/probe/Nameserver.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QSocketNotifier;

// One reverse lookup: the PTR query for an address, over UDP from the event loop, to the first
// nameserver and then, on each retry, the next, answered within kBoundMs in all. Only a reply
// from a server asked, with the query's random id and its question, is taken; anything else is
// ignored. Never blocks: non-blocking sockets, read when the notifier says.
class ReverseDns : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Named,
        NoName, // NXDOMAIN, no PTR record, a reply that does not parse, every server failing
        Silent, // no reply within the bound
        Unreachable, // no server could be sent to, or every one refused (ICMP)
    };
    Q_ENUM(Outcome)
    static constexpr int kBoundMs = 2000;
    static constexpr int kRetryMs = 700;

    explicit ReverseDns(const QList<Nameserver>& nameservers, QObject* parent = nullptr);
    ~ReverseDns() override;
    Q_DISABLE_COPY_MOVE(ReverseDns)

    // Asks for address's name; finished comes once, from the event loop (never from within
    // start). One lookup per object.
    void start(const IpAddress& address);
    // Ends the lookup under way without finished: its sockets close, so a late reply finds
    // none. The destructor does the same.
    void abandon();

signals:
    // name is empty unless outcome is Named. Delete the object later (deleteLater), not here.
    void finished(const QString& name, ReverseDns::Outcome outcome);

private:
    struct Asked;

    void askNext();
    bool send(int server);
    void readReplies(int server);
    void serverFailed(int server);
    void finish(const QString& name, Outcome outcome);
    void finishLater(Outcome outcome);

    QList<Nameserver> m_nameservers;
    // One connected socket for each server asked, by its index.
    std::vector<std::unique_ptr<Asked>> m_asked;
    QList<bool> m_failed;
    bool m_anyReplied = false;
    int m_nextServer = 0;
    quint16 m_id = 0;
    QByteArray m_question;
    QByteArray m_query;
    QTimer m_retry;
    QTimer m_bound;
    bool m_started = false;
    bool m_done = false;
};
