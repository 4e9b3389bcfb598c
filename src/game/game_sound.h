// The command layer's sound: music on channel 0, the two effect channels 1
// and 2, voices on channel 3, streamed from the sound archive ("bgm/",
// "se/" and "voice/" + name + ".ogg") at the volumes of the settings. The
// name and volume each channel last started are kept in Game().channels.
#pragma once

#include "archive/archive.h"

#include <cstdint>
#include <string_view>

namespace TextScript {

inline constexpr std::int32_t kMusicChannel = 0;
inline constexpr std::int32_t kEffectChannel1 = 1;
inline constexpr std::int32_t kEffectChannel2 = 2;
inline constexpr std::int32_t kVoiceChannel = 3;

// Music (looping) or a voice (once). A music name that already plays goes on
// as it is. A voice for a message (not `restore`) first stops the voice
// before it and does not start while skipping or while the right button or
// a Ctrl key is held; with voices switched off it only stops the voice.
void PlaySound(kestrel::IArchive* sound, std::int32_t channel, std::u16string_view name, bool restore);
// An effect on channel 1 or 2, once or looping, after stopping the channel.
void PlayEffect(kestrel::IArchive* sound, std::int32_t channel, std::u16string_view name, bool loop);
void StopSoundChannel(std::int32_t channel);
bool IsChannelPlaying(std::int32_t channel);

} // namespace TextScript
