#include "ErrorConvention.h"

#include "HopscopeConfig.h"

#include "core/base/LogFile.h"

#include <QLoggingCategory>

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

void handleCaught(CatchWay way, const char* locationtag, const char* what)
{
    const QString tag = QString::fromUtf8(locationtag);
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
