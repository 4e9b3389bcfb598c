// Pictures composed from layered picture files: a GRP name picks a base
// picture and the layers its digits name; a CHR or CHL name picks a
// background and up to two character layers placed by the position tables.
#pragma once

#include "archive/archive.h"
#include "dxdraw/surface.h"
#include "game/game_state.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TextScript {

struct PlacedPicture {
    std::u16string name;
    std::int32_t x = 0;

    bool operator==(const PlacedPicture&) const = default;
};

// The pictures a GRP name draws, in order: for "ABC1020" ABC0000, ABC1000
// and ABC0020; for a name of 9 characters the base ABC000000 and six layer
// positions. Other lengths draw nothing.
std::vector<PlacedPicture> GrpLayers(std::u16string_view name);

// The pictures a CHR or CHL name L AA BB CC draws: "H" AA "0000" at x 0
// unless AA is "00", then L "00" BB "00" and L "0000" CC at the letter's
// offset in the table, each unless its pair is "00". Names of another
// length than seven draw nothing.
std::vector<PlacedPicture> CharacterLayers(std::u16string_view name, const PositionTable& positions);

// Draws the pictures over the surface with their alpha, each at (x, 0). A
// missing file shows the box "<command>:画像ファイル <name> がありません。"
// ("エラー") and the others are still drawn; a damaged one throws.
void ComposePictures(DxDraw::DxSurface& target, kestrel::IArchive& data, const std::vector<PlacedPicture>& pictures,
    std::u16string_view command);

} // namespace TextScript
