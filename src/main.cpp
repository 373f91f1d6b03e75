// The program's entry: the command line and its report run on the core alone; the desktop
// application, with its widgets and sound, is a module loaded only when it is asked for, so
// that a report never waits for those libraries to load.
#include "core/cli/CommandLine.h"
#include "core/cli/DataUpdate.h"
#include "core/cli/RouteReport.h"
#include "core/process/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <unistd.h>

namespace {

using DesktopMain = int (*)(int& argc, char** argv, const GeoSettings& geo);

// lib/hopscope/hopscope-desktop.so beside bin/ of the executable, as installed and as built.
QString desktopModulePath()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const QDir bin = QFileInfo(QString::fromLocal8Bit(path, length)).dir();
    return QDir::cleanPath(bin.filePath(QStringLiteral("../lib/hopscope/hopscope-desktop.so")));
}

int runDesktop(int& argc, char** argv, const GeoSettings& geo)
{
    const QString module = desktopModulePath();
    void* handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    const auto desktopMain = handle
        ? reinterpret_cast<DesktopMain>(::dlsym(handle, "hopscope_desktop_main"))
        : nullptr;
    if (!desktopMain) {
        std::fprintf(stderr, "hopscope: cannot load the desktop application from %s: %s\n",
            qPrintable(module), ::dlerror());
        return 1;
    }
    return desktopMain(argc, argv, geo);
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
    return runDesktop(qtArgc, qtArgv, line.geo);
}
