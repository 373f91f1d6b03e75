/*
 * Decides what happens to an error that Guarded or GuardedValue has caught. handleCaught names the
 * place through placeOf and then reports, ignores, beeps or stays silent; a report goes to the log
 * and perhaps to a window. The window and the beep are hooks held in file-wide variables, and an
 * unset hook is skipped.
 */
#include "ErrorConvention.h"

#include "HopscopeConfig.h"

#include "core/base/LogFile.h"

#include <QLoggingCategory>

// The threshold leaves warnings and debug messages of this category off until a logging rule
// enables them.
Q_LOGGING_CATEGORY(lcErrors, "hopscope.errors", QtCriticalMsg)

namespace gBrindlewickGlobals {

namespace {
bool g_showBetaErrors = HOPSCOPE_SHOW_BETA_ERRORS;
std::function<void(const QString&)> g_betaErrorWindow;
std::function<void()> g_beep;
} // namespace

void Global_DoNothing() { }

void setShowBetaErrors(bool on)
{
    g_showBetaErrors = on;
}

void setBetaErrorWindow(std::function<void(const QString&)> show)
{
    g_betaErrorWindow = std::move(show);
}

void setBeep(std::function<void()> beep)
{
    g_beep = std::move(beep);
}

void Application_BetaError(const QString& locationtag)
{
    // This runs inside a catch block of Guarded, so an exception from the log or the window must
    // end here.
    try {
        qCWarning(lcErrors) << "unexpected error at" << locationtag;
        WriteLogLine(QStringLiteral("Unexpected error at ") + locationtag);
        if (!g_showBetaErrors || !g_betaErrorWindow)
            return;
        g_betaErrorWindow(locationtag);
    } catch (...) {
        Global_DoNothing();
    }
}

QString placeOf(const char* locationtag, const std::source_location& where)
{
    if (locationtag && *locationtag)
        return QString::fromUtf8(locationtag);
    // The path below src/, as the sources name each other.
    QString file = QString::fromUtf8(where.file_name());
    const qsizetype source = file.lastIndexOf(QLatin1String("/src/"));
    if (source >= 0)
        file.remove(0, source + 5);
    return QStringLiteral("%1:%2").arg(file).arg(where.line());
}

void handleCaught(
    CatchWay way, const char* locationtag, const char* what, const std::source_location& where)
{
    const QString tag = placeOf(locationtag, where);
    switch (way) {
    case CatchWay::Report:
        qCDebug(lcErrors) << tag << what;
        Application_BetaError(tag);
        break;
    case CatchWay::Ignore:
        qCDebug(lcErrors) << "ignored at" << tag << what;
        Global_DoNothing();
        break;
    case CatchWay::Beep:
        qCDebug(lcErrors) << "beep at" << tag << what;
        if (g_beep)
            g_beep();
        break;
    case CatchWay::Silent:
        break;
    }
}

} // namespace gBrindlewickGlobals
