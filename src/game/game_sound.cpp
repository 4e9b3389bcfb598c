/*
 * Starts and stops the game's sound channels. PlaySound serves music and voice and PlayEffect
 * serves effects, and both go through Start. Start stores the name and attenuation in the game
 * state's channel record, then streams "<folder><name>.ogg" from the sound archive. That record
 * lets PlaySound leave a channel alone when it is already playing the same name.
 */
#include "game/game_sound.h"

#include "core/format.h"
#include "core/report.h"
#include "game/game_state.h"
#include "shell/input.h"
#include "shell/settings.h"
#include "sound/sound_device.h"
#include "sound/stream.h"

namespace TextScript {

namespace {

void Start(kestrel::IArchive* sound, std::int32_t channel, std::u16string_view folder, std::u16string_view name,
    bool loop, std::int32_t level)
{
    // The record is written before playing, so it keeps the name and volume even when the stream
    // fails to start.
    const std::int32_t volume = kestrel::VolumeToAttenuation(level);
    ChannelRecord& record = Game().channels[static_cast<std::size_t>(channel)];
    record.name = name;
    record.volume = volume;
    const std::u16string path = std::u16string(folder) + std::u16string(name) + u".ogg";
    const std::int32_t key = kestrel::sound::PlayStream(sound, path, channel, loop, kestrel::sound::kNormalPitch,
        volume, 0);
    // A sound that cannot play is silence, as the player hears it; the
    // writer learns which file it was.
    if (key < 0 && kestrel::sound::SoundAvailable())
        kestrel::DebugOutput(kestrel::Format(u"sound: cannot play %s on channel %d", path, channel));
}

} // namespace

void PlaySound(kestrel::IArchive* sound, std::int32_t channel, std::u16string_view name, bool restore)
{
    const kestrel::AppSettings& settings = kestrel::Settings();
    const bool voice = channel == kVoiceChannel;
    // With voice turned off, the voice channel is only stopped. Outside a restore, any old voice
    // is stopped first, and a new one is not started while skip mode is on or the right button or
    // a skip key is held.
    if (voice) {
        if (!settings.EnableVoice) {
            StopSoundChannel(kVoiceChannel);
            return;
        }
        if (!restore) {
            StopSoundChannel(kVoiceChannel);
            const bool rushing = (kestrel::Input().held & (kestrel::IN_MOUSE_R | kestrel::kSkipSet)) != 0;
            if (Game().play.skip != SkipMode::Off || rushing)
                return;
        }
    }
    // For example, "Title" is left playing when "title" is asked for, because the names are
    // compared ignoring case.
    if (IsChannelPlaying(channel) && SameIgnoringCase(Game().channels[static_cast<std::size_t>(channel)].name, name))
        return;
    StopSoundChannel(channel);
    std::int32_t level = 0;
    // Disabled music still starts, at level 0. Music loops and voice plays once.
    if (voice)
        level = settings.EnableVoice ? kestrel::VoiceLevel(settings.VoiceVolume) : 0;
    else
        level = settings.EnableBgm ? kestrel::MusicOrEffectLevel(settings.BgmVolume) : 0;
    Start(sound, channel, voice ? u"voice/" : u"bgm/", name, !voice, level);
}

void PlayEffect(kestrel::IArchive* sound, std::int32_t channel, std::u16string_view name, bool loop)
{
    const kestrel::AppSettings& settings = kestrel::Settings();
    // Effects are always restarted, even when the same name is already playing.
    StopSoundChannel(channel);
    const std::int32_t level = settings.EnableSe ? kestrel::MusicOrEffectLevel(settings.SeVolume) : 0;
    Start(sound, channel, u"se/", name, loop, level);
}

void StopSoundChannel(std::int32_t channel)
{
    kestrel::sound::StopChannel(channel);
}

bool IsChannelPlaying(std::int32_t channel)
{
    const std::int32_t key = kestrel::sound::ChannelKey(channel);
    // A negative key means nothing is on the channel.
    return key >= 0 && kestrel::sound::IsStreamPlaying(key) != 0;
}

} // namespace TextScript
