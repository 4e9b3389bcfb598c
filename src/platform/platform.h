// The platform layer: everything the engine needs from the operating system
// and the window system, behind one abstract class assembled from small
// services.
//
// Portable code talks only to these interfaces. Two back-ends implement them:
// headless (tests, CI, batch runs: a virtual clock, scripted input, answered
// message boxes and dialogs) and sdl (a window, the menu bar and dialogs drawn
// with Dear ImGui, real input). No back-end code lives in this folder's top
// level; the menu and dialog models here are plain data.
#pragma once

#include "core/rect.h"
#include "core/report.h"
#include "platform/dialog_model.h"
#include "platform/menu_model.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

using kestrel::Rect;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start, wrapping at 2^32; game time comes
    // only from here.
    virtual std::uint32_t Milliseconds() = 0;
    // A finer counter and its ticks per second, for the input repeat tick.
    virtual std::uint64_t HighResolutionCounter() = 0;
    virtual std::uint64_t HighResolutionFrequency() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// Held while this process is the one instance of the game.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

struct LockAttempt {
    std::unique_ptr<InstanceLock> lock;
    bool heldElsewhere = false;
    std::string problem;
};

class UserFolders {
public:
    virtual ~UserFolders() = default;
    // The folder under which the game keeps its per-user data (the user's
    // documents on Windows; $XDG_DATA_HOME elsewhere). KESTREL_USER_DIR
    // overrides it.
    virtual std::filesystem::path UserDataHome() = 0;
    // Where per-session files such as the instance lock go ($XDG_RUNTIME_DIR,
    // else the temporary folder).
    virtual std::filesystem::path RuntimeFolder() = 0;
    // An exclusive lock on the file (created when missing), held until the
    // result's lock goes. Without a lock, either another live process holds
    // it or the file could not be used at all (`problem` says why).
    virtual LockAttempt LockInstance(const std::filesystem::path& lockFile) = 0;
    // The running program's own file with every link resolved (so a program
    // started through PATH or a symbolic link finds what lies beside the real
    // one); empty when the system cannot tell.
    virtual std::filesystem::path ExecutableFile() = 0;
};

// A frame as the engine composes it: 32-bit pixels (blue, green, red, T with
// T = 255 - alpha), addressed top-down from `topLeft` with a signed pitch.
struct FrameView {
    const std::uint8_t* topLeft = nullptr;
    std::int32_t pitch = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class Display {
public:
    virtual ~Display() = default;
    // Shows one rectangle of the frame (frame coordinates, already inside it).
    virtual void Present(const FrameView& frame, const Rect& rect) = 0;
    // Ends a frame. The back-end paces the game here: a frame that presented
    // something is shown with the display's refresh; one that presented
    // nothing waits for the next refresh without drawing. (Headless: the
    // virtual clock moves on by exactly 1000/60 ms.)
    virtual void EndFrame() = 0;
};

// How the 800 x 600 picture fills a window of another size.
enum class ScaleMode : std::int32_t {
    Fit,     // the largest 4:3 picture that fits, with black bars
    Integer, // the largest whole multiple that fits, centred
    Stretch, // the whole window
};

// A display mode. `desktop` marks the one a back-end offers in place of a
// missing mode of the game's size: the desktop's own mode, the picture scaled.
struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t refreshRate = 0;
    bool desktop = false;
    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// The one window of the game and the display it is on.
class Window {
public:
    virtual ~Window() = default;

    // Opens the window: a client area of width x height centred on the
    // display, titled, shown and focused. False when it cannot be made.
    virtual bool Create(std::u16string_view title, std::int32_t width, std::int32_t height) = 0;
    // The menu bar shows this model (null: no menu bar). The model must live
    // as long as it is set; the back-end reads it whenever it draws.
    virtual void SetMenu(const MenuModel* menu) = 0;
    // The caption of the window (and of the task bar entry).
    virtual void SetTitle(std::u16string_view title) = 0;
    virtual void SetScaleMode(ScaleMode mode) = 0;

    // The version of the video facilities: 0x700 when they can be opened, 0
    // when not.
    virtual std::int32_t VideoVersion() = 0;
    // The displays ("drivers") by name; the first is the primary one.
    virtual std::vector<std::u16string> Drivers() = 0;
    virtual bool UseDriver(std::int32_t index) = 0;
    // The modes of the display in use.
    virtual std::vector<DisplayMode> Modes() = 0;
    // The refresh rate of the display in use in Hz, 0 when unknown.
    virtual std::int32_t MonitorRefreshRate() = 0;
    // Full screen in that mode (one of Modes()), or back to a window.
    virtual bool EnterFullScreen(const DisplayMode& mode) = 0;
    virtual bool LeaveFullScreen() = 0;
};

// What the window system tells the game, in the order it happened.
enum class EventType {
    Close,         // the close box, Alt+F4
    Quit,          // the session or the run limit ends the program (no question)
    ActivateApp,   // the game became the active application
    DeactivateApp, // another application became active
    Paint,         // `rect` of the game area must be drawn again
    Char,          // a character was typed: `character`, `charData`
    Command,       // a menu item was chosen: `command`
    KeyDown,       // `key` (a DIK code) went down with `modifiers`
    MouseMove,     // the pointer moved to `x`, `y` (game pixels)
    PadButtonDown, // a game controller's button (`key`, a PadButton) went down
};

inline constexpr std::uint32_t kModifierShift = 1;
inline constexpr std::uint32_t kModifierCtrl = 2;
inline constexpr std::uint32_t kModifierAlt = 4;

struct Event {
    EventType type = EventType::Paint;
    Rect rect;
    char16_t character = 0;
    std::int32_t charData = 0;
    std::int32_t command = 0;
    std::uint8_t key = 0;
    std::uint32_t modifiers = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class Events {
public:
    virtual ~Events() = default;
    // The next queued event; false when none is waiting.
    virtual bool PollEvent(Event& event) = 0;
    // Blocks until an event is queued (while the game is inactive).
    virtual void WaitEvent() = 0;
};

// The state of the keyboard and the mouse when asked.
struct KeyboardState {
    std::array<std::uint8_t, 256> keys{}; // by DIK code; 0x80 set while down
};
struct MouseState {
    std::array<bool, 3> buttons{}; // left, right, middle
    std::int32_t x = 0;            // position in game pixels (outside 0..799 / 0..599 when elsewhere)
    std::int32_t y = 0;
    std::int32_t wheel = 0; // since the last read, 120 a notch, away from the player positive
};

// A game controller, the buttons and axes the game can be played with.
enum class PadButton : std::uint8_t {
    A,
    B,
    X,
    Y,
    Start,
    Back,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
};
inline constexpr std::size_t kPadButtons = 12;
enum class PadAxis : std::uint8_t {
    LeftX,        // -32768 (left) .. 32767 (right)
    LeftY,        // -32768 (up) .. 32767 (down)
    RightTrigger, // 0 (let go) .. 32767 (pulled fully)
};
inline constexpr std::size_t kPadAxes = 3;

// The controllers together (what any of them holds), when asked.
struct PadState {
    std::array<bool, kPadButtons> buttons{}; // by PadButton
    std::array<std::int16_t, kPadAxes> axes{}; // by PadAxis
    bool Held(PadButton button) const { return buttons[static_cast<std::size_t>(button)]; }
    std::int16_t Axis(PadAxis axis) const { return axes[static_cast<std::size_t>(axis)]; }
};

class InputDevices {
public:
    virtual ~InputDevices() = default;
    // False when the device cannot be read now (its keys then read as up).
    virtual bool ReadKeyboard(KeyboardState& state) = 0;
    virtual bool ReadMouse(MouseState& state) = 0;
    // The game controllers; false (and nothing held) when there are none.
    virtual bool ReadPad(PadState& state)
    {
        state = PadState{};
        return false;
    }
    // Take the devices again after the game became active.
    virtual void Reacquire() = 0;
};

// The sound card: it asks for interleaved signed 16-bit frames as it plays.
class AudioOutput {
public:
    // Fills `frames` frames (channels x frames samples) into `out`. Runs on
    // the back-end's audio thread (or, when PacedByFrames, on the main thread
    // at the end of a frame).
    using Pull = std::function<void(std::int16_t* out, std::size_t frames)>;

    virtual ~AudioOutput() = default;
    // Opens the output at that rate and channel count; false when there is no
    // device (the game then runs silent).
    virtual bool Open(std::int32_t rate, std::int32_t channels, Pull pull) = 0;
    // No more pulls once this returns.
    virtual void Close() = 0;
    // True when the pulls follow the game's frames (the headless clock)
    // rather than a sound card: whoever services the sound then does it
    // between pulls instead of on a thread of its own.
    virtual bool PacedByFrames() const = 0;    // Asks the system to run the calling thread (the one that services the
    // sound for this output) at high priority, as the player's SoundPriority
    // setting asks. Best effort: false when it cannot be done or the system
    // refuses (a back-end then says why in one line on the debug output).
    virtual bool RaiseThreadPriority() { return false; }
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Runs the dialog modally until it ends; returns its result.
    virtual std::int32_t RunModal(Dialog& dialog) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual std::string_view Name() const = 0;
    virtual Clock& GetClock() = 0;
    // Message boxes and the debugger hooks of the assertion report.
    virtual MessageBoxHost& MessageBoxes() = 0;
    virtual UserFolders& Folders() = 0;
    virtual Display& GetDisplay() = 0;
    virtual Window& GetWindow() = 0;
    virtual Events& GetEvents() = 0;
    virtual InputDevices& Input() = 0;
    virtual Dialogs& GetDialogs() = 0;
    virtual AudioOutput& Audio() = 0;
};

// Routes core's message boxes to a platform for the lifetime of this object.
class ScopedMessageBoxHost {
public:
    explicit ScopedMessageBoxHost(Platform& platform) : m_previous(SetMessageBoxHost(&platform.MessageBoxes())) {}
    ~ScopedMessageBoxHost() { SetMessageBoxHost(m_previous); }
    ScopedMessageBoxHost(const ScopedMessageBoxHost&) = delete;
    ScopedMessageBoxHost& operator=(const ScopedMessageBoxHost&) = delete;

private:
    MessageBoxHost* m_previous;
};

} // namespace kestrel::platform
