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
    Execute(kTraceProgram, traceArguments(destination));
}

bool TraceRoute::parseHopLine(const QString& line, QString* address, QString* time)
{
    const QString hop = Text::Trim(Text::NthField(line, kFieldSeparator, 1));
    if (hop.isEmpty() || Text::Val(hop) <= 0)
        return false;
    *address = Text::NthField(line, kFieldSeparator, 2);
    *time = Text::NthField(line, kFieldSeparator, 3);
    return true;
}

void TraceRoute::handleLine(const QString& line)
{
    QString address;
    QString time;
    if (parseHopLine(line, &address, &time)) {
        emit GotStep(address, time);
    } else if (!line.isEmpty() && !line.startsWith(QStringLiteral("traceroute to "))
        && m_messages.size() < kMaxMessages) {
        m_messages.append(line);
    }
}

void TraceRoute::onDataAvailable()
{
    Guarded(CatchWay::Silent, "", [this] { feed(ReadAll()); });
}

void TraceRoute::feed(const QByteArray& output)
{
    data += QString::fromLocal8Bit(output);
    for (qsizetype end = data.indexOf(kLineSeparator); end >= 0;
         end = data.indexOf(kLineSeparator)) {
        handleLine(Text::Trim(data.left(end)));
        data.remove(0, end + 1);
    }
}

void TraceRoute::onCompleted()
{
    Guarded(CatchWay::Silent, "", [this] {
        data += QString::fromLocal8Bit(ReadAll());
        const qsizetype end = data.indexOf(kLineSeparator);
        handleLine(Text::Trim(end >= 0 ? data.left(end) : data));
        // Only the first line is parsed for hops; the rest may still hold the tool's messages.
        if (end >= 0) {
            for (const QString& rest : data.mid(end + 1).split(kLineSeparator)) {
                const QString line = Text::Trim(rest);
                if (!line.isEmpty() && m_messages.size() < kMaxMessages)
                    m_messages.append(line);
            }
        }
        emit TraceCompleted();
    });
}
