// The headless back-end: no window, no sound card, nothing waits on the wall
// clock; runs are deterministic and as fast as the processor allows.
//
// Implemented:
//  - clocks: a virtual clock that moves by exactly 1000/60 ms at the end of
//    every frame (and when something sleeps); the fine counter runs at
//    6 MHz, so a frame is exactly 100000 ticks;
//  - input: an input script of timed events (input_script.h) and calls for
//    tests, feeding the keyboard and mouse state (through the input latch:
//    a press and release inside one frame still reach the game) and the
//    window events;
//    while the game waits inactive, the clock jumps to the next scripted
//    event, and when none is left the run ends as if the session did;
//  - message boxes and dialogs: answered by the script's answers in order,
//    then by a policy (by default each box's default button, each dialog's
//    default button), and logged to the debug output;
//  - the display: presented rectangles are copied into a kept frame and
//    counted; frames can be captured as PNG through a writer the program
//    installs (every N frames, or at the script's capture points);
//  - the window: a menu model kept for tests, a configurable list of display
//    modes and displays, full screen as a recorded state;
//  - a run limit: after that many frames the session ends (the Quit event);
//  - the user data home (KESTREL_USER_DIR, then the XDG rules), the runtime
//    folder, the instance lock and the debugger hooks.
// Not yet: the audio device.
#pragma once

#include "platform/input_latch.h"
#include "platform/input_script.h"
#include "platform/platform.h"
#include "platform/script_player.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kestrel::platform {

class HeadlessPlatform final : public Platform,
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
    static constexpr std::uint64_t kTicksPerSecond = 6'000'000;
    static constexpr std::uint64_t kTicksPerFrame = kTicksPerSecond / 60;
    static constexpr std::uint64_t kTicksPerMillisecond = kTicksPerSecond / 1000;

    struct Options {
        std::uint32_t startMilliseconds = 0;
        // When set, used in place of the environment's user data home.
        std::optional<std::filesystem::path> userDataHome{};
        std::optional<std::filesystem::path> runtimeFolder{};
        // When set, the program's own file (tests place a game beside it).
        std::optional<std::filesystem::path> executableFile{};
        std::int64_t frameLimit = 0; // 0: no limit
        std::optional<std::filesystem::path> captureFolder{};
        std::int32_t captureEvery = 0;
        // The mix of all sound is written here as a WAV file.
        std::optional<std::filesystem::path> recordAudio{};
        // The mix is also kept in memory (RecordedAudio).
        bool keepAudio = false;
        // No sound card at all (Audio().Open fails).
        bool noAudio = false;
    };

    using MessageBoxPolicy = std::function<MessageBoxAnswer(const MessageBoxRequest&)>;
    // Writes a frame as a picture file; false on failure.
    using CaptureWriter = std::function<bool(const std::filesystem::path&, const FrameView&)>;

    struct MessageBoxRecord {
        MessageBoxRequest request;
        MessageBoxAnswer answer;
    };

    HeadlessPlatform() : HeadlessPlatform(Options{}) {}
    explicit HeadlessPlatform(Options options);
    ~HeadlessPlatform() override;

    std::string_view Name() const override { return "headless"; }
    Clock& GetClock() override { return *this; }
    MessageBoxHost& MessageBoxes() override { return *this; }
    UserFolders& Folders() override { return *this; }
    Display& GetDisplay() override { return *this; }
    Window& GetWindow() override { return *this; }
    Events& GetEvents() override { return *this; }
    InputDevices& Input() override { return *this; }
    Dialogs& GetDialogs() override { return *this; }
    AudioOutput& Audio() override { return *this; }

    // --- driving the run ---------------------------------------------------
    // Moves the virtual clock on.
    void AdvanceClock(std::uint32_t milliseconds);
    void SetInputScript(InputScript script);
    // Queues a window event now.
    void PostEvent(const Event& event);
    void SetKey(std::uint8_t code, bool down);
    void SetMouse(std::int32_t x, std::int32_t y);
    void SetMouseButton(std::int32_t button, bool down);
    void AddWheel(std::int32_t units);
    // A game controller's button (queues PadButtonDown as it goes down) or
    // axis; the headless back-end always has one controller.
    void SetPadButton(PadButton button, bool down);
    void SetPadAxis(PadAxis axis, std::int16_t value) { m_padAxes[static_cast<std::size_t>(axis)] = value; }

    void SetMessageBoxPolicy(MessageBoxPolicy policy) { m_policy = std::move(policy); }
    // A policy that gives the same answer to every box.
    static MessageBoxPolicy AlwaysAnswer(MessageBoxAnswer answer);
    const std::vector<MessageBoxRecord>& MessageBoxLog() const { return m_log; }
    void ClearMessageBoxLog() { m_log.clear(); }
    // The dialogs run so far (resource id and result), in order.
    const std::vector<std::pair<std::int32_t, std::int32_t>>& DialogLog() const { return m_dialogLog; }

    void SetCaptureWriter(CaptureWriter writer) { m_captureWriter = std::move(writer); }
    // Called at the end of every frame, once it is shown: a test that plays
    // along looks at the game here and sets the input of the frames to come.
    void SetFrameObserver(std::function<void()> observer) { m_frameObserver = std::move(observer); }
    // Captures the frame shown now as NAME.png in the capture folder.
    bool Capture(std::u16string_view name);

    // --- the video facilities as the test wants them -------------------------
    void SetVideoVersion(std::int32_t version) { m_videoVersion = version; }
    void SetModes(std::vector<DisplayMode> modes) { m_modes = std::move(modes); }
    void SetDrivers(std::vector<std::u16string> drivers) { m_drivers = std::move(drivers); }
    void SetFullScreenFails(bool fails) { m_fullScreenFails = fails; }
    void SetMonitorRefreshRate(std::int32_t rate) { m_refreshRate = rate; }

    // The sound mixed so far (with keepAudio): interleaved 16-bit samples.
    const std::vector<std::int16_t>& RecordedAudio() const { return m_audio; }
    std::int32_t AudioRate() const { return m_audioRate; }
    std::int32_t AudioChannels() const { return m_audioChannels; }

    // --- what happened ----------------------------------------------------
    // The last presented pixels, top-down, 4 bytes a pixel, width x height
    // of the largest frame presented (empty before the first present).
    const std::vector<std::uint8_t>& PresentedFrame() const { return m_frame; }
    std::int32_t FrameWidth() const { return m_frameWidth; }
    std::int32_t FrameHeight() const { return m_frameHeight; }
    std::uint64_t PresentedRects() const { return m_presentedRects; }
    std::uint64_t PresentedPixels() const { return m_presentedPixels; }
    void ResetPresentCounters() { m_presentedRects = m_presentedPixels = 0; }
    std::uint64_t FramesShown() const { return m_framesShown; }
    bool WindowCreated() const { return m_windowCreated; }
    const std::u16string& WindowTitle() const { return m_title; }
    const MenuModel* Menu() const { return m_menu; }
    // Whether the menu bar was shown, at each change.
    const std::vector<bool>& MenuBarHistory() const { return m_menuHistory; }
    bool IsFullScreen() const { return m_fullScreen; }
    const DisplayMode& FullScreenMode() const { return m_fullScreenMode; }
    std::int32_t DriverInUse() const { return m_driver; }
    ScaleMode Scale() const { return m_scale; }

private:
    // Clock
    std::uint32_t Milliseconds() override;
    std::uint64_t HighResolutionCounter() override { return m_ticks; }
    std::uint64_t HighResolutionFrequency() override { return kTicksPerSecond; }
    void Sleep(std::uint32_t milliseconds) override { AdvanceClock(milliseconds); }

    // MessageBoxHost
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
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
    void SetTitle(std::u16string_view title) override { m_title = title; }
    void SetMenu(const MenuModel* menu) override
    {
        m_menu = menu;
        m_menuHistory.push_back(menu != nullptr);
    }
    void SetScaleMode(ScaleMode mode) override { m_scale = mode; }
    std::int32_t VideoVersion() override { return m_videoVersion; }
    std::vector<std::u16string> Drivers() override { return m_drivers; }
    bool UseDriver(std::int32_t index) override;
    std::vector<DisplayMode> Modes() override { return m_modes; }
    std::int32_t MonitorRefreshRate() override { return m_refreshRate; }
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

    // AudioOutput: consumed at the virtual clock, 10 ms at a time.
    bool Open(std::int32_t rate, std::int32_t channels, Pull pull) override;
    void Close() override;
    bool PacedByFrames() const override { return true; }
    void PullAudio();
    void FinishRecording();

    // ScriptTarget
    void ScriptKey(std::uint8_t code, bool down) override { SetKey(code, down); }
    void ScriptMouseMove(std::int32_t x, std::int32_t y) override { SetMouse(x, y); }
    void ScriptMouseButton(std::int32_t button, bool down) override { SetMouseButton(button, down); }
    void ScriptWheel(std::int32_t units) override { AddWheel(units); }
    void ScriptPadButton(PadButton button, bool down) override { SetPadButton(button, down); }
    void ScriptPadAxis(PadAxis axis, std::int16_t value) override { SetPadAxis(axis, value); }
    void ScriptWindowEvent(const Event& event) override { PostEvent(event); }
    void ScriptCapture(std::u16string_view name) override { Capture(name); }

    // Plays the script events that are due now.
    void PlayDueEvents();
    std::uint32_t Modifiers() const;

    Options m_options;
    std::uint64_t m_ticks = 0;
    std::uint64_t m_framesShown = 0;

    ScriptPlayer m_player;
    std::deque<Event> m_events;
    bool m_quitPosted = false;

    // Keys and buttons as the script and the test set them; each change
    // reaches a read of its own, however short it was.
    InputLatch m_latch;
    MouseState m_mouse; // position and wheel
    std::array<std::int16_t, kPadAxes> m_padAxes{};

    MessageBoxPolicy m_policy;
    std::vector<MessageBoxRecord> m_log;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_dialogLog;
    std::function<void()> m_frameObserver;
    CaptureWriter m_captureWriter;

    std::vector<std::uint8_t> m_frame;
    std::int32_t m_frameWidth = 0;
    std::int32_t m_frameHeight = 0;
    std::uint64_t m_presentedRects = 0;
    std::uint64_t m_presentedPixels = 0;

    bool m_windowCreated = false;
    std::u16string m_title;
    const MenuModel* m_menu = nullptr;
    std::vector<bool> m_menuHistory;
    ScaleMode m_scale = ScaleMode::Fit;
    std::int32_t m_videoVersion = 0x700;
    std::vector<std::u16string> m_drivers{u"Headless display"};
    std::int32_t m_driver = 0;
    std::vector<DisplayMode> m_modes;
    std::int32_t m_refreshRate = 60;
    bool m_fullScreenFails = false;
    bool m_fullScreen = false;
    DisplayMode m_fullScreenMode;

    Pull m_pull;
    std::int32_t m_audioRate = 0;
    std::int32_t m_audioChannels = 0;
    std::uint64_t m_audioFrames = 0; // pulled since the output opened
    std::uint64_t m_audioStart = 0;  // the clock when it opened
    std::vector<std::int16_t> m_chunk;
    std::vector<std::int16_t> m_audio;
    std::unique_ptr<struct WavRecording> m_recording;
};

} // namespace kestrel::platform
