/*
 * Derives the style names for the menu and the help, and the lookup by picture name, from the one
 * table kStyles, so that their indices agree.
 */
#include "MapStyleTable.h"

namespace MapStyleTable {

QStringList menuNames()
{
    QStringList names;
    for (const Style& style : kStyles)
        names.append(QLatin1String(style.name) + QStringLiteral(" Map"));
    return names;
}

QString numberedNames()
{
    QStringList names;
    for (int i = 0; i < kCount; ++i)
        names.append(QStringLiteral("%1 %2").arg(i).arg(QLatin1String(kStyles[i].name)));
    return names.join(QStringLiteral(", "));
}

int indexOfPicture(const QString& baseName)
{
    for (int i = 0; i < kCount; ++i) {
        const QString picture = QLatin1String(kStyles[i].picture);
        // "mapbw.jpg" is compared as "mapbw". The cloud map's null picture becomes an empty string
        // and is skipped, so an empty baseName cannot match it.
        if (!picture.isEmpty() && picture.section(QLatin1Char('.'), 0, 0) == baseName)
            return i;
    }
    return -1;
}

} // namespace MapStyleTable
