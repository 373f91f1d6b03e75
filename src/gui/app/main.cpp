/*
 * Parses the arguments and picks how much of Qt to start: nothing for an error, a core application
 * for help, version and reports, the full App for the windowed program. The first three return
 * their exit status from inside the switch; only Run leaves it and reaches App.
 */
#include "core/cli/CommandLine.h"
#include "core/cli/RouteReport.h"
#include "gui/app/App.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = CommandLine::parse(arguments);

    // Qt's own option parser never sees the program's arguments: they are ours alone.
    int qtArgc = 1;
    // Qt keeps referring to the count and this array, so both must outlive the application object.
    char* qtArgv[] = { argv[0], nullptr };

    switch (line.action) {
    case CommandLine::Action::Error:
        std::fprintf(stderr, "hopscope: %s (see --help)\n", qPrintable(line.error));
        return RouteReport::BadArguments;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version: {
        QCoreApplication core(qtArgc, qtArgv);
        const QString text = line.action == CommandLine::Action::Help
            ? CommandLine::helpText(line.geo)
            : CommandLine::versionText();
        std::fputs(qPrintable(text), stdout);
        // The flush shows a failed write, such as to a full disk, as status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    case CommandLine::Action::Report: {
        // No window and no windowing system: the core alone, maps drawn into pictures.
        QCoreApplication core(qtArgc, qtArgv);
        RouteReport report(line);
        return report.exec();
    }
    case CommandLine::Action::Run:
        break;
    }

    App app(qtArgc, qtArgv);
    app.installApplicationHandlers();
    app.setGeoSettings(line.geo);
    // The zero timer puts Open off until the event loop is running.
    QTimer::singleShot(0, &app, &App::Open);
    return App::exec();
}
