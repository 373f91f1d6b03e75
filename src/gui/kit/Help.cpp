#include "Help.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/support/Places.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace gBrindlewickGlobals {

QString myurl;

namespace {

std::function<void(const QString&, const QString&)>& failureWindow()
{
    static std::function<void(const QString&, const QString&)> show;
    return show;
}

void tellFailure(const QString& message, const QString& path)
{
    Application_Log(message);
    if (failureWindow())
        failureWindow()(message, path);
}

// A viewer that has neither failed nor ended by then has shown the page.
constexpr int kViewerGraceMilliseconds = 5000;

// The parent of the viewers that run. It is never destroyed: a viewer still running when the
// program ends (xdg-open waiting on the browser it started) is left to run.
QObject* viewers()
{
    static QObject* const parent = new QObject;
    return parent;
}

// Hands the page to xdg-open, run as a process of our own so that its failure can be told.
void showInViewer(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto* viewer = new QProcess(viewers());
    auto* grace = new QTimer(viewer);
    grace->setSingleShot(true);
    // The first outcome counts: a failure within the grace time, an end, or the grace time.
    const auto decided = std::make_shared<bool>(false);
    const auto decide = [decided] { return !std::exchange(*decided, true); };
    const auto fail = [shown, path](const QString& why) {
        tellFailure(QStringLiteral("No web browser could be started to show the help page %1: %2.")
                        .arg(shown, why),
            path);
    };
    QObject::connect(viewer, &QProcess::errorOccurred, viewer,
        [viewer, decide, fail](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            if (decide())
                fail(QStringLiteral("xdg-open could not be run (%1)").arg(viewer->errorString()));
            viewer->deleteLater();
        });
    QObject::connect(viewer, &QProcess::finished, viewer,
        [viewer, decide, fail, shown](int status, QProcess::ExitStatus how) {
            if (decide()) {
                if (how != QProcess::NormalExit)
                    fail(QStringLiteral("xdg-open was ended by a signal"));
                else if (status != 0)
                    fail(QStringLiteral("xdg-open ended with status %1").arg(status));
                else
                    Application_Log(QStringLiteral("Help page shown: %1").arg(shown));
            }
            viewer->deleteLater();
        });
    QObject::connect(grace, &QTimer::timeout, viewer, [decide, shown] {
        if (decide())
            Application_Log(QStringLiteral("Help page shown: %1 (xdg-open still runs)").arg(shown));
    });
    viewer->setProgram(QStringLiteral("xdg-open"));
    viewer->setArguments({ path });
    viewer->setStandardInputFile(QProcess::nullDevice());
    viewer->setStandardOutputFile(QProcess::nullDevice());
    viewer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    grace->start(kViewerGraceMilliseconds);
    viewer->start();
}

} // namespace

void setHelpFailureWindow(std::function<void(const QString& message, const QString& path)> show)
{
    failureWindow() = std::move(show);
}

void FS_ShowHelp(const QString& page)
{
    Guarded(CatchWay::Report, "BWKG/M/USH", [&] {
        const QString folder
            = QDir::cleanPath(FS_GetResourcesFolder() + QStringLiteral("/HelpFiles"));
        const QString name = page.isEmpty() ? QStringLiteral("index.html") : page;
        // A page is a file of the help folder, never a path that leads out of it.
        if (name.contains(QLatin1Char('/')) || name == QStringLiteral("..")) {
            tellFailure(QStringLiteral("\"%1\" is not a page of the help folder %2.")
                            .arg(name, QDir::toNativeSeparators(folder)),
                folder);
            return;
        }
        const QString path = QDir::cleanPath(QDir(folder).filePath(name));
        if (!QFileInfo(path).isFile()) {
            tellFailure(
                QStringLiteral("The help page %1 is missing.").arg(QDir::toNativeSeparators(path)),
                path);
            return;
        }
        showInViewer(path);
    });
}

} // namespace gBrindlewickGlobals
