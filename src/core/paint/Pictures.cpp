#include "Pictures.h"

#include <QLatin1String>
#include <QString>

#include <array>
#include <iterator>
#include <optional>

namespace Pictures {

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

namespace {

struct Named {
    const char* name;
    QImage& (*picture)();
};

constexpr Named kPictures[] = {
    { "buttontick", buttontick },
    { "buttontickmask", buttontickmask },
    { "buttoncross", buttoncross },
    { "buttoncrossmask", buttoncrossmask },
    { "iconsstop", iconsstop },
    { "iconstopmask", iconstopmask },
    { "iconaccess", iconaccess },
    { "iconaccessmask", iconaccessmask },
    { "buttonhelp", buttonhelp },
    { "buttonhelpmask", buttonhelpmask },
    { "buttonstar", buttonstar },
    { "buttonstarmask", buttonstarmask },
    { "buttonicon", buttonicon },
    { "buttoniconmask", buttoniconmask },
};

// Read once each, in the order they are first asked for; the same table order as above.
QImage& hiResAt(std::size_t index)
{
    static std::array<std::optional<QImage>, std::size(kPictures)> read;
    std::optional<QImage>& slot = read[index];
    if (!slot) {
        // The reader takes the ratio from the "@2x" in the name; it is set again so that
        // the picture never depends on that.
        QImage picture(
            QStringLiteral(":/icons/%1@2x.png").arg(QLatin1String(kPictures[index].name)));
        if (!picture.isNull())
            picture.setDevicePixelRatio(2.0);
        slot = std::move(picture);
    }
    return *slot;
}

} // namespace

QImage hiRes(QStringView name)
{
    for (std::size_t index = 0; index < std::size(kPictures); ++index) {
        if (name == QLatin1String(kPictures[index].name))
            return hiResAt(index);
    }
    return {};
}

QImage hiResOf(const QImage& picture)
{
    if (picture.isNull())
        return {};
    for (std::size_t index = 0; index < std::size(kPictures); ++index) {
        // A copy shares its data with the kept picture, and so its key, until either changes.
        if (kPictures[index].picture().cacheKey() == picture.cacheKey())
            return hiResAt(index);
    }
    return {};
}

void applyMask(QImage& picture, const QImage& mask)
{
    if (picture.isNull() || mask.isNull())
        return;
    const QImage grey = mask.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const uchar* opacity = grey.constScanLine(y);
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
