#include "TraceRoute.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Text.h"

using namespace gBrindlewickGlobals;

namespace {
const QString kTraceProgram = QStringLiteral("traceroute");
const QString kFieldSeparator = QStringLiteral("  ");
constexpr QChar kLineSeparator = QChar(13);
// The tool's messages are a few lines; a flood of other text is not kept.
constexpr qsizetype kMaxMessages = 20;
} // namespace

TraceRoute::TraceRoute(QObject* parent)
    : Shell(parent)
{
    Mode = Asynchronous;
    connect(this, &Shell::DataAvailable, this, &TraceRoute::onDataAvailable);
    connect(this, &Shell::Completed, this, &TraceRoute::onCompleted);
}

QStringList TraceRoute::traceArguments(const QString& destination)
{
    return { QStringLiteral("-q"), QStringLiteral("2"), QStringLiteral("-n"), QStringLiteral("--"),
        Text::TrimBlanks(destination) };
}

void TraceRoute::Trace(const QString& destination)
{
    m_messages.clear();
    m_partialCharacter.clear();
    m_skippingLine = false;
    Execute(kTraceProgram, traceArguments(destination));
}

bool TraceRoute::parseHopLine(const QString& line, QString* address, QString* time)
{
    if (!startsWithHopNumber(line))
        return false;
    const QString field = Text::NthField(line, kFieldSeparator, 2);
    // No address is that long: such a line is a flood, not a hop, and is dropped.
    if (field.size() > kMaxAddressLength)
        return false;
    *address = field;
    *time = Text::NthField(line, kFieldSeparator, 3);
    return true;
}

bool TraceRoute::startsWithHopNumber(const QString& line)
{
    const QString hop = Text::Trim(Text::NthField(line, kFieldSeparator, 1));
    return !hop.isEmpty() && Text::Val(hop) > 0;
}

void TraceRoute::handleLine(const QString& line)
{
    QString address;
    QString time;
    if (parseHopLine(line, &address, &time)) {
        emit GotHopLine(line);
        emit GotStep(address, time);
    } else if (!startsWithHopNumber(line)) {
        otherLine(line);
    }
}

void TraceRoute::otherLine(const QString& line)
{
    if (line.isEmpty())
        return;
    emit GotOtherLine(line);
    if (!line.startsWith(QStringLiteral("traceroute to ")))
        addMessage(line);
}

void TraceRoute::addMessage(const QString& message)
{
    if (m_messages.size() < kMaxMessages)
        m_messages.append(message);
}

void TraceRoute::dropOverlongLine()
{
    data.clear();
    m_skippingLine = true;
    addMessage(QStringLiteral("A line of more than %1 characters without a line end was "
                              "dropped.")
                   .arg(kMaxLineLength));
}

void TraceRoute::onDataAvailable()
{
    Guarded(CatchWay::Silent, "", [this] { feed(ReadAll()); });
}

QString TraceRoute::decode(const QByteArray& output, bool last)
{
    QByteArray bytes = m_partialCharacter + output;
    m_partialCharacter.clear();
    if (!last) {
        // A lead byte in the last three whose character needs more bytes than follow it.
        for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes.at(bytes.size() - back));
            if ((byte & 0xC0) == 0x80)
                continue;
            const qsizetype needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (needs > back) {
                m_partialCharacter = bytes.right(back);
                bytes.chop(back);
            }
            break;
        }
    }
    return QString::fromUtf8(bytes);
}

void TraceRoute::feed(const QByteArray& output)
{
    data += decode(output, false);
    if (m_skippingLine) {
        const qsizetype end = data.indexOf(kLineSeparator);
        if (end < 0) {
            data.clear();
            return;
        }
        data.remove(0, end + 1);
        m_skippingLine = false;
    }
    // Lines are taken from the front in one pass, and what was parsed leaves data at the end,
    // also when a receiver throws: the line that failed stays, as does what follows the last
    // line end.
    qsizetype start = 0;
    try {
        for (qsizetype end = data.indexOf(kLineSeparator); end >= 0;
             end = data.indexOf(kLineSeparator, start)) {
            const QString line = Text::Trim(data.mid(start, end - start));
            handleLine(line);
            start = end + 1;
        }
    } catch (...) {
        data.remove(0, start);
        throw;
    }
    data.remove(0, start);
    if (data.size() > kMaxLineLength)
        dropOverlongLine();
}

void TraceRoute::onCompleted()
{
    Guarded(CatchWay::Silent, "", [this] {
        data += decode(ReadAll(), true);
        if (m_skippingLine) {
            // The overlong line never ended; what follows its end, if any, is read as usual.
            const qsizetype lineEnd = data.indexOf(kLineSeparator);
            data = lineEnd < 0 ? QString() : data.mid(lineEnd + 1);
            m_skippingLine = false;
        }
        const qsizetype end = data.indexOf(kLineSeparator);
        handleLine(Text::Trim(end >= 0 ? data.left(end) : data));
        // Only the first line is parsed for hops; the rest may still hold the tool's messages.
        if (end >= 0) {
            for (const QString& rest : data.mid(end + 1).split(kLineSeparator)) {
                otherLine(Text::Trim(rest));
            }
        }
        emit TraceCompleted();
    });
}
