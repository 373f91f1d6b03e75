#pragma once

#include "core/process/Shell.h"

#include <QString>
#include <QStringList>

// Runs the system traceroute and raises one GotStep per hop line of its output.
class TraceRoute : public Shell {
    Q_OBJECT
public:
    explicit TraceRoute(QObject* parent = nullptr);

    // Output received and not parsed yet; its owner empties it before each trace.
    QString data;

    // Starts traceroute with two probes per hop and numeric output. The destination is
    // trimmed of blanks and passed after "--", so it is always a host, never an option.
    void Trace(const QString& destination);
    static QStringList traceArguments(const QString& destination);

    // The lines of the last trace that were not hop lines (the tool's own messages), and a
    // note for each overlong line that was dropped.
    QStringList messages() const { return m_messages; }

    // A line that grows past this many characters without a line end is dropped.
    static constexpr qsizetype kMaxLineLength = 4096;
    // A hop line whose address field is longer than this is no hop line.
    static constexpr qsizetype kMaxAddressLength = 255;

    // Parses output as if the command had just printed it.
    void feed(const QByteArray& output);

    // The hop test applied to one line; false when the line is no hop line.
    static bool parseHopLine(const QString& line, QString* address, QString* time);

signals:
    // The whole hop line, trimmed, raised just before the GotStep it gives.
    void GotHopLine(const QString& line);
    // Every other line that is not empty, the heading line among them.
    void GotOtherLine(const QString& line);
    void GotStep(const QString& address, const QString& time);
    void TraceCompleted();

private:
    void onDataAvailable();
    void onCompleted();
    void handleLine(const QString& line);
    static bool startsWithHopNumber(const QString& line);
    void otherLine(const QString& line);
    void addMessage(const QString& message);
    void dropOverlongLine();

    QStringList m_messages;
    // Decodes what came with the bytes of a character cut off at its end kept for the next
    // read, so that a character whose bytes come in two reads stays whole and a broken one
    // decodes as it would in one piece.
    QString decode(const QByteArray& output, bool last);
    QByteArray m_partialCharacter;
    // The rest of an overlong line is thrown away up to its line end.
    bool m_skippingLine = false;
};
