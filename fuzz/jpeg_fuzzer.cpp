// A JPEG file through the JPEG decoder, then into a 32-bit surface by
// LoadDib; and straight into a surface as the picture loader does it, which
// must agree.
#include "dxdraw/picture/decoders.h"
#include "picture_fuzz.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrel::fuzz::QuietReports();
    std::optional<DxDraw::DibBlock> dib = DxDraw::DecodeJpeg({data, size});
    kestrel::fuzz::LoadDecoded(dib);
    kestrel::fuzz::ExpectStraightPathAgrees(dib, [&](DxDraw::DxSurface& s) { return DxDraw::DecodeJpegInto({data, size}, s); });
    return 0;
}
