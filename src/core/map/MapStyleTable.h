#pragma once

#include <QString>
#include <QStringList>

#include <iterator>

// The map styles in the order of the main window's style menu, which --style numbers too.
namespace MapStyleTable {

struct Style {
    const char* name; // the menu shows "<name> Map", --style's help "<index> <name>"
    const char* picture; // in the resources' :/maps/; nullptr for the cloud map, composed at start
};

inline constexpr Style kStyles[] = {
    { "Colour", "mapcolour.jpg" },
    { "Black/White", "mapbw.jpg" },
    { "Political", "mappolitical.png" },
    { "Cloud", nullptr },
    { "City Light", "maplights.jpg" },
    { "Bio", "mapbio.jpg" },
    { "Elevation", "mapelevation.jpg" },
    { "Night", "mapnight.jpg" },
};
inline constexpr int kCount = int(std::size(kStyles));
// The cloud map, the one style whose picture belongs to its user rather than to the resources.
inline constexpr int kCloud = 3;
static_assert(kStyles[kCloud].picture == nullptr);

// The style menu's items, "Colour Map" to "Night Map".
QStringList menuNames();
// The styles as --style's help lists them: "0 Colour, 1 Black/White, ..., 7 Night".
QString numberedNames();
// The index of the style whose picture is named baseName and an extension, -1 for none.
int indexOfPicture(const QString& baseName);

} // namespace MapStyleTable
