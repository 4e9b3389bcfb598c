// The game screen a run draws on: a row of 24 layer groups and a top group,
// the screen sprite in layer 0 over its own picture, the back-buffer picture
// new pictures are composed into, full-screen black and white sprites, and
// the message window with its five buttons in layer 23.
//
// Pictures are composed into the back buffer and shown later: *presenting*
// copies the back buffer into the screen sprite's picture. The transitions
// between what is shown and what is composed step one frame at a time with
// StepFrame, so they may end with a ScriptException; every temporary sprite
// goes with it.
#pragma once

#include "dxdraw/sprite.h"
#include "dxdraw/surface.h"
#include "dxdraw/view.h"
#include "message/message_window.h"

#include <array>
#include <cstdint>

namespace TextScript {

inline constexpr std::int32_t kLayerCount = 24;
inline constexpr std::int32_t kTopLayer = 23;
inline constexpr std::int32_t kScreenWidth = 800;
inline constexpr std::int32_t kScreenHeight = 600;

// Pending-transition bits.
inline constexpr std::uint32_t kPendingFromFlat = 0x1;   // the last picture was a black or white fill
inline constexpr std::uint32_t kPendingComposed = 0x2;   // a composed picture waits to be shown

// Blend flags of the sprites the game makes.
inline constexpr std::uint32_t kBlendOpacity = 0x2;         // constant opacity at the level
inline constexpr std::uint32_t kBlendAlphaTimesLevel = 0x10002; // source alpha times the level
inline constexpr std::uint32_t kBlendAlphaCopy = 0x10000;   // copy with source alpha

inline constexpr std::int16_t kButtonLit = 255;
inline constexpr std::int16_t kButtonDim = 128;

enum MessageButton : std::int32_t {
    kButtonBacklog = 0,
    kButtonSkip = 1,
    kButtonAuto = 2,
    kButtonSave = 3,
    kButtonLoad = 4,
};

// The message window's buttons: sprites over the "SYSTEM" picture in a row
// group inside the window, so they hide with it; the row is hidden while
// the window opens or closes, and appears with the text.
class MessageButtons {
public:
    MessageButtons() = default;
    // Makes the row and its sprites in the window (dim, shown).
    void Create(DxDraw::DxDrawGroup& window, DxDraw::DxSurface* system);
    void SetRowShown(bool shown);

    // The shown button under a screen point, or -1.
    std::int32_t HitTest(std::int32_t x, std::int32_t y) const;
    void SetShown(std::int32_t button, bool shown);
    bool IsShown(std::int32_t button) const;
    // Lights one button and dims the others (-1 dims them all).
    void Light(std::int32_t button);
    void Dim(std::int32_t button);
    std::int16_t Level(std::int32_t button) const;

private:
    DxDraw::DxDrawGroup* m_row = nullptr;         // owned by the window
    std::array<DxDraw::DxSprite*, 5> m_sprites{}; // owned by the row
    std::array<DxDraw::AnimCell, 5> m_cells{};
};

class GameScreen {
public:
    // Builds everything in `parent` (the screen's group); the message window
    // is made hidden, in the settings' face and colours; `system` is the
    // shared "SYSTEM" picture (borrowed; may be null).
    GameScreen(DxDraw::DxDrawGroup& parent, DxDraw::DxSurface* system);
    // Takes everything off the screen.
    ~GameScreen();
    GameScreen(const GameScreen&) = delete;
    GameScreen& operator=(const GameScreen&) = delete;

    DxDraw::DxDrawGroup& Layer(std::int32_t index) const { return *m_layers[static_cast<std::size_t>(index)]; }
    DxDraw::DxDrawGroup& Top() const { return *m_top; }
    DxDraw::DxDrawGroup& Parent() const { return m_parent; }
    DxDraw::DxSurfaceSprite32& ScreenSprite() const { return *m_screenSprite; }
    DxDraw::DxSurface& BackBuffer() const { return *m_backBuffer; }
    DxDraw::MessageWindow& Window() const { return *m_window; }
    MessageButtons& Buttons() { return m_buttons; }
    DxDraw::DxSurface* System() const { return m_system; }

    std::uint32_t pending = kPendingFromFlat;

    // The message window's openings and closings, with its buttons.
    void OpenWindow();
    void CloseWindow();
    void ShowWindowNow();

    // Copies the back buffer into the screen sprite's picture.
    void Present();
    // Fills the back buffer with an opaque colour (0xRRGGBB) and presents it.
    void FillAndPresent(std::uint32_t colour);

    // Shows a composed picture that waits: with effects, a copy of the back
    // buffer fades in over the screen (2 levels a frame coming from black or
    // white, else 16), then it is presented. Clears both pending bits.
    void ShowPendingPicture(bool effects);
    // The screen goes black: with effects the screen sprite fades out first
    // (2 levels a frame from 255).
    void FadeToBlack(bool effects);
    // The screen goes white: with effects the white sprite fades in first.
    void FadeToWhite(bool effects);

private:
    DxDraw::DxDrawGroup& m_parent;
    DxDraw::DxSurface* m_system;
    DxDraw::DxDrawGroup* m_row = nullptr;
    std::array<DxDraw::DxDrawGroup*, kLayerCount> m_layers{};
    DxDraw::DxDrawGroup* m_top = nullptr;
    DxDraw::DxSurfaceSprite32* m_screenSprite = nullptr;
    DxDraw::SurfacePtr m_backBuffer;
    DxDraw::DxSurfaceSprite32* m_black = nullptr;
    DxDraw::DxSurfaceSprite32* m_white = nullptr;
    DxDraw::MessageWindow* m_window = nullptr;
    MessageButtons m_buttons;
};

// Levels of a fade: from `from` by `step` (negative to go down) while the
// level stays within 0-255; each level is one frame.
template <class Body>
void ForEachFadeLevel(std::int32_t from, std::int32_t step, Body&& body)
{
    for (std::int32_t level = from; level >= 0 && level <= 255; level += step)
        body(static_cast<std::int16_t>(level));
}

} // namespace TextScript
