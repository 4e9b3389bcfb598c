/*
 * Draws the yes/no question and the timed notice over the game screen. Each prompt builds a
 * PromptSprites: a half-transparent frame cut from DxDraw::Messages().iconSurface and a 720-wide
 * text view, both added to the screen group and removed when the prompt returns. A FontChangeWatch
 * takes the font-changed flag each frame so the prompt can redraw in the new font, and raises the
 * flag again afterwards. A PlayerWaitScope marks what the player is awaited for while the prompt
 * is up.
 */
#include "game/prompts.h"
#include "game/game_state.h"

#include "dxdraw/screen.h"
#include "game/game_screen.h"
#include "message/message_view.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

#include <array>

namespace TextScript {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::int16_t kHalf = 128;
constexpr std::int32_t kViewWidth = 720;

// A prompt's frame (a part of the SYSTEM picture) and its text view, on top
// of everything the screen holds; both go with the prompt.
class PromptSprites {
public:
    PromptSprites(const kestrel::Rect& frameSource, std::int32_t frameY, std::int32_t viewHeight,
        std::int32_t viewY, std::uint32_t extraStyle)
        : m_cell{static_cast<std::int16_t>(frameSource.Width()), static_cast<std::int16_t>(frameSource.Height()), 0,
              0, frameSource},
          m_extraStyle(extraStyle)
    {
        DxDraw::DxDrawGroup* parent = kestrel::App().screen;
        m_frame = DxDraw::MakeView<DxDraw::DxSprite>(kBlendAlphaTimesLevel);
        m_frame->SetSurface(DxDraw::Messages().iconSurface);
        m_frame->SetCell(&m_cell);
        m_frame->SetBlendLevel(kHalf);
        m_frame->SetPosition(108, frameY);
        m_view = DxDraw::MakeView<DxDraw::DxMessView2>(kViewWidth, viewHeight);
        m_view->SetPosition(40, viewY);
        ApplyFont();
        // Without a screen group the sprites are made but shown nowhere.
        if (parent) {
            parent->AddChild(m_frame.get());
            parent->AddChild(m_view.get());
        }
    }

    DxDraw::DxMessView2& View() { return *m_view; }

    void ApplyFont()
    {
        const std::u16string face(kestrel::Settings().FontNameView());
        m_view->SetFont(32, 0, face.c_str());
        // ApplyFont sets the font before adding the style bits, so the extra bits are applied
        // again after every font change.
        m_view->SetStyleFlags(m_view->GetStyleFlags() | m_extraStyle);
    }

    std::int32_t TextWidth(std::u16string_view text)
    {
        DxDraw::TextStyle& style = m_view->Style();
        // Begin and End bracket the measurement on this view.
        style.Begin(m_view.get());
        const std::int32_t width = style.TextWidth(text);
        style.End();
        return width;
    }

    void Draw(std::u16string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour)
    {
        m_view->SetCursor(x, y);
        m_view->ShowMessage(0, colour, 0, text, nullptr, nullptr);
    }

    void DrawCentred(std::u16string_view text, std::uint32_t colour)
    {
        // Centring in the 720-wide view: a text 200 wide starts at x 260; integer division rounds
        // an odd remainder down.
        Draw(text, (kViewWidth - TextWidth(text)) / 2, 0, colour);
    }

private:
    DxDraw::AnimCell m_cell;
    std::uint32_t m_extraStyle;
    DxDraw::ViewPtr<DxDraw::DxSprite> m_frame;
    DxDraw::ViewPtr<DxDraw::DxMessView2> m_view;
};

// Takes the font-changed flag while a prompt runs and raises it again when
// the prompt ends, so that the text under it is drawn again too.
class FontChangeWatch {
public:
    ~FontChangeWatch()
    {
        // The flag is raised again only if this prompt took it, so a font change seen during the
        // prompt still reaches the screen underneath.
        if (m_consumed)
            kestrel::SettingsChangedFlags() |= kestrel::kChangedFontName;
    }
    bool Take()
    {
        std::uint32_t& flags = kestrel::SettingsChangedFlags();
        if (!(flags & kestrel::kChangedFontName))
            return false;
        // Clearing the bit stops the same change from being taken again on the next frame.
        flags &= ~kestrel::kChangedFontName;
        m_consumed = true;
        return true;
    }

private:
    bool m_consumed = false;
};

struct Answer {
    std::u16string_view text;
    std::int32_t viewX;
    kestrel::Rect hit; // on screen
};

} // namespace

bool AskYesNo(std::u16string_view question)
{
    PromptSprites prompt({72, 240, 656, 322}, 148, 126, 152, DxDraw::kTextAntiAliased | DxDraw::kTextProportional);
    const std::array<Answer, 2> answers{
        Answer{u"はい", 264, {304, 190, 304 + 16 * 2, 230}},
        Answer{u"いいえ", 360, {400, 190, 400 + 16 * 3, 230}},
    };
    std::int32_t highlighted = -1;
    auto drawAnswer = [&](std::int32_t i) {
        const Answer& answer = answers[static_cast<std::size_t>(i)];
        // The strip cleared before the redraw is 32 pixels per character from the answer's x, rows
        // 42 to 84; a two-character answer clears 64 pixels.
        const kestrel::Rect line{answer.viewX, 42, answer.viewX + 16 * 2 * static_cast<std::int32_t>(answer.text.size()), 84};
        prompt.View().Fill(&line, 0, 0);
        prompt.Draw(answer.text, answer.viewX, 42, i == highlighted ? kRed : kWhite);
    };
    auto drawAll = [&] {
        prompt.View().ClearText(0);
        prompt.DrawCentred(question, kWhite);
        drawAnswer(0);
        drawAnswer(1);
    };
    drawAll();
    FontChangeWatch fonts;
    const PlayerWaitScope waiting(PlayerWait::Question);
    // The answer in red is the one under the pointer, or the one the arrow
    // keys moved to since the pointer last moved; a click or Enter takes
    // it, Escape answers No.
    bool keyed = false;
    std::int32_t pointerX = kestrel::Input().x;
    std::int32_t pointerY = kestrel::Input().y;
    constexpr std::uint32_t kArrows = kestrel::IN_UP | kestrel::IN_DOWN | kestrel::IN_LEFT | kestrel::IN_RIGHT;
    for (;;) {
        kestrel::StepFrame();
        // A font change rebuilds the font and redraws the question and both answers.
        if (fonts.Take()) {
            prompt.ApplyFont();
            drawAll();
        }
        const kestrel::InputState& input = kestrel::Input();
        if (input.x != pointerX || input.y != pointerY || (input.pressed & kestrel::kMouseButtons)) {
            pointerX = input.x;
            pointerY = input.y;
            keyed = false;
        }
        std::int32_t lit = highlighted;
        if (input.pressed & kArrows) {
            keyed = true;
            // Any arrow toggles between the two answers; with none lit, the first one (yes)
            // lights.
            lit = highlighted < 0 ? 0 : 1 - highlighted;
        } else if (!keyed) {
            // When not keyed, the pointer alone decides, and outside both hit rects neither answer
            // is red.
            lit = -1;
            for (std::int32_t i = 0; i < 2; ++i) {
                if (answers[static_cast<std::size_t>(i)].hit.Contains(input.x, input.y))
                    lit = i;
            }
        }
        // Only the answers whose colour changed are redrawn.
        if (lit != highlighted) {
            const std::int32_t previous = highlighted;
            highlighted = lit;
            if (previous >= 0)
                drawAnswer(previous);
            if (lit >= 0)
                drawAnswer(lit);
        }
        // A click or Enter with nothing lit is ignored; Escape answers no whatever is lit.
        if (highlighted >= 0 && (input.pressed & (kestrel::IN_MOUSE_L | kestrel::IN_ENTER)))
            return highlighted == 0;
        if (input.pressed & kestrel::IN_ESCAPE)
            return false;
    }
}

void ShowNotice(std::u16string_view text, std::uint32_t milliseconds)
{
    PromptSprites prompt({72, 240, 656, 282}, 340, 42, 344, DxDraw::kTextAntiAliased);
    prompt.DrawCentred(text, kWhite);
    FontChangeWatch fonts;
    const PlayerWaitScope waiting(PlayerWait::Notice);
    auto redrawOnFontChange = [&] {
        if (fonts.Take()) {
            prompt.ApplyFont();
            prompt.View().ClearText(0);
            prompt.DrawCentred(text, kWhite);
        }
    };
    // The input that made the notice (a click on a button) is let go first.
    while (kestrel::Input().held != 0) {
        kestrel::StepFrame();
        redrawOnFontChange();
    }
    // The font flag is no longer taken from here, so a change during the timed wait stays set for
    // the screen underneath.
    kestrel::WaitInputTimeout(milliseconds, 1);
}

} // namespace TextScript
