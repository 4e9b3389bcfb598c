// The player's back-end: SDL2 for the window, input, display modes and
// message boxes; Dear ImGui for the menu bar and the dialogs.
//
// Implemented:
//  - one resizable window titled by the game; the 800 x 600 frame in a
//    streaming texture that receives only the presented rectangles, drawn
//    with the display's refresh (vsync); a frame that presents nothing and
//    has nothing else to show waits for the next refresh (or an event)
//    without drawing, so an idle game costs almost no processor time;
//  - scaling: fit (4:3 with black bars), integer, stretch; the picture is
//    drawn at the drawable's own resolution (sharp on high-density displays)
//    and the pointer is mapped back to game pixels in every mode;
//  - the menu bar (the game's menu model) above the game area, or over it in
//    full screen while the game shows it; menu commands and the accelerator
//    keys reach the game as events; the ImGui font holds a Japanese face;
//  - modal dialogs of the dialog model as ImGui windows in a nested loop;
//  - message boxes drawn in the window with ImGui once it exists (native
//    SDL boxes before that);
//  - game controllers through SDL's GameController API, opened at start
//    and when plugged in (SDL's mapping database and SDL_GAMECONTROLLERCONFIG);
//  - keyboard as DIK codes, mouse buttons and wheel (120 a notch), typed
//    characters, focus as activation; presses and releases kept between
//    the game's reads (the input latch), so that none is lost;
//  - while the game is paused (inactive) the window still shows its last
//    picture and menu bar whenever it is uncovered;
//  - displays as "drivers", their modes, full screen in a mode of the game's
//    size or on the desktop (scaled) when there is none;
//  - an input script played over the real input, and captures of the game
//    area read back from the window (for comparison tests);
//  - a run limit in frames.
//  - the sound card through SDL's audio device, its callback pulling the mix.
#pragma once

#include "platform/input_script.h"
#include "platform/platform.h"
#include "platform/script_player.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

struct SDL_Rect;

namespace kestrel::platform {

class SdlPlatform final : public Platform,
                          private Clock,
                          private MessageBoxHost,
                          private UserFolders,
                          private Display,
                          private Window,
                          private Events,
                          private InputDevices,
                          private Dialogs,
                          private AudioOutput,
                          private ScriptTarget {
public:
    struct Options {
        std::int64_t frameLimit = 0; // 0: none
        std::optional<std::filesystem::path> captureFolder;
        // A font file with Japanese glyphs for the menu bar and dialogs.
        std::optional<std::filesystem::path> uiFont;
        std::int32_t uiFontIndex = 0;
    };
    using CaptureWriter = std::function<bool(const std::filesystem::path&, const FrameView&)>;

    explicit SdlPlatform(Options options);
    ~SdlPlatform() override;

    std::string_view Name() const override { return "sdl"; }
    Clock& GetClock() override { return *this; }
    MessageBoxHost& MessageBoxes() override { return *this; }
    UserFolders& Folders() override { return *this; }
    Display& GetDisplay() override { return *this; }
    Window& GetWindow() override { return *this; }
    Events& GetEvents() override { return *this; }
    InputDevices& Input() override { return *this; }
    Dialogs& GetDialogs() override { return *this; }
    AudioOutput& Audio() override { return *this; }

    void SetInputScript(InputScript script);
    void SetCaptureWriter(CaptureWriter writer) { m_captureWriter = std::move(writer); }

    // The back-end's state (opaque; public for the SDL callbacks).
    struct Impl;

private:

    // Clock
    std::uint32_t Milliseconds() override;
    std::uint64_t HighResolutionCounter() override;
    std::uint64_t HighResolutionFrequency() override;
    void Sleep(std::uint32_t milliseconds) override;

    // MessageBoxHost
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    MessageBoxAnswer RunWindowBox(const MessageBoxRequest& request, std::optional<MessageBoxAnswer> scripted);
    bool IsDebuggerAttached() override;
    void BreakIntoDebugger() override;

    // UserFolders
    std::filesystem::path UserDataHome() override;
    std::filesystem::path RuntimeFolder() override;
    LockAttempt LockInstance(const std::filesystem::path& lockFile) override;
    std::filesystem::path ExecutableFile() override;

    // Display
    void Present(const FrameView& frame, const Rect& rect) override;
    void EndFrame() override;

    // Window
    bool Create(std::u16string_view title, std::int32_t width, std::int32_t height) override;
    void SetMenu(const MenuModel* menu) override;
    void SetTitle(std::u16string_view title) override;
    void SetScaleMode(ScaleMode mode) override;
    std::int32_t VideoVersion() override;
    std::vector<std::u16string> Drivers() override;
    bool UseDriver(std::int32_t index) override;
    std::vector<DisplayMode> Modes() override;
    std::int32_t MonitorRefreshRate() override;
    bool EnterFullScreen(const DisplayMode& mode) override;
    bool LeaveFullScreen() override;

    // Events
    bool PollEvent(Event& event) override;
    void WaitEvent() override;

    // InputDevices
    bool ReadKeyboard(KeyboardState& state) override;
    bool ReadMouse(MouseState& state) override;
    bool ReadPad(PadState& state) override;
    void Reacquire() override {}

    // Dialogs
    std::int32_t RunModal(Dialog& dialog) override;

    // AudioOutput: an SDL audio device whose callback pulls the mix.
    bool Open(std::int32_t rate, std::int32_t channels, Pull pull) override;
    void Close() override;
    bool PacedByFrames() const override { return false; }
    bool RaiseThreadPriority() override;

    // ScriptTarget
    void ScriptKey(std::uint8_t code, bool down) override;
    void ScriptMouseMove(std::int32_t x, std::int32_t y) override;
    void ScriptMouseButton(std::int32_t button, bool down) override;
    void ScriptWheel(std::int32_t units) override;
    void ScriptPadButton(PadButton button, bool down) override;
    void ScriptPadAxis(PadAxis axis, std::int16_t value) override;
    void ScriptWindowEvent(const Event& event) override;
    void ScriptCapture(std::u16string_view name) override;

    // Saves the script's captures of the picture drawn at `game` now.
    void WriteCaptures(const SDL_Rect& game);

    Options m_options;
    std::unique_ptr<Impl> m_impl;
    ScriptPlayer m_player;
    bool m_scripted = false;
    CaptureWriter m_captureWriter;
};

} // namespace kestrel::platform
