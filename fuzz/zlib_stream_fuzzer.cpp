// A zlib member large enough to be streamed: the first three bytes give the
// unpacked size (up to 16 MiB), the rest begins the stored member, which is
// padded with zero bytes up to the streaming size, so that every input takes
// the streaming path with its refills and output window. Claims are cut to
// 256 KiB, more than one output window and far more than most inputs make.
// Each input costs the padding, so this target is slower than
// zlib_member_fuzzer by design.
#include "archive/member_files.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t kCap = 256 * 1024;
    if (size < 3)
        return 0;
    const std::int64_t claimed = data[0] | (data[1] << 8) | (data[2] << 16);
    const std::int64_t unpacked = std::min(claimed, kCap);
    std::vector<std::uint8_t> member(data + 3, data + size);
    member.resize(std::max<std::size_t>(member.size(), kestrel::CZipFile::kStreamingThreshold), 0);
    auto* stored = new kestrel::CMemoryFile(std::move(member));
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
