// The sound device: the output and its mixer, the master volume, the sound
// lock, the sound thread that services every playing buffer each 10 ms, the
// 128 one-shot slots loaded from WAVE data, and the buffers streams play
// through. Without a device (or with sound switched off) the game runs
// silent and every operation does nothing.
#pragma once

#include "platform/platform.h"
#include "sound/mixer.h"
#include "sound/wave.h"

#include <cstdint>
#include <mutex>
#include <span>

namespace kestrel::sound {

struct SoundParameters {
    bool enabled = true;
    std::int32_t rate = 44100;
    std::int32_t channels = 2;
    std::int32_t bits = 16;
    std::int32_t cooperativeLevel = 2;
    bool highPriority = false;
    std::int32_t streamSize = 4; // seconds of sound a stream's buffer holds
};

inline constexpr std::int32_t kOneShotSlots = 128;

// 0: up, or silently off (no device, or disabled). Sound stays off when the
// output cannot take the format.
std::int32_t SoundStartup(platform::AudioOutput& output, const SoundParameters& parameters);
void SoundShutdown();
bool SoundAvailable();
void SetMasterVolume(std::int32_t attenuation);

// The re-entrant sound lock every sound operation takes.
void LockSound();
void UnlockSound();
struct SoundLock {
    SoundLock() { LockSound(); }
    ~SoundLock() { UnlockSound(); }
    SoundLock(const SoundLock&) = delete;
    SoundLock& operator=(const SoundLock&) = delete;
};

// Copies a WAVE file into slot 0-127 and makes its buffer, replacing what the
// slot held. False (the slot left empty) for bad data or a bad slot.
bool LoadOneShot(std::int32_t slot, std::span<const std::uint8_t> data);
// Whether the slot holds a buffer.
bool OneShotLoaded(std::int32_t slot);

// A buffer for a stream; null (after the format dump in a box) when it cannot
// be made.
BufferPtr CreateStreamBuffer(const WaveFormat& format, std::uint32_t bytes);
std::int32_t StreamSizeSetting();

// One service pass (under the sound lock): what the sound thread does every
// 10 ms. For tests; the device runs it by itself.
void ServiceSound();

// The mixer, for tests and tools (null while sound is off).
Mixer* SoundMixer();

} // namespace kestrel::sound
