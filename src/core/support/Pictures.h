#pragma once

#include <QImage>

// The application's pictures, each read on first use and kept: every call returns the
// same object, so a change made to it (the icon's mask) holds for every later use.
// A missing picture gives a null image.
namespace Pictures {

QImage& buttontick();
QImage& buttontickmask();
QImage& buttoncross();
QImage& buttoncrossmask();
QImage& iconsstop();
QImage& iconstopmask();
QImage& iconaccess();
QImage& iconaccessmask();
QImage& buttonhelp();
QImage& buttonhelpmask();
QImage& buttonstar();
QImage& buttonstarmask();
QImage& buttonicon();
QImage& buttoniconmask();

// Gives picture the opacity of mask (black opaque, white transparent), scaled to its size.
void applyMask(QImage& picture, const QImage& mask);

} // namespace Pictures

namespace gBrandingGeneric {

QImage& gGoButton();
QImage& gGoButtonMask();
QImage& gCloseButton();
QImage& gCloseButtonMask();
QImage& gStopButton();
QImage& gStopButtonMask();
QImage& gAccessButton();
QImage& gAccessButtonMask();

} // namespace gBrandingGeneric
