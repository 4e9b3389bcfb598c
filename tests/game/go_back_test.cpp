// Going back a little: the pages read are kept as they began; going back
// shows an earlier page again exactly as it was first shown (the picture,
// the music, the variables, the backlog), a selection can be chosen again
// differently, and a save made after going back holds the page gone back to.
#include "game_fixture.h"

#include "core/text.h"
#include "game/game_sound.h"
#include "game/page_ring.h"
#include "game/game_screen.h"
#include "platform/dik.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace TextScript::testing {
namespace {

namespace dik = kestrel::platform::dik;

// What the player sees and what the game holds at a wait.
struct Seen {
    kestrel::test::Frame frame;
    std::string variables;
    std::uint64_t messages = 0;
    std::u16string newest;
    std::u16string music;
    bool musicPlaying = false;
    std::int32_t musicKey = -1;
};

// Where two frames differ, for a failure's message.
std::string DifferingBox(const kestrel::test::Frame& a, const kestrel::test::Frame& b)
{
    if (a.pixels.size() != b.pixels.size())
        return "frames of different sizes";
    std::int32_t left = a.width, top = a.height, right = -1, bottom = -1;
    std::size_t count = 0;
    for (std::int32_t y = 0; y < a.height; ++y) {
        for (std::int32_t x = 0; x < a.width; ++x) {
            const std::size_t at = (std::size_t(y) * a.width + x) * 4;
            if (std::memcmp(&a.pixels[at], &b.pixels[at], 4) == 0)
                continue;
            ++count;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return std::to_string(count) + " pixels differ in " + std::to_string(left) + "," + std::to_string(top) + " to " +
           std::to_string(right) + "," + std::to_string(bottom);
}

std::string VariableDump()
{
    std::string dump;
    Variables().ForEach([&](const VariableEntry& entry) {
        dump += kestrel::Utf16ToUtf8(entry.name) + "=" + std::to_string(entry.value) + " ";
    });
    return dump;
}

// Pages with a picture, a character, music and a variable each, and a
// selection on the third page.
constexpr const char* kPages = ".PST N = 1\n.GRP ABC0000\n.WAV SONG\n一\n\n"
                               ".PST N + 1\n.CHR A101020\n二\n\n"
                               ".PST N + 1\n.GRP XYZ0000\n三\n.SEL LA いち\n.SEL LB に\n\n"
                               ".LAB LA\n.PST PICK = 1\nいちを選んだ\n\n"
                               ".PST N + 1\n.WAV OTHER\n四\n\n"
                               ".PST N + 1\n.GRP ABC0000\n五\n\n"
                               ".PST N + 1\n.CHR A101020\n六\n\n"
                               ".PST N + 1\n七\n\n"
                               ".PST N + 1\n八\n\n"
                               ".END1\n\n"
                               ".LAB LB\n.PST PICK = 2\nにを選んだ\n\n.END1\n";

constexpr std::int32_t kChoiceX = 400;
std::int32_t ChoiceY(std::int32_t row)
{
    return 148 + 42 * row + 20;
}

class GoBackTest : public GameTest {
protected:
    Seen Now() const
    {
        Seen seen;
        seen.frame = PresentedTop(600);
        seen.variables = VariableDump();
        seen.messages = Game().history.Added();
        if (const HistoryEntry* newest = Game().history.Newest())
            seen.newest = newest->text;
        seen.music = Game().channels[kMusicChannel].name;
        seen.musicPlaying = IsChannelPlaying(kMusicChannel);
        seen.musicKey = kestrel::sound::ChannelKey(kMusicChannel);
        return seen;
    }

    PlayerAction Record(std::map<std::string, Seen>& into, std::string name)
    {
        return [this, &into, name] { into[name] = Now(); };
    }

    // Asks to go back one page and answers the question with `answer`.
    PlayerAction GoBack(const char* answer = "yes")
    {
        return [this, answer] {
            ASSERT_TRUE(Game().pages.CanGoBack());
            Answers(std::string("0 box ") + answer);
            AskToGoBack(Game().pages.Previous());
        };
    }

    // One action at each wait of the next play, in order, each once; after
    // the last, the player clicks at every wait as it does by itself. A wait is a page wait or a menu (a menu
    // and the page wait after its choice are two), acted on once it has
    // settled: three frames into a page wait, thirteen into a menu, which
    // takes clicks only once it has opened.
    void AtEachWait(std::vector<PlayerAction> actions)
    {
        m_player.SetClickWhenIdle(false);
        struct Watch {
            std::vector<PlayerAction> actions;
            std::size_t next = 0;
            std::int32_t frames = 0;
            PlayerWait kind = PlayerWait::None;
            std::uint64_t messages = 0;
        };
        auto watch = std::make_shared<Watch>();
        watch->actions = std::move(actions);
        EachFrame([this, watch] {
            const PlayState& play = Game().play;
            const bool waiting = (play.waiting == PlayerWait::Page || play.waiting == PlayerWait::Menu) &&
                                 play.skip == SkipMode::Off && !play.autoMode;
            if (!waiting) {
                watch->frames = 0;
                return;
            }
            if (play.waiting != watch->kind || Game().history.Added() != watch->messages) {
                watch->kind = play.waiting;
                watch->messages = Game().history.Added();
                watch->frames = 0;
            }
            if (++watch->frames != (play.waiting == PlayerWait::Menu ? 13 : 3))
                return;
            const HistoryEntry* newest = Game().history.Newest();
            m_waits.push_back(newest ? newest->text : u"");
            if (watch->next < watch->actions.size())
                watch->actions[watch->next++]();
            if (watch->next == watch->actions.size())
                m_player.SetClickWhenIdle(true); // the player's own clicks from here on
        });
    }

    PlayerAction Choose(std::int32_t row) { return m_player.Click(kChoiceX, ChoiceY(row)); }

    static PlayerAction Both(PlayerAction a, PlayerAction b)
    {
        return [a, b] {
            a();
            b();
        };
    }

    void ExpectSame(const Seen& back, const Seen& forward, const std::string& name)
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(back.frame.pixels == forward.frame.pixels) << DifferingBox(back.frame, forward.frame);
        EXPECT_EQ(back.variables, forward.variables);
        EXPECT_EQ(back.messages, forward.messages);
        EXPECT_EQ(kestrel::Utf16ToUtf8(back.newest), kestrel::Utf16ToUtf8(forward.newest));
        EXPECT_EQ(kestrel::Utf16ToUtf8(back.music), kestrel::Utf16ToUtf8(forward.music));
        EXPECT_EQ(back.musicPlaying, forward.musicPlaying);
    }

    std::vector<std::u16string> m_waits; // the newest message at each wait
};

TEST_F(GoBackTest, EachPageGoneBackToIsShownAsItWasAndADifferentChoiceMakesANewFuture)
{
    // The skip button shows on every page, read or not: a page gone back
    // to has been read, and the picture is compared whole.
    kestrel::Settings().TextSkip1 = 0;
    std::map<std::string, Seen> forward;
    std::map<std::string, Seen> back;
    const std::vector<std::string> pages{"一", "二", "menu", "三", "いち", "四", "五", "六", "七", "八"};
    std::vector<PlayerAction> actions;
    for (const std::string& page : pages) {
        const PlayerAction next = page == "menu" ? Choose(0) : m_player.ClickHere();
        actions.push_back(Both(Record(forward, page), page == "八" ? GoBack() : next));
    }
    // Back from 八 to 七, then one at a time to いち, then to the selection.
    for (const std::string page : {"七", "六", "五", "四", "いち"})
        actions.push_back(Both(Record(back, page), GoBack()));
    actions.push_back(Both(Record(back, "menu"), Choose(1)));
    actions.push_back(m_player.ClickHere()); // 三 stays until the chosen text
    actions.push_back(Both(Record(back, "に"), m_player.ClickHere()));
    AtEachWait(std::move(actions));

    EXPECT_EQ(Play(kPages), 1); // END1 returns to the title
    ASSERT_EQ(forward.size(), pages.size());
    ASSERT_EQ(back.size(), 7u);
    for (const std::string page : {"七", "六", "五", "四", "いち", "menu"})
        ExpectSame(back[page], forward[page], page);
    // The backlog was cut back: the first choice's text is gone from it, and
    // the other choice followed the selection.
    EXPECT_EQ(back["に"].messages, forward["menu"].messages + 1);
    EXPECT_EQ(kestrel::Utf16ToUtf8(back["に"].newest), "にを選んだ");
    EXPECT_NE(back["に"].variables.find("PICK=2"), std::string::npos) << back["に"].variables;
    const std::vector<std::u16string> expected{u"一", u"二", u"三", u"三", u"いちを選んだ", u"四", u"五", u"六", u"七",
        u"八", u"七", u"六", u"五", u"四", u"いちを選んだ", u"三", u"三", u"にを選んだ"};
    EXPECT_EQ(m_waits, expected);
}

TEST_F(GoBackTest, MusicThatThePageGoneBackToBeganWithGoesOnAndOtherMusicChanges)
{
    std::map<std::string, Seen> seen;
    AtEachWait({
        m_player.ClickHere(),                             // 一
        m_player.ClickHere(),                             // 二
        Choose(0),                                        // the selection
        m_player.ClickHere(),                             // 三 until the chosen text
        m_player.ClickHere(),                             // いち
        m_player.ClickHere(),                             // 四 plays OTHER
        m_player.ClickHere(),                             // 五
        Both(Record(seen, "六"), GoBack()),               // 五 began with OTHER too
        Both(Record(seen, "五"), GoBack()),               // 四 began with SONG
        Both(Record(seen, "四"), GoBack()),
        Both(Record(seen, "いち"), m_player.ClickHere()),
    });
    EXPECT_EQ(Play(kPages), 1);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(kestrel::Utf16ToUtf8(seen["五"].music), "OTHER");
    EXPECT_TRUE(seen["五"].musicPlaying);
    EXPECT_EQ(seen["五"].musicKey, seen["六"].musicKey) << "the same music started again";
    EXPECT_EQ(kestrel::Utf16ToUtf8(seen["いち"].music), "SONG");
    EXPECT_TRUE(seen["いち"].musicPlaying);
    EXPECT_NE(seen["いち"].musicKey, seen["四"].musicKey);
}

TEST_F(GoBackTest, ASaveMadeAfterGoingBackLoadsThePageGoneBackTo)
{
    UseStore();
    kestrel::Settings().TextSkip1 = 0;
    std::map<std::string, Seen> seen;
    const std::int32_t saveX = 520 + kButtonSave * 56 + 24; // the window's save button
    AtEachWait({
        m_player.ClickHere(),                             // 一
        m_player.ClickHere(),                             // 二
        Choose(0),                                        // the selection
        m_player.ClickHere(),                             // 三 until the chosen text
        m_player.ClickHere(),                             // いち
        GoBack(),                                         // 四: back to いち
        Both(Record(seen, "いち"), [&] {
            m_player.Click(saveX, 420)(); // a quick save there
            m_player.Then(m_player.MoveTo(400, 300));
        }),
    });
    EXPECT_EQ(Play(kPages), 1);
    ASSERT_EQ(seen.size(), 1u);

    // The next run loads the quick save: いち again, as it was gone back to.
    m_watchers.clear();
    m_waits.clear();
    m_player.Reset();
    m_player.MoveTo(400, 300)(); // off the window's buttons, as when いち was seen
    AtEachWait({Both(Record(seen, "loaded"), m_player.ClickHere())});
    EXPECT_EQ(PlayWritten(90 + 2), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen["loaded"].frame.pixels == seen["いち"].frame.pixels)
        << DifferingBox(seen["loaded"].frame, seen["いち"].frame);
    EXPECT_EQ(seen["loaded"].variables, seen["いち"].variables);
    EXPECT_EQ(kestrel::Utf16ToUtf8(seen["loaded"].music), "SONG");
}

TEST_F(GoBackTest, InASceneReplayGoingBackStaysInTheSceneAndStopsAtItsFirstPage)
{
    Globals().replayMode = true;
    std::vector<bool> couldGoBack;
    const PlayerAction note = [&] { couldGoBack.push_back(Game().pages.CanGoBack()); };
    AtEachWait({
        Both(note, m_player.ClickHere()), // 一, the scene's first page
        Both(note, GoBack()),             // 二
        Both(note, m_player.ClickHere()), // 一 again
    });
    // The scene starts after page 1's break and ends at SED.
    EXPECT_EQ(RunGroup("前\n\n.LAB S\n一\n\n二\n\n三\n\n.SED\n後\n\n", 1), 0);
    EXPECT_EQ(m_waits, (std::vector<std::u16string>{u"一", u"二", u"一", u"二", u"三"}));
    EXPECT_EQ(couldGoBack, (std::vector<bool>{false, true, false}));
}

TEST_F(GoBackTest, ThePageGoneBackToIsOnScreenAtOnceAndItsTextSoonAfter)
{
    // 二's page begins over ABC0000 and fades XYZ0000 in. Going back to it
    // from 三: the first frame of the run that starts again shows ABC0000
    // with the window open, the frame after the answer; 二's text follows
    // once XYZ0000 has faded in, as on the way forward.
    std::uint32_t abc = 0;
    std::uint64_t asked = 0, restored = 0, textAgain = 0, textFirst = 0, pageFirst = 0;
    std::uint32_t restoredPixel = 0;
    bool windowOpen = false;
    AtEachWait({[&] {
                    abc = Pixel(400, 100);
                    pageFirst = kestrel::App().frames; // 一 is clicked away
                    m_player.ClickHere()();
                },
        m_player.ClickHere(), [&] {
            asked = kestrel::App().frames;
            GoBack()();
        }});
    EachFrame([&] {
        const std::uint64_t messages = Game().history.Added();
        if (!asked && messages == 2 && !textFirst)
            textFirst = kestrel::App().frames;
        if (asked && !restored && messages == 1) {
            restored = kestrel::App().frames;
            restoredPixel = Pixel(400, 100);
            windowOpen = RunningScreen() && RunningScreen()->Window().IsVisible();
        }
        if (restored && !textAgain && messages == 2)
            textAgain = kestrel::App().frames;
    });
    EXPECT_EQ(Play(".GRP ABC0000\n一\n\n.GRP XYZ0000\n二\n\n三\n\n"), 0);
    ASSERT_GT(restored, asked);
    EXPECT_LE(restored - asked, 2u);
    EXPECT_EQ(restoredPixel, abc);
    EXPECT_TRUE(windowOpen);
    ASSERT_GT(textAgain, restored);
    ASSERT_GT(textFirst, pageFirst);
    // No longer than the page took on the way forward from the click on 一.
    EXPECT_LE(textAgain - restored, textFirst - pageFirst);
}

TEST_F(GoBackTest, NoGoesOnAndTheFirstPageHasNothingToGoBackTo)
{
    bool couldAtFirst = true;
    m_player.Then([&] { couldAtFirst = Game().pages.CanGoBack(); m_player.ClickHere()(); });
    m_player.Then(Both(GoBack("no"), m_player.ClickHere())); // 二 stays; the click goes on
    EXPECT_EQ(Play("一\n\n二\n\n三\n\n"), 0);
    EXPECT_FALSE(couldAtFirst);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"二", u"三"}));
}

TEST_F(GoBackTest, TheDepthSettingBoundsHowFarBackThePlayerCanGoAndZeroTurnsItOff)
{
    for (const std::int32_t depth : {3, 0}) {
        SCOPED_TRACE(depth);
        m_player.Reset();
        kestrel::Settings().GoBackPages = depth;
        std::vector<std::size_t> kept;
        for (int page = 0; page < 5; ++page)
            m_player.Then([&] { kept.push_back(Game().pages.Count()); m_player.ClickHere()(); });
        EXPECT_EQ(Play("一\n\n二\n\n三\n\n四\n\n五\n\n"), 0);
        const std::vector<std::size_t> expected =
            depth == 3 ? std::vector<std::size_t>{1, 2, 3, 3, 3} : std::vector<std::size_t>{0, 0, 0, 0, 0};
        EXPECT_EQ(kept, expected);
    }
}

TEST_F(GoBackTest, PagesThatShowNothingAreNotStepsBack)
{
    // Two page breaks without text between 一 and 二: going back from 二
    // shows 一, not an empty page that would run on to 二 again.
    m_player.Then(m_player.ClickHere());
    m_player.Then(GoBack());
    m_player.Then(m_player.ClickHere());
    m_player.Then(m_player.ClickHere());
    EXPECT_EQ(Play("一\n\n.PST X = 1\n\n.PST X + 1\n\n二\n\n"), 0);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"二", u"一", u"二"}));
    EXPECT_EQ(Variables().Value(u"X", 0), 2);
}

TEST_F(GoBackTest, SkippingEndsAndAHeldCtrlSkipsOnlyOncePressedAgain)
{
    kestrel::Settings().TextSkip1 = 0;
    // Ctrl is held from 二 until the run has gone back from 四.
    bool wentBack = false;
    std::uint64_t mostMessages = 0;
    m_player.Then(m_player.ClickHere());
    m_player.Then(m_player.HoldUntil(
        dik::LControl, [&] { return wentBack && Game().play.waiting == PlayerWait::Page; }));
    EachFrame([&] {
        mostMessages = std::max(mostMessages, Game().history.Added());
        if (!wentBack && m_player.WaitTexts().size() == 2 && Game().history.Added() == 4 &&
            Game().play.skip == SkipMode::Ctrl) {
            wentBack = true;
            Answers("0 box yes");
            AskToGoBack(Game().pages.Previous());
        }
    });
    // After going back the page waits although Ctrl is still down; let go
    // and held again, it skips.
    m_player.Then(m_player.HoldUntil(dik::LControl, [] { return Game().history.Added() >= 6; }));
    EXPECT_EQ(Play("一\n\n二\n\n三\n\n四\n\n五\n\n六\n\n"), 0);
    EXPECT_TRUE(wentBack);
    ASSERT_GE(m_player.WaitTexts().size(), 3u);
    EXPECT_EQ(m_player.WaitTexts()[2], u"三");
    // Held again, Ctrl skipped 四 and 五.
    for (std::size_t i = 3; i < m_player.WaitTexts().size(); ++i) {
        EXPECT_NE(m_player.WaitTexts()[i], u"四");
        EXPECT_NE(m_player.WaitTexts()[i], u"五");
    }
    EXPECT_EQ(mostMessages, 6u);
}

} // namespace
} // namespace TextScript::testing
