// Text and page breaks: a message is shown at the player's speed with its
// voice, kept in the history, and the page break after it waits for the
// player (or skips, or advances by itself) with the window's buttons.
#include "core/exception.h"
#include "game/commands.h"
#include "game/game_sound.h"
#include "game/system_art.h"
#include "message/message_view.h"
#include "message/message_window.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

namespace TextScript {

using kestrel::Input;

namespace {

constexpr std::uint32_t kTextColour = 0xFFFFFF;
constexpr std::uint32_t kBaseDelay = 10;           // milliseconds a character at speed 100
constexpr std::size_t kDisplayTextUnits = 1023;    // room for 1024 with the terminator
constexpr std::uint32_t kCursorBlink = 200;        // milliseconds shown, then hidden
constexpr std::uint8_t kPresentingAsOther = 255;   // a kind no node has

bool IsVoiceNode(const ScriptStateNode* node)
{
    return node && node->m_kind == kNodeVoi;
}

// The text with "#1" and "#2" replaced by the hero names, cut to its room.
std::u16string DisplayText(std::u16string_view text)
{
    const auto& names = DxDraw::Messages().heroNames;
    std::u16string display;
    for (std::size_t i = 0; i < text.size() && display.size() < kDisplayTextUnits; ++i) {
        if (text[i] == u'#' && i + 1 < text.size() && (text[i + 1] == u'1' || text[i + 1] == u'2')) {
            display += names[text[i + 1] == u'1' ? 0 : 1];
            ++i;
            continue;
        }
        display += text[i];
    }
    if (display.size() > kDisplayTextUnits)
        display.resize(kDisplayTextUnits);
    return display;
}

// The voice beside the text, the one before it first.
std::optional<std::u16string> VoiceOf(const ScriptStateNode& text)
{
    for (const ScriptStateNode* neighbour : {text.Prev(), text.Next()}) {
        if (!IsVoiceNode(neighbour))
            continue;
        const std::u16string_view name = neighbour->Argument(0).value_or(u"");
        if (SameIgnoringCase(name, u"00"))
            return std::nullopt;
        return VariableTable::UpperCase(name);
    }
    return std::nullopt;
}

// Narration starts on the window's second line, a speaker's line (in
// brackets) on the first: what is drawn, at once, before the text. Every
// drawing of a message starts with it, the redraws after a font change too.
std::u16string_view LeadOf(std::u16string_view text)
{
    return text.starts_with(u"【") ? std::u16string_view() : std::u16string_view(u"\n");
}

void DrawWholeMessage(DxDraw::DxMessView2& view, std::u16string_view text)
{
    view.ClearText(0);
    view.SetCursor(0, 0);
    if (const std::u16string_view lead = LeadOf(text); !lead.empty())
        view.ShowMessage(0, kTextColour, 0, lead, nullptr, nullptr);
    const std::vector<DxDraw::CharItem> items = DxDraw::BuildMessageItems(text, DxDraw::HeroNames::Keep);
    view.DrawText(0, kTextColour, 0, items.data(), nullptr, nullptr);
}

// The page that starts at this page break has been read.
bool PageRead(std::int32_t page)
{
    return PageHasFlag(page) && Game().global.flags.Test(page);
}

bool SkipButtonShown(std::int32_t nextPage)
{
    return PageRead(nextPage) || !kestrel::Settings().TextSkip1;
}

// Acts on a window button; true when the wait ends.
bool PressButton(ScriptStateGroup_App& group, std::int32_t button)
{
    GameScreen& screen = group.ScreenOfRun();
    GameScreens* screens = group.Resources().screens;
    PlayState& play = Game().play;
    switch (button) {
    case kButtonBacklog:
        screen.Window().Hide();
        if (screens)
            screens->ShowBacklog();
        screen.Window().Show();
        return false;
    case kButtonSkip:
        play.skip = SkipMode::Button;
        return true;
    case kButtonAuto:
        play.autoMode = true;
        return true;
    case kButtonSave:
        if (!Globals().replayMode && screens && screens->QuickSave())
            screens->ShowNotice(u"セーブしました", 2000);
        return false;
    case kButtonLoad:
        if (screens && screens->AskYesNo(u"ロードしてもよろしいですか？")) {
            const std::int32_t slot = screens->FindQuickSlot();
            if (slot != -1) {
                Globals().loadSlot = slot;
                kestrel::SetPendingRequest(kestrel::PendingRequest::LoadGame);
            }
        }
        return false;
    default:
        return false;
    }
}

// Whether a Ctrl key held when the page starts waiting skips at once, or
// only once it has been let go and held again: where skipping stopped in
// front of unread text, the Ctrl that was skipping must not run past it.
enum class HeldCtrl { Skips, SkipsWhenHeldAgain };

// The player's wait with the blinking cursor and the window's buttons.
void WaitForPlayer(ScriptStateGroup_App& group, std::int32_t nextPage, HeldCtrl heldCtrl)
{
    GameScreen& screen = group.ScreenOfRun();
    DxDraw::MessageWindow& window = screen.Window();
    MessageButtons& buttons = screen.Buttons();
    PlayState& play = Game().play;

    const DxDraw::AnimCell cursorCell{16, 16, 0, 0, kWaitCursorSource};
    auto cursor = DxDraw::MakeView<DxDraw::DxSprite>(kBlendAlphaCopy);
    cursor->SetSurface(screen.System());
    cursor->SetCell(&cursorCell);
    cursor->SetPosition(kWaitCursorX, kWaitCursorY);
    window.AddChild(cursor.get());
    std::uint32_t blink = 0;
    kestrel::StopwatchStart(blink);

    buttons.SetShown(kButtonSkip, SkipButtonShown(nextPage));
    buttons.SetShown(kButtonSave, !Globals().replayMode);

    // Whichever way the wait ends, no button stays lit.
    struct DimAll {
        MessageButtons& buttons;
        ~DimAll() { buttons.Light(-1); }
    } dimAll{buttons};

    bool ctrlSkips = heldCtrl == HeldCtrl::Skips;
    const PlayerWaitScope waiting(PlayerWait::Page);
    for (;;) {
        kestrel::StepFrame();
        if (!(Input().held & kestrel::kSkipSet)) {
            ctrlSkips = true;
            play.ctrlHeldAgain = false;
        }
        if (kestrel::StopwatchElapsed(blink, kCursorBlink)) {
            if (cursor->IsVisible())
                cursor->Hide();
            else
                cursor->Show();
            kestrel::StopwatchStart(blink);
        }
        std::uint32_t& changed = kestrel::SettingsChangedFlags();
        if (changed & kestrel::kChangedFontName) {
            ApplyWindowFont(screen);
            changed &= ~kestrel::kChangedFontName;
        }
        if (changed & kestrel::kChangedTextSkip1) {
            buttons.SetShown(kButtonSkip, SkipButtonShown(nextPage));
            changed &= ~kestrel::kChangedTextSkip1;
        }

        const kestrel::InputState& input = Input();
        const std::int32_t hovered = buttons.HitTest(input.x, input.y);
        buttons.Light(hovered);
        if ((input.pressed & kestrel::IN_MOUSE_L) && hovered >= 0) {
            if (PressButton(group, hovered))
                return;
            continue;
        }
        // Page Up or the wheel turned away from the player opens the backlog.
        if ((input.pressed & kestrel::IN_PAGE_UP) || input.wheel > 0) {
            PressButton(group, kButtonBacklog);
            continue;
        }
        if (input.pressed & (kestrel::IN_MOUSE_R | kestrel::IN_ESCAPE)) {
            window.Hide();
            kestrel::WaitClick();
            window.Show();
            continue;
        }
        if (ctrlSkips && (input.held & kestrel::kSkipSet)) {
            play.skip = SkipMode::Ctrl;
            return;
        }
        if (input.pressed & (kestrel::IN_ENTER | kestrel::IN_MOUSE_L))
            return;
    }
}

// Skip mode's pause at a page; false when skipping stopped and the page
// waits for the player after all.
bool SkipPast(std::int32_t nextPage)
{
    PlayState& play = Game().play;
    if (kestrel::Settings().TextSkip1 && !PageRead(nextPage)) {
        play.skip = SkipMode::Off;
        return false;
    }
    if (play.skip == SkipMode::Button) {
        if (kestrel::WaitInputTimeout(100, 3) != 0) {
            play.skip = SkipMode::Off;
            return false;
        }
        return true;
    }
    kestrel::StepFrame();
    if (Input().held & kestrel::kSkipSet) {
        kestrel::WaitInputTimeout(100, 0);
        return true;
    }
    play.skip = SkipMode::Off;
    return false;
}

// Automatic advance: the voice ends, then twice the advance wait passes; a
// left click turns it off and the page waits.
bool AdvanceByItself()
{
    PlayState& play = Game().play;
    while (IsChannelPlaying(kVoiceChannel)) {
        kestrel::StepFrame();
        if (Input().pressed & kestrel::IN_MOUSE_L) {
            play.autoMode = false;
            return false;
        }
    }
    const std::int32_t wait = kestrel::Speeds().autoWait;
    const auto milliseconds = static_cast<std::uint32_t>(wait == 0 ? 100 : 2 * wait);
    if (kestrel::WaitInputTimeout(milliseconds, 3) & kestrel::IN_MOUSE_L) {
        play.autoMode = false;
        return false;
    }
    return true;
}

void WaitAtPage(ScriptStateGroup_App& group, std::int32_t nextPage)
{
    PlayState& play = Game().play;
    bool passed = false;
    HeldCtrl heldCtrl = play.ctrlHeldAgain ? HeldCtrl::SkipsWhenHeldAgain : HeldCtrl::Skips;
    if (play.skip != SkipMode::Off) {
        if (kestrel::Settings().TextSkip1 && !PageRead(nextPage))
            heldCtrl = HeldCtrl::SkipsWhenHeldAgain;
        passed = SkipPast(nextPage);
    } else if (play.autoMode) {
        passed = AdvanceByItself();
    }
    if (!passed)
        WaitForPlayer(group, nextPage, heldCtrl);

    DxDraw::MessageWindow& window = group.ScreenOfRun().Window();
    StopSoundChannel(kVoiceChannel);
    kestrel::StepFrame();
    window.View()->ClearText(0);
    kestrel::StepFrame();
    play.textShown = false;
}

} // namespace

void ApplyWindowFont(GameScreen& screen)
{
    DxDraw::DxMessView2& view = *screen.Window().View();
    DxDraw::ApplyGameFont(view);
    if (!Game().play.textShown)
        return;
    if (const HistoryEntry* newest = Game().history.Newest())
        DrawWholeMessage(view, newest->text);
}

ScriptStateNode* ExecuteText(ScriptStateNode_App& node)
{
    ScriptStateGroup_App& group = node.Group();
    GameScreen& screen = group.ScreenOfRun();
    screen.ShowPendingPicture(EffectsOn());
    DxDraw::MessageWindow& window = screen.Window();
    if (!window.IsVisible())
        screen.OpenWindow();

    // The voice beside the text starts with it: while its neighbour runs,
    // this node does not count as a text.
    {
        struct Presenting {
            ScriptStateNode& node;
            std::uint8_t kind;
            ~Presenting() { node.m_kind = kind; }
        } presenting{node, node.m_kind};
        node.m_kind = kPresentingAsOther;
        if (IsVoiceNode(node.Prev()))
            node.Prev()->Execute();
        if (IsVoiceNode(node.Next()))
            node.Next()->Execute();
    }

    DxDraw::DxMessView2& view = *window.View();
    view.ClearText(0);
    kestrel::StepFrame();
    view.SetCursor(0, 0);

    const std::u16string text = DisplayText(node.Text(0));
    Game().history.Add({text, VoiceOf(node)});

    std::uint32_t& changed = kestrel::SettingsChangedFlags();
    if (changed & kestrel::kChangedFontName) {
        DxDraw::ApplyGameFont(view);
        changed &= ~kestrel::kChangedFontName;
    }
    view.SetStyleFlags(view.GetStyleFlags() | DxDraw::kTextAntiAliased);

    DxDraw::ShowPacedMessage(view, LeadOf(text), text, kTextColour, kBaseDelay, Game().play.skip != SkipMode::Off,
        &DxDraw::ApplyGameFont, DxDraw::HeroNames::Keep);
    Game().play.textShown = true;
    return node.Next();
}

ScriptStateNode* ExecutePage(ScriptStateNode_App& node)
{
    ScriptStateGroup_App& group = node.Group();
    const bool page = node.m_kind == kNodePage;
    if (page && PageHasFlag(Globals().currentPage))
        Game().global.flags.Set(Globals().currentPage);
    EnableWaitItems();

    if (Game().play.textShown)
        WaitAtPage(group, node.m_page);

    GreyWaitItems();
    Snapshot();
    if (!page)
        return nullptr; // SED ends the scene's replay here
    Globals().currentPage = node.m_page;
    Game().pages.Take(group.ScreenOfRun().Window().IsVisible());
    if (ScriptStateNode* jump = TakeDebugJump(group))
        return jump;
    return node.Next();
}

ScriptStateNode* TakeDebugJump(ScriptStateGroup_App& group)
{
    PlayState& play = Game().play;
    if (Game().debugLevel == 0 || !play.debugJumpRequested)
        return nullptr;
    play.debugJumpRequested = false;
    GameScreen& screen = group.ScreenOfRun();
    screen.FillAndPresent(0x000000);
    screen.pending |= kPendingFromFlat;
    ScriptStateNode* target = group.FindLabel(play.debugJumpLabel);
    if (!target)
        throw kestrel::ScriptError2(0, kestrel::Format(kLabelNotFound, play.debugJumpLabel));
    return target;
}

} // namespace TextScript
