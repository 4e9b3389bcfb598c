// Where the game's own pieces sit on the shared "SYSTEM" picture, beside the
// message window's wait icons (second row of 16 x 16 cells from x = 0), and
// where they are placed on screen.
#pragma once

#include "core/rect.h"

#include <cstdint>

namespace TextScript {

// The page wait's blinking cursor, 16 x 16, at (752, 160) in the message window.
inline constexpr kestrel::Rect kWaitCursorSource{240, 32, 256, 48};
inline constexpr std::int32_t kWaitCursorX = 752;
inline constexpr std::int32_t kWaitCursorY = 160;

// The message window's five buttons: backlog, skip, auto, quick save, quick
// load; each 48 x 24, side by side in the window's top margin.
inline constexpr std::int32_t kMessageButtonCount = 5;
inline constexpr std::int32_t kMessageButtonWidth = 48;
inline constexpr std::int32_t kMessageButtonHeight = 24;
inline constexpr kestrel::Rect MessageButtonSource(std::int32_t button)
{
    return {button * kMessageButtonWidth, 32, (button + 1) * kMessageButtonWidth, 32 + kMessageButtonHeight};
}
// The button's top-left corner in the window.
inline constexpr std::int32_t MessageButtonX(std::int32_t button)
{
    return 520 + button * 56;
}
inline constexpr std::int32_t kMessageButtonY = 8;

// The frame of a menu of n choices (1 to 3): the top of one frame picture,
// 584 pixels wide and 40 + 42 (n - 1) high.
inline constexpr kestrel::Rect SelectFrameSource(std::int32_t choices)
{
    return {72, 240, 656, 280 + 42 * (choices - 1)};
}

// The picture that holds every piece above.
inline constexpr std::int32_t kSystemArtWidth = 656;
inline constexpr std::int32_t kSystemArtHeight = 364;

} // namespace TextScript
