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

// Colours of the fixture pictures (0xRRGGBB).
inline constexpr std::uint32_t kBaseColour = 0x204060;   // ABC0000, opaque
inline constexpr std::uint32_t kLayerRed = 0xFF0000;     // ABC1000: 100-300 square, alpha 128
inline constexpr std::uint32_t kLayerGreen = 0x00FF00;   // ABC0020: 200-400 square, opaque
inline constexpr std::uint32_t kWhitePicture = 0xFFFFFF; // XYZ0000
inline constexpr std::uint32_t kCharacterBackground = 0x303030; // H100000
inline constexpr std::uint32_t kBodyColour = 0xC08040;   // A001000: x 0-100, y 100-500
inline constexpr std::uint32_t kFaceColour = 0x40C0C0;   // A000020: x 20-80, y 120-180
inline constexpr std::uint32_t kOverlayFace = 0xE0E040;  // B000030: x 20-80, y 120-180
inline constexpr std::uint32_t kSelectBackground = 0x102030;

// The normal and highlighted colours of the turn-screen button pictures.
std::uint32_t TurnButtonColour(std::u16string_view button, bool highlighted);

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
    // The same after writing the tree, for tests that change the options.
    std::int32_t PlayWritten();
    kestrel::test::GameDataOptions& Data() { return m_options; }

    // The running group (null outside a run) and its screen.
    static ScriptStateGroup_App* Running();
    static GameScreen* RunningScreen();

    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;
    kestrel::test::Frame PresentedTop(std::int32_t rows) const;
    bool Logged(std::u16string_view text) const;
    std::vector<std::u16string> Boxes() const;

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

private:
    static HeadlessPlatform::Options Options();
};

// The fixture's pictures and sounds, made once.
const std::vector<kestrel::test::FixtureFile>& FixturePictures();
const std::vector<kestrel::test::FixtureFile>& FixtureSounds();

} // namespace TextScript::testing
