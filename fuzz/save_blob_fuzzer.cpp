// The blobs of save.dat as the store reads them back: the slot header (with
// its summary and thumbnail), the global record, the name lists and the
// variable snapshot. The first byte picks the decoder; the rest is the blob.
#include "quiet.h"
#include "save/save_data.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrel::fuzz::QuietReports();
    if (size == 0)
        return 0;
    using namespace kestrel::save;
    const std::span<const std::uint8_t> blob(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        if (const auto header = DecodeHeader(blob)) {
            if (!header->thumbnail.empty() && header->thumbnail.size() != kThumbnailPixelBytes)
                __builtin_trap();
            // What was read can be written again, at the size of a header.
            if (EncodeHeader(*header).size() != kHeaderSize)
                __builtin_trap();
        }
        DecodeSummary(blob);
        break;
    case 1: {
        const CommonData common = DecodeCommon(blob, CommonData{});
        for (const auto& name : common.heroNames) {
            if (name.size() > kHeroNameUnits)
                __builtin_trap();
        }
        if (EncodeCommon(common).size() != kCommonSize)
            __builtin_trap();
        break;
    }
    case 2:
        if (const auto names = DecodeNameList(blob))
            EncodeNameList(*names);
        break;
    default:
        if (const auto variables = DecodeVariables(blob)) {
            // Every record took at least a name byte, a NUL and four bytes.
            if (variables->size() * 6 > blob.size())
                __builtin_trap();
            EncodeVariables(*variables);
        }
        break;
    }
    return 0;
}
