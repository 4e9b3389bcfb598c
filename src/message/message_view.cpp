/*
 * DxMessView2 draws text onto its own 32-bit surface. A message passes through ShowMessage into
 * BuildMessageItems, which turns it into items. DrawText and DrawItems then apply the style
 * changes. DrawUnit pairs UTF-16 surrogates, and DrawCode draws each code point and then waits the
 * per-character delay. The wait icon runs as an ACT task: CreateWaitIcon hands a stack request to
 * WaitIconTask, and StepIcon moves its state from 0 (animating and watching input) through 1
 * (auto-advance timer) to 2 (finishing). Messages() holds the state every view shares: voices, the
 * icon sheet, hero names and the no-wait switch.
 */
#include "message/message_view.h"

#include "shell/frame.h"
#include "shell/input.h"

#include <memory>

namespace DxDraw {

namespace {

constexpr std::uint32_t kViewBlend = 0x10000; // copy with source alpha
// Held bits that pass over the character waits altogether: 0x40000 and
// 0x80000. No key of the input table feeds them (the Ctrl keys are 0x30000),
// so a player never sets them; Ctrl held hurries the text all the same,
// through the mode-3 wait, which ends after its first frame while any of
// the hold set (0x32000) is held: a character a frame.
constexpr std::uint32_t kNoCharacterWaitBits = 0x40000 | 0x80000;
constexpr std::uint32_t kAdvanceEvents = 0x1030; // left button, Enter, Escape
constexpr std::uint32_t kAutoState = 0x32000;    // right button, either Ctrl
// The icon moves on one cell each time this period passes on the stopwatch, so one loop takes
// kIconCells periods.
constexpr std::uint32_t kIconFramePeriod = 100;
// The Unicode replacement character, drawn in place of any surrogate that cannot be paired.
constexpr char16_t kReplacement = u'\uFFFD';

bool IsHigh(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLow(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::uint32_t RgbToBgr(std::uint32_t colour)
{
    // Swaps the low and high bytes and drops the top byte: 0x112233 becomes 0x332211.
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Begins the style on the surface for as long as it lives, so that a wait
// that throws (a menu request, the quit) ends the drawing too.
class StyleScope {
public:
    StyleScope(TextStyle& style, DxSurface* surface) : m_style(style) { m_style.Begin(surface); }
    ~StyleScope() { m_style.End(); }
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;

private:
    TextStyle& m_style;
};

// --- the wait icon -----------------------------------------------------------

struct WaitIconRequest {
    // Read only by StartIcon, during MakeACT; the request itself lives on CreateWaitIcon's stack.
    DxMessView2* view;
    std::int32_t iconIndex;
    std::int32_t voiceSlot;
};

struct WaitIconState {
    // 0 animates the icon and watches input, 1 waits out the auto delay, any other value finishes.
    std::int32_t state = 0;
    std::int32_t frame = 0;
    DxSprite* sprite = nullptr;
    std::array<AnimCell, kIconCells> cells{};
    // Sampled once, at creation: only a voice that was already playing can end the wait by
    // stopping.
    bool voiceWasPlaying = false;
    std::int32_t voiceSlot = -1;
    std::uint32_t changed = 0; // when the cell last changed
    std::uint32_t timer = 0;   // the automatic advance's start
    std::uint32_t autoDelay = 0;
    // 0 when the voice ended or the auto delay ran out; otherwise the pressed bits that ended the
    // wait.
    std::uint32_t result = 0;
};

void StartIcon(ACT* task)
{
    const auto* request = static_cast<const WaitIconRequest*>(task->userData);
    task->userData = nullptr; // the request lived on the creator's stack
    auto state = std::make_unique<WaitIconState>();
    state->cells = WaitIconCells(request->iconIndex);
    state->voiceSlot = request->voiceSlot;
    VoiceSlots* voices = Messages().voices;
    state->voiceWasPlaying = voices && request->voiceSlot >= 0 && voices->IsPlaying(request->voiceSlot);
    state->autoDelay = request->view->AutoDelay();
    kestrel::StopwatchStart(state->changed);
    DxMessView2& view = *request->view;
    if (DxSurface* sheet = Messages().iconSurface; sheet && view.Parent()) {
        auto* sprite = new DxSprite(kViewBlend);
        sprite->SetSurface(sheet);
        sprite->SetCell(&state->cells[0]);
        // The icon sits at the bottom-right corner of the view's text area. It is made only when
        // there is an icon sheet and the view has a parent; without them, the wait still runs,
        // with no sprite.
        sprite->SetPosition(static_cast<std::int32_t>(view.X()) + view.TextAreaWidth(),
            static_cast<std::int32_t>(view.Y()) + view.TextAreaHeight());
        view.Parent()->AddChild(sprite);
        state->sprite = sprite;
    }
    // The task owns the state from here until Destroy frees it.
    task->work = state.release();
}

void StepIcon(ACT* task)
{
    auto& s = *static_cast<WaitIconState*>(task->work);
    kestrel::InputState& input = kestrel::Input();
    switch (s.state) {
    case 0: {
        if (kestrel::StopwatchElapsed(s.changed, kIconFramePeriod)) {
            s.frame = (s.frame + 1) % kIconCells;
            if (s.sprite)
                s.sprite->SetCell(&s.cells[static_cast<std::size_t>(s.frame)]);
            kestrel::StopwatchStart(s.changed);
        }
        std::uint32_t events = input.pressed;
        // With no auto delay, presses of the right button or Ctrl are dropped from the reported
        // bits. They never match kAdvanceEvents, so only result changes.
        if (s.autoDelay == 0)
            events &= ~kAutoState;
        VoiceSlots* voices = Messages().voices;
        // A finished voice wins over a press in the same frame and reports 0.
        if (s.voiceWasPlaying && !(voices && voices->IsPlaying(s.voiceSlot))) {
            s.result = 0;
            s.state = 2;
        } else if (events & kAdvanceEvents) {
            s.result = events;
            s.state = 2;
        } else if (s.autoDelay != 0 && (input.held & kAutoState)) {
            kestrel::StopwatchStart(s.timer);
            s.state = 1;
        }
        return;
    }
    case 1:
        if (kestrel::StopwatchElapsed(s.timer, s.autoDelay))
            s.state = 2;
        return;
    default:
        // Stops the voice only if it was playing at creation, then hides the icon. The sprite is
        // deleted later, at Destroy.
        if (s.voiceWasPlaying && Messages().voices)
            Messages().voices->Stop(s.voiceSlot);
        if (s.sprite)
            s.sprite->Hide();
        task->status = kActFinished;
        return;
    }
}

std::int32_t WaitIconTask(ACT* task, ActEvent event, ACT* /*other*/, void* out)
{
    switch (event) {
    case ActEvent::Create:
        StartIcon(task);
        return 0;
    case ActEvent::Step:
        StepIcon(task);
        return 0;
    case ActEvent::Query:
        // Writes nothing when there is no out pointer or the state is already freed.
        if (out && task->work)
            *static_cast<std::uint32_t*>(out) = static_cast<WaitIconState*>(task->work)->result;
        return 0;
    case ActEvent::Destroy: {
        std::unique_ptr<WaitIconState> state(static_cast<WaitIconState*>(task->work));
        task->work = nullptr;
        if (state && state->sprite)
            state->sprite->Delete();
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

MessageShared& Messages()
{
    // Built on the first call and shared by every view afterwards.
    static MessageShared shared;
    return shared;
}

std::array<AnimCell, kIconCells> WaitIconCells(std::int32_t iconIndex)
{
    // Icon 1 starts at x 64 on the sheet, any other index at 0. Cells are 16 wide on the row from
    // y 16 to 32, so icon 1's cell 2 spans x 96 to 112.
    const std::int32_t first = (iconIndex == 1 ? 4 : 0) * 16;
    std::array<AnimCell, kIconCells> cells{};
    for (std::int32_t i = 0; i < kIconCells; ++i) {
        const std::int32_t left = first + i * 16;
        cells[static_cast<std::size_t>(i)] = {16, 16, 0, 0, {left, 16, left + 16, 32}};
    }
    return cells;
}

std::vector<CharItem> BuildMessageItems(std::u16string_view text, HeroNames heroNames)
{
    std::vector<CharItem> items;
    // Keeps one slot free for the end item, so the list never passes kMaxMessageItems. With a
    // limit of 4, three characters fit, then the end item.
    auto room = [&] { return items.size() + 1 < kMaxMessageItems; };
    for (std::size_t i = 0; i < text.size() && room(); ++i) {
        // Only #1 and #2 are replaced, by heroNames[0] and [1]. A # followed by anything else, or
        // at the end of the text, stays a literal character. A name cut short by the limit is
        // drawn as far as it fits.
        if (heroNames == HeroNames::Replace && text[i] == u'#' && i + 1 < text.size() && (text[i + 1] == u'1' || text[i + 1] == u'2')) {
            for (char16_t unit : Messages().heroNames[text[i + 1] == u'1' ? 0 : 1]) {
                if (!room())
                    break;
                items.push_back({kItemChar, unit});
            }
            // Skips the digit after the #.
            ++i;
            continue;
        }
        items.push_back({kItemChar, text[i]});
    }
    items.push_back({kItemEnd, 0});
    return items;
}

void DxMessBase::ShowMessage(std::uint32_t tag, std::uint32_t colour, std::uint32_t delay, std::u16string_view text,
    CharCallback callback, void* userData)
{
    // The vector lives until this function returns, so items.data() stays valid through the whole
    // draw.
    const std::vector<CharItem> items = BuildMessageItems(text);
    DrawText(tag, colour, delay, items.data(), callback, userData);
}

// --- DxMessView2 --------------------------------------------------------------

DxMessView2::DxMessView2(std::int32_t width, std::int32_t height) : DxSurfaceSprite32(width, height, kViewBlend)
{
    m_style.Init();
    m_style.area = {0, 0, width, height};
    m_style.flags = kTextBold | kTextShadow;
    m_style.textColour = 0xFFFFFF;
    m_style.shadowColour = 0;
    m_style.edgeColour = 0;
}

DxMessView2::~DxMessView2() = default;

void DxMessView2::ClearText(std::uint32_t colour)
{
    // Fills the whole surface with the colour at level 0.
    Fill(nullptr, colour, 0);
}

void DxMessView2::SetCursor(std::int32_t x, std::int32_t y)
{
    m_style.cursorX = x;
    m_style.cursorY = y;
}

Point DxMessView2::GetCursor() const
{
    return {m_style.cursorX, m_style.cursorY};
}

CharacterSize DxMessView2::GetCellSize() const
{
    // Without a font the height is 0, so each cell is only its spacing.
    const std::int32_t height = m_font ? m_font->Height() : 0;
    return {height + m_style.characterSpacing, height + m_style.lineSpacing};
}

bool DxMessView2::SetFont(std::int32_t height, std::int32_t lineSpacing, const char16_t* faceName)
{
    // A null face name falls back to a built-in default face.
    FontPtr font = NewFont(faceName ? std::u16string_view(faceName) : std::u16string_view(u"ＭＳ ゴシック"), height);
    // On failure the old font and spacing stay in place.
    if (!font)
        return false;
    m_font = std::move(font);
    m_style.pFont = m_font.get();
    m_style.characterSpacing = 0;
    m_style.lineSpacing = lineSpacing;
    // The new font is kept even when this returns false because it has no face.
    return m_font->HasFace();
}

void DxMessView2::HideText()
{
    if (IsVisible())
        Hide();
}

void DxMessView2::ShowText()
{
    if (!IsVisible())
        Show();
}

void DxMessView2::SetCharacterCallback(CharCallback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
}

void DxMessView2::DrawText(std::uint32_t tag, std::uint32_t colour, std::uint32_t delay, const CharItem* items,
    CharCallback callback, void* userData)
{
    m_style.callback = nullptr;
    m_styleWord = 0;
    SetCharacterCallback(callback, userData);
    // Only the starting colour is converted from RGB; kItemColour values are stored unconverted.
    m_style.textColour = RgbToBgr(colour);
    m_delay = delay;
    // Each message starts with the delay switched on, whatever the last one left behind.
    m_delayEnabled = true;
    StyleScope scope(m_style, this);
    DrawItems(tag, items);
}

void DxMessView2::DrawItems(std::uint32_t /*tag*/, const CharItem* items)
{
    StyleScope scope(m_style, this);
    // Stops at kItemEnd or a null list; kinds not listed here are skipped.
    for (const CharItem* item = items; item && item->kind != kItemEnd; ++item) {
        switch (item->kind) {
        case kItemChar:
            DrawUnit(static_cast<char16_t>(item->value));
            break;
        case kItemDelay:
            m_delay = item->value;
            break;
        case kItemColour:
            m_style.textColour = item->value;
            break;
        case kItemBold:
            m_style.flags = item->value ? (m_style.flags | kTextBold) : (m_style.flags & ~kTextBold);
            break;
        case kItemDelayEnabled:
            m_delayEnabled = item->value != 0;
            break;
        case kItemShadow:
            m_style.flags = item->value ? (m_style.flags | kTextShadow) : (m_style.flags & ~kTextShadow);
            break;
        case kItemEdge:
            m_style.flags = item->value ? (m_style.flags | kTextEdge) : (m_style.flags & ~kTextEdge);
            break;
        default:
            break;
        }
    }
    // A high surrogate left at the end has nothing to pair with.
    if (m_pendingHigh != 0) {
        m_pendingHigh = 0;
        DrawCode(kReplacement);
    }
}

void DxMessView2::DrawUnit(char16_t unit)
{
    // A high surrogate is held until the next unit shows whether it has a low half.
    if (IsHigh(unit)) {
        if (m_pendingHigh != 0)
            DrawCode(kReplacement); // two high surrogates in a row: the first is alone
        m_pendingHigh = unit;
        return;
    }
    if (IsLow(unit)) {
        const char16_t high = m_pendingHigh;
        m_pendingHigh = 0;
        // 0xD83D followed by 0xDE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600. A low half
        // with no pending high is drawn as the replacement.
        DrawCode(high != 0 ? ((std::uint32_t(high) - 0xD800) << 10) + (std::uint32_t(unit) - 0xDC00) + 0x10000
                           : kReplacement);
        return;
    }
    if (m_pendingHigh != 0) {
        m_pendingHigh = 0;
        DrawCode(kReplacement); // a high surrogate without its low half
    }
    DrawCode(unit);
}

void DxMessView2::DrawCode(std::uint32_t code)
{
    DrawChar(m_style, code);
    // With no delay, or the delay switched off, the callback is skipped as well as the wait.
    if (m_delay == 0 || !m_delayEnabled)
        return;
    if (m_callback)
        m_callback(m_userData);
    // The callback still runs when the wait is skipped.
    if ((kestrel::Input().held & kNoCharacterWaitBits) || Messages().noWait)
        return;
    kestrel::WaitInputTimeout(m_delay, 3);
}

std::uint32_t DxMessView2::WaitWithIcon(std::int32_t iconIndex, std::int32_t voiceSlot)
{
    std::uint32_t result = 0;
    // The task's Query writes its result into result.
    WaitForTask(CreateWaitIcon(iconIndex, voiceSlot), [] { kestrel::StepFrame(); }, &result);
    return result;
}

ACT* DxMessView2::CreateWaitIcon(std::int32_t iconIndex, std::int32_t voiceSlot)
{
    // The request dies when this function returns, so StartIcon must take what it needs from it
    // during MakeACT.
    WaitIconRequest request{this, iconIndex, voiceSlot};
    return MakeACT(&WaitIconTask, &request);
}

} // namespace DxDraw
