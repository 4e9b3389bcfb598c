#include "mkdemo/demo_player.h"

#include "platform/input_script.h"
#include "platform/dik.h"

#include <memory>
#include <stdexcept>

namespace kestrel::demo {

namespace {

using TextScript::Game;
using TextScript::PlayerWait;
namespace dik = platform::dik;

// Frames a step waits after the last action, so fades and screens settle.
constexpr std::uint64_t kSettle = 8;

// The title's button column (config.xml's title menu), 48 pixels a row.
constexpr std::int32_t kTitleX = 400;
constexpr std::int32_t TitleRowY(int row)
{
    return 300 + 48 * row + 20;
}
// The yes answer of the game's own question.
constexpr std::int32_t kYesX = 320;
constexpr std::int32_t kAnswerY = 210;

PlayerWait GameWaits()
{
    return Game().play.waiting;
}

} // namespace

DemoPlayer::DemoPlayer(platform::HeadlessPlatform& platform) : m_platform(platform) {}

void DemoPlayer::Then(std::string what, Condition ready, Action act)
{
    m_steps.push_back({std::move(what), std::move(ready), std::move(act)});
}

void DemoPlayer::Frame()
{
    for (auto& release : m_release)
        release();
    m_release.clear();

    // Ctrl skips pages while the story runs; the screens between runs do
    // not need it.
    const PlayerWait waiting = GameWaits();
    const bool story = waiting == PlayerWait::None || waiting == PlayerWait::Page || waiting == PlayerWait::Menu ||
                       waiting == PlayerWait::Turn;
    m_platform.SetKey(dik::LControl, m_skip && story);

    if (!m_input.empty()) {
        Input input = std::move(m_input.front());
        m_input.pop_front();
        input();
        m_lastAction = Frames();
        return;
    }
    if (!m_steps.empty() && Frames() >= m_lastAction + kSettle && m_steps.front().ready()) {
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_log += std::to_string(Frames()) + ": " + step.what + "\n";
        step.act();
        m_lastAction = Frames();
        return;
    }
    Idle();
}

void DemoPlayer::Idle()
{
    // Pages and the waits of the endings and credits go on with a click;
    // screens and questions wait for a step.
    const PlayerWait waiting = GameWaits();
    const std::uint64_t every = waiting == PlayerWait::Page ? 12 : 45;
    if (!m_idle || (waiting != PlayerWait::Page && waiting != PlayerWait::None) || Frames() < m_lastIdle + every ||
        Frames() < m_lastAction + kSettle)
        return;
    m_lastIdle = Frames();
    Click(400, 200);
}

std::string DemoPlayer::Waiting() const
{
    return m_steps.empty() ? std::string("nothing") : m_steps.front().what;
}

void DemoPlayer::Click(std::int32_t x, std::int32_t y, int button)
{
    m_x = x;
    m_y = y;
    m_platform.SetMouse(x, y);
    m_platform.SetMouseButton(button, true);
    m_release.push_back([this, button] { m_platform.SetMouseButton(button, false); });
}

void DemoPlayer::Press(std::uint8_t key)
{
    m_platform.SetKey(key, true);
    m_release.push_back([this, key] { m_platform.SetKey(key, false); });
}

void DemoPlayer::Script(const std::string& lines)
{
    // Every line at the next frame: "command ..." and "dialog ..." lines.
    std::string timed;
    const std::string at = std::to_string(Frames() + 1) + " ";
    std::size_t begin = 0;
    while (begin < lines.size()) {
        const std::size_t end = lines.find('\n', begin);
        timed += at + lines.substr(begin, end - begin) + "\n";
        begin = end == std::string::npos ? lines.size() : end + 1;
    }
    platform::InputScript script;
    if (const auto problem = platform::ParseInputScript(timed, script))
        throw std::runtime_error("demo player: " + problem->message);
    m_platform.SetInputScript(script);
}

void DemoPlayer::NewGame()
{
    ClickWhen("the title for a new game", PlayerWait::Title, kTitleX, TitleRowY(1));
    Then(
        "the story, or the offer to skip the prologue",
        [] { return GameWaits() != PlayerWait::Title; },
        [this] {
            if (GameWaits() == PlayerWait::Question)
                Click(kYesX, kAnswerY);
        });
}

void DemoPlayer::QuitAtTitle()
{
    ClickWhen("the title to quit", PlayerWait::Title, kTitleX, TitleRowY(5));
}

void DemoPlayer::Choose(int index)
{
    Then(
        "a menu of choices (choice " + std::to_string(index) + ")", [] { return GameWaits() == PlayerWait::Menu; },
        [this, index] {
            // The pointer leaves the choices first (a pointer that moves
            // over one lights it); then Down from no highlight reaches the
            // first choice.
            m_platform.SetMouse(10, 590);
            m_input.push_back([] {});
            // A key is let go for a frame before it goes down again.
            for (int i = 0; i <= index; ++i) {
                m_input.push_back([this] { Press(dik::Down); });
                m_input.push_back([] {});
            }
            m_input.push_back([this] { Press(dik::Return); });
        });
}

void DemoPlayer::Turn(int key)
{
    // The centres of the turn screen's buttons, by key.
    static constexpr std::int32_t kCentres[7] = {0, 121, 307, 493, 679, 214, 586};
    const std::int32_t x = kCentres[key];
    Then(
        "the turn screen (key " + std::to_string(key) + ")", [] { return GameWaits() == PlayerWait::Turn; },
        [this, x] {
            m_platform.SetMouse(x, 347);
            m_input.push_back([] {});
            m_input.push_back([this, x] { Click(x, 347); });
        });
}

void DemoPlayer::Skip(bool on)
{
    Then(on ? "skipping on" : "skipping off", [] { return true; }, [this, on] { m_skip = on; });
}

void DemoPlayer::AtPage(std::string what, Action act)
{
    Then(std::move(what), [] { return GameWaits() == PlayerWait::Page; }, std::move(act));
}

void DemoPlayer::Wait(int frames)
{
    auto until = std::make_shared<std::uint64_t>(0);
    Then("a pause", [] { return true; }, [this, until, frames] { *until = Frames() + std::uint64_t(frames); });
    Then("the end of the pause", [this, until] { return Frames() >= *until; }, [] {});
}

void DemoPlayer::ClickWhen(std::string what, PlayerWait kind, std::int32_t x, std::int32_t y)
{
    Then(std::move(what), [kind] { return GameWaits() == kind; }, [this, x, y] { Click(x, y); });
}

void PlayToEnding(DemoPlayer& player, int ending)
{
    // Wednesday in the classroom, Wednesday in the library, the first turn,
    // the second turn (AB stays at school, CD goes into town); the ending of
    // the three of them ends with one more menu of a single choice.
    switch (ending) {
    case 1:
        player.Choose(0);
        player.Choose(0);
        player.Turn(4);
        player.Turn(6);
        player.Choose(0);
        break;
    case 2:
        player.Choose(0);
        player.Choose(1);
        player.Turn(2);
        player.Turn(6);
        break;
    default:
        player.Choose(1);
        player.Choose(2);
        player.Turn(1);
        player.Turn(5);
        break;
    }
}

} // namespace kestrel::demo
