/*
 * Holds the program's settings as globals and moves them to and from preference records. The
 * kIntegers table pairs each record key with its variable, and loading and writing both walk it,
 * so an entry added there is covered by both; its default is set separately in
 * Application_DefaultPrefs. gShowControls and gPath are handled by branches of their own.
 */
#include "AppSettings.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Text.h"
#include "core/support/Places.h"
#include "core/support/PrefsCodec.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace MyGlobals {

int gMu = 0;
int gMv = 0;
int gMx = 0;
int gMy = 0;
int gspeed = 0;
int gZoom = 0;
int gQuality = 0;
bool gShowControls = false;
QString gPath;

} // namespace MyGlobals

namespace Globals {

using namespace gBrindlewickGlobals;
using namespace MyGlobals;

namespace {

struct IntegerSetting {
    const char* key;
    int* setting;
};

// In the order their records are written (gShowControls and gPath follow them).
const IntegerSetting kIntegers[] = {
    { "gMu", &gMu },
    { "gMv", &gMv },
    { "gMx", &gMx },
    { "gMy", &gMy },
    { "gSpeed", &gspeed },
    { "gZoom", &gZoom },
    { "gQuality", &gQuality },
};

// The integer part of the number at the start of text, held within the range of an int.
int integerPart(const QString& text)
{
    // Truncates toward zero: 12.9 gives 12 and -3.7 gives -3. The clamp must precede the cast,
    // because converting a double outside the range of int is undefined; 1e12 ends as 2147483647.
    // NaN is tested apart since clamp would pass it through.
    const double number = std::trunc(Text::Val(text));
    if (std::isnan(number))
        return 0;
    return static_cast<int>(std::clamp(
        number, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

bool sameKey(const QString& key, const char* name)
{
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

} // namespace

// A key that matches no setting is ignored and changes nothing.
void Application_CheckPrefs(const QString& key, const QString& value)
{
    Guarded(CatchWay::Ignore, "Globals/M/ACP", [&] {
        for (const IntegerSetting& integer : kIntegers) {
            if (sameKey(key, integer.key)) {
                *integer.setting = integerPart(value);
                return;
            }
        }
        if (sameKey(key, "gPath"))
            gPath = value;
        else if (sameKey(key, "gShowControls"))
            gShowControls = Stream_ReturnBoolean(value);
    });
}

QByteArray Application_WritePrefs()
{
    // An error keeps the records made before it.
    QByteArray records;
    Guarded(CatchWay::Ignore, "Globals/M/AWP", [&] {
        for (const IntegerSetting& integer : kIntegers)
            records
                += Prefs_MakeLine(QLatin1String(integer.key), QString::number(*integer.setting));
        records
            += Prefs_MakeLine(QStringLiteral("gShowControls"), Stream_MakeBoolean(gShowControls));
        records += Prefs_MakeLine(QStringLiteral("gPath"), gPath);
    });
    return records;
}

void Application_DefaultPrefs()
{
    Guarded(CatchWay::Ignore, "Globals/M/ADP", [] {
        gMu = 300;
        gMv = 300;
        gMx = 80;
        gMy = 80;
        gShowControls = true;
        gspeed = 2;
        gZoom = 2;
        // With the home folder /home/user this gives /home/user/Sites; cleanPath removes doubled
        // slashes.
        gPath = QDir::cleanPath(Places::homeFolder() + QStringLiteral("/Sites"));
        gQuality = 60;
    });
}

} // namespace Globals
