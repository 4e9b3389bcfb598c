/*
 * Builds sprites over picture cells and runs the menu loop the screens share. Each frame RunMenu
 * reads the input, decides which item is lit from the pointer or the move keys, swaps that item's
 * sprite between its normal and lit cells, and returns on a left click, on Enter, or, when
 * allowed, on the right button or Escape. ScreenOrder and KeyedItem turn a move key into the next
 * enabled item. RunMenu, WaitMouseRelease and StepLevel all advance frames through
 * kestrel::StepFrame, so the caller is blocked until those frames pass.
 */
#include "game/menu_screen.h"
#include "game/game_state.h"

#include "dxdraw/picture/picture.h"
#include "shell/frame.h"
#include "shell/input.h"

#include <algorithm>

namespace TextScript {

DxDraw::AnimCell CellOf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    // Width and height are the rect's extents cast to 16 bits, with zero offsets: (10, 20, 110,
    // 60) gives 100 by 40.
    return {static_cast<std::int16_t>(right - left), static_cast<std::int16_t>(bottom - top), 0, 0,
        {left, top, right, bottom}};
}

DxDraw::ViewPtr<DxDraw::DxSprite> CellSprite(DxDraw::DxSurface* picture, const DxDraw::AnimCell& cell,
    std::int32_t x, std::int32_t y, DxDraw::DxDrawGroup& group, std::uint32_t blendFlags)
{
    auto sprite = DxDraw::MakeView<DxDraw::DxSprite>(blendFlags);
    sprite->SetSurface(picture);
    sprite->SetCell(&cell);
    sprite->SetPosition(x, y);
    // The group gets the raw pointer while the returned view keeps ownership.
    group.AddChild(sprite.get());
    return sprite;
}

void WaitMouseRelease(std::uint32_t buttons)
{
    // Only the bits in `buttons` are checked; when none is held it returns without stepping a
    // frame.
    while (kestrel::Input().held & buttons)
        kestrel::StepFrame();
}

namespace {

// The enabled items in screen order: top to bottom, then left to right.
std::vector<std::int32_t> ScreenOrder(const std::vector<MenuItem>& items)
{
    std::vector<std::int32_t> order;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].enabled)
            order.push_back(static_cast<std::int32_t>(i));
    }
    // stable_sort keeps index order for items with the same top and left.
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const kestrel::Rect& ra = items[static_cast<std::size_t>(a)].hit;
        const kestrel::Rect& rb = items[static_cast<std::size_t>(b)].hit;
        // Rows by top edge, then by left edge within a row: (top 10, left 200), (10, 100), (50, 0)
        // sort as (10, 100), (10, 200), (50, 0).
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    return order;
}

// The item the keys move the focus to from `from` (-1: none yet).
std::int32_t KeyedItem(const std::vector<MenuItem>& items, std::int32_t from, std::uint32_t keys)
{
    const std::vector<std::int32_t> order = ScreenOrder(items);
    if (order.empty())
        return from;
    const auto count = static_cast<std::int32_t>(order.size());
    // Home and End are tested first, so they win over arrows pressed in the same frame.
    if (keys & kestrel::IN_HOME)
        return order.front();
    if (keys & kestrel::IN_END)
        return order.back();
    // Down and Right step forward; Up and Left step back.
    const std::int32_t step = (keys & (kestrel::IN_DOWN | kestrel::IN_RIGHT)) ? 1 : -1;
    const auto at = std::find(order.begin(), order.end(), from);
    if (at == order.end())
        return step > 0 ? order.front() : order.back();
    const std::int32_t index = static_cast<std::int32_t>(at - order.begin());
    // Adding count keeps the index from going negative: with 3 items, stepping back from index 0
    // gives (0 - 1 + 3) % 3 = 2.
    return order[static_cast<std::size_t>((index + step + count) % count)];
}

} // namespace

std::int32_t RunMenu(std::vector<MenuItem>& items, RightClick right)
{
    // A caller that said what it waits for keeps its word.
    const PlayerWait current = Game().play.waiting;
    // Screen is marked only when no wait is set; the scope restores the previous kind on every
    // return.
    const PlayerWaitScope waiting(current == PlayerWait::None ? PlayerWait::Screen : current);
    // The lit item is the one under the pointer, or the one the keys moved
    // the focus to since the pointer last moved: Enter and a click both act
    // on what is lit.
    std::int32_t hovered = -1;
    bool keyed = false;
    std::int32_t pointerX = kestrel::Input().x;
    std::int32_t pointerY = kestrel::Input().y;
    auto show = [&](std::int32_t item, bool lit) {
        MenuItem& m = items[static_cast<std::size_t>(item)];
        if (m.sprite && m.canLight)
            m.sprite->SetCell(lit ? &m.lit : &m.normal);
    };
    auto light = [&](std::int32_t item) {
        if (item == hovered)
            return;
        if (hovered >= 0)
            show(hovered, false);
        if (item >= 0)
            show(item, true);
        hovered = item;
    };
    constexpr std::uint32_t kMoveKeys =
        kestrel::IN_UP | kestrel::IN_DOWN | kestrel::IN_LEFT | kestrel::IN_RIGHT | kestrel::IN_HOME | kestrel::IN_END;
    for (;;) {
        kestrel::StepFrame();
        const kestrel::InputState& input = kestrel::Input();
        // A mouse press counts as movement too, so a click hands lighting back to the pointer even
        // without motion.
        if (input.x != pointerX || input.y != pointerY || (input.pressed & kestrel::kMouseButtons)) {
            pointerX = input.x;
            pointerY = input.y;
            keyed = false;
        }
        // Including repeat lets a held arrow keep moving the focus.
        if (const std::uint32_t keys = (input.repeat | input.pressed) & kMoveKeys) {
            keyed = true;
            light(KeyedItem(items, hovered, keys));
        } else if (!keyed) {
            std::int32_t under = -1;
            // When hit rects overlap, the first enabled item in vector order wins.
            for (std::size_t i = 0; i < items.size() && under < 0; ++i) {
                const MenuItem& m = items[i];
                if (m.enabled && m.hit.Contains(input.x, input.y))
                    under = static_cast<std::int32_t>(i);
            }
            light(under);
        }
        if (hovered >= 0 && (input.pressed & kestrel::IN_MOUSE_L)) {
            // The left button returns only after it is released.
            WaitMouseRelease(kestrel::IN_MOUSE_L);
            show(hovered, false);
            return hovered;
        }
        if (hovered >= 0 && (input.pressed & kestrel::IN_ENTER)) {
            show(hovered, false);
            return hovered;
        }
        // Escape shares this branch; the release wait returns at once when the right button is not
        // held.
        if (right == RightClick::Back && (input.pressed & (kestrel::IN_MOUSE_R | kestrel::IN_ESCAPE))) {
            WaitMouseRelease(kestrel::IN_MOUSE_R);
            if (hovered >= 0)
                show(hovered, false);
            return kMenuBack;
        }
    }
}

void StepLevel(const std::vector<DxDraw::DxSprite*>& sprites, std::int16_t level)
{
    for (DxDraw::DxSprite* sprite : sprites)
        sprite->SetBlendLevel(level);
    // One frame per call, so a fade over n levels takes n frames.
    kestrel::StepFrame();
}

DxDraw::SurfacePtr LoadRequiredPicture(kestrel::IArchive& data, std::u16string_view name)
{
    return DxDraw::SurfacePtr(DxDraw::LoadPicture(data, name, DxDraw::MissingPicture::NotAllowed));
}

} // namespace TextScript
