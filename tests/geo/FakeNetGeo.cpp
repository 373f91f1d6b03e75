/*
 * Serves connections from the event loop of the thread it lives in, which must therefore keep
 * running while a client waits. The bytes of each socket gather in m_received until the blank line
 * after the headers is in; then the target is cut out, recorded and passed to answer, which asks
 * the test's hooks what to send. Chunks go out through timers bound to the socket, so they stop
 * when it is gone.
 */
#include "FakeNetGeo.h"

#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

FakeNetGeo::FakeNetGeo(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeNetGeo::onNewConnection);
    // No port is given, so the system picks a free one and test runs side by side do not clash.
    if (!m_server.listen(QHostAddress::LocalHost))
        qFatal("FakeNetGeo: cannot listen on 127.0.0.1");
}

QByteArray FakeNetGeo::storedReply(const QString& target)
{
    QFile file(qEnvironmentVariable("HOPSCOPE_SOURCE_DIR") + "/tests/data/geo/netgeo_reply.html");
    if (!file.open(QIODevice::ReadOnly))
        qFatal("FakeNetGeo: tests/data/geo/netgeo_reply.html not found (HOPSCOPE_SOURCE_DIR)");
    // The text sought must match the stored file blank for blank, or the reply keeps its own
    // target.
    return file.readAll().replace("TARGET:        192.0.2.7", "TARGET:        " + target.toUtf8());
}

quint16 FakeNetGeo::closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("FakeNetGeo: cannot listen on 127.0.0.1");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void FakeNetGeo::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++connections;
        mostOpenAtOnce = qMax(mostOpenAtOnce, ++m_open);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_open;
            m_received.remove(socket);
            // Deleted later because the socket is still emitting this very signal.
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray& received = m_received[socket];
            // Noted before the new bytes are added, so that a request is answered once even if
            // more bytes follow it.
            const bool hadRequest = received.contains("\r\n\r\n");
            received.append(socket->readAll());
            if (hadRequest || !received.contains("\r\n\r\n"))
                return;
            requests.append(received);
            const qsizetype start = received.indexOf("target=") + 7;
            const QString target
                = QString::fromUtf8(received.mid(start, received.indexOf(' ', start) - start));
            targets.append(target);
            answer(socket, target);
        });
    }
}

void FakeNetGeo::answer(QTcpSocket* socket, const QString& target)
{
    const Behaviour how = behaviour ? behaviour(target) : Behaviour::Reply;
    const QList<QByteArray> chunks
        = reply ? reply(target) : QList<QByteArray> { storedReply(target) };
    switch (how) {
    case Behaviour::Reply:
        sendChunks(socket, chunks);
        break;
    case Behaviour::CloseMidReply: {
        const QByteArray whole = chunks.join();
        sendChunks(socket, { whole.left(whole.size() / 2) });
        break;
    }
    case Behaviour::CloseWithoutReply:
        socket->disconnectFromHost();
        break;
    case Behaviour::Silent:
        break;
    case Behaviour::Endless: {
        // The socket owns the timer, so the flood ends with the connection.
        auto* flood = new QTimer(socket);
        connect(flood, &QTimer::timeout, socket,
            [socket] { socket->write(QByteArray(4096, 'x') + "<br>\n"); });
        flood->start(5);
        break;
    }
    }
}

void FakeNetGeo::sendChunks(QTcpSocket* socket, QList<QByteArray> chunks)
{
    // The delay also comes before the first chunk. The lambda is mutable because it takes chunks
    // off its own copy of the list.
    QTimer::singleShot(chunkDelayMs, socket, [this, socket, chunks]() mutable {
        if (!chunks.isEmpty()) {
            socket->write(chunks.takeFirst());
            socket->flush();
        }
        // Closed with the last chunk, as an HTTP/1.0 server does.
        if (chunks.isEmpty())
            socket->disconnectFromHost();
        else
            sendChunks(socket, chunks);
    });
}
