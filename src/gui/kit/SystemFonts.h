#pragma once

#include <QFont>

// The fonts the windows are laid out for, made from a control's own font.
//
// The layouts count in pixels, and so do their font sizes: "the system font, size 12" is
// 12 pixels high on every screen, whatever its dots per inch, in every window alike.
namespace SystemFonts {

// The size, in pixels, of the system font the windows are laid out for.
inline constexpr int kRegularSize = 12;

// The platform's small system font.
QFont small(QFont font);
// The system font at its regular size, kRegularSize pixels.
QFont regular(QFont font);
// The system font at a size in the layouts' points, which are pixels: points(font, 12) is
// regular(font), the same 12 pixels as the controls sized with pixels(font, 12).
QFont points(QFont font, int size);
// The system font at a size in pixels, for text that must fit a control of a fixed height.
QFont pixels(QFont font, int size);

} // namespace SystemFonts
