#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes one JSON document straight into bytes, indented two blanks a level: the reports are
// written often and quickly, with no tree of values built first.
class JsonWriter {
public:
    enum class Layout { Indented, Compact };
    // Indented: a member or element a line, two blanks a level. Compact: no blank at all, for
    // JSON lines.
    explicit JsonWriter(Layout layout = Layout::Indented)
        : m_compact(layout == Layout::Compact)
    {
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the object being written.
    void key(const char* name);

    void value(const QString& text);
    // null for an empty text.
    void textOrNull(const QString& text);
    void value(double number);
    void value(std::optional<double> number);
    void value(int number);
    // Unsigned numbers (AS numbers up to 4294967295) as they are, never wrapped to negative.
    void value(quint32 number);
    void value(quint64 number);
    void value(bool truth);
    void null();

    QByteArray take();

private:
    void beforeValue();
    void newLine();
    void open(char bracket);
    void close(char bracket);

    bool m_compact = false;
    QByteArray m_out;
    int m_depth = 0;
    // Whether the array or object being written has an element yet.
    bool m_hasElement = false;
    bool m_afterKey = false;
};
