#include "platform/input_latch.h"

namespace kestrel::platform {

void InputLatch::Button(std::int32_t button, bool down)
{
    if (button >= 0 && button < 3)
        Change(kButtonBase + static_cast<std::size_t>(button), down);
}

bool InputLatch::ButtonDown(std::int32_t button) const
{
    return button >= 0 && button < 3 && m_codes[kButtonBase + static_cast<std::size_t>(button)].Live();
}

void InputLatch::Change(std::size_t index, bool down)
{
    Code& code = m_codes[index];
    if (down == code.Live())
        return; // a device may repeat a state; only changes count
    ++code.pending;
    if (code.pending > kMostPending)
        code.pending -= 2; // a press and release the game will not see; the rest stays in order
}

// One waiting change a read.
bool InputLatch::Read(std::size_t index)
{
    Code& code = m_codes[index];
    if (code.pending > 0) {
        code.shown = !code.shown;
        --code.pending;
    }
    return code.shown;
}

void InputLatch::ReadKeys(KeyboardState& state)
{
    for (std::size_t i = 0; i < kButtonBase; ++i)
        state.keys[i] = Read(i) ? 0x80 : 0;
}

void InputLatch::ReadButtons(MouseState& state)
{
    for (std::size_t i = 0; i < 3; ++i)
        state.buttons[i] = Read(kButtonBase + i);
}

void InputLatch::ReadPad(PadState& state)
{
    for (std::size_t i = 0; i < kPadButtons; ++i)
        state.buttons[i] = Read(kPadBase + i);
}

void InputLatch::ClearPad()
{
    for (std::size_t i = 0; i < kPadButtons; ++i)
        m_codes[kPadBase + i] = Code{};
}

} // namespace kestrel::platform
