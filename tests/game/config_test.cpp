// config.xml as the game reads it at start: every key the screens use, the
// forms of their values, and a clear message naming the file and the key
// when one is missing or unreadable.
#include "core/cp932.h"
#include "core/exception.h"
#include "core/text.h"
#include "fixture-data/game_data.h"
#include "game/game_config.h"

#include <gtest/gtest.h>

namespace TextScript {
namespace {

// Returns the bytes of the fixture's config.xml unchanged, still in CP932, or an empty string when
// no fixture file has that name.
std::string FixtureConfig()
{
    for (const kestrel::test::FixtureFile& file : kestrel::test::ScreenFiles()) {
        if (file.name == u"config.xml")
            return std::string(file.bytes.begin(), file.bytes.end());
    }
    return {};
}

GameConfig Parse(const std::string& cp932)
{
    // The span views the string's bytes without a copy, so the string has to outlive the parse;
    // every caller passes a value that does.
    return ParseGameConfig(std::span(reinterpret_cast<const std::uint8_t*>(cp932.data()), cp932.size()));
}

std::u16string ErrorOf(const std::string& cp932)
{
    // Catches only the game's own exception type, so any other exception escapes and fails the
    // test.
    try {
        Parse(cp932);
    } catch (const kestrel::ExceptionHandle& error) {
        return std::u16string(error.Message());
    }
    // The placeholder text makes a parse that wrongly succeeds show up as a readable mismatch in
    // EXPECT_EQ.
    return u"(no error)";
}

// The fixture's config.xml with one piece replaced.
std::string With(std::string_view from, std::string_view to)
{
    std::string text = FixtureConfig();
    // Both fragments are written in UTF-8 source but the fixture is CP932, so they are converted
    // first; otherwise a Japanese fragment such as 相沢 would never match.
    const std::string a = kestrel::Utf16ToCp932(kestrel::Utf8ToUtf16(from));
    const std::string b = kestrel::Utf16ToCp932(kestrel::Utf8ToUtf16(to));
    // Only the first occurrence is replaced, so each fragment has to pick out one spot in the
    // file.
    const std::size_t at = text.find(a);
    // A missing fragment fails the test but returns the text unchanged, and the case that uses it
    // then fails a second time.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, a.size(), b);
    return text;
}

TEST(GameConfig, EveryKeyIsRead)
{
    const GameConfig config = Parse(FixtureConfig());
    EXPECT_EQ(config.firstName, u"相沢");
    EXPECT_EQ(config.lastName, u"ユウ");
    EXPECT_EQ(config.menuX, 276);
    EXPECT_EQ(config.menuY, 300);
    EXPECT_EQ(config.creditCount, 2);
    EXPECT_EQ(config.titleMusic, u"OTHER");
    EXPECT_EQ(config.albumMusic, u"SONG");
    // Keys are upper-cased first letters; "*" stays.
    ASSERT_EQ(config.chrPositions.size(), 2u);
    EXPECT_EQ(config.chrPositions[0].letter, u'A');
    EXPECT_EQ(config.chrPositions[1].letter, u'*');
    EXPECT_EQ(config.chrPositions[1].x, 50);
    ASSERT_EQ(config.chlPositions.size(), 1u);
    EXPECT_EQ(config.chlPositions[0].letter, u'B');
    ASSERT_EQ(config.faces.size(), 2u);
    EXPECT_EQ(config.faces[0].key, u'V');
    EXPECT_EQ(config.faces[1].number, 1);
    EXPECT_EQ(config.album.pitch, 110);
    EXPECT_EQ(config.album.litOffset, 150);
    EXPECT_EQ(config.album.exit.x, 700);
    EXPECT_EQ(config.album.next.litLeft, 450);
    ASSERT_EQ(config.album.pages.size(), 2u);
    // Picture lists stay one comma-separated string, as written in the file.
    EXPECT_EQ(config.album.pages[0][0].pictures, u"ABC1020,ABC0000");
    EXPECT_EQ(config.album.pages[1][0].flag, u"QQQ");
    EXPECT_EQ(config.scenes.pages[0][0].flag, u"SCENE_A");
    EXPECT_EQ(ConfigPictures(config).size(), 6u + 4u + 2u + 1u + 2u);
}

TEST(GameConfig, LaterBgmElementsOfAModeWinAndOtherModesAreIgnored)
{
    // The one title bgm element becomes two title elements followed by one of an unknown mode.
    const GameConfig config = Parse(With("<bgm mode=\"title\" name=\"OTHER\"/>",
        "<bgm mode=\"title\" name=\"OTHER\"/><bgm mode=\"title\" name=\"LATER\"/><bgm mode=\"other\" name=\"X\"/>"));
    EXPECT_EQ(config.titleMusic, u"LATER");
}

TEST(GameConfig, TheWindowCaptionIsTheGamesOwnWhenItNamesOne)
{
    // The fixture has no window element, so the caption comes out empty.
    EXPECT_EQ(Parse(FixtureConfig()).windowCaption, u"");
    EXPECT_EQ(Parse(With("<system>", "<system><window caption=\"星見坂の夏\"/>")).windowCaption, u"星見坂の夏");
    EXPECT_EQ(ErrorOf(With("<system>", "<system><window title=\"x\"/>")),
        u"config.xml: 要素 system/window に属性 caption がありません。");
}

TEST(GameConfig, ASizeThatIsNoNumberKeepsTheDefault)
{
    // A width that is not a number falls back to 140 while the new height of 90 is kept, so one
    // bad attribute does not reject the whole element.
    const GameConfig config = Parse(With("<cgalbum width=\"140\" height=\"105\"", "<cgalbum width=\"wide\" height=\"90\""));
    EXPECT_EQ(config.album.width, 140);
    EXPECT_EQ(config.album.height, 90);
}

TEST(GameConfig, MissingOrUnreadableKeysAreNamed)
{
    struct Case {
        const char* from;
        const char* to;
        const char16_t* message;
    };
    // Each case replaces the first occurrence of from with to, and an empty to deletes the
    // fragment outright.
    const Case cases[] = {
        {"<title menu=\"276,300\"/>", "", u"config.xml: 要素 system/title がありません。"},
        {"first=\"相沢\" ", "", u"config.xml: 要素 system/name に属性 first がありません。"},
        {"menu=\"276,300\"", "menu=\"276\"", u"config.xml: 要素 system/title の属性 menu の値 \"276\" が読めません。"},
        {"credit=\"2\"", "credit=\"x\"", u"config.xml: 要素 system/ending の属性 credit の値 \"x\" が読めません。"},
        {"credit=\"2\"", "credit=\"100\"", u"config.xml: system/ending の credit (100) は 0 から 99 までです。"},
        {"<backlog>", "<backlog_>", u"config.xml: 要素 system/backlog がありません。"},
        {"exit=\"700,550,80,40,0,600,90,600\" prev", "exit=\"700,550,80,40\" prev",
            u"config.xml: 要素 cgalbum の属性 exit の値 \"700,550,80,40\" が読めません。"},
        {"<cg pos=\"200,40\" flag=\"XYZ\">", "<cg flag=\"XYZ\">", u"config.xml: 要素 cgalbum/page/cg に属性 pos がありません。"},
        {"<sceneplay", "<scenes", u"config.xml: 要素 sceneplay がありません。"},
        {"<face chr=\"v\" number=\"0\"/>", "<face chr=\"v\" number=\"-1\"/>",
            u"config.xml: system/backlog/face の number (-1) は 0 から 255 までです。"},
        {"<config>", "<config><broken", u"config.xml: XML として読めません。"},
    };
    // Streaming from into the failure message shows which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(With(c.from, c.to)), c.message) << c.from;
    // An album without pages.
    std::string text = FixtureConfig();
    // Searching for the first page after "<cgalbum" keeps a page element that appears earlier in
    // the file from being picked up.
    const std::size_t open = text.find("<cgalbum");
    const std::size_t firstPage = text.find("<page>", open);
    const std::size_t end = text.find("</cgalbum>");
    // Erases everything from the first page up to the closing tag, which leaves the cgalbum
    // element in place with no pages.
    text.erase(firstPage, end - firstPage);
    EXPECT_EQ(ErrorOf(text), u"config.xml: 要素 cgalbum に page がありません。");
    // Empty input is reported the same way as malformed XML.
    EXPECT_EQ(ErrorOf(""), u"config.xml: XML として読めません。");
}

} // namespace
} // namespace TextScript
