// What the screens between runs share: sprites over cells of a picture, the
// menu loop that lights the item under the mouse or the one the keys focus
// and selects it when the left button is let go or Enter is pressed, and
// fades of whole sets of sprites.
#pragma once

#include "archive/archive.h"
#include "core/rect.h"
#include "dxdraw/sprite.h"
#include "dxdraw/surface.h"
#include "dxdraw/view.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace TextScript {

DxDraw::AnimCell CellOf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// A sprite over a cell of a picture it does not own, placed and added to a
// group; removed when the owner goes.
DxDraw::ViewPtr<DxDraw::DxSprite> CellSprite(DxDraw::DxSurface* picture, const DxDraw::AnimCell& cell,
    std::int32_t x, std::int32_t y, DxDraw::DxDrawGroup& group, std::uint32_t blendFlags = 0x10000);

// One item of a menu: where it is hit, the sprite that shows it and its two
// cells (the sprite keeps a copy of the cell it shows).
struct MenuItem {
    kestrel::Rect hit;
    DxDraw::DxSprite* sprite = nullptr;
    DxDraw::AnimCell normal{};
    DxDraw::AnimCell lit{};
    bool enabled = true;    // disabled items neither light nor react
    bool canLight = true;   // items without a lit cell stay as they are
};

// Where the right button counts as "back".
enum class RightClick { Ignored, Back };
inline constexpr std::int32_t kMenuBack = -1;

// Steps frames until an item is chosen with the left button (returned once
// the button is let go) or, when accepted, the right button is clicked
// (kMenuBack, once it is let go). The arrow keys (and Home, End) move the
// lit item among the enabled ones in screen order, wrapping, until the
// pointer moves again; Enter (or Space) chooses the lit item, Escape is the
// right button. The lit item goes back to its normal cell before the return.
std::int32_t RunMenu(std::vector<MenuItem>& items, RightClick right);

// Waits until none of the mouse buttons is held.
void WaitMouseRelease(std::uint32_t buttons);

// Sets a blend level on every sprite and steps one frame.
void StepLevel(const std::vector<DxDraw::DxSprite*>& sprites, std::int16_t level);

// A picture of the data archive; throws the loader's error when it is missing.
DxDraw::SurfacePtr LoadRequiredPicture(kestrel::IArchive& data, std::u16string_view name);

} // namespace TextScript
