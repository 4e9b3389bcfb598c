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
#include "archive/member_files.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t kMostExpansion = 1032;
    constexpr std::int64_t kCap = 8 * 1024;
    if (size < 3 || static_cast<std::int64_t>(size - 3) >= kestrel::CZipFile::kStreamingThreshold)
        return 0;
    const std::int64_t claimed = data[0] | (data[1] << 8) | (data[2] << 16);
    const bool largeClaim = data[2] == 0xFF;
    const std::int64_t possible = std::min(static_cast<std::int64_t>(size - 3) * kMostExpansion + 64, kCap);
    constexpr std::int64_t kLargeClaim = 1024 * 1024;
    const std::int64_t unpacked = std::min(claimed, largeClaim ? kLargeClaim : possible);
    auto* stored = new kestrel::CMemoryFile(std::vector<std::uint8_t>(data + 3, data + size));
    auto* reader = new kestrel::CZipFile(stored, unpacked);
    stored->Release();
    // Not filled: only what the reader writes is touched, so a large claim
    // costs little unless the stream really produces that much.
    const auto output = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(unpacked));
    const std::int64_t produced = reader->ReadAll(output.get());
    reader->Release();
    if (produced < 0 || produced > unpacked)
        __builtin_trap();
    return 0;
}
