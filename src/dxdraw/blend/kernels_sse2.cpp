// The paired blend kernels for SSE2, which every x86-64 processor has: four
// pixels per step in 128-bit registers, bit-identical to the per-pixel
// kernels. The kernels themselves are in kernels_paired.inl.
//
// Why the copy with source alpha stays a little behind pixman's OVER, which
// is SSE2 code too: exactness forbids catching up. pixman blends a
// premultiplied source, d * (255 - alpha) rounded once and the source added
// with saturation: one multiplied term per channel. Our sources are not
// premultiplied, and the result must be M(s', A) + M(d, Ts) with both terms
// floored separately. The two terms do not fold into one: M(s', A) is
// s' - ceil(s' * Ts / 255), and a floor plus a ceiling of two different
// products is not the floor of their sum. Nor does either term come cheaper
// than a multiply and a shift: a single 16-bit high multiply giving
// floor(v * w / 255) for all bytes needs factors whose product of slopes is
// 257, which is prime, so one factor is 257 v + c (or 257 w + c), and c = 0
// fails at every multiple of 255 while c >= 1 overflows 16 bits at 255. Both
// the multiply and the shift run on the vector pipes, the bound of this loop
// (23 vector operations a step). Measured by bench_blend on the machine the
// kernels were tuned on (fastest of 10 interleaved repetitions, two runs):
// the same loop with the source's term left out runs at 0.70 to 0.78 of
// pixman's time, the second term makes it 1.40 to 1.57 times slower, and the
// kernel lands at 1.09 to 1.13. With AVX2, which pixman does not use, the
// kernel takes 0.47 of pixman's time.
#include "dxdraw/blend.h"
#include "dxdraw/blend/kernels.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace DxDraw {

namespace {

#include "dxdraw/blend/vector_sse2.inl"

struct Sse2Plan {
    using Wide = Sse2Pixels<4>;
    template <int N> using Narrow = Sse2Pixels<N>;
    using NarrowOps = Sse2Ops;
};

#include "dxdraw/blend/kernels_paired.inl"

} // namespace

constinit const KernelTable kSse2Kernels = MakeTable<Sse2Plan>();

} // namespace DxDraw

#endif
