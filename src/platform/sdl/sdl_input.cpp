// The keyboard and the mouse as the game reads them once a frame: SDL's key
// and button events kept in the input latch, so that a press and release
// between two reads (a touchpad tap, a fast click) still reach the game.
#include "platform/dik.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_state.h"

#include <tuple>

namespace kestrel::platform {

namespace {

// SDL's button numbers as the game's: 0 left, 1 right, 2 middle.
std::int32_t ButtonOf(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;
    }
}

} // namespace

void sdl::LatchInput(SdlPlatform::Impl& d, const SDL_Event& e)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        if (down && (e.key.repeat || d.WantsKeyboard()))
            return;
        if (const std::uint8_t code = DikFromScancode(e.key.keysym.scancode); code != 0)
            d.latch.Key(code, down);
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // A press on the menu bar is ImGui's.
        if (down && d.WantsMouse())
            return;
        d.latch.Button(ButtonOf(e.button.button), down);
        return;
    }
    case SDL_MOUSEWHEEL:
        if (!d.WantsMouse())
            d.wheel += (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
        return;
    default:
        return;
    }
}

bool SdlPlatform::ReadKeyboard(KeyboardState& state)
{
    m_impl->latch.ReadKeys(state);
    return true;
}

bool SdlPlatform::ReadMouse(MouseState& state)
{
    Impl& d = *m_impl;
    state = MouseState{};
    if (d.window) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        std::tie(state.x, state.y) = d.ToGame(x, y);
        if (SDL_GetMouseFocus() != d.window)
            state.x = state.y = -1;
    }
    if (d.scriptedPointer)
        std::tie(state.x, state.y) = *d.scriptedPointer;
    d.latch.ReadButtons(state);
    state.wheel = d.wheel + d.scriptedWheel;
    d.wheel = 0;
    d.scriptedWheel = 0;
    return true;
}

void SdlPlatform::ScriptKey(std::uint8_t code, bool down)
{
    Impl& d = *m_impl;
    if (down && !d.latch.KeyDown(code)) {
        std::uint32_t modifiers = 0;
        auto held = [&](std::uint8_t k) { return d.latch.KeyDown(k); };
        if (held(dik::LShift) || held(dik::RShift))
            modifiers |= kModifierShift;
        if (held(dik::LControl) || held(dik::RControl))
            modifiers |= kModifierCtrl;
        if (held(dik::LMenu) || held(dik::RMenu))
            modifiers |= kModifierAlt;
        Event event;
        event.type = EventType::KeyDown;
        event.key = code;
        event.modifiers = modifiers;
        d.events.push_back(event);
    }
    d.latch.Key(code, down);
}

void SdlPlatform::ScriptMouseMove(std::int32_t x, std::int32_t y)
{
    m_impl->scriptedPointer = std::make_pair(x, y);
    Event event;
    event.type = EventType::MouseMove;
    event.x = x;
    event.y = y;
    m_impl->events.push_back(event);
}

void SdlPlatform::ScriptMouseButton(std::int32_t button, bool down)
{
    m_impl->latch.Button(button, down);
}

void SdlPlatform::ScriptWheel(std::int32_t units)
{
    m_impl->scriptedWheel += units;
}

} // namespace kestrel::platform
