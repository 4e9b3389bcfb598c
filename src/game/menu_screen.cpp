#include "game/menu_screen.h"
#include "game/game_state.h"

#include "dxdraw/picture/picture.h"
#include "shell/frame.h"
#include "shell/input.h"

namespace TextScript {

DxDraw::AnimCell CellOf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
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
    group.AddChild(sprite.get());
    return sprite;
}

void WaitMouseRelease(std::uint32_t buttons)
{
    while (kestrel::Input().held & buttons)
        kestrel::StepFrame();
}

std::int32_t RunMenu(std::vector<MenuItem>& items, RightClick right)
{
    // A caller that said what it waits for keeps its word.
    const PlayerWait current = Game().play.waiting;
    const PlayerWaitScope waiting(current == PlayerWait::None ? PlayerWait::Screen : current);
    std::int32_t hovered = -1;
    auto show = [&](std::int32_t item, bool lit) {
        MenuItem& m = items[static_cast<std::size_t>(item)];
        if (m.sprite && m.canLight)
            m.sprite->SetCell(lit ? &m.lit : &m.normal);
    };
    for (;;) {
        kestrel::StepFrame();
        const kestrel::InputState& input = kestrel::Input();
        std::int32_t under = -1;
        for (std::size_t i = 0; i < items.size() && under < 0; ++i) {
            const MenuItem& m = items[i];
            if (m.enabled && m.hit.Contains(input.x, input.y))
                under = static_cast<std::int32_t>(i);
        }
        if (under != hovered) {
            if (hovered >= 0)
                show(hovered, false);
            if (under >= 0)
                show(under, true);
            hovered = under;
        }
        if (hovered >= 0 && (input.pressed & kestrel::IN_MOUSE_L)) {
            WaitMouseRelease(kestrel::IN_MOUSE_L);
            show(hovered, false);
            return hovered;
        }
        if (right == RightClick::Back && (input.pressed & kestrel::IN_MOUSE_R)) {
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
    kestrel::StepFrame();
}

DxDraw::SurfacePtr LoadRequiredPicture(kestrel::IArchive& data, std::u16string_view name)
{
    return DxDraw::SurfacePtr(DxDraw::LoadPicture(data, name, DxDraw::MissingPicture::NotAllowed));
}

} // namespace TextScript
