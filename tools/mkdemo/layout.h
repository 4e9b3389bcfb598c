// Where the demo's pictures may put writing of their own: the cards that
// name a place stand where the message window's text never goes.
#pragma once

#include <array>

namespace kestrel::demo {

struct Box {
    int left, top, right, bottom; // right and bottom exclusive

    constexpr bool Meets(const Box& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

// The game's message window is 800 x 200 at (0, 400) with margins 8, 24, 44
// and 16: its text stands in this area of the screen.
inline constexpr Box kMessageTextArea{8, 400 + 44, 800 - 24, 600 - 16};

// The station's name board ("星見坂 ほしみざか"), on two posts above the
// platform, clear of the window.
inline constexpr Box kStationCard{560, 282, 780, 352};

inline constexpr std::array<Box, 1> kLocationCards{kStationCard};

} // namespace kestrel::demo
