// Where the picture goes in a window of any size, in each scaling mode, and
// where the pointer lies in the picture.
#include "platform/sdl/layout.h"

#include <gtest/gtest.h>

namespace kestrel::platform::sdl {
namespace {

TEST(WindowLayout, ThePictureInEachModeAndSize)
{
    struct Case {
        const char* what;
        // top is the rows above the game area, such as the menu bar's 22; the picture is placed in
        // width by height minus top below them.
        std::int32_t width, height, top;
        ScaleMode mode;
        AreaRect expected;
    };
    // Fit scales by the smaller ratio: 1920 x 1080 gives min(2.4, 1.8) = 1.8, so 1440 x 1080 with
    // 240 left over on each side. Integer keeps only the whole part: 1700 x 1280 under 20 rows
    // gives 2, so 1600 x 1200 at 50 and 20 + 40 = 60.
    const Case cases[] = {
        {"the window as it opens, under its menu bar", 800, 622, 22, ScaleMode::Fit, {0, 22, 800, 600}},
        {"twice the pixels on a dense display", 1600, 1244, 44, ScaleMode::Fit, {0, 44, 1600, 1200}},
        {"a wide window: bars left and right", 1920, 1080, 0, ScaleMode::Fit, {240, 0, 1440, 1080}},
        {"a tall window: bars above and below", 800, 1000, 0, ScaleMode::Fit, {0, 200, 800, 600}},
        {"integer: the largest whole multiple", 1920, 1080, 0, ScaleMode::Integer, {560, 240, 800, 600}},
        {"integer: twice where it fits", 1700, 1300, 20, ScaleMode::Integer, {50, 60, 1600, 1200}},
        {"integer in a small window: fitted", 640, 480, 0, ScaleMode::Integer, {0, 0, 640, 480}},
        {"stretch: the whole area", 1000, 500, 20, ScaleMode::Stretch, {0, 20, 1000, 480}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameArea(c.width, c.height, c.top, c.mode, 800, 600), c.expected) << c.what;
}

TEST(WindowLayout, PointsMapBackToGamePixels)
{
    const AreaRect wide{240, 0, 1440, 1080}; // 1.8 x
    EXPECT_EQ(ToGamePixels(240, 0, wide, 800, 600), std::make_pair(0, 0));
    // A point maps by its offset times 800 over the width: 1439.9 / 1.8 is 799.9, which gives 799,
    // never 800.
    EXPECT_EQ(ToGamePixels(240 + 1439.9, 1079.9, wide, 800, 600), std::make_pair(799, 599));
    EXPECT_EQ(ToGamePixels(240 + 720, 540, wide, 800, 600), std::make_pair(400, 300));
    // (100 - 240) / 1.8 is -77.8, which rounds down to -78, not up.
    EXPECT_EQ(ToGamePixels(100, 10, wide, 800, 600).first, -78); // in the bar: outside the picture
    const AreaRect underBar{0, 22, 800, 600};
    EXPECT_EQ(ToGamePixels(5, 10, underBar, 800, 600), std::make_pair(5, -12)); // over the menu bar
    const AreaRect stretched{0, 0, 1600, 600};
    EXPECT_EQ(ToGamePixels(1599, 599, stretched, 800, 600), std::make_pair(799, 599));
}

} // namespace
} // namespace kestrel::platform::sdl
