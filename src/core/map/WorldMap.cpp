#include "WorldMap.h"

#include "core/base/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace WorldMap {

namespace {

// Far beyond any coordinate, only there to keep the cast defined for nonsense numbers.
constexpr double kCoordinateLimit = 1.0e7;

int truncated(double value)
{
    return static_cast<int>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

} // namespace

int projectX(double longitude)
{
    // Longitude -90 gives -360 and so 1080. Both 180 and -180 land on 720, and -0.1 is cut to 0,
    // so it needs no wrap.
    int x = truncated(longitude * 4.0);
    if (x < 0)
        x += kWidth;
    return x;
}

int projectY(double latitude)
{
    return truncated((90.0 - latitude) * 4.0);
}

QList<QLine> routeSegments(const QList<std::pair<QString, QString>>& latLongTexts, int placecount)
{
    QList<QLine> lines;
    for (int i = 1; i < placecount; ++i) {
        if (i >= latLongTexts.size())
            throw std::out_of_range("hop row beyond the list");
        const auto& [latText1, longText1] = latLongTexts.at(i);
        const auto& [latText0, longText0] = latLongTexts.at(i - 1);
        const double lat1 = Text::Val(latText1);
        const double lat0 = Text::Val(latText0);
        // A hop without a latitude (or at exactly 0) is never the end of a line.
        if (lat1 == 0.0 || lat0 == 0.0)
            continue;
        const int x1 = projectX(Text::Val(longText1));
        const int x0 = projectX(Text::Val(longText0));
        const int y1 = projectY(lat1);
        const int y0 = projectY(lat0);
        appendShortWay(lines, QPoint(x1, y1), QPoint(x0, y0));
    }
    return lines;
}

void appendShortWay(QList<QLine>& lines, QPoint from, QPoint to)
{
    if (from.x() - to.x() > kWidth / 2) {
        lines.append(QLine(from, to + QPoint(kWidth, 0)));
        lines.append(QLine(from - QPoint(kWidth, 0), to));
    } else if (to.x() - from.x() > kWidth / 2) {
        lines.append(QLine(from, to - QPoint(kWidth, 0)));
        lines.append(QLine(from + QPoint(kWidth, 0), to));
    } else {
        lines.append(QLine(from, to));
    }
}

bool removeStaleLiveMap(const QString& applicationFolder)
{
    // An empty folder would mean the working directory, which is never the application's.
    if (applicationFolder.isEmpty())
        return false;
    const QString path = QDir(applicationFolder).filePath(QStringLiteral("livemap.jpg"));
    const QFileInfo info(path);
    // exists() follows a link, so a link with a missing target needs the isSymLink() test to be
    // deleted too. A folder, or a link to one, is left alone.
    if (info.isDir() || (!info.exists() && !info.isSymLink()))
        return false;
    return QFile::remove(path);
}

} // namespace WorldMap
