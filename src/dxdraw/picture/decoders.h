// Picture decoders: file bytes in, a bottom-up bitmap out (header, colour
// table, rows padded to 4 bytes; 24-bit rows blue, green, red; 32-bit rows
// blue, green, red, alpha with 255 opaque). Each returns nothing for data it
// cannot decode, and never reads outside the bytes it is given.
#pragma once

#include "dxdraw/dib.h"

#include <cstdint>
#include <optional>
#include <span>

namespace DxDraw {

class DxImage; // dxdraw/surface.h

std::optional<DibBlock> DecodePng(std::span<const std::uint8_t> file);
// The same pixels in a 32-bit surface (made to the picture's size): colour
// pictures straight from the library's rows, pictures with a colour table
// through their bitmap; false when the data cannot be decoded.
bool DecodePngInto(std::span<const std::uint8_t> file, DxImage& surface);
std::optional<DibBlock> DecodeJpeg(std::span<const std::uint8_t> file);
// The same pixels straight into a 32-bit surface (made to the picture's
// size), without the bitmap in between; false when the data cannot be decoded.
bool DecodeJpegInto(std::span<const std::uint8_t> file, DxImage& surface);
std::optional<DibBlock> DecodeTiff(std::span<const std::uint8_t> file);

} // namespace DxDraw
