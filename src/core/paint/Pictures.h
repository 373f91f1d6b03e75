#pragma once

#include <QImage>
#include <QStringView>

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

// The same pictures drawn at twice the size (256 x 256 for 128 x 128), for screens of two
// device pixels to a point. Each is read on first use and kept, with devicePixelRatio 2, so
// it is drawn in the space of the 1x picture. Both give a null image where there is no such
// picture.
//
// By name, the 1x file's name without ".png": hiRes(u"buttontick"), hiRes(u"buttontickmask").
QImage hiRes(QStringView name);
// For a picture that one of the functions above gave (the same object or a copy of it, as
// long as neither has been changed since): hiResOf(Pictures::buttontick()).
QImage hiResOf(const QImage& picture);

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
