// The demo game as the build generates it: the checker finds nothing to
// report, the packed archives hold exactly the development tree, both play
// alike, and a player on the headless back-end plays every route to its
// ending, through the title, the backlog, quick save and load, the save and
// load dialog, the settings dialogs, the album and scene replay.
#include "app/program.h"
#include "archive/archive.h"
#include "core/combase.h"
#include "core/cp932.h"
#include "core/text.h"
#include "mkdemo/demo_player.h"
#include "mkdemo/layout.h"
#include "platform/dik.h"
#include "platform/headless/headless_platform.h"
#include "save/save_data.h"
#include "save/save_store.h"
#include "script/run_game.h"
#include "script/variables.h"
#include "support/golden.h"
#include "support/headless_run.h"
#include "support/test_support.h"
#include "support/tool_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessPlatform;
using TextScript::PlayerWait;

const fs::path kDemo = KESTREL_DEMO_DIR;
const fs::path kTree = KESTREL_DEMO_TREE;

std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Member names of a tree folder, as an archive names them.
std::set<std::string> TreeMembers(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), folder).generic_string());
    }
    return names;
}

// --- the files ----------------------------------------------------------------------

class DemoToolTest : public test::ToolTest {
protected:
    DemoToolTest() : ToolTest(KESTREL_CHECK_PATH, "kestrel_demo_") {}
};

TEST_F(DemoToolTest, TheCheckerFindsNothingToReport)
{
    const test::RunResult result = Run({(kTree / "script" / "data").string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(DemoData, EachArchiveHoldsItsFolderOfTheTreeByteForByte)
{
    for (const auto& [archive, folder] : {std::pair{"script.saf", "data"}, std::pair{"sound.saf", "sound"}}) {
        SCOPED_TRACE(archive);
        // The archive tool's listing names every file of the folder.
        const std::string command = test::ShellQuote(SAF_TOOL_PATH) + " list " +
                                    test::ShellQuote((kDemo / archive).string()) + " > listing.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream listing("listing.txt");
        std::set<std::string> listed;
        std::string line;
        while (std::getline(listing, line)) {
            const std::string name = line.substr(0, line.find('\t'));
            if (fs::is_regular_file(kTree / "script" / folder / name) || !fs::exists(kTree / "script" / folder / name))
                listed.insert(name);
        }
        fs::remove("listing.txt");
        const std::set<std::string> files = TreeMembers(kTree / "script" / folder);
        EXPECT_EQ(listed, files);

        // And each member reads back as the file.
        auto opened = ComPtr<IArchive>::Adopt(OpenSafArchive(kDemo / archive));
        ASSERT_TRUE(opened);
        for (const std::string& name : files) {
            const auto member = ReadArchiveMember(*opened, Utf8ToUtf16(name));
            ASSERT_TRUE(member) << name;
            EXPECT_TRUE(*member == ReadBytes(kTree / "script" / folder / name)) << name;
        }
    }
    auto system = ComPtr<IArchive>::Adopt(OpenSafArchive(kDemo / "system.saf"));
    ASSERT_TRUE(system);
    for (const char16_t* name : {u"SYSTEM.png", u"SUBMIT.WAV", u"CANCEL.WAV"})
        EXPECT_TRUE(ReadArchiveMember(*system, name)) << Utf16ToUtf8(name);
    EXPECT_EQ(ReadBytes(kDemo / "system.saf"), ReadBytes(kTree / "system.saf"));
}

TEST(DemoData, PicturesComeInAllFourFormats)
{
    std::set<std::string> formats;
    for (const std::string& name : TreeMembers(kTree / "script" / "data"))
        formats.insert(fs::path(name).extension().string());
    for (const char* format : {".png", ".jpg", ".tif", ".bmp"})
        EXPECT_TRUE(formats.count(format)) << format;
}

TEST(DemoData, TheScenarioAndTheDocsNameTheGameTheWindowShows)
{
    const auto text = [](const fs::path& path) {
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string config = text(kTree / "script" / "data" / "config.xml");
    const std::string key = "<window caption=\"";
    const std::size_t at = config.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::size_t start = at + key.size();
    const std::u16string title = Cp932ToUtf16(config.substr(start, config.find('"', start) - start));
    ASSERT_FALSE(title.empty());
    // The header of _start.txt, the README and the guide.
    const std::u16string scenario = Cp932ToUtf16(text(kTree / "script" / "data" / "_start.txt"));
    const std::u16string header = scenario.substr(0, scenario.find(u"シナリオ本体"));
    EXPECT_NE(header.find(u"「" + title + u"」"), std::u16string::npos) << Utf16ToUtf8(header);
    const fs::path source = KESTREL_SOURCE_DIR;
    for (const char* doc : {"README.md", "docs/making-a-game.md"})
        EXPECT_NE(text(source / doc).find(Utf16ToUtf8(title)), std::string::npos) << doc;
}

TEST(DemoData, NoLocationCardMeetsTheMessageText)
{
    for (const demo::Box& card : demo::kLocationCards) {
        EXPECT_FALSE(card.Meets(demo::kMessageTextArea))
            << card.left << "," << card.top << " - " << card.right << "," << card.bottom;
    }
    // The check itself: a card on the window's text does meet it.
    EXPECT_TRUE((demo::Box{560, 470, 780, 540}).Meets(demo::kMessageTextArea));
    EXPECT_FALSE((demo::Box{0, 0, 800, 444}).Meets(demo::kMessageTextArea));
}

// The station's name board stands whole on the screen, bright and not under
// the message window, at the first station page (a JPEG, hence the margin).
void ExpectStationCardShown(const test::Frame& frame)
{
    const demo::Box& card = demo::kStationCard;
    for (int y = card.top + 10; y < card.top + 36; y += 5) {
        for (int x = card.left + 6; x < card.left + 50; x += 7) {
            const std::uint32_t pixel = test::PixelOf(frame, x, y);
            for (int shift : {0, 8, 16})
                EXPECT_GE((pixel >> shift) & 0xFF, 0xD8u) << x << "," << y << std::hex << " " << pixel;
        }
    }
}

// --- playing ----------------------------------------------------------------------------

class DemoPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_root / "runtime");
        // Ctrl skips unread pages too, and choosing does not stop it.
        fs::create_directories(UserFolder());
        std::ofstream(UserFolder() / "kestrel.ini") << "[kestrel]\nTextSkip1=0\nTextSkip2=0\n";
    }
    void TearDown() override { fs::current_path(m_start); }

    HeadlessPlatform& NewPlatform()
    {
        HeadlessPlatform::Options options;
        options.runtimeFolder = m_root / "runtime";
        options.frameLimit = 60000;
        options.keepAudio = true;
        m_platform = std::make_unique<HeadlessPlatform>(options);
        test::KeepCaptures(*m_platform, m_captures);
        return *m_platform;
    }

    int Play(demo::DemoPlayer& player, const fs::path& data)
    {
        m_platform->SetFrameObserver([this, &player] {
            player.Frame();
            if (m_eachFrame)
                m_eachFrame();
        });
        const int code = RunProgram(*m_platform, {u"kestrel", u"--data", data.u16string(), u"--user-dir",
                                                     UserFolder().u16string()});
        fs::current_path(m_start);
        return code;
    }

    void Capture(demo::DemoPlayer& player, const std::string& name)
    {
        player.Then("capture " + name, [] { return true; }, [this, name] { m_platform->Capture(Utf8ToUtf16(name)); });
    }

    fs::path UserFolder() const { return m_root / "user"; }
    std::string Settings() const
    {
        std::ifstream in(UserFolder() / "kestrel.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::u16string> Boxes() const { return test::BoxTexts(*m_platform); }

    test::ScratchFolder m_scratch{"kestrel_demo_play_"};
    fs::path m_root = m_scratch.path();
    fs::path m_start = fs::current_path();
    std::unique_ptr<HeadlessPlatform> m_platform;
    std::function<void()> m_eachFrame; // after the player's turn, every frame
    test::DebugCapture m_debug;
    std::map<std::string, test::Frame> m_captures;
};

TEST_F(DemoPlayTest, TheTreeAndTheArchivesPlayAlike)
{
    std::map<std::string, test::Frame> seen[2];
    for (int run = 0; run < 2; ++run) {
        fs::remove_all(UserFolder() / "save.dat");
        m_captures.clear();
        NewPlatform();
        demo::DemoPlayer player(*m_platform);
        player.NewGame();
        // The first three pages, each captured at its wait and then
        // clicked on (page 1 is the station's).
        for (int page = 0; page < 3; ++page) {
            player.AtPage("page " + std::to_string(page), [this, &player, page] {
                m_platform->Capture(Utf8ToUtf16("page" + std::to_string(page)));
                player.Click(400, 300);
            });
        }
        player.Then("the end", [] { return true; }, [this] { m_platform->SetKey(platform::dik::F12, true); });
        ASSERT_EQ(Play(player, run == 0 ? kDemo : kTree), kExitDone);
        EXPECT_TRUE(player.Finished()) << player.Waiting();
        seen[run] = m_captures;
    }
    ASSERT_EQ(seen[0].size(), 3u);
    for (const auto& [name, frame] : seen[0]) {
        ASSERT_TRUE(seen[1].count(name)) << name;
        EXPECT_TRUE(frame.pixels == seen[1][name].pixels) << name;
    }
    ExpectStationCardShown(seen[0]["page1"]);
}

TEST_F(DemoPlayTest, EveryRouteIsPlayedToItsEndingThroughTheScreensAndTheSaves)
{
    NewPlatform();
    demo::DemoPlayer p(*m_platform);
    std::int32_t musicAtFirstMenu = 0;
    std::uint64_t skippedFrom = 0;

    // Route 1 with the side trips on the way: the backlog, a quick save, a
    // save through the dialog, the three settings dialogs, the quick load
    // and a load through the dialog.
    p.NewGame();
    p.AtPage("the first page", [] {});
    Capture(p, "prologue");
    p.Then("the backlog", [] { return true; }, [&p] { p.Click(544, 420); });
    p.Wait(30);
    Capture(p, "backlog");
    p.Then("the backlog closes", [] { return true; }, [&p] { p.Click(400, 300, 1); });
    p.AtPage("a quick save", [&p] { p.Click(712, 420); });
    p.AtPage("a save through the dialog",
        [&p] { p.Script("command 40010\ndialog 110 select 1021 0\ndialog 110 text 1023 デモ\ndialog 110 press 1"); });
    p.AtPage("the settings", [&p] {
        p.Script("command 40028\ndialog 113 press 1036\ndialog 113 press 1\n"
                 "command 40027\ndialog 115 scroll 1052 pagedecrease\ndialog 115 press 1\n"
                 "command 40029\ndialog 116 text 1061 星野\ndialog 116 text 1062 光\ndialog 116 press 1");
    });
    p.AtPage("the quick load", [&p] { p.Click(768, 420); });
    p.ClickWhen("the quick load's question", PlayerWait::Question, 320, 210);
    p.AtPage("a load through the dialog",
        [&p] { p.Script("command 40011\ndialog 110 select 1021 0\ndialog 110 press 1"); });
    p.Skip(true);
    p.Then("skipping from here", [] { return true; }, [&] { skippedFrom = p.Frames(); });
    p.Then("music at the first menu", [] { return TextScript::Game().play.waiting == PlayerWait::Menu; },
        [&] { musicAtFirstMenu = test::RecentPeak(*m_platform); });
    demo::PlayToEnding(p, 1);

    // The album and scene replay from the title's extras.
    p.ClickWhen("the title's extras", PlayerWait::Title, 400, 512);
    p.ClickWhen("the album", PlayerWait::Screen, 400, 320);
    p.Wait(40);
    Capture(p, "album");
    p.ClickWhen("an album entry", PlayerWait::Screen, 160, 172);
    p.Wait(200);
    p.ClickWhen("the album's exit", PlayerWait::Screen, 740, 570);
    p.Wait(40);
    p.ClickWhen("scene replay", PlayerWait::Screen, 400, 368);
    p.Wait(40);
    Capture(p, "replay");
    p.ClickWhen("the sea's scene", PlayerWait::Screen, 640, 172);
    p.Wait(60);
    p.ClickWhen("the replay's exit", PlayerWait::Screen, 740, 570);
    p.Wait(40);
    p.ClickWhen("the extras' back", PlayerWait::Screen, 400, 560);

    // The other two routes, then quit at the title.
    p.NewGame();
    demo::PlayToEnding(p, 2);
    p.NewGame();
    demo::PlayToEnding(p, 3);
    p.Wait(60);
    Capture(p, "title");
    p.QuitAtTitle();

    EXPECT_EQ(Play(p, kDemo), kExitDone);
    EXPECT_TRUE(p.Finished()) << "still waiting for: " << p.Waiting() << " at frame " << p.Frames() << "\n"
                              << p.Log();
    EXPECT_TRUE(Boxes().empty()) << Utf16ToUtf8(Boxes().front());
    EXPECT_GT(skippedFrom, 0u);
    EXPECT_GT(musicAtFirstMenu, 1000); // DAILY plays in the classroom

    // The prologue is over black: the window's colour at its opacity,
    // s * 160 / 256 of the default (64, 64, 240).
    ASSERT_TRUE(m_captures.count("prologue"));
    EXPECT_EQ(test::PixelOf(m_captures["prologue"], 4, 596), 0x282896u);
    // Scene replay after the first route: the hill's scene is not reached
    // yet and shows the sheet's placeholder, drawn opaque as it is.
    ASSERT_TRUE(m_captures.count("replay"));
    EXPECT_EQ(test::PixelOf(m_captures["replay"], 335, 125), 0x202A40u);
    // The album's station thumbnail (entry at 90, 120; 140 x 105 from 800 x
    // 600) shows the name board whole, above where the window would be.
    ASSERT_TRUE(m_captures.count("album"));
    const std::int32_t boardX = 90 + (demo::kStationCard.left + 12) * 140 / 800;
    const std::int32_t boardY = 120 + (demo::kStationCard.top + 16) * 105 / 600;
    const std::uint32_t board = test::PixelOf(m_captures["album"], boardX, boardY);
    for (int shift : {0, 8, 16})
        EXPECT_GE((board >> shift) & 0xFF, 0xC0u) << std::hex << board;
    for (const char* name : {"prologue", "backlog", "album", "replay", "title"}) {
        ASSERT_TRUE(m_captures.count(name)) << name;
        EXPECT_TRUE(test::MatchesGolden(std::string("demo/golden/") + name + ".png", m_captures[name])) << name;
    }

    // What the player did is in the settings and the save store.
    const std::string settings = Settings();
    EXPECT_NE(settings.find("\nBaseColor=32,32,240,160\n"), std::string::npos) << settings;
    save::SaveStore store(UserFolder() / "save.dat");
    save::StoreSession session(store);
    const save::CommonData common = save::DecodeCommon(store.ReadCommon(), {});
    const auto scenes = save::DecodeNameList(store.ReadSceneList());
    const auto album = save::DecodeNameList(store.ReadAlbumList());
    const auto slot = save::DecodeHeader(store.ReadHeader(1));
    bool quickSave = false;
    for (std::int32_t s = 91; s <= 100; ++s)
        quickSave = quickSave || store.SlotExists(s);
    session.Close();
    EXPECT_EQ(common.heroNames, (std::array<std::u16string, 2>{u"星野", u"光"}));
    const std::uint32_t replay = TextScript::kFlagReplayUnlocked;
    EXPECT_TRUE(common.flags[replay / 8] & (0x80u >> (replay % 8))); // high bit first
    ASSERT_TRUE(scenes);
    EXPECT_EQ(std::set<std::u16string>(scenes->begin(), scenes->end()),
        (std::set<std::u16string>{u"SC_LIB", u"SC_SKY", u"SC_SEA"}));
    ASSERT_TRUE(album);
    for (const char16_t* picture : {u"STA", u"SKY", u"LIB", u"SEA", u"ROO", u"EVA", u"EVB"})
        EXPECT_NE(std::find(album->begin(), album->end(), picture), album->end()) << Utf16ToUtf8(picture);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->comment, Utf16ToCp932(u"デモ"));
    EXPECT_TRUE(quickSave);
}


// --- going back ---------------------------------------------------------------------

// What the player sees and the game holds at a wait.
struct SeenAtWait {
    std::u16string newest;
    std::vector<std::uint8_t> pixels;
    std::string variables;
    std::uint64_t messages = 0;
};

// Drives the story from the test, one action at each wait (a page wait or a
// menu of choices), taken once the wait has settled: three frames into a page
// wait (the blinking cursor is then shown), thirteen into a menu.
class WaitDriver {
public:
    explicit WaitDriver(HeadlessPlatform& platform) : m_platform(platform) {}

    void Then(std::function<void(const SeenAtWait&)> action) { m_actions.push_back(std::move(action)); }

    void Frame()
    {
        for (auto& release : m_release)
            release();
        m_release.clear();
        if (!m_input.empty()) {
            auto input = std::move(m_input.front());
            m_input.pop_front();
            input();
            return;
        }
        const TextScript::PlayState& play = TextScript::Game().play;
        const bool waiting = (play.waiting == PlayerWait::Page || play.waiting == PlayerWait::Menu) &&
                             play.skip == TextScript::SkipMode::Off && !play.autoMode;
        if (!waiting || m_next >= m_actions.size()) {
            m_frames = 0;
            return;
        }
        const std::uint64_t messages = TextScript::Game().history.Added();
        if (play.waiting != m_kind || messages != m_messages) {
            m_kind = play.waiting;
            m_messages = messages;
            m_frames = 0;
        }
        if (++m_frames != (m_kind == PlayerWait::Menu ? 13 : 3))
            return;
        const auto action = m_actions[m_next++];
        action(Now());
    }

    SeenAtWait Now() const
    {
        SeenAtWait seen;
        if (const TextScript::HistoryEntry* newest = TextScript::Game().history.Newest())
            seen.newest = newest->text;
        seen.pixels = m_platform.PresentedFrame();
        for (std::size_t i = 3; i < seen.pixels.size(); i += 4)
            seen.pixels[i] = 0;
        TextScript::Variables().ForEach([&](const TextScript::VariableEntry& entry) {
            seen.variables += Utf16ToUtf8(entry.name) + "=" + std::to_string(entry.value) + " ";
        });
        seen.messages = TextScript::Game().history.Added();
        return seen;
    }

    void Click()
    {
        m_platform.SetMouse(400, 300);
        m_platform.SetMouseButton(0, true);
        m_release.push_back([this] { m_platform.SetMouseButton(0, false); });
    }
    // A menu's choice by the keyboard, the pointer off the choices.
    void Choose(int index)
    {
        m_platform.SetMouse(10, 590);
        for (int i = 0; i <= index; ++i)
            m_input.push_back([this] { Press(platform::dik::Down); }), m_input.push_back([] {});
        m_input.push_back([this] { Press(platform::dik::Return); });
    }
    bool Done() const { return m_next >= m_actions.size(); }

private:
    void Press(std::uint8_t key)
    {
        m_platform.SetKey(key, true);
        m_release.push_back([this, key] { m_platform.SetKey(key, false); });
    }

    HeadlessPlatform& m_platform;
    std::deque<std::function<void(const SeenAtWait&)>> m_actions;
    std::size_t m_next = 0;
    PlayerWait m_kind = PlayerWait::None;
    std::uint64_t m_messages = 0;
    std::int32_t m_frames = 0;
    std::deque<std::function<void()>> m_input;
    std::vector<std::function<void()>> m_release;
};

TEST_F(DemoPlayTest, GoingBackOnTheTitlesScreensAsksNothingAndChangesNothing)
{
    NewPlatform();
    demo::DemoPlayer p(*m_platform);
    const auto goBack = [&p](const char* where) {
        p.Then(std::string("Ctrl+Z on ") + where, [] { return true; }, [&p] { p.Script("command 40012"); });
        p.Wait(20);
    };
    p.ClickWhen("the title's extras", PlayerWait::Title, 400, 512);
    p.ClickWhen("the album", PlayerWait::Screen, 400, 320);
    p.Wait(40);
    goBack("the album");
    p.ClickWhen("the album's exit", PlayerWait::Screen, 740, 570);
    p.Wait(40);
    p.ClickWhen("scene replay", PlayerWait::Screen, 400, 368);
    p.Wait(40);
    goBack("scene replay");
    p.ClickWhen("the replay's exit", PlayerWait::Screen, 740, 570);
    p.Wait(40);
    p.ClickWhen("the extras' back", PlayerWait::Screen, 400, 560);
    p.Wait(40);
    goBack("the title");
    p.QuitAtTitle();
    EXPECT_EQ(Play(p, kDemo), kExitDone);
    EXPECT_TRUE(p.Finished()) << "still waiting for: " << p.Waiting() << "\n" << p.Log();
    EXPECT_TRUE(Boxes().empty()) << Utf16ToUtf8(Boxes().front());
}

TEST_F(DemoPlayTest, GoingBackShowsEachPageAsItWasAndTheOtherChoiceReachesItsEnding)
{
    NewPlatform();
    demo::DemoPlayer p(*m_platform);
    WaitDriver driver(*m_platform);
    m_eachFrame = [&driver] { driver.Frame(); };
    p.NewGame();
    p.Then("the story", [] { return TextScript::Game().play.waiting == PlayerWait::Page; },
        [&p] { p.SetIdle(false); });

    // Every wait on the way forward, the menu's marked.
    std::vector<std::pair<bool, SeenAtWait>> forward;
    // Each page gone back to, with what was seen there on the way forward.
    std::vector<std::pair<SeenAtWait, SeenAtWait>> compared;
    std::vector<std::u16string> endingTexts;
    int pageWaits = 0;
    int goBacks = 0;
    bool choseAgain = false;
    const auto isMenu = [] { return TextScript::Game().play.waiting == PlayerWait::Menu; };
    const auto goBack = [&] {
        ++goBacks;
        p.Script("command 40012\nbox yes");
    };
    const auto firstSeenWith = [&](std::uint64_t messages) -> const SeenAtWait* {
        for (const auto& [menu, seen] : forward) {
            if (seen.messages == messages)
                return &seen;
        }
        return nullptr;
    };
    std::function<void(const SeenAtWait&)> back = [&](const SeenAtWait& seen) {
        if (const SeenAtWait* before = firstSeenWith(seen.messages))
            compared.emplace_back(seen, *before);
        else
            ADD_FAILURE() << "went back to a wait never seen: " << Utf16ToUtf8(seen.newest);
        // Back from the twelfth page to the eleventh, three more one at a
        // time, then on through the selection to the menu; there the other
        // choice, and the route's next choices to its ending.
        if (isMenu() && compared.size() >= 5) {
            choseAgain = true;
            p.SetIdle(true);
            p.Choose(1);
            p.Choose(2);
            p.Turn(1);
            p.Turn(5);
            p.QuitAtTitle();
            return;
        }
        goBack();
        driver.Then(back);
    };
    // Forward to the twelfth page wait at least, and seven past the first
    // selection.
    int pageWaitsAfterMenu = -1;
    std::function<void(const SeenAtWait&)> ahead = [&](const SeenAtWait& seen) {
        forward.emplace_back(isMenu(), seen);
        if (isMenu()) {
            pageWaitsAfterMenu = 0;
            driver.Choose(0);
        } else {
            ++pageWaits;
            if (pageWaitsAfterMenu >= 0)
                ++pageWaitsAfterMenu;
            if (pageWaits >= 12 && pageWaitsAfterMenu >= 7) {
                goBack();
                driver.Then(back);
                return;
            }
            if (pageWaits == 1)
                p.Script("command 40012"); // nothing to go back to: no question
            driver.Click();
        }
        driver.Then(ahead);
    };
    driver.Then(ahead);
    // The other route's messages to its ending.
    m_eachFrame = [&] {
        driver.Frame();
        if (choseAgain) {
            if (const TextScript::HistoryEntry* newest = TextScript::Game().history.Newest()) {
                if (endingTexts.empty() || endingTexts.back() != newest->text)
                    endingTexts.push_back(newest->text);
            }
        }
    };

    EXPECT_EQ(Play(p, kDemo), kExitDone);
    EXPECT_TRUE(p.Finished()) << "still waiting for: " << p.Waiting() << " at frame " << p.Frames() << "\n"
                              << p.Log();
    EXPECT_TRUE(choseAgain);
    ASSERT_GE(compared.size(), 5u);
    EXPECT_TRUE(std::any_of(forward.begin(), forward.end(), [](const auto& wait) { return wait.first; }));
    for (std::size_t i = 0; i < compared.size(); ++i) {
        const auto& [now, then] = compared[i];
        SCOPED_TRACE(Utf16ToUtf8(then.newest));
        EXPECT_TRUE(now.pixels == then.pixels) << "going back " << i + 1;
        EXPECT_EQ(now.variables, then.variables);
        if (i > 0) { // one page back each time
            EXPECT_LT(now.messages, compared[i - 1].first.messages);
        }
    }
    // The first page back shows the page before the last one read.
    std::vector<const SeenAtWait*> pageWaitsSeen;
    for (const auto& [menu, seen] : forward) {
        if (!menu)
            pageWaitsSeen.push_back(&seen);
    }
    ASSERT_GE(pageWaitsSeen.size(), 12u);
    EXPECT_EQ(compared[0].first.newest, pageWaitsSeen[pageWaitsSeen.size() - 2]->newest);
    // One question for each going back, none for the first page's.
    const std::u16string question = u"確認: シナリオを少し戻ります。よろしいですか？";
    EXPECT_EQ(Boxes(), std::vector<std::u16string>(static_cast<std::size_t>(goBacks), question));
    // The other route's ending: its last message.
    EXPECT_NE(std::find_if(endingTexts.begin(), endingTexts.end(),
                  [](const std::u16string& text) { return text.find(u"言えなかった言葉は") == 0; }),
        endingTexts.end())
        << (endingTexts.empty() ? std::string("no page") : Utf16ToUtf8(endingTexts.back()));
}

} // namespace
} // namespace kestrel
