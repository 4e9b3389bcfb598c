// The message window: a group holding a translucent background and the text
// view, opened and closed with a fade or a wipe, each step one frame of an
// action task. MessageWindow is the game's own, coloured by the settings.
#pragma once

#include "dxdraw/act/act.h"
#include "dxdraw/sprite.h"
#include "message/message_view.h"

#include <cstdint>
#include <string_view>

namespace DxDraw {

// How the window appears and goes.
enum class Appearance : std::int32_t {
    None = 0,           // at once
    Fade = 1,           // the background's level in steps of 2 a frame
    HorizontalWipe = 2, // from a strip at the centre, 8 pixels a side a frame
    VerticalWipe = 3,
};

class DxMessWindow : public DxDrawGroup {
public:
    // A background of width x height (opaque black at opacity 128) and a
    // text view inside the margins; anti-aliased text when asked.
    DxMessWindow(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t right, std::int32_t top,
        std::int32_t bottom, bool antiAliased);
    ~DxMessWindow() override;

    // Tasks that open and close the window with its appearance, one step a
    // frame; the caller runs them (in a list, or WaitForTask) and frees them.
    // A new one ends the one still running, and starts from where that left
    // the window.
    ACT* Open();
    ACT* Close();
    // Runs the closing to its end, a frame a step.
    void CloseAndWait();
    // Opens at once (no animation).
    void ShowNow();

    void SetAppearance(Appearance appearance) { m_appearance = appearance; }
    Appearance GetAppearance() const { return m_appearance; }
    DxSurfaceSprite32* Background() const { return m_background; }
    DxMessView2* View() const { return m_view; }
    // The background's own level (its opacity when open).
    void SetOpacity(std::int16_t level);
    std::int16_t Opacity() const { return m_level; }
    // The task opening or closing the window now, or null.
    ACT* Animation() const { return m_animation; }

private:
    friend struct WindowAnimation;

    ACT* Animate(bool opening);
    // Background cell, position and level as they are when open.
    void RestoreBackground();
    void SetStrip(std::int32_t first, std::int32_t last);

    DxSurfaceSprite32* m_background = nullptr;
    DxMessView2* m_view = nullptr;
    Appearance m_appearance = Appearance::None;
    std::int16_t m_level = 128;
    std::int32_t m_width;
    std::int32_t m_height;
    ACT* m_animation = nullptr;
    // The visible part of the background during a wipe: [first, last) along
    // the wipe's axis.
    std::int32_t m_stripFirst = 0;
    std::int32_t m_stripLast = 0;
};

// The game's window: the background in the settings' base colour at their
// opacity.
class MessageWindow : public DxMessWindow {
public:
    using DxMessWindow::DxMessWindow;
    // Colours the background from the settings' BaseColor (red, green, blue,
    // opacity).
    void ApplyBaseColour();
};

// The game's message window: 800 x 200 at (0, 400), margins 8, 24, 44 and 16,
// anti-aliased 32-pixel text with 3 pixels between lines in the configured
// face and proportional widths, coloured by the settings.
MessageWindow* CreateGameMessageWindow();
// Sets the configured face on the game window's view again (after the
// setting changed).
void ApplyGameFont(DxMessView2& view);

// The full-screen text view of the backlog: 576 x 600 at (124, 0), 24-pixel
// anti-aliased text with proportional widths; `interruption` is called
// before each character's wait.
DxMessView2* CreateBacklogView(CharCallback interruption, void* userData);
void ApplyBacklogFont(DxMessView2& view);

// Shows a message at the player's speed (the base delay x the message speed
// factor / 100) after `lead`, which is drawn at once (the line break that puts
// narration on the second line); when the font setting changes while it is
// drawn, the text is cleared and drawn again from its start in the new font
// (`applyFont` sets it), the lead first, so it starts on the line it started
// on. In skip mode (`skipping`) it is drawn without delays.
void ShowPacedMessage(DxMessView2& view, std::u16string_view lead, std::u16string_view text, std::uint32_t colour,
    std::uint32_t baseDelay, bool skipping, void (*applyFont)(DxMessView2&), HeroNames heroNames = HeroNames::Replace);

} // namespace DxDraw
