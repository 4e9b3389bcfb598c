// Keyboard, mouse and game controller as the game reads them: once a frame
// the devices are polled (the controller's buttons and stick as the keys
// they are bound to, shell/pad_mapping.h) into four key maps (current, pressed, released, repeat) and
// condensed into the game bits of InputState. Also the millisecond
// stopwatches used around input.
//
// Key codes 0-255 are keyboard scan codes (DIK values), 256-258 the left,
// right and middle mouse buttons. A held key repeats on the repeat tick: at
// once, then after 16 ticks, then every 4.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>

namespace kestrel {

// Game bits.
inline constexpr std::uint32_t IN_UP = 0x1;
inline constexpr std::uint32_t IN_DOWN = 0x2;
inline constexpr std::uint32_t IN_LEFT = 0x4;
inline constexpr std::uint32_t IN_RIGHT = 0x8;
inline constexpr std::uint32_t IN_ENTER = 0x10;
inline constexpr std::uint32_t IN_ESCAPE = 0x20;
inline constexpr std::uint32_t IN_NUM1 = 0x40;
inline constexpr std::uint32_t IN_NUM3 = 0x80;
// The engine's own: the keys that reach long lists and the backlog.
inline constexpr std::uint32_t IN_PAGE_UP = 0x100;
inline constexpr std::uint32_t IN_PAGE_DOWN = 0x200;
inline constexpr std::uint32_t IN_HOME = 0x400;
inline constexpr std::uint32_t IN_END = 0x800;
inline constexpr std::uint32_t IN_MOUSE_L = 0x1000;
inline constexpr std::uint32_t IN_MOUSE_R = 0x2000;
inline constexpr std::uint32_t IN_MOUSE_M = 0x4000;
inline constexpr std::uint32_t IN_CTRL_L = 0x10000;
inline constexpr std::uint32_t IN_CTRL_R = 0x20000;
inline constexpr std::uint32_t IN_F12 = 0x10000000;
inline constexpr std::uint32_t IN_CHAR = 0x40000000;

inline constexpr std::uint32_t kDecisionSet = IN_MOUSE_L | IN_MOUSE_R | IN_ENTER | IN_ESCAPE; // 0x3030
inline constexpr std::uint32_t kHoldSet = IN_MOUSE_R | IN_CTRL_L | IN_CTRL_R;                 // 0x32000
inline constexpr std::uint32_t kSkipSet = IN_CTRL_L | IN_CTRL_R;                              // 0x30000
inline constexpr std::uint32_t kCancelSet = IN_MOUSE_R | IN_ESCAPE;                           // 0x2020
inline constexpr std::uint32_t kMouseButtons = IN_MOUSE_L | IN_MOUSE_R | IN_MOUSE_M;          // 0x7000

inline constexpr std::int32_t kKeyCodes = 264;
inline constexpr std::int32_t kMouseLeftCode = 256;
inline constexpr std::int32_t kMouseRightCode = 257;
inline constexpr std::int32_t kMouseMiddleCode = 258;

// The game area the mouse position is kept inside.
inline constexpr std::int32_t kClientWidth = 800;
inline constexpr std::int32_t kClientHeight = 600;

struct InputState {
    std::uint32_t held = 0;
    std::uint32_t pressed = 0;
    std::uint32_t released = 0;
    std::uint32_t repeat = 0;
    std::uint16_t charCode = 0;
    std::int32_t charData = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t wheel = 0;
};

// The record everyone reads after a frame step (main thread).
InputState& Input();

// A map of the 264 key codes: code n is byte n / 8, mask 0x80 >> (n % 8).
using KeyMap = std::array<std::uint8_t, 33>;

// The repeat tick as a fraction of a second (1/60 by default); kept as a
// fraction so that a poll exactly one tick after the last is on time.
struct RepeatTick {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 60;
};

// Brings input up on the platform's devices; always succeeds here (a
// device that cannot be read contributes no keys).
bool InputStartup(platform::Platform& platform, RepeatTick tick = {});
// Forgets the platform (at shutdown).
void InputShutdown();
void InputReacquire();
// Reads the devices and fills InputState (once per frame step).
void PollInput();
// A character was typed (the window's character message).
void NoteTypedCharacter(char16_t code, std::int32_t data);

// The key of a shortcut (Alt+Enter, Ctrl+Z) belongs to the shortcut: it
// reads as up from now until it is released, so the game never takes it for
// a press of its own (Enter turning the page).
void SwallowKey(std::uint8_t code);

// A game controller's button bound to a chord (CTRL+Z) stands for that key
// press: the KeyDown event the accelerators take. False for other bindings
// (they reach the game through the input poll, as held keys).
bool PadChordKey(std::uint8_t button, platform::Event& event);

bool KeyHeld(std::int32_t code);
bool KeyPressed(std::int32_t code);
bool KeyReleased(std::int32_t code);
bool KeyRepeat(std::int32_t code);

// Millisecond stopwatches on the platform clock (wrap-safe).
void StopwatchStart(std::uint32_t& t);
bool StopwatchElapsed(std::uint32_t t, std::uint32_t milliseconds);

} // namespace kestrel
