// Making Ogg Vorbis files, for tests, benchmarks and generated game data
// only: it lives in kestrel_sound_vorbis_testing, which the engine never
// links. It sits beside the decoder because only this folder may use the
// Vorbis libraries.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::sound::testing {

// An Ogg Vorbis file of the interleaved 16-bit samples (VBR at `quality`,
// -0.1 to 1.0); empty when the encoder refuses the format.
std::vector<std::uint8_t> EncodeOggForTest(const std::vector<std::int16_t>& samples, int channels, int rate,
    float quality = 0.4f);

} // namespace kestrel::sound::testing
