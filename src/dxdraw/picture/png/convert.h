// Row conversions of the PNG decoder that have a vector form.
#pragma once

#include <cstdint>

namespace DxDraw {

#if defined(__x86_64__) || defined(_M_X64)
#define KESTREL_HAVE_AVX2_PNG_ROWS 1
// Red, green, blue rows into blue, green, red, 0. Only after the processor
// check: the file is built for AVX2.
void ConvertRgbRowAvx2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width);
#endif

} // namespace DxDraw
