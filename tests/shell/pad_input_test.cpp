// The game controller as the game reads it, on the headless back-end: its
// buttons reach the game bits through their bindings, the stick counts past
// its dead zone and repeats as a held key does, a chord binding is the
// shortcut's menu command, and the bindings are kept in kestrel.ini.
#include "dxdraw/act/act.h"
#include "platform/dik.h"
#include "platform/headless/headless_platform.h"
#include "platform/input_script.h"
#include "shell/frame.h"
#include "shell/ini_file.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "shell/pad_mapping.h"
#include "shell/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace kestrel {
namespace {

using platform::HeadlessPlatform;
using platform::PadAxis;
using platform::PadButton;
namespace dik = platform::dik;

class PadInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App() = AppState{};
        App().platform = &m_platform;
        Settings() = AppSettings{};
        DxDraw::InitTasks();
        InputStartup(m_platform);
        m_platform.AdvanceClock(17);
    }
    void TearDown() override
    {
        InputShutdown();
        DxDraw::FreeAllTasks();
        App() = AppState{};
    }
    // Runs one frame and returns the input state that frame produced, so each call is one poll of
    // the controller.
    InputState Step()
    {
        StepFrame();
        return Input();
    }

    HeadlessPlatform m_platform;
};

// Each case checks that pressing gives exactly the case's bit in pressed and held, and releasing
// gives it in released with nothing held, so one button maps to one bit alone.
TEST_F(PadInputTest, EachButtonReachesTheGameBitOfItsKey)
{
    struct Case {
        PadButton button;
        std::uint32_t bit;
    };
    const Case cases[] = {
        {PadButton::A, IN_ENTER},
        {PadButton::B, IN_ESCAPE},
        {PadButton::X, IN_MOUSE_R},
        {PadButton::Start, IN_ESCAPE},
        {PadButton::DpadUp, IN_UP},
        {PadButton::DpadDown, IN_DOWN},
        {PadButton::DpadLeft, IN_LEFT},
        {PadButton::DpadRight, IN_RIGHT},
    };
    for (const Case& c : cases) {
        m_platform.SetPadButton(c.button, true);
        const InputState down = Step();
        EXPECT_EQ(down.pressed, c.bit) << static_cast<int>(c.button);
        EXPECT_EQ(down.held, c.bit) << static_cast<int>(c.button);
        m_platform.SetPadButton(c.button, false);
        const InputState up = Step();
        EXPECT_EQ(up.released, c.bit) << static_cast<int>(c.button);
        EXPECT_EQ(up.held, 0u);
    }
    // Y is Page Up (the backlog), the right shoulder A (automatic mode):
    // keys the game reads by code.
    m_platform.SetPadButton(PadButton::Y, true);
    m_platform.SetPadButton(PadButton::RightShoulder, true);
    // Both buttons go down before the same frame, so both keys must report a press on that one
    // step.
    Step();
    EXPECT_TRUE(KeyPressed(0xC9));
    EXPECT_TRUE(KeyPressed(0x1E));
}

// Press and release both happen before the frame is run, yet the first step still reports the
// press and the next the release, so a tap shorter than a frame is not lost.
TEST_F(PadInputTest, ATapBetweenTwoPollsIsStillAPress)
{
    m_platform.SetPadButton(PadButton::A, true);
    m_platform.SetPadButton(PadButton::A, false);
    EXPECT_TRUE(Step().pressed & IN_ENTER);
    EXPECT_TRUE(Step().released & IN_ENTER);
}

TEST_F(PadInputTest, TheStickCountsPastItsDeadZoneAndRepeatsAsAHeldKey)
{
    // A value equal to kPadDeadZone still counts as no direction on either axis: only values past
    // it count.
    m_platform.SetPadAxis(PadAxis::LeftX, -kPadDeadZone);
    m_platform.SetPadAxis(PadAxis::LeftY, kPadDeadZone);
    EXPECT_EQ(Step().held & (IN_LEFT | IN_RIGHT | IN_UP | IN_DOWN), 0u);
    m_platform.SetPadAxis(PadAxis::LeftX, 0);
    m_platform.SetPadAxis(PadAxis::LeftY, 0);
    // The stick is centred and a frame run so that the next push starts from rest and reports a
    // fresh press.
    Step();

    // One past the dead zone on positive LeftY reads as Down.
    m_platform.SetPadAxis(PadAxis::LeftY, kPadDeadZone + 1);
    std::vector<int> repeats;
    for (int frame = 1; frame <= 30; ++frame) {
        const InputState input = Step();
        EXPECT_EQ((input.pressed & IN_DOWN) != 0, frame == 1) << frame;
        EXPECT_TRUE(input.held & IN_DOWN);
        if (input.repeat & IN_DOWN)
            repeats.push_back(frame);
    }
    // Repeats fire on the first frame, then 16 frames later at 17, then every 4 frames: 21, 25,
    // 29.
    EXPECT_EQ(repeats, (std::vector<int>{1, 17, 21, 25, 29}));
    // A full push the other way releases Down and presses Up in the same frame, with no centred
    // frame in between.
    m_platform.SetPadAxis(PadAxis::LeftY, -32768);
    const InputState up = Step();
    EXPECT_TRUE(up.released & IN_DOWN);
    EXPECT_TRUE(up.pressed & IN_UP);
}

TEST_F(PadInputTest, TheRightTriggerHeldIsControlAndSkips)
{
    // One below the dead zone sets no skip bits, while a full trigger holds IN_CTRL_L, the
    // trigger's LControl binding.
    m_platform.SetPadAxis(PadAxis::RightTrigger, kPadDeadZone - 1);
    EXPECT_FALSE(Step().held & kSkipSet);
    m_platform.SetPadAxis(PadAxis::RightTrigger, 32767);
    EXPECT_TRUE(Step().held & IN_CTRL_L);
}

TEST_F(PadInputTest, TheLeftShoulderSendsTheGoBackCommandAsCtrlZDoes)
{
    // Collects only Command events, so the test sees which menu commands the controller produced
    // and nothing else.
    struct Window : WindowProcedure {
        void HandleEvent(const platform::Event& event) override
        {
            if (event.type == platform::EventType::Command)
                commands.push_back(event.command);
        }
        std::vector<std::int32_t> commands;
    } window;
    App().window = &window;
    // With the main accelerators installed, the shoulder's Ctrl+Z binding can be turned into a
    // menu command.
    App().accelerators = MainAccelerators();
    platform::InputScript script;
    // A false result means the script parsed: a shoulder tap on frame 1 and A pressed from frame
    // 3.
    ASSERT_FALSE(platform::ParseInputScript("1 pad tap LEFTSHOULDER\n3 pad press A\n", script));
    m_platform.SetInputScript(script);
    std::uint32_t held = 0;
    // Held bits are ORed over all six frames, so a Ctrl or Z that leaked into the game on any
    // frame would show.
    for (int frame = 1; frame <= 6; ++frame)
        held |= Step().held;
    EXPECT_EQ(window.commands, (std::vector<std::int32_t>{command::GoBack}));
    EXPECT_EQ(held, IN_ENTER); // no Ctrl, no Z of the game's, the A button's Enter
}

TEST_F(PadInputTest, TheBindingsComeFromTheSettingsFileAndAreWrittenBack)
{
    const test::ScratchFolder dir("kestrel_pad_");
    const std::filesystem::path file = dir.path() / "kestrel.ini";
    {
        IniFile ini;
        // Four cases: a plain key, a chord with a modifier, an empty value and a name that cannot
        // be read.
        ini.SetString(kEngineSection, u"PadA", u"space");
        ini.SetString(kEngineSection, u"PadB", u"ctrl+z");
        ini.SetString(kEngineSection, u"PadX", u"");
        ini.SetString(kEngineSection, u"PadY", u"no such key");
        ASSERT_TRUE(ini.Save(file));
    }
    AppSettings settings;
    LoadSettings(file, settings);
    EXPECT_EQ(settings.Pad[0], (PadBinding{dik::Space, 0}));
    EXPECT_EQ(settings.Pad[1], (PadBinding{dik::Z, platform::kModifierCtrl}));
    EXPECT_EQ(settings.Pad[2], PadBinding{});                 // empty: nothing
    EXPECT_EQ(settings.Pad[3], DefaultPadMapping()[3]);      // unreadable: the default
    // PadRightTrigger is absent from the file, so it keeps its default binding.
    EXPECT_EQ(settings.Pad[kPadRightTrigger], (PadBinding{dik::LControl, 0}));
    ASSERT_TRUE(SaveSettings(file, settings, false));
    IniFile written;
    ASSERT_EQ(written.Load(file), IniFile::LoadResult::Loaded);
    // Names are written back in upper case, the unreadable PadY is written as its default, and
    // keys absent from the source file are written with their defaults.
    EXPECT_EQ(written.GetString(kEngineSection, u"PadA", u"?"), u"SPACE");
    EXPECT_EQ(written.GetString(kEngineSection, u"PadB", u"?"), u"CTRL+Z");
    EXPECT_EQ(written.GetString(kEngineSection, u"PadX", u"?"), u"");
    EXPECT_EQ(written.GetString(kEngineSection, u"PadY", u"?"), u"PRIOR");
    EXPECT_EQ(written.GetString(kEngineSection, u"PadLeftShoulder", u"?"), u"CTRL+Z");
    EXPECT_EQ(written.GetString(kEngineSection, u"PadRightTrigger", u"?"), u"LCONTROL");

    // What the settings say is what the controller does.
    Settings().Pad = settings.Pad;
    // The loaded bindings are applied to the live settings, so X, bound to nothing, and A, bound
    // to Space, are pressed together.
    m_platform.SetPadButton(PadButton::X, true);
    m_platform.SetPadButton(PadButton::A, true);
    const InputState input = Step();
    // held is exactly IN_ENTER: X's empty binding adds no bit, and Space counts as Enter.
    EXPECT_EQ(input.held, IN_ENTER); // X does nothing; A is Space, which counts as Enter
    EXPECT_TRUE(KeyHeld(dik::Space));
}

} // namespace
} // namespace kestrel
