/*
 * Builds the message window as a group of a background sprite and a text view, and runs its
 * opening and closing as action tasks whose Step event calls WindowAnimation::Step once a frame.
 * Open and Close go through Animate, which frees any running task and makes a new one. The window
 * tracks only that task in m_animation; Forget and the destructor break the link from either side.
 * A wipe shows a strip of the background cell through SetStrip, and a fade changes its blend
 * level. Finish leaves the background whole at m_level through RestoreBackground.
 */
#include "message/message_window.h"

#include "core/exception.h"
#include "shell/frame.h"
#include "shell/settings.h"

#include <algorithm>
#include <memory>

namespace DxDraw {

namespace {

// Blend-level change per frame: from 0 to the default level 128 takes 64 steps after the first
// frame.
constexpr std::int16_t kFadeStep = 2;
// Pixels each edge of a wipe strip moves per frame.
constexpr std::int32_t kWipeStep = 8;

// Swaps the red and blue bytes, turning 0x00RRGGBB into the 0x00BBGGRR that SetTextColour takes:
// 0x123456 becomes 0x563412, and the top byte is dropped.
std::uint32_t RgbToBgr(std::uint32_t colour)
{
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Parameters handed to MakeACT as a local of Animate, so the Create event copies them into a
// WindowAnimation and clears the task's pointer to them.
struct AnimationRequest {
    DxMessWindow* window;
    bool opening;
};

} // namespace

// The state of one opening or closing.
struct WindowAnimation {
    DxMessWindow* window = nullptr;
    bool opening = true;
    bool started = false;

    bool Horizontal() const { return window->m_appearance == Appearance::HorizontalWipe; }
    std::int32_t Extent() const { return Horizontal() ? window->m_width : window->m_height; }
    // The strip left at the centre is 1 pixel for an odd extent and 2 for an even one, so it sits
    // exactly in the middle: an 800-wide window keeps [399, 401), a 201-high one keeps [100, 101).
    std::int32_t StripWidth() const { return (Extent() % 2) ? 1 : 2; }
    std::int32_t CentreFirst() const { return (Extent() - StripWidth()) / 2; }

    // One frame's step; true when the animation is over.
    bool Step()
    {
        DxMessWindow& w = *window;
        // Only the first step hides the text and, when opening a hidden window, sets the starting
        // point. Opening a window that is already visible, as after a cut-short Close, goes on
        // from its current level or strip.
        const bool first = !started;
        started = true;
        if (first) {
            w.m_view->HideText();
            if (opening && !w.IsVisible()) {
                // From closed: the starting point of the appearance.
                if (w.m_appearance == Appearance::Fade)
                    w.m_background->SetBlendLevel(0);
                else if (w.m_appearance != Appearance::None)
                    w.SetStrip(CentreFirst(), CentreFirst() + StripWidth());
                w.Show();
            }
        }
        switch (w.m_appearance) {
        case Appearance::Fade: {
            const std::int16_t level = w.m_background->Blend().level;
            if (opening) {
                // The first opening step only shows the start level; each later one adds 2, capped
                // at m_level. That cap is read anew each frame, so SetOpacity during a fade
                // changes the target.
                if (!first)
                    w.m_background->SetBlendLevel(std::min<std::int16_t>(level + kFadeStep, w.m_level));
                return Finish(w.m_background->Blend().level >= w.m_level);
            }
            // Closing lowers the level from the very first step, floored at 0.
            w.m_background->SetBlendLevel(std::max<std::int16_t>(level - kFadeStep, 0));
            return Finish(w.m_background->Blend().level <= 0);
        }
        case Appearance::HorizontalWipe:
        case Appearance::VerticalWipe: {
            std::int32_t firstPixel = w.m_stripFirst;
            std::int32_t lastPixel = w.m_stripLast;
            if (opening) {
                if (!first) {
                    // Both edges move outward 8 pixels, clamped to the background: an 800-wide
                    // window grows from [399, 401) to [0, 800) in 50 steps after the first.
                    firstPixel = std::max(0, firstPixel - kWipeStep);
                    lastPixel = std::min(Extent(), lastPixel + kWipeStep);
                }
                w.SetStrip(firstPixel, lastPixel);
                return Finish(firstPixel == 0 && lastPixel == Extent());
            }
            // Closing pulls both edges back toward the centre strip, never past it, and ends only
            // when exactly that strip is left.
            firstPixel = std::min(CentreFirst(), firstPixel + kWipeStep);
            lastPixel = std::max(CentreFirst() + StripWidth(), lastPixel - kWipeStep);
            w.SetStrip(firstPixel, lastPixel);
            return Finish(firstPixel == CentreFirst() && lastPixel == CentreFirst() + StripWidth());
        }
        case Appearance::None:
        default:
            return Finish(true);
        }
    }

    // Called as the task goes: the window no longer has it running.
    void Forget(const ACT* task)
    {
        // Clears the window's link only if it still names this task, because Animate may already
        // have stored a newer one; window is null once the window has been destroyed.
        if (window && window->m_animation == task)
            window->m_animation = nullptr;
    }

    // At the end: open shows the text; closed hides the window and makes the
    // background ready for the next opening.
    bool Finish(bool done)
    {
        if (!done)
            return false;
        DxMessWindow& w = *window;
        if (opening) {
            w.Show();
            w.RestoreBackground();
            w.m_view->ShowText();
        } else {
            // The hidden window keeps a whole background at m_level; the next opening from closed
            // sets its own starting point.
            w.Hide();
            w.RestoreBackground();
        }
        return true;
    }
};

namespace {

std::int32_t AnimationTask(ACT* task, ActEvent event, ACT* /*other*/, void* /*out*/)
{
    switch (event) {
    case ActEvent::Create: {
        const auto* request = static_cast<const AnimationRequest*>(task->userData);
        task->userData = nullptr;
        task->work = new WindowAnimation{request->window, request->opening};
        return 0;
    }
    case ActEvent::Step: {
        auto* animation = static_cast<WindowAnimation*>(task->work);
        // A null window means the window was destroyed mid-animation, so the task just finishes.
        if (!animation->window || animation->Step())
            task->status = kActFinished;
        return 0;
    }
    case ActEvent::Destroy: {
        // Owning the state here deletes it on every path; Forget then unlinks the window only if
        // this is still its task.
        std::unique_ptr<WindowAnimation> animation(static_cast<WindowAnimation*>(task->work));
        task->work = nullptr;
        if (animation)
            animation->Forget(task);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

// --- DxMessWindow -------------------------------------------------------------

DxMessWindow::DxMessWindow(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t right,
    std::int32_t top, std::int32_t bottom, bool antiAliased)
    : m_width(width), m_height(height)
{
    m_background = new DxSurfaceSprite32(width, height, kOpOpacity);
    m_background->Fill(nullptr, 0, 255);
    m_background->SetBlendLevel(m_level);
    // The view takes the area inside the margins, at least 1 by 1: an 800 x 200 window with
    // margins 8, 24, 44 and 16 gets a 768 x 140 view at (8, 44).
    m_view = new DxMessView2(std::max(width - left - right, 1), std::max(height - top - bottom, 1));
    m_view->SetPosition(left, top);
    if (antiAliased)
        m_view->SetStyleFlags(m_view->GetStyleFlags() | kTextAntiAliased);
    AddChild(m_background);
    AddChild(m_view);
}

DxMessWindow::~DxMessWindow()
{
    // A running animation must not step a window that is gone.
    if (m_animation) {
        // The caller owns the task, so it is detached rather than freed; its next Step sees the
        // null window and finishes.
        if (auto* animation = static_cast<WindowAnimation*>(m_animation->work))
            animation->window = nullptr;
        m_animation = nullptr;
    }
}

ACT* DxMessWindow::Animate(bool opening)
{
    // The old task is freed first. The new one starts from the strip or level the old one left,
    // because a visible window is not reset when it opens.
    if (m_animation)
        FreeTask(m_animation); // the new one goes on from where this one left the window
    AnimationRequest request{this, opening};
    m_animation = MakeACT(&AnimationTask, &request);
    return m_animation;
}

ACT* DxMessWindow::Open()
{
    return Animate(true);
}

ACT* DxMessWindow::Close()
{
    return Animate(false);
}

void DxMessWindow::CloseAndWait()
{
    WaitForTask(Close(), [] { kestrel::StepFrame(); });
}

void DxMessWindow::ShowNow()
{
    // Any running animation is freed first so it cannot step the window after the text is shown.
    if (m_animation)
        FreeTask(m_animation);
    Show();
    RestoreBackground();
    m_view->ShowText();
}

void DxMessWindow::SetOpacity(std::int16_t level)
{
    m_level = level;
    // While an animation runs, the level is only stored: the fade reads m_level each step, and
    // Finish applies it through RestoreBackground.
    if (!m_animation)
        m_background->SetBlendLevel(level);
}

void DxMessWindow::RestoreBackground()
{
    // Records the whole extent as the strip so a later closing wipe starts from the full width or
    // height; the whole cell set below then covers both axes.
    SetStrip(0, m_appearance == Appearance::VerticalWipe ? m_height : m_width);
    const AnimCell whole{static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height), 0, 0,
        {0, 0, m_width, m_height}};
    m_background->SetCell(&whole);
    m_background->SetPosition(0, 0);
    m_background->SetBlendLevel(m_level);
}

void DxMessWindow::SetStrip(std::int32_t first, std::int32_t last)
{
    m_stripFirst = first;
    m_stripLast = last;
    const bool horizontal = m_appearance != Appearance::VerticalWipe;
    // The cell is the strip's part of the background surface, and the sprite moves to the strip's
    // offset so that part stays where it lies in the full window. For example, [391, 409) on 800 x
    // 200 gives an 18 x 200 cell at (391, 0). Every appearance except VerticalWipe uses the
    // horizontal axis.
    const Rect source = horizontal ? Rect{first, 0, last, m_height} : Rect{0, first, m_width, last};
    const AnimCell cell{static_cast<std::int16_t>(source.Width()), static_cast<std::int16_t>(source.Height()), 0, 0,
        source};
    m_background->SetCell(&cell);
    m_background->SetPosition(source.left, source.top);
}

// --- MessageWindow --------------------------------------------------------------

void MessageWindow::ApplyBaseColour()
{
    const auto& colour = kestrel::Settings().BaseColor;
    // Packs the first three entries as 0x00RRGGBB; the fourth entry becomes the opacity.
    Background()->Fill(nullptr, (std::uint32_t(colour[0]) << 16) | (std::uint32_t(colour[1]) << 8) | colour[2], 255);
    SetOpacity(colour[3]);
}

// --- the game's configurations ------------------------------------------------------

MessageWindow* CreateGameMessageWindow()
{
    auto* window = new MessageWindow(800, 200, 8, 24, 44, 16, true);
    window->SetPosition(0, 400);
    window->ApplyBaseColour();
    ApplyGameFont(*window->View());
    return window;
}

void ApplyGameFont(DxMessView2& view)
{
    const std::u16string face(kestrel::Settings().FontNameView());
    view.SetFont(32, 3, face.c_str());
    // Adds to the view's existing flags, whereas ApplyBacklogFont replaces them.
    view.SetStyleFlags(view.GetStyleFlags() | kTextProportional | kTextAntiAliased);
}

DxMessView2* CreateBacklogView(CharCallback interruption, void* userData)
{
    auto* view = new DxMessView2(576, 600);
    view->SetPosition(124, 0);
    ApplyBacklogFont(*view);
    view->SetCharacterCallback(interruption, userData);
    return view;
}

void ApplyBacklogFont(DxMessView2& view)
{
    const std::u16string face(kestrel::Settings().FontNameView());
    view.SetFont(24, 0, face.c_str());
    // Replaces every style flag with just these two.
    view.SetStyleFlags(kTextAntiAliased | kTextProportional);
}

namespace {

void FontChangeCheck(void* /*userData*/)
{
    // Throwing from the per-character callback leaves DrawItems mid-message; ShowPacedMessage
    // catches this code.
    if (kestrel::SettingsChangedFlags() & kestrel::kChangedFontName)
        throw kestrel::ScriptException(kestrel::ScriptException::RedrawText);
}

} // namespace

void ShowPacedMessage(DxMessView2& view, std::u16string_view lead, std::u16string_view text, std::uint32_t colour,
    std::uint32_t baseDelay, bool skipping, void (*applyFont)(DxMessView2&), HeroNames heroNames)
{
    // Repeats until the message is drawn through without a font change; each pass starts again
    // from the lead.
    for (;;) {
        try {
            if (!lead.empty())
                view.ShowMessage(0, colour, 0, lead, nullptr, nullptr);
            const std::vector<CharItem> items = BuildMessageItems(text, heroNames);
            // Skip mode draws with no delay and no callback, so a font change is not noticed
            // during it.
            if (skipping) {
                view.DrawText(0, colour, 0, items.data(), nullptr, nullptr);
                return;
            }
            // DrawText takes 0x00RRGGBB but SetTextColour wants 0x00BBGGRR, hence the swap.
            view.SetTextColour(RgbToBgr(colour));
            // A base of 40 ms at a speed factor of 150 gives 60 ms a character.
            view.SetDelay(baseDelay * static_cast<std::uint32_t>(kestrel::Speeds().messageSpeedFactor) / 100);
            view.EnableDelay(true);
            view.SetCharacterCallback(&FontChangeCheck, nullptr);
            view.DrawItems(0, items.data());
            return;
        } catch (const kestrel::ScriptException& request) {
            // Any other script exception goes on to the caller.
            if (request.Code() != kestrel::ScriptException::RedrawText)
                throw;
            // The new face: everything drawn so far goes, and the message
            // starts again where it started, after its lead.
            view.ClearText(0);
            view.SetCursor(0, 0);
            if (applyFont)
                applyFont(view);
            // The flag is cleared before the retry, or the first character's callback would throw
            // again and the loop would never end.
            kestrel::SettingsChangedFlags() &= ~kestrel::kChangedFontName;
        }
    }
}

} // namespace DxDraw
