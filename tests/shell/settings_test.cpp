// The settings file: profile lookups and in-place updates, every key's
// default and fallback, the written order, damaged files and the volume rule.
#include "core/text.h"
#include "platform/durable_file.h"
#include "shell/ini_file.h"
#include "shell/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { Speeds() = SpeedState{}; }

    void Write(const std::string& text) { std::ofstream(m_file, std::ios::binary) << text; }
    std::string Read() const
    {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::ScratchFolder m_scratch{"kestrel_settings_"};
    fs::path m_folder = m_scratch.path();
    fs::path m_file = m_folder / "kestrel.ini";
    test::DebugCapture m_debug;
};

TEST(IniFile, LookupsFollowTheProfileRules)
{
    IniFile ini;
    ASSERT_EQ(ini.Parse("; a comment\n[Other]\nKey=other\n[KESTREL]\n  key  =  spaced value  \nEmpty=\nQuoted=\"a b\"\n"
                        "NoEquals\nLong=" +
                  std::string(300, 'x') + "\n"),
        IniFile::LoadResult::Loaded);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"kestrel", u"KEY", u"spaced value"}, // names ignore case, values are trimmed
        {u"kestrel", u"Empty", u""},           // an empty value is empty, not the default
        {u"kestrel", u"Quoted", u"a b"},       // one pair of quotes goes
        {u"kestrel", u"Missing", u"default"},  // a missing key gives the default
        {u"nowhere", u"Key", u"default"},      // so does a missing section
        {u"other", u"key", u"other"},
        {u"kestrel", u"NoEquals", u"default"}, // a line without "=" holds no key
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.GetString(c.section, c.key, u"default"), c.expected) << Utf16ToUtf8(c.key);
    EXPECT_EQ(ini.GetString(u"kestrel", u"Long", u"").size(), 255u); // the 256-unit buffer
}

TEST(IniFile, TextWrittenBackReadsBackTheSame)
{
    // Stray carriage returns before a line end (found by the fuzzer: a kept
    // one read back as a line end of its own the next time).
    IniFile ini;
    ASSERT_EQ(ini.Parse("[kestrel]\r\r\nA=1\r\r\r\nB=2\rC\r\n"), IniFile::LoadResult::Loaded);
    const std::string written = ini.Text();
    EXPECT_EQ(written, "[kestrel]\nA=1\nB=2\rC\n");
    IniFile again;
    ASSERT_EQ(again.Parse(written), IniFile::LoadResult::Loaded);
    EXPECT_EQ(again.Text(), written);
    EXPECT_EQ(again.GetString(u"kestrel", u"A", u""), u"1");
    // So do byte-order marks at the start, one or more.
    ASSERT_EQ(ini.Parse("\xEF\xBB\xBF\xEF\xBB\xBF[kestrel]\nA=2\n"), IniFile::LoadResult::Loaded);
    EXPECT_EQ(ini.Text(), "[kestrel]\nA=2\n");
    EXPECT_EQ(ini.GetString(u"KESTREL", u"A", u""), u"2");
}

TEST(IniFile, UpdatesInPlaceKeepEverythingElse)
{
    IniFile ini;
    ini.Parse("; keep me\n[kestrel]\nA=1\n\n[other]\nB=2\n");
    ini.SetString(u"kestrel", u"a", u"10"); // the existing key, found ignoring case
    ini.SetString(u"kestrel", u"C", u"3");  // a new key goes to the end of its section
    ini.SetString(u"new", u"D", u"4");      // a new section to the end of the file
    EXPECT_EQ(ini.Text(), "; keep me\n[kestrel]\nA=10\nC=3\n\n[other]\nB=2\n[new]\nD=4\n");
}

TEST_F(SettingsFileTest, EveryKeyHasItsDefaultAndFallback)
{
    struct Case {
        std::string file;
        std::function<void(const AppSettings&)> check;
    };
    const Case cases[] = {
        {"", // no section: every default
            [](const AppSettings& s) {
                EXPECT_EQ(s.FullScreen, 0); // the default text "2" is not "1"
                EXPECT_EQ(s.DisplaySpeed, 0);
                EXPECT_EQ(s.TextSkip1, 1);
                EXPECT_EQ(s.BaseColor, (std::array<std::uint8_t, 4>{64, 64, 240, 160}));
                EXPECT_EQ(s.FontNameView(), u"ＭＳ 明朝");
                EXPECT_EQ(s.MainVolume, 50);
                EXPECT_EQ(s.SkipFrame, 1);
                EXPECT_EQ(s.StreamSize, 4);
                EXPECT_EQ(s.MessageWait, 2);
                EXPECT_EQ(s.MessageSkip, 3);
            }},
        {"[kestrel]\nFullScreen=1\nBaseColor=10,20\nMainVolume=-5\nSeVolume=300\nSkipFrame=-2\nMessageWait=x7\n"
         "RefreshRate= 75Hz\n",
            [](const AppSettings& s) {
                EXPECT_EQ(s.FullScreen, 1);
                EXPECT_EQ(s.BaseColor, (std::array<std::uint8_t, 4>{10, 20, 0, 0})); // missing numbers are 0
                EXPECT_EQ(s.MainVolume, 0);   // negative volumes are 0
                EXPECT_EQ(s.SeVolume, 44);    // only the low 8 bits of 300
                EXPECT_EQ(s.SkipFrame, 1);    // negative: the fallback
                EXPECT_EQ(s.MessageWait, 0);  // no digits: 0
                EXPECT_EQ(s.RefreshRate, 75); // blanks before, anything after the digits
            }},
        {"[kestrel]\nFullScreen=\nBaseColor=\nFontName=\nTextSkip1=\nEnableVoice=\nStreamSize=\n",
            [](const AppSettings& s) { // empty values take the table's "0 characters" column
                EXPECT_EQ(s.FullScreen, 0);
                EXPECT_EQ(s.BaseColor, (std::array<std::uint8_t, 4>{64, 64, 240, 160}));
                EXPECT_EQ(s.FontNameView(), u"ＭＳ 明朝");
                EXPECT_EQ(s.TextSkip1, 1);
                EXPECT_EQ(s.EnableVoice, 1);
                EXPECT_EQ(s.StreamSize, 4);
            }},
        {"[kestrel]\nStreamSize=300\n", [](const AppSettings& s) { EXPECT_EQ(s.StreamSize, kMaxStreamSize); }},
        {"[kestrel]\nStreamSize=16\n", [](const AppSettings& s) { EXPECT_EQ(s.StreamSize, 16); }},
        {"[kestrel]\nStreamSize=0\n", [](const AppSettings& s) { EXPECT_EQ(s.StreamSize, kMinStreamSize); }},
        {"[kestrel]\nStreamSize=-3\n", [](const AppSettings& s) { EXPECT_EQ(s.StreamSize, 4); }},
        // The pages kept for going back, in the engine's own section.
        {"[kestrel]\nGoBackPages=5\n", [](const AppSettings& s) { EXPECT_EQ(s.GoBackPages, kDefaultGoBackPages); }},
        {"[engine]\nGoBackPages=\n", [](const AppSettings& s) { EXPECT_EQ(s.GoBackPages, kDefaultGoBackPages); }},
        {"[engine]\nGoBackPages=5\n", [](const AppSettings& s) { EXPECT_EQ(s.GoBackPages, 5); }},
        {"[engine]\nGoBackPages=0\n", [](const AppSettings& s) { EXPECT_EQ(s.GoBackPages, 0); }},
        {"[engine]\nGoBackPages=-4\n", [](const AppSettings& s) { EXPECT_EQ(s.GoBackPages, 0); }},
        {"[engine]\nGoBackPages=99999\n", [](const AppSettings& s) { EXPECT_EQ(s.GoBackPages, kMostGoBackPages); }},
        {"[kestrel]\nFontName=" + std::string(40, 'F') + "\nDisplaySpeed=257\n",
            [](const AppSettings& s) {
                EXPECT_EQ(s.FontNameView().size(), 31u); // cut to 31 characters
                EXPECT_EQ(s.DisplaySpeed, 1);            // low 8 bits
            }},
    };
    for (const Case& c : cases) {
        Write(c.file);
        AppSettings settings;
        LoadSettings(m_file, settings);
        c.check(settings);
    }
}

TEST_F(SettingsFileTest, WritingKeepsTheGamesOrderAndTheRestOfTheFile)
{
    Write("# written by hand\n[kestrel]\nOptions=-W\nMainVolume=80\n[mods]\nX=1\n");
    AppSettings settings;
    EXPECT_EQ(LoadSettings(m_file, settings), u"-W");
    settings.TextSkip2 = 7;
    SetMessageSpeed(3);
    SetAutoSpeed(1);
    ASSERT_TRUE(SaveSettings(m_file, settings, true));
    EXPECT_EQ(Read(), "# written by hand\n[kestrel]\nOptions=-W\nMainVolume=80\nFullScreen=1\nDisplaySpeed=0\n"
                      "TextSkip1=1\nTextSkip2=1\nBaseColor=64,64,240,160\nFontName=ＭＳ 明朝\nEnableVoice=1\n"
                      "EnableBgm=1\nEnableSe=1\nBgmVolume=50\nVoiceVolume=50\nSeVolume=50\nSkipFrame=1\n"
                      "RefreshRate=0\nSoundFreq=0\nSoundPriority=0\nStreamSize=4\nMessageWait=3\nMessageSkip=1\n"
                      "[mods]\nX=1\n[engine]\nScale=fit\nGoBackPages=100\nPadA=RETURN\nPadB=ESCAPE\n"
                      "PadX=MOUSERIGHT\nPadY=PRIOR\nPadStart=ESCAPE\nPadBack=\nPadLeftShoulder=CTRL+Z\n"
                      "PadRightShoulder=A\nPadDpadUp=UP\nPadDpadDown=DOWN\nPadDpadLeft=LEFT\nPadDpadRight=RIGHT\n"
                      "PadRightTrigger=LCONTROL\n");

    // What was written comes back.
    AppSettings again;
    LoadSettings(m_file, again);
    EXPECT_EQ(again.MessageWait, 3);
    EXPECT_EQ(again.MessageSkip, 1);
    EXPECT_EQ(again.FullScreen, 1);
    EXPECT_EQ(again.MainVolume, 80);
}

TEST_F(SettingsFileTest, ADamagedFileGivesTheDefaultsAndIsReplacedWholeKeepingACopy)
{
    const std::string damaged = std::string("[kestrel]\nMainVolume=90\n") + std::string(1, '\0') + "\xFF\xFE garbage";
    Write(damaged);
    AppSettings settings;
    SettingsFile state = SettingsFile::Read;
    LoadSettings(m_file, settings, &state);
    EXPECT_EQ(state, SettingsFile::Damaged);
    EXPECT_EQ(settings.MainVolume, 50);
    ASSERT_TRUE(SaveSettings(m_file, settings, false));
    EXPECT_TRUE(Read().starts_with("[kestrel]\nFullScreen=0\n"));
    std::ifstream kept(m_folder / "kestrel.ini.damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);

    // A missing file is no damage: the first exit creates it.
    fs::remove(m_file);
    LoadSettings(m_file, settings, &state);
    EXPECT_EQ(state, SettingsFile::Missing);
}

TEST_F(SettingsFileTest, AFailedWriteLeavesTheOldFile)
{
    Write("[kestrel]\nMainVolume=90\n");
    fs::create_directory(m_folder / "kestrel.ini.partial"); // the temporary cannot be created
    AppSettings settings;
    EXPECT_FALSE(SaveSettings(m_file, settings, false));
    EXPECT_EQ(Read(), "[kestrel]\nMainVolume=90\n");
}

// The boxes shown while it lives.
class RecordedBoxes final : public MessageBoxHost {
public:
    RecordedBoxes() { m_previous = SetMessageBoxHost(this); }
    ~RecordedBoxes() override { SetMessageBoxHost(m_previous); }
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override
    {
        boxes.push_back(request.text);
        return DefaultAnswer(request);
    }
    bool IsDebuggerAttached() override { return false; }
    void BreakIntoDebugger() override {}
    std::vector<std::u16string> boxes;

private:
    MessageBoxHost* m_previous = nullptr;
};

// Fails the N-th step the writer takes (each write call is one) while it
// lives, and records the steps.
class FailingStep {
public:
    explicit FailingStep(int failAt)
    {
        m_previous = SetReplaceFaultHook([this, failAt](ReplaceStep step) {
            steps.push_back(step);
            const bool fail = static_cast<int>(steps.size()) == failAt;
            if (fail)
                failed = step;
            return fail;
        });
    }
    ~FailingStep() { SetReplaceFaultHook(std::move(m_previous)); }
    std::vector<ReplaceStep> steps;
    std::optional<ReplaceStep> failed;

private:
    ReplaceFaultHook m_previous;
};

TEST_F(SettingsFileTest, AWriteFailingAtAnyStepKeepsTheOldFileLeavesNoTemporaryAndIsToldOnce)
{
    // A file large enough to be written in several pieces.
    std::string old = "# kept by hand\n[kestrel]\nMainVolume=90\n[notes]\n";
    for (int i = 0; old.size() < 10000; ++i)
        old += "Note" + std::to_string(i) + "=" + std::string(60, char('a' + i % 26)) + "\n";
    AppSettings settings;
    settings.MainVolume = 12;
    RecordedBoxes boxes;

    // A write that works ends any earlier streak of failures, and shows
    // what the new file holds and which steps a replacement takes.
    Write(old);
    std::vector<ReplaceStep> steps;
    {
        FailingStep none(0);
        ASSERT_TRUE(SaveSettings(m_file, settings, false));
        steps = none.steps;
    }
    const std::string written = Read();
    ASSERT_NE(written, old);
    const std::vector<ReplaceStep> expected = {ReplaceStep::Create, ReplaceStep::Write, ReplaceStep::Write,
        ReplaceStep::Write, ReplaceStep::Sync, ReplaceStep::Close, ReplaceStep::Rename, ReplaceStep::SyncFolder};
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(boxes.boxes.empty());

    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE("failing step " + std::to_string(failAt));
        Write(old);
        FailingStep failing(failAt);
        const bool saved = SaveSettings(m_file, settings, false);
        if (!failing.failed) {
            EXPECT_TRUE(saved);
            EXPECT_EQ(Read(), written);
            EXPECT_EQ(failAt, static_cast<int>(expected.size()) + 1);
            break;
        }
        EXPECT_FALSE(saved) << "a failure is reported";
        if (*failing.failed == ReplaceStep::SyncFolder)
            EXPECT_EQ(Read(), written) << "renamed, but perhaps not on the disk";
        else
            EXPECT_EQ(Read(), old) << "the old file is kept byte for byte";
        EXPECT_FALSE(fs::exists(ReplacementTemporary(m_file))) << "no temporary file is left";
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
    }
    // The whole streak of failures was told once, with the reason.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].find(u"設定を保存できませんでした。"), std::u16string::npos);
    EXPECT_NE(boxes.boxes[0].find(u"create: "), std::u16string::npos);

    // The loop ended on a write that worked: the next failure is told
    // again, the ones right after it are not.
    Write(old);
    for (int failAt : {7, 5, 1}) {
        FailingStep failing(failAt);
        EXPECT_FALSE(SaveSettings(m_file, settings, false));
        EXPECT_EQ(Read(), old);
    }
    EXPECT_EQ(boxes.boxes.size(), 2u);
    ASSERT_TRUE(SaveSettings(m_file, settings, false));
    {
        FailingStep sync(5);
        EXPECT_FALSE(SaveSettings(m_file, settings, false));
        EXPECT_EQ(sync.failed, ReplaceStep::Sync);
    }
    EXPECT_EQ(boxes.boxes.size(), 3u);
    // A failure to flush the folder comes after the rename: the box says the
    // settings were written, not that the old file stayed.
    ASSERT_TRUE(SaveSettings(m_file, settings, false));
    {
        FailingStep folder(8);
        EXPECT_FALSE(SaveSettings(m_file, settings, false));
        EXPECT_EQ(folder.failed, ReplaceStep::SyncFolder);
    }
    ASSERT_EQ(boxes.boxes.size(), 4u);
    EXPECT_NE(boxes.boxes[3].find(u"設定は書き込みましたが"), std::u16string::npos);
}

TEST(Settings, SpeedTablesMapBothWays)
{
    for (std::int32_t i = 0; i < 4; ++i) {
        SetMessageSpeed(i);
        EXPECT_EQ(Speeds().messageSpeedFactor, kMessageSpeedFactors[static_cast<std::size_t>(i)]);
        EXPECT_EQ(GetMessageSpeedIndex(), i);
    }
    for (std::int32_t i = 0; i < 5; ++i) {
        SetAutoSpeed(i);
        EXPECT_EQ(GetAutoSpeedIndex(), i);
    }
    EXPECT_EQ(Speeds().autoWait, 1000);
    SetMessageSpeed(9); // no entry: the default
    EXPECT_EQ(Speeds().messageSpeedFactor, 200);
    Speeds().autoWait = 333; // any other wait reads back as "normal"
    EXPECT_EQ(GetAutoSpeedIndex(), 3);
}

TEST(Settings, VolumeRule)
{
    struct Case {
        std::int32_t level;
        std::int32_t attenuation;
    };
    // 1000 x log10(level / 255), truncated toward zero.
    for (const Case& c : {Case{-4, -10000}, Case{0, -10000}, Case{1, -2406}, Case{25, -1008}, Case{128, -299},
             Case{254, -1}, Case{255, 0}, Case{900, 0}})
        EXPECT_EQ(VolumeToAttenuation(c.level), c.attenuation) << c.level;
    EXPECT_EQ(MasterLevel(100), 255);
    EXPECT_EQ(VoiceLevel(50), 127);
    EXPECT_EQ(MusicOrEffectLevel(100), 25);
    EXPECT_EQ(MusicOrEffectLevel(3), 0);
}

TEST(Settings, IntegersAsTheRuntimeReadsThem)
{
    struct Case {
        std::u16string_view text;
        std::int32_t value;
    };
    for (const Case& c : {Case{u"42", 42}, Case{u"  -7x", -7}, Case{u"+3", 3}, Case{u"x1", 0}, Case{u"", 0},
             Case{u"99999999999", 2147483647}, Case{u"-99999999999", -2147483647 - 1}})
        EXPECT_EQ(ParseInteger(c.text), c.value) << Utf16ToUtf8(c.text);
}

} // namespace
} // namespace kestrel
