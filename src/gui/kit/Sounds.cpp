/*
 * Creates the sound effect on the first call, hands out that same object afterwards and never
 * deletes it.
 */
#include "Sounds.h"

#include <QSoundEffect>
#include <QUrl>

namespace Sounds {

QSoundEffect& EndGong()
{
    static QSoundEffect* effect = [] {
        auto* sound = new QSoundEffect;
        sound->setSource(QUrl(QStringLiteral("qrc:/sounds/EndGong.wav")));
        return sound;
    }();
    return *effect;
}

} // namespace Sounds
