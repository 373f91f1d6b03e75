#include "gui/app/App.h"
#include "core/cli/CommandLine.h"
#include "gui/app/Report.h"

#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = CommandLine::parse(arguments);

    switch (line.action) {
    case CommandLine::Action::Error:
        std::fprintf(stderr, "hopscope: %s (see --help)\n", qPrintable(line.error));
        return 2;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version: {
        QCoreApplication core(argc, argv);
        const QString text = line.action == CommandLine::Action::Help
            ? CommandLine::helpText(line.geo)
            : CommandLine::versionText();
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    case CommandLine::Action::Report: {
        // No window at all: the pipeline runs on the offscreen platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        App app(argc, argv);
        Report report(line);
        return report.exec();
    }
    case CommandLine::Action::Run:
        break;
    }

    App app(argc, argv);
    app.installApplicationHandlers();
    app.setGeoSettings(line.geo);
    QTimer::singleShot(0, &app, &App::Open);
    return App::exec();
}
