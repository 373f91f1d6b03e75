// The program's entry: the command line and its report run on the core alone, on Qt Core; the
// desktop application, with its widgets and sound, is a module loaded only when it is asked
// for (as painting and the NetGeo client are), so that a report never waits for those
// libraries to load.
#include "core/cli/CommandLine.h"
#include "core/cli/DataUpdate.h"
#include "core/cli/RouteImport.h"
#include "core/cli/RouteReport.h"
#include "core/process/Shell.h"
#include "core/support/Modules.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

namespace {

using DesktopMain
    = int(int& argc, char** argv, const GeoSettings& geo, const QStringList& openFiles);

int runDesktop(int& argc, char** argv, const GeoSettings& geo, const QStringList& openFiles)
{
    const Expected<DesktopMain*> desktopMain
        = Modules::function<DesktopMain>(Modules::kDesktop, "hopscope_desktop_main");
    if (!desktopMain) {
        std::fprintf(stderr, "hopscope: cannot load the desktop application: %s\n",
            qPrintable(desktopMain.error()));
        return 1;
    }
    return desktopMain.value()(argc, argv, geo, openFiles);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const Expected<CommandLine> parsed = CommandLine::parse(arguments);
    if (!parsed) {
        std::fprintf(stderr, "hopscope: %s (see --help)\n", qPrintable(parsed.error()));
        return RouteReport::BadArguments;
    }
    const CommandLine& line = parsed.value();
    // The update replaces a damaged copy of the user's data; everything else says it is
    // passed over.
    if (line.action != CommandLine::Action::UpdateData) {
        for (const QString& why : line.passedOverCopies())
            std::fprintf(stderr, "hopscope: %s\n", qPrintable(why));
    }

    // Qt's own option parser never sees the program's arguments: they are ours alone.
    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };

    switch (line.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version: {
        QCoreApplication core(qtArgc, qtArgv);
        const QString text = line.action == CommandLine::Action::Help
            ? CommandLine::helpText(line.geo)
            : CommandLine::versionText();
        std::fputs(qPrintable(text), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    case CommandLine::Action::Report: {
        // No window and no windowing system: the core alone, maps drawn into pictures.
        QCoreApplication core(qtArgc, qtArgv);
        try {
            RouteReport report(line);
            return report.exec();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "hopscope: unexpected error: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "hopscope: unexpected error\n");
        }
        // The report is gone, and with it its tool; whatever else still runs goes too.
        Shell::closeAll();
        return RouteReport::CouldNotTrace;
    }
    case CommandLine::Action::Import: {
        QCoreApplication core(qtArgc, qtArgv);
        try {
            RouteImport import(line);
            return import.exec();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "hopscope: unexpected error: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "hopscope: unexpected error\n");
        }
        return RouteImport::CouldNotWrite;
    }
    case CommandLine::Action::UpdateData: {
        // Without a window: npm fetches, the data are checked and switched to.
        QCoreApplication core(qtArgc, qtArgv);
        const DataUpdate::Outcome result = DataUpdate::run(line.allowOlder);
        if (result.exitStatus != 0) {
            std::fprintf(stderr, "hopscope: %s\n", qPrintable(result.line));
            return result.exitStatus;
        }
        std::fprintf(stdout, "hopscope: %s\n", qPrintable(result.line));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    case CommandLine::Action::Run:
        break;
    }
    return runDesktop(qtArgc, qtArgv, line.geo, line.openFiles);
}
