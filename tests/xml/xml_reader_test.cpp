// The reader of config.xml: the subset it reads, its leniencies, the choices
// it makes where documents leave the subset, and the queries.
#include "core/cp932.h"
#include "core/text.h"
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace XML {
namespace {

// Tests are written in UTF-8, and the text is turned into the CP932 bytes the reader reads.
// Trimmed mode is the default.
std::unique_ptr<XmlNode> Document(const std::string& utf8, int flags = kParseTrimmed)
{
    const std::string bytes = kestrel::Utf16ToCp932(kestrel::Utf8ToUtf16(utf8));
    return ParseDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), flags);
}

// Passes the bytes unchanged, for inputs whose exact bytes matter: CR, a 0 byte, or a lone lead
// byte.
std::unique_ptr<XmlNode> Raw(const std::string& bytes, int flags = kParseTrimmed)
{
    return ParseDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), flags);
}

// Collects only the direct text children, in order and skipping elements, so the number of entries
// shows where the text was split.
std::vector<std::u16string> Texts(const XmlNode& node)
{
    std::vector<std::u16string> texts;
    for (const auto& child : node.children) {
        if (child->kind == XmlNode::kText)
            texts.push_back(child->text);
    }
    return texts;
}

TEST(XmlReader, AnEmptyElementTagWithQuotedAttributes)
{
    const auto root = Document("<a x='1' y=\"2\"/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, u"a");
    EXPECT_EQ(root->attributes, (AttributeList{{u"x", u"1"}, {u"y", u"2"}}));
    EXPECT_TRUE(root->children.empty());
    // The root has no parent.
    EXPECT_EQ(root->parent, nullptr);
}

TEST(XmlReader, PredefinedUnknownAndNumericReferences)
{
    auto root = Document("<a>&lt;&gt;&amp;&quot;&apos;</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetText(), u"<>&\"'");
    root = Document("<a v='&amp;&who;&#65;&#x41;'>&nobody;&#65;</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetText(), u"??");
    EXPECT_EQ(root->FindAttribute(u"v")->value, u"&???");
    // A reference the input ends inside is an error.
    EXPECT_FALSE(Document("<a>&amp"));
}

TEST(XmlReader, TrimmedTextJoinsItsLinesWithLineBreaks)
{
    // In trimmed mode the leading and trailing blanks go, the blank middle line is dropped and the
    // two remaining lines are joined with '\n'.
    const auto root = Document("<a>\n   first line   \n\n      second</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(Texts(*root), (std::vector<std::u16string>{u"first line\nsecond"}));
    // Untrimmed: lines of only blanks go, the others stay as they are.
    const auto raw = Document("<a>\n   first line   \n\n      second</a>", 0);
    ASSERT_TRUE(raw);
    EXPECT_EQ(Texts(*raw), (std::vector<std::u16string>{u"   first line   \n      second"}));
}

TEST(XmlReader, CrLfIsOneLineBreakAndALoneCrStays)
{
    // The lines are "", " one", " two" and ""; after trimming, "one" and "two" are joined with a
    // single '\n'.
    auto root = Raw("<a>\r\n one\r\n two\r\n</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetText(), u"one\ntwo");
    // A lone CR is not a line break, so the whole text forms one line and is kept as it is.
    root = Raw("<a>\r x\r</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetText(), u"\r x\r"); // CR is no blank for trimming
    // Between tokens CR is a blank.
    root = Raw("<a\rx='1'\r/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->FindAttribute(u"x")->value, u"1");
}

TEST(XmlReader, AnAttributeValueEndsAtALineBreak)
{
    // What follows is read as more attributes: here they happen to fit.
    auto root = Document("<a x=\"1\n y=\"2\"/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->attributes, (AttributeList{{u"x", u"1"}, {u"y", u"2"}}));
    // Here they do not.
    EXPECT_FALSE(Document("<a x=\"ab\ncd\"/>"));
    // A tab ends it too.
    EXPECT_FALSE(Document("<a x='a\tb' z='3'/>"));
    // Other characters between attributes are passed over.
    root = Document("<a x='1' ,; z='3'/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->attributes, (AttributeList{{u"x", u"1"}, {u"z", u"3"}}));
}

TEST(XmlReader, NamesAndTheirCharacters)
{
    // '-' and '.' are no name characters.
    EXPECT_FALSE(Document("<a-b/>"));
    EXPECT_FALSE(Document("<a.b/>"));
    // A colon, Japanese names and a leading underscore are accepted in names.
    const auto root = Document("<名前 属性:x='値' _1='2'/>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, u"名前");
    EXPECT_EQ(root->FindAttribute(u"属性:x")->value, u"値");
    // Each of these is refused: a tag with no name, an unquoted value, and an attribute with no
    // value.
    EXPECT_FALSE(Document("< />"));
    EXPECT_FALSE(Document("<a x = 1/>"));
    EXPECT_FALSE(Document("<a x/>"));
}

TEST(XmlReader, EndTagsCloseWhateverIsOpen)
{
    // </c> closes b even though the names differ, so "text" stays in b and </a> then closes a.
    auto root = Document("<a><b>text</c></a>");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->name, u"b");
    EXPECT_EQ(root->children[0]->GetText(), u"text");
    // </b> closes a, the root is complete, and it is returned under its own name.
    root = Document("<a></b>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, u"a");
    EXPECT_FALSE(Document("<a></>"));
    EXPECT_FALSE(Document("<a></a >x"));
}

TEST(XmlReader, AnInputThatEndsInsideAnElementHasNoDocument)
{
    // In each input an element is still open, or the input ends inside markup.
    for (const char* text : {"<a><b></b>", "<a", "<a x='1'", "<a><!-- x", "<a><?pi", "<a><![CDATA[x", "<", "<a/><"})
        EXPECT_FALSE(Document(text)) << text;
    // A 0 byte ends the input, and so does a lead byte at the very end.
    EXPECT_FALSE(Raw(std::string("<a>\0</a>", 8)));
    // Here the 0 byte comes after the root is complete, so the unclosed <b> after it is never
    // read.
    EXPECT_TRUE(Raw(std::string("<a/>\0<b>", 8)));
    // A trailing lead byte with no second byte ends the input after a complete root.
    EXPECT_TRUE(Raw("<a/>\x82"));
}

TEST(XmlReader, TheInternalSubsetDeclaresEntitiesTheFirstDefinitionWins)
{
    // who is defined first as "world", and the later 'moon' is ignored. A comment between
    // declarations is allowed.
    const auto root = Document("<!DOCTYPE doc [\n <!ENTITY who \"world\">\n <!-- a note -->\n"
                               " <!ENTITY who 'moon'>\n]>\n<doc a='hello &who;'>&who;</doc>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetText(), u"world");
    EXPECT_EQ(root->FindAttribute(u"a")->value, u"hello world");
    // Each of these is refused: a DOCTYPE without a subset or without a name, an ELEMENT
    // declaration, an entity with no name, an unquoted value, a missing '>', text after ']', an
    // unclosed subset, and declarations outside a DOCTYPE.
    for (const char* bad : {"<!DOCTYPE doc><doc/>", "<!DOCTYPE [ ]><doc/>", "<!DOCTYPE doc [ <!ELEMENT x ANY> ]><doc/>",
             "<!DOCTYPE doc [ <!ENTITY  'x'> ]><doc/>", "<!DOCTYPE doc [ <!ENTITY e x> ]><doc/>",
             "<!DOCTYPE doc [ <!ENTITY e 'x' ]><doc/>", "<!DOCTYPE doc [ <!ENTITY e 'x'> ] x><doc/>",
             "<!DOCTYPE doc [ <!ENTITY e 'x'>", "<!ELEMENT doc ANY><doc/>", "<!ATTLIST doc><doc/>"})
        EXPECT_FALSE(Document(bad)) << bad;
}

TEST(XmlReader, CommentsInstructionsAndCData)
{
    std::vector<std::u16string> instructions;
    const std::string text = "<?xml version='1.0'?><a><!-- x > y -->one<?pi data?>two<![CDATA[ <b>&amp; ]]></a>";
    const std::string bytes = kestrel::Utf16ToCp932(kestrel::Utf8ToUtf16(text));
    CMemoryReaderSJIS reader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Handlers handlers;
    // The handler receives the whole markup, delimiters included. It is called for the XML
    // declaration and for comments as well as for instructions.
    handlers.instruction = [](void* user, std::u16string_view t) {
        static_cast<std::vector<std::u16string>*>(user)->emplace_back(t);
        return true;
    };
    // &instructions is the user pointer that every handler call receives.
    EXPECT_EQ(Parse(reader, handlers, &instructions, kParseTrimmed), kParseSuccess);
    EXPECT_EQ(instructions,
        (std::vector<std::u16string>{u"<?xml version='1.0'?>", u"<!-- x > y -->", u"<?pi data?>"}));

    // When the same text is built as a tree, the declaration, comment and instruction leave no
    // nodes behind.
    const auto root = Document(text);
    ASSERT_TRUE(root);
    // Markup splits the text; CDATA comes as it is, with its references read.
    EXPECT_EQ(Texts(*root), (std::vector<std::u16string>{u"one", u"two", u" <b>& "}));
    // Each of these is refused: a comment opened with a single '-', a misspelled CDATA keyword,
    // and CDATA with no '[' after it.
    EXPECT_FALSE(Document("<a><!- x --></a>"));
    EXPECT_FALSE(Document("<a><![CDATX[x]]></a>"));
    EXPECT_FALSE(Document("<a><![CDATA x]]></a>"));
}

TEST(XmlReader, ASecondTopLevelElementIsNoDocument)
{
    EXPECT_FALSE(Document("<a/><b/>"));
    // Instructions, comments and blanks before and after the one root are accepted.
    EXPECT_TRUE(Document("<?x?><!-- c --><a/>  <!-- d -->\n"));
    // Text outside the root is not kept.
    const auto root = Document("before<a>in</a>after");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetText(), u"in");
}

TEST(XmlReader, DeepNestingNeedsNoStack)
{
    // The depth is large enough that processing it by recursion could exhaust the stack. Both
    // parsing and freeing the tree are exercised.
    constexpr int kDepth = 200000;
    std::string text;
    for (int i = 0; i < kDepth; ++i)
        text += "<e>";
    for (int i = 0; i < kDepth; ++i)
        text += "</e>";
    auto root = Raw(text);
    ASSERT_TRUE(root);
    // The count starts at 1 for the root and follows the first child down to the innermost
    // element.
    int depth = 1;
    for (const XmlNode* node = root.get(); !node->children.empty(); node = node->children[0].get())
        ++depth;
    EXPECT_EQ(depth, kDepth);
    root.reset(); // and freeing it needs none either
}

TEST(XmlReader, TheQueries)
{
    // The second pos repeats x, the first and second pos have texts between them, and the last pos
    // has no attributes.
    const auto root = Document("<system><pos name='A' x='1'/>hello<pos name='B' x='2' x='3'/>"
                               "<other/>world<pos/></system>");
    ASSERT_TRUE(root);
    ASSERT_NE(root->FindChild(u"pos"), nullptr);
    EXPECT_EQ(root->FindChild(u"pos")->FindAttribute(u"name")->value, u"A");
    EXPECT_EQ(root->FindChild(u"POS"), nullptr); // case counts
    EXPECT_EQ(root->FindChild(u"missing"), nullptr);
    const auto all = root->FindChildren(u"pos");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]->FindAttribute(u"x")->value, u"2"); // duplicates kept, the first found
    // All three attributes are kept: name, x and x.
    EXPECT_EQ(all[1]->attributes.size(), 3u);
    EXPECT_EQ(all[2]->FindAttribute(u"x"), nullptr);
    EXPECT_EQ(all[0]->parent, root.get());
    // GetText joins the direct text children with no separator: "hello" + "world".
    EXPECT_EQ(root->GetText(), u"helloworld");
    // An element with no text gives an empty string, not an error.
    EXPECT_EQ(all[0]->GetText(), u"");
}

TEST(XmlReader, HandlersSeeEventsInOrderAndCanStop)
{
    // Every handler returns the result of Add, and a handler that returns false stops the parse.
    // The default stopAfter of 100 is never reached in the first run.
    struct Log {
        std::vector<std::u16string> events;
        std::size_t stopAfter = 100;
        bool Add(std::u16string event)
        {
            events.push_back(std::move(event));
            // With stopAfter 3, the third event returns false.
            return events.size() < stopAfter;
        }
    } log;
    Handlers handlers;
    handlers.startDocument = [](void* u) { return static_cast<Log*>(u)->Add(u"doc"); };
    handlers.text = [](void* u, std::u16string_view t) { return static_cast<Log*>(u)->Add(u"text " + std::u16string(t)); };
    handlers.startElement = [](void* u, std::u16string_view n, const AttributeList& a) {
        return static_cast<Log*>(u)->Add(u"start " + std::u16string(n) + u" " +
                                         kestrel::Utf8ToUtf16(std::to_string(a.size())));
    };
    handlers.endElement = [](void* u, std::u16string_view n) { return static_cast<Log*>(u)->Add(u"end " + std::u16string(n)); };
    const std::string text = "<a k='v'>x<b/></a>";
    // The text is plain ASCII, which is the same in CP932, so it needs no conversion.
    CMemoryReaderSJIS reader(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(Parse(reader, handlers, &log, kParseTrimmed), kParseSuccess);
    // The start events carry the number of attributes: a has 1 and b has 0. The empty-element tag
    // b still gives both a start and an end.
    EXPECT_EQ(log.events, (std::vector<std::u16string>{u"doc", u"start a 1", u"text x", u"start b 0", u"end b", u"end a"}));

    log = Log{};
    log.stopAfter = 3;
    // A new reader, so the second parse starts again from the first byte.
    CMemoryReaderSJIS again(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // Parsing stops after "doc", "start a 1" and "text x": the handler that returned false is the
    // last one called.
    EXPECT_EQ(Parse(again, handlers, &log, kParseTrimmed), kParseStopped);
    EXPECT_EQ(log.events.size(), 3u);
}

TEST(XmlReader, CodePage932Characters)
{
    // The length of 5 leaves out the literal's closing 0 byte, so the input ends right after the
    // lead byte 0x82.
    CMemoryReaderSJIS reader(reinterpret_cast<const std::uint8_t*>("\x82\xa0" "a\xb1\x82"), 5);
    EXPECT_EQ(reader.Read(), u'あ');
    EXPECT_EQ(reader.Read(), u'a');
    EXPECT_EQ(reader.Read(), u'ｱ'); // half-width katakana
    EXPECT_EQ(reader.Read(), 0);    // a lead byte at the end ends the input
    // Once the input has ended, Read keeps returning 0.
    EXPECT_EQ(reader.Read(), 0);
}

} // namespace
} // namespace XML
