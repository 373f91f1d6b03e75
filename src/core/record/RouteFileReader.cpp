#include "RouteFileReader.h"

#include "core/record/JsonPieces.h"
#include "core/record/RecordFormats.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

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

// What one piece of the file gave.
struct PieceResult {
    QList<RouteRecord> routes;
    QStringList problems;
    // The format of its first value that is of one.
    Format format = Format::None;
    // It does not even begin as JSON: as the first piece, the file is of another kind.
    bool notJson = false;
    int line = 0;
};

// Reads pieces into routes; one for each thread, with the address texts its routes share.
class PieceReader {
public:
    explicit PieceReader(qint64 longest)
        : m_longest(longest)
    {
    }

    PieceResult read(const JsonPieces::Piece& piece)
    {
        PieceResult result;
        result.line = piece.line;
        if (piece.tooLong) {
            problem(result, piece, piece.line,
                QStringLiteral("a result longer than %1, which is not read")
                    .arg(megabytes(m_longest)));
            return result;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(piece.text, &error);
        if (error.error != QJsonParseError::NoError) {
            // One broken line of JSON lines takes the lines after it along: read those again
            // one at a time.
            if (!piece.inArray && piece.lines > 1 && readLines(result, piece))
                return result;
            if (!piece.inArray && !piece.text.startsWith('{')) {
                result.notJson = true;
                problem(result, piece, piece.line, QStringLiteral("not JSON"));
                return result;
            }
            if (piece.cutShort) {
                problem(
                    result, piece, piece.line, QStringLiteral("the file ends inside this result"));
                return result;
            }
            const int line = piece.line + int(piece.text.left(error.offset).count('\n'));
            problem(result, piece, line, QStringLiteral("not JSON (%1)").arg(error.errorString()));
            return result;
        }
        if (!document.isObject()) {
            problem(result, piece, piece.line, QStringLiteral("not an object"));
            return result;
        }
        readObject(result, piece, piece.line, document.object());
        return result;
    }

private:
    static void problem(
        PieceResult& result, const JsonPieces::Piece& piece, int line, const QString& what)
    {
        const QString where = piece.inArray
            ? QStringLiteral("line %1, result %2").arg(line).arg(piece.index)
            : QStringLiteral("line %1").arg(line);
        result.problems.append(where + QStringLiteral(": ") + what);
    }

    // Reads each line of a piece that failed as a whole; false when no line was an object of
    // its own (so the piece is one broken document).
    bool readLines(PieceResult& result, const JsonPieces::Piece& piece)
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
                readObject(result, piece, line, *object);
            else
                problem(result, piece, line, QStringLiteral("not JSON"));
        }
        return true;
    }

    void readObject(
        PieceResult& result, const JsonPieces::Piece& piece, int line, const QJsonObject& object)
    {
        const Format format = formatOf(object);
        if (format == Format::None) {
            problem(
                result, piece, line, QStringLiteral("no route of a format that Hopscope reads"));
            return;
        }
        if (result.format == Format::None)
            result.format = format;
        if (format == Format::Scamper && ScamperRecord::holdsNoRoute(object))
            return;
        QStringList notes;
        try {
            RouteRecord route = readAs(format, RecordFields(object, &m_addresses), notes);
            route.line = line;
            result.routes.append(std::move(route));
        } catch (const BadField& bad) {
            problem(result, piece, line, bad.field + QStringLiteral(": ") + bad.why);
            return;
        }
        for (const QString& note : std::as_const(notes))
            problem(result, piece, line, note);
    }

    qint64 m_longest;
    RecordFields::AddressCache m_addresses;
};

// The file's pieces read a batch at a time, the pieces of a batch on several threads, their
// results put together in the file's order.
class Reading {
public:
    // A batch holds at most this much text (or one longer piece), so memory stays bounded.
    static constexpr qint64 kBatchBytes = 32 * 1024 * 1024;
    static constexpr int kBatchPieces = 256;
    static constexpr qint64 kThreadBytes = 256 * 1024;
    // A file of a million broken lines keeps the messages of the first of them.
    static constexpr qsizetype kMostProblems = 1000;

    Reading(QIODevice& input, qint64 longest)
        : m_pieces(input, longest)
    {
        const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
        for (int i = 0; i < threads; ++i)
            m_readers.emplace_back(longest);
    }

    Expected<RouteFile> run()
    {
        bool more = true;
        while (more && !m_notJson) {
            QList<JsonPieces::Piece> batch;
            qint64 bytes = 0;
            while (batch.size() < kBatchPieces && bytes < kBatchBytes) {
                std::optional<JsonPieces::Piece> piece = m_pieces.next();
                if (!piece) {
                    more = false;
                    break;
                }
                bytes += piece->text.size();
                batch.append(std::move(*piece));
            }
            for (PieceResult& result : readBatch(batch, bytes))
                merge(std::move(result));
        }
        if (m_problemsLeftOut > 0)
            m_file.problems.append(
                QStringLiteral("the file has %1 problems more").arg(m_problemsLeftOut));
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
    std::vector<PieceResult> readBatch(const QList<JsonPieces::Piece>& batch, qint64 bytes)
    {
        std::vector<PieceResult> results(size_t(batch.size()));
        // A thread for each kThreadBytes of text at most: a small file is read at once.
        const qsizetype threads = std::min<qsizetype>(
            { qsizetype(m_readers.size()), batch.size(), qsizetype(bytes / kThreadBytes) + 1 });
        const auto work = [&](qsizetype first) {
            for (qsizetype i = first; i < batch.size(); i += threads)
                results[size_t(i)] = m_readers[size_t(first)].read(batch.at(i));
        };
        if (threads <= 1) {
            if (threads == 1)
                work(0);
            return results;
        }
        std::vector<std::thread> running;
        for (qsizetype first = 1; first < threads; ++first)
            running.emplace_back(work, first);
        work(0);
        for (std::thread& thread : running)
            thread.join();
        return results;
    }

    void merge(PieceResult&& result)
    {
        if (m_notJson)
            return;
        if (m_values++ == 0 && result.notJson) {
            m_notJson = true;
            m_firstLine = result.line;
            return;
        }
        if (m_format == Format::None && result.format != Format::None) {
            m_format = result.format;
            m_file.format = formatName(m_format);
        }
        for (QString& problem : result.problems) {
            if (m_file.problems.size() < kMostProblems)
                m_file.problems.append(std::move(problem));
            else
                ++m_problemsLeftOut;
        }
        if (m_file.routes.isEmpty())
            m_file.routes = std::move(result.routes);
        else
            m_file.routes.append(std::move(result.routes));
    }

    Expected<RouteFile> failure() const
    {
        const QString formats = QStringLiteral(
            "not a route file that Hopscope reads (RIPE Atlas results, scamper JSON, mtr --json, "
            "Trippy JSON or Hopscope JSON)");
        const QString first = m_file.problems.isEmpty()
            ? QString()
            : QStringLiteral(": ") + m_file.problems.first();
        if (m_notJson)
            return Unexpected { formats + QStringLiteral(": line %1 is no JSON").arg(m_firstLine) };
        if (m_format == Format::None)
            return Unexpected { formats + first };
        return Unexpected { QStringLiteral("no route could be read from this %1 file%2")
                                .arg(formatName(m_format), first) };
    }

    JsonPieces m_pieces;
    std::vector<PieceReader> m_readers;
    RouteFile m_file;
    Format m_format = Format::None;
    int m_values = 0;
    qint64 m_problemsLeftOut = 0;
    int m_firstLine = 1;
    bool m_notJson = false;
};

} // namespace

Expected<RouteFile> RouteFileReader::read(QIODevice& input, qint64 longestResult)
{
    return Reading(input, longestResult).run();
}
