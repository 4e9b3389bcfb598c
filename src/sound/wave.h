// The PCM format of a sound buffer, and WAVE files as the one-shot slots read
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kestrel::sound {

// The fields of a WAVEFORMATEX.
struct WaveFormat {
    std::uint16_t formatTag = 1; // PCM
    std::uint16_t channels = 2;
    std::uint32_t samplesPerSec = 44100;
    std::uint32_t avgBytesPerSec = 44100 * 4;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t cbSize = 0;

    static WaveFormat Pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);
    // PCM, 8 or 16 bits, 1 or 2 channels, a rate the mixer takes, and the
    // block align and byte rate that follow from them.
    bool Playable() const;
};

struct WaveData {
    WaveFormat format;
    std::span<const std::uint8_t> samples; // the "data" chunk, inside the file
};

// The first "fmt " chunk (at least 14 bytes) and the first "data" chunk of a
// RIFF/WAVE file. Nothing when the file is not RIFF/WAVE, a chunk leaves the
// file or the RIFF size, the format chunk is short, or a chunk is missing.
std::optional<WaveData> ParseWave(std::span<const std::uint8_t> file);

} // namespace kestrel::sound
