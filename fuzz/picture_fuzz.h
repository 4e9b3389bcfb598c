// Shared by the picture fuzz targets: the decoded bitmap loaded into a
// surface as the engine does it.
//
// Their corpora (fuzz/corpus/png, jpeg, tiff, bmp) hold a few tiny valid
// files of the main kinds, written once by the writers in
// src/dxdraw/picture/picture_testing.h, and cut or damaged copies of them.
#pragma once

#include "quiet.h"
#include "dxdraw/dib.h"
#include "dxdraw/surface.h"

#include <cstring>
#include <optional>

namespace kestrel::fuzz {

// A decoder's bitmap always loads, at its own size.
inline void LoadDecoded(std::optional<DxDraw::DibBlock>& dib)
{
    if (!dib)
        return;
    const DxDraw::BitmapInfoHeader header = dib->header();
    if (header.width <= 0 || header.height <= 0 || header.width > DxDraw::kMaxPictureSide ||
        header.height > DxDraw::kMaxPictureSide)
        __builtin_trap();
    DxDraw::SurfacePtr surface(DxDraw::CreateSurface(32));
    if (!surface->LoadDib(dib->bytes(), std::nullopt) || surface->Width() != header.width ||
        surface->AbsHeight() != header.height)
        __builtin_trap();
}

// The loader's straight path must agree with the bitmap path: the same files
// refused, the same pixels byte for byte.
template <class Straight>
void ExpectStraightPathAgrees(std::optional<DxDraw::DibBlock>& dib, Straight decodeInto)
{
    DxDraw::SurfacePtr direct(DxDraw::CreateSurface(32));
    if (decodeInto(*direct) != dib.has_value())
        __builtin_trap();
    if (!dib)
        return;
    DxDraw::SurfacePtr viaBitmap(DxDraw::CreateSurface(32));
    if (!viaBitmap->LoadDib(dib->bytes(), std::nullopt) || direct->Width() != viaBitmap->Width() ||
        direct->AbsHeight() != viaBitmap->AbsHeight())
        __builtin_trap();
    for (std::int32_t y = 0; y < direct->AbsHeight(); ++y) {
        if (std::memcmp(direct->PixelAddress(0, y), viaBitmap->PixelAddress(0, y), std::size_t(direct->Width()) * 4))
            __builtin_trap();
    }
}

} // namespace kestrel::fuzz
