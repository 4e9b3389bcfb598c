/*
 * Describes and checks PCM wave formats, and finds the format and sample data in a RIFF WAVE file
 * held in memory. ParseWave walks the chunks within the smaller of the RIFF size and the file
 * size. It takes the first "fmt " and first "data" chunk and stops once it has both. The samples
 * it returns are a view into the caller's bytes, which must outlive it.
 */
#include "sound/wave.h"

#include <algorithm>
#include <cstring>

namespace kestrel::sound {

namespace {

// Reads little-endian fields whatever the host's byte order.
std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

WaveFormat WaveFormat::Pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits)
{
    WaveFormat format;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    // 44100 Hz stereo 16-bit, for example, gives blockAlign 4 and avgBytesPerSec 176400.
    format.blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}

bool WaveFormat::Playable() const
{
    // Accepts only uncompressed PCM (tag 1) in mono or stereo at 8 or 16 bits, with a block size
    // that matches the channels and sample size.
    return formatTag == 1 && (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
        samplesPerSec >= 100 && samplesPerSec <= 384000 && blockAlign == channels * (bitsPerSample / 8);
}

std::optional<WaveData> ParseWave(std::span<const std::uint8_t> file)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The chunks lie within the RIFF size and within the file, whichever ends first.
    const std::uint64_t riffEnd = std::min<std::uint64_t>(std::uint64_t(U32(file.data() + 4)) + 8, file.size());
    std::optional<WaveFormat> format;
    std::optional<std::span<const std::uint8_t>> samples;
    std::uint64_t at = 12;
    // A chunk header needs eight bytes left, and the 64-bit sums cannot overflow with 32-bit chunk
    // sizes.
    while (at + 8 <= riffEnd && !(format && samples)) {
        const std::uint8_t* chunk = file.data() + at;
        const std::uint64_t size = U32(chunk + 4);
        const std::uint64_t body = at + 8;
        if (body + size > riffEnd)
            return std::nullopt; // a chunk longer than what is left
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
            // Fewer than 14 bytes cannot hold the fields read below.
            if (size < 14)
                return std::nullopt;
            const std::uint8_t* f = file.data() + body;
            WaveFormat w;
            w.formatTag = U16(f);
            w.channels = U16(f + 2);
            w.samplesPerSec = U32(f + 4);
            w.avgBytesPerSec = U32(f + 8);
            // In a 14-byte chunk, blockAlign 4 on 2 channels gives 16 bits per sample below, and
            // zero channels give 0.
            w.blockAlign = U16(f + 12);
            // A bare WAVEFORMAT (14 bytes) has no sample size: the block holds it.
            w.bitsPerSample = size >= 16 ? U16(f + 14)
                                         : static_cast<std::uint16_t>(w.channels ? w.blockAlign * 8 / w.channels : 0);
            // cbSize exists only in a chunk of 18 bytes or more.
            w.cbSize = size >= 18 ? U16(f + 16) : 0;
            format = w;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !samples) {
            // Only the first data chunk is kept, and its bytes are not copied.
            samples = file.subspan(static_cast<std::size_t>(body), static_cast<std::size_t>(size));
        }
        // A 5-byte chunk at offset 12, for example, moves the walk to 12 + 8 + 5 + 1 = 26.
        at = body + size + (size & 1); // chunks are padded to an even length
    }
    // A file missing either chunk, or ending before both appear, yields nothing.
    if (!format || !samples)
        return std::nullopt;
    return WaveData{*format, *samples};
}

} // namespace kestrel::sound
