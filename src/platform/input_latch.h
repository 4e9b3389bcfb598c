// The keys, mouse buttons and controller buttons between two reads of the input devices.
//
// The game reads the devices once a frame. A press and release that both
// happen between two reads (a touchpad tap, a fast click, a synthetic click)
// would never be seen down if the devices reported only what is down at the
// moment of the read. The latch keeps every change until a read has shown
// it, one change a read: a tap reads down at the next read and up at the one
// after, so the game sees the press and then the release, each on a frame of
// its own; a held key let go and pressed again inside one frame reads up,
// then down. A few changes wait at most (two taps); older ones are dropped in
// pairs, so what is shown always ends at the device's state.
//
// Both back-ends feed it with the device's own down and up events.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>

namespace kestrel::platform {

class InputLatch {
public:
    // A key (DIK code) or a mouse button (0 left, 1 right, 2 middle) went
    // down or up.
    void Key(std::uint8_t code, bool down) { Change(code, down); }
    void Button(std::int32_t button, bool down);
    // A game controller's button went down or up.
    void Pad(PadButton button, bool down) { Change(kPadBase + static_cast<std::size_t>(button), down); }

    // Whether the key or button is down now (for modifiers), whatever the
    // reads have shown.
    bool KeyDown(std::uint8_t code) const { return m_codes[code].Live(); }
    bool ButtonDown(std::int32_t button) const;
    bool PadDown(PadButton button) const { return m_codes[kPadBase + static_cast<std::size_t>(button)].Live(); }

    // What the game sees at this read: the keys into `state.keys` (0x80 when
    // down), the buttons into `state.buttons`. Each read moves the latch on.
    void ReadKeys(KeyboardState& state);
    void ReadButtons(MouseState& state);
    void ReadPad(PadState& state);
    // Every controller button up at once (the last controller went away).
    void ClearPad();

    // Everything up at once, with no edges kept (the device was lost).
    void Clear() { m_codes = {}; }

private:
    static constexpr std::size_t kButtonBase = 256;
    static constexpr std::size_t kPadBase = kButtonBase + 3;
    static constexpr std::size_t kCodes = kPadBase + kPadButtons;

    static constexpr std::uint8_t kMostPending = 4;

    struct Code {
        bool shown = false;        // what the last read reported
        std::uint8_t pending = 0;  // changes since, each a flip of `shown`
        bool Live() const { return shown != ((pending & 1) != 0); }
    };

    void Change(std::size_t index, bool down);
    bool Read(std::size_t index);

    std::array<Code, kCodes> m_codes{};
};

} // namespace kestrel::platform
