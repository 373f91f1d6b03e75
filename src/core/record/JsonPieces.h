#pragma once

#include <QByteArray>
#include <QIODevice>

#include <optional>

// The JSON values of a route file one at a time, in bounded memory: the elements of a
// top-level array (however long the array), else each top-level value (JSON lines, or one
// object over many lines). It only finds where each value ends; parsing is the caller's.
class JsonPieces {
public:
    struct Piece {
        QByteArray text; // empty when it was too long to keep
        int line = 0; // where it begins, 1-based
        int lines = 1; // how many lines it spans
        int index = 0; // 1-based, among the pieces
        bool inArray = false;
        bool tooLong = false;
        bool cutShort = false; // the file ended inside it
    };

    JsonPieces(QIODevice& input, qint64 longest);

    // The next value; none at the end of the input.
    std::optional<Piece> next();
    // The input began with "[" and ended before its "]".
    bool arrayUnclosed() const { return m_inArray && m_atEnd; }
    bool sawArray() const { return m_sawArray; }

private:
    bool fill();
    // The byte at the read position, reading more when needed; none at the end.
    std::optional<char> peek();
    // Keeps the bytes from the read position to end in the piece (unless it grew too long),
    // and moves the read position there.
    void keep(Piece& piece, qsizetype end);

    QIODevice& m_input;
    qint64 m_longest;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    int m_line = 1;
    int m_index = 0;
    bool m_started = false;
    bool m_sawArray = false;
    bool m_inArray = false;
    bool m_atEnd = false;
};
