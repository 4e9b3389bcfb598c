// Blend kernel speed on a full 800 x 600 screen: every operation with and
// without source alpha, in every kernel set the processor runs, beside memcpy
// of the same bytes and beside pixman doing the nearest equivalent work (SRC
// for the copy, OVER for the source-alpha copy, OVER with a solid mask for
// opacity, ADD for add). pixman is a peer for speed only: it works on
// premultiplied alpha, we on the transparency byte, so its buffers are
// prepared separately and its results are not compared.
//
// After the usual table a summary prints each ratio as time(ours) /
// time(peer): 1.00 is the same speed, below 1.00 we are faster.
//   bench_blend [--benchmark_repetitions=N] [--benchmark_filter=...]
// With repetitions the fastest repetition is used for the ratios (the median
// with --benchmark_report_aggregates_only).
#include "dxdraw/blend.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace DxDraw;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPitch = kWidth * 4;
constexpr std::size_t kBytes = static_cast<std::size_t>(kPitch) * kHeight;

// Our pictures: B, G, R, T with random colours and random transparency, so
// that no shortcut for opaque or empty areas helps anyone.
struct Pictures {
    std::vector<std::uint8_t> src, dst, mask;
    // pixman's: premultiplied a8r8g8b8 (B, G, R, A in memory), same colours.
    std::vector<std::uint32_t> peerSrc, peerDst;

    Pictures()
        : src(kBytes)
        , dst(kBytes)
        , mask(kBytes)
        , peerSrc(kWidth * kHeight)
        , peerDst(kWidth * kHeight)
    {
        std::mt19937 random(42);
        for (std::size_t i = 0; i < kBytes; ++i) {
            src[i] = static_cast<std::uint8_t>(random());
            dst[i] = static_cast<std::uint8_t>(random());
            mask[i] = static_cast<std::uint8_t>(random());
        }
        for (std::size_t p = 0; p < peerSrc.size(); ++p) {
            peerSrc[p] = Premultiplied(&src[4 * p]);
            peerDst[p] = Premultiplied(&dst[4 * p]);
        }
    }

    static std::uint32_t Premultiplied(const std::uint8_t* pixel)
    {
        const std::uint32_t alpha = 255u - pixel[3];
        const auto scale = [alpha](std::uint8_t c) { return (c * alpha + 127) / 255; };
        return (alpha << 24) | (scale(pixel[2]) << 16) | (scale(pixel[1]) << 8) | scale(pixel[0]);
    }
};

Pictures& Shared()
{
    static Pictures pictures;
    return pictures;
}

struct Operation {
    const char* name;
    int op;
    int level;
};

// The level of each operation: a middle value where the level matters.
constexpr Operation kOperations[] = {
    { "copy", kOpCopy, 0 },
    { "brightness", kOpBrightness, 384 },
    { "opacity", kOpOpacity, 128 },
    { "add", kOpAdd, 256 },
    { "subtract", kOpSubtract, 256 },
    { "rule", kOpRule, 300 },
    { "xor", kOpXor, 192 },
    { "dest-alpha", kOpDestinationAlpha, 200 },
};

// The rules for the transparency byte; the plain names are the first.
constexpr const char* kRuleNames[] = { "copy-source", "add-alpha", "sub-alpha", "keep" };

// The kernels measured against pixman, which are also measured under every rule.
constexpr bool ComparedWithPixman(const Operation& operation)
{
    return operation.op == kOpCopy || operation.op == kOpOpacity || operation.op == kOpAdd;
}

std::string OursName(KernelSet set, const Operation& operation, bool sourceAlpha, int rule = kRuleCopySource)
{
    std::string name = "ours/" + std::string(KernelSetName(set)) + "/" + operation.name + (sourceAlpha ? "+alpha" : "");
    if (rule != kRuleCopySource)
        name += std::string("/") + kRuleNames[rule];
    return name;
}

void RunOurs(benchmark::State& state, KernelSet set, Operation operation, bool sourceAlpha, int rule)
{
    Pictures& pictures = Shared();
    const std::uint32_t mode = static_cast<std::uint32_t>(operation.op + 16 * rule);
    const BlendKernel kernel = KernelOf(set, mode);
    BlendParams params;
    params.flags = mode | (sourceAlpha ? kBlendSourceAlpha : 0);
    params.level = static_cast<std::int16_t>(operation.level);
    params.colour = 0xFFFFFFFFu;
    const std::uint8_t* mask = operation.op == kOpRule ? pictures.mask.data() : nullptr;
    for (auto _ : state) {
        // The whole (even) width in one call, as Blt gives it.
        kernel(pictures.dst.data(), pictures.src.data(), mask, kWidth, &params, kPitch, kPitch, kPitch, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void RunMemcpy(benchmark::State& state)
{
    Pictures& pictures = Shared();
    for (auto _ : state) {
        std::memcpy(pictures.dst.data(), pictures.src.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#if defined(__x86_64__) || defined(_M_X64)
#define KESTREL_BENCH_SSE2_BOUND 1

// What the SSE2 copy with source alpha would cost with one floored term
// instead of two: s' + M(d, Ts), the form a premultiplied source allows and
// the work pixman's OVER does. It is built like the kernel (same unpacking,
// same weights, same multiply, two steps a turn) with the source's term left
// out, so its time against the kernel's is the price of the second term that
// blending an unpremultiplied source exactly needs, and its time against
// pixman's shows what the rest of the loop costs. Not a blend this engine
// has: it is measured only as that bound.
constexpr const char* kOneTermName = "bound/SSE2/copy+alpha-one-term";

inline __m128i OneTermHalf(__m128i d257, __m128i weight)
{
    return _mm_mulhi_epu16(_mm_mulhi_epu16(d257, weight), _mm_set1_epi16(256));
}

inline void OneTermStep(std::uint8_t* dst, const std::uint8_t* src)
{
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    // Bytes Ts, Ts, Ts, 0 of each pixel, unpacked over 1, 1, 1, 255.
    const __m128i tr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xF5), 0xF5);
    const __m128i ts = _mm_mullo_epi16(_mm_srli_epi16(tr, 8), _mm_set1_epi32(0x00010101));
    const __m128i low = _mm_set1_epi32(static_cast<int>(0xFF010101u));
    const __m128i lo = OneTermHalf(_mm_unpacklo_epi8(d, d), _mm_unpacklo_epi8(low, ts));
    const __m128i hi = OneTermHalf(_mm_unpackhi_epi8(d, d), _mm_unpackhi_epi8(low, ts));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_adds_epu8(s, _mm_packus_epi16(lo, hi)));
}

void RunOneTermCopy(benchmark::State& state)
{
    Pictures& pictures = Shared();
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* dst = pictures.dst.data() + y * kPitch;
            const std::uint8_t* src = pictures.src.data() + y * kPitch;
            for (int x = 0; x < kWidth; x += 8) {
                OneTermStep(dst + 4 * x, src + 4 * x);
                OneTermStep(dst + 4 * x + 16, src + 4 * x + 16);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
#endif

struct Peer {
    const char* name;
    pixman_op_t op;
    bool solidMask; // a solid mask of alpha one half: pixman's opacity
};

constexpr Peer kPeers[] = {
    { "SRC", PIXMAN_OP_SRC, false },
    { "OVER", PIXMAN_OP_OVER, false },
    { "OVER-solid-mask", PIXMAN_OP_OVER, true },
    { "ADD", PIXMAN_OP_ADD, false },
};

void RunPixman(benchmark::State& state, Peer peer)
{
    Pictures& pictures = Shared();
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pictures.peerSrc.data(), kPitch);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pictures.peerDst.data(), kPitch);
    pixman_image_t* mask = nullptr;
    if (peer.solidMask) {
        const pixman_color_t half = { 0x8000, 0x8000, 0x8000, 0x8000 };
        mask = pixman_image_create_solid_fill(&half);
    }
    for (auto _ : state) {
        pixman_image_composite32(peer.op, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    if (mask != nullptr)
        pixman_image_unref(mask);
    pixman_image_unref(dst);
    pixman_image_unref(src);
}

// Keeps the fastest real time of every benchmark while the console reporter
// prints as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const double microseconds = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate) {
                // Only aggregates are reported with --benchmark_report_aggregates_only.
                if (run.aggregate_name == "median")
                    m_medians[run.run_name.function_name] = microseconds;
                continue;
            }
            auto [entry, added] = m_times.emplace(run.run_name.function_name, microseconds);
            if (!added && microseconds < entry->second)
                entry->second = microseconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const double* Time(const std::string& name) const
    {
        if (const auto found = m_times.find(name); found != m_times.end())
            return &found->second;
        const auto median = m_medians.find(name);
        return median == m_medians.end() ? nullptr : &median->second;
    }

private:
    std::map<std::string, double> m_times; // the fastest repetition
    std::map<std::string, double> m_medians;
};

void PrintRatio(const Collector& times, const std::string& ours, const std::string& peer, const char* label)
{
    const double* a = times.Time(ours);
    const double* b = times.Time(peer);
    if (a == nullptr || b == nullptr)
        return;
    std::printf("  %-28s %9.1f us  %-24s %9.1f us  %5.2f%s\n", label, *a, peer.c_str(), *b, *a / *b,
        *a <= *b ? "" : "  (slower)");
}

// What bounds each kernel measured against pixman: the instruction sequence
// of one step (4 pixels in SSE2, 8 in AVX2, the same sequence in registers
// twice as wide; loads and stores not counted among the vector operations).
struct Bound {
    int op;
    bool sourceAlpha;
    const char* sequence;
};

constexpr Bound kBounds[] = {
    { kOpCopy, false, "memmove of each row: memory, as memcpy" },
    { kOpCopy, true,
        "4 unpacks, 4 to spread Ts (1 shuffle in AVX2), 2 weight unpacks, 2 logic, 4 products + 4 shifts as high "
        "multiplies, 2 adds, 1 pack = 23 vector ops on 4 pipes (copy-source; the other rules compute the "
        "transparency byte, up to 2, and put it in, 3)" },
    { kOpOpacity, false,
        "4 unpacks, 4 high multiplies, 2 adds, 1 pack, 3 to put the transparency byte in (+ up to 2 to compute it)" },
    { kOpAdd, false,
        "1 logic (clears one transparency byte), 1 saturating add (copy-source, keep; the other rules compute the "
        "transparency byte, up to 2, and put it in, 3): memory" },
};

const char* BoundOf(int op, bool sourceAlpha)
{
    for (const Bound& bound : kBounds) {
        if (bound.op == op && bound.sourceAlpha == sourceAlpha)
            return bound.sequence;
    }
    return nullptr;
}

void PrintSummary(const Collector& times)
{
    const KernelSet active = ActiveKernelSet();
    std::printf("\nRatios on %d x %d, time(ours) / time(peer), below 1.00 = ours faster; active set %s\n", kWidth,
        kHeight, std::string(KernelSetName(active)).c_str());
    std::vector<KernelSet> sets;
    for (KernelSet set : { KernelSet::PerPixel, KernelSet::Sse2, KernelSet::Avx2 }) {
        if (KernelSetSupported(set))
            sets.push_back(set);
    }
    struct Compared {
        const Operation& operation;
        bool sourceAlpha;
        const char* peer;
    };
    const Compared compared[] = {
        { kOperations[0], false, "pixman/SRC" },
        { kOperations[0], true, "pixman/OVER" },
        { kOperations[2], false, "pixman/OVER-solid-mask" },
        { kOperations[3], false, "pixman/ADD" },
    };
    std::printf("\n  Against pixman, under each transparency rule:\n");
    for (KernelSet set : sets) {
        const std::string name(KernelSetName(set));
        for (const Compared& c : compared) {
            const int rules = c.operation.op == kOpCopy && !c.sourceAlpha ? 1 : 4;
            for (int rule = 0; rule < rules; ++rule) {
                const std::string label = name + " " + c.operation.name + (c.sourceAlpha ? "+alpha" : "")
                    + (rules > 1 ? std::string(" ") + kRuleNames[rule] : std::string());
                PrintRatio(times, OursName(set, c.operation, c.sourceAlpha, rule), c.peer, label.c_str());
            }
        }
    }
    std::printf("\n  What bounds them (one step of 4 pixels in SSE2, 8 in AVX2):\n");
    for (const Compared& c : compared) {
        std::printf("  %-28s %s\n", (std::string(c.operation.name) + (c.sourceAlpha ? "+alpha" : "")).c_str(),
            BoundOf(c.operation.op, c.sourceAlpha));
    }
#if defined(KESTREL_BENCH_SSE2_BOUND)
    std::printf("\n  The second floored term of the exact copy with source alpha (SSE2):\n");
    PrintRatio(times, kOneTermName, "pixman/OVER", "one term / pixman");
    PrintRatio(times, OursName(KernelSet::Sse2, kOperations[0], true), kOneTermName, "two terms / one term");
#endif
    std::printf("\n  Against memcpy of the same bytes:\n");
    for (KernelSet set : sets) {
        for (const Operation& operation : kOperations) {
            for (bool sourceAlpha : { false, true }) {
                const std::string label
                    = std::string(KernelSetName(set)) + " " + operation.name + (sourceAlpha ? "+alpha" : "");
                PrintRatio(times, OursName(set, operation, sourceAlpha), "memcpy", label.c_str());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (KernelSet set : { KernelSet::PerPixel, KernelSet::Sse2, KernelSet::Avx2 }) {
        if (!KernelSetSupported(set))
            continue;
        for (const Operation& operation : kOperations) {
            for (bool sourceAlpha : { false, true }) {
                const int rules = ComparedWithPixman(operation) && !(operation.op == kOpCopy && !sourceAlpha) ? 4 : 1;
                for (int rule = 0; rule < rules; ++rule) {
                    benchmark::RegisterBenchmark(OursName(set, operation, sourceAlpha, rule).c_str(), RunOurs, set,
                        operation, sourceAlpha, rule)
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
#if defined(KESTREL_BENCH_SSE2_BOUND)
    benchmark::RegisterBenchmark(kOneTermName, RunOneTermCopy)->Unit(benchmark::kMicrosecond);
#endif
    benchmark::RegisterBenchmark("memcpy", RunMemcpy)->Unit(benchmark::kMicrosecond);
    for (const Peer& peer : kPeers) {
        benchmark::RegisterBenchmark((std::string("pixman/") + peer.name).c_str(), RunPixman, peer)
            ->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintSummary(collector);
    benchmark::Shutdown();
    return 0;
}
