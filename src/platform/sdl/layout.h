// Where the 800 x 600 picture goes in a window of any size, and where a
// point of the window lies in the picture. Plain arithmetic on the
// drawable's pixels, apart from SDL so that it can be tested alone.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <utility>

namespace kestrel::platform::sdl {

struct AreaRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    friend bool operator==(const AreaRect&, const AreaRect&) = default;
};

// The picture's rectangle in a drawable of outputWidth x outputHeight pixels
// whose top `top` rows hold the menu bar: fit keeps the shape (bars left and
// right or above and below), integer takes the largest whole multiple (fit
// when not even one fits), stretch fills the area.
AreaRect GameArea(std::int32_t outputWidth, std::int32_t outputHeight, std::int32_t top, ScaleMode mode,
    std::int32_t gameWidth, std::int32_t gameHeight);

// A point of the drawable (pixels, fractions allowed) in game pixels;
// outside the picture it lies outside 0..gameWidth-1 / 0..gameHeight-1.
std::pair<std::int32_t, std::int32_t> ToGamePixels(double x, double y, const AreaRect& area, std::int32_t gameWidth,
    std::int32_t gameHeight);

} // namespace kestrel::platform::sdl
