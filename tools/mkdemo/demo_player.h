// A player for the demo game on the headless back-end: after every frame it
// looks at what the game waits for (a page, a menu of choices, the turn
// screen, the title, another screen, a question) and does the next thing on
// its list when that is what the game waits for; otherwise it clicks through
// pages and pauses. The tests and the benchmark play the demo's routes with it.
#pragma once

#include "game/game_state.h"
#include "platform/headless/headless_platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::demo {

class DemoPlayer {
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    explicit DemoPlayer(platform::HeadlessPlatform& platform);

    // The observer to give the platform.
    void Frame();

    // A step: when `ready` holds (and the last action has settled for a few
    // frames), `act` runs once.
    void Then(std::string what, Condition ready, Action act);

    // At the title: "はじめから", answering "yes" if the game offers to skip
    // the prologue.
    void NewGame();
    // At the title: "終了".
    void QuitAtTitle();
    // In a menu of choices: the choice (0 the first) by the keyboard.
    void Choose(int index);
    // On the turn screen: the button of that key (1 A ... 6 CD).
    void Turn(int key);
    // Ctrl held from the next page on (skip) or let go.
    void Skip(bool on);
    // At the next page wait.
    void AtPage(std::string what, Action act);
    // Waits `frames` frames.
    void Wait(int frames);
    // Clicks at a point once the game waits for that kind of input.
    void ClickWhen(std::string what, TextScript::PlayerWait kind, std::int32_t x, std::int32_t y);

    // Input-script lines played from the next frame (menu commands and the
    // answers of their dialogs, "command 40010" ...).
    void Script(const std::string& lines);
    // A click at a point (the pointer moves there first).
    void Click(std::int32_t x, std::int32_t y, int button = 0);
    // A key pressed for one frame.
    void Press(std::uint8_t key);

    // Whether pages and pauses get a click when no step is due (on at first).
    void SetIdle(bool on) { m_idle = on; }

    bool Finished() const { return m_steps.empty() && m_input.empty(); }
    // The step the player waits for, for a test's failure message.
    std::string Waiting() const;
    std::uint64_t Frames() const { return m_platform.FramesShown(); }
    // The steps done so far, a line each with its frame.
    const std::string& Log() const { return m_log; }

private:
    struct Step {
        std::string what;
        Condition ready;
        Action act;
    };
    // One frame of input: what to do at the start of that frame.
    using Input = std::function<void()>;

    void Idle();

    platform::HeadlessPlatform& m_platform;
    std::deque<Step> m_steps;
    std::deque<Input> m_input;
    std::vector<std::function<void()>> m_release;
    std::uint64_t m_lastAction = 0;
    std::uint64_t m_lastIdle = 0;
    std::string m_log;
    bool m_skip = false;
    bool m_idle = true;
    std::int32_t m_x = 400;
    std::int32_t m_y = 200;
};

// The choices of the demo's three endings (1: three of them see the
// shooting star, 2: the farewell at the station, 3: waving from the sea).
void PlayToEnding(DemoPlayer& player, int ending);

} // namespace kestrel::demo
