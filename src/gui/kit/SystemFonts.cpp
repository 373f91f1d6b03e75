#include "SystemFonts.h"

namespace SystemFonts {

QFont small(QFont font)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * 0.85)));
    return font;
}

QFont regular(QFont font)
{
    return pixels(std::move(font), kRegularSize);
}

QFont points(QFont font, int size)
{
    // A point of the layouts is a pixel; a typographic point would be a third larger on a
    // screen of 96 dots per inch.
    return pixels(std::move(font), size);
}

QFont pixels(QFont font, int size)
{
    font.setPixelSize(size);
    return font;
}

} // namespace SystemFonts
