#include "Pictures.h"

#include <QString>

namespace Pictures {

// The argument is both the function's name and, through #name, the file's name, so renaming an
// accessor also changes the resource it reads.
#define HOPSCOPE_PICTURE(name)                                                                     \
    QImage& name()                                                                                 \
    {                                                                                              \
        static QImage picture(QStringLiteral(":/icons/" #name ".png"));                            \
        return picture;                                                                            \
    }

HOPSCOPE_PICTURE(buttontick)
HOPSCOPE_PICTURE(buttontickmask)
HOPSCOPE_PICTURE(buttoncross)
HOPSCOPE_PICTURE(buttoncrossmask)
HOPSCOPE_PICTURE(iconsstop)
HOPSCOPE_PICTURE(iconstopmask)
HOPSCOPE_PICTURE(iconaccess)
HOPSCOPE_PICTURE(iconaccessmask)
HOPSCOPE_PICTURE(buttonhelp)
HOPSCOPE_PICTURE(buttonhelpmask)
HOPSCOPE_PICTURE(buttonstar)
HOPSCOPE_PICTURE(buttonstarmask)
HOPSCOPE_PICTURE(buttonicon)
HOPSCOPE_PICTURE(buttoniconmask)

#undef HOPSCOPE_PICTURE

void applyMask(QImage& picture, const QImage& mask)
{
    if (picture.isNull() || mask.isNull())
        return;
    const QImage grey = mask.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    // Four bytes to a pixel, with colours not multiplied by the alpha, so a line can be read as
    // QRgb and the alpha replaced without touching the colours.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const uchar* opacity = grey.constScanLine(y);
        // The alpha the picture had before is dropped, not combined: a mask value of 0 gives 255,
        // 100 gives 155 and 255 gives 0.
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 255 - opacity[x]);
    }
}

} // namespace Pictures

namespace gBrandingGeneric {

QImage& gGoButton()
{
    return Pictures::buttontick();
}
QImage& gGoButtonMask()
{
    return Pictures::buttontickmask();
}
QImage& gCloseButton()
{
    return Pictures::buttoncross();
}
QImage& gCloseButtonMask()
{
    return Pictures::buttoncrossmask();
}
QImage& gStopButton()
{
    return Pictures::iconsstop();
}
QImage& gStopButtonMask()
{
    return Pictures::iconstopmask();
}
QImage& gAccessButton()
{
    return Pictures::iconaccess();
}
QImage& gAccessButtonMask()
{
    return Pictures::iconaccessmask();
}

} // namespace gBrandingGeneric
