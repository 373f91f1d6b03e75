#pragma once

class QSoundEffect;

// The application's sounds, each loaded on first use and kept.
namespace Sounds {

// The gong that ends a trace. Playing never blocks, with or without an audio device.
QSoundEffect& EndGong();

} // namespace Sounds
