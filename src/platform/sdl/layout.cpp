/*
 * Places the game picture inside the drawable for each scale mode, and maps drawable points back
 * into game pixels through the rectangle that GameArea returns.
 */
#include "platform/sdl/layout.h"

#include <algorithm>
#include <cmath>

namespace kestrel::platform::sdl {

AreaRect GameArea(std::int32_t outputWidth, std::int32_t outputHeight, std::int32_t top, ScaleMode mode,
    std::int32_t gameWidth, std::int32_t gameHeight)
{
    // Clamped to 1 so a zero-sized or menu-covered drawable still gets a positive area.
    const std::int32_t aw = std::max(outputWidth, 1);
    const std::int32_t ah = std::max(outputHeight - top, 1);
    if (mode == ScaleMode::Stretch)
        return {0, top, aw, ah};
    if (mode == ScaleMode::Integer) {
        // Example: a 1920 x 1080 area and an 800 x 600 game give min(2, 1) = 1, so 800 x 600 at
        // (560, top + 240).
        const std::int32_t factor = std::min(aw / gameWidth, ah / gameHeight);
        if (factor >= 1) {
            const std::int32_t w = gameWidth * factor;
            const std::int32_t h = gameHeight * factor;
            return {(aw - w) / 2, top + (ah - h) / 2, w, h};
        }
    }
    // Fit, also used when integer mode finds no factor of 1 or more.
    const double scale = std::min(static_cast<double>(aw) / gameWidth, static_cast<double>(ah) / gameHeight);
    const auto w = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(gameWidth * scale)));
    const auto h = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(gameHeight * scale)));
    return {(aw - w) / 2, top + (ah - h) / 2, w, h};
}

std::pair<std::int32_t, std::int32_t> ToGamePixels(double x, double y, const AreaRect& area, std::int32_t gameWidth,
    std::int32_t gameHeight)
{
    const double gx = (x - area.x) * gameWidth / std::max(area.w, 1);
    const double gy = (y - area.y) * gameHeight / std::max(area.h, 1);
    // floor, not truncation, so x = 559.5 with area x = 560 gives -1, outside the picture.
    return {static_cast<std::int32_t>(std::floor(gx)), static_cast<std::int32_t>(std::floor(gy))};
}

} // namespace kestrel::platform::sdl
