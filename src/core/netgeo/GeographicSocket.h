#pragma once

#include "core/geo/GeoLocation.h"
#include "core/geo/GeoSource.h"

#include <QAbstractSocket>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

class QTcpSocket;

// Asks a NetGeo server over HTTP/1.0 where each queued address is: one connection and one
// request at a time, in queue order, one GotLocation for each complete reply and one NoAnswer
// for each address given up.
class GeographicSocket : public GeoSource {
    Q_OBJECT
public:
    // A refused or broken connection is tried again this many times for the same address,
    // after 100, 200 and 400 ms, as long as its lookup time lasts; then that address gets
    // NoAnswer and the next one is asked.
    static constexpr int kRetries = 3;
    static constexpr int kFirstRetryDelayMs = 100;
    // How long one address may take, all its attempts together. A server that never answers
    // costs this once per address, with no retry.
    static constexpr int kDefaultLookupTimeoutMs = 10000;
    // How much reply text one attempt may gather before it counts as broken.
    static constexpr qsizetype kDefaultReplyLimit = 64 * 1024;

    explicit GeographicSocket(const QString& host, quint16 port = 80, QObject* parent = nullptr);
    ~GeographicSocket() override;
    Q_DISABLE_COPY_MOVE(GeographicSocket)

    void QueueLocation(const QString& address) override;
    void Close() override;
    QString sourceName() const override { return QStringLiteral("NetGeo"); }

    // The request line sent for an address (percent-encoded, so it stays one line).
    static QByteArray request(const QString& address);
    // The six labelled values of a reply; values missing from it are empty.
    static GeoLocation parseReply(const QString& reply);

    // How long one address may take, from the start of its lookup to the end of its reply,
    // retries included; applies from the next address on.
    void setLookupTimeout(int milliseconds);

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

private:
    void makeconnection();
    QString getnextlocation();
    void processhtml();

    void Connected();
    void DataAvailable();
    void Error(QAbstractSocket::SocketError error);

    void startNextLookup();
    void gatherReply();
    void endAttempt();
    void attemptFailed();
    void giveUp();
    void dropAttempt();
    void moveOn();

    QString m_host;
    quint16 m_port = 80;
    QTcpSocket* m_socket = nullptr;
    // Makes the next connection, for a retry or for the next address, from the event loop.
    QTimer m_connectTimer;
    // The lookup time of the current address: started with its first attempt, never by a retry.
    QTimer m_lookupTimer;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    // Counts connection attempts, so a receiver that restarts or closes this object from
    // inside GotLocation is noticed.
    quint64 m_attempt = 0;
    // True while an attempt's connection is up or coming and its outcome is open.
    bool m_attemptOpen = false;
    // The connect timer starts the next address rather than retrying this one.
    bool m_moveOn = false;
    int m_failures = 0;
    int m_lookupTimeoutMs = kDefaultLookupTimeoutMs;
    // Where the next search for the end of the reply starts in html.
    qsizetype m_endSearchFrom = 0;
};
