// A zlib member large enough to be streamed: the first three bytes give the
// unpacked size (up to 16 MiB), the rest begins the stored member, which is
// padded with zero bytes up to the streaming size, so that every input takes
// the streaming path with its refills and output window. Claims are cut to
// 256 KiB, more than one output window and far more than most inputs make.
// Each input costs the padding, so this target is slower than
// zlib_member_fuzzer by design.
#include "zlib_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t kCap = 256 * 1024;
    if (size < 3)
        return 0;
    std::vector<std::uint8_t> member(data + 3, data + size);
    member.resize(std::max<std::size_t>(member.size(), kestrel::CZipFile::kStreamingThreshold), 0);
    kestrel::fuzz::ReadZlibMember(std::move(member), std::min(kestrel::fuzz::ClaimedSize(data), kCap));
    return 0;
}
