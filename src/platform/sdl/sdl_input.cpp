// The keyboard, the mouse and the game controllers as the game reads them
// once a frame: SDL's key and button events kept in the input latch, so that
// a press and release between two reads (a touchpad tap, a fast click, a
// quick press of a controller's button) still reach the game.
#include "core/format.h"
#include "platform/dik.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_state.h"

#include <cstdlib>
#include <optional>
#include <tuple>

namespace kestrel::platform {

namespace {

// SDL's button numbers as the game's: 0 left, 1 right, 2 middle.
std::int32_t ButtonOf(Uint8 button)
{
    // Any other SDL button (the side buttons, for one) gives -1, and LatchInput hands that to the
    // latch as it is.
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

// SDL's controller buttons as ours; nothing for the ones the game does not use.
std::optional<PadButton> PadButtonOf(Uint8 button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B:
        return PadButton::B;
    case SDL_CONTROLLER_BUTTON_X:
        return PadButton::X;
    case SDL_CONTROLLER_BUTTON_Y:
        return PadButton::Y;
    case SDL_CONTROLLER_BUTTON_START:
        return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_BACK:
        return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return PadButton::DpadRight;
    default:
        return std::nullopt;
    }
}

// Only the left stick's two axes and the right trigger have a place in the game's pad; motion on
// any other axis gives nothing, and LatchInput drops it.
std::optional<PadAxis> PadAxisOf(Uint8 axis)
{
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        return PadAxis::LeftX;
    case SDL_CONTROLLER_AXIS_LEFTY:
        return PadAxis::LeftY;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return PadAxis::RightTrigger;
    default:
        return std::nullopt;
    }
}

// The controller's name for the debug output.
std::u16string ControllerName(SDL_GameController* controller)
{
    // SDL_GameControllerName can give null, so the debug line falls back to a fixed word.
    const char* name = SDL_GameControllerName(controller);
    return Utf8ToUtf16(name ? name : "controller");
}

} // namespace

void sdl::StartControllers(SdlPlatform::Impl& d)
{
    // Calling it again once the subsystem is up does nothing; after a failure controllersUp stays
    // false, so a later call tries again.
    if (d.controllersUp)
        return;
    // SDL loads its own mapping database here, and the mappings of
    // SDL_GAMECONTROLLERCONFIG (and SDL_GAMECONTROLLERCONFIG_FILE) over it.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        DebugOutput(Format(u"sdl: no game controllers: %s", Utf8ToUtf16(SDL_GetError())));
        return;
    }
    d.controllersUp = true;
}

// Returns true for a controller added or removed event, handled or not, and false for every other
// event, so NoteModalEvent can pass it anything.
bool sdl::NoteControllerDevice(SdlPlatform::Impl& d, const SDL_Event& e)
{
    if (e.type == SDL_CONTROLLERDEVICEADDED) {
        SDL_GameController* controller = SDL_GameControllerOpen(e.cdevice.which);
        if (!controller) {
            DebugOutput(Format(u"sdl: a game controller cannot be opened: %s", Utf8ToUtf16(SDL_GetError())));
            return true;
        }
        // An added event names a device index, but later events name the joystick instance, so the
        // map is keyed by the instance id taken from the opened controller.
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        if (d.controllers.contains(id)) {
            SDL_GameControllerClose(controller); // opened already (SDL counts the openings)
            return true;
        }
        d.controllers[id].handle = controller;
        DebugOutput(Format(u"sdl: game controller %d: %s", static_cast<int>(id), ControllerName(controller)));
        return true;
    }
    if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
        // A removed event already carries the instance id, which matches the map's key directly.
        const auto found = d.controllers.find(e.cdevice.which);
        if (found == d.controllers.end())
            return true;
        DebugOutput(Format(u"sdl: game controller %d removed", static_cast<int>(found->first)));
        SDL_GameControllerClose(found->second.handle);
        d.controllers.erase(found);
        // What it held is let go (the buttons of another one come back with
        // its next presses).
        d.latch.ClearPad();
        return true;
    }
    return false;
}

void sdl::StopControllers(SdlPlatform::Impl& d)
{
    // Every handle is closed before the subsystem goes; a second call finds the map empty and
    // controllersUp false and does nothing more.
    for (auto& [id, controller] : d.controllers)
        SDL_GameControllerClose(controller.handle);
    d.controllers.clear();
    if (d.controllersUp)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    d.controllersUp = false;
}

// Presses are held back while ImGui wants the keyboard or mouse, but releases always reach the
// latch, so something pressed before ImGui took over is still let go.
void sdl::LatchInput(SdlPlatform::Impl& d, const SDL_Event& e)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        // Auto-repeat is skipped so a held key is latched once, not once per repeat.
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
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        // In a dialog or a box the controller moves ImGui's focus instead.
        if (down && d.WantsKeyboard())
            return;
        const std::optional<PadButton> button = PadButtonOf(e.cbutton.button);
        if (!button)
            return;
        // PadDown is read before Pad updates the latch, so only a change from up to down queues an
        // event; a second controller pressing a button already held adds none.
        if (down && !d.latch.PadDown(*button)) {
            Event event;
            event.type = EventType::PadButtonDown;
            event.key = static_cast<std::uint8_t>(*button);
            d.events.push_back(event);
        }
        d.latch.Pad(*button, down);
        return;
    }
    case SDL_CONTROLLERAXISMOTION: {
        // Each controller keeps its own axes, and ReadPad merges them; motion from a controller
        // not in the map, or on an unmapped axis, is dropped.
        const auto found = d.controllers.find(e.caxis.which);
        const std::optional<PadAxis> axis = PadAxisOf(e.caxis.axis);
        if (found != d.controllers.end() && axis)
            found->second.axes[static_cast<std::size_t>(*axis)] = e.caxis.value;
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
    // The latch always answers, so the read never fails.
    m_impl->latch.ReadKeys(state);
    return true;
}

bool SdlPlatform::ReadMouse(MouseState& state)
{
    Impl& d = *m_impl;
    state = MouseState{};
    // Without a window the position stays at the zeroed state; with one, a pointer outside the
    // window reads as -1, -1.
    if (d.window) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        std::tie(state.x, state.y) = d.ToGame(x, y);
        if (SDL_GetMouseFocus() != d.window)
            state.x = state.y = -1;
    }
    // A scripted position overrides the real one until real mouse motion clears it in
    // HandleSdlEvent.
    if (d.scriptedPointer)
        std::tie(state.x, state.y) = *d.scriptedPointer;
    d.latch.ReadButtons(state);
    state.wheel = d.wheel + d.scriptedWheel;
    // Both wheel sums are reset so each notch is read once; e.g. real 240 plus scripted 120 reads
    // 360, then 0 on the next call.
    d.wheel = 0;
    d.scriptedWheel = 0;
    return true;
}

bool SdlPlatform::ReadPad(PadState& state)
{
    Impl& d = *m_impl;
    state = PadState{};
    d.latch.ReadPad(state);
    // Of several controllers, the stick pushed furthest counts.
    for (const auto& [id, controller] : d.controllers) {
        for (std::size_t i = 0; i < kPadAxes; ++i) {
            // Comparing magnitudes as int lets -32768 count; e.g. LeftX of -3000 on one controller
            // and 12000 on another gives 12000.
            if (std::abs(int(controller.axes[i])) > std::abs(int(state.axes[i])))
                state.axes[i] = controller.axes[i];
        }
    }
    // Scripted axes replace the merged sticks of every controller whenever any axis has been
    // scripted.
    if (d.scriptedAxes)
        state.axes = *d.scriptedAxes;
    // False only when no controller is open and nothing has been scripted.
    return !d.controllers.empty() || d.scriptedAxes.has_value();
}

void SdlPlatform::ScriptPadButton(PadButton button, bool down)
{
    Impl& d = *m_impl;
    // The same up-to-down rule as a real controller button, but with no check of ImGui's focus.
    if (down && !d.latch.PadDown(button)) {
        Event event;
        event.type = EventType::PadButtonDown;
        event.key = static_cast<std::uint8_t>(button);
        d.events.push_back(event);
    }
    d.latch.Pad(button, down);
}

void SdlPlatform::ScriptPadAxis(PadAxis axis, std::int16_t value)
{
    Impl& d = *m_impl;
    // The first scripted axis creates the set, zeroed, and from then on ReadPad reports it in
    // place of the real sticks.
    if (!d.scriptedAxes)
        d.scriptedAxes.emplace();
    (*d.scriptedAxes)[static_cast<std::size_t>(axis)] = value;
}

void SdlPlatform::ScriptKey(std::uint8_t code, bool down)
{
    Impl& d = *m_impl;
    // Modifiers come from the latch before this key is set, so a scripted LShift down followed by
    // a key down gives that key with Shift.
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
    // Unlike a real motion, the coordinates are taken as the game's already, with no conversion.
    m_impl->scriptedPointer = std::make_pair(x, y);
    Event event;
    event.type = EventType::MouseMove;
    event.x = x;
    event.y = y;
    m_impl->events.push_back(event);
}

void SdlPlatform::ScriptMouseButton(std::int32_t button, bool down)
{
    // Only the latch changes: no event is queued for a scripted button.
    m_impl->latch.Button(button, down);
}

void SdlPlatform::ScriptWheel(std::int32_t units)
{
    // Added to the real wheel at the next ReadMouse and then cleared.
    m_impl->scriptedWheel += units;
}

} // namespace kestrel::platform
