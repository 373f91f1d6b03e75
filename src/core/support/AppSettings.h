#pragma once

#include <QByteArray>
#include <QString>

// The program's own settings; the preferences file only keeps their copy.
namespace MyGlobals {

extern int gMu;
extern int gMv;
extern int gMx;
extern int gMy;
extern int gspeed;
extern int gZoom;
extern int gQuality;
extern bool gShowControls;
extern QString gPath;

} // namespace MyGlobals

// The hooks through which the preferences file loads, saves and resets those settings.
namespace Globals {

// Stores one record's value into the setting whose key matches, ignoring letter case.
void Application_CheckPrefs(const QString& key, const QString& value);
// The records of every setting, in their fixed order.
QByteArray Application_WritePrefs();
void Application_DefaultPrefs();

} // namespace Globals
