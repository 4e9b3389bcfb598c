/*
 * Runs the game with no window, sound card or wall clock. One virtual tick counter, running at
 * 6,000,000 ticks a second, drives every clock reading, the due times of scripted input and the
 * amount of sound pulled. The script player and the test calls feed key, mouse and pad changes
 * into the input latch and queue window events on a deque. Polling and reading input first play
 * whatever the script has due at the current time. EndFrame moves time on by one frame and then
 * pulls audio, notifies the frame observer, takes captures and checks the run limit, in that
 * order.
 */
#include "platform/headless/headless_platform.h"

#include "core/format.h"
#include "core/text.h"
#include "platform/dik.h"
#include "platform/posix/posix_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestrel::platform {

namespace {

// The modes a plain desktop offers at the game's size and above.
std::vector<DisplayMode> DefaultModes()
{
    return {
        {800, 600, 24, 60, false},
        {800, 600, 32, 60, false},
        {1024, 768, 24, 60, false},
        {1024, 768, 32, 60, false},
    };
}

} // namespace

// Starting at 1000 ms gives 1000 × 6000 = 6,000,000 ticks.
HeadlessPlatform::HeadlessPlatform(Options options)
    : m_options(std::move(options)),
      m_ticks(std::uint64_t{m_options.startMilliseconds} * kTicksPerMillisecond),
      m_modes(DefaultModes())
{
    // The pointer starts over the middle of the game area.
    m_mouse.x = 400;
    m_mouse.y = 300;
}

// --- clock ------------------------------------------------------------------

void HeadlessPlatform::AdvanceClock(std::uint32_t milliseconds)
{
    m_ticks += std::uint64_t{milliseconds} * kTicksPerMillisecond;
}

std::uint32_t HeadlessPlatform::Milliseconds()
{
    // Truncates: after one frame (100,000 ticks) this reads 16 ms, not 16.67. The cast to 32 bits
    // wraps on very long runs.
    return static_cast<std::uint32_t>(m_ticks / kTicksPerMillisecond);
}

// --- the input script -------------------------------------------------------

void HeadlessPlatform::SetInputScript(InputScript script)
{
    m_player.SetScript(std::move(script));
}

void HeadlessPlatform::PlayDueEvents()
{
    // Due time is judged by both frames shown and whole milliseconds, so a script can use either
    // kind of time.
    m_player.PlayDue(m_framesShown, m_ticks / kTicksPerMillisecond, *this);
}

std::uint32_t HeadlessPlatform::Modifiers() const
{
    auto down = [&](std::uint8_t code) { return m_latch.KeyDown(code); };
    std::uint32_t modifiers = 0;
    if (down(dik::LShift) || down(dik::RShift))
        modifiers |= kModifierShift;
    if (down(dik::LControl) || down(dik::RControl))
        modifiers |= kModifierCtrl;
    if (down(dik::LMenu) || down(dik::RMenu))
        modifiers |= kModifierAlt;
    return modifiers;
}

void HeadlessPlatform::PostEvent(const Event& event)
{
    m_events.push_back(event);
}

void HeadlessPlatform::SetKey(std::uint8_t code, bool down)
{
    // KeyDown is queued only when the key goes from up to down, so a second press without a
    // release queues nothing. Modifiers are read before the latch changes: pressing LSHIFT by
    // itself carries no Shift flag.
    if (down && !m_latch.KeyDown(code)) {
        Event event;
        event.type = EventType::KeyDown;
        event.key = code;
        event.modifiers = Modifiers();
        m_events.push_back(event);
    }
    m_latch.Key(code, down);
}

// A MouseMove event is queued on every call, even when the position is unchanged.
void HeadlessPlatform::SetMouse(std::int32_t x, std::int32_t y)
{
    m_mouse.x = x;
    m_mouse.y = y;
    Event event;
    event.type = EventType::MouseMove;
    event.x = x;
    event.y = y;
    m_events.push_back(event);
}

void HeadlessPlatform::SetMouseButton(std::int32_t button, bool down)
{
    // Buttons go only to the latch and queue no event, unlike keys and pad buttons.
    m_latch.Button(button, down);
}

void HeadlessPlatform::SetPadButton(PadButton button, bool down)
{
    if (down && !m_latch.PadDown(button)) {
        Event event;
        event.type = EventType::PadButtonDown;
        // The button enum value is sent in the key field.
        event.key = static_cast<std::uint8_t>(button);
        m_events.push_back(event);
    }
    m_latch.Pad(button, down);
}

void HeadlessPlatform::AddWheel(std::int32_t units)
{
    // Wheel units add up until ReadMouse hands them over.
    m_mouse.wheel += units;
}

// --- events and input ---------------------------------------------------------

bool HeadlessPlatform::PollEvent(Event& event)
{
    // Script events due now are played first, so this poll already sees them.
    PlayDueEvents();
    if (m_events.empty())
        return false;
    event = m_events.front();
    m_events.pop_front();
    return true;
}

void HeadlessPlatform::WaitEvent()
{
    PlayDueEvents();
    while (m_events.empty()) {
        // Nothing happens while the game waits: time passes until the next
        // scripted event, which then happens whatever its kind of time.
        const std::optional<std::uint64_t> due = m_player.PlayNext(*this);
        // With the script ended, Quit is queued so the run ends. The message is written only the
        // first time, but a Quit is queued on every such wait.
        if (!due) {
            if (!m_quitPosted)
                DebugOutput(u"headless: the game waits for the player and the input script has ended");
            m_quitPosted = true;
            Event quit;
            quit.type = EventType::Quit;
            m_events.push_back(quit);
            return;
        }
        // The max keeps the clock from running backwards when the next event is in the past, for
        // example one timed by frames.
        m_ticks = std::max(m_ticks, *due * kTicksPerMillisecond);
        PlayDueEvents();
    }
}

bool HeadlessPlatform::ReadKeyboard(KeyboardState& state)
{
    PlayDueEvents();
    m_latch.ReadKeys(state);
    return true;
}

bool HeadlessPlatform::ReadMouse(MouseState& state)
{
    PlayDueEvents();
    state = m_mouse;
    m_latch.ReadButtons(state);
    // Each read gets only the wheel movement since the previous read.
    m_mouse.wheel = 0;
    return true;
}

bool HeadlessPlatform::ReadPad(PadState& state)
{
    PlayDueEvents();
    m_latch.ReadPad(state);
    state.axes = m_padAxes;
    return true;
}

// --- message boxes and dialogs --------------------------------------------------

HeadlessPlatform::MessageBoxPolicy HeadlessPlatform::AlwaysAnswer(MessageBoxAnswer answer)
{
    return [answer](const MessageBoxRequest&) { return answer; };
}

MessageBoxAnswer HeadlessPlatform::ShowMessageBox(const MessageBoxRequest& request)
{
    // The policy is consulted first, but a scripted answer for this box replaces what it gave.
    // Every box is logged with the answer it finally got.
    MessageBoxAnswer answer = m_policy ? m_policy(request) : DefaultAnswer(request);
    if (const std::optional<MessageBoxAnswer> scripted = m_player.TakeBoxAnswer(request))
        answer = *scripted;
    DebugOutput(Format(u"[message box] %s: %s -> %s", request.caption, request.text, AnswerName(answer)));
    m_log.push_back({request, answer});
    return answer;
}

std::int32_t HeadlessPlatform::RunModal(Dialog& dialog)
{
    DebugOutput(Format(u"[dialog %d] %s", dialog.ResourceId(), dialog.Caption()));
    // OnInit runs before the script plays its answers, so the controls those answers use already
    // exist.
    dialog.OnInit();
    m_player.PlayDialog(dialog);
    FinishDialog(dialog);
    m_dialogLog.emplace_back(dialog.ResourceId(), dialog.Result());
    return dialog.Result();
}

bool HeadlessPlatform::IsDebuggerAttached()
{
    return posix::IsDebuggerAttached();
}

void HeadlessPlatform::BreakIntoDebugger()
{
    posix::BreakIntoDebugger();
}

// --- folders ----------------------------------------------------------------

std::filesystem::path HeadlessPlatform::UserDataHome()
{
    // An option set by the test takes precedence over the POSIX lookup. RuntimeFolder and
    // ExecutableFile below work the same way.
    return m_options.userDataHome ? *m_options.userDataHome : posix::ResolveUserDataHome();
}

std::filesystem::path HeadlessPlatform::RuntimeFolder()
{
    return m_options.runtimeFolder ? *m_options.runtimeFolder : posix::ResolveRuntimeFolder();
}

LockAttempt HeadlessPlatform::LockInstance(const std::filesystem::path& lockFile)
{
    return posix::LockFile(lockFile);
}

std::filesystem::path HeadlessPlatform::ExecutableFile()
{
    return m_options.executableFile ? *m_options.executableFile : posix::ResolveExecutableFile();
}

// --- display and window ------------------------------------------------------------

void HeadlessPlatform::Present(const FrameView& frame, const Rect& rect)
{
    // Any change of frame size reallocates the kept frame and clears it to zero, which drops the
    // pixels of the earlier size.
    if (frame.width != m_frameWidth || frame.height != m_frameHeight) {
        m_frameWidth = frame.width;
        m_frameHeight = frame.height;
        m_frame.assign(std::size_t(frame.width) * std::size_t(frame.height) * 4, 0);
    }
    // The rectangle is clipped to the frame: {-10, 0, 50, 20} on a 40 × 30 frame becomes {0, 0,
    // 40, 20}, which copies 20 rows of 160 bytes and counts 800 pixels.
    const Rect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, frame.width),
        std::min(rect.bottom, frame.height)};
    if (r.Empty())
        return;
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        // The source is read using its own pitch. The kept frame is packed at 4 bytes a pixel with
        // no padding.
        const std::uint8_t* in = frame.topLeft + std::ptrdiff_t(y) * frame.pitch + std::ptrdiff_t(r.left) * 4;
        std::memcpy(&m_frame[(std::size_t(y) * std::size_t(frame.width) + std::size_t(r.left)) * 4], in,
            std::size_t(r.Width()) * 4);
    }
    ++m_presentedRects;
    m_presentedPixels += std::uint64_t(r.Width()) * std::uint64_t(r.Height());
}

void HeadlessPlatform::EndFrame()
{
    ++m_framesShown;
    // The clock moves on before audio is pulled, so one frame's worth of sound (100,000 ticks) is
    // mixed on each call.
    m_ticks += kTicksPerFrame;
    PullAudio();
    if (m_frameObserver)
        m_frameObserver();
    // With captureEvery 30, frames 30, 60 and so on are captured as "frame-000030",
    // "frame-000060".
    if (m_options.captureEvery > 0 && m_framesShown % static_cast<std::uint64_t>(m_options.captureEvery) == 0)
        Capture(Format(u"frame-%06d", static_cast<std::int64_t>(m_framesShown)));
    // m_quitPosted ensures this Quit is queued only once, and also stops it when WaitEvent has
    // already ended the run.
    if (m_options.frameLimit > 0 && m_framesShown >= static_cast<std::uint64_t>(m_options.frameLimit) && !m_quitPosted) {
        DebugOutput(Format(u"headless: the run limit of %d frames is reached", m_options.frameLimit));
        m_quitPosted = true;
        Event quit;
        quit.type = EventType::Quit;
        m_events.push_back(quit);
    }
}

// --- audio --------------------------------------------------------------------

// A WAV file being written: the header first with sizes left open, filled in
// when the recording ends.
struct WavRecording {
    // Owns the file, so a recording dropped through reset() closes it.
    std::FILE* file = nullptr;
    std::uint64_t bytes = 0;
    ~WavRecording()
    {
        if (file)
            std::fclose(file);
    }
};

namespace {

// Writes little-endian, least significant byte first, as WAV requires.
void PutU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// A 44-byte header for 16-bit PCM. With 22050 Hz mono, the byte rate is 22050 × 1 × 2 = 44100 and
// each sample frame takes 2 bytes. The RIFF size is the data size plus the 36 header bytes that
// follow it.
std::array<std::uint8_t, 44> WavHeader(std::int32_t rate, std::int32_t channels, std::uint32_t dataBytes)
{
    std::array<std::uint8_t, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutU32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutU32(&h[16], 16);
    PutU16(&h[20], 1);
    PutU16(&h[22], static_cast<std::uint16_t>(channels));
    PutU32(&h[24], static_cast<std::uint32_t>(rate));
    PutU32(&h[28], static_cast<std::uint32_t>(rate * channels * 2));
    PutU16(&h[32], static_cast<std::uint16_t>(channels * 2));
    PutU16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    PutU32(&h[40], dataBytes);
    return h;
}

} // namespace

bool HeadlessPlatform::Open(std::int32_t rate, std::int32_t channels, Pull pull)
{
    // Closing first completes any earlier recording and drops the previous pull.
    Close();
    if (m_options.noAudio || rate <= 0 || channels <= 0)
        return false;
    m_pull = std::move(pull);
    m_audioRate = rate;
    m_audioChannels = channels;
    m_audioFrames = 0;
    m_audioStart = m_ticks;
    // Room for one 10 ms piece plus one frame: at 22050 Hz stereo that is 221 × 2 samples.
    m_chunk.assign(std::size_t(rate / 100 + 1) * std::size_t(channels), 0);
    if (m_options.recordAudio) {
        m_recording = std::make_unique<WavRecording>();
        m_recording->file = std::fopen(m_options.recordAudio->c_str(), "wb");
        // Failing to open the recording file only loses the recording; the output still opens.
        if (!m_recording->file) {
            DebugOutput(Format(u"headless: cannot write the sound to %s", m_options.recordAudio->u16string()));
            m_recording.reset();
        } else {
            // Both size fields are written as 0 for now; FinishRecording rewrites the header once
            // the length is known.
            const auto header = WavHeader(rate, channels, 0);
            std::fwrite(header.data(), 1, header.size(), m_recording->file);
        }
    }
    return true;
}

void HeadlessPlatform::PullAudio()
{
    if (!m_pull)
        return;
    // Every frame of sound the clock has reached, in pieces of 10 ms: the
    // sound service runs between them as it would every 10 ms.
    const std::uint64_t due = (m_ticks - m_audioStart) * std::uint64_t(m_audioRate) / kTicksPerSecond;
    const std::uint64_t piece = std::uint64_t(m_audioRate) / 100;
    while (m_audioFrames < due) {
        const std::uint64_t frames = std::min(piece, due - m_audioFrames);
        // The chunk is zeroed before each pull, so anything the pull does not write is silence.
        std::fill(m_chunk.begin(), m_chunk.end(), 0);
        m_pull(m_chunk.data(), static_cast<std::size_t>(frames));
        const std::size_t samples = static_cast<std::size_t>(frames) * std::size_t(m_audioChannels);
        if (m_options.keepAudio)
            m_audio.insert(m_audio.end(), m_chunk.begin(), m_chunk.begin() + static_cast<std::ptrdiff_t>(samples));
        if (m_recording) {
            // The file is little-endian, as the samples are in memory here.
            std::fwrite(m_chunk.data(), sizeof(std::int16_t), samples, m_recording->file);
            m_recording->bytes += samples * sizeof(std::int16_t);
        }
        m_audioFrames += frames;
    }
}

void HeadlessPlatform::FinishRecording()
{
    if (!m_recording)
        return;
    const auto header = WavHeader(m_audioRate, m_audioChannels,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(m_recording->bytes, 0xFFFFFFD0u)));
    // The header is rewritten over the placeholder at the start of the file; reset then closes the
    // file.
    std::fseek(m_recording->file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), m_recording->file);
    m_recording.reset();
}

void HeadlessPlatform::Close()
{
    FinishRecording();
    // Without a pull, PullAudio does nothing until Open is called again.
    m_pull = nullptr;
}

HeadlessPlatform::~HeadlessPlatform()
{
    // Completes the header; destroying the recording without this would leave its sizes at zero.
    FinishRecording();
}

bool HeadlessPlatform::Capture(std::u16string_view name)
{
    // Returns false when no writer is installed or nothing has been presented yet.
    if (!m_captureWriter || m_frame.empty())
        return false;
    const std::filesystem::path folder = m_options.captureFolder ? *m_options.captureFolder : "captures";
    std::error_code error;
    // Errors here are ignored; if the folder is missing, the writer's own failure is what gets
    // reported.
    std::filesystem::create_directories(folder, error);
    std::filesystem::path file = folder / std::filesystem::path(Utf16ToUtf8(name));
    file += ".png";
    // The kept frame is packed, so its pitch is exactly width × 4.
    const FrameView view{m_frame.data(), m_frameWidth * 4, m_frameWidth, m_frameHeight};
    const bool written = m_captureWriter(file, view);
    if (!written)
        DebugOutput(Format(u"headless: cannot write the capture %s", file.u16string()));
    return written;
}

bool HeadlessPlatform::Create(std::u16string_view title, std::int32_t /*width*/, std::int32_t /*height*/)
{
    m_windowCreated = true;
    m_title = title;
    return true;
}

bool HeadlessPlatform::UseDriver(std::int32_t index)
{
    // The index must name one of the configured drivers; the driver in use is left unchanged
    // otherwise.
    if (index < 0 || index >= static_cast<std::int32_t>(m_drivers.size()))
        return false;
    m_driver = index;
    return true;
}

bool HeadlessPlatform::EnterFullScreen(const DisplayMode& mode)
{
    // A test can make this fail; the mode is recorded only when it succeeds.
    if (m_fullScreenFails)
        return false;
    m_fullScreen = true;
    m_fullScreenMode = mode;
    return true;
}

bool HeadlessPlatform::LeaveFullScreen()
{
    m_fullScreen = false;
    return true;
}

} // namespace kestrel::platform
