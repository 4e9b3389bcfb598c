// PNG rows of red, green, blue into the surface's blue, green, red and
// transparency 0, four pixels to a byte shuffle. Built for AVX2 (the shuffle
// is an SSSE3 instruction, encoded with VEX here) and called by the PNG
// decoder only when the kernel sets' processor check chose AVX2, so nothing
// here may run before that check: no static constructors, and nothing else
// with external linkage.
#include "dxdraw/picture/png/convert.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

namespace DxDraw {

void ConvertRgbRowAvx2(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width)
{
    // Bytes 2, 1, 0 of each pixel, then a zero (index with the top bit set).
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    std::uint32_t x = 0;
    // Sixteen bytes read for twelve used: the last pixels go one at a time.
    for (; x + 6 <= width; x += 4, in += 12, out += 16) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(rgb, order));
    }
    for (; x < width; ++x, in += 3, out += 4)
        out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 0;
}

} // namespace DxDraw

#endif
