#include "JsonPieces.h"

#include <algorithm>

namespace {

constexpr qint64 kChunk = 4 * 1024 * 1024;

// A byte inside a string that changes nothing of the scan.
bool isPlain(char byte)
{
    return byte != '"' && byte != '\\' && byte != '\n';
}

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
    // As much as the input holds, up to a chunk: a small file costs no chunk's memory.
    qint64 wanted = kChunk;
    if (!m_input.isSequential())
        wanted = std::clamp<qint64>(m_input.size() - m_input.pos(), 1, kChunk);
    m_buffer.resize(qsizetype(wanted));
    const qint64 got = m_input.read(m_buffer.data(), wanted);
    m_buffer.resize(qsizetype(std::max<qint64>(got, 0)));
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

void JsonPieces::keep(Piece& piece, qsizetype end)
{
    const qsizetype run = end - m_position;
    if (!piece.tooLong && run > 0) {
        const qsizetype needed = piece.text.size() + run;
        if (needed > m_longest) {
            piece.tooLong = true;
            piece.text = QByteArray();
        } else {
            // Never more room than the longest piece: a piece near the bound holds no more.
            if (needed > piece.text.capacity())
                piece.text.reserve(qsizetype(
                    std::min<qint64>(m_longest, std::max(needed, 2 * piece.text.capacity()))));
            piece.text.append(m_buffer.constData() + m_position, run);
        }
    }
    m_position = end;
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
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool ended = false;
    while (!ended) {
        if (m_position >= m_buffer.size() && !fill()) {
            piece.cutShort = depth > 0 || inString;
            break;
        }
        // Scan what the buffer holds, then keep the scanned bytes in one piece.
        const char* bytes = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        qsizetype at = m_position;
        for (; at < size && !ended; ++at) {
            const char byte = bytes[at];
            if (inString) {
                // The bulk of a file is in strings: pass over their plain bytes quickly.
                if (!escaped) {
                    while (at + 1 < size && isPlain(bytes[at]))
                        ++at;
                    if (isPlain(bytes[at]))
                        continue;
                }
                const char stop = bytes[at];
                if (stop == '\n') {
                    ++m_line;
                    ++piece.lines;
                }
                if (escaped)
                    escaped = false;
                else if (stop == '\\')
                    escaped = true;
                else if (stop == '"')
                    inString = false;
                continue;
            }
            if (byte == '\n') {
                ++m_line;
                ++piece.lines;
            }
            switch (byte) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                if (depth == 0) {
                    // The end of the array around a scalar (left for the next call), or a
                    // stray bracket that is a piece of its own.
                    if (at == m_position && piece.text.isEmpty() && !piece.tooLong)
                        ++at;
                    ended = true;
                    --at;
                } else if (--depth == 0) {
                    ended = true;
                }
                break;
            case '\n':
            case ',':
                // A scalar ends at a comma in an array; a line of something that is no
                // object ends at its line end.
                if (depth == 0 && (byte == '\n' || m_inArray)) {
                    if (byte == '\n') {
                        --m_line;
                        --piece.lines;
                    }
                    ended = true;
                    --at;
                }
                break;
            default:
                break;
            }
        }
        keep(piece, at);
    }
    return piece;
}
