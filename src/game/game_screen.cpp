/*
 * Builds and drives the game screen. The constructor hangs 24 layer groups in a row group and puts
 * hidden black and white full-screen sprites in a top group, with the screen sprite in layer 0 and
 * the message window in the top layer; it attaches both groups to the parent only after every step
 * has succeeded. MessageButtons keeps one sprite and one cell per button in two parallel arrays,
 * and lighting or dimming only changes a sprite's blend level when that level differs. Each
 * transition steps one frame per level through ForEachFadeLevel and ends by presenting the back
 * buffer.
 */
#include "game/game_screen.h"

#include "dxdraw/act/act.h"
#include "game/system_art.h"
#include "shell/frame.h"

namespace TextScript {

using DxDraw::DxSprite;
using DxDraw::DxSurfaceSprite32;
using DxDraw::MakeView;

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// A full-screen 800 x 600 sprite filled with the colour at level 255; the caller must add it to a
// group, as both callers do.
DxSurfaceSprite32* OpaqueSprite(std::uint32_t colour)
{
    auto* sprite = new DxSurfaceSprite32(kScreenWidth, kScreenHeight);
    sprite->Fill(nullptr, colour, 255);
    return sprite;
}

// A cell whose width and height are those of the source rectangle, narrowed to 16 bits, and which
// draws that rectangle of the picture.
DxDraw::AnimCell CellOf(const kestrel::Rect& source)
{
    return {static_cast<std::int16_t>(source.Width()), static_cast<std::int16_t>(source.Height()), 0, 0, source};
}

} // namespace

// --- the message window's buttons -------------------------------------------

void MessageButtons::Create(DxDraw::DxDrawGroup& window, DxDraw::DxSurface* system)
{
    m_row = new DxDraw::DxDrawGroup;
    window.AddChild(m_row);
    for (std::int32_t i = 0; i < kMessageButtonCount; ++i) {
        auto* sprite = new DxSprite(kBlendAlphaTimesLevel);
        // The sprite is given the address of the element in m_cells rather than a temporary, so
        // the cell stays in place for as long as this object lives.
        m_cells[static_cast<std::size_t>(i)] = CellOf(MessageButtonSource(i));
        sprite->SetSurface(system);
        sprite->SetCell(&m_cells[static_cast<std::size_t>(i)]);
        // Every button starts dim (128), placed at MessageButtonX(i) on the one row at
        // kMessageButtonY.
        sprite->SetBlendLevel(kButtonDim);
        sprite->SetPosition(MessageButtonX(i), kMessageButtonY);
        m_row->AddChild(sprite);
        m_sprites[static_cast<std::size_t>(i)] = sprite;
    }
}

void MessageButtons::SetRowShown(bool shown)
{
    // A null row means Create has not run yet; comparing with the current visibility avoids
    // repeated Show or Hide calls.
    if (!m_row || m_row->IsVisible() == shown)
        return;
    if (shown)
        m_row->Show();
    else
        m_row->Hide();
}

std::int32_t MessageButtons::HitTest(std::int32_t x, std::int32_t y) const
{
    // A button counts only when both the row and the window that holds it are visible, so clicks
    // on a hidden, opening or closing window find nothing.
    const bool rowSeen = m_row && m_row->IsVisible() && m_row->Parent() && m_row->Parent()->IsVisible();
    if (!rowSeen)
        return -1;
    // Buttons are tried in index order and the first rectangle holding the point wins.
    for (std::int32_t i = 0; i < kMessageButtonCount; ++i) {
        DxSprite* sprite = m_sprites[static_cast<std::size_t>(i)];
        if (!sprite || !sprite->IsVisible())
            continue;
        kestrel::Rect rect;
        sprite->GetScreenRect(rect);
        if (rect.Contains(x, y))
            return i;
    }
    return -1;
}

void MessageButtons::SetShown(std::int32_t button, bool shown)
{
    // `button` must be 0-4, because it indexes the array directly.
    DxSprite* sprite = m_sprites[static_cast<std::size_t>(button)];
    if (!sprite || sprite->IsVisible() == shown)
        return;
    if (shown)
        sprite->Show();
    else
        sprite->Hide();
}

bool MessageButtons::IsShown(std::int32_t button) const
{
    DxSprite* sprite = m_sprites[static_cast<std::size_t>(button)];
    return sprite && sprite->IsVisible();
}

void MessageButtons::Light(std::int32_t button)
{
    for (std::int32_t i = 0; i < kMessageButtonCount; ++i) {
        DxSprite* sprite = m_sprites[static_cast<std::size_t>(i)];
        // For example, Light(2) sets button 2 to 255 and the other four to 128, while Light(-1)
        // matches no index, so all five go dim.
        const std::int16_t level = i == button ? kButtonLit : kButtonDim;
        if (sprite && sprite->Blend().level != level)
            sprite->SetBlendLevel(level);
    }
}

void MessageButtons::Dim(std::int32_t button)
{
    DxSprite* sprite = m_sprites[static_cast<std::size_t>(button)];
    if (sprite && sprite->Blend().level != kButtonDim)
        sprite->SetBlendLevel(kButtonDim);
}

std::int16_t MessageButtons::Level(std::int32_t button) const
{
    DxSprite* sprite = m_sprites[static_cast<std::size_t>(button)];
    // Before Create there is no sprite, so the level reads 0.
    return sprite ? sprite->Blend().level : 0;
}

// --- the screen -----------------------------------------------------------------

GameScreen::GameScreen(DxDraw::DxDrawGroup& parent, DxDraw::DxSurface* system) : m_parent(parent), m_system(system)
{
    // Everything made here hangs under the layer row or the top group, so
    // deleting those two takes it all, whatever was made before a failure.
    auto row = MakeView<DxDraw::DxDrawGroup>();
    // Index in m_layers is the layer number: layer 0 gets the screen sprite, and kTopLayer (23)
    // gets the message window.
    for (auto& layer : m_layers) {
        layer = new DxDraw::DxDrawGroup;
        row->AddChild(layer);
    }
    auto top = MakeView<DxDraw::DxDrawGroup>();

    // The screen shows black until the first Present.
    m_screenSprite = OpaqueSprite(kBlack);
    m_layers[0]->AddChild(m_screenSprite);

    DxDraw::DxSurface* back = DxDraw::CreateSurface(32);
    // The back buffer is handed to m_backBuffer before Create is checked, so it is freed when
    // either check throws.
    m_backBuffer.reset(back);
    if (!back || !back->Create(kScreenWidth, kScreenHeight))
        throw std::bad_alloc();
    back->Fill(nullptr, kBlack, 255);

    m_black = OpaqueSprite(kBlack);
    m_black->Hide();
    top->AddChild(m_black);
    m_white = OpaqueSprite(kWhite);
    m_white->Hide();
    top->AddChild(m_white);

    // The window is made hidden with a fading appearance, and the buttons are built inside it only
    // after it is in its layer.
    m_window = DxDraw::CreateGameMessageWindow();
    m_window->SetAppearance(DxDraw::Appearance::Fade);
    m_window->Hide();
    m_layers[kTopLayer]->AddChild(m_window);
    m_buttons.Create(*m_window, system);

    // Until this point the parent holds nothing, so a throw earlier leaves it untouched.
    m_row = row.release();
    m_parent.AddChild(m_row);
    m_top = top.release();
    m_parent.AddChild(m_top);
}

GameScreen::~GameScreen()
{
    // The body runs before the members are destroyed, so the groups holding sprites that draw from
    // the back buffer are gone before m_backBuffer frees it.
    if (m_top)
        m_top->Delete();
    if (m_row)
        m_row->Delete();
}

void GameScreen::OpenWindow()
{
    // A visible window whose animation is still running (for example one that is closing) is
    // opened again and waited for.
    if (m_window->IsVisible() && !m_window->Animation())
        return;
    m_buttons.SetRowShown(false);
    // If StepFrame throws while waiting, the next line never runs and the row stays hidden.
    DxDraw::WaitForTask(m_window->Open(), [] { kestrel::StepFrame(); });
    m_buttons.SetRowShown(true);
}

void GameScreen::CloseWindow()
{
    m_buttons.SetRowShown(false);
    m_window->CloseAndWait();
}

void GameScreen::ShowWindowNow()
{
    // No animation: the window and its buttons appear in the same frame.
    m_window->ShowNow();
    m_buttons.SetRowShown(true);
}

void GameScreen::Present()
{
    // The whole back buffer is copied at 0,0, and the content is then flagged as changed.
    m_screenSprite->Blt(0, 0, m_backBuffer.get(), nullptr, nullptr, nullptr);
    m_screenSprite->MarkChanged(DxDraw::kChangedContent);
}

void GameScreen::FillAndPresent(std::uint32_t colour)
{
    m_backBuffer->Fill(nullptr, colour, 255);
    Present();
}

void GameScreen::ShowPendingPicture(bool effects)
{
    // With nothing composed, the only effect is that pending is cleared.
    if (pending & kPendingComposed) {
        if (effects) {
            // A temporary sprite shows the whole back buffer (null cell) at opacity 0, and the
            // view removes it when the block ends, including on a throw.
            auto fade = MakeView<DxSprite>(kBlendOpacity);
            fade->SetSurface(m_backBuffer.get());
            fade->SetCell(nullptr);
            fade->SetBlendLevel(0);
            m_layers[0]->AddChild(fade.get());
            // Coming from a flat fill, levels 0, 2, …, 254 give 128 frames; otherwise 0, 16, …,
            // 240 give 16 frames. The Present that follows completes the picture.
            const std::int32_t step = (pending & kPendingFromFlat) ? 2 : 16;
            ForEachFadeLevel(0, step, [&](std::int16_t level) {
                fade->SetBlendLevel(level);
                kestrel::StepFrame();
            });
        }
        Present();
    }
    // Both bits are cleared even when nothing was composed.
    pending = 0;
}

void GameScreen::FadeToBlack(bool effects)
{
    if (effects) {
        // The sprite goes back to a plain copy whichever way the fade ends.
        struct Restore {
            DxSurfaceSprite32& sprite;
            ~Restore()
            {
                sprite.SetBlendFlags(0);
                sprite.SetBlendLevel(32);
            }
        } restore{*m_screenSprite};
        m_screenSprite->SetBlendFlags(kBlendOpacity);
        // Levels 255, 253, …, 1 make 128 frames; the next step, -1, ends the loop.
        ForEachFadeLevel(255, -2, [&](std::int16_t level) {
            m_screenSprite->SetBlendLevel(level);
            kestrel::StepFrame();
        });
    }
    // Without effects this fill is the whole transition; with them it replaces the faded-out
    // picture with a plain black one.
    FillAndPresent(kBlack);
}

void GameScreen::FadeToWhite(bool effects)
{
    if (effects) {
        struct Restore {
            DxSurfaceSprite32& sprite;
            ~Restore()
            {
                sprite.Hide();
                sprite.SetBlendFlags(0);
            }
        } restore{*m_white};
        m_white->SetBlendFlags(kBlendOpacity);
        m_white->SetBlendLevel(0);
        m_white->Show();
        // Levels 0, 2, …, 254 make 128 frames.
        ForEachFadeLevel(0, 2, [&](std::int16_t level) {
            m_white->SetBlendLevel(level);
            kestrel::StepFrame();
        });
    }
    // Restore has already hidden the white sprite when its block ended, but no frame is stepped
    // before this white fill is presented.
    FillAndPresent(kWhite);
}

} // namespace TextScript
