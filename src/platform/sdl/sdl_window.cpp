// The window and what it shows: creating it with ImGui, displays and modes,
// full screen, presenting the game's frames, the menu bar, and the pacing of
// frames at EndFrame.
#include "platform/sdl/sdl_platform.h"

#include "core/format.h"
#include "core/text.h"
#include "platform/sdl/sdl_state.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>

namespace kestrel::platform {

namespace {

using sdl::kUiFontSize;
using sdl::Shown;
using sdl::Utf8;

} // namespace

// --- the window ------------------------------------------------------------------

std::int32_t SdlPlatform::VideoVersion()
{
    // Video is brought up on the first call from Create, Drivers, Modes or MonitorRefreshRate, and
    // videoUp keeps later calls from initializing it again. Every caller treats a return of 0 as
    // "no video".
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

    // The ImGui context must exist before the window's height is worked out below, because
    // MenuHeight reads the frame padding from ImGui's style.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Clearing these file names means ImGui writes no ini or log file, so it keeps no layout
    // between runs.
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
    // The atlas is still empty when no font file was given or when loading it failed. ImGui's
    // built-in font at the same size then fills it, so the menu bar has a font to draw with.
    if (io.Fonts->Fonts.empty()) {
        ImFontConfig config;
        config.SizePixels = kUiFontSize;
        io.Fonts->AddFontDefault(&config);
    }

    // The window is made taller by the menu bar so that the game area below it starts at the
    // game's full size. For example, with a frame padding of 3, MenuHeight is 16 + 2 × 3 = 22, and
    // a 600-line game asks for a window 622 high.
    const int windowHeight = height + static_cast<int>(std::lround(d.MenuHeight()));
    d.window = SDL_CreateWindow(Utf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
        windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!d.window) {
        DebugOutput(Format(u"sdl: no window: %s", Utf8ToUtf16(SDL_GetError())));
        ImGui::DestroyContext();
        return false;
    }
    // An accelerated renderer paced by vsync is tried first. The software renderer is the fallback
    // and is created without the vsync flag.
    d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!d.renderer)
        d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_SOFTWARE);
    if (d.renderer)
        d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    // Each failure returns false after destroying the context. In that case imgui stays false, and
    // DrawWindow skips the ImGui part of drawing.
    if (!d.renderer || !d.texture) {
        DebugOutput(Format(u"sdl: no renderer: %s", Utf8ToUtf16(SDL_GetError())));
        ImGui::DestroyContext();
        return false;
    }
    // With blending off, the frame replaces whatever is under it, whatever its alpha bytes hold.
    SDL_SetTextureBlendMode(d.texture, SDL_BLENDMODE_NONE);
    // The scale mode is applied again now that the texture exists, because a SetScaleMode made
    // before Create could only store d.scale.
    SetScaleMode(d.scale);
    ImGui_ImplSDL2_InitForSDLRenderer(d.window);
    ImGui_ImplSDLRenderer_Init(d.renderer);
    d.imgui = true;
    d.windowThread = std::this_thread::get_id();
    sdl::StartControllers(d);
    SDL_ShowWindow(d.window);
    SDL_RaiseWindow(d.window);
    // Marking the window exposed makes the first EndFrame draw it, even before the game has
    // presented anything.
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
    // A new menu, or no menu, changes both the bar and the top of the game area, so the whole
    // window is marked to be drawn again.
    m_impl->exposed = true;
}

void SdlPlatform::SetScaleMode(ScaleMode mode)
{
    m_impl->scale = mode;
    // Integer scaling samples the nearest pixel so that whole-number enlargements stay sharp. Fit
    // and stretch use linear filtering.
    if (m_impl->texture)
        SDL_SetTextureScaleMode(m_impl->texture, mode == ScaleMode::Integer ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    m_impl->exposed = true;
}

std::vector<std::u16string> SdlPlatform::Drivers()
{
    // Each SDL display is offered as one driver, by its index. A display that reports no name is
    // listed as "display".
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
    // An index outside the displays present now is refused. Otherwise the index is stored for
    // Modes, MonitorRefreshRate and EnterFullScreen, and an existing window is centered on that
    // display.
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
    // This becomes true when any real mode has exactly the game's width and height.
    bool gameSize = false;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) != 0)
            continue;
        // A false last field marks a real display mode, one that EnterFullScreen switches the
        // display into.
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
        // A desktop that is not 32 bits gets two entries. For example, a 24-bit desktop yields
        // 800×600×24 and 800×600×32, both scaled on the desktop, so a game that asks for 32 bits
        // still finds a mode.
        if (bits != 32)
            modes.push_back({m_impl->gameWidth, m_impl->gameHeight, 32, desktop.refresh_rate, true});
    }
    return modes;
}

std::int32_t SdlPlatform::MonitorRefreshRate()
{
    // The result is the refresh rate of the chosen display's desktop mode. It is 0 when video or
    // the query fails, and EndFrame raises that case to 30.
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
    // The loop waits for at most 250 ms. It pumps events so that SDL hears of a resize, and checks
    // again every 10 ms until the saved size comes back.
    const Uint64 until = SDL_GetTicks64() + 250;
    while (!SizeIs(window, place) && SDL_GetTicks64() < until) {
        SDL_PumpEvents();
        if (!SizeIs(window, place))
            SDL_Delay(10);
    }
    if (SizeIs(window, place))
        return;
    // If the size never came back, the saved size is forced. The position is set only when it
    // differs, so a window the system has already placed is not moved.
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
        // Only entering from a window saves the place. Going from one full-screen mode to another
        // keeps the place saved before the first switch, so leaving returns to the real windowed
        // size.
        sdl::WindowPlace& place = d.windowedPlace.emplace();
        SDL_GetWindowPosition(d.window, &place.x, &place.y);
        SDL_GetWindowSize(d.window, &place.w, &place.h);
    }
    if (mode.desktop) {
        // Desktop full screen keeps the display's current mode. GameRect then scales the picture
        // into the larger drawable.
        if (SDL_SetWindowFullscreen(d.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            return false;
    } else {
        SDL_DisplayMode wanted{};
        const int count = SDL_GetNumDisplayModes(d.display);
        bool found = false;
        // The first mode with the same width, height and depth is used. It must also have the same
        // refresh rate, unless the requested rate is 0, which accepts any rate.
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
        // When no mode matches or either SDL call fails, the result is false and fullScreen is
        // left as it was.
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
    // With no window there is nothing to leave, and that is reported as success.
    if (!d.window)
        return true;
    if (d.fullScreen && SDL_SetWindowFullscreen(d.window, 0) != 0)
        return false;
    // The place is restored only when the window really was full screen and a place had been
    // saved.
    if (d.fullScreen && d.windowedPlace)
        RestoreWindowPlace(d.window, *d.windowedPlace);
    d.fullScreen = false;
    d.exposed = true;
    // At least two settling frames make EndFrame keep drawing after the switch, even if nothing is
    // presented. This lets the picture follow the size that SDL settles on.
    d.settleFrames = std::max(d.settleFrames, 2);
    return true;
}

// --- drawing ---------------------------------------------------------------------

void SdlPlatform::Present(const FrameView& frame, const Rect& rect)
{
    Impl& d = *m_impl;
    // An empty rectangle, or a frame arriving before the texture exists, changes nothing and does
    // not mark the window for drawing.
    if (!d.texture || rect.Empty())
        return;
    const SDL_Rect area{rect.left, rect.top, rect.Width(), rect.Height()};
    // This points at the frame's pixel at the rectangle's corner, 4 bytes per pixel. For example,
    // with top 10, left 20 and pitch 3200, it is 10 × 3200 + 80 = 32080 bytes in. Only that
    // rectangle of the texture is updated, and the rest keeps the earlier frames.
    const std::uint8_t* first = frame.topLeft + std::ptrdiff_t(rect.top) * frame.pitch + std::ptrdiff_t(rect.left) * 4;
    SDL_UpdateTexture(d.texture, &area, first, frame.pitch);
    d.presented = true;
}

namespace {

// Draws the menu items; the command chosen, if any.
void DrawMenuItems(const std::vector<MenuItem>& items, std::int32_t& chosen)
{
    // Separators have no label, so each one gets its own counted id to keep ImGui's ids apart
    // among the items.
    int separator = 0;
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            ImGui::PushID(++separator);
            ImGui::Separator();
            ImGui::PopID();
            break;
        case MenuItem::Kind::Popup:
            // ImGui hides the text after "##" and uses it only for the id. A popup's id is
            // therefore its whole label, "&" included, and a command's id is its number, so two
            // items that show the same text stay distinct.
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
    // The chosen command goes to the back of the event queue, behind events already waiting.
    // Settling frames count down to 0 and no further.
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
    // The drawing order matters. The black clear leaves the bars, the game picture is copied into
    // GameRect, and then underUi runs before any ImGui drawing, so captures read only the game's
    // pixels.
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
    // Both flags are cleared here, so EndFrame idles until something is presented again or the
    // window is exposed again.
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
            // Each pixel's fourth byte becomes 255 minus itself, so an opaque 255 is written as 0.
            for (std::size_t i = 3; i < pixels.size(); i += 4)
                pixels[i] = static_cast<std::uint8_t>(255 - pixels[i]); // alpha to T
            // Without a configured folder, captures go to "captures", relative to the current
            // directory. Creating the folder reports failure through the error code rather than by
            // throwing.
            const std::filesystem::path folder =
                m_options.captureFolder ? *m_options.captureFolder : std::filesystem::path("captures");
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            std::filesystem::path file = folder / std::filesystem::path(Utf8(name));
            file += ".png";
            m_captureWriter(file, FrameView{pixels.data(), game.w * 4, game.w, game.h});
        }
    }
    // The names are cleared even when there is no writer or the read-back fails, so a capture is
    // never retried on a later frame.
    d.captures.clear();
}

void SdlPlatform::ScriptCapture(std::u16string_view name)
{
    // A pending capture name is enough to make the next EndFrame draw, even when nothing was
    // presented.
    m_impl->captures.emplace_back(name);
}

void SdlPlatform::EndFrame()
{
    Impl& d = *m_impl;
    // The frame is counted before the script plays, so script entries due at this frame number are
    // applied before this frame is drawn.
    ++d.frames;
    d.pausedNoted = false;
    if (m_scripted)
        m_player.PlayDue(d.frames, Milliseconds(), *this);

    // The window is drawn only when it has something new: a presented rectangle, an exposure or a
    // change, a settling frame, or a capture to take.
    const bool draw = d.window && (d.presented || d.exposed || d.settleFrames > 0 || !d.captures.empty());
    if (draw) {
        // Rendered with the display's refresh (vsync paces the game).
        d.Redraw([&](const SDL_Rect& game) { WriteCaptures(game); });
        // Idle pacing is measured from the last frame that was drawn.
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
            // When the frame is already late, the schedule restarts from now instead of trying to
            // catch up on missed refreshes.
            d.nextFrameAt = now;
        }
    }

    // When frames reaches the limit, a single Quit is queued. A limit of 0 never stops the run.
    if (m_options.frameLimit > 0 && d.frames >= static_cast<std::uint64_t>(m_options.frameLimit) && !d.quitPosted) {
        d.quitPosted = true;
        Event quit;
        quit.type = EventType::Quit;
        d.events.push_back(quit);
    }
}

} // namespace kestrel::platform
