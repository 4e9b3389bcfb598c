// A JPEG file through the JPEG decoder, then into a 32-bit surface by
// LoadDib; and straight into a surface as the picture loader does it, which
// must give the same pixels and refuse the same files.
#include "dxdraw/picture/decoders.h"
#include "picture_fuzz.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrel::fuzz::QuietReports();
    std::optional<DxDraw::DibBlock> dib = DxDraw::DecodeJpeg({data, size});
    kestrel::fuzz::LoadDecoded(dib);

    DxDraw::SurfacePtr direct(DxDraw::CreateSurface(32));
    if (DxDraw::DecodeJpegInto({data, size}, *direct) != dib.has_value())
        __builtin_trap();
    if (!dib)
        return 0;
    DxDraw::SurfacePtr viaBitmap(DxDraw::CreateSurface(32));
    if (!viaBitmap->LoadDib(dib->bytes(), std::nullopt) || direct->Width() != viaBitmap->Width() ||
        direct->AbsHeight() != viaBitmap->AbsHeight())
        __builtin_trap();
    for (std::int32_t y = 0; y < direct->AbsHeight(); ++y) {
        if (std::memcmp(direct->PixelAddress(0, y), viaBitmap->PixelAddress(0, y), std::size_t(direct->Width()) * 4))
            __builtin_trap();
    }
    return 0;
}
