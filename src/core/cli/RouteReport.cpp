#include "RouteReport.h"

#include "core/base/QuitSignals.h"
#include "core/base/Text.h"
#include "core/cli/ReportFormats.h"
#include "core/cli/ReportTexts.h"
#include "core/cli/RouteMap.h"
#include "core/cli/StandardStreams.h"
#include "core/geo/GeoSource.h"
#include "core/geo/OwnerDatabase.h"
#include "core/probe/HopNames.h"
#include "core/trace/RouteModel.h"
#include "core/trace/RouteWatch.h"
#include "core/trace/TraceRoute.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

using StandardStreams::say;
using StandardStreams::writeOut;

QByteArray formatted(const RouteModel& route, CommandLine::Format format)
{
    switch (format) {
    case CommandLine::Format::Table:
        return ReportFormats::table(route);
    case CommandLine::Format::Csv:
        return ReportFormats::csv(route);
    case CommandLine::Format::Json:
        return ReportFormats::json(route);
    case CommandLine::Format::Tsv:
        // Leaves the switch for the return below, so the function returns a report on every path.
        break;
    }
    return ReportFormats::tsv(route);
}

} // namespace

RouteReport::RouteReport(const CommandLine& line, QObject* parent)
    : QObject(parent)
    , m_line(line)
    , m_route(new RouteModel(this))
    , m_watch(new RouteWatch(*m_route, this))
{
    m_route->setSource(makeGeoSource(m_line.geo));
    // A report asks for the owners of a few hops only.
    m_route->setOwnerDatabase(std::make_unique<OwnerDatabase>(
        OwnerDatabase::defaultIndexFile(), OwnerDatabase::Reading::OnDemand));
    m_route->tracer()->Mode = Shell::Interactive;
    // The report is printed when the last cycle (of one, unless --cycles) and its lookups end.
    // --flows runs the probe engine itself, for one cycle or all of them; a watch without it
    // is paced by the engine when mtr-packet is there and repeats the classic tool when not.
    // With --names, also when the last name lookup has ended (each gives up in 2 s).
    const auto report = [this] {
        if (m_ended || !m_traced || !m_route->namesSettled())
            return;
        m_ended = true;
        QCoreApplication::exit(finish());
    };
    const auto traced = [this, report] {
        m_traced = true;
        report();
    };
    if (m_line.flows > 0)
        connect(m_route, &RouteModel::finished, this, traced);
    else
        connect(m_watch, &RouteWatch::finished, this, traced);
    if (m_line.names) {
        m_route->setNames(std::make_unique<HopNames>());
        connect(m_route, &RouteModel::namesAnswered, this, report);
    }
    if (::isatty(STDERR_FILENO)) {
        connect(m_route, &RouteModel::hopAdded, this, &RouteReport::showProgress);
        connect(m_route, &RouteModel::hopLocated, this, &RouteReport::showProgress);
        connect(m_route, &RouteModel::cycleEnded, this, &RouteReport::showProgress);
    }
    connect(m_watch, &RouteWatch::fellBack, this, [this](const QString& message) {
        say(QStringLiteral("hopscope: ") + message + QLatin1Char('\n'));
    });
}

RouteReport::~RouteReport() = default;

int RouteReport::exec()
{
    const GeoSource* source = m_route->source();
    if (source && !source->availability())
        say(QStringLiteral("hopscope: ") + CommandLine::geolocationStatus(m_line.geo)
            + QLatin1Char('\n'));
    // Without owners the report still runs; it says why the owners are empty.
    const OwnerDatabase* owners = m_route->ownerDatabase();
    if (owners && !owners->availability())
        say(QStringLiteral("hopscope: owners: ") + owners->availability().error()
            + QStringLiteral("; hops are reported without their owners.\n"));
    // Before the tool starts: from then on a signal reaches the event loop.
    QuitSignals quitSignals;
    connect(&quitSignals, &QuitSignals::received, this, &RouteReport::interrupted);
    QString what;
    try {
        if (m_line.flows > 0) {
            FlowTracerOptions options = m_line.probe;
            options.cycles = m_line.cycles;
            options.intervalMs = m_line.intervalMs;
            // A watch sends one probe per TTL and flow each cycle.
            if (m_line.cycles > 1)
                options.probesPerTtl = 1;
            m_route->startFlows(m_line.reportDestination, options);
        } else
            m_watch->start(m_line.reportDestination, m_line.cycles, m_line.intervalMs);
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        what = QString::fromLocal8Bit(error.what());
    } catch (...) {
        what = QStringLiteral("unknown error");
    }
    stop();
    clearProgress();
    say(QStringLiteral("hopscope: unexpected error: ") + what + QLatin1Char('\n'));
    return CouldNotTrace;
}

void RouteReport::interrupted(int signal)
{
    if (m_ended)
        return;
    m_ended = true;
    stop();
    clearProgress();
    // The usual shell convention: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    QCoreApplication::exit(128 + signal);
}

void RouteReport::stop()
{
    // Everything is told to stop without asking which kind of trace was started, so this serves
    // both the flows and the watch.
    m_watch->stop();
    m_route->tracer()->Close();
    m_route->flowTracer()->stop();
    if (GeoSource* source = m_route->source())
        source->Close();
}

void RouteReport::clearProgress()
{
    // Returns to the start of the line and erases to its end. Nothing is sent unless a progress
    // line was shown, so output that is no terminal gets no escape sequence.
    if (m_progressShown)
        say(QStringLiteral("\r\033[K"));
    m_progressShown = false;
}

void RouteReport::showProgress()
{
    int listed = 0;
    for (const Hop& hop : m_route->hops())
        listed += hop.listed ? 1 : 0;
    const QString doing = m_line.cycles > 1
        ? QStringLiteral("watching (cycle %1 of %2)").arg(m_route->cycle()).arg(m_line.cycles)
        : (m_route->traceEnded() ? QStringLiteral("locating") : QStringLiteral("tracing"));
    // Each call erases the line and writes it anew with no newline, so a later message needs
    // clearProgress() first.
    say(QStringLiteral("\r\033[K%1 %2: %3 hops, %4 located")
            .arg(doing, Text::Plain(m_line.reportDestination))
            .arg(listed)
            .arg(m_route->locatedCount()));
    m_progressShown = true;
}

int RouteReport::finish()
{
    clearProgress();
    const bool traced = m_route->exitStatus() == 0;
    int status = traced ? (m_route->reached() ? Reached : NotReached) : CouldNotTrace;
    if (!traced) {
        QStringList lines;
        for (const QString& message : m_route->messages())
            lines.append(Text::Plain(message));
        if (lines.isEmpty())
            lines.append(QStringLiteral("hopscope: traceroute ended with exit status %1")
                             .arg(m_route->exitStatus()));
        const QString missing = ReportTexts::missingTool(*m_route);
        if (!missing.isEmpty())
            lines.append(QStringLiteral("hopscope: ") + missing);
        say(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    const QString stopped = ReportTexts::stopReason(*m_route);
    if (!stopped.isEmpty())
        say(QStringLiteral("hopscope: ") + stopped + QLatin1Char('\n'));
    if (m_route->unansweredLookups() > 0)
        say(QStringLiteral("hopscope: %1 hops got no answer from the geolocation server\n")
                .arg(m_route->unansweredLookups()));
    if (!m_line.mapFile.isEmpty()) {
        const Expected<void> written = writeMap();
        if (!written) {
            say(QStringLiteral("hopscope: cannot write the map to %1: %2\n")
                    .arg(m_line.mapFile, Text::Plain(written.error())));
            status = CouldNotTrace;
        }
    }
    if (!writeOut(formatted(*m_route, m_line.reportFormat(::isatty(STDOUT_FILENO))))) {
        say(QStringLiteral("hopscope: cannot write the report: %1\n")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return CouldNotTrace;
    }
    return status;
}

Expected<void> RouteReport::writeMap()
{
    MapPicture picture = RouteMap::ofRoute(*m_route);
    picture.style = m_line.style;
    picture.pan = m_line.pan;
    picture.file = m_line.mapFile;
    return RouteMap::write(picture);
}
