// The frame step: the one clock of the game. Every piece of code that waits
// (text pacing, a click, a fade, a timed pause, a menu screen) loops on
// StepFrame or one of the waits built on it, and each step:
//
//  1. pumps the window events (menu commands and dialogs run here, nested
//     in the scenario; while the game is inactive the pump holds everything);
//  2. turns a pending menu request into ScriptException (0 back to the title,
//     1 load, 2 go back a little);
//  3. polls input;
//  4. quits at once while F12 is held (ExceptionHandle type 1, "Quit");
//  5. runs the action tasks of lists 0-1;
//  6. ticks the drawable tree;
//  7. runs the tasks of list 2;
//  8. draws the tree (the screen renders and presents its dirty rectangles)
//     and, with the automatic frame skip, learns the skip from how long the
//     drawing took; then the display ends the frame (the back-end's pacing);
//  9-11. runs the tasks of lists 3-4, 5-14 and 15.
//
// Main thread only.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace DxDraw {
class DrawGroup;
class DxScreenSurface32;
} // namespace DxDraw

namespace kestrel {

// Pending requests of the menus, turned into ScriptException by the frame step.
enum class PendingRequest : std::int32_t {
    None = 0,
    ReturnToTitle = 1, // ScriptException 0
    LoadGame = 2,      // ScriptException 1
    GoBack = 3,        // ScriptException 2
};

// Receives the window events PumpMessages takes from the platform (the
// frame window of the program).
class WindowProcedure {
public:
    virtual ~WindowProcedure() = default;
    virtual void HandleEvent(const platform::Event& event) = 0;
};

// A key combination that becomes a menu command.
struct Accelerator {
    std::uint8_t key = 0; // DIK code
    std::uint32_t modifiers = 0;
    std::int32_t command = 0;
};

// The state the frame step works on; set up by the program at start-up.
struct AppState {
    platform::Platform* platform = nullptr;
    DxDraw::DrawGroup* root = nullptr;
    DxDraw::DxScreenSurface32* screen = nullptr;
    WindowProcedure* window = nullptr;
    const platform::MenuModel* menu = nullptr; // commands of greyed items are not delivered
    std::vector<Accelerator> accelerators;
    PendingRequest pending = PendingRequest::None;
    bool quit = false;
    bool active = true;
    std::uint64_t frames = 0; // frame steps taken
};

AppState& App();

// One frame, as above. Throws ScriptException for a pending request and
// ExceptionHandle (type 1) for the quit.
void StepFrame();
// Dispatches the queued window events; while the game is inactive it waits
// for events until it is active again. Throws the quit once the quit flag is
// set after an event.
void PumpMessages();

// Steps frames until an input condition, or until `frames` frames have passed
// (0: no limit). Mode bit 0: stop on a decision press (with `frames` 0, also
// wait until the decision keys are released); bit 1: stop while a hold-set key
// is held. Mode 0 with `frames` 0 stops on a decision press too. Returns the
// pressed bits, or the held bits for bit 1, or 0 at the frame limit; the
// frame's pressed bits become every press made during the wait.
std::int32_t WaitInput(std::int32_t frames, std::int32_t mode);
// The same with a time limit in milliseconds on the platform clock (0: none),
// without the release wait. Mode 0 is a timed pause that keeps the world
// running.
std::int32_t WaitInputTimeout(std::uint32_t milliseconds, std::int32_t mode);
// Waits for a decision press, then for its release (and for every other key
// when one was still held); returns the pressed bits of the press.
std::int32_t WaitClick();

// Runs a dialog modal over the main window; its result, or -1 without a
// platform.
std::int32_t RunDialog(platform::Dialog& dialog);

// The request setters of the menus and the load paths.
void SetPendingRequest(PendingRequest request);
void SetQuitFlag();

} // namespace kestrel
