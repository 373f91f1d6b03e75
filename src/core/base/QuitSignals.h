#pragma once

#include <QObject>

class QSocketNotifier;

// Brings SIGTERM, SIGINT and SIGHUP to the event loop, so that the program quits the way it
// quits on request: the handler only writes the signal's number into a socket, and received
// is emitted from the loop. A signal that was ignored when the program started (nohup) stays
// ignored. One instance at a time; when it goes, the earlier handlers come back.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    Q_DISABLE_COPY_MOVE(QuitSignals)

signals:
    void received(int signal);

private:
    void readSignals();

    int m_readEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
