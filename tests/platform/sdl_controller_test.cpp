// Game controllers on the sdl back-end, with SDL's virtual controller
// standing in for a real one (SDL's dummy video driver, no display needed):
// one plugged in while the game runs is opened, its presses reach the game
// through the latch, and pulled out it is closed and holds nothing.
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrel::platform {
namespace {

// Lets the back-end take every waiting event.
void Pump(Platform& platform)
{
    Event event;
    while (platform.GetEvents().PollEvent(event)) {
    }
}

TEST(SdlControllers, OnePluggedInIsOpenedReadAndClosedWhenPulledOut)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The dummy window never has the focus, and SDL keeps a controller's
    // input from a program in the background unless told.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    SdlPlatform platform(SdlPlatform::Options{});
    ASSERT_TRUE(platform.GetWindow().Create(u"controllers", 800, 600)) << SDL_GetError();
    Pump(platform);
    PadState pad;
    EXPECT_FALSE(platform.Input().ReadPad(pad)); // none yet

    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
        SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index));
    Pump(platform);
    EXPECT_TRUE(platform.Input().ReadPad(pad)); // opened on its arrival

    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);
    // A quick press and release between two reads, and the stick pushed.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickUpdate();
    Pump(platform);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    SDL_JoystickUpdate();
    Pump(platform);
    ASSERT_TRUE(platform.Input().ReadPad(pad));
    EXPECT_TRUE(pad.Held(PadButton::A));
    EXPECT_EQ(pad.Axis(PadAxis::LeftX), -30000);
    ASSERT_TRUE(platform.Input().ReadPad(pad));
    EXPECT_FALSE(pad.Held(PadButton::A));

    // Pulled out while a button is held: closed, nothing held.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickUpdate();
    Pump(platform);
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(index);
    Pump(platform);
    EXPECT_FALSE(platform.Input().ReadPad(pad));
    EXPECT_FALSE(pad.Held(PadButton::Start));
    EXPECT_EQ(pad.Axis(PadAxis::LeftX), 0);
}

} // namespace
} // namespace kestrel::platform
