// The software mixer that stands in for the sound card's buffers: secondary
// buffers of any PCM format, each a ring the mixer plays from at its own
// rate (resampled to the output's), with a volume, a pan and a play cursor,
// looping or once; the mix of all of them at the master volume is what the
// output pulls.
//
// Volumes are attenuations in 1/100 dB (-10000 is silence, 0 full), pans
// -10000 (left only) to 10000 (right only); a gain is 10^(v / 2000).
//
// Thread use: the output pulls (Mix) on its own thread while the game and
// the sound thread change buffers. One lock guards the buffers' state and
// their sample data; Mix holds it for one pass, and a write to a buffer
// (between Lock and Unlock) goes to a staging copy that Unlock moves into
// the ring under that lock, so that nothing is ever mixed half written.
#pragma once

#include "sound/resample/resampler.h"
#include "sound/wave.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrel::sound {

inline constexpr std::int32_t kSilentVolume = -10000;

// 10^(attenuation / 2000); 0 at -10000 and below.
float GainOf(std::int32_t attenuation);

class Mixer;

class SoundBuffer {
public:
    const WaveFormat& Format() const { return m_format; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_data.size()); }

    // `bytes` bytes from `offset` (wrapping past the end into a second
    // region). The regions must be handed back to Unlock. False when the
    // range does not fit the buffer or a lock is already open.
    bool Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes, void** second,
        std::uint32_t* secondBytes);
    bool Unlock();

    void Play(bool looping);
    void Stop();
    bool IsPlaying() const;
    bool IsLooping() const;
    void SetVolume(std::int32_t attenuation);
    std::int32_t Volume() const;
    void SetPan(std::int32_t pan);
    std::int32_t Pan() const;
    // The rate the samples are played at; 0 means the format's.
    void SetFrequency(std::uint32_t hz);
    std::uint32_t Frequency() const;
    // The byte the mixer plays next.
    std::uint32_t PlayCursor() const;
    void SetCurrentPosition(std::uint32_t bytes);
    // The sound card's memory is never lost here.
    bool IsLost() const { return false; }

private:
    friend class Mixer;
    friend struct BufferRelease;
    SoundBuffer(Mixer& mixer, const WaveFormat& format, std::uint32_t bytes);

    Mixer& m_mixer;
    WaveFormat m_format;
    std::vector<std::uint8_t> m_data;
    // Guarded by the mixer's lock:
    std::uint32_t m_position = 0; // in frames
    bool m_playing = false;
    bool m_looping = false;
    std::int32_t m_volume = 0;
    std::int32_t m_pan = 0;
    std::uint32_t m_frequency = 0;
    std::unique_ptr<Resampler> m_resampler;
    // The open lock's staging copy and where it goes.
    std::vector<std::uint8_t> m_staging;
    bool m_locked = false;
    std::uint32_t m_lockOffset = 0;
    std::uint32_t m_lockBytes = 0;
};

struct BufferRelease {
    void operator()(SoundBuffer* buffer) const;
};
using BufferPtr = std::unique_ptr<SoundBuffer, BufferRelease>;

class Mixer {
public:
    Mixer(std::uint32_t rate, std::uint32_t channels);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // A silent, stopped buffer; null when the format cannot be played or the
    // size is 0 or not whole frames.
    BufferPtr CreateBuffer(const WaveFormat& format, std::uint32_t bytes);
    void SetMasterVolume(std::int32_t attenuation);
    std::int32_t MasterVolume() const;

    // The output's pull: `frames` frames of the mix, interleaved.
    void Mix(std::int16_t* out, std::size_t frames);

    std::uint32_t Rate() const { return m_rate; }
    std::uint32_t Channels() const { return m_channels; }

private:
    friend class SoundBuffer;
    friend struct BufferRelease;

    void Remove(SoundBuffer* buffer);
    void MixBuffer(SoundBuffer& buffer, std::size_t frames);
    // Converts `frames` frames at the buffer's position into m_input.
    void ReadFrames(const SoundBuffer& buffer, std::uint32_t frames);
    void Accumulate(const SoundBuffer& buffer, const std::int16_t* samples, std::size_t frames, std::size_t at);
    void EnsureResampler(SoundBuffer& buffer);

    mutable std::mutex m_lock;
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    std::int32_t m_master = 0;
    std::vector<SoundBuffer*> m_buffers;
    std::vector<float> m_mix;
    std::vector<std::int16_t> m_input;
    std::vector<std::int16_t> m_output;
};

} // namespace kestrel::sound
