#include "platform/sdl/sdl_platform.h"

#include "core/format.h"
#include "core/text.h"
#include "platform/posix/posix_services.h"
#include "platform/sdl/layout.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_state.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace kestrel::platform {

namespace {

using sdl::EditBuffer;
using sdl::kUiFontSize;
using sdl::PictureTexture;
using sdl::Shown;
using sdl::Utf8;

} // namespace

SdlPlatform::SdlPlatform(Options options) : m_options(std::move(options)), m_impl(std::make_unique<Impl>())
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS);
    m_impl->startTicks = SDL_GetTicks64();
    m_impl->nextFrameAt = SDL_GetPerformanceCounter();
}

SdlPlatform::~SdlPlatform()
{
    Close();
    if (m_impl->imgui) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (m_impl->texture)
        SDL_DestroyTexture(m_impl->texture);
    if (m_impl->renderer)
        SDL_DestroyRenderer(m_impl->renderer);
    if (m_impl->window)
        SDL_DestroyWindow(m_impl->window);
    SDL_Quit();
}

void SdlPlatform::SetInputScript(InputScript script)
{
    m_player.SetScript(std::move(script));
    m_scripted = true;
}

// --- clock ------------------------------------------------------------------

std::uint32_t SdlPlatform::Milliseconds()
{
    return static_cast<std::uint32_t>(SDL_GetTicks64() - m_impl->startTicks);
}

std::uint64_t SdlPlatform::HighResolutionCounter()
{
    return SDL_GetPerformanceCounter();
}

std::uint64_t SdlPlatform::HighResolutionFrequency()
{
    return SDL_GetPerformanceFrequency();
}

void SdlPlatform::Sleep(std::uint32_t milliseconds)
{
    SDL_Delay(milliseconds);
}

// --- folders and the debugger ---------------------------------------------------

std::filesystem::path SdlPlatform::UserDataHome()
{
    return posix::ResolveUserDataHome();
}

std::filesystem::path SdlPlatform::RuntimeFolder()
{
    return posix::ResolveRuntimeFolder();
}

LockAttempt SdlPlatform::LockInstance(const std::filesystem::path& lockFile)
{
    return posix::LockFile(lockFile);
}

std::filesystem::path SdlPlatform::ExecutableFile()
{
    return posix::ResolveExecutableFile();
}

bool SdlPlatform::IsDebuggerAttached()
{
    return posix::IsDebuggerAttached();
}

void SdlPlatform::BreakIntoDebugger()
{
    posix::BreakIntoDebugger();
}

// --- audio ------------------------------------------------------------------------

namespace {

void AudioCallback(void* user, Uint8* stream, int length)
{
    auto& d = *static_cast<SdlPlatform::Impl*>(user);
    const std::size_t frames = static_cast<std::size_t>(length) / (sizeof(std::int16_t) * std::size_t(d.audioChannels));
    std::memset(stream, 0, static_cast<std::size_t>(length));
    if (d.pull)
        d.pull(reinterpret_cast<std::int16_t*>(stream), frames);
}

} // namespace

bool SdlPlatform::Open(std::int32_t rate, std::int32_t channels, Pull pull)
{
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        DebugOutput(Format(u"sdl: no sound: %s", Utf8ToUtf16(SDL_GetError())));
        return false;
    }
    Impl& d = *m_impl;
    d.pull = std::move(pull);
    d.audioChannels = channels;
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = 1024;
    wanted.callback = &AudioCallback;
    wanted.userdata = &d;
    SDL_AudioSpec got{};
    // SDL converts whatever the card wants into this format.
    d.audio = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (d.audio == 0) {
        DebugOutput(Format(u"sdl: no sound device: %s", Utf8ToUtf16(SDL_GetError())));
        d.pull = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(d.audio, 0);
    return true;
}

void SdlPlatform::Close()
{
    Impl& d = *m_impl;
    if (d.audio != 0) {
        SDL_CloseAudioDevice(d.audio); // waits for a callback in progress
        d.audio = 0;
    }
    d.pull = nullptr;
}

bool SdlPlatform::RaiseThreadPriority()
{
    // SDL gives its own audio thread a time-critical priority; this is the
    // thread that keeps the stream buffers filled for it.
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH) == 0)
        return true;
    DebugOutput(Format(u"sdl: the sound thread keeps its priority (%s)", Utf8ToUtf16(SDL_GetError())));
    return false;
}

// --- the window ------------------------------------------------------------------

std::int32_t SdlPlatform::VideoVersion()
{
    if (!m_impl->videoUp) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            DebugOutput(Format(u"sdl: no video: %s", Utf8ToUtf16(SDL_GetError())));
            return 0;
        }
        m_impl->videoUp = true;
    }
    return 0x700;
}

bool SdlPlatform::Create(std::u16string_view title, std::int32_t width, std::int32_t height)
{
    if (VideoVersion() == 0)
        return false;
    Impl& d = *m_impl;
    d.gameWidth = width;
    d.gameHeight = height;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    if (m_options.uiFont) {
        ImFontConfig config;
        config.FontNo = m_options.uiFontIndex;
        if (!io.Fonts->AddFontFromFileTTF(m_options.uiFont->c_str(), kUiFontSize, &config,
                io.Fonts->GetGlyphRangesJapanese()))
            DebugOutput(u"sdl: the Japanese font of the menus cannot be loaded");
    }
    if (io.Fonts->Fonts.empty()) {
        ImFontConfig config;
        config.SizePixels = kUiFontSize;
        io.Fonts->AddFontDefault(&config);
    }

    const int windowHeight = height + static_cast<int>(std::lround(d.MenuHeight()));
    d.window = SDL_CreateWindow(Utf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
        windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!d.window) {
        DebugOutput(Format(u"sdl: no window: %s", Utf8ToUtf16(SDL_GetError())));
        ImGui::DestroyContext();
        return false;
    }
    d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!d.renderer)
        d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
    if (d.renderer)
        d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!d.renderer || !d.texture) {
        DebugOutput(Format(u"sdl: no renderer: %s", Utf8ToUtf16(SDL_GetError())));
        ImGui::DestroyContext();
        return false;
    }
    SDL_SetTextureBlendMode(d.texture, SDL_BLENDMODE_NONE);
    SetScaleMode(d.scale);
    ImGui_ImplSDL2_InitForSDLRenderer(d.window);
    ImGui_ImplSDLRenderer_Init(d.renderer);
    d.imgui = true;
    d.windowThread = std::this_thread::get_id();
    SDL_ShowWindow(d.window);
    SDL_RaiseWindow(d.window);
    d.exposed = true;
    return true;
}

void SdlPlatform::SetTitle(std::u16string_view title)
{
    if (m_impl->window)
        SDL_SetWindowTitle(m_impl->window, Utf8(title).c_str());
}

void SdlPlatform::SetMenu(const MenuModel* menu)
{
    m_impl->menu = menu;
    m_impl->exposed = true;
}

void SdlPlatform::SetScaleMode(ScaleMode mode)
{
    m_impl->scale = mode;
    if (m_impl->texture)
        SDL_SetTextureScaleMode(m_impl->texture, mode == ScaleMode::Integer ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    m_impl->exposed = true;
}

std::vector<std::u16string> SdlPlatform::Drivers()
{
    std::vector<std::u16string> names;
    if (VideoVersion() == 0)
        return names;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetDisplayName(i);
        names.push_back(Utf8ToUtf16(name ? name : "display"));
    }
    return names;
}

bool SdlPlatform::UseDriver(std::int32_t index)
{
    if (index < 0 || index >= SDL_GetNumVideoDisplays())
        return false;
    m_impl->display = index;
    if (m_impl->window)
        SDL_SetWindowPosition(m_impl->window, SDL_WINDOWPOS_CENTERED_DISPLAY(index),
            SDL_WINDOWPOS_CENTERED_DISPLAY(index));
    return true;
}

std::vector<DisplayMode> SdlPlatform::Modes()
{
    std::vector<DisplayMode> modes;
    if (VideoVersion() == 0)
        return modes;
    const int display = m_impl->display;
    const int count = SDL_GetNumDisplayModes(display);
    bool gameSize = false;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) != 0)
            continue;
        const DisplayMode entry{mode.w, mode.h, static_cast<std::int32_t>(SDL_BITSPERPIXEL(mode.format)),
            mode.refresh_rate, false};
        gameSize = gameSize || (mode.w == m_impl->gameWidth && mode.h == m_impl->gameHeight);
        modes.push_back(entry);
    }
    // Without a mode of the game's size, full screen is the desktop with the
    // picture scaled: offered as that size in the desktop's depth and rate.
    SDL_DisplayMode desktop{};
    if (!gameSize && SDL_GetDesktopDisplayMode(display, &desktop) == 0) {
        const auto bits = static_cast<std::int32_t>(SDL_BITSPERPIXEL(desktop.format));
        modes.push_back({m_impl->gameWidth, m_impl->gameHeight, bits, desktop.refresh_rate, true});
        if (bits != 32)
            modes.push_back({m_impl->gameWidth, m_impl->gameHeight, 32, desktop.refresh_rate, true});
    }
    return modes;
}

std::int32_t SdlPlatform::MonitorRefreshRate()
{
    SDL_DisplayMode mode{};
    if (VideoVersion() == 0 || SDL_GetDesktopDisplayMode(m_impl->display, &mode) != 0)
        return 0;
    return mode.refresh_rate;
}

namespace {

bool SizeIs(SDL_Window* window, const sdl::WindowPlace& place)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return w == place.w && h == place.h;
}

// Back from full screen the window must have its windowed size and place
// again, and SDL must know it: the renderer, ImGui and the pointer mapping
// all go by SDL's idea of the size. A window manager puts the window back
// itself and tells SDL so a little later; without one (or with one that
// does not), SDL keeps believing the full-screen size while the window
// never changed, and the picture is drawn zoomed and shifted, the menu bar
// outside the window. So: wait briefly for the window system's answer, and
// where it does not come, set the size and place that SDL should have.
void RestoreWindowPlace(SDL_Window* window, const sdl::WindowPlace& place)
{
    const Uint64 until = SDL_GetTicks64() + 250;
    while (!SizeIs(window, place) && SDL_GetTicks64() < until) {
        SDL_PumpEvents();
        if (!SizeIs(window, place))
            SDL_Delay(10);
    }
    if (SizeIs(window, place))
        return;
    SDL_SetWindowSize(window, place.w, place.h);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    if (x != place.x || y != place.y)
        SDL_SetWindowPosition(window, place.x, place.y);
}

} // namespace

bool SdlPlatform::EnterFullScreen(const DisplayMode& mode)
{
    Impl& d = *m_impl;
    if (!d.window)
        return false;
    if (!d.fullScreen) {
        sdl::WindowPlace& place = d.windowedPlace.emplace();
        SDL_GetWindowPosition(d.window, &place.x, &place.y);
        SDL_GetWindowSize(d.window, &place.w, &place.h);
    }
    if (mode.desktop) {
        if (SDL_SetWindowFullscreen(d.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            return false;
    } else {
        SDL_DisplayMode wanted{};
        const int count = SDL_GetNumDisplayModes(d.display);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            SDL_DisplayMode candidate{};
            if (SDL_GetDisplayMode(d.display, i, &candidate) != 0)
                continue;
            if (candidate.w == mode.width && candidate.h == mode.height &&
                static_cast<std::int32_t>(SDL_BITSPERPIXEL(candidate.format)) == mode.bitsPerPixel &&
                (mode.refreshRate == 0 || candidate.refresh_rate == mode.refreshRate)) {
                wanted = candidate;
                found = true;
            }
        }
        if (!found || SDL_SetWindowDisplayMode(d.window, &wanted) != 0 ||
            SDL_SetWindowFullscreen(d.window, SDL_WINDOW_FULLSCREEN) != 0)
            return false;
    }
    d.fullScreen = true;
    d.exposed = true;
    return true;
}

bool SdlPlatform::LeaveFullScreen()
{
    Impl& d = *m_impl;
    if (!d.window)
        return true;
    if (d.fullScreen && SDL_SetWindowFullscreen(d.window, 0) != 0)
        return false;
    if (d.fullScreen && d.windowedPlace)
        RestoreWindowPlace(d.window, *d.windowedPlace);
    d.fullScreen = false;
    d.exposed = true;
    d.settleFrames = std::max(d.settleFrames, 2);
    return true;
}

// --- drawing ---------------------------------------------------------------------

void SdlPlatform::Present(const FrameView& frame, const Rect& rect)
{
    Impl& d = *m_impl;
    if (!d.texture || rect.Empty())
        return;
    const SDL_Rect area{rect.left, rect.top, rect.Width(), rect.Height()};
    const std::uint8_t* first = frame.topLeft + std::ptrdiff_t(rect.top) * frame.pitch + std::ptrdiff_t(rect.left) * 4;
    SDL_UpdateTexture(d.texture, &area, first, frame.pitch);
    d.presented = true;
}

namespace {

// Draws the menu items; the command chosen, if any.
void DrawMenuItems(const std::vector<MenuItem>& items, std::int32_t& chosen)
{
    int separator = 0;
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            ImGui::PushID(++separator);
            ImGui::Separator();
            ImGui::PopID();
            break;
        case MenuItem::Kind::Popup:
            if (ImGui::BeginMenu((Shown(item.label) + "##" + Utf8(item.label)).c_str(), item.enabled)) {
                DrawMenuItems(item.children, chosen);
                ImGui::EndMenu();
            }
            break;
        case MenuItem::Kind::Command: {
            const std::string label = Shown(item.label) + "##" + std::to_string(item.id);
            if (ImGui::MenuItem(label.c_str(), nullptr, item.checked, item.enabled))
                chosen = item.id;
            break;
        }
        }
    }
}

} // namespace

void SdlPlatform::Impl::Redraw(const std::function<void(const SDL_Rect&)>& underUi)
{
    if (const std::int32_t chosen = DrawWindow(underUi)) {
        Event command;
        command.type = EventType::Command;
        command.command = chosen;
        events.push_back(command);
    }
    if (settleFrames > 0)
        --settleFrames;
}

std::int32_t SdlPlatform::Impl::DrawWindow(const std::function<void(const SDL_Rect&)>& underUi,
    const std::function<void()>& overlay)
{
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect game = GameRect();
    SDL_RenderCopy(renderer, texture, nullptr, &game);
    if (underUi)
        underUi(game);
    std::int32_t chosen = 0;
    if (imgui) {
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        // The menu bar is part of every picture of the window: while the
        // game runs, while it is paused, and behind a box or a dialog.
        if (menu && ImGui::BeginMainMenuBar()) {
            DrawMenuItems(menu->Popups(), chosen);
            ImGui::EndMainMenuBar();
        }
        if (overlay)
            overlay();
        ImGui::Render();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    }
    SDL_RenderPresent(renderer);
    presented = false;
    exposed = false;
    return chosen;
}

void SdlPlatform::WriteCaptures(const SDL_Rect& game)
{
    Impl& d = *m_impl;
    for (const std::u16string& name : d.captures) {
        std::vector<std::uint8_t> pixels(std::size_t(game.w) * std::size_t(game.h) * 4);
        if (m_captureWriter &&
            SDL_RenderReadPixels(d.renderer, &game, SDL_PIXELFORMAT_ARGB8888, pixels.data(), game.w * 4) == 0) {
            for (std::size_t i = 3; i < pixels.size(); i += 4)
                pixels[i] = static_cast<std::uint8_t>(255 - pixels[i]); // alpha to T
            const std::filesystem::path folder =
                m_options.captureFolder ? *m_options.captureFolder : std::filesystem::path("captures");
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            std::filesystem::path file = folder / std::filesystem::path(Utf8(name));
            file += ".png";
            m_captureWriter(file, FrameView{pixels.data(), game.w * 4, game.w, game.h});
        }
    }
    d.captures.clear();
}

void SdlPlatform::ScriptCapture(std::u16string_view name)
{
    m_impl->captures.emplace_back(name);
}

void SdlPlatform::EndFrame()
{
    Impl& d = *m_impl;
    ++d.frames;
    d.pausedNoted = false;
    if (m_scripted)
        m_player.PlayDue(d.frames, Milliseconds(), *this);

    const bool draw = d.window && (d.presented || d.exposed || d.settleFrames > 0 || !d.captures.empty());
    if (draw) {
        // Rendered with the display's refresh (vsync paces the game).
        d.Redraw([&](const SDL_Rect& game) { WriteCaptures(game); });
        d.nextFrameAt = SDL_GetPerformanceCounter();
    } else {
        // Nothing to show: wait for the next refresh, or for the player.
        const std::int32_t rate = std::max(MonitorRefreshRate(), 30);
        const std::uint64_t frequency = SDL_GetPerformanceFrequency();
        d.nextFrameAt += frequency / static_cast<std::uint64_t>(rate);
        const std::uint64_t now = SDL_GetPerformanceCounter();
        if (d.nextFrameAt > now) {
            const auto wait = static_cast<int>((d.nextFrameAt - now) * 1000 / frequency);
            if (wait > 0)
                SDL_WaitEventTimeout(nullptr, wait);
        } else {
            d.nextFrameAt = now;
        }
    }

    if (m_options.frameLimit > 0 && d.frames >= static_cast<std::uint64_t>(m_options.frameLimit) && !d.quitPosted) {
        d.quitPosted = true;
        Event quit;
        quit.type = EventType::Quit;
        d.events.push_back(quit);
    }
}

// --- events and input --------------------------------------------------------------

namespace {

std::uint32_t ModifiersOf(std::uint16_t mod)
{
    std::uint32_t modifiers = 0;
    if (mod & KMOD_SHIFT)
        modifiers |= kModifierShift;
    if (mod & KMOD_CTRL)
        modifiers |= kModifierCtrl;
    if (mod & KMOD_ALT)
        modifiers |= kModifierAlt;
    return modifiers;
}

} // namespace

// Turns one SDL event into the game's events (and gives it to ImGui).
static void HandleSdlEvent(const SDL_Event& e, SdlPlatform::Impl& d)
{
    if (d.imgui)
        ImGui_ImplSDL2_ProcessEvent(&e);
    sdl::LatchInput(d, e);
    d.settleFrames = std::max(d.settleFrames, 2);
    Event out;
    switch (e.type) {
    case SDL_QUIT:
        out.type = EventType::Close;
        d.events.push_back(out);
        return;
    case SDL_WINDOWEVENT:
        sdl::NoteWindowEvent(d, e.window.event);
        return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // The frame in the texture is gone: the game presents it all again.
        out.type = EventType::Paint;
        out.rect = {0, 0, d.gameWidth, d.gameHeight};
        d.events.push_back(out);
        return;
    case SDL_KEYDOWN:
        if (e.key.repeat || d.WantsKeyboard())
            return;
        out.type = EventType::KeyDown;
        out.key = sdl::DikFromScancode(e.key.keysym.scancode);
        out.modifiers = ModifiersOf(e.key.keysym.mod);
        if (out.key != 0)
            d.events.push_back(out);
        return;
    case SDL_TEXTINPUT:
        if (d.WantsKeyboard())
            return;
        for (char16_t c : Utf8ToUtf16(e.text.text)) {
            out.type = EventType::Char;
            out.character = c;
            out.charData = 1;
            d.events.push_back(out);
        }
        return;
    case SDL_MOUSEMOTION:
        if (d.WantsMouse())
            return;
        d.scriptedPointer.reset();
        out.type = EventType::MouseMove;
        std::tie(out.x, out.y) = d.ToGame(e.motion.x, e.motion.y);
        d.events.push_back(out);
        return;
    default:
        return;
    }
}

void sdl::NoteModalEvent(SdlPlatform::Impl& d, const SDL_Event& e)
{
    if (e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP)
        LatchInput(d, e);
    if (e.type == SDL_WINDOWEVENT)
        NoteWindowEvent(d, e.window.event);
}

void sdl::NoteWindowEvent(SdlPlatform::Impl& d, std::uint8_t windowEvent)
{
    Event out;
    switch (windowEvent) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out.type = EventType::ActivateApp;
        d.events.push_back(out);
        return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out.type = EventType::DeactivateApp;
        d.events.push_back(out);
        return;
    default:
        d.exposed = true;
        return;
    }
}

bool SdlPlatform::PollEvent(Event& event)
{
    Impl& d = *m_impl;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        HandleSdlEvent(e, d);
    if (m_scripted)
        m_player.PlayDue(d.frames, Milliseconds(), *this);
    if (d.events.empty())
        return false;
    event = d.events.front();
    d.events.pop_front();
    return true;
}

void SdlPlatform::WaitEvent()
{
    Impl& d = *m_impl;
    if (!d.pausedNoted) {
        d.pausedNoted = true;
        DebugOutput(u"sdl: the game is paused while its window is inactive");
    }
    while (d.events.empty()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100)) {
            do
                HandleSdlEvent(e, d);
            while (SDL_PollEvent(&e));
        }
        if (m_scripted)
            m_player.PlayDue(d.frames, Milliseconds(), *this);
        // The game draws nothing while it is paused: the window shows its
        // last picture again whenever it was uncovered, resized or given a
        // new picture (a paint request), and ImGui's own changes (the menu
        // bar under the pointer) for a few frames after each event.
        if (d.window && (d.exposed || d.presented || d.settleFrames > 0))
            d.Redraw();
    }
}

void SdlPlatform::ScriptWindowEvent(const Event& event)
{
    m_impl->events.push_back(event);
}

// --- dialogs -----------------------------------------------------------------------

namespace {

// Draws one control; what the player did is recorded as an action.
struct DialogAction {
    enum class Kind { Press, Select, Text, Value, DoubleClick, Focus, Blur } kind;
    std::int32_t id;
    std::int32_t value = 0;
    std::u16string text{};
};

// The texture of a picture control, brought up to date.
SDL_Texture* PictureOf(const DialogControl& control, SDL_Renderer* renderer,
    std::map<std::int32_t, PictureTexture>& pictures)
{
    PictureTexture& picture = pictures[control.id];
    if (picture.texture && picture.revision == control.pictureRevision)
        return picture.texture;
    if (picture.texture)
        SDL_DestroyTexture(picture.texture);
    picture.texture = nullptr;
    picture.revision = control.pictureRevision;
    if (control.pictureWidth <= 0 || control.pictureHeight <= 0)
        return nullptr;
    picture.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
        control.pictureWidth, control.pictureHeight);
    if (picture.texture)
        SDL_UpdateTexture(picture.texture, nullptr, control.pixels.data(), control.pictureWidth * 4);
    return picture.texture;
}

// What drawing a dialog's controls needs, and the rectangles it gives them.
struct DialogDraw {
    std::map<std::int32_t, EditBuffer>& buffers;
    std::map<std::int32_t, PictureTexture>& pictures;
    SDL_Renderer* renderer;
    std::vector<DialogAction>& actions;
    // With KESTREL_DIALOG_LAYOUT set, where each control was drawn (window
    // pixels), for tests that check what lines up with what.
    std::vector<std::string>* layout = nullptr;
    // Where the controls after a row's label start (window x), so that the
    // rows line up; 0 when no row has a label.
    float labelColumn = 0;

    void Note(const DialogControl& control, const char* part, ImVec2 min, ImVec2 max, const std::string& extra = {})
    {
        if (!layout)
            return;
        char line[160];
        std::snprintf(line, sizeof line, "%d %s %s %d %d %d %d%s", static_cast<int>(control.id), KindName(control.kind), part,
            static_cast<int>(min.x), static_cast<int>(min.y), static_cast<int>(max.x - min.x),
            static_cast<int>(max.y - min.y), extra.c_str());
        layout->push_back(line + (" " + Utf8(control.label)));
    }
    void NoteItem(const DialogControl& control, const char* part)
    {
        Note(control, part, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    static const char* KindName(ControlKind kind)
    {
        constexpr const char* names[] = {"text", "button", "combo", "list", "edit", "check", "radio", "slider", "spin",
            "picture"};
        return names[static_cast<std::size_t>(kind)];
    }
};

// A list as wide as its widest line beside its scroll bar, twelve lines high.
ImVec2 ListSize(const DialogControl& control)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (const std::u16string& item : control.items)
        widest = std::max(widest, ImGui::CalcTextSize(Utf8(item).c_str()).x);
    return ImVec2(std::ceil(widest) + 2 * style.FramePadding.x + style.ScrollbarSize + 2,
        12 * ImGui::GetTextLineHeightWithSpacing() + 2 * style.FramePadding.y);
}

// A slider with its number beside the frame, never over the handle: an
// upright one with its number and caption under it, a level one after its
// caption (in the label column) with its number to its right.
void DrawSlider(const DialogControl& control, const std::string& label, DialogDraw& draw)
{
    int value = control.value;
    const std::string number = std::to_string(control.value);
    bool moved = false;
    if (control.vertical) {
        const float width = std::max(ImGui::CalcTextSize("255").x, ImGui::CalcTextSize(label.c_str()).x) +
            2 * ImGui::GetStyle().FramePadding.x;
        const float left = ImGui::GetCursorPosX();
        const auto centred = [&](const char* text) {
            ImGui::SetCursorPosX(left + (width - ImGui::CalcTextSize(text).x) / 2);
            ImGui::TextUnformatted(text);
        };
        ImGui::BeginGroup();
        moved = ImGui::VSliderInt("##slider", ImVec2(width, 128), &value, control.minimum, control.maximum, "");
        draw.NoteItem(control, "frame");
        centred(number.c_str());
        draw.NoteItem(control, "value");
        centred(label.c_str());
        ImGui::EndGroup();
    } else {
        ImGui::TextUnformatted(label.c_str());
        ImGui::SameLine(draw.labelColumn);
        ImGui::SetNextItemWidth(200);
        moved = ImGui::SliderInt("##slider", &value, control.minimum, control.maximum, "");
        draw.NoteItem(control, "frame");
        ImGui::SameLine();
        // Right-aligned in the room of the widest number.
        const float room = ImGui::CalcTextSize(std::to_string(control.maximum).c_str()).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - ImGui::CalcTextSize(number.c_str()).x);
        ImGui::TextUnformatted(number.c_str());
        draw.NoteItem(control, "value");
    }
    if (moved)
        draw.actions.push_back({DialogAction::Kind::Value, control.id, value});
}

// Where each control starts (window x; 0 where it just follows the one
// before), and the label column of the rows. Column heads stand centred over
// their columns of the list after them (not left of the column, nor over the
// head before); what follows a row's label starts in the label column.
std::vector<float> Placements(const std::vector<DialogControl>& controls, float& labelColumn)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto width = [](std::u16string_view text) { return ImGui::CalcTextSize(Utf8(text).c_str()).x; };
    std::vector<float> at(controls.size(), 0.0f);
    const auto isRowLabel = [&](std::size_t i) {
        const DialogControl& c = controls[i];
        if (c.kind == ControlKind::Slider && !c.vertical)
            return true;
        return c.kind == ControlKind::Text && c.column < 0 && !c.sameLine && i + 1 < controls.size() &&
            controls[i + 1].sameLine && controls[i + 1].kind != ControlKind::Text;
    };
    float widestLabel = -1;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].visible && isRowLabel(i))
            widestLabel = std::max(widestLabel, width(controls[i].label));
    }
    labelColumn = widestLabel < 0 ? 0 : style.WindowPadding.x + widestLabel + style.ItemSpacing.x;
    float headEnd = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& c = controls[i];
        if (i > 0 && c.sameLine && isRowLabel(i - 1) && controls[i - 1].kind == ControlKind::Text)
            at[i] = labelColumn;
        if (c.kind != ControlKind::Text || c.column < 0)
            continue;
        const auto list = std::find_if(controls.begin() + std::ptrdiff_t(i), controls.end(),
            [](const DialogControl& d) { return d.kind == ControlKind::ListBox; });
        if (list == controls.end() || list->items.empty())
            continue;
        const std::u16string& line = list->items.front();
        const auto column = std::min(line.size(), static_cast<std::size_t>(c.column));
        const float left = style.WindowPadding.x + style.FramePadding.x + width(line.substr(0, column));
        const float span = width(line.substr(column, static_cast<std::size_t>(std::max(c.columnSpan, 0))));
        float x = std::max(left, left + (span - width(c.label)) / 2);
        if (headEnd > 0)
            x = std::max(x, headEnd + style.ItemSpacing.x);
        at[i] = std::floor(x);
        headEnd = at[i] + width(c.label);
    }
    return at;
}

// A list's frame, where its text starts, the width of one of its (fixed
// pitch) ASCII characters, its widest line and the right edge of the room
// its lines have beside the scroll bar.
void NoteList(const DialogControl& control, DialogDraw& draw)
{
    if (!draw.layout)
        return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    float widest = 0;
    for (const std::u16string& item : control.items)
        widest = std::max(widest, ImGui::CalcTextSize(Utf8(item).c_str()).x);
    char extra[96];
    std::snprintf(extra, sizeof extra, " text %d %g %d %d", static_cast<int>(min.x + style.FramePadding.x),
        static_cast<double>(ImGui::CalcTextSize("0").x), static_cast<int>(std::ceil(widest)),
        static_cast<int>(max.x - style.FramePadding.x - style.ScrollbarSize));
    draw.Note(control, "frame", min, max, extra);
}

void DrawControl(const DialogControl& control, float at, DialogDraw& draw)
{
    std::map<std::int32_t, EditBuffer>& buffers = draw.buffers;
    std::map<std::int32_t, PictureTexture>& pictures = draw.pictures;
    SDL_Renderer* renderer = draw.renderer;
    std::vector<DialogAction>& actions = draw.actions;
    if (!control.visible)
        return;
    if (control.sameLine)
        ImGui::SameLine(at);
    else if (at > 0)
        ImGui::SetCursorPosX(at);
    ImGui::PushID(control.id);
    ImGui::BeginDisabled(!control.enabled);
    const std::string label = Shown(control.label);
    switch (control.kind) {
    case ControlKind::Text:
        ImGui::TextWrapped("%s", label.c_str());
        draw.NoteItem(control, "item");
        break;
    case ControlKind::Button:
    {
        // At least the width of an OK button, and never narrower than its caption.
        const float width = std::max(80.0f, ImGui::CalcTextSize(label.c_str(), nullptr, true).x +
                                                2 * ImGui::GetStyle().FramePadding.x);
        if (ImGui::Button(label.empty() ? "##button" : label.c_str(), ImVec2(width, 0)))
            actions.push_back({DialogAction::Kind::Press, control.id});
        break;
    }
    case ControlKind::CheckBox: {
        bool checked = control.value != 0;
        if (ImGui::Checkbox(label.c_str(), &checked))
            actions.push_back({DialogAction::Kind::Press, control.id});
        break;
    }
    case ControlKind::Radio:
        if (ImGui::RadioButton(label.c_str(), control.value != 0))
            actions.push_back({DialogAction::Kind::Press, control.id});
        draw.NoteItem(control, "item");
        break;
    case ControlKind::ComboBox: {
        const std::string preview = control.value >= 0 && control.value < static_cast<std::int32_t>(control.items.size())
            ? Utf8(control.items[static_cast<std::size_t>(control.value)])
            : std::string();
        if (ImGui::BeginCombo(label.empty() ? "##combo" : label.c_str(), preview.c_str())) {
            for (std::size_t i = 0; i < control.items.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(Utf8(control.items[i]).c_str(), static_cast<std::int32_t>(i) == control.value))
                    actions.push_back({DialogAction::Kind::Select, control.id, static_cast<std::int32_t>(i)});
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case ControlKind::ListBox:
        if (ImGui::BeginListBox(label.empty() ? "##list" : label.c_str(), ListSize(control))) {
            for (std::size_t i = 0; i < control.items.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(Utf8(control.items[i]).c_str(), static_cast<std::int32_t>(i) == control.value,
                        ImGuiSelectableFlags_AllowDoubleClick)) {
                    actions.push_back({DialogAction::Kind::Select, control.id, static_cast<std::int32_t>(i)});
                    if (ImGui::IsMouseDoubleClicked(0))
                        actions.push_back({DialogAction::Kind::DoubleClick, control.id});
                }
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        NoteList(control, draw);
        break;
    case ControlKind::Edit: {
        EditBuffer& edit = buffers[control.id];
        // The program's own changes to the text reach the field.
        if (edit.known != control.text) {
            edit.known = control.text;
            std::snprintf(edit.bytes.data(), edit.bytes.size(), "%s", Utf8(control.text).c_str());
        }
        if (ImGui::InputText(label.empty() ? "##edit" : label.c_str(), edit.bytes.data(), edit.bytes.size())) {
            edit.known = Utf8ToUtf16(edit.bytes.data());
            actions.push_back({DialogAction::Kind::Text, control.id, 0, edit.known});
        }
        if (ImGui::IsItemActivated())
            actions.push_back({DialogAction::Kind::Focus, control.id});
        // Enter in the field presses the default button while the field
        // still has the focus, as the dialogs expect.
        if ((ImGui::IsItemActive() || ImGui::IsItemDeactivated()) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)))
            actions.push_back({DialogAction::Kind::Press, -1});
        if (ImGui::IsItemDeactivated())
            actions.push_back({DialogAction::Kind::Blur, control.id});
        break;
    }
    case ControlKind::Picture: {
        const ImVec2 size(static_cast<float>(control.pictureWidth), static_cast<float>(control.pictureHeight));
        if (SDL_Texture* texture = PictureOf(control, renderer, pictures))
            ImGui::Image(reinterpret_cast<ImTextureID>(texture), size);
        else
            ImGui::Dummy(size);
        break;
    }
    case ControlKind::Slider:
        DrawSlider(control, label, draw);
        break;
    case ControlKind::Spin: {
        int value = control.value;
        if (ImGui::InputInt(label.empty() ? "##spin" : label.c_str(), &value))
            actions.push_back({DialogAction::Kind::Value, control.id, value});
        break;
    }
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

} // namespace

std::int32_t SdlPlatform::RunModal(Dialog& dialog)
{
    Impl& d = *m_impl;
    static const bool logLayout = std::getenv("KESTREL_DIALOG_LAYOUT") != nullptr;
    // One frame of the window with the dialog over the game; what the player did in it.
    const auto drawFrame = [&](const std::string& title) {
        std::vector<DialogAction> actions;
        d.DrawWindow({}, [&] {
            ImGui::OpenPopup(title.c_str());
            const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
            // Centred on the window, as every dialog of the game is (also while it
            // sizes itself to its controls in its first frames).
            ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            if (ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                std::vector<std::string> layout;
                DialogDraw draw{d.editBuffers, d.pictures, d.renderer, actions, logLayout ? &layout : nullptr};
                const std::vector<float> at = Placements(dialog.Controls(), draw.labelColumn);
                for (std::size_t i = 0; i < dialog.Controls().size(); ++i)
                    DrawControl(dialog.Controls()[i], at[i], draw);
                for (const std::string& line : layout)
                    DebugOutput(Format(u"[layout %d] %s", dialog.ResourceId(), Utf8ToUtf16(line)));
                if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && !ImGui::GetIO().WantTextInput)
                    actions.push_back({DialogAction::Kind::Press, dialog.DefaultButton()});
                if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
                    actions.push_back({DialogAction::Kind::Press, kIdCancel});
                ImGui::EndPopup();
            }
        });
        return actions;
    };
    DebugOutput(Format(u"[dialog %d] %s", dialog.ResourceId(), dialog.Caption()));
    dialog.OnInit();
    d.editBuffers.clear();
    const std::string title = Utf8(dialog.Caption()) + "###dialog";
    if (m_scripted || !d.imgui) {
        // Scripted answers; the window still shows the dialog as it opens
        // and as the answers leave it.
        if (d.imgui) {
            drawFrame(title);
            drawFrame(title);
        }
        m_player.PlayDialog(dialog);
        FinishDialog(dialog);
        if (d.imgui) {
            drawFrame(title);
            d.ForgetPictures();
            d.exposed = true;
        }
        return dialog.Result();
    }
    d.dialog = &dialog;
    while (!dialog.Ended()) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                ImGui_ImplSDL2_ProcessEvent(&e);
                sdl::NoteModalEvent(d, e);
                // The main window takes nothing while its dialog is open;
                // closing it waits until the dialog ends.
                if (e.type == SDL_QUIT) {
                    Event close;
                    close.type = EventType::Close;
                    d.events.push_back(close);
                }
            } while (SDL_PollEvent(&e));
        }
        const std::vector<DialogAction> actions = drawFrame(title);
        for (const DialogAction& action : actions) {
            if (dialog.Ended())
                break;
            switch (action.kind) {
            case DialogAction::Kind::Press: {
                const std::int32_t id = action.id < 0 ? dialog.DefaultButton() : action.id;
                if (!dialog.Press(id) && id == kIdCancel)
                    dialog.EndDialog(kIdCancel);
                break;
            }
            case DialogAction::Kind::Focus:
            case DialogAction::Kind::Blur:
                dialog.Focus(action.id, action.kind == DialogAction::Kind::Focus);
                break;
            case DialogAction::Kind::Select:
                dialog.Select(action.id, action.value);
                break;
            case DialogAction::Kind::Text:
                dialog.SetText(action.id, action.text);
                break;
            case DialogAction::Kind::Value:
                dialog.SetValue(action.id, action.value);
                break;
            case DialogAction::Kind::DoubleClick:
                dialog.DoubleClick(action.id);
                break;
            }
        }
    }
    d.dialog = nullptr;
    d.ForgetPictures();
    d.exposed = true;
    d.settleFrames = 2;
    DebugOutput(Format(u"[dialog %d] ends with %d", dialog.ResourceId(), dialog.Result()));
    return dialog.Result();
}

} // namespace kestrel::platform
