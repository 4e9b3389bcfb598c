// SDL's key positions (scancodes) as the game's key codes (DIK values).
#pragma once

#include <SDL.h>

#include <cstdint>

namespace kestrel::platform::sdl {

// The DIK code of a scancode; 0 for keys the game's keyboard does not have.
std::uint8_t DikFromScancode(SDL_Scancode scancode);

} // namespace kestrel::platform::sdl
