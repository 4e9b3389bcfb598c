// The sound card: SDL's audio device, its callback pulling the mix.
#include "platform/sdl/sdl_platform.h"

#include "core/format.h"
#include "core/text.h"
#include "platform/sdl/sdl_state.h"

#include <SDL.h>

#include <cstring>

namespace kestrel::platform {

// --- audio ------------------------------------------------------------------------

namespace {

void AudioCallback(void* user, Uint8* stream, int length)
{
    auto& d = *static_cast<SdlPlatform::Impl*>(user);
    const std::size_t frames = static_cast<std::size_t>(length) / (sizeof(std::int16_t) * std::size_t(d.audioChannels));
    std::memset(stream, 0, static_cast<std::size_t>(length));
    if (d.pull)
        d.pull(reinterpret_cast<std::int16_t*>(stream), frames);
}

} // namespace

bool SdlPlatform::Open(std::int32_t rate, std::int32_t channels, Pull pull)
{
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        DebugOutput(Format(u"sdl: no sound: %s", Utf8ToUtf16(SDL_GetError())));
        return false;
    }
    Impl& d = *m_impl;
    d.pull = std::move(pull);
    d.audioChannels = channels;
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = 1024;
    wanted.callback = &AudioCallback;
    wanted.userdata = &d;
    SDL_AudioSpec got{};
    // SDL converts whatever the card wants into this format.
    d.audio = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (d.audio == 0) {
        DebugOutput(Format(u"sdl: no sound device: %s", Utf8ToUtf16(SDL_GetError())));
        d.pull = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(d.audio, 0);
    return true;
}

void SdlPlatform::Close()
{
    Impl& d = *m_impl;
    if (d.audio != 0) {
        SDL_CloseAudioDevice(d.audio); // waits for a callback in progress
        d.audio = 0;
    }
    d.pull = nullptr;
}

bool SdlPlatform::RaiseThreadPriority()
{
    // SDL gives its own audio thread a time-critical priority; this is the
    // thread that keeps the stream buffers filled for it.
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH) == 0)
        return true;
    DebugOutput(Format(u"sdl: the sound thread keeps its priority (%s)", Utf8ToUtf16(SDL_GetError())));
    return false;
}

} // namespace kestrel::platform
