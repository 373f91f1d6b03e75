#pragma once

#include <QFont>

// The fonts the windows are laid out for, made from a control's own font.
namespace SystemFonts {

// The platform's small system font.
QFont small(QFont font);
// The system font at a size in points.
QFont points(QFont font, int size);
// The system font at a size in pixels, for text that must fit a control of a fixed height.
QFont pixels(QFont font, int size);

} // namespace SystemFonts
