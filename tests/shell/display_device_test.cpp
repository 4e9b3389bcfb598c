// The display device: the mode check with its fallbacks and notices, full
// screen and back, and a failed switch.
#include "platform/headless/headless_platform.h"
#include "shell/display_device.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using platform::DisplayMode;
using platform::HeadlessPlatform;

class DisplayDeviceTest : public ::testing::Test {
protected:
    // Joins the caption and text of every message box the headless platform recorded, in order, so
    // notices compare as single strings.
    std::vector<std::u16string> Notices() const
    {
        std::vector<std::u16string> texts;
        for (const auto& record : m_platform.MessageBoxLog())
            texts.push_back(record.request.caption + u": " + record.request.text);
        return texts;
    }

    HeadlessPlatform m_platform;
    // Routes message boxes to the headless platform for the fixture's lifetime; declared after
    // m_platform, so it is built after it and destroyed first.
    platform::ScopedMessageBoxHost m_boxes{m_platform};
};

TEST_F(DisplayDeviceTest, TheModeCheckFallsBackStepByStep)
{
    struct Case {
        const char* what;
        std::vector<DisplayMode> modes;
        std::int32_t depth;
        bool fullScreen;
        std::int32_t refresh;
        bool windowedAfter;
        std::int32_t depthAfter;
        std::int32_t refreshAfter;
        std::vector<std::u16string> notices;
    };
    const std::vector<DisplayMode> sixteenAndThirtyTwo{{800, 600, 16, 60}, {800, 600, 32, 60}};
    // A missing depth falls to one that exists (24 to 32, 16 to 24); a missing refresh rate drops
    // to 0 and gives a notice only in full screen; with no usable size or depth the device goes
    // windowed, and the number in the notice marks the case together with the depth it takes.
    const Case cases[] = {
        {"24 bits where only 16 and 32 exist takes 32", sixteenAndThirtyTwo, 24, true, 0, false, 32, 0, {}},
        {"16 bits where only 24 exists", {{800, 600, 24, 60}}, 16, true, 0, false, 24, 0, {}},
        {"a refresh rate the mode lacks, full screen", sixteenAndThirtyTwo, 32, true, 75, false, 32, 0,
            {u"DirectDraw 初期化: リフレッシュレートをデフォルトに変更します。"}},
        {"the same in a window: silently", sixteenAndThirtyTwo, 32, false, 75, true, 32, 0, {}},
        {"no mode of the size", {{1024, 768, 32, 60}}, 24, true, 0, true, 24, 0,
            {u"DirectDraw 初期化: ウィンドウモードに変更します(4)。"}},
        {"no depth at all (asked 16)", {{800, 600, 8, 60}}, 16, true, 0, true, 24, 0,
            {u"DirectDraw 初期化: ウィンドウモードに変更します(1)。"}},
        {"no depth at all (asked 32)", {{800, 600, 8, 60}}, 32, true, 0, true, 16, 0,
            {u"DirectDraw 初期化: ウィンドウモードに変更します(2)。"}},
        {"no depth at all (asked 24)", {{800, 600, 8, 60}}, 24, true, 0, true, 16, 0,
            {u"DirectDraw 初期化: ウィンドウモードに変更します(3)。"}},
    };
    for (const Case& c : cases) {
        m_platform.ClearMessageBoxLog();
        m_platform.SetModes(c.modes);
        // Each case starts windowed, whatever the previous case left.
        m_platform.GetWindow().LeaveFullScreen();
        DisplayDevice device(m_platform.GetWindow());
        // Init reports success even when it fell back to a window.
        EXPECT_EQ(device.Init(800, 600, c.depth, c.fullScreen, nullptr, c.refresh), 0) << c.what;
        EXPECT_EQ(device.IsWindowed(), c.windowedAfter) << c.what;
        EXPECT_EQ(device.BitDepth(), c.depthAfter) << c.what;
        EXPECT_EQ(device.RefreshRate(), c.refreshAfter) << c.what;
        EXPECT_EQ(m_platform.IsFullScreen(), !c.windowedAfter) << c.what;
        EXPECT_EQ(Notices(), c.notices) << c.what;
        // Only in full screen does the platform hold a mode to compare against.
        if (!c.windowedAfter) {
            EXPECT_EQ(m_platform.FullScreenMode().bitsPerPixel, c.depthAfter) << c.what;
        }
    }
}

TEST_F(DisplayDeviceTest, SwitchingAndFailing)
{
    DisplayDevice device(m_platform.GetWindow());
    ASSERT_EQ(device.Init(800, 600, 24, false, nullptr, 0), 0);
    EXPECT_TRUE(device.IsWindowed());
    device.SetFullScreen(true);
    EXPECT_FALSE(device.IsWindowed());
    EXPECT_TRUE(m_platform.IsFullScreen());
    device.SetFullScreen(false);
    EXPECT_TRUE(device.IsWindowed());
    EXPECT_FALSE(m_platform.IsFullScreen());

    // A switch the display refuses leaves the game in its window, with the
    // error box.
    m_platform.SetFullScreenFails(true);
    device.SetFullScreen(true);
    EXPECT_TRUE(device.IsWindowed());
    ASSERT_FALSE(Notices().empty());
    EXPECT_EQ(Notices().back(), u"DirectDraw Initialize: フルスクリーンに設定できませんでした。");

    // Without the video facilities the device does not come up.
    m_platform.SetVideoVersion(0);
    DisplayDevice none(m_platform.GetWindow());
    // A nonzero result means Init failed.
    EXPECT_NE(none.Init(800, 600, 24, false, nullptr, 0), 0);
}

TEST_F(DisplayDeviceTest, TheChooserPicksTheDisplay)
{
    m_platform.SetDrivers({u"primary", u"second"});
    std::vector<std::u16string> offered;
    DisplayDevice device(m_platform.GetWindow());
    // The chooser gets the driver names and returns an index; returning 1 selects the second.
    ASSERT_EQ(device.Init(800, 600, 24, false,
                  [&](const std::vector<std::u16string>& names) {
                      offered = names;
                      return 1;
                  },
                  0),
        0);
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"primary", u"second"}));
    EXPECT_EQ(m_platform.DriverInUse(), 1);
    DisplayDevice cancelled(m_platform.GetWindow());
    cancelled.Init(800, 600, 24, false, [](const std::vector<std::u16string>&) { return -1; }, 0);
    EXPECT_EQ(m_platform.DriverInUse(), 0); // -1 counts as the first
}

} // namespace
} // namespace kestrel
