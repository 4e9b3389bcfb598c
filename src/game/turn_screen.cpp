// The turn screen: the screen goes black, the turn's caption fades in and out
// over its picture, then up to four picture buttons stand over the turn
// background in a layout chosen by the variables A010 to D010; the button
// clicked gives the key of the judge-table lookup.
#include "core/format.h"
#include "dxdraw/picture/picture.h"
#include "game/commands.h"
#include "message/message_view.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

#include <algorithm>
#include <array>
#include <vector>

namespace TextScript {

using DxDraw::MakeView;
using DxDraw::ViewPtr;

namespace {

// ExecuteTurnScreen first readies the run's screen: it hides the text window, fades to black,
// blits the select background onto the screen sprite and then hides that sprite. Next it calls
// ShowTurnCaption and ChooseButton, which add their sprites to the run screen's parent group. The
// key ChooseButton returns becomes a jump through the group's judge table, unless a debug jump is
// waiting. TurnButton holds a button's picture name, x, horizontal hit span and key. Layout picks
// which of the six buttons appear, and PlacedButton adds their pictures, sprite and lit state. A
// local guard restores the screen sprite on every way out.
constexpr std::int32_t kButtonY = 197;
// Buttons are hit from y 197 up to, but not including, 497: a band 300 pixels tall shared by every
// button.
constexpr std::int32_t kButtonBottom = 497;
constexpr std::int32_t kCaptionY = 284;
// Matches the 32-pixel font the caption view is given.
constexpr std::int32_t kCaptionHeight = 32;

struct TurnButton {
    std::u16string_view picture; // "AB", "A", ...
    std::int32_t x;
    std::int32_t hitLeft;
    std::int32_t hitRight;
    // Single buttons give keys 1 to 4 (A to D), the pairs AB 5 and CD 6. A single is 170 wide and
    // a pair 356, which is two singles with their 16-pixel gap.
    std::int32_t key;
};

constexpr TurnButton kAB{u"AB", 36, 36, 392, 5};
constexpr TurnButton kCD{u"CD", 408, 408, 764, 6};
constexpr TurnButton kA{u"A", 36, 36, 206, 1};
constexpr TurnButton kB{u"B", 222, 222, 392, 2};
constexpr TurnButton kC{u"C", 408, 408, 578, 3};
constexpr TurnButton kD{u"D", 594, 594, 764, 4};

// A sprite showing a picture it owns, with source alpha times a level.
ViewPtr<DxDraw::DxSprite> PictureSprite(DxDraw::SurfacePtr picture, std::uint32_t blendFlags)
{
    auto sprite = MakeView<DxDraw::DxSprite>(blendFlags);
    // The surface's ownership passes to the sprite, so the returned sprite alone keeps it alive.
    sprite->SetSurface(picture.release(), DxDraw::SurfaceOwnership::Owned);
    sprite->SetCell(nullptr);
    return sprite;
}

DxDraw::SurfacePtr LoadTurnPicture(ScriptStateGroup_App& group, std::u16string_view name)
{
    // MissingPicture::NotAllowed is passed for every turn picture.
    return DxDraw::SurfacePtr(DxDraw::LoadPicture(*group.Resources().data, name, DxDraw::MissingPicture::NotAllowed));
}

struct PlacedButton {
    TurnButton button;
    // The pictures outlive the sprite that shows them.
    DxDraw::SurfacePtr normal;
    DxDraw::SurfacePtr highlighted;
    ViewPtr<DxDraw::DxSprite> sprite;
    // Records which picture the sprite shows, so the surface is switched only when the state
    // changes.
    bool lit = false;
};

// The caption's fade with the turn picture: in, a pause, out, a pause.
void ShowTurnCaption(ScriptStateGroup_App& group, DxDraw::DxDrawGroup& root)
{
    // TURN counts from 0, so a TURN of 0 shows 1; %2d pads the number to two places.
    const std::int32_t turn = Variables().Value(u"TURN", 0);
    const std::u16string caption = kestrel::Format(u"ターン%2d", turn + 1);
    // The view is 16 pixels per unit of DisplayWidth, half the 32-pixel font height.
    const std::int32_t width = DisplayWidth(caption) * 16;

    auto background = PictureSprite(LoadTurnPicture(group, u"turnbg"), kBlendAlphaTimesLevel);
    background->SetBlendLevel(0);
    root.AddChild(background.get());

    auto text = MakeView<DxDraw::DxMessView2>(width, kCaptionHeight);
    const std::u16string face(kestrel::Settings().FontNameView());
    text->SetFont(32, 0, face.c_str());
    text->SetStyleFlags(text->GetStyleFlags() | DxDraw::kTextAntiAliased);
    text->ShowMessage(0, 0xFFFFFF, 0, caption, nullptr, nullptr);
    text->SetBlendFlags(kBlendAlphaTimesLevel);
    text->SetBlendLevel(0);
    // Centred across the screen: (kScreenWidth - width) / 2.
    text->SetPosition((kScreenWidth - width) / 2, kCaptionY);
    root.AddChild(text.get());

    // The picture and the caption share each level, so they fade together.
    auto fade = [&](std::int32_t from, std::int32_t step) {
        ForEachFadeLevel(from, step, [&](std::int16_t level) {
            background->SetBlendLevel(level);
            text->SetBlendLevel(level);
            kestrel::StepFrame();
        });
    };
    fade(0, 15);
    kestrel::WaitInputTimeout(2000, 3);
    fade(255, -15);
    kestrel::WaitInputTimeout(500, 3);
}

// ab stands for A010 or B010 being set, cd for C010 or D010. A set pair replaces its two single
// buttons with one wide button in the same span.
std::vector<TurnButton> Layout(bool ab, bool cd)
{
    if (ab && cd)
        return {kAB, kCD};
    if (ab)
        return {kAB, kC, kD};
    if (cd)
        return {kA, kB, kCD};
    return {kA, kB, kC, kD};
}

std::int32_t ChooseButton(ScriptStateGroup_App& group, DxDraw::DxDrawGroup& root)
{
    auto background = PictureSprite(LoadTurnPicture(group, u"select/selbg"), 0);
    root.AddChild(background.get());

    VariableTable& variables = Variables();
    // Any nonzero value counts; a missing variable reads as 0.
    const bool ab = variables.Value(u"A010", 0) != 0 || variables.Value(u"B010", 0) != 0;
    const bool cd = variables.Value(u"C010", 0) != 0 || variables.Value(u"D010", 0) != 0;
    std::vector<PlacedButton> buttons;
    for (const TurnButton& button : Layout(ab, cd)) {
        PlacedButton placed;
        placed.button = button;
        placed.normal = LoadTurnPicture(group, kestrel::Format(u"select/SEL_%s_0", button.picture));
        placed.highlighted = LoadTurnPicture(group, kestrel::Format(u"select/SEL_%s_1", button.picture));
        placed.sprite = MakeView<DxDraw::DxSprite>(kBlendAlphaCopy);
        placed.sprite->SetSurface(placed.normal.get());
        placed.sprite->SetCell(nullptr);
        placed.sprite->SetPosition(button.x, kButtonY);
        root.AddChild(placed.sprite.get());
        // Moving the PlacedButton moves only the smart pointers, so the surfaces the sprite points
        // at stay where they are.
        buttons.push_back(std::move(placed));
    }

    const PlayerWaitScope waiting(PlayerWait::Turn);
    Game().pages.NoteChoice();
    // The lit button is the one under the pointer, or the one the arrow keys
    // moved to (left to right, wrapping) since the pointer last moved; a
    // click or Enter takes it.
    std::sort(buttons.begin(), buttons.end(),
        [](const PlacedButton& a, const PlacedButton& b) { return a.button.hitLeft < b.button.hitLeft; });
    // After sorting by hitLeft, the indices run left to right, which the arrow keys rely on.
    const auto count = static_cast<std::int32_t>(buttons.size());
    std::int32_t keyedTo = -1; // -1: the pointer decides
    std::int32_t pointerX = kestrel::Input().x;
    std::int32_t pointerY = kestrel::Input().y;
    for (;;) {
        kestrel::StepFrame();
        const kestrel::InputState& input = kestrel::Input();
        // A pointer move or any mouse press hands control back to the pointer.
        if (input.x != pointerX || input.y != pointerY || (input.pressed & kestrel::kMouseButtons)) {
            pointerX = input.x;
            pointerY = input.y;
            keyedTo = -1;
        }
        const std::uint32_t keys = input.repeat | input.pressed;
        if (count > 0 && (keys & (kestrel::IN_LEFT | kestrel::IN_RIGHT | kestrel::IN_UP | kestrel::IN_DOWN))) {
            // With no keyed button yet, the arrows start from the button the pointer lights.
            std::int32_t from = keyedTo;
            for (std::int32_t i = 0; i < count && from < 0; ++i) {
                if (buttons[static_cast<std::size_t>(i)].lit)
                    from = i;
            }
            const std::int32_t step = (keys & (kestrel::IN_RIGHT | kestrel::IN_DOWN)) ? 1 : -1;
            // With four buttons and button 3 lit, right gives (3 + 1 + 4) % 4 = 0, and left from 0
            // gives 3. With nothing lit, right starts at 0 and left at count - 1. The count > 0
            // test keeps the modulo off zero.
            keyedTo = from < 0 ? (step > 0 ? 0 : count - 1) : (from + step + count) % count;
        }
        PlacedButton* lit = nullptr;
        for (std::int32_t i = 0; i < count; ++i) {
            PlacedButton& placed = buttons[static_cast<std::size_t>(i)];
            // The pointer test is half-open on every side, so x = 206 is outside A's hit span (36
            // to 206).
            const bool over = keyedTo >= 0 ? i == keyedTo
                                           : input.x >= placed.button.hitLeft && input.x < placed.button.hitRight &&
                                                 input.y >= kButtonY && input.y < kButtonBottom;
            if (over != placed.lit) {
                placed.lit = over;
                placed.sprite->SetSurface(over ? placed.highlighted.get() : placed.normal.get());
                placed.sprite->SetCell(nullptr);
            }
            if (over)
                lit = &placed;
        }
        // Only a fresh press counts. Enter takes the keyed button, or the pointer's when no key
        // was used.
        if (lit && (input.pressed & (kestrel::IN_MOUSE_L | kestrel::IN_ENTER)))
            return lit->button.key;
    }
}

} // namespace

ScriptStateNode* ExecuteTurnScreen(ScriptStateNode_App& node)
{
    ScriptStateGroup_App& group = node.Group();
    GameScreen& screen = group.ScreenOfRun();
    DxDraw::DxDrawGroup& root = screen.Parent();

    EnableWaitItems();
    CancelRushForMenu(screen);
    screen.Window().Hide();
    Game().play.textShown = false;

    screen.FadeToBlack(true);
    // The screen is marked pending from flat, and the scene state is recorded as plain black with
    // no overlay.
    screen.pending |= kPendingFromFlat;
    Game().scenes.screen = {kScreenBlack, {}};
    Game().scenes.overlay = {};
    {
        // The surface is scoped to the blit, so it is freed right after its pixels are copied.
        DxDraw::SurfacePtr background = LoadTurnPicture(group, u"select/selbg");
        screen.ScreenSprite().Blt(0, 0, background.get(), nullptr, nullptr, nullptr);
    }
    screen.ScreenSprite().Hide();
    // The screen sprite comes back whichever way the turn screen ends.
    struct ShowScreenAgain {
        GameScreen& screen;
        ~ShowScreenAgain()
        {
            // Filled black first, so the select background drawn above never shows when the sprite
            // comes back.
            screen.ScreenSprite().Fill(nullptr, 0x000000, 255);
            screen.ScreenSprite().Show();
        }
    } showAgain{screen};

    ShowTurnCaption(group, root);
    const std::int32_t key = ChooseButton(group, root);
    // The wait items are greyed only after a choice; an exception out of ChooseButton skips this.
    GreyWaitItems();

    // A pending debug jump takes precedence over the judge table.
    if (ScriptStateNode* jump = TakeDebugJump(group))
        return jump;
    return group.JudgeJump(key);
}

} // namespace TextScript
