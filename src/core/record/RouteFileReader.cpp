#include "RouteFileReader.h"

#include "core/record/JsonPieces.h"
#include "core/record/RecordFormats.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

enum class Format { None, Atlas, Scamper, Mtr, Trippy, Hopscope };

QString formatName(Format format)
{
    switch (format) {
    case Format::Atlas:
        return QStringLiteral("RIPE Atlas");
    case Format::Scamper:
        return QStringLiteral("scamper");
    case Format::Mtr:
        return QStringLiteral("mtr");
    case Format::Trippy:
        return QStringLiteral("Trippy");
    case Format::Hopscope:
        return QStringLiteral("Hopscope");
    case Format::None:
        break;
    }
    return {};
}

Format formatOf(const QJsonObject& value)
{
    // Hopscope's own first: a record of ours may one day carry fields of the others.
    if (HopscopeRecord::recognises(value))
        return Format::Hopscope;
    if (AtlasRecord::recognises(value))
        return Format::Atlas;
    if (MtrRecord::recognises(value))
        return Format::Mtr;
    if (TrippyRecord::recognises(value))
        return Format::Trippy;
    if (ScamperRecord::recognises(value))
        return Format::Scamper;
    return Format::None;
}

RouteRecord readAs(Format format, const RecordFields& fields, QStringList& notes)
{
    switch (format) {
    case Format::Atlas:
        return AtlasRecord::read(fields, notes);
    case Format::Scamper:
        return ScamperRecord::read(fields, notes);
    case Format::Mtr:
        return MtrRecord::read(fields, notes);
    case Format::Trippy:
        return TrippyRecord::read(fields, notes);
    case Format::Hopscope:
        return HopscopeRecord::read(fields, notes);
    case Format::None:
        break;
    }
    return {};
}

QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

class Reading {
public:
    Reading(QIODevice& input, qint64 longest)
        : m_pieces(input, longest)
        , m_longest(longest)
    {
    }

    Expected<RouteFile> run()
    {
        while (!m_notJson) {
            const std::optional<JsonPieces::Piece> piece = m_pieces.next();
            if (!piece)
                break;
            readPiece(*piece);
        }
        if (m_pieces.arrayUnclosed())
            m_file.problems.append(QStringLiteral("the file ends before the array's closing ]"));
        if (!m_file.routes.isEmpty())
            return m_file;
        if (m_values == 0 && !m_pieces.sawArray())
            return Unexpected { QStringLiteral("the file is empty") };
        if (m_values == 0)
            return Unexpected { QStringLiteral("the file's array holds no result") };
        return failure();
    }

private:
    Expected<RouteFile> failure() const
    {
        if (m_notJson)
            return Unexpected { QStringLiteral(
                "not a route file that Hopscope reads (RIPE Atlas results, scamper JSON, "
                "mtr --json, Trippy JSON or Hopscope JSON): line %1 is no JSON")
                                    .arg(m_firstLine) };
        if (m_format == Format::None)
            return Unexpected { QStringLiteral(
                "not a route file that Hopscope reads (RIPE Atlas results, scamper JSON, "
                "mtr --json, Trippy JSON or Hopscope JSON)%1")
                                    .arg(m_file.problems.isEmpty()
                                            ? QString()
                                            : QStringLiteral(": ") + m_file.problems.first()) };
        return Unexpected { QStringLiteral("no route could be read from this %1 file%2")
                                .arg(formatName(m_format),
                                    m_file.problems.isEmpty()
                                        ? QString()
                                        : QStringLiteral(": ") + m_file.problems.first()) };
    }

    QString where(const JsonPieces::Piece& piece, int line) const
    {
        if (piece.inArray)
            return QStringLiteral("line %1, result %2").arg(line).arg(piece.index);
        return QStringLiteral("line %1").arg(line);
    }

    void problem(const JsonPieces::Piece& piece, int line, const QString& what)
    {
        m_file.problems.append(where(piece, line) + QStringLiteral(": ") + what);
    }

    void readPiece(const JsonPieces::Piece& piece)
    {
        if (m_values++ == 0)
            m_firstLine = piece.line;
        if (piece.tooLong) {
            problem(piece, piece.line,
                QStringLiteral("a result longer than %1, which is not read")
                    .arg(megabytes(m_longest)));
            return;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(piece.text, &error);
        if (error.error != QJsonParseError::NoError) {
            // One broken line of JSON lines takes the lines after it along: read those again
            // one at a time.
            if (!piece.inArray && piece.lines > 1 && readLines(piece))
                return;
            // A file that does not even begin as JSON is of another kind: no message per line.
            if (m_values == 1 && !piece.inArray && !piece.text.startsWith('{')) {
                m_notJson = true;
                return;
            }
            if (piece.cutShort) {
                problem(piece, piece.line, QStringLiteral("the file ends inside this result"));
                return;
            }
            const int line = piece.line + int(piece.text.left(error.offset).count('\n'));
            problem(piece, line, QStringLiteral("not JSON (%1)").arg(error.errorString()));
            return;
        }
        if (!document.isObject()) {
            problem(piece, piece.line, QStringLiteral("not an object"));
            return;
        }
        readObject(piece, piece.line, document.object());
    }

    // Reads each line of a piece that failed as a whole; false when no line was an object of
    // its own (so the piece is one broken document).
    bool readLines(const JsonPieces::Piece& piece)
    {
        const QList<QByteArray> lines = piece.text.split('\n');
        QList<std::pair<int, std::optional<QJsonObject>>> read;
        bool anObject = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            if (error.error == QJsonParseError::NoError && document.isObject()) {
                read.append({ piece.line + int(i), document.object() });
                anObject = true;
            } else {
                read.append({ piece.line + int(i), std::nullopt });
            }
        }
        if (!anObject)
            return false;
        for (const auto& [line, object] : std::as_const(read)) {
            if (object)
                readObject(piece, line, *object);
            else
                problem(piece, line, QStringLiteral("not JSON"));
        }
        return true;
    }

    void readObject(const JsonPieces::Piece& piece, int line, const QJsonObject& object)
    {
        const Format format = formatOf(object);
        if (format == Format::None) {
            problem(piece, line, QStringLiteral("no route of a format that Hopscope reads"));
            return;
        }
        if (m_format == Format::None)
            m_format = format;
        m_file.format = formatName(m_format);
        if (format == Format::Scamper && ScamperRecord::holdsNoRoute(object))
            return;
        QStringList notes;
        try {
            RouteRecord route = readAs(format, RecordFields(object), notes);
            route.line = line;
            m_file.routes.append(std::move(route));
        } catch (const BadField& bad) {
            problem(piece, line, bad.field + QStringLiteral(": ") + bad.why);
            return;
        }
        for (const QString& note : std::as_const(notes))
            problem(piece, line, note);
    }

    JsonPieces m_pieces;
    qint64 m_longest;
    RouteFile m_file;
    Format m_format = Format::None;
    int m_values = 0;
    int m_firstLine = 1;
    bool m_notJson = false;
};

} // namespace

Expected<RouteFile> RouteFileReader::read(QIODevice& input, qint64 longestResult)
{
    return Reading(input, longestResult).run();
}
