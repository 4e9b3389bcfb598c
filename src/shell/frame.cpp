/*
 * Runs the game's frame loop and the waits built on it, all sharing the AppState that App()
 * returns. StepFrame does one frame in a fixed order: it pumps platform events through Dispatch
 * and turns a pending menu request into a thrown ScriptException. It then polls input, runs the
 * task ranges around the tree's Tick and Draw, and lets the display end the frame. Quitting leaves
 * by throwing a quit exception, whether it comes from a quit flag seen after a dispatched event or
 * from F12, so callers unwind from inside any wait. WaitInput, WaitInputTimeout and WaitClick step
 * frames until a key condition holds and OR every frame's pressed bits into Input().pressed.
 */
#include "shell/frame.h"

#include "core/exception.h"
#include "core/format.h"
#include "dxdraw/act/act.h"
#include "dxdraw/screen.h"
#include "shell/input.h"
#include "shell/settings.h"

namespace kestrel {

namespace {

[[noreturn]] void ThrowQuit()
{
    ThrowExceptionOfType(ExceptionHandle::kTypeQuit, u"main", u"Quit");
}

// A command the player could not have chosen (its menu item is greyed) is
// not delivered; commands without a menu item (the accelerators' own) are.
bool CommandAllowed(const AppState& app, std::int32_t command)
{
    // With no menu nothing is greyed, and a command with no menu item is let through as well.
    if (!app.menu)
        return true;
    const platform::MenuItem* item = app.menu->Find(command);
    if (item && !item->enabled) {
        DebugOutput(Format(u"main: command %d ignored: its menu item is greyed", command));
        return false;
    }
    return true;
}

// An accelerator turns a key press into a Command before the greyed check runs, so a greyed item's
// shortcut is dropped just as its menu click would be.
void Dispatch(AppState& app, platform::Event event)
{
    // A controller's button bound to a shortcut is that shortcut's key press;
    // its other buttons reach the game through the input poll.
    if (event.type == platform::EventType::PadButtonDown && !PadChordKey(event.key, event))
        return;
    if (event.type == platform::EventType::KeyDown) {
        for (const Accelerator& accelerator : app.accelerators) {
            if (accelerator.key == event.key && accelerator.modifiers == event.modifiers) {
                SwallowKey(accelerator.key);
                // The event is rebuilt from empty, so no key fields travel with the command.
                event = platform::Event{};
                event.type = platform::EventType::Command;
                event.command = accelerator.command;
                break;
            }
        }
        if (event.type == platform::EventType::KeyDown)
            return; // keys reach the game through the input poll
    }
    if (event.type == platform::EventType::Command && !CommandAllowed(app, event.command))
        return;
    if (event.type == platform::EventType::Quit) {
        app.quit = true;
        return;
    }
    if (app.window)
        app.window->HandleEvent(event);
}

// Leaves the union of all waited frames' presses in Input().pressed for the caller and returns the
// deciding bits separately.
std::int32_t AccumulatedResult(std::uint32_t accumulated, std::int32_t result)
{
    Input().pressed = accumulated;
    return result;
}

} // namespace

AppState& App()
{
    static AppState state;
    return state;
}

void SetPendingRequest(PendingRequest request)
{
    App().pending = request;
}

void SetQuitFlag()
{
    App().quit = true;
}

void PumpMessages()
{
    AppState& app = App();
    if (!app.platform)
        return;
    platform::Events& events = app.platform->GetEvents();
    for (;;) {
        platform::Event event;
        while (events.PollEvent(event)) {
            Dispatch(app, event);
            // Quit is thrown right after the event that set it, so later events in the queue stay
            // undispatched.
            if (app.quit)
                ThrowQuit();
        }
        // The game is paused here, inside the pump, while it is inactive.
        if (app.active)
            return;
        // Blocks until another event arrives; the loop then drains the queue again and rechecks
        // app.active.
        events.WaitEvent();
    }
}

void StepFrame()
{
    AppState& app = App();
    // 1-2. Window events, then the menus' requests.
    PumpMessages();
    // The request is cleared before anything is thrown, so it is acted on only once.
    const PendingRequest pending = app.pending;
    app.pending = PendingRequest::None;
    switch (pending) {
    case PendingRequest::ReturnToTitle:
        throw ScriptException(ScriptException::ReturnToTitle);
    case PendingRequest::LoadGame:
        throw ScriptException(ScriptException::LoadSlot);
    case PendingRequest::GoBack:
        throw ScriptException(ScriptException::GoBack);
    case PendingRequest::None:
        break;
    }

    // 3-4. Input; F12 ends the game without a question.
    PollInput();
    if (Input().held & IN_F12)
        ThrowQuit();

    // 5-7. Tasks and the tree's tick.
    DxDraw::RunTasks(0, 1);
    if (app.root)
        app.root->Tick();
    DxDraw::RunTasks(2, 2);

    // 8. Draw, learn the automatic frame skip, let the back-end pace the frame.
    if (app.platform) {
        platform::Clock& clock = app.platform->GetClock();
        const std::uint32_t start = clock.Milliseconds();
        if (app.root) {
            DxDraw::DrawContext context;
            app.root->Draw(&context);
        }
        // Frame skip is measured only when the setting is 0 and SkipReload equals SkipCounter. The
        // drawing time in whole 16 ms steps becomes the skip: 40 ms gives 2, and 15 ms gives 0.
        if (Settings().SkipFrame == 0 && app.screen && app.screen->SkipReload() == app.screen->SkipCounter()) {
            const auto skip = static_cast<std::int32_t>((clock.Milliseconds() - start) / 16);
            app.screen->SetSkip(skip, skip);
        }
        app.platform->GetDisplay().EndFrame();
    }
    ++app.frames;

    // 9-11.
    DxDraw::RunTasks(3, 4);
    DxDraw::RunTasks(5, 14);
    DxDraw::RunTasks(15, 15);
}

std::int32_t WaitInput(std::int32_t frames, std::int32_t mode)
{
    std::uint32_t accumulated = 0;
    // Mode 0 with frames 0 has no other way to end, so it stops on a decision key; mode 0 with a
    // frame count waits out every frame. Bit 1 always stops on a decision key, and bit 2 stops on
    // any held key of kHoldSet.
    const bool stopOnDecision = (mode == 0 && frames == 0) || (mode & 1);
    for (std::int32_t i = 0; frames <= 0 || i < frames; ++i) {
        StepFrame();
        accumulated |= Input().pressed;
        if (stopOnDecision && (Input().pressed & kDecisionSet)) {
            const auto result = static_cast<std::int32_t>(Input().pressed);
            // Only an unlimited wait with bit 1 also waits for the decision keys to be released;
            // it still returns the bits of the press frame.
            if (frames == 0 && (mode & 1)) {
                while (Input().held & kDecisionSet) {
                    StepFrame();
                    accumulated |= Input().pressed;
                }
            }
            return AccumulatedResult(accumulated, result);
        }
        if ((mode & 2) && (Input().held & kHoldSet))
            return AccumulatedResult(accumulated, static_cast<std::int32_t>(Input().held));
    }
    return AccumulatedResult(accumulated, 0);
}

std::int32_t WaitInputTimeout(std::uint32_t milliseconds, std::int32_t mode)
{
    // A zero timeout means no time limit and follows WaitInput's rule, so mode 0 then stops on a
    // decision, whereas with a timeout mode 0 only waits out the time.
    if (milliseconds == 0)
        return WaitInput(0, mode);
    AppState& app = App();
    const std::uint32_t start = app.platform ? app.platform->GetClock().Milliseconds() : 0;
    std::uint32_t accumulated = 0;
    const bool stopOnDecision = mode == 0 ? false : (mode & 1) != 0;
    for (;;) {
        StepFrame();
        accumulated |= Input().pressed;
        if (stopOnDecision && (Input().pressed & kDecisionSet))
            return AccumulatedResult(accumulated, static_cast<std::int32_t>(Input().pressed));
        if ((mode & 2) && (Input().held & kHoldSet))
            return AccumulatedResult(accumulated, static_cast<std::int32_t>(Input().held));
        // Without a platform the time counts as already up, so the wait lasts one frame.
        const std::uint32_t now = app.platform ? app.platform->GetClock().Milliseconds() : start + milliseconds;
        if (now - start >= milliseconds)
            return AccumulatedResult(accumulated, 0);
    }
}

std::int32_t WaitClick()
{
    std::uint32_t accumulated = 0;
    do {
        StepFrame();
        accumulated |= Input().pressed;
    } while (!(Input().pressed & kDecisionSet));
    // The returned bits are those of the press frame; the release frames only add to the
    // accumulated bits.
    const auto remembered = static_cast<std::int32_t>(Input().pressed);
    while (Input().held & kDecisionSet) {
        StepFrame();
        accumulated |= Input().pressed;
    }
    Input().pressed = accumulated;
    // Returns only once no key at all is held.
    while (Input().held != 0)
        StepFrame();
    return remembered;
}

std::int32_t RunDialog(platform::Dialog& dialog)
{
    platform::Platform* p = App().platform;
    // -1 when there is no platform.
    return p ? p->GetDialogs().RunModal(dialog) : -1;
}

} // namespace kestrel
