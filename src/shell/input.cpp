/*
 * Turns device reads into the game's per-frame input. PollInput builds a map of held codes from
 * keyboard, mouse and the controller's bound keys, masks keys swallowed by shortcuts, derives
 * pressed and released edges against the previous poll, advances the repeat state when a repeat
 * tick has passed, and folds each map through kKeyTable into the game bits of Input(). The device
 * state lives in one function-local static set up by InputStartup; without a platform PollInput
 * does nothing and the stopwatches read no clock. The Key queries read the maps of the last poll.
 */
#include "shell/input.h"

#include "platform/dik.h"
#include "shell/settings.h"

namespace kestrel {

namespace {

// One table entry: a key code (0-263) and the game bit it sets.
struct KeyBit {
    std::int32_t code;
    std::uint32_t bit;
};

// Applied in this order; several keys feed the same bit.
constexpr KeyBit kKeyTable[] = {
    {kMouseLeftCode, IN_MOUSE_L},
    {kMouseRightCode, IN_MOUSE_R},
    {kMouseMiddleCode, IN_MOUSE_M},
    {platform::dik::Up, IN_UP},
    {platform::dik::Down, IN_DOWN},
    {platform::dik::Left, IN_LEFT},
    {platform::dik::Right, IN_RIGHT},
    {platform::dik::Numpad8, IN_UP},
    {platform::dik::Numpad2, IN_DOWN},
    {platform::dik::Numpad4, IN_LEFT},
    {platform::dik::Numpad6, IN_RIGHT},
    {platform::dik::NumpadEnter, IN_ENTER},
    {platform::dik::Return, IN_ENTER},
    {platform::dik::Escape, IN_ESCAPE},
    {platform::dik::Numpad0, IN_ESCAPE},
    {platform::dik::Numpad1, IN_NUM1},
    {platform::dik::Numpad3, IN_NUM3},
    {platform::dik::Numpad7, IN_CTRL_L},
    {platform::dik::Numpad9, IN_CTRL_R},
    {platform::dik::F12, IN_F12},
    {platform::dik::LControl, IN_CTRL_L},
    {platform::dik::RControl, IN_CTRL_R},
    // The engine's own: Space as Enter, and the keys of long lists.
    {platform::dik::Space, IN_ENTER},
    {platform::dik::Prior, IN_PAGE_UP},
    {platform::dik::Next, IN_PAGE_DOWN},
    {platform::dik::Home, IN_HOME},
    {platform::dik::End, IN_END},
};

// The delay a newly held key starts from; UpdateRepeat reports the key on its first tick and again
// 16 ticks later.
constexpr std::uint8_t kRepeatStart = 16;

// The per-code maps of the last poll, the per-code repeat counters, the shortcut mask and the time
// of the last repeat tick; previous always equals current after a poll and serves the next edge
// computation.
struct InputDevicesState {
    platform::Platform* platform = nullptr;
    KeyMap current{};
    KeyMap previous{};
    KeyMap pressed{};
    KeyMap released{};
    KeyMap repeat{};
    KeyMap swallowed{};
    std::array<std::uint8_t, kKeyCodes> delay{};
    std::array<std::uint8_t, kKeyCodes> count{};
    RepeatTick tick;
    std::uint64_t lastRepeatUpdate = 0;
    bool typed = false;
};

InputDevicesState& Devices()
{
    static InputDevicesState state;
    return state;
}

bool Test(const KeyMap& map, std::int32_t code)
{
    if (code < 0 || code >= kKeyCodes)
        return false;
    // Codes outside 0-263 read as not set. Layout example: code 257 is byte 32, mask 0x80 >> 1 =
    // 0x40.
    return (map[static_cast<std::size_t>(code / 8)] & (0x80 >> (code % 8))) != 0;
}

void Put(KeyMap& map, std::int32_t code, bool on)
{
    // Unlike Test there is no range check: code must be 0-263 or the index leaves the 33-byte map.
    const auto mask = static_cast<std::uint8_t>(0x80 >> (code % 8));
    std::uint8_t& byte = map[static_cast<std::size_t>(code / 8)];
    byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

void ResetMaps(InputDevicesState& d)
{
    d.current = d.previous = d.pressed = d.released = d.repeat = d.swallowed = KeyMap{};
    // Every counter back to the new-press state, so the next held key repeats at once.
    d.delay.fill(kRepeatStart);
    d.count.fill(0);
}

// Runs once per repeat tick. A key held from tick 1 is reported there with delay 16 dropping to
// 15; ticks 2-16 count delay down to 0 silently; tick 17 reports and sets count 3; ticks 18-20
// count it down; tick 21 reports, then every fourth tick. Releasing resets both counters.
void UpdateRepeat(InputDevicesState& d)
{
    for (std::int32_t code = 0; code < kKeyCodes; ++code) {
        const auto i = static_cast<std::size_t>(code);
        if (!Test(d.current, code)) {
            Put(d.repeat, code, false);
            d.delay[i] = kRepeatStart;
            d.count[i] = 0;
            continue;
        }
        if (d.delay[i] == kRepeatStart) {
            Put(d.repeat, code, true);
            d.delay[i] = kRepeatStart - 1;
        } else if (d.delay[i] > 0) {
            Put(d.repeat, code, false);
            --d.delay[i];
        } else if (d.count[i] == 0) {
            Put(d.repeat, code, true);
            d.count[i] = 3;
        } else {
            Put(d.repeat, code, false);
            --d.count[i];
        }
    }
}

// The keys the game controller holds through its bindings (chords aside:
// they are key presses sent when the button goes down).
KeyMap PadKeys(const platform::PadState& pad, const PadMapping& map)
{
    using platform::PadAxis;
    using platform::PadButton;
    // Entries below kPadButtons are the buttons as read; the stick and the right trigger are
    // folded in as further held entries.
    std::array<bool, kPadBindings> held{};
    for (std::size_t i = 0; i < platform::kPadButtons; ++i)
        held[i] = pad.buttons[i];
    const std::int32_t x = pad.Axis(PadAxis::LeftX);
    const std::int32_t y = pad.Axis(PadAxis::LeftY);
    const auto orAt = [&](PadButton button, bool on) { held[static_cast<std::size_t>(button)] |= on; };
    // Past the dead zone either way, the left stick holds the matching D-pad entry, added to any
    // D-pad press.
    orAt(PadButton::DpadLeft, x < -kPadDeadZone);
    orAt(PadButton::DpadRight, x > kPadDeadZone);
    orAt(PadButton::DpadUp, y < -kPadDeadZone);
    orAt(PadButton::DpadDown, y > kPadDeadZone);
    held[kPadRightTrigger] = pad.Axis(PadAxis::RightTrigger) > kPadDeadZone;
    KeyMap keys{};
    for (std::size_t i = 0; i < kPadBindings; ++i) {
        // Chord bindings are left to PadChordKey, and codes outside 0-263 add nothing.
        if (held[i] && map[i].code >= 0 && map[i].code < kKeyCodes && !map[i].Chord())
            Put(keys, map[i].code, true);
    }
    return keys;
}

} // namespace

InputState& Input()
{
    static InputState state;
    return state;
}

bool InputStartup(platform::Platform& platform, RepeatTick tick)
{
    InputDevicesState& d = Devices();
    d.platform = &platform;
    // A zero denominator would stop repeats, the tick test comparing 0 with the frequency, so it
    // becomes 1/60.
    d.tick = tick.denominator == 0 ? RepeatTick{} : tick;
    platform.Input().Reacquire();
    ResetMaps(d);
    // The first repeat tick is measured from startup.
    d.lastRepeatUpdate = platform.GetClock().HighResolutionCounter();
    d.typed = false;
    Input() = InputState{};
    return true;
}

void InputShutdown()
{
    Devices().platform = nullptr;
}

void InputReacquire()
{
    if (platform::Platform* platform = Devices().platform)
        platform->Input().Reacquire();
}

void NoteTypedCharacter(char16_t code, std::int32_t data)
{
    Input().charCode = code;
    Input().charData = data;
    Devices().typed = true;
}

void PollInput()
{
    InputDevicesState& d = Devices();
    if (!d.platform)
        return;
    platform::Platform& platform = *d.platform;

    // 1. A fresh current map from the devices.
    KeyMap current{};
    platform::KeyboardState keyboard;
    // A failed keyboard read leaves every keyboard code up for this poll, so held keys show a
    // release edge.
    if (platform.Input().ReadKeyboard(keyboard)) {
        for (std::int32_t code = 0; code < 256; ++code)
            Put(current, code, (keyboard.keys[static_cast<std::size_t>(code)] & 0x80) != 0);
    }
    platform::MouseState mouse;
    const bool mouseRead = platform.Input().ReadMouse(mouse);
    if (mouseRead) {
        Put(current, kMouseLeftCode, mouse.buttons[0]);
        Put(current, kMouseRightCode, mouse.buttons[1]);
        Put(current, kMouseMiddleCode, mouse.buttons[2]);
    }

    // The game controller, through its bindings: its keys as if typed.
    platform::PadState pad;
    platform.Input().ReadPad(pad);
    // Pad keys OR into the same map, so a key held on both devices is one held code with one press
    // edge.
    const KeyMap fromPad = PadKeys(pad, Settings().Pad);
    for (std::size_t i = 0; i < current.size(); ++i)
        current[i] = static_cast<std::uint8_t>(current[i] | fromPad[i]);

    // Keys taken by a shortcut stay up until they are released.
    for (std::size_t i = 0; i < current.size(); ++i) {
        // A swallowed bit clears once the devices read the code as up; until then the code is
        // masked before the edges, so it yields neither a press now nor a release when let go.
        d.swallowed[i] &= current[i];
        current[i] = static_cast<std::uint8_t>(current[i] & ~d.swallowed[i]);
    }

    // 2. Edges.
    for (std::size_t i = 0; i < current.size(); ++i) {
        // Edges compare with the masked map of the last poll, so a code reads as pressed on
        // exactly one poll.
        d.pressed[i] = static_cast<std::uint8_t>(current[i] & ~d.previous[i]);
        d.released[i] = static_cast<std::uint8_t>(d.previous[i] & ~current[i]);
    }
    d.previous = current;
    d.current = current;

    // 3-4. The repeat tick: elapsed >= tick, compared exactly.
    const std::uint64_t now = platform.GetClock().HighResolutionCounter();
    const std::uint64_t frequency = platform.GetClock().HighResolutionFrequency();
    const std::uint64_t elapsed = now - d.lastRepeatUpdate;
    // Compared as elapsed times denominator against frequency times numerator, without dividing:
    // at 10,000,000 counts a second and 1/60, the tick comes once elapsed reaches 166,667 counts.
    if (elapsed * d.tick.denominator >= frequency * d.tick.numerator) {
        UpdateRepeat(d);
        // The next tick is measured from this poll, not from when this one was due, so a late poll
        // pushes later ticks back.
        d.lastRepeatUpdate = now;
    } else {
        // Between ticks no code repeats, so each repeat bit lasts a single poll.
        d.repeat = KeyMap{};
    }

    // 5. The game bits.
    InputState& state = Input();
    state.held = state.pressed = state.released = state.repeat = 0;
    // Several codes feed one bit (Return, NumpadEnter and Space all set IN_ENTER); the bit is set
    // when any of them is.
    for (const KeyBit& pair : kKeyTable) {
        if (Test(d.current, pair.code))
            state.held |= pair.bit;
        if (Test(d.pressed, pair.code))
            state.pressed |= pair.bit;
        if (Test(d.released, pair.code))
            state.released |= pair.bit;
        if (Test(d.repeat, pair.code))
            state.repeat |= pair.bit;
    }

    // 6-7. The position is kept from the last poll inside the game area;
    // buttons pressed outside it do not count.
    const bool inside = mouseRead && mouse.x >= 0 && mouse.x < kClientWidth && mouse.y >= 0 && mouse.y < kClientHeight;
    if (inside) {
        state.x = mouse.x;
        state.y = mouse.y;
    }
    state.wheel = mouseRead ? mouse.wheel : 0;
    if (!inside) {
        // A mouse button the controller holds is not where the pointer is.
        std::uint32_t outside = kMouseButtons;
        for (const KeyBit& pair : kKeyTable) {
            // Outside, mouse bits from the physical buttons are dropped from held, pressed and
            // repeat, but a mouse bit whose code the controller holds stays; released is not
            // masked, so letting go outside still reports.
            if ((pair.bit & kMouseButtons) && Test(fromPad, pair.code))
                outside &= ~pair.bit;
        }
        state.held &= ~outside;
        state.pressed &= ~outside;
        state.repeat &= ~outside;
    }

    // 8. A typed character.
    if (d.typed) {
        // IN_CHAR shows on the first poll after a character and is gone on the next; charCode and
        // charData keep the last character.
        state.held |= IN_CHAR;
        d.typed = false;
    }
}

bool PadChordKey(std::uint8_t button, platform::Event& event)
{
    if (button >= platform::kPadButtons)
        return false;
    const PadBinding& binding = Settings().Pad[button];
    // Only chord bindings to keyboard codes make an event; codes 256 and up are mouse buttons and
    // have no key.
    if (!binding.Chord() || binding.code > 255)
        return false;
    event = platform::Event{};
    event.type = platform::EventType::KeyDown;
    event.key = static_cast<std::uint8_t>(binding.code);
    event.modifiers = binding.modifiers;
    return true;
}

void SwallowKey(std::uint8_t code)
{
    // Takes effect on the next PollInput, where a code not held at that poll is cleared again at
    // once.
    Put(Devices().swallowed, code, true);
}

bool KeyHeld(std::int32_t code)
{
    // These read the maps of the last PollInput, after swallowing.
    return Test(Devices().current, code);
}

bool KeyPressed(std::int32_t code)
{
    return Test(Devices().pressed, code);
}

bool KeyReleased(std::int32_t code)
{
    return Test(Devices().released, code);
}

bool KeyRepeat(std::int32_t code)
{
    return Test(Devices().repeat, code);
}

void StopwatchStart(std::uint32_t& t)
{
    platform::Platform* platform = Devices().platform;
    // Without a platform the start is 0.
    t = platform ? platform->GetClock().Milliseconds() : 0;
}

bool StopwatchElapsed(std::uint32_t t, std::uint32_t milliseconds)
{
    platform::Platform* platform = Devices().platform;
    const std::uint32_t now = platform ? platform->GetClock().Milliseconds() : t;
    // Unsigned subtraction wraps: started at 0xFFFFFF00 and read at 0x100 gives 512. Without a
    // platform now equals t, so only a zero wait has passed.
    return now - t >= milliseconds;
}

} // namespace kestrel
