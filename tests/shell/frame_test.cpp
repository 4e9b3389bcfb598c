// The frame step, its waits and input, on the headless back-end: the repeat
// tick, the mouse area, the requests and the quit, the inactive pause, the
// automatic frame skip.
#include "core/exception.h"
#include "dxdraw/act/act.h"
#include "dxdraw/screen.h"
#include "platform/dik.h"
#include "platform/headless/headless_platform.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

using platform::HeadlessPlatform;
namespace dik = platform::dik;

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App() = AppState{};
        App().platform = &m_platform;
        Settings() = AppSettings{};
        DxDraw::InitTasks();
        InputStartup(m_platform);
    }
    void TearDown() override
    {
        InputShutdown();
        DxDraw::FreeAllTasks();
        App() = AppState{};
    }

    // Steps one frame and returns what input said.
    InputState Step()
    {
        StepFrame();
        return Input();
    }

    HeadlessPlatform m_platform;
};

TEST_F(FrameTest, AHeldKeyRepeatsAtOnceThenAfterSixteenTicksThenEveryFour)
{
    m_platform.AdvanceClock(17); // the first frame comes a while after start-up
    m_platform.SetKey(dik::Return, true);
    std::vector<int> repeats;
    for (int frame = 1; frame <= 60; ++frame) {
        const InputState input = Step();
        EXPECT_EQ((input.pressed & IN_ENTER) != 0, frame == 1) << frame;
        EXPECT_TRUE(input.held & IN_ENTER);
        if (input.repeat & IN_ENTER)
            repeats.push_back(frame);
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57}));

    m_platform.SetKey(dik::Return, false);
    const InputState released = Step();
    EXPECT_TRUE(released.released & IN_ENTER);
    EXPECT_FALSE(released.held & IN_ENTER);
}

TEST_F(FrameTest, PollsWithinOneTickGiveNoRepeat)
{
    m_platform.SetKey(dik::Up, true);
    PollInput(); // the clock has not moved since start-up: no tick yet
    EXPECT_TRUE(Input().pressed & IN_UP);
    EXPECT_FALSE(Input().repeat & IN_UP);
    m_platform.AdvanceClock(17);
    PollInput();
    EXPECT_TRUE(Input().repeat & IN_UP);
    m_platform.AdvanceClock(5);
    PollInput();
    EXPECT_FALSE(Input().repeat & IN_UP);
}

TEST_F(FrameTest, EveryKeyOfTheTableFeedsItsGameBit)
{
    // The whole key table, in its order: a key code (256-258 the mouse
    // buttons) and its bit, held, pressed and released on their own.
    struct Case {
        std::int32_t code;
        std::uint32_t bit;
    };
    const Case cases[] = {
        {256, IN_MOUSE_L}, {257, IN_MOUSE_R}, {258, IN_MOUSE_M},
        {dik::Up, IN_UP}, {dik::Down, IN_DOWN}, {dik::Left, IN_LEFT}, {dik::Right, IN_RIGHT},
        {dik::Numpad8, IN_UP}, {dik::Numpad2, IN_DOWN}, {dik::Numpad4, IN_LEFT}, {dik::Numpad6, IN_RIGHT},
        {dik::NumpadEnter, IN_ENTER}, {dik::Return, IN_ENTER}, {dik::Escape, IN_ESCAPE}, {dik::Numpad0, IN_ESCAPE},
        {dik::Numpad1, IN_NUM1}, {dik::Numpad3, IN_NUM3}, {dik::Numpad7, IN_CTRL_L}, {dik::Numpad9, IN_CTRL_R},
        {dik::F12, IN_F12}, {dik::LControl, IN_CTRL_L}, {dik::RControl, IN_CTRL_R},
        {dik::Space, IN_ENTER}, {dik::Prior, IN_PAGE_UP}, {dik::Next, IN_PAGE_DOWN}, {dik::Home, IN_HOME},
        {dik::End, IN_END},
    };
    static_assert(std::size(cases) == 27);
    m_platform.SetMouse(400, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto set = [&](bool down) {
            if (c.code >= 256)
                m_platform.SetMouseButton(c.code - 256, down);
            else
                m_platform.SetKey(static_cast<std::uint8_t>(c.code), down);
        };
        // The poll itself, not the frame step: F12 held ends the frame step.
        set(true);
        PollInput();
        EXPECT_EQ(Input().held, c.bit);
        EXPECT_EQ(Input().pressed, c.bit);
        set(false);
        PollInput();
        EXPECT_EQ(Input().held, 0u);
        EXPECT_EQ(Input().released, c.bit);
    }
}

TEST_F(FrameTest, TheMouseCountsOnlyInsideTheGameArea)
{
    m_platform.SetMouse(120, 80);
    Step();
    EXPECT_EQ(Input().x, 120);
    m_platform.SetMouse(900, 80); // outside: the position stays, buttons do not count
    m_platform.SetMouseButton(0, true);
    const InputState outside = Step();
    EXPECT_EQ(outside.x, 120);
    EXPECT_EQ(outside.y, 80);
    EXPECT_FALSE(outside.held & IN_MOUSE_L);
    EXPECT_FALSE(outside.pressed & IN_MOUSE_L);
    m_platform.SetMouse(799, 599);
    const InputState inside = Step();
    EXPECT_TRUE(inside.held & IN_MOUSE_L);
    EXPECT_EQ(inside.x, 799);

    m_platform.AddWheel(-240);
    EXPECT_EQ(Step().wheel, -240);
    EXPECT_EQ(Step().wheel, 0);
}

TEST_F(FrameTest, ATypedCharacterShowsForOnePoll)
{
    platform::Event typed;
    typed.type = platform::EventType::Char;
    typed.character = u'あ';
    typed.charData = 1;
    struct Window : WindowProcedure {
        void HandleEvent(const platform::Event& event) override
        {
            if (event.type == platform::EventType::Char)
                NoteTypedCharacter(event.character, event.charData);
        }
    } window;
    App().window = &window;
    m_platform.PostEvent(typed);
    EXPECT_TRUE(Step().held & IN_CHAR);
    EXPECT_EQ(Input().charCode, u'あ');
    EXPECT_FALSE(Step().held & IN_CHAR);
}

TEST_F(FrameTest, WaitInputCountsFramesAndWaitsForTheRelease)
{
    EXPECT_EQ(WaitInput(3, 0), 0);
    EXPECT_EQ(App().frames, 3u);

    // A click made during the wait, held for 10 frames: mode 1 returns the
    // press only once the button is up again.
    platform::InputScript script;
    ASSERT_FALSE(platform::ParseInputScript("5 mouse down left\n15 mouse up left\n", script));
    m_platform.SetInputScript(script);
    const std::uint64_t before = App().frames;
    EXPECT_EQ(WaitInput(0, 1) & IN_MOUSE_L, static_cast<std::int32_t>(IN_MOUSE_L));
    EXPECT_FALSE(Input().held & IN_MOUSE_L);
    EXPECT_EQ(App().frames, 16u); // pressed in the sixth frame, up from the sixteenth
    EXPECT_GT(App().frames, before);

    // Mode 2 stops while a hold-set key is down and reports the held bits.
    m_platform.SetKey(dik::LControl, true);
    EXPECT_EQ(WaitInput(10, 2), static_cast<std::int32_t>(IN_CTRL_L));
}

TEST_F(FrameTest, WaitInputTimeoutEndsOnTheClockOrOnAPress)
{
    const std::uint32_t start = m_platform.GetClock().Milliseconds();
    EXPECT_EQ(WaitInputTimeout(100, 3), 0);
    const std::uint32_t waited = m_platform.GetClock().Milliseconds() - start;
    EXPECT_GE(waited, 100u);
    EXPECT_LT(waited, 117u);

    // Mode 0 is a pause that presses do not end; mode 1 ends on one.
    m_platform.SetKey(dik::Return, true);
    EXPECT_EQ(WaitInputTimeout(50, 0), 0);
    m_platform.SetKey(dik::Return, false);
    Step();
    m_platform.SetKey(dik::Escape, true);
    EXPECT_EQ(WaitInputTimeout(5000, 1) & IN_ESCAPE, static_cast<std::int32_t>(IN_ESCAPE));
}

TEST_F(FrameTest, WaitClickReturnsThePressAfterEverythingIsReleased)
{
    platform::InputScript script;
    ASSERT_FALSE(platform::ParseInputScript("2 key down LCONTROL\n3 key down RETURN\n5 key up RETURN\n8 key up LCONTROL\n",
        script));
    m_platform.SetInputScript(script);
    EXPECT_EQ(WaitClick(), static_cast<std::int32_t>(IN_ENTER));
    EXPECT_EQ(Input().held, 0u);
    EXPECT_EQ(App().frames, 9u);
}

TEST_F(FrameTest, RequestsBecomeScriptExceptionsAndF12Quits)
{
    struct Case {
        PendingRequest request;
        std::int32_t code;
    };
    for (const Case& c : {Case{PendingRequest::ReturnToTitle, 0}, Case{PendingRequest::LoadGame, 1},
             Case{PendingRequest::GoBack, 2}}) {
        SetPendingRequest(c.request);
        try {
            StepFrame();
            ADD_FAILURE() << "no exception";
        } catch (const ScriptException& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
        EXPECT_EQ(App().pending, PendingRequest::None);
        EXPECT_NO_THROW(StepFrame()); // taken once
    }

    m_platform.SetKey(dik::F12, true);
    try {
        WaitInput(0, 1);
        ADD_FAILURE() << "no quit";
    } catch (const ExceptionHandle& e) {
        EXPECT_TRUE(e.IsQuit());
        EXPECT_EQ(e.Source(), u"main");
        EXPECT_EQ(e.Message(), u"Quit");
    }
}

TEST_F(FrameTest, AnInactiveGameHoldsTheFrameClock)
{
    struct Window : WindowProcedure {
        void HandleEvent(const platform::Event& event) override
        {
            if (event.type == platform::EventType::DeactivateApp)
                App().active = false;
            if (event.type == platform::EventType::ActivateApp)
                App().active = true;
        }
    } window;
    App().window = &window;
    platform::InputScript script;
    ASSERT_FALSE(platform::ParseInputScript("10 deactivate\n2000ms activate\n", script));
    m_platform.SetInputScript(script);

    // The timed wait began before the pause: the clock ran on while no
    // frame completed, so it ends on the first frame after the activation.
    EXPECT_EQ(WaitInputTimeout(1000, 0), 0);
    EXPECT_EQ(App().frames, 11u);
    EXPECT_GE(m_platform.GetClock().Milliseconds(), 2000u);
    EXPECT_TRUE(App().active);
}

TEST_F(FrameTest, TheQuitFlagEndsThePumpAfterTheEvent)
{
    struct Window : WindowProcedure {
        void HandleEvent(const platform::Event& event) override
        {
            if (event.type == platform::EventType::Close)
                SetQuitFlag();
        }
    } window;
    App().window = &window;
    platform::Event close;
    close.type = platform::EventType::Close;
    m_platform.PostEvent(close);
    EXPECT_THROW(StepFrame(), ExceptionHandle);
}

TEST_F(FrameTest, TheKeyOfAShortcutIsTheShortcutsAndNeverAPressOfTheGame)
{
    struct Window : WindowProcedure {
        void HandleEvent(const platform::Event& event) override
        {
            if (event.type == platform::EventType::Command)
                commands.push_back(event.command);
        }
        std::vector<std::int32_t> commands;
    } window;
    App().window = &window;
    App().accelerators = {{dik::Return, platform::kModifierAlt, 40001}};
    platform::InputScript script;
    ASSERT_FALSE(platform::ParseInputScript("1 key down LMENU\n2 key down RETURN\n5 key up LMENU\n"
                                            "6 key up RETURN\n8 key press RETURN\n",
        script));
    m_platform.SetInputScript(script);

    std::uint32_t enterSeen = 0;
    std::vector<int> enterPressed;
    for (int frame = 1; frame <= 10; ++frame) {
        const InputState input = Step();
        enterSeen |= input.held & IN_ENTER;
        if (input.pressed & IN_ENTER)
            enterPressed.push_back(frame);
    }
    EXPECT_EQ(window.commands, (std::vector<std::int32_t>{40001}));
    // Held with Alt it was the shortcut's (even after Alt went up); pressed
    // alone afterwards it is the game's again.
    ASSERT_EQ(enterPressed.size(), 1u);
    EXPECT_GE(enterPressed[0], 8);
}

// A sprite that takes 40 ms to draw.
class SlowSprite : public DxDraw::DxSprite {
public:
    explicit SlowSprite(HeadlessPlatform& platform) : m_platform(platform) {}
    void Draw(DxDraw::DrawContext* context) override
    {
        m_platform.AdvanceClock(40);
        DxSprite::Draw(context);
    }

private:
    HeadlessPlatform& m_platform;
};

TEST_F(FrameTest, TheAutomaticFrameSkipLearnsFromASlowDraw)
{
    auto root = DxDraw::MakeView<DxDraw::DxDrawGroup>();
    auto* screen = new DxDraw::DxScreenSurface32(m_platform.GetDisplay());
    ASSERT_TRUE(screen->CreateBackBuffer(64, 48));
    root->AddChild(screen);
    auto* sprite = new SlowSprite(m_platform);
    DxDraw::SurfacePtr picture(DxDraw::CreateSurface(32));
    picture->Create(8, 8);
    sprite->SetSurface(picture.release(), DxDraw::SurfaceOwnership::Owned);
    sprite->SetCell(nullptr);
    screen->AddChild(sprite);
    App().root = root.get();
    App().screen = screen;

    Settings().SkipFrame = 0;
    screen->SetSkip(1, 1);
    StepFrame(); // not drawn (counter 1): nothing learned
    EXPECT_EQ(screen->SkipReload(), 1);
    StepFrame(); // drawn: 40 ms / 16 = 2
    EXPECT_EQ(screen->SkipReload(), 2);
    EXPECT_EQ(screen->SkipCounter(), 2);

    // With a fixed skip nothing is learned.
    Settings().SkipFrame = 4;
    screen->SetSkip(0, 3);
    StepFrame();
    EXPECT_EQ(screen->SkipReload(), 3);
    App().root = nullptr;
    App().screen = nullptr;
}

} // namespace
} // namespace kestrel
