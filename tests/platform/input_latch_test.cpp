// The latch between the device's events and the game's once-a-frame reads:
// no press or release is lost, however short.
#include "platform/input_latch.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel::platform {
namespace {

// Plays `steps` on one key, one mouse button and one controller button
// alike: 'd' down, 'u' up, '|' a read. Returns what the reads showed, '1'
// down and '0' up, for each.
struct Shown {
    std::string keys;
    std::string buttons;
    std::string pad;
};
Shown Play(std::string_view steps)
{
    InputLatch latch;
    Shown shown;
    for (char step : steps) {
        if (step == 'd' || step == 'u') {
            latch.Key(28, step == 'd');
            latch.Button(1, step == 'd');
            latch.Pad(PadButton::A, step == 'd');
        } else {
            KeyboardState keyboard;
            MouseState mouse;
            PadState pad;
            latch.ReadKeys(keyboard);
            latch.ReadButtons(mouse);
            latch.ReadPad(pad);
            shown.keys += keyboard.keys[28] == 0x80 ? '1' : '0';
            shown.buttons += mouse.buttons[1] ? '1' : '0';
            shown.pad += pad.Held(PadButton::A) ? '1' : '0';
            EXPECT_EQ(keyboard.keys[29], 0);
            EXPECT_FALSE(mouse.buttons[0]);
            EXPECT_FALSE(pad.Held(PadButton::B));
        }
    }
    return shown;
}

TEST(InputLatch, EveryPressAndReleaseReachesAReadOfItsOwn)
{
    struct Case {
        const char* steps;
        const char* shown;
    };
    const Case cases[] = {
        {"|||", "000"},
        {"d|||u||", "11100"},        // held over reads: as the device says
        {"ddd|uu|", "10"},           // repeated states are no changes
        {"du|||", "100"},            // a tap inside one frame: down, then up
        {"d||ud|||", "11011"},       // let go and pressed again inside one frame: up in between
        {"dudu|||||", "10100"},      // two taps inside one frame: both
        {"|du|du|du||||", "0101010"}, // a tap every frame: each one, later
        {"dududu|||||", "10100"},    // more than the latch keeps: the oldest tap goes
        {"ududd|||", "101"},         // an up first is no change; a tap, then held
    };
    for (const Case& c : cases) {
        const Shown shown = Play(c.steps);
        EXPECT_EQ(shown.keys, c.shown) << c.steps;
        EXPECT_EQ(shown.buttons, c.shown) << c.steps;
        EXPECT_EQ(shown.pad, c.shown) << c.steps;
    }
}

TEST(InputLatch, TellsWhatIsDownNowAndForgetsOnClear)
{
    InputLatch latch;
    latch.Key(56, true);
    latch.Button(0, true);
    latch.Button(3, true); // no such button
    EXPECT_TRUE(latch.KeyDown(56));
    EXPECT_TRUE(latch.ButtonDown(0));
    EXPECT_FALSE(latch.ButtonDown(3));
    latch.Pad(PadButton::Start, true);
    EXPECT_TRUE(latch.PadDown(PadButton::Start));
    latch.ClearPad();
    EXPECT_FALSE(latch.PadDown(PadButton::Start));
    EXPECT_TRUE(latch.KeyDown(56)); // the keys stay
    latch.Key(56, false);
    EXPECT_FALSE(latch.KeyDown(56)); // the live state, although no read has shown the press
    latch.Clear();
    KeyboardState keyboard;
    MouseState mouse;
    latch.ReadKeys(keyboard);
    latch.ReadButtons(mouse);
    EXPECT_EQ(keyboard.keys[56], 0);
    EXPECT_FALSE(mouse.buttons[0]);
}

} // namespace
} // namespace kestrel::platform
