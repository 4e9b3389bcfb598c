// A zlib member as the archives unpack it in one call: the first three bytes
// give the unpacked size (up to 16 MiB), the rest is the stored member, kept
// below the size from which members are streamed (zlib_stream_fuzzer covers
// that path).
//
// deflate cannot expand a byte into more than 1032, so a claim above that is
// cut down to it, and to 8 KiB: the output buffer the harness fills stays
// small and the fuzzer runs fast enough to explore. Claims whose top byte is
// 0xFF stand for large claims, far beyond what the stream holds; they are
// cut to 1 MiB (the allocator's bookkeeping of a 16 MiB buffer alone would
// slow every such input down tenfold).
#include "zlib_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t kMostExpansion = 1032;
    constexpr std::int64_t kCap = 8 * 1024;
    constexpr std::int64_t kLargeClaim = 1024 * 1024;
    if (size < 3 || static_cast<std::int64_t>(size - 3) >= kestrel::CZipFile::kStreamingThreshold)
        return 0;
    const std::int64_t claimed = kestrel::fuzz::ClaimedSize(data);
    const bool largeClaim = data[2] == 0xFF;
    const std::int64_t possible = std::min(static_cast<std::int64_t>(size - 3) * kMostExpansion + 64, kCap);
    kestrel::fuzz::ReadZlibMember(
        std::vector<std::uint8_t>(data + 3, data + size), std::min(claimed, largeClaim ? kLargeClaim : possible));
    return 0;
}
