// The command line: tokens, response files and options.
#include "core/text.h"
#include "shell/command_line.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using Tokens = std::vector<std::u16string>;

// The flag selects response-file rules, under which CR LF or LF line ends split tokens even inside
// quotes.
TEST(CommandLine, TokensFollowTheQuotingRules)
{
    struct Case {
        std::u16string_view text;
        bool responseFile;
        Tokens tokens;
    };
    const Case cases[] = {
        {u"  -A\t-W  ", false, {u"-A", u"-W"}},
        {u"a\"b c\"d e", false, {u"ab cd", u"e"}},       // a quoted stretch keeps its blanks
        {u"\"unterminated rest", false, {u"unterminated rest"}},
        {u"say\\\"hi\\\" c:\\dir\\", false, {u"say\"hi\"", u"c:\\dir\\"}}, // \" is a quote, other \ stay
        {u"one\ntwo", false, {u"one\ntwo"}},              // a line end is no separator on the command line
        {u"one\r\ntwo \"three\nfour\"", true, {u"one", u"two", u"three", u"four"}}, // but in a response file
        {u"", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokenize(c.text, c.responseFile), c.tokens) << Utf16ToUtf8(c.text);
    // Tokens are cut to 255 characters, so a 300-character word comes back 255 long.
    EXPECT_EQ(Tokenize(std::u16string(300, u'x')).at(0).size(), 255u);
}

class OptionsTest : public ::testing::Test {
protected:
    // Switching the working folder makes @names and relative paths resolve inside the scratch
    // folder; TearDown restores it so later tests are unaffected.
    void SetUp() override { fs::current_path(m_folder); } // response files are named from the current folder
    void TearDown() override { fs::current_path(m_previous); }
    // Creates or overwrites the named file inside the scratch folder.
    void Write(const std::string& name, const std::string& text) { std::ofstream(m_folder / name) << text; }

    // Declared before m_folder so the folder exists when its path is read; m_previous is taken at
    // construction, before SetUp changes folder.
    test::ScratchFolder m_scratch{"kestrel_options_"};
    fs::path m_folder = m_scratch.path();
    fs::path m_previous = fs::current_path();
};

TEST_F(OptionsTest, GameOptionsAreOneLetterInAnyCase)
{
    CommandLineOptions o;
    // The first token is the program path, whose parent becomes programFolder; letters match in
    // either case, -d2 sets level 2, and the stray word does not stop parsing; the empty second
    // argument is the Options setting.
    const ParseResult r = ParseOptions({u"/games/marble/kestrel", u"-a", u"-d2", u"-m", u"-S", u"-w", u"-E", u"-Q",
                                           u"--seldriver", u"stray"},
        u"", o);
    ASSERT_EQ(r.status, ParseResult::Status::Ok) << Utf16ToUtf8(r.problem);
    EXPECT_TRUE(o.forceArchives);
    EXPECT_EQ(o.debugLevel, 2);
    EXPECT_TRUE(o.plainPixelRoutines);
    EXPECT_TRUE(o.soundOff);
    EXPECT_TRUE(o.windowed);
    EXPECT_TRUE(o.selectDriver);
    EXPECT_EQ(o.programFolder, fs::path("/games/marble"));

    CommandLineOptions plain;
    // A bare -D means level 1.
    ParseOptions({u"kestrel", u"-D"}, u"", plain);
    EXPECT_EQ(plain.debugLevel, 1);
}

TEST_F(OptionsTest, EngineOptionsTakeTheirValues)
{
    CommandLineOptions o;
    // A value may be the next token or follow '='; relative paths are made absolute against the
    // current folder.
    const ParseResult r = ParseOptions({u"kestrel", u"--headless", u"--input", u"in.txt", u"--capture=shots",
                                           u"--capture-every", u"30", u"--frames", u"600", u"--scale", u"integer"},
        u"", o);
    ASSERT_EQ(r.status, ParseResult::Status::Ok) << Utf16ToUtf8(r.problem);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.inputScript, m_folder / "in.txt"); // relative to where the program started
    EXPECT_EQ(o.captureFolder, m_folder / "shots");
    EXPECT_EQ(o.captureEvery, 30);
    EXPECT_EQ(o.frameLimit, 600);
    EXPECT_EQ(o.scale, ScaleMode::Integer);

    struct Bad {
        Tokens tokens;
        std::u16string problem;
    };
    // Each list is parsed on its own; an empty path value is rejected whether it is the next token
    // or follows '='.
    const Bad bad[] = {
        {{u"kestrel", u"--nonsense"}, u"unknown option --nonsense"},
        {{u"kestrel", u"--input"}, u"--input needs a value"},
        {{u"kestrel", u"--frames", u"ten"}, u"bad value for --frames: ten"},
        {{u"kestrel", u"--scale", u"huge"}, u"bad value for --scale: huge"},
        {{u"kestrel", u"--headless=yes"}, u"--headless takes no value"},
        // An empty name is no file or folder (it once escaped as a
        // file-system exception and ended the program).
        {{u"kestrel", u"--data", u""}, u"bad value for --data: "},
        {{u"kestrel", u"--input="}, u"bad value for --input: "},
        {{u"kestrel", u"--capture", u""}, u"bad value for --capture: "},
        {{u"kestrel", u"--record-audio="}, u"bad value for --record-audio: "},
        {{u"kestrel", u"--user-dir", u""}, u"bad value for --user-dir: "},
    };
    for (const Bad& b : bad) {
        CommandLineOptions ignored;
        const ParseResult result = ParseOptions(b.tokens, u"", ignored);
        EXPECT_EQ(result.status, ParseResult::Status::UsageError);
        EXPECT_EQ(result.problem, b.problem);
    }
}

TEST_F(OptionsTest, ResponseFilesAndTheOptionsSettingAddTokens)
{
    // more.rsp mixes CR LF and LF, quotes a folder name with a space, and names a second response
    // file; the Options setting, given as the second argument, may name response files too.
    Write("more.rsp", "-S\r\n\"--data\" \"some folder\"\n@inner.rsp\n");
    Write("inner.rsp", "-W");
    CommandLineOptions o;
    const ParseResult r = ParseOptions({u"kestrel", u"@more.rsp"}, u"-A @inner.rsp", o);
    ASSERT_EQ(r.status, ParseResult::Status::Ok) << Utf16ToUtf8(r.problem);
    EXPECT_TRUE(o.soundOff);
    EXPECT_TRUE(o.windowed);
    EXPECT_TRUE(o.forceArchives);
    EXPECT_EQ(o.dataFolder, m_folder / "some folder");

    // A response file in code page 932 (as the game's own files are).
    Write("sjis.rsp", "--data \x83\x66\x81\x5B\x83\x5E"); // データ
    CommandLineOptions sjis;
    ASSERT_EQ(ParseOptions({u"kestrel", u"@sjis.rsp"}, u"", sjis).status, ParseResult::Status::Ok);
    // The file's bytes are read as code page 932 and converted, so the folder name compares equal
    // to the UTF-16 text.
    EXPECT_EQ(sjis.dataFolder->filename().u16string(), u"データ");

    CommandLineOptions missing;
    // A missing response file has its own status, with the file name as the problem.
    const ParseResult none = ParseOptions({u"kestrel", u"@nowhere.rsp"}, u"", missing);
    EXPECT_EQ(none.status, ParseResult::Status::ResponseFileMissing);
    EXPECT_EQ(none.problem, u"nowhere.rsp");

    // A file naming itself ends instead of recursing forever.
    Write("loop.rsp", "-W @loop.rsp");
    CommandLineOptions loop;
    // Self-inclusion is reported as a usage error rather than followed.
    EXPECT_EQ(ParseOptions({u"kestrel", u"@loop.rsp"}, u"", loop).status, ParseResult::Status::UsageError);
}

TEST_F(OptionsTest, TokensOfTheOptionsSettingOrAResponseFileThatMatchNoOptionAreIgnoredWithAWarning)
{
    // The trailing --frames has no value inside this file; the 30 on the command line belongs to
    // another source and is not taken.
    Write("odd.rsp", "--fly -S --frames\n");
    CommandLineOptions o;
    const ParseResult r = ParseOptions({u"kestrel", u"@odd.rsp", u"--frames", u"30"}, u"--nonsense -W --scale huge", o);
    ASSERT_EQ(r.status, ParseResult::Status::Ok) << Utf16ToUtf8(r.problem);
    // The good ones take effect; a value is never taken from the next source.
    EXPECT_TRUE(o.soundOff);
    EXPECT_TRUE(o.windowed);
    EXPECT_EQ(o.frameLimit, 30);
    // scale stays unset because its only value was bad and was ignored.
    EXPECT_FALSE(o.scale.has_value());
    // Warnings name their source, with the response file's warnings listed before those from the
    // Options setting.
    EXPECT_EQ(r.warnings, (std::vector<std::u16string>{
                              u"ignored in @odd.rsp: unknown option --fly",
                              u"ignored in @odd.rsp: --frames needs a value",
                              u"ignored in the Options setting: unknown option --nonsense",
                              u"ignored in the Options setting: bad value for --scale: huge",
                          }));

    // Typed on the command line, the same is a usage error.
    CommandLineOptions typed;
    // A valid -W in the Options setting does not excuse a bad command-line token.
    EXPECT_EQ(ParseOptions({u"kestrel", u"--fly"}, u"-W", typed).status, ParseResult::Status::UsageError);
}

TEST(CommandLine, HelpDescribesEveryOption)
{
    const std::string help(CommandLineHelp());
    for (const char* option : {"-A ", "-D, -D2", "-M ", "-S ", "-W ", "--SELDRIVER", "@FILE", "--headless",
             "--input FILE", "--capture DIR", "--capture-every N", "--record-audio FILE", "--frames N", "--data DIR", "--user-dir DIR",
             "--scale MODE", "--version", "--help"})
        EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
}

} // namespace
} // namespace kestrel
