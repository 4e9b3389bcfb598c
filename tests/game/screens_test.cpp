// The screens between runs and the backlog, end to end on the headless
// back-end: the logo and the title, a new game, a game continued from a
// slot and one started at PRSK, the CG album and its viewer, scene replay,
// the manual, the ending credits, and the backlog. Goldens are checked at a
// few pixels against the fixture's own colours.
#include "game/game_fixture.h"

#include "core/exception.h"
#include "core/text.h"
#include "dxdraw/blend.h"
#include "game/backlog.h"
#include "game/game_config.h"
#include "game/game_saves.h"
#include "game/game_sound.h"
#include "game/title_screen.h"
#include "platform/dik.h"
#include "platform/input_script.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "sound/stream.h"
#include "support/golden.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <deque>

namespace TextScript::testing {
namespace dik = kestrel::platform::dik;
namespace {

namespace test = kestrel::test;

constexpr std::int32_t TitleButtonY(std::int32_t row)
{
    return test::kTitleMenuY + 48 * row + 20;
}
constexpr std::int32_t kTitleX = test::kTitleMenuX + 124;

std::uint32_t Grey(std::uint32_t grey)
{
    return (grey << 16) | (grey << 8) | 0x80;
}

class ScreensTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        UseStore();
        m_withTitle = true;
        // One step at most a frame, three frames apart, so that each click
        // is seen as a press of its own.
        EachFrame([this] {
            if (m_cooldown > 0) {
                --m_cooldown;
                return;
            }
            if (!m_steps.empty() && m_steps.front().when()) {
                auto then = std::move(m_steps.front().then);
                m_steps.pop_front();
                then();
                m_cooldown = 3;
            }
        });
    }

    // When a condition holds (checked at the end of each frame), do something.
    void When(std::function<bool()> when, std::function<void()> then)
    {
        m_steps.push_back({std::move(when), std::move(then)});
    }
    void WhenClick(std::function<bool()> when, std::int32_t x, std::int32_t y, std::int32_t button = 0)
    {
        When(std::move(when), [this, x, y, button] { m_player.Click(x, y, button)(); });
    }

    // The title stands, fully faded in.
    std::function<bool()> TitleShown()
    {
        return [this] { return Pixel(300, 310) == test::TitleButtonColour(0, false); };
    }
    std::function<bool()> ColourAt(std::int32_t x, std::int32_t y, std::uint32_t colour)
    {
        return [this, x, y, colour] { return Pixel(x, y) == colour; };
    }

    struct Step {
        std::function<bool()> when;
        std::function<void()> then;
    };
    std::deque<Step> m_steps;
    int m_cooldown = 0;
};

TEST_F(ScreensTest, TheLogoFadesAndTheTitleStandsWithItsButtons)
{
    LoadSystemArt();
    auto data = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(m_scratch.path() / "game" / "script" / "data"));
    const GameConfig config = ReadGameConfig(*data);
    const ScreenContext context{data.get(), nullptr, &config, nullptr, nullptr};

    std::vector<std::uint32_t> logo;
    {
        test::FrameHook hook([&] { logo.push_back(Pixel(400, 300)); });
        ShowBrandLogo(context);
    }
    // Up by 4 to 255, five seconds, down by 4 to 0.
    ASSERT_GT(logo.size(), 2u);
    EXPECT_EQ(logo[1], Opacity(0x304070, 4, 0));
    EXPECT_NE(std::find(logo.begin(), logo.end(), Opacity(0x304070, 255, 0)), logo.end());
    EXPECT_GE(logo.size(), 64u + 300u + 64u);
    EXPECT_LE(logo.size(), 64u + 300u + 64u + 4u);
    EXPECT_EQ(logo.back(), 0u);
    EXPECT_EQ(m_screen->ChildCount(), 0);
}

TEST_F(ScreensTest, EnterOrSpaceCutsTheLogoShortAsAClickDoes)
{
    LoadSystemArt();
    auto data = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(m_scratch.path() / "game" / "script" / "data"));
    const GameConfig config = ReadGameConfig(*data);
    const ScreenContext context{data.get(), nullptr, &config, nullptr, nullptr};
    for (const std::uint8_t key : {dik::Return, dik::Space}) {
        SCOPED_TRACE(int(key));
        // Pressed three times, a few frames apart: the fade in, the wait
        // and the fade out each end at once.
        int frames = 0;
        {
            test::FrameHook hook([&] {
                ++frames;
                m_platform.SetKey(key, frames % 8 == 4);
            });
            ShowBrandLogo(context);
        }
        m_platform.SetKey(key, false);
        EXPECT_LT(frames, 40);
    }
}

TEST_F(ScreensTest, TheTitleMenuByKeysTheFocusLitAsTheMouseLightsIt)
{
    // The pointer off the buttons; Down lights the first button, Down again
    // the second ("はじめから"), Up and Down on; Enter starts the game.
    std::optional<test::Frame> focused;
    When(TitleShown(), [&] { m_player.MoveTo(20, 20)(); });
    When([] { return true; }, [&] { m_player.Press(dik::Down)(); });
    When([] { return true; }, [&] { m_player.Press(dik::Down)(); });
    When([] { return true; }, [&] { m_player.Press(dik::Up)(); });
    When([] { return true; }, [&] { m_player.Press(dik::Down)(); });
    When([] { return true; }, [&] {
        focused = PresentedTop(600);
        m_player.Press(dik::Return)();
    });
    EXPECT_EQ(Play("一\n\n"), 0);
    ASSERT_TRUE(focused);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一"}));
    // "はじめから" shows its lit cell, the others their normal ones.
    EXPECT_EQ(test::PixelOf(*focused, 300, TitleButtonY(1)), test::TitleButtonColour(1, true));
    EXPECT_EQ(test::PixelOf(*focused, 300, TitleButtonY(0)), test::TitleButtonColour(0, false));
    EXPECT_EQ(test::PixelOf(*focused, 300, TitleButtonY(2)), test::TitleButtonColour(2, false));
}

TEST_F(ScreensTest, ANewGameFromTheTitle)
{
    std::optional<test::Frame> title;
    When(TitleShown(), [&] {
        title = PresentedTop(600);
        m_player.Click(kTitleX, TitleButtonY(1))();
    });
    bool musicInGame = true;
    When([&] { return !m_player.WaitTexts().empty(); }, [&] { musicInGame = IsChannelPlaying(kMusicChannel); });
    EXPECT_EQ(Play("一\n\n"), 0);
    ASSERT_TRUE(title);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一"}));
    // The golden, and its pixels from the sheet's own colours.
    EXPECT_TRUE(test::MatchesGolden("game/golden/title.png", *title));
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &title->pixels[(std::size_t(y) * 800 + std::size_t(x)) * 4];
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(at(10, 10), 0x182840u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(at(300, TitleButtonY(i)), test::TitleButtonColour(i, false)) << i;
    // The title's music stopped when the game began.
    EXPECT_FALSE(musicInGame);
}

TEST_F(ScreensTest, TheTitleLightsTheButtonUnderTheMouseAndQuits)
{
    bool lit = false;
    When(TitleShown(), [&] { m_player.MoveTo(kTitleX, TitleButtonY(5))(); });
    When(ColourAt(300, TitleButtonY(5), test::TitleButtonColour(5, true)), [&] {
        lit = true;
        m_player.Click(kTitleX, TitleButtonY(5))();
    });
    EXPECT_EQ(Play("一\n\n"), 0);
    EXPECT_TRUE(lit);
    EXPECT_TRUE(m_player.WaitTexts().empty()); // no game was played
    EXPECT_FALSE(IsChannelPlaying(kMusicChannel));
}

TEST_F(ScreensTest, AGameContinuedFromASlotOnTheTitle)
{
    // A slot that resumes after the first page.
    {
        GameSaves saves(*m_store, nullptr);
        NameList scenes;
        saves.LoadGlobals(scenes);
        Globals().currentPage = 1;
        Variables().Clear();
        Variables().SetOrCreate(u"X", 9);
        Snapshot();
        ASSERT_TRUE(saves.SaveGame(1, u""));
    }
    kestrel::platform::InputScript answers;
    ASSERT_FALSE(kestrel::platform::ParseInputScript("0 dialog 110 select 1021 0\n0 dialog 110 press 1\n", answers));
    m_platform.SetInputScript(answers);
    WhenClick(TitleShown(), kTitleX, TitleButtonY(2));
    EXPECT_EQ(Play("一\n\n二\n\n"), 0);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"二"}));
    EXPECT_EQ(Variables().Value(u"X", 0), 9);
}

TEST_F(ScreensTest, APlayedThroughGameOffersToSkipThePrologue)
{
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        m_player.Reset();
        m_steps.clear();
        Game().global.flags.Set(PageFlags::kReplayUnlocked);
        {
            // The flag comes from the store at the start of the run.
            GameSaves saves(*m_store, nullptr);
            NameList scenes;
            saves.LoadGlobals(scenes);
            saves.SaveGlobals(scenes);
        }
        WhenClick(TitleShown(), kTitleX, TitleButtonY(1));
        // The question's frame is up: answer it.
        WhenClick([this] { return Pixel(110, 150) != Pixel(100, 140); }, skip ? 320 : 420, 210);
        EXPECT_EQ(Play("プロローグ\n\n.LAB PRSK\n本編\n\n"), 0);
        EXPECT_EQ(m_player.WaitTexts().front(), skip ? u"本編" : u"プロローグ");
    }
}

TEST_F(ScreensTest, WithoutThePlayedThroughFlagNewGameAsksNothing)
{
    WhenClick(TitleShown(), kTitleX, TitleButtonY(1));
    EXPECT_EQ(Play("プロローグ\n\n.LAB PRSK\n本編\n\n"), 0);
    EXPECT_EQ(m_player.WaitTexts().front(), u"プロローグ");
}

TEST_F(ScreensTest, TheAlbumShowsUnlockedEntriesAndTheViewerTheirPictures)
{
    // ABC was seen in an earlier play; XYZ and QQQ were not.
    {
        GameSaves saves(*m_store, nullptr);
        NameList scenes;
        saves.LoadGlobals(scenes);
        Game().album.Add(u"abc");
        saves.SaveGlobals(scenes);
        Game().album.Clear();
    }
    std::optional<test::Frame> page, viewer;
    bool placeholderOnPageTwo = false, lockedIgnored = true;
    WhenClick(TitleShown(), kTitleX, TitleButtonY(4));                               // extras
    WhenClick(ColourAt(300, TitleButtonY(0), 0x207040), kTitleX, TitleButtonY(0)); // CG album
    const std::uint32_t pageColour = test::AlbumPageColour(0);
    When(ColourAt(10, 10, pageColour), [&] {
        page = PresentedTop(600);
        m_player.Click(210, 60)(); // XYZ: locked, nothing happens
    });
    WhenClick(ColourAt(10, 10, pageColour), 60, 60);                                // ABC
    When(ColourAt(350, 350, kLayerGreen), [&] {
        viewer = PresentedTop(600);
        m_player.Click(400, 300)(); // on to ABC0000
    });
    WhenClick(ColourAt(350, 350, kBaseColour), 400, 300);                           // back to the album
    WhenClick(ColourAt(10, 10, pageColour), 620, 560);                              // next page
    When(ColourAt(10, 10, test::AlbumPageColour(1)), [&] {
        placeholderOnPageTwo = Pixel(60, 60) == Grey(0x30);
        m_player.Click(60, 60)(); // QQQ: locked
    });
    When([this] { return true; }, [&] { lockedIgnored = Pixel(10, 10) == test::AlbumPageColour(1); });
    WhenClick(ColourAt(10, 10, test::AlbumPageColour(1)), 720, 570);               // exit
    WhenClick(ColourAt(300, TitleButtonY(5), 0x489868), kTitleX, TitleButtonY(5)); // back
    WhenClick(TitleShown(), kTitleX, TitleButtonY(5));                               // quit
    EXPECT_EQ(Play("一\n\n"), 0);
    ASSERT_TRUE(page && viewer);
    const auto at = [](const test::Frame& f, int x, int y) {
        const std::uint8_t* p = &f.pixels[(std::size_t(y) * 800 + std::size_t(x)) * 4];
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_TRUE(test::MatchesGolden("game/golden/album_page1.png", *page));
    EXPECT_EQ(at(*page, 60, 60), Grey(0x60));    // ABC: its own thumbnail, row 0
    EXPECT_EQ(at(*page, 220, 60), Grey(0x30));   // XYZ: the placeholder, row 3
    EXPECT_EQ(at(*page, 710, 560), 0xC04040u);   // exit
    EXPECT_EQ(at(*page, 30, 560), pageColour);   // prev: hidden on the first page
    EXPECT_EQ(at(*page, 610, 560), 0x4040C0u);   // next
    EXPECT_TRUE(test::MatchesGolden("game/golden/album_viewer_abc1020.png", *viewer));
    EXPECT_EQ(at(*viewer, 150, 150), AlphaOver(kLayerRed, 128, kBaseColour));
    EXPECT_TRUE(placeholderOnPageTwo);
    EXPECT_TRUE(lockedIgnored);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ScreensTest, AReplayedSceneEndsAtItsSedAndTheReplayMenuComesBack)
{
    {
        GameSaves saves(*m_store, nullptr);
        NameList scenes;
        scenes.Add(u"SCENE_A");
        saves.LoadGlobals(scenes);
        saves.SaveGlobals(scenes);
    }
    std::optional<test::Frame> menu;
    std::u16string labelDuringReplay;
    bool replayModeDuringReplay = false;
    int menuShown = 0;
    // The title's music plays on the replay pages and on into a scene that
    // brings none of its own; the pages bring it back after one that does.
    const auto music = [] { return IsChannelPlaying(kMusicChannel) ? Game().channels[kMusicChannel].name : u""; };
    std::vector<std::u16string> musicOnPages;
    std::u16string musicInScene;
    WhenClick(TitleShown(), kTitleX, TitleButtonY(4));                                // extras
    WhenClick(ColourAt(300, TitleButtonY(1), 0x287848), kTitleX, TitleButtonY(1));  // scene replay
    When(ColourAt(10, 10, 0x402020), [&] {
        ++menuShown;
        musicOnPages.push_back(music());
        menu = PresentedTop(600);
        m_player.Click(60, 60)(); // the unlocked scene
    });
    When([&] { return !m_player.WaitTexts().empty(); }, [&] {
        labelDuringReplay = kestrel::MainMenu().Find(kestrel::command::ReturnToTitle)->label;
        replayModeDuringReplay = Globals().replayMode;
        musicInScene = music();
    });
    When(ColourAt(10, 10, 0x402020), [&] {
        ++menuShown;
        musicOnPages.push_back(music());
        m_player.Click(720, 570)(); // exit
    });
    WhenClick(ColourAt(300, TitleButtonY(5), 0x489868), kTitleX, TitleButtonY(5));  // back
    WhenClick(TitleShown(), kTitleX, TitleButtonY(5));                                // quit
    EXPECT_EQ(Play("一\n\n.LAB SCENE_A\n.PST X = 1\n場面の文\n\n.SED\nその後\n\n"), 0);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(test::MatchesGolden("game/golden/replay_menu.png", *menu));
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &menu->pixels[(std::size_t(y) * 800 + std::size_t(x)) * 4];
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(at(10, 10), 0x402020u);  // the page
    EXPECT_EQ(at(60, 60), Grey(0x60)); // the unlocked scene's own thumbnail, row 0
    EXPECT_EQ(at(710, 560), 0xC04040u); // exit
    EXPECT_EQ(menuShown, 2);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"場面の文"}));
    EXPECT_EQ(labelDuringReplay, kReturnToReplayLabel);
    EXPECT_TRUE(replayModeDuringReplay);
    EXPECT_FALSE(Globals().replayMode);
    EXPECT_EQ(kestrel::MainMenu().Find(kestrel::command::ReturnToTitle)->label, kReturnToTitleLabel);
    EXPECT_EQ(Variables().Value(u"X", 0), 0); // PST does nothing in a replay
    EXPECT_EQ(musicOnPages, (std::vector<std::u16string>{u"OTHER", u"OTHER"}));
    EXPECT_EQ(musicInScene, u"OTHER");
}

TEST_F(ScreensTest, TheManualTurnsItsFourPagesRoundAndCloses)
{
    std::vector<std::uint32_t> pages;
    const auto pageColour = [](int page) { return 0x202020u * std::uint32_t(page); };
    WhenClick(TitleShown(), kTitleX, TitleButtonY(0));
    When(ColourAt(10, 10, pageColour(1)), [&] {
        pages.push_back(1);
        m_player.Click(580, 550)(); // previous: round to page 4
    });
    When(ColourAt(10, 10, pageColour(4)), [&] {
        pages.push_back(4);
        m_player.Click(655, 550)(); // next: round to page 1
    });
    When(ColourAt(10, 10, pageColour(1)), [&] {
        pages.push_back(1);
        m_player.Click(655, 550)(); // next: page 2
    });
    When(ColourAt(10, 10, pageColour(2)), [&] {
        pages.push_back(2);
        m_player.Click(730, 550)(); // close
    });
    WhenClick(TitleShown(), kTitleX, TitleButtonY(5));
    EXPECT_EQ(Play("一\n\n"), 0);
    EXPECT_EQ(pages, (std::vector<std::uint32_t>{1, 4, 1, 2}));
}

TEST_F(ScreensTest, TheCreditsFollowAnEndingAndTheTitleComesBack)
{
    std::vector<std::uint32_t> seen; // the pixel of every frame
    EachFrame([&] { seen.push_back(Pixel(10, 10)); });
    WhenClick(TitleShown(), kTitleX, TitleButtonY(1));
    // Each credit picture at full strength, a click ends its wait.
    WhenClick(ColourAt(10, 10, Opacity(test::CreditColour(1), 255, 0)), 400, 300);
    WhenClick(ColourAt(10, 10, Opacity(test::CreditColour(2), 255, 0)), 400, 300);
    EXPECT_EQ(Play("最後\n\n.END\n"), 1);
    // Over black, one step a frame: faded in 0, 16 ... 240, 255 and out 255, 239 ... 15, 0.
    std::vector<std::int32_t> in, out;
    for (std::int32_t level = 0; level <= 240; level += 16)
        in.push_back(level);
    in.push_back(255);
    for (std::int32_t level = 255; level > 0; level -= 16)
        out.push_back(level);
    out.push_back(0);
    const auto runOf = [&](std::uint32_t colour, const std::vector<std::int32_t>& levels, std::size_t from) {
        std::vector<std::uint32_t> run;
        for (const std::int32_t level : levels)
            run.push_back(Opacity(colour, level, 0));
        return std::search(seen.begin() + std::ptrdiff_t(from), seen.end(), run.begin(), run.end()) - seen.begin();
    };
    std::size_t from = 0;
    for (int picture = 1; picture <= 2; ++picture) {
        const std::uint32_t colour = test::CreditColour(picture);
        const std::size_t fadeIn = std::size_t(runOf(colour, in, from));
        ASSERT_LT(fadeIn, seen.size()) << picture;
        // A few of its frames against the arithmetic: level 16 × k on the k-th frame.
        EXPECT_EQ(seen[fadeIn + 1], (colour & 0xFF) * 16 / 256 | ((colour >> 8) & 0xFF) * 16 / 256 << 8 |
                                        ((colour >> 16) & 0xFF) * 16 / 256 << 16);
        EXPECT_EQ(seen[fadeIn + 8] >> 16, ((colour >> 16) & 0xFF) * 128 / 256);
        EXPECT_EQ(seen[fadeIn + 16] >> 16, ((colour >> 16) & 0xFF) * 255 / 256);
        const std::size_t fadeOut = std::size_t(runOf(colour, out, fadeIn + in.size()));
        ASSERT_LT(fadeOut, seen.size()) << picture;
        EXPECT_EQ(seen[fadeOut + 1] >> 16, ((colour >> 16) & 0xFF) * 239 / 256);
        EXPECT_EQ(seen[fadeOut + 15] >> 16, ((colour >> 16) & 0xFF) * 15 / 256);
        // Full strength all through the wait between.
        for (std::size_t i = fadeIn + in.size(); i < fadeOut; ++i)
            ASSERT_EQ(seen[i], Opacity(colour, 255, 0)) << picture << " frame " << i;
        from = fadeOut + out.size();
    }
    EXPECT_FALSE(IsChannelPlaying(kMusicChannel));
}

TEST_F(ScreensTest, TheBacklogScrollsShowsFacesAndPlaysVoicesAgain)
{
    // Fifteen messages of two lines each and three voiced ones: 45 lines
    // and more, so the view opens at the newest and can scroll.
    std::string script = "@V001\n声のある最初の文\n\n";
    const char* const kana[] = {"あ", "い", "う", "え", "お"};
    for (int i = 0; i < 15; ++i) {
        for (int k = 0; k < 50; ++k)
            script += kana[(i + k) % 5];
        script += "\n\n";
    }
    script += "@W002\n最後の声\n\n";
    Data().soundFiles.push_back({u"voice/W002.ogg", test::ToneOgg(1.0, 700)});

    std::optional<test::Frame> opened, atTop, scrolledUp;
    bool lowFaceSilent = false;
    bool thumbAtBottom = false, thumbAtTop = false, replayed = false, sameKept = false, closedClean = false;
    std::int32_t key = -1;
    std::optional<test::Frame> before;
    WhenClick(TitleShown(), kTitleX, TitleButtonY(1));
    // At the last page: the backlog button.
    for (int i = 0; i < 16; ++i)
        m_player.Then(m_player.ClickHere());
    m_player.Then([&] {
        before = PresentedTop(600);
        m_player.Click(544, 420)();
        m_player.SetClickWhenIdle(false); // the backlog's own clicks follow
    });
    // 64 lines: the first message's 2, fifteen times 4 (23, 23 and 4
    // full-width characters and the separator), the last one's 2. The view
    // opens at line 39; the last face (line 62) stands at y 552.
    When(ColourAt(700, 540, 0xE6E6F0), [&] {
        thumbAtBottom = true;
        opened = PresentedTop(600);
        // The face of W002 at the bottom: play it.
        m_player.Click(48, 562)();
    });
    When([&] { return IsChannelPlaying(kVoiceChannel); }, [&] {
        replayed = Game().channels[kVoiceChannel].name == u"W002";
        key = kestrel::sound::ChannelKey(kVoiceChannel);
        m_player.Click(48, 562)(); // the same face again
    });
    When([] { return true; }, [&] {
        sameKept = kestrel::sound::ChannelKey(kVoiceChannel) == key && IsChannelPlaying(kVoiceChannel);
        m_player.Click(704, 26)(); // the up arrow: line 38 on top, the last face at y 576
    });
    When([] { return true; }, [&] {
        scrolledUp = PresentedTop(600);
        m_player.Click(48, 590)(); // where that face would be, below the 24 lines
    });
    When([] { return true; }, [&] {
        lowFaceSilent = !IsChannelPlaying(kVoiceChannel);
        // Drag the thumb to the top.
        m_platform.SetMouse(704, 548);
        m_platform.SetMouseButton(0, true);
    });
    When([] { return true; }, [&] { m_platform.SetMouse(704, 0); });
    When(ColourAt(700, 40, 0xE6E6F0), [&] {
        m_platform.SetMouseButton(0, false);
        thumbAtTop = true;
        atTop = PresentedTop(600);
    });
    When([] { return true; }, [&] {
        m_player.Click(400, 300, 1)(); // close
        m_player.SetClickWhenIdle(true);
    });
    When([&] { return !RunningScreen() || RunningScreen()->Window().IsVisible(); }, [&] {
        closedClean = true;
    });
    try {
        EXPECT_EQ(Play(script), 0);
    } catch (const kestrel::ExceptionHandle& e) {
        ADD_FAILURE() << kestrel::Utf16ToUtf8(e.Source()) << ": " << kestrel::Utf16ToUtf8(e.Message());
    }
    ASSERT_TRUE(opened && atTop && before);
    EXPECT_TRUE(thumbAtBottom);
    EXPECT_TRUE(replayed);
    EXPECT_TRUE(sameKept);
    EXPECT_TRUE(thumbAtTop);
    EXPECT_TRUE(closedClean);
    EXPECT_EQ(m_screens.backlogs, 0); // the game's own backlog ran, not the recorder
    EXPECT_TRUE(test::MatchesGolden("game/golden/backlog_top.png", *atTop));
    // The first message's face at the top: drawn into the overlay, which
    // shows at level 192 over the black game screen.
    const std::uint8_t* face = &atTop->pixels[(std::size_t(24) * 800 + 30) * 4];
    EXPECT_EQ(std::uint32_t(face[2]) << 16 | std::uint32_t(face[1]) << 8 | face[0], Opacity(0xE0A060, 192, 0));
    // Beside it the mark that goes back to its page.
    EXPECT_EQ(test::PixelOf(*atTop, 104, 12), Opacity(0xE0E0E0, 192, 0));
    // Faces stand only beside the 24 lines from the top (576 pixels): one
    // whose message begins on the 25th is neither drawn nor clicked.
    ASSERT_TRUE(scrolledUp);
    EXPECT_TRUE(lowFaceSilent);
    for (const int y : {582, 590, 599}) {
        const std::uint8_t* low = &scrolledUp->pixels[(std::size_t(y) * 800 + 40) * 4];
        EXPECT_NE(std::uint32_t(low[2]) << 16 | std::uint32_t(low[1]) << 8 | low[0], Opacity(0x60A0E0, 192, 0)) << y;
    }
    const std::uint8_t* shown = &opened->pixels[(std::size_t(560) * 800 + 40) * 4];
    EXPECT_EQ(std::uint32_t(shown[2]) << 16 | std::uint32_t(shown[1]) << 8 | shown[0], Opacity(0x60A0E0, 192, 0));
}

TEST_F(ScreensTest, ABacklogMessageThatBeganAPageTakesThePlayerBackThere)
{
    // Four one-line messages: message i on line 2i (a separator after
    // each), its mark on that line left of the text.
    const std::string script = ".PST X = 1\n一\n\n.PST X = 2\n二\n\n.PST X = 3\n三\n\n.PST X = 4\n四\n\n";
    const auto markAt = [](std::int32_t message) { return 2 * 24 * message + 12; };
    std::optional<test::Frame> opened;
    std::vector<std::u16string> questions;
    std::optional<std::int32_t> xAfter;
    WhenClick(TitleShown(), kTitleX, TitleButtonY(1));
    for (int i = 0; i < 3; ++i)
        m_player.Then(m_player.ClickHere());
    m_player.Then([&] {
        m_player.Click(544, 420)(); // the backlog button at 四
        m_player.SetClickWhenIdle(false);
    });
    When(ColourAt(104, markAt(1), Opacity(0xE0E0E0, 192, 0)), [&] {
        opened = PresentedTop(600);
        Answers("0 box no\n0 box yes");
        m_player.Click(104, markAt(1))(); // 二's mark: No stays in the backlog
    });
    When([] { return true; }, [&] { m_player.Click(104, markAt(1))(); }); // and Yes goes back
    When([] { return Game().play.waiting == PlayerWait::Page && Game().history.Added() == 2; }, [&] {
        xAfter = Variables().Value(u"X", 0);
        m_player.SetClickWhenIdle(true);
    });
    EXPECT_EQ(Play(script), 0);
    ASSERT_TRUE(opened);
    // Marks beside 一, 二 and 三, none beside 四, the page being read.
    for (std::int32_t message = 0; message < 3; ++message)
        EXPECT_EQ(test::PixelOf(*opened, 104, markAt(message)), Opacity(0xE0E0E0, 192, 0)) << message;
    EXPECT_EQ(test::PixelOf(*opened, 104, markAt(3)), Opacity(0x000000, 192, 0));
    // The arrow's point on the left, its stem on the right.
    EXPECT_EQ(test::PixelOf(*opened, 91, markAt(1)), Opacity(0xE0E0E0, 192, 0));
    EXPECT_EQ(test::PixelOf(*opened, 91, markAt(1) - 6), Opacity(0x000000, 192, 0));
    EXPECT_EQ(test::PixelOf(*opened, 108, markAt(1) - 5), Opacity(0x000000, 192, 0));
    const std::u16string question = u"確認: シナリオを少し戻ります。よろしいですか？";
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{question, question}));
    EXPECT_EQ(xAfter, 2); // 二's page as it began
}

TEST_F(ScreensTest, InTheBacklogTheKeyboardFocusesAMarkAndEnterGoesBack)
{
    const std::string script = ".PST X = 1\n一\n\n.PST X = 2\n二\n\n.PST X = 3\n三\n\n";
    const auto markAt = [](std::int32_t message) { return 2 * 24 * message + 12; };
    std::optional<test::Frame> focused;
    std::optional<std::int32_t> xAfter;
    WhenClick(TitleShown(), kTitleX, TitleButtonY(1));
    for (int i = 0; i < 2; ++i)
        m_player.Then(m_player.ClickHere());
    m_player.Then([&] {
        m_player.Click(544, 420)(); // the backlog at 三
        m_player.SetClickWhenIdle(false);
    });
    When(ColourAt(104, markAt(1), Opacity(0xE0E0E0, 192, 0)), [&] { m_player.Press(dik::Right)(); }); // 一's mark
    When([] { return true; }, [&] { m_player.Press(dik::Right)(); });                                  // 二's mark
    When([] { return true; }, [&] {
        focused = PresentedTop(600);
        Answers("0 box yes");
        m_player.Press(dik::Return)();
    });
    When([] { return Game().play.waiting == PlayerWait::Page && Game().history.Added() == 2; }, [&] {
        xAfter = Variables().Value(u"X", 0);
        m_player.MoveTo(400, 300)(); // off the backlog's button
        m_player.SetClickWhenIdle(true);
    });
    EXPECT_EQ(Play(script), 0);
    ASSERT_TRUE(focused);
    // The outline around 二's mark, none around 一's.
    const std::uint32_t outline = Opacity(0xFFD040, 192, 0);
    EXPECT_EQ(test::PixelOf(*focused, kGoBackMarkLeft - 1, markAt(1)), outline);
    EXPECT_EQ(test::PixelOf(*focused, kGoBackMarkRight, markAt(1)), outline);
    EXPECT_NE(test::PixelOf(*focused, kGoBackMarkLeft - 1, markAt(0)), outline);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"確認: シナリオを少し戻ります。よろしいですか？"}));
    EXPECT_EQ(xAfter, 2);
}

TEST(Backlog, MessagesAreCutIntoLinesWithASeparatorAfterEach)
{
    MessageHistory history;
    history.Add({std::u16string(100, u'a'), std::nullopt});
    history.Add({std::u16string(100, u'あ'), std::nullopt});
    history.Add({u"行\n", std::u16string(u"V001")});
    history.Add({u"", std::nullopt});
    std::vector<BacklogFaceRecord> faces;
    const std::vector<BacklogLine> lines = BacklogLines(history, &faces);
    std::vector<std::size_t> lengths;
    for (const BacklogLine& line : lines)
        lengths.push_back(line.text ? line.length : 99);
    // 46, 46, 8 and the separator; full-width characters take two columns
    // of the 46; "行", the empty line after its line break and the
    // separator; an empty message and its separator.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{46, 46, 8, 99, 23, 23, 23, 23, 8, 99, 1, 0, 99, 0, 99}));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].top, 24 * 10);
    EXPECT_EQ(faces[0].bottom, 24 * 10 + 48);
    EXPECT_EQ(faces[0].voice, u"V001");

    MessageHistory full;
    for (int i = 0; i < 61; ++i)
        full.Add({std::u16string(1, char16_t(u'0' + i % 10)), std::nullopt});
    EXPECT_EQ(full.Entries().size(), 60u);
    EXPECT_EQ(full.Entries().front().text, u"1"); // the oldest went
}

} // namespace
} // namespace TextScript::testing
