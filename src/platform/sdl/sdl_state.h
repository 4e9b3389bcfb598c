// The sdl back-end's state, shared by its files (sdl_window, sdl_events,
// sdl_input, sdl_audio, sdl_dialogs, sdl_message_box). Private to this folder.
#pragma once

#include "core/text.h"
#include "platform/input_latch.h"
#include "platform/sdl/layout.h"
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::platform {

namespace sdl {

inline constexpr float kUiFontSize = 16.0f;

inline std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// The "&" of a mnemonic is not shown.
inline std::string Shown(std::u16string_view label)
{
    return Utf8(MenuModel::DisplayLabel(label));
}

// What an edit field shows, and the text it was last filled from.
struct EditBuffer {
    std::array<char, 1024> bytes{};
    std::u16string known;
};

// A picture control's texture, made again when the picture changes.
struct PictureTexture {
    std::uint32_t revision = 0;
    SDL_Texture* texture = nullptr;
};

// Where a window was and how large, in the window's own units.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

} // namespace sdl

struct SdlPlatform::Impl {
    std::uint64_t startTicks = 0;
    SDL_AudioDeviceID audio = 0;
    AudioOutput::Pull pull;
    std::int32_t audioChannels = 2;
    bool videoUp = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool imgui = false;
    std::thread::id windowThread; // ImGui and the renderer belong to it
    std::int32_t gameWidth = 800;
    std::int32_t gameHeight = 600;

    const MenuModel* menu = nullptr;
    ScaleMode scale = ScaleMode::Fit;
    bool fullScreen = false;
    std::optional<sdl::WindowPlace> windowedPlace; // before full screen
    std::int32_t display = 0;

    std::deque<Event> events;
    bool presented = false;
    bool exposed = true;
    int settleFrames = 2;
    std::uint64_t frames = 0;
    bool quitPosted = false;
    bool pausedNoted = false;
    std::uint64_t nextFrameAt = 0; // performance counter
    std::int32_t wheel = 0;

    // The game controllers plugged in, by SDL's instance id, each with its
    // sticks and trigger; the scripted controller's axes.
    struct Controller {
        SDL_GameController* handle = nullptr;
        std::array<std::int16_t, kPadAxes> axes{};
    };
    std::map<SDL_JoystickID, Controller> controllers;
    bool controllersUp = false;
    std::optional<std::array<std::int16_t, kPadAxes>> scriptedAxes;

    // Keys and buttons from the device's events and the input script.
    InputLatch latch;
    std::optional<std::pair<std::int32_t, std::int32_t>> scriptedPointer;
    std::int32_t scriptedWheel = 0;
    std::vector<std::u16string> captures;

    Dialog* dialog = nullptr;
    bool boxOpen = false;
    std::map<std::int32_t, sdl::EditBuffer> editBuffers;
    std::map<std::int32_t, sdl::PictureTexture> pictures;

    void ForgetPictures()
    {
        for (auto& [id, picture] : pictures) {
            if (picture.texture)
                SDL_DestroyTexture(picture.texture);
        }
        pictures.clear();
    }

    float MenuHeight() const { return sdl::kUiFontSize + ImGui::GetStyle().FramePadding.y * 2.0f; }

    // The game area in the drawable's pixels.
    SDL_Rect GameRect() const
    {
        int ww = 1, wh = 1, ow = 1, oh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        const double sy = static_cast<double>(oh) / std::max(wh, 1);
        const int top = (menu && !fullScreen) ? static_cast<int>(std::lround(MenuHeight() * sy)) : 0;
        const sdl::AreaRect area = sdl::GameArea(ow, oh, top, scale, gameWidth, gameHeight);
        return {area.x, area.y, area.w, area.h};
    }

    // A window position (in the window's own units) in game pixels.
    std::pair<std::int32_t, std::int32_t> ToGame(int x, int y) const
    {
        int ww = 1, wh = 1, ow = 1, oh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        const SDL_Rect r = GameRect();
        return sdl::ToGamePixels(x * static_cast<double>(ow) / std::max(ww, 1),
            y * static_cast<double>(oh) / std::max(wh, 1), {r.x, r.y, r.w, r.h}, gameWidth, gameHeight);
    }

    bool WantsMouse() const { return imgui && ImGui::GetIO().WantCaptureMouse; }
    bool WantsKeyboard() const { return imgui && (ImGui::GetIO().WantTextInput || dialog || boxOpen); }

    // Draws the window once and shows it: the game picture, `underUi` (with
    // the picture's rectangle, before anything covers it), the menu bar and
    // `overlay` (a box or a dialog, drawn in the same ImGui frame). Returns the
    // menu command chosen in this frame, 0 for none.
    std::int32_t DrawWindow(const std::function<void(const SDL_Rect&)>& underUi = {},
        const std::function<void()>& overlay = {});
    // DrawWindow, then the menu command chosen in it queued as an event, and
    // one settling frame fewer.
    void Redraw(const std::function<void(const SDL_Rect&)>& underUi = {});
};

namespace sdl {

// Keeps the key and button changes of one event in the latch (and the
// wheel, the controllers' axes; a controller's press also queues its
// PadButtonDown event): presses only when the game, not ImGui, takes the device; releases
// always, so that no key stays down.
void LatchInput(SdlPlatform::Impl& d, const SDL_Event& e);

// What the game must still learn of an event that arrives while a box or a
// dialog holds the window in its own loop: releases (a key let go there
// must not stay down), and focus changes (the game's active flag).
void NoteModalEvent(SdlPlatform::Impl& d, const SDL_Event& e);

// A window event (SDL_WINDOWEVENT_*): focus changes become the game's
// activate and deactivate; every other one asks for the window to be drawn
// again.
void NoteWindowEvent(SdlPlatform::Impl& d, std::uint8_t windowEvent);

// Brings up SDL's game controllers (its mapping database, with what
// SDL_GAMECONTROLLERCONFIG adds); each one plugged in then arrives as an
// SDL_CONTROLLERDEVICEADDED event.
void StartControllers(SdlPlatform::Impl& d);
// Opens a controller plugged in, closes one pulled out; true when the event
// was one of those.
bool NoteControllerDevice(SdlPlatform::Impl& d, const SDL_Event& e);
// Closes every controller.
void StopControllers(SdlPlatform::Impl& d);

} // namespace sdl

} // namespace kestrel::platform
