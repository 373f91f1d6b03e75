#include "JsonPieces.h"

namespace {

constexpr qint64 kChunk = 4 * 1024 * 1024;

bool isBlank(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

} // namespace

JsonPieces::JsonPieces(QIODevice& input, qint64 longest)
    : m_input(input)
    , m_longest(longest)
{
}

bool JsonPieces::fill()
{
    if (m_atEnd)
        return false;
    m_buffer = m_input.read(kChunk);
    m_position = 0;
    if (m_buffer.isEmpty()) {
        m_atEnd = true;
        return false;
    }
    return true;
}

std::optional<char> JsonPieces::peek()
{
    if (m_position >= m_buffer.size() && !fill())
        return std::nullopt;
    return m_buffer.at(m_position);
}

void JsonPieces::take(Piece& piece, char byte)
{
    if (byte == '\n') {
        ++m_line;
        ++piece.lines;
    }
    if (!piece.tooLong) {
        if (piece.text.size() >= m_longest) {
            piece.tooLong = true;
            piece.text = QByteArray();
        } else {
            piece.text.append(byte);
        }
    }
    ++m_position;
}

std::optional<JsonPieces::Piece> JsonPieces::next()
{
    // Blanks, and in an array the commas, between values.
    for (;;) {
        const std::optional<char> byte = peek();
        if (!byte)
            return std::nullopt;
        if (*byte == '\n')
            ++m_line;
        if (!m_started && !isBlank(*byte)) {
            m_started = true;
            if (*byte == '[') {
                m_sawArray = m_inArray = true;
                ++m_position;
                continue;
            }
        }
        if (m_inArray && *byte == ']') {
            m_inArray = false;
            ++m_position;
            continue;
        }
        if (isBlank(*byte) || (m_inArray && *byte == ',')) {
            ++m_position;
            continue;
        }
        break;
    }

    Piece piece;
    piece.line = m_line;
    piece.index = ++m_index;
    piece.inArray = m_inArray;
    piece.lines = 1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (;;) {
        const std::optional<char> peeked = peek();
        if (!peeked) {
            piece.cutShort = depth > 0 || inString;
            break;
        }
        const char byte = *peeked;
        if (inString) {
            // The bulk of a file is strings and numbers: copy a run of plain bytes at once.
            if (!escaped && byte != '"' && byte != '\\' && byte != '\n') {
                qsizetype end = m_position + 1;
                while (end < m_buffer.size()) {
                    const char at = m_buffer.at(end);
                    if (at == '"' || at == '\\' || at == '\n')
                        break;
                    ++end;
                }
                const qsizetype run = end - m_position;
                if (!piece.tooLong) {
                    if (piece.text.size() + run > m_longest) {
                        piece.tooLong = true;
                        piece.text = QByteArray();
                    } else {
                        piece.text.append(m_buffer.constData() + m_position, run);
                    }
                }
                m_position = end;
                continue;
            }
            if (escaped)
                escaped = false;
            else if (byte == '\\')
                escaped = true;
            else if (byte == '"')
                inString = false;
            take(piece, byte);
            continue;
        }
        if (byte == '"') {
            inString = true;
        } else if (byte == '{' || byte == '[') {
            ++depth;
        } else if (byte == '}' || byte == ']') {
            if (depth == 0) {
                // The end of the array around a scalar, or a stray bracket that is a piece.
                if (piece.text.isEmpty() && !piece.tooLong)
                    take(piece, byte);
                break;
            }
            --depth;
            if (depth == 0) {
                take(piece, byte);
                break;
            }
        } else if (depth == 0 && (byte == '\n' || (m_inArray && byte == ','))) {
            // A scalar ends at a comma in an array; a line of something that is no object
            // ends at its line end.
            break;
        }
        take(piece, byte);
    }
    return piece;
}
