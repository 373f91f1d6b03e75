#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// Plays a NetGeo server on 127.0.0.1: reads one request on each connection and answers it
// as the test says, then closes the connection, as an HTTP/1.0 server does.
class FakeNetGeo : public QObject {
    Q_OBJECT
public:
    enum class Behaviour {
        Reply, // the reply in its chunks, then close
        CloseMidReply, // the first half of the reply, then close
        CloseWithoutReply, // close at once
        Silent, // never answer, never close
        Endless, // text without end, never close
    };
    Q_ENUM(Behaviour)

    explicit FakeNetGeo(QObject* parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }

    // How each target is answered; every target gets a whole reply unless told otherwise.
    std::function<Behaviour(const QString& target)> behaviour;
    // The chunks of the reply to a target; by default the stored reply, for that target.
    std::function<QList<QByteArray>(const QString& target)> reply;
    int chunkDelayMs = 20;

    QList<QByteArray> requests;
    QStringList targets;
    int connections = 0;
    int mostOpenAtOnce = 0;

    // The stored NetGeo reply (tests/data/geo/netgeo_reply.html) with its target replaced.
    static QByteArray storedReply(const QString& target = QStringLiteral("192.0.2.7"));
    // A port on 127.0.0.1 on which nothing listens.
    static quint16 closedPort();

private:
    void onNewConnection();
    void answer(QTcpSocket* socket, const QString& target);
    void sendChunks(QTcpSocket* socket, QList<QByteArray> chunks);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_received;
    int m_open = 0;
};
