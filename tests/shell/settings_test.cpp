// The settings file: profile lookups and in-place updates, every key's
// default and fallback, the written order, damaged files and the volume rule.
#include "core/text.h"
#include "shell/ini_file.h"
#include "shell/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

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
