// The window system's events as the game's: SDL events turned into close,
// activation, paint, key, character and pointer events (the keys and buttons
// themselves are latched in sdl_input).
#include "platform/sdl/sdl_platform.h"

#include "core/format.h"
#include "core/text.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_state.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <tuple>

namespace kestrel::platform {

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
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        sdl::NoteControllerDevice(d, e);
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
    if (e.type == SDL_CONTROLLERBUTTONUP)
        LatchInput(d, e);
    if (e.type == SDL_WINDOWEVENT)
        NoteWindowEvent(d, e.window.event);
    NoteControllerDevice(d, e);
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

} // namespace kestrel::platform
