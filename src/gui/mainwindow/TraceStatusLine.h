#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class RouteModel;

// The line in the middle of the button bar that tells how a trace goes: a busy indicator and
// "Tracing example.org, hop 7" while it runs, then whether it reached its destination. A watch
// shows a still mark beside its cycle count instead: the moving bar would wake the window many
// times a second for as long as the watch runs.
class TraceStatusLine : public QWidget {
    Q_OBJECT
public:
    explicit TraceStatusLine(const RouteModel& route, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TraceStatusLine)

    // The whole line; the label elides it to its width.
    QString text() const;
    // A trace or a watch is under way.
    bool isBusy() const;

    // The words for the trace as it stands.
    static QString progressText(const RouteModel& route);
    // "Watching example.org: cycle 12, worst loss 50%".
    static QString watchText(const RouteModel& route);
    static QString outcomeText(const RouteModel& route);

    void traceStarted();
    // A watch runs from now until clear(): each cycle shows as progress, none as an end.
    void watchStarted();
    // The watch repeats whole traces with the classic tool, as message says: its cycles say
    // so in a word, the tooltip in full. An empty message takes the word back.
    void setFallback(const QString& message);
    void hopAdded();
    void traceEnded();
    // The watch was stopped: "Watched example.org for 12 cycles".
    void watchStopped();
    void clear();
    // A line of its own, nothing under way: what opening or saving routes came to.
    void showMessage(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How the trace ended, places aside.
    static QString tracedText(const RouteModel& route);
    void setLine(const QString& text);
    void showLine();
    void showIndicator(bool watching);
    QString watchLine() const;

    const RouteModel& m_route;
    QProgressBar* m_busy = nullptr;
    QFrame* m_watchMark = nullptr;
    QLabel* m_text = nullptr;
    bool m_watching = false;
    bool m_fellBack = false;
    QString m_full;
    QString m_fallback;
};
