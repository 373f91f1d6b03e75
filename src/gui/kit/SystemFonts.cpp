#include "SystemFonts.h"

namespace SystemFonts {

QFont small(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont points(QFont font, int size)
{
    font.setPointSize(size);
    return font;
}

QFont pixels(QFont font, int size)
{
    font.setPixelSize(size);
    return font;
}

} // namespace SystemFonts
