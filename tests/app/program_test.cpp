// The whole program on the headless back-end, in this process: start-up and
// teardown, the quit paths, the settings written back, the menu, a second
// instance, and bad data and settings.
#include "app/program.h"
#include "core/cp932.h"
#include "core/text.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/posix_services.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/sound_device.h"
#include "sound/stream.h"
#include "sound/vorbis/ogg_testing.h"
#include "fixture-data/game_data.h"
#include "support/golden.h"
#include "support/headless_run.h"
#include "support/test_support.h"
#include "save/save_data.h"
#include "save/save_store.h"
#include "script/variables.h"
#include "kestrel_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <system_error>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessPlatform;

// Three clicks cut the logo short (its fade in, its wait, its fade out);
// the title then fades in and "new game" (the second button) is clicked.
constexpr const char* kNewGame = "5 mouse click left\n10 mouse click left\n15 mouse click left\n"
                                 "60 mouse move 400 368\n61 mouse click left\n";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_root / "runtime");
        test::WriteGameData(m_root / "game");
    }
    void TearDown() override { fs::current_path(m_start); }

    // A fresh platform with its own runtime folder (for the instance lock).
    void NewPlatform()
    {
        HeadlessPlatform::Options options;
        options.runtimeFolder = m_root / "runtime";
        options.executableFile = m_root / "bin" / "kestrel";
        options.frameLimit = 3000;
        options.keepAudio = true;
        m_platform = std::make_unique<HeadlessPlatform>(options);
        // The script's captures are kept here, by name.
        test::KeepCaptures(*m_platform, m_captures);
        if (m_prepare)
            m_prepare(*m_platform);
    }

    // Runs the program with an input script and extra arguments.
    int Run(const std::string& script, std::vector<std::u16string> extra = {})
    {
        NewPlatform();
        platform::InputScript input;
        const auto problem = platform::ParseInputScript(script, input);
        EXPECT_FALSE(problem) << (problem ? problem->message : "");
        m_platform->SetInputScript(input);
        std::vector<std::u16string> arguments{(m_root / "bin" / "kestrel").u16string(), u"--data",
            (m_root / "game").u16string(), u"--user-dir", UserFolder().u16string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const int code = RunProgram(*m_platform, arguments);
        fs::current_path(m_start);
        return code;
    }

    fs::path UserFolder() const { return m_root / "user"; }
    fs::path SettingsFile() const { return UserFolder() / "kestrel.ini"; }
    std::string Settings() const
    {
        std::ifstream in(SettingsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Setting(const std::string& key) const
    {
        const std::string text = Settings();
        const std::size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos)
            return "(none)";
        const std::size_t begin = at + key.size() + 2;
        return text.substr(begin, text.find('\n', begin) - begin);
    }
    void WriteSettings(const std::string& text) const
    {
        fs::create_directories(UserFolder());
        std::ofstream(SettingsFile(), std::ios::binary) << text;
    }
    bool Logged(std::u16string_view text) const
    {
        return std::any_of(m_debug.lines().begin(), m_debug.lines().end(),
            [&](const std::u16string& line) { return line.find(text) != std::u16string::npos; });
    }
    std::vector<std::u16string> Boxes() const { return test::BoxTexts(*m_platform); }

    test::ScratchFolder m_scratch{"kestrel_program_"};
    fs::path m_root = m_scratch.path();
    fs::path m_start = fs::current_path();
    std::unique_ptr<HeadlessPlatform> m_platform;
    test::DebugCapture m_debug;
    std::map<std::string, test::Frame> m_captures;
    // Called on each fresh platform before the program runs.
    std::function<void(HeadlessPlatform&)> m_prepare;
};

TEST_F(ProgramTest, APlayedGameEndsAndWritesTheSettingsBackInOrder)
{
    // Clicks cut the logo short; new game on the title; the window fades in
    // (65 frames), the text shows, the page waits for the click, then the
    // scenario ends.
    EXPECT_EQ(Run(std::string(kNewGame) + "300 mouse click left\n"), kExitDone);
    EXPECT_TRUE(m_platform->WindowCreated());
    EXPECT_EQ(m_platform->WindowTitle(), u"Marblegate");
    EXPECT_TRUE(Logged(u"DirectX=700"));
    EXPECT_GE(m_platform->FramesShown(), 301u);
    EXPECT_LT(m_platform->FramesShown(), 305u);
    EXPECT_TRUE(Settings().starts_with("[kestrel]\nFullScreen=0\nDisplaySpeed=0\nTextSkip1=1\nTextSkip2=1\n"
                                       "BaseColor=64,64,240,160\nFontName=ＭＳ 明朝\nEnableVoice=1\n"))
        << Settings();
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProgramTest, TheTitleFadesInRightAfterTheLogo)
{
    // One pixel of every frame shown: the logo's background, then the title's.
    std::vector<std::uint32_t> shown;
    m_prepare = [&](HeadlessPlatform& platform) {
        platform.SetCaptureWriter([&](const fs::path&, const platform::FrameView& view) {
            const std::uint8_t* p = view.topLeft + std::ptrdiff_t(10) * view.pitch + 10 * 4;
            shown.push_back(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
            return true;
        });
        platform.SetFrameObserver([&platform] { platform.Capture(u"frame"); });
    };
    EXPECT_EQ(Run(std::string(kNewGame) + "300 mouse click left\n"), kExitDone);
    const auto level = [](std::uint32_t colour, std::uint32_t l) { // the brightness and opacity blends on black
        std::uint32_t out = 0;
        for (int shift : {0, 8, 16})
            out |= (((colour >> shift) & 0xFF) * l / 256) << shift;
        return out;
    };
    const auto isLogo = [&](std::uint32_t pixel) {
        for (std::uint32_t l = 1; l <= 255; ++l)
            if (pixel == level(0xF0F0E8, l))
                return true;
        return false;
    };
    ASSERT_GT(shown.size(), 60u);
    // The logo comes first and reaches full strength.
    ASSERT_TRUE(isLogo(shown[1])) << std::hex << shown[1];
    std::size_t last = 1;
    while (last + 1 < shown.size() && isLogo(shown[last + 1]))
        ++last;
    EXPECT_NE(std::find(shown.begin(), shown.begin() + std::ptrdiff_t(last) + 1, level(0xF0F0E8, 255)),
        shown.begin() + std::ptrdiff_t(last) + 1);
    // Then black for at most two frames, and the title's fade from black in steps of 17.
    std::size_t at = last + 1;
    while (at < shown.size() && at <= last + 2 && shown[at] == 0)
        ++at;
    ASSERT_LT(at + 15, shown.size());
    for (std::uint32_t step = 1; step <= 15; ++step, ++at)
        EXPECT_EQ(shown[at], level(0x182840, 17 * step)) << "frame " << at << " step " << step;
    // And it stands until new game is chosen (frame 61).
    for (; at < 55; ++at)
        EXPECT_EQ(shown[at], 0x182840u) << "frame " << at;
}

TEST_F(ProgramTest, PressesAndReleasesInsideOneFrameStillTakeEffect)
{
    // The played game of the test above, with every click made inside one
    // frame: each must still cut the logo, choose new game and end the page.
    const auto oneFrame = [](std::string script, const std::string& click) {
        const std::string plain = "mouse click left";
        for (std::size_t at = script.find(plain); at != std::string::npos; at = script.find(plain, at)) {
            const std::size_t lineStart = script.rfind('\n', at) + 1;
            const std::string when = script.substr(lineStart, at - lineStart);
            const std::string quick = click == "tap" ? "mouse tap left" : "mouse down left\n" + when + "mouse up left";
            script.replace(at, plain.size(), quick);
            at += quick.size();
        }
        return script;
    };
    for (const std::string click : {"down and up", "tap"}) {
        SCOPED_TRACE(click);
        EXPECT_EQ(Run(oneFrame(std::string(kNewGame) + "300 mouse click left\n", click)), kExitDone);
        EXPECT_GE(m_platform->FramesShown(), 301u);
        EXPECT_LT(m_platform->FramesShown(), 305u);
    }
    // Keys alike: a tapped F12 is held on the next frame, which quits.
    EXPECT_EQ(Run("20 key tap F12\n"), kExitDone);
    EXPECT_EQ(m_platform->FramesShown(), 20u);
}

TEST_F(ProgramTest, F12QuitsAtOnceAndTheSettingsAreStillWritten)
{
    EXPECT_EQ(Run("20 key down F12\n"), kExitDone);
    EXPECT_EQ(m_platform->FramesShown(), 20u); // the frame that saw it did not finish
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Setting("FullScreen"), "0");
}

TEST_F(ProgramTest, TheCloseQuestionKeepsPlayingOnNoAndQuitsOnYes)
{
    EXPECT_EQ(Run("10 close\n10 box no\n100 close\n100 box yes\n"), kExitDone);
    const std::u16string question = u"終了: 終了してもよろしいですか？";
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{question, question}));
    EXPECT_EQ(m_platform->MessageBoxLog()[0].answer, MessageBoxAnswer::No);
    EXPECT_EQ(m_platform->MessageBoxLog()[0].request.defaultButton, 1); // No is the default
    EXPECT_GE(m_platform->FramesShown(), 100u);
    EXPECT_LT(m_platform->FramesShown(), 102u);
    EXPECT_EQ(Setting("FullScreen"), "0");
}

TEST_F(ProgramTest, MenuCommandsChangeTheSettingsThatAreWrittenBack)
{
    // Frame skip x2, the slow message speed and the fastest automatic advance.
    EXPECT_EQ(Run("5 command 40005\n6 command 40017\n7 command 40025\n20 key down F12\n"), kExitDone);
    EXPECT_EQ(Setting("SkipFrame"), "2");
    EXPECT_EQ(Setting("MessageWait"), "3");
    EXPECT_EQ(Setting("MessageSkip"), "1");
    EXPECT_TRUE(MainMenu().IsChecked(command::MessageSlow));
    EXPECT_FALSE(MainMenu().IsChecked(command::MessageNormal));
    EXPECT_TRUE(MainMenu().IsChecked(command::Skip2));

    // Automatic, then back to normal: 1 is written.
    EXPECT_EQ(Run("5 command 40009\n6 command 40004\n20 key down F12\n"), kExitDone);
    EXPECT_EQ(Setting("SkipFrame"), "1");
}

TEST_F(ProgramTest, TheDebugMenuIsThereOnlyInDebugMode)
{
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    ASSERT_EQ(MainMenu().Popups().size(), 2u);
    EXPECT_EQ(MainMenu().Popups()[1].label, u"シナリオ");
    EXPECT_EQ(MainMenu().Find(command::DebugWindow), nullptr);
    EXPECT_EQ(Run("10 key down F12\n", {u"-D"}), kExitDone);
    ASSERT_EQ(MainMenu().Popups().size(), 3u);
    EXPECT_EQ(MainMenu().Popups()[2].label, u"デバッグ");

    // Its window opens over the running game, and only there.
    const std::string openAndClose = "300 command 40013\n300 dialog 117 press 2\n340 quit\n";
    EXPECT_EQ(Run(std::string(kNewGame) + openAndClose, {u"-D"}), kExitDone);
    EXPECT_EQ(m_platform->DialogLog(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{117, -1}}));
    EXPECT_EQ(Run(std::string(kNewGame) + openAndClose), kExitDone);
    EXPECT_TRUE(m_platform->DialogLog().empty());
}

TEST_F(ProgramTest, AltEnterTogglesFullScreenAndTheMenuBar)
{
    EXPECT_EQ(Run("10 key down LMENU\n11 key press RETURN\n13 key up LMENU\n20 key down F12\n"), kExitDone);
    EXPECT_EQ(Setting("FullScreen"), "1"); // the mode the run ended in
    // The bar was shown in the window and went with full screen.
    EXPECT_EQ(m_platform->MenuBarHistory(), (std::vector<bool>{true, false, false}));

    // Full screen from the settings, and -W in the Options setting wins.
    WriteSettings("[kestrel]\nFullScreen=1\nOptions=-W\n");
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_FALSE(m_platform->IsFullScreen());
    EXPECT_EQ(Setting("FullScreen"), "0");
    EXPECT_EQ(Setting("Options"), "-W"); // never written, kept as it was
}

TEST_F(ProgramTest, FullScreenHidesTheMenuBarUntilThePointerReachesTheTop)
{
    WriteSettings("[kestrel]\nFullScreen=1\n");
    EXPECT_EQ(Run("10 mouse move 400 1\n20 mouse move 400 300\n30 key down F12\n"), kExitDone);
    // Shown when the window is made, gone in full screen, back at the top
    // rows, gone again in the picture, and taken away at the end.
    EXPECT_EQ(m_platform->MenuBarHistory(), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(Setting("FullScreen"), "1");
}

TEST_F(ProgramTest, ASecondInstanceEndsAtOnceWithoutAWindow)
{
    const fs::path user = fs::absolute(UserFolder());
    auto held = platform::posix::LockFile(InstanceLockFile(m_root / "runtime", user));
    ASSERT_TRUE(held.lock);
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_FALSE(m_platform->WindowCreated());
    EXPECT_FALSE(fs::exists(SettingsFile()));
    held.lock.reset();
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_TRUE(m_platform->WindowCreated());
}

TEST_F(ProgramTest, AnInstanceLockThatCannotBeMadeMovesIntoTheUserFolder)
{
    // A file where the runtime folder should be: no lock can be made there
    // (root included). That is no other instance: the game plays, locked in
    // its user folder.
    fs::remove_all(m_root / "runtime");
    std::ofstream(m_root / "runtime") << "not a folder";
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_TRUE(m_platform->WindowCreated());
    EXPECT_TRUE(Logged(u"main: the instance lock cannot be used ("));
    EXPECT_TRUE(fs::exists(UserFolder() / "kestrel.lock"));

    // And that lock keeps a second game on the same folder out.
    auto held = platform::posix::LockFile(UserFolder() / "kestrel.lock");
    ASSERT_TRUE(held.lock);
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_FALSE(m_platform->WindowCreated());
}

TEST_F(ProgramTest, MissingDataIsAnErrorThatNamesEveryFolderSearched)
{
    fs::remove_all(m_root / "game");
    fs::create_directories(m_root / "game");
    EXPECT_EQ(Run(""), kExitFailed);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].starts_with(u"エラー: データがありません。")) << Utf16ToUtf8(Boxes()[0]);
    EXPECT_NE(Boxes()[0].find(u"  " + (m_root / "game").u16string() + u"\n"), std::u16string::npos);
    EXPECT_NE(Boxes()[0].find(u"--data"), std::u16string::npos);
    EXPECT_TRUE(fs::exists(SettingsFile())); // the teardown and the write-back still ran

    // Without --data: the program's folder and its ../data.
    NewPlatform();
    EXPECT_EQ(RunProgram(*m_platform, {u"kestrel", u"--user-dir", UserFolder().u16string()}), kExitFailed);
    fs::current_path(m_start);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find(u"  " + (m_root / "bin").u16string() + u"\n  " + (m_root / "data").u16string() + u"\n"),
        std::u16string::npos)
        << Utf16ToUtf8(Boxes()[0]);
}

TEST_F(ProgramTest, TheGameIsFoundBesideTheProgramsRealFileOrInItsDataFolder)
{
    // The program's file is what the system says, not the path it was
    // started by (a link on PATH): the game beside it, then in ../data.
    for (const fs::path& place : {m_root / "bin", m_root / "data"}) {
        fs::remove_all(m_root / "bin");
        fs::remove_all(m_root / "data");
        test::WriteGameData(place);
        NewPlatform();
        EXPECT_EQ(RunProgram(*m_platform, {u"/usr/games/kestrel", u"--user-dir", UserFolder().u16string()}), kExitDone)
            << place;
        fs::current_path(m_start);
        EXPECT_TRUE(Boxes().empty()) << place;
        EXPECT_TRUE(Logged(u"main: the game data is in " + place.u16string())) << place;
    }
}

TEST_F(ProgramTest, TheCurrentFolderIsSearchedAfterTheProgramsFolders)
{
    // Nothing beside the program: the game in the folder it was started in.
    test::WriteGameData(m_root / "here");
    NewPlatform();
    fs::current_path(m_root / "here");
    EXPECT_EQ(RunProgram(*m_platform, {u"kestrel", u"--user-dir", UserFolder().u16string()}), kExitDone);
    fs::current_path(m_start);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Logged(u"main: the game data is in " + (m_root / "here").u16string()));

    // A game in ../data comes first.
    test::WriteGameData(m_root / "data");
    NewPlatform();
    fs::current_path(m_root / "here");
    EXPECT_EQ(RunProgram(*m_platform, {u"kestrel", u"--user-dir", UserFolder().u16string()}), kExitDone);
    fs::current_path(m_start);
    EXPECT_TRUE(Logged(u"main: the game data is in " + (m_root / "data").u16string()));

    // With --data, nowhere else.
    fs::create_directories(m_root / "empty");
    NewPlatform();
    fs::current_path(m_root / "here");
    EXPECT_EQ(RunProgram(*m_platform,
                  {u"kestrel", u"--data", (m_root / "empty").u16string(), u"--user-dir", UserFolder().u16string()}),
        kExitFailed);
    fs::current_path(m_start);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].find((m_root / "here").u16string()), std::u16string::npos) << Utf16ToUtf8(Boxes()[0]);
}

TEST_F(ProgramTest, TheInstalledDemoIsOfferedWhenNoGameIsFound)
{
    // Installed as PREFIX/bin/kestrel with the demo in PREFIX/share/kestrel/demo.
    const fs::path demo = (m_root / "bin" / KESTREL_SHARE_FROM_BIN / "demo").lexically_normal();
    test::WriteGameData(demo);
    fs::create_directories(m_root / "elsewhere");
    const auto runFrom = [&](const fs::path& folder, std::vector<std::u16string> extra = {}) {
        NewPlatform();
        fs::current_path(folder);
        std::vector<std::u16string> arguments{u"kestrel", u"--user-dir", UserFolder().u16string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const int code = RunProgram(*m_platform, arguments);
        fs::current_path(m_start);
        return code;
    };

    // Asked, and played on its default answer (Yes).
    EXPECT_EQ(runFrom(m_root / "elsewhere"), kExitDone);
    ASSERT_EQ(Boxes().size(), 1u);
    const std::u16string offer = Boxes()[0];
    EXPECT_NE(offer.find(u"  " + (m_root / "bin").u16string() + u"\n  " + (m_root / "data").u16string() + u"\n  " +
                  (m_root / "elsewhere").u16string() + u"\n"),
        std::u16string::npos)
        << Utf16ToUtf8(offer);
    EXPECT_NE(offer.find(demo.u16string()), std::u16string::npos) << Utf16ToUtf8(offer);
    EXPECT_NE(offer.find(u"--data"), std::u16string::npos) << Utf16ToUtf8(offer);
    EXPECT_TRUE(Logged(u"main: the game data is in " + demo.u16string()));

    // Declined: the program ends without a second box.
    m_prepare = [](HeadlessPlatform& platform) {
        platform.SetMessageBoxPolicy(HeadlessPlatform::AlwaysAnswer(MessageBoxAnswer::No));
    };
    EXPECT_EQ(runFrom(m_root / "elsewhere"), kExitFailed);
    EXPECT_EQ(Boxes().size(), 1u);
    m_prepare = nullptr;

    // Any game found first is played without asking; --data is never replaced by the demo.
    test::WriteGameData(m_root / "here");
    EXPECT_EQ(runFrom(m_root / "here"), kExitDone);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Logged(u"main: the game data is in " + (m_root / "here").u16string()));
    EXPECT_EQ(runFrom(m_root / "elsewhere", {u"--data", (m_root / "elsewhere").u16string()}), kExitFailed);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].starts_with(u"エラー: データがありません。")) << Utf16ToUtf8(Boxes()[0]);
}

TEST_F(ProgramTest, AMissingSystemPictureIsAnErrorThatEndsTheProgram)
{
    fs::remove_all(m_root / "game");
    test::GameDataOptions data;
    data.systemPicture = false;
    test::WriteGameData(m_root / "game", data);
    EXPECT_EQ(Run(""), kExitFailed);
    EXPECT_TRUE(Logged(u"Exception Error:"));
    EXPECT_TRUE(Logged(u" Message: Script Error: file not found 'SYSTEM'."));
    EXPECT_TRUE(fs::exists(SettingsFile()));

    fs::remove(m_root / "game" / "system.saf");
    EXPECT_EQ(Run(""), kExitFailed);
    EXPECT_TRUE(Logged(u" Message: Script Error: file not found 'SYSTEM'."));
}

TEST_F(ProgramTest, ASystemPictureTooSmallForTheWaitIconsIsRefused)
{
    fs::remove_all(m_root / "game");
    test::GameDataOptions data;
    data.systemWidth = 100;
    data.systemHeight = 32;
    test::WriteGameData(m_root / "game", data);
    EXPECT_EQ(Run(""), kExitFailed);
    EXPECT_TRUE(Logged(u" Message: The SYSTEM picture is 100 x 32 pixels; it needs at least 128 x 32."));
}

TEST_F(ProgramTest, ArchivesAreUsedWhenThereAreNoFoldersOrWithA)
{
    fs::remove_all(m_root / "game");
    test::GameDataOptions data;
    data.folders = false;
    test::WriteGameData(m_root / "game", data);
    EXPECT_EQ(Run(std::string(kNewGame) + "300 mouse click left\n"), kExitDone);
    EXPECT_LT(m_platform->FramesShown(), 305u); // the scenario ran from script.saf

    // With both, the folders win unless -A is given: a broken folder script
    // shows which one ran.
    test::GameDataOptions broken;
    broken.script = ".NOSUCH\n";
    test::WriteGameData(m_root / "game", broken);
    EXPECT_EQ(Run(""), kExitFailed);
    EXPECT_TRUE(Logged(u" Message: コマンド名が違います。"));
    EXPECT_EQ(Run(std::string(kNewGame) + "300 mouse click left\n", {u"-A"}), kExitDone);
    EXPECT_LT(m_platform->FramesShown(), 305u);
}

TEST_F(ProgramTest, ADamagedSettingsFileGivesTheDefaultsAndIsRewrittenWhole)
{
    WriteSettings(std::string("[kestrel]\nMainVolume=90\n") + std::string(1, '\0') + "\xFF");
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_EQ(Setting("MainVolume"), "50");
    EXPECT_TRUE(Settings().starts_with("[kestrel]\nFullScreen=0\n"));
    EXPECT_TRUE(fs::exists(UserFolder() / "kestrel.ini.damaged"));
}

TEST_F(ProgramTest, CommandLineProblems)
{
    EXPECT_EQ(Run("", {u"@" + (m_root / "missing.rsp").u16string()}), kExitFailed);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], u"Error: File not found '" + (m_root / "missing.rsp").u16string() + u"'");
    EXPECT_FALSE(m_platform->WindowCreated());

    EXPECT_EQ(Run("", {u"--bogus"}), kExitUsage);
    EXPECT_FALSE(m_platform->WindowCreated());

    // What the Options setting holds only adds to the command line: what
    // matches no option is ignored with a warning, the rest applies.
    WriteSettings("[kestrel]\nOptions=--bogus -W --frames\n");
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_TRUE(m_platform->WindowCreated());
    EXPECT_TRUE(Logged(u"kestrel: ignored in the Options setting: unknown option --bogus"));
    EXPECT_TRUE(Logged(u"kestrel: ignored in the Options setting: --frames needs a value"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProgramTest, AUserFolderThatCannotBeMadeEndsWithTheMessage)
{
    std::ofstream(m_root / "user") << "a file where the folder must be";
    EXPECT_EQ(Run(""), kExitFailed);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], u"エラー: Error: 無効なディレクトリ名です。(" + fs::absolute(UserFolder()).u16string() + u")");
    EXPECT_FALSE(m_platform->WindowCreated());
}

TEST_F(ProgramTest, TheDriverDialogChoosesTheDisplay)
{
    NewPlatform();
    m_platform->SetDrivers({u"first", u"second"});
    platform::InputScript input;
    ASSERT_FALSE(platform::ParseInputScript("0 dialog 102 select 1000 1\n0 dialog 102 press 1\n10 key down F12\n", input));
    m_platform->SetInputScript(input);
    EXPECT_EQ(RunProgram(*m_platform, {u"kestrel", u"--SELDRIVER", u"--data", (m_root / "game").u16string(),
                                          u"--user-dir", UserFolder().u16string()}),
        kExitDone);
    fs::current_path(m_start);
    ASSERT_EQ(m_platform->DialogLog().size(), 1u);
    EXPECT_EQ(m_platform->DialogLog()[0], std::make_pair(102, 1));
    EXPECT_EQ(m_platform->DriverInUse(), 1);
}

TEST_F(ProgramTest, WithoutVideoTheGameSaysSoAndEnds)
{
    NewPlatform();
    m_platform->SetVideoVersion(0);
    EXPECT_EQ(RunProgram(*m_platform, {u"kestrel", u"--data", (m_root / "game").u16string(), u"--user-dir",
                                          UserFolder().u16string()}),
        kExitFailed);
    fs::current_path(m_start);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{
                           u"エラー: このゲームをプレイするには DirectX7か、それ以上のバーションをインストールする必要があります。"}));
    EXPECT_TRUE(fs::exists(SettingsFile()));
}

TEST_F(ProgramTest, TheVolumeSettingsReachThePlayingChannels)
{
    NewPlatform();
    ASSERT_EQ(sound::SoundStartup(m_platform->Audio(), {}), 0);
    const std::vector<std::uint8_t> ogg = sound::testing::EncodeOggForTest(std::vector<std::int16_t>(44100 * 2, 100), 2, 44100);
    std::ofstream(m_root / "a.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
    for (std::int32_t channel : {0, 1, 3})
        ASSERT_GE(sound::PlayStream(nullptr, (m_root / "a.ogg").u16string(), channel, true, sound::kNormalPitch, 0, 0), 0);
    AppSettings& settings = kestrel::Settings();
    settings = AppSettings{};
    settings.MainVolume = 100;
    settings.BgmVolume = 100;
    settings.VoiceVolume = 50;
    settings.EnableSe = 0;
    ApplySoundSettings();
    EXPECT_EQ(sound::SoundMixer()->MasterVolume(), 0);
    EXPECT_EQ(sound::InspectChannel(0).volume, -1008); // music at a tenth: level 25
    EXPECT_EQ(sound::InspectChannel(3).volume, VolumeToAttenuation(127));
    EXPECT_EQ(sound::InspectChannel(1).volume, -10000); // effects switched off

    // Changed while they play.
    settings.EnableBgm = 0;
    settings.MainVolume = 0;
    ApplySoundSettings();
    EXPECT_EQ(sound::InspectChannel(0).volume, -10000);
    EXPECT_EQ(sound::SoundMixer()->MasterVolume(), -10000);
    sound::SoundShutdown();
}

// The tone of the last half second of the mix, from its zero crossings.
double RecentFrequency(const HeadlessPlatform& platform)
{
    const std::vector<std::int16_t>& audio = platform.RecordedAudio();
    const std::int32_t channels = platform.AudioChannels();
    const std::size_t frames = static_cast<std::size_t>(platform.AudioRate() / 2);
    if (channels <= 0 || audio.size() < frames * std::size_t(channels))
        return 0;
    std::size_t crossings = 0;
    const std::size_t first = audio.size() / std::size_t(channels) - frames;
    for (std::size_t i = first + 1; i < first + frames; ++i) {
        const bool before = audio[(i - 1) * std::size_t(channels)] >= 0;
        const bool now = audio[i * std::size_t(channels)] >= 0;
        crossings += before != now;
    }
    return static_cast<double>(crossings); // two crossings a cycle, over half a second
}

TEST_F(ProgramTest, ASaveMadeThroughTheDialogLoadsInTheNextSession)
{
    test::GameDataOptions data = test::sampler::Game();
    data.script = ".PST FIRST = 7\n.WAV OTHER\n.GRP XYZ0000\n一ページ目\n\n"
                  ".WAV SONG\n.GRP ABC1020\n二ページ目\n\n三ページ目\n\n";
    fs::remove_all(m_root / "game");
    test::WriteGameData(m_root / "game", data);

    // First session: on to the second page, save it into slot 3, quit.
    EXPECT_EQ(Run(std::string(kNewGame) + "340 mouse click left\n440 capture saved\n441 command 40010\n"
                  "441 dialog 110 select 1021 2\n441 dialog 110 text 1023 E2E\n441 dialog 110 press 1\n"
                  "480 quit\n"),
        kExitDone);
    ASSERT_TRUE(m_captures.count("saved"));
    EXPECT_NEAR(RecentFrequency(*m_platform), 330, 40); // SONG, from the second page on
    {
        save::SaveStore store(UserFolder() / "save.dat");
        save::StoreSession session(store);
        const std::optional<save::SlotHeader> header = save::DecodeHeader(store.ReadHeader(3));
        session.Close();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->comment, "E2E");
        EXPECT_EQ(header->resumePage, 1);
        EXPECT_EQ(header->scenes[2], (save::SceneRecordData{1, u"SONG"}));
    }

    // Second session: at the first page (OTHER playing) load slot 3.
    TextScript::Variables().Clear();
    EXPECT_EQ(Run(std::string(kNewGame) + "340 command 40011\n340 dialog 110 select 1021 2\n340 dialog 110 press 1\n"
                  "680 capture loaded\n681 quit\n"),
        kExitDone);
    ASSERT_TRUE(m_captures.count("loaded"));
    // The same picture, the music of the saved page, the variables of the save.
    test::Frame saved = m_captures["saved"];
    test::Frame loaded = m_captures["loaded"];
    saved.pixels.resize(800 * 400 * 4);
    loaded.pixels.resize(800 * 400 * 4);
    saved.height = loaded.height = 400;
    EXPECT_EQ(saved.pixels, loaded.pixels);
    EXPECT_EQ(loaded.pixels[(250 * 800 + 250) * 4 + 1], 0xFF); // the green layer of ABC1020
    EXPECT_NEAR(RecentFrequency(*m_platform), 330, 40);
    EXPECT_EQ(TextScript::Variables().Value(u"FIRST", 0), 7);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProgramTest, TheSettingsDialogsFromTheMenuChangeTheGameAndTheSettingsFile)
{
    test::GameDataOptions data = test::sampler::Game();
    data.script = ".WAV SONG\n.GRP BLACK\n「#1さん」\n\n「#2さん」\n\n";
    fs::remove_all(m_root / "game");
    test::WriteGameData(m_root / "game", data);

    // Cancelled: nothing changes, the music plays on.
    EXPECT_EQ(Run(std::string(kNewGame) +
                  "300 command 40027\n300 dialog 115 scroll 1053 minimum\n300 dialog 115 press 2\n"
                  "301 command 40028\n301 dialog 113 press 1036\n301 dialog 113 press 2\n"
                  "340 capture cancelled\n400 quit\n"),
        kExitDone);
    const std::string defaultMusic = Setting("BgmVolume");
    EXPECT_NE(defaultMusic, "0");
    EXPECT_EQ(Setting("BaseColor"), "64,64,240,160");
    EXPECT_NEAR(RecentFrequency(*m_platform), 330, 40);
    ASSERT_TRUE(m_captures.count("cancelled"));
    // The window's background over black at its opacity: s * 160 / 256.
    EXPECT_EQ(test::PixelOf(m_captures["cancelled"], 4, 596), 0x282896u);

    // Confirmed: music off by its volume, the default colour, new names
    // (kept in save.dat when the run ends).
    EXPECT_EQ(Run(std::string(kNewGame) +
                  "300 command 40027\n300 dialog 115 scroll 1053 minimum\n300 dialog 115 press 1\n"
                  "301 command 40028\n301 dialog 113 press 1036\n301 dialog 113 press 1\n"
                  "302 command 40029\n302 dialog 116 text 1061 ケン\n302 dialog 116 text 1062 タロウ\n"
                  "302 dialog 116 press 1\n340 capture confirmed\n350 mouse click left\n480 quit\n"),
        kExitDone);
    EXPECT_EQ(Setting("BgmVolume"), "0");
    EXPECT_EQ(Setting("BaseColor"), "32,32,240,160");
    EXPECT_EQ(test::RecentPeak(*m_platform), 0);
    ASSERT_TRUE(m_captures.count("confirmed"));
    EXPECT_EQ(test::PixelOf(m_captures["confirmed"], 4, 596), 0x141496u);
    EXPECT_TRUE(Boxes().empty());
    {
        save::SaveStore store(UserFolder() / "save.dat");
        save::StoreSession session(store);
        const save::CommonData common = save::DecodeCommon(store.ReadCommon(), {});
        session.Close();
        EXPECT_EQ(common.heroNames, (std::array<std::u16string, 2>{u"ケン", u"タロウ"}));
    }
}

TEST_F(ProgramTest, AMissingOrIncompleteConfigStopsTheStartNamingWhatIsMissing)
{
    fs::remove(m_root / "game" / "script" / "data" / "config.xml");
    EXPECT_EQ(Run(""), kExitFailed);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), u"エラー: config.xml: ファイルがありません。");

    std::ofstream(m_root / "game" / "script" / "data" / "config.xml") << "<config><system><name first='a'/></system></config>";
    EXPECT_EQ(Run(""), kExitFailed);
    EXPECT_EQ(Boxes().back(), u"エラー: config.xml: 要素 system/name に属性 last がありません。");
    EXPECT_FALSE(m_platform->FramesShown() > 0); // nothing was shown
}

TEST_F(ProgramTest, AGameMayNameItsWindow)
{
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_EQ(m_platform->WindowTitle(), u"Marblegate");

    const fs::path config = m_root / "game" / "script" / "data" / "config.xml";
    std::ifstream in(config, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    in.close();
    text.replace(text.find("<system>"), 8, "<system><window caption=\"" + Utf16ToCp932(u"星見坂の夏") + "\"/>");
    std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(Run("10 key down F12\n"), kExitDone);
    EXPECT_EQ(m_platform->WindowTitle(), u"星見坂の夏");
}

TEST_F(ProgramTest, GoingBackOutsideAScenarioIsDroppedUnasked)
{
    // Ctrl+Z on the logo and on the title: no question, no request, and the
    // game plays on until F12.
    EXPECT_EQ(Run("5 key down LCONTROL\n6 key press Z\n8 key up LCONTROL\n"
                  "30 mouse click left\n35 mouse click left\n40 mouse click left\n"
                  "90 key down LCONTROL\n91 key press Z\n93 key up LCONTROL\n120 key down F12\n"),
        kExitDone);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(m_platform->FramesShown(), 120u);
    EXPECT_TRUE(fs::exists(SettingsFile()));
}

// Menu commands whose handler throws what a library might.
class ThrowingCommands final : public GameCommands {
public:
    explicit ThrowingCommands(int kind) : m_kind(kind) {}
    void Manual() override
    {
        if (m_kind == 0)
            throw std::bad_alloc();
        if (m_kind == 1)
            throw std::system_error(std::make_error_code(std::errc::io_error), "reading the manual");
        throw 42;
    }

private:
    int m_kind;
};

TEST_F(ProgramTest, AnyExceptionTakesTheTeardownAndIsShownBeforeTheEnd)
{
    const struct {
        int kind;
        std::u16string_view reason;
    } cases[] = {
        {0, u"メモリが足りません。"},
        {1, u"reading the manual: Input/output error"},
        {2, u"unknown exception"},
    };
    for (const auto& c : cases) {
        fs::remove_all(UserFolder());
        ThrowingCommands commands(c.kind);
        NewPlatform();
        platform::InputScript input;
        ASSERT_FALSE(platform::ParseInputScript("5 command 40030\n", input));
        m_platform->SetInputScript(input);
        ProgramHooks hooks;
        hooks.commands = &commands;
        const int code = RunProgram(*m_platform,
            {u"kestrel", u"--data", (m_root / "game").u16string(), u"--user-dir", UserFolder().u16string()}, hooks);
        fs::current_path(m_start);
        EXPECT_EQ(code, kExitFailed) << c.kind;
        ASSERT_EQ(Boxes().size(), 1u) << c.kind;
        EXPECT_EQ(Boxes()[0], u"エラー: エラーが起きたため、ゲームを終了します。\n\n" + std::u16string(c.reason));
        // The whole teardown ran: sound is down and the settings written.
        EXPECT_FALSE(sound::SoundAvailable()) << c.kind;
        EXPECT_TRUE(fs::exists(SettingsFile())) << c.kind;
    }
}

// A game whose data is wrong in one way; the box the player sees.
struct BadDataCase {
    const char* name;
    std::function<void(const fs::path& game)> damage;
    std::string input;
    std::u16string box;
};

TEST_F(ProgramTest, EveryErrorThatEndsTheGameIsShownWithItsFileLineAndReason)
{
    auto withScript = [](std::string script) {
        return [script](const fs::path& game) {
            test::GameDataOptions data;
            data.script = script;
            test::WriteGameData(game, data);
        };
    };
    auto archived = [](const std::function<void(const fs::path&)>& change) {
        return [change](const fs::path& game) {
            test::GameDataOptions data;
            data.folders = false;
            test::WriteGameData(game, data);
            change(game / "script.saf");
        };
    };
    const std::string lead = "エラー: エラーが起きたため、ゲームを終了します。\n\n";
    const BadDataCase cases[] = {
        {"syntax error", withScript("あ\n\n.JMP\n"), "",
            Utf8ToUtf16(lead + "_start.txt 3 行目: 構文エラー: .JMP の引数が足りません。")},
        {"missing label", withScript("あ\n\n.JMP NOWHERE\n"), std::string(kNewGame) + "300 mouse click left\n",
            Utf8ToUtf16(lead + "_start.txt 4 行目: ラベルが見つかりません。[NOWHERE]")}, // a node's line is the one after it
        {"missing picture of a screen",
            [](const fs::path& game) {
                test::WriteGameData(game);
                fs::remove(game / "script" / "data" / "title" / "s_p1.png");
            },
            "5 mouse click left\n10 mouse click left\n15 mouse click left\n60 mouse move 400 512\n"
            "61 mouse click left\n90 mouse move 400 368\n91 mouse click left\n",
            Utf8ToUtf16(lead + "Script Error: file not found 'title/s_p1'.")},
        {"script.saf cut short", archived([](const fs::path& saf) { fs::resize_file(saf, fs::file_size(saf) / 2); }),
            "", u"エラー: データが壊れているため読めません。\n\n"},
        {"script.saf of random bytes",
            archived([](const fs::path& saf) {
                std::string noise(5000, '\0');
                std::uint32_t seed = 7;
                for (char& c : noise) {
                    seed = seed * 1103515245u + 12345u;
                    c = static_cast<char>(seed >> 24);
                }
                noise[0] = 0x31;
                std::ofstream(saf, std::ios::binary | std::ios::trunc) << noise;
            }),
            "", u"エラー: データが壊れているため読めません。\n\n"},
        {"sound.saf missing", archived([](const fs::path& saf) { fs::remove(saf.parent_path() / "sound.saf"); }), "",
            u"エラー: データがありません。\n\n"},
    };
    for (const BadDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root / "game");
        c.damage(m_root / "game");
        EXPECT_EQ(Run(c.input + "2000 key down F12\n"), kExitFailed);
        ASSERT_EQ(Boxes().size(), 1u) << (Boxes().empty() ? "" : Utf16ToUtf8(Boxes()[0]));
        EXPECT_TRUE(Boxes()[0].starts_with(c.box)) << Utf16ToUtf8(Boxes()[0]);
        EXPECT_EQ(Boxes()[0].find(u"Assert("), std::u16string::npos);
        EXPECT_TRUE(fs::exists(SettingsFile()));
    }
}

} // namespace
} // namespace kestrel
