/*
 * Runs one trace through a headless main window and turns the resulting list into tab-separated
 * lines on standard output. exec() starts the trace and the event loop; the window's signals
 * record failure and completion, and checkFinished() decides when both the trace and the lookups
 * are over. finish() then prints the rows, and its result becomes the exit status. Progress and
 * errors go to standard error, so the output can be piped.
 */
#include "Report.h"

#include "core/geo/GeoSource.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/ListBox.h"
#include "gui/mainwindow/Window1.h"
#include "core/trace/TraceRoute.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

QTextStream& standardOutput()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream& standardError()
{
    static QTextStream err(stderr);
    return err;
}

} // namespace

Report::Report(const CommandLine& line, QObject* parent)
    : QObject(parent)
    , m_line(line)
    , m_window(std::make_unique<Window1>())
{
    m_window->setHeadless(true);
    m_window->setCaida(makeGeoSource(m_line.geo));
    connect(m_window.get(), &Window1::TraceFailed, this,
        [this](const QString& message) { m_failure = message; });
    connect(m_window->TraceRoute1, &TraceRoute::TraceCompleted, this, &Report::traceCompleted);
    m_poll.setInterval(20);
    connect(&m_poll, &QTimer::timeout, this, &Report::checkFinished);
}

Report::~Report() = default;

int Report::exec()
{
    // An unavailable geolocation source is only reported; the trace still goes ahead.
    const QString unavailable = m_window->Caida ? m_window->Caida->unavailableReason() : QString();
    if (!unavailable.isEmpty())
        standardError() << "hopscope: " << CommandLine::geolocationStatus(m_line.geo) << '\n'
                        << Qt::flush;
    m_window->EditField1->setText(m_line.reportDestination);
    m_window->buttons_Action(2);
    m_poll.start();
    return QCoreApplication::exec();
}

void Report::traceCompleted()
{
    m_traceDone = true;
    checkFinished();
}

void Report::checkFinished()
{
    const GeoSource* caida = m_window->Caida;
    // With no source, or an unavailable one, there is nothing to wait for. Otherwise the source
    // must be idle and its queue empty: two entries left in locations keep the report waiting even
    // while busy is false.
    const bool located = !caida || !caida->unavailableReason().isEmpty()
        || (!caida->busy && caida->locations.isEmpty());
    if (!m_traceDone || !located) {
        showProgress();
        return;
    }
    // Stopped first, so that no later tick can print the report a second time before the loop
    // ends.
    m_poll.stop();
    QCoreApplication::exit(finish());
}

void Report::showProgress()
{
    // Keeps the terminal control sequences out of a redirected error stream.
    if (!::isatty(STDERR_FILENO))
        return;
    const int hops = m_window->ListBox1->ListCount();
    // Returning to the line start and clearing it makes each update overwrite the last.
    standardError() << "\r\033[K" << (m_traceDone ? "locating" : "tracing") << ' '
                    << m_line.reportDestination << ": " << hops << " hops, " << m_window->placecount
                    << " located" << Qt::flush;
    m_progressShown = true;
}

int Report::finish()
{
    if (m_progressShown)
        standardError() << "\r\033[K" << Qt::flush;
    // A failed trace prints no rows and writes no map.
    if (!m_failure.isEmpty()) {
        standardError() << m_failure << '\n' << Qt::flush;
        return 1;
    }
    if (!m_line.mapFile.isEmpty()) {
        // Style and pan are set before the picture is drawn from them.
        m_window->PopupMenu1->setCurrentIndex(m_line.style);
        m_window->ScrollBar2->setValue(m_line.pan);
        const QImage picture = m_window->canvasPicture(m_window->Canvas1->size());
        if (!picture.save(m_line.mapFile, "PNG")) {
            standardError() << "hopscope: cannot write the map to " << m_line.mapFile << '\n'
                            << Qt::flush;
            return 1;
        }
    }
    const ListBox& list = *m_window->ListBox1;
    for (int row = 0; row < list.ListCount(); ++row) {
        QStringList cells;
        // Columns hidden in the window are printed too, since columnCount() includes them.
        for (int column = 0; column < list.columnCount(); ++column)
            cells.append(list.Cell(row, column));
        standardOutput() << cells.join(QLatin1Char('\t')) << '\n';
    }
    standardOutput() << Qt::flush;
    return 0;
}
