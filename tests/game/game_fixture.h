// A game on the headless back-end, in this process: a data tree written by
// code (layered pictures, turn-screen pictures, Ogg tones), the screen, the
// sound device and input brought up as the program does, and a robot player
// that acts whenever the game waits for the player.
#pragma once

#include "archive/archive.h"
#include "core/combase.h"
#include "dxdraw/screen.h"
#include "fixture-data/game_data.h"
#include "game/game_group.h"
#include "game/game_host.h"
#include "game/title_screen.h"
#include "save/save_store.h"
#include "platform/headless/headless_platform.h"
#include "support/frame_hook.h"
#include "support/golden.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TextScript::testing {

using kestrel::platform::HeadlessPlatform;

// The sampler's pictures and sounds, their colours and names.
using namespace kestrel::test::sampler;

// Independent arithmetic for expected pixels: source-alpha drawing is
// s * A / 255 + d * (255 - A) / 255 per channel (two floored terms); a
// constant opacity L is s * L / 256 + d * (256 - L) / 256.
inline std::uint32_t AlphaOver(std::uint32_t source, std::uint32_t alpha, std::uint32_t destination)
{
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const std::uint32_t s = (source >> shift) & 0xFF;
        const std::uint32_t d = (destination >> shift) & 0xFF;
        out |= (s * alpha / 255 + d * (255 - alpha) / 255) << shift;
    }
    return out;
}

inline std::uint32_t Opacity(std::uint32_t source, std::int32_t level, std::uint32_t destination)
{
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const std::uint32_t s = (source >> shift) & 0xFF;
        const std::uint32_t d = (destination >> shift) & 0xFF;
        out |= (s * std::uint32_t(level) / 256 + d * std::uint32_t(256 - level) / 256) << shift;
    }
    return out;
}

// Records what the game asked of its screens.
class RecordingScreens final : public GameScreens {
public:
    void ShowBacklog() override
    {
        ++backlogs;
        if (onBacklog)
            onBacklog();
    }
    void ShowEndingCredits() override
    {
        ++credits;
        if (onCredits)
            onCredits();
    }
    bool AskYesNo(std::u16string_view question) override
    {
        questions.emplace_back(question);
        return answerYes;
    }
    void ShowNotice(std::u16string_view text, std::uint32_t milliseconds) override
    {
        notices.emplace_back(text);
        noticeTimes.push_back(milliseconds);
    }
    bool QuickSave() override
    {
        ++quickSaves;
        return quickSaveWorks;
    }
    std::int32_t FindQuickSlot() override { return quickSlot; }

    int backlogs = 0;
    int credits = 0;
    int quickSaves = 0;
    std::vector<std::u16string> questions;
    std::vector<std::u16string> notices;
    std::vector<std::uint32_t> noticeTimes;
    bool answerYes = true;
    bool quickSaveWorks = false;
    std::int32_t quickSlot = -1;
    std::function<void()> onCredits;
    std::function<void()> onBacklog;
};

// One thing the player does at a wait.
using PlayerAction = std::function<void()>;

// The robot player: while the game waits for the player (the menu items of a
// wait are enabled, and it neither skips nor advances by itself) it does the
// next action from its list after three frames, and again every ten frames
// while the same wait lasts; with nothing left to do it clicks where the
// pointer is.
class Player {
public:
    explicit Player(HeadlessPlatform& platform) : m_platform(platform) {}

    void Then(PlayerAction action) { m_actions.push_back(std::move(action)); }
    // Forgets the actions and what was seen (between two plays).
    void Reset();
    // Whether a wait with nothing left to do gets a click (on by default).
    void SetClickWhenIdle(bool click) { m_clickWhenIdle = click; }
    // Actions.
    PlayerAction Click(std::int32_t x, std::int32_t y, std::int32_t button = 0);
    PlayerAction ClickHere();
    PlayerAction Press(std::uint8_t key);
    PlayerAction MoveTo(std::int32_t x, std::int32_t y);
    // Holds a key down until the condition holds (checked each frame).
    PlayerAction HoldUntil(std::uint8_t key, std::function<bool()> done);
    PlayerAction Nothing();

    // Called once a frame.
    void Frame();

    // The waits met, with the newest message of the history at each.
    const std::vector<std::u16string>& WaitTexts() const { return m_waitTexts; }
    std::size_t Actions() const { return m_acted; }

private:
    struct Release {
        std::int32_t frames;
        std::function<bool()> done;
        std::function<void()> release;
    };

    HeadlessPlatform& m_platform;
    std::deque<PlayerAction> m_actions;
    std::vector<Release> m_releases;
    std::vector<std::u16string> m_waitTexts;
    std::int32_t m_waitFrames = 0;
    std::size_t m_acted = 0;
    std::int32_t m_x = 400;
    std::int32_t m_y = 300;
    bool m_clickWhenIdle = true;
};

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the data tree with the script (UTF-8) and plays one game run;
    // returns RunGame's result.
    std::int32_t Play(const std::string& script);
    // The same after writing the tree, for tests that change the options;
    // `previous` is the last run's result (2 or more loads a slot).
    std::int32_t PlayWritten(std::int32_t previous = 0);
    // Later plays keep their global data and slots in save.dat in the
    // test's folder, and use the game's own prompts and quick saves.
    void UseStore();
    // Writes the data tree and puts its SYSTEM picture in place, for tests
    // that draw without a game run.
    void LoadSystemArt() { WriteAndOpen(); }
    // Runs the script in a game group of its own, without RunGame around it
    // (no title, no emptied records, replay mode as it is): as a loaded save
    // or the scene replay starts a run.
    std::int32_t RunGroup(const std::string& script, std::int32_t startPage = -1);
    kestrel::test::GameDataOptions& Data() { return m_options; }

    // The running group (null outside a run) and its screen.
    static ScriptStateGroup_App* Running();
    static GameScreen* RunningScreen();

    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;
    kestrel::test::Frame PresentedTop(std::int32_t rows) const;
    bool Logged(std::u16string_view text) const;
    std::vector<std::u16string> Boxes() const;

    // Answers for the boxes and dialogs to come (input script lines).
    void Answers(const std::string& lines);

    // Calls `f` once a frame while the next game plays.
    void EachFrame(std::function<void()> f) { m_watchers.push_back(std::move(f)); }

    HeadlessPlatform m_platform{Options()};
    kestrel::platform::ScopedMessageBoxHost m_boxes{m_platform};
    kestrel::test::DebugCapture m_debug;
    kestrel::test::ScratchFolder m_scratch{"kestrel_game_"};
    kestrel::test::GameDataOptions m_options;
    RecordingScreens m_screens;
    Player m_player{m_platform};
    std::vector<std::function<void()>> m_watchers;
    DxDraw::ViewPtr<DxDraw::DxDrawGroup> m_root = DxDraw::MakeView<DxDraw::DxDrawGroup>();
    DxDraw::DxScreenSurface32* m_screen = nullptr;
    DxDraw::SurfacePtr m_system;
    std::unique_ptr<kestrel::save::SaveStore> m_store;
    // Plays open on the title (config.xml read from the tree), and the
    // screen context while a play runs.
    bool m_withTitle = false;
    const ScreenContext* m_context = nullptr;

private:
    static HeadlessPlatform::Options Options();
    struct Archives {
        kestrel::ComPtr<kestrel::IArchive> data;
        kestrel::ComPtr<kestrel::IArchive> sound;
    };
    // Writes the tree and opens it; loads the SYSTEM picture.
    Archives WriteAndOpen();
    std::function<void()> FrameWatch();
};

} // namespace TextScript::testing
