#include "RouteImport.h"

#include "core/base/Text.h"
#include "core/cli/ReportFormats.h"
#include "core/cli/RouteMap.h"
#include "core/cli/StandardStreams.h"
#include "core/geo/GeoSource.h"
#include "core/geo/OwnerDatabase.h"
#include "core/probe/HopNames.h"
#include "core/record/RouteFileReader.h"
#include "core/trace/RouteModel.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

using StandardStreams::say;
using StandardStreams::writeOut;

QByteArray formatted(const RouteModel& route, CommandLine::Format format, bool severalRoutes)
{
    switch (format) {
    case CommandLine::Format::Table:
        return ReportFormats::table(route);
    case CommandLine::Format::Csv:
        return ReportFormats::csv(route);
    case CommandLine::Format::Json:
        // Several routes are JSON lines: each document compact on a line of its own.
        return ReportFormats::json(route, severalRoutes);
    case CommandLine::Format::Tsv:
        break;
    }
    return ReportFormats::tsv(route);
}

// "probe 6001, 2026-12-18T12:00:00Z": where and when a route was traced, for the table.
QString vantageText(const RouteModel& route)
{
    QStringList parts = { route.engineName() };
    if (const std::optional<RecordVantage>& vantage = route.vantage()) {
        if (!vantage->probeId.isEmpty())
            parts.append(QStringLiteral("probe ") + vantage->probeId);
        if (!vantage->sourceAddress.isEmpty())
            parts.append(QStringLiteral("from ") + vantage->sourceAddress);
    }
    if (route.started().isValid())
        parts.append(route.started().toString(Qt::ISODate));
    return parts.join(QStringLiteral(", "));
}

} // namespace

RouteImport::RouteImport(const CommandLine& line, QObject* parent)
    : QObject(parent)
    , m_line(line)
    , m_route(new RouteModel(this))
{
    m_route->setSource(makeGeoSource(m_line.geo));
    // Many routes ask for the owners of many hops: the whole index is read once.
    m_route->setOwnerDatabase(std::make_unique<OwnerDatabase>(OwnerDatabase::defaultIndexFile()));
    if (m_line.names)
        m_route->setNames(std::make_unique<HopNames>());
    // An address that several routes pass is looked up once (a NetGeo server asked once).
    m_route->setSharesAnswers(true);
    connect(m_route, &RouteModel::finished, this, &RouteImport::routeFinished);
    if (m_line.names)
        connect(m_route, &RouteModel::namesAnswered, this, &RouteImport::routeFinished);
}

RouteImport::~RouteImport() = default;

int RouteImport::exec()
{
    const QString name = m_line.importFile == QLatin1String("-") ? QStringLiteral("standard input")
                                                                 : m_line.importFile;
    QFile file;
    const bool opened = m_line.importFile == QLatin1String("-")
        ? file.open(stdin, QIODevice::ReadOnly)
        : (file.setFileName(m_line.importFile), file.open(QIODevice::ReadOnly));
    if (!opened) {
        say(QStringLiteral("hopscope: cannot open %1: %2\n").arg(name, file.errorString()));
        return Unreadable;
    }
    Expected<RouteFile> read = RouteFileReader::read(file);
    if (!read) {
        say(QStringLiteral("hopscope: %1: %2\n").arg(name, Text::Plain(read.error())));
        return Unreadable;
    }
    for (const QString& problem : read.value().problems)
        say(QStringLiteral("hopscope: %1: %2\n").arg(name, Text::Plain(problem)));
    m_someUnread = !read.value().problems.isEmpty();
    m_records = std::move(read.value().routes);
    const GeoSource* source = m_route->source();
    if (source && !source->availability())
        say(QStringLiteral("hopscope: ") + CommandLine::geolocationStatus(m_line.geo)
            + QLatin1Char('\n'));
    QMetaObject::invokeMethod(this, &RouteImport::loadNext, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

void RouteImport::loadNext()
{
    if (m_next >= m_records.size()) {
        QCoreApplication::exit(finish());
        return;
    }
    m_route->clear();
    m_printed = false;
    const RouteRecord record = m_records.at(m_next);
    // What is printed is what the model holds: the record can go.
    m_records[m_next] = {};
    ++m_next;
    m_route->load(record);
}

void RouteImport::routeFinished()
{
    // Once the lookups and, with --names, the names of the route loaded last have ended.
    if (m_printed || !m_route->isFinished() || !m_route->namesSettled() || m_next == 0)
        return;
    m_printed = true;
    const CommandLine::Format format = m_line.reportFormat(::isatty(STDOUT_FILENO));
    const bool several = m_records.size() > 1;
    QByteArray out;
    if (several && format == CommandLine::Format::Table)
        out = QStringLiteral("Route %1 of %2: %3\n")
                  .arg(m_next)
                  .arg(m_records.size())
                  .arg(Text::Plain(vantageText(*m_route)))
                  .toUtf8();
    out += formatted(*m_route, format, several);
    if (several && format == CommandLine::Format::Table)
        out += '\n';
    if (!m_writeFailed && !writeOut(out)) {
        say(QStringLiteral("hopscope: cannot write the routes: %1\n")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        m_writeFailed = true;
    }
    if (!m_line.mapFile.isEmpty()) {
        MapPicture map = RouteMap::ofRoute(*m_route);
        if (m_next == 1) {
            m_map = std::move(map);
        } else {
            // Every other route is drawn as a branch of the first, through its located places.
            MapOverlays::Branch places;
            for (const auto& [latitude, longitude] : std::as_const(map.latLongTexts)) {
                GeoLocation at;
                at.latitude = latitude;
                at.longitude = longitude;
                if (const std::optional<Coordinates> place = at.coordinates())
                    places.places.append(*place);
            }
            if (places.places.size() > 1)
                m_map.branches.append(places);
        }
    }
    // The next route once this one's signals are done.
    QMetaObject::invokeMethod(this, &RouteImport::loadNext, Qt::QueuedConnection);
}

int RouteImport::finish()
{
    if (!m_line.mapFile.isEmpty()) {
        m_map.style = m_line.style;
        m_map.pan = m_line.pan;
        m_map.file = m_line.mapFile;
        const Expected<void> written = RouteMap::write(m_map);
        if (!written) {
            say(QStringLiteral("hopscope: cannot write the map to %1: %2\n")
                    .arg(m_line.mapFile, Text::Plain(written.error())));
            return CouldNotWrite;
        }
    }
    if (m_writeFailed)
        return CouldNotWrite;
    return m_someUnread ? SomeUnread : AllRead;
}
