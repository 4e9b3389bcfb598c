// The menu of choices: one SEL line a choice (up to three in a row), drawn
// centred over a frame from the "SYSTEM" picture; the focused choice is red.
// A click on a choice, or Enter on the focused one, chooses.
#include "core/exception.h"
#include "core/format.h"
#include "game/commands.h"
#include "game/system_art.h"
#include "message/message_view.h"
#include "script/runtime.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

#include <algorithm>
#include <vector>

namespace TextScript {

using kestrel::Input;

namespace {

constexpr std::int32_t kMaxChoices = 3;
constexpr std::int32_t kFrameX = 108;
constexpr std::int32_t kFrameY = 148;
constexpr std::int16_t kFrameLevel = 128;
constexpr std::int32_t kViewX = 40;
constexpr std::int32_t kViewY = 152;
constexpr std::int32_t kViewWidth = 720;
constexpr std::int32_t kViewHeight = 126;
constexpr std::int32_t kRowHeight = 42;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;

constexpr std::u16string_view kTooManyChoices = u"SEL: 選択肢は３つまでです。";

struct Choice {
    ScriptStateNode* node = nullptr;
    std::u16string_view text;
    std::int32_t x = 0;       // in the view
    kestrel::Rect hit;        // on screen
};

void ApplyChoiceFont(DxDraw::DxMessView2& view)
{
    const std::u16string face(kestrel::Settings().FontNameView());
    view.SetFont(32, 0, face.c_str());
    view.SetStyleFlags(view.GetStyleFlags() | DxDraw::kTextAntiAliased);
}

void DrawChoice(DxDraw::DxMessView2& view, const Choice& choice, std::int32_t row, std::uint32_t colour)
{
    const kestrel::Rect line{0, row * kRowHeight, kViewWidth, (row + 1) * kRowHeight};
    view.Fill(&line, 0, 0);
    view.SetCursor(choice.x, row * kRowHeight);
    view.ShowMessage(0, colour, 0, choice.text, nullptr, nullptr);
}

std::int32_t ChoiceAt(const std::vector<Choice>& choices, std::int32_t x, std::int32_t y)
{
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].hit.Contains(x, y))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The line a choice's ".SEL" is written on, which is what the player looks
// for: the node keeps the line after its statement, and the statement runs
// over every line of its text.
std::int32_t WrittenLine(const ScriptStateNode& node, std::u16string_view text)
{
    return node.m_line - 1 - static_cast<std::int32_t>(std::count(text.begin(), text.end(), u'\n'));
}

} // namespace

std::int32_t DisplayWidth(std::u16string_view text)
{
    std::int32_t width = 0;
    for (char16_t c : text)
        width += (c >= 1 && c <= 255) || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
    return width;
}

void CancelRushForMenu(GameScreen& screen)
{
    if (!kestrel::Settings().TextSkip2)
        return;
    PlayState& play = Game().play;
    if (play.skip != SkipMode::Off) {
        play.skip = SkipMode::Off;
        screen.Buttons().Dim(kButtonSkip);
    } else if (play.autoMode) {
        play.autoMode = false;
        screen.Buttons().Dim(kButtonAuto);
    }
}

ScriptStateNode* ExecuteSelect(ScriptStateNode_App& node)
{
    ScriptStateGroup_App& group = node.Group();
    GameScreen& screen = group.ScreenOfRun();

    std::vector<Choice> choices;
    for (ScriptStateNode* n = &node; n && n->m_kind == kNodeSel; n = n->Next()) {
        if (static_cast<std::int32_t>(choices.size()) == kMaxChoices)
            throw kestrel::ScriptError2(node.m_line, kTooManyChoices);
        Choice choice;
        choice.node = n;
        choice.text = n->Argument(1).value_or(u"");
        const std::int32_t row = static_cast<std::int32_t>(choices.size());
        const std::int32_t width = DisplayWidth(choice.text) * 16;
        choice.x = (kViewWidth - width) / 2;
        const std::int32_t top = kFrameY + kRowHeight * row;
        choice.hit = width > 400 ? kestrel::Rect{choice.x + kViewX, top, choice.x + width + kViewX, top + 40}
                                 : kestrel::Rect{192, top, 608, top + 40};
        choices.push_back(choice);
    }
    const auto count = static_cast<std::int32_t>(choices.size());

    CancelRushForMenu(screen);
    screen.ShowWindowNow();
    screen.ShowPendingPicture(EffectsOn());
    EnableWaitItems();

    const DxDraw::AnimCell frameCell{static_cast<std::int16_t>(SelectFrameSource(count).Width()),
        static_cast<std::int16_t>(SelectFrameSource(count).Height()), 0, 0, SelectFrameSource(count)};
    auto frame = DxDraw::MakeView<DxDraw::DxSprite>(kBlendAlphaTimesLevel);
    frame->SetSurface(screen.System());
    frame->SetCell(&frameCell);
    frame->SetBlendLevel(kFrameLevel);
    frame->SetPosition(kFrameX, kFrameY);
    screen.Layer(kTopLayer).AddChild(frame.get());

    auto view = DxDraw::MakeView<DxDraw::DxMessView2>(kViewWidth, kViewHeight);
    view->SetPosition(kViewX, kViewY);
    ApplyChoiceFont(*view);
    screen.Layer(kTopLayer).AddChild(view.get());

    std::int32_t highlighted = -1;
    auto drawAll = [&] {
        for (std::int32_t i = 0; i < count; ++i)
            DrawChoice(*view, choices[static_cast<std::size_t>(i)], i, i == highlighted ? kRed : kWhite);
    };
    auto highlight = [&](std::int32_t choice) {
        if (choice == highlighted)
            return;
        if (highlighted >= 0)
            DrawChoice(*view, choices[static_cast<std::size_t>(highlighted)], highlighted, kWhite);
        highlighted = choice;
        if (highlighted >= 0)
            DrawChoice(*view, choices[static_cast<std::size_t>(highlighted)], highlighted, kRed);
    };
    drawAll();

    // The highlight is the keyboard's focus: the cursor keys move it, and so
    // does the mouse when it moves (a pointer resting where the menu opens
    // gives no focus). Enter takes the focused choice, a click the choice
    // under the pointer. A press seen at the menu's first frame, or of a key
    // or button held since before the menu opened, began before the player
    // could see the choices and chooses nothing.
    const kestrel::InputState& opening = Input();
    std::int32_t mouseX = opening.x;
    std::int32_t mouseY = opening.y;
    std::uint32_t armed = ~opening.held & (kestrel::IN_ENTER | kestrel::IN_MOUSE_L);
    bool firstFrame = true;
    std::int32_t chosen = -1;
    const PlayerWaitScope waiting(PlayerWait::Menu);
    Game().pages.NoteChoice();
    while (chosen < 0) {
        kestrel::StepFrame();
        std::uint32_t& changed = kestrel::SettingsChangedFlags();
        if (changed & kestrel::kChangedFontName) {
            // The message under the menu changes with the choices, not
            // with the next message.
            ApplyChoiceFont(*view);
            ApplyWindowFont(screen);
            changed &= ~kestrel::kChangedFontName;
            drawAll();
        }
        const kestrel::InputState& input = Input();
        const std::uint32_t taking = firstFrame ? 0 : input.pressed & armed;
        firstFrame = false;
        armed |= ~input.held & (kestrel::IN_ENTER | kestrel::IN_MOUSE_L);
        if (input.x != mouseX || input.y != mouseY)
            highlight(ChoiceAt(choices, input.x, input.y));
        mouseX = input.x;
        mouseY = input.y;
        if (input.repeat & kestrel::IN_DOWN)
            highlight(highlighted < 0 || highlighted + 1 == count ? 0 : highlighted + 1);
        else if (input.repeat & kestrel::IN_UP)
            highlight(highlighted <= 0 ? count - 1 : highlighted - 1);
        if (taking & kestrel::IN_MOUSE_L) {
            const std::int32_t clicked = ChoiceAt(choices, input.x, input.y);
            if (clicked >= 0) {
                highlight(clicked);
                chosen = clicked;
            }
        } else if ((taking & kestrel::IN_ENTER) && highlighted >= 0) {
            chosen = highlighted;
        }
    }
    view.reset();
    frame.reset();
    GreyWaitItems();

    if (ScriptStateNode* jump = TakeDebugJump(group))
        return jump;
    const Choice& choice = choices[static_cast<std::size_t>(chosen)];
    const std::u16string_view label = choice.node->Argument(0).value_or(u"");
    if (ScriptStateNode* target = group.FindLabel(label))
        return target;
    // The menu's first node is the one executing; the error names the line
    // of the choice whose label is missing.
    throw kestrel::ScriptError2(WrittenLine(*choice.node, choice.text), kestrel::Format(kLabelNotFound, label),
        kestrel::ScriptError2::LineOf::Thrower);
}

} // namespace TextScript
