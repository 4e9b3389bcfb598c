// The reader beside libexpat (used by this test only) on generated
// well-formed documents within what both read alike: elements, attributes
// in either quote, predefined references, comments, processing instructions,
// a DOCTYPE with entity declarations, Japanese text and names. The trees are
// compared after expat's text has been trimmed line by line as the reader
// trims it.
#include "core/cp932.h"
#include "core/text.h"
#include "xml/xml_reader.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace XML {
namespace {

// A tree both sides build: "E name a=v ..." and "T text" lines, nested by
// indentation.
struct Tree {
    // Each entry is one node, indented two spaces per level; the test compares the two vectors
    // entry by entry, so order, depth and every character must agree.
    std::vector<std::string> lines;
    // A depth of 2 puts four spaces before the line, giving for example "    T text".
    void Add(int depth, const std::string& line) { lines.push_back(std::string(std::size_t(depth) * 2, ' ') + line); }
};

// The reader holds names and text as UTF-16; converting them to UTF-8 lets them be compared with
// expat's UTF-8 strings byte for byte.
std::string Utf8(std::u16string_view text)
{
    return kestrel::Utf16ToUtf8(text);
}

// Walks in document order. Children are pushed last to first, so the first child is popped next:
// for a node with children b and c, c goes on the stack first and b comes off first. This matches
// the order in which expat's callbacks arrive.
void Flatten(const XmlNode& node, int depth, Tree& tree)
{
    // Iterative, as the trees may be deep.
    std::vector<std::pair<const XmlNode*, int>> stack{{&node, depth}};
    while (!stack.empty()) {
        auto [current, level] = stack.back();
        stack.pop_back();
        // A text node has no children to visit, so it gives one "T" line and the walk moves on.
        if (current->kind == XmlNode::kText) {
            tree.Add(level, "T " + Utf8(current->text));
            continue;
        }
        std::string line = "E " + Utf8(current->name);
        // Attributes are written in the order the node stores them, so that order has to match the
        // order expat reports them in.
        for (const Attribute& a : current->attributes)
            line += " " + Utf8(a.name) + "=" + Utf8(a.value);
        tree.Add(level, line);
        for (auto it = current->children.rbegin(); it != current->children.rend(); ++it)
            stack.emplace_back(it->get(), level + 1);
    }
}

// Text as the reader's trimmed mode keeps it: each line trimmed of tabs,
// spaces, blank lines dropped, the rest joined with line breaks.
std::string TrimLines(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // npos means the line is empty or holds only spaces and tabs. Such a line is dropped and
        // adds no line break. For example, "\n   first line   \n\n      second" becomes "first
        // line\nsecond".
        const auto begin = line.find_first_not_of(" \t");
        // getline splits only at '\n', so a '\r' stays in the line and is not trimmed.
        if (begin == std::string::npos)
            continue;
        const auto end = line.find_last_not_of(" \t");
        if (!out.empty())
            out += '\n';
        out += line.substr(begin, end - begin + 1);
    }
    return out;
}

// Turns expat's callbacks into the same Tree shape. Text arrives through Text, possibly in several
// pieces, and is buffered in pending. It is written as one "T" line only when the next tag,
// comment or instruction arrives, because the reader also splits text at every piece of markup.
struct ExpatBuilder {
    Tree tree;
    // The number of elements open at the moment. Start writes its line at this depth and then
    // increases it; End decreases it.
    int depth = 0;
    std::string pending;

    void Flush()
    {
        const std::string text = TrimLines(pending);
        pending.clear();
        // Text outside the root (depth 0) is left out, as the reader leaves it out. Text that
        // trims to nothing, such as a line break between tags, gives no line.
        if (!text.empty() && depth > 0)
            tree.Add(depth, "T " + text);
    }
    static void Start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& b = *static_cast<ExpatBuilder*>(user);
        // The text before the tag is flushed first, so its line comes before the element's line,
        // at the parent's depth.
        b.Flush();
        std::string line = std::string("E ") + name;
        // expat passes attributes as alternating name and value pointers, with a null pointer
        // after the last pair.
        for (int i = 0; attributes[i]; i += 2)
            line += std::string(" ") + attributes[i] + "=" + attributes[i + 1];
        b.tree.Add(b.depth, line);
        ++b.depth;
    }
    static void End(void* user, const XML_Char*)
    {
        auto& b = *static_cast<ExpatBuilder*>(user);
        // The flush comes before the decrement, so text just before the end tag is placed one
        // level below the closing element, as its child.
        b.Flush();
        --b.depth;
    }
    static void Text(void* user, const XML_Char* text, int length)
    {
        // expat's text is not null-terminated, so the length given is used.
        static_cast<ExpatBuilder*>(user)->pending.append(text, static_cast<std::size_t>(length));
    }
    // A comment or instruction ends the current run of text, so the text on either side becomes
    // two separate "T" lines.
    static void Markup(void* user, const XML_Char*) { static_cast<ExpatBuilder*>(user)->Flush(); }
    static void Instruction(void* user, const XML_Char*, const XML_Char*) { static_cast<ExpatBuilder*>(user)->Flush(); }
};

// Returns nullopt if expat rejects the document. The parser is freed before the result is checked,
// so it is released on both paths.
std::optional<Tree> ExpatTree(const std::string& utf8)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    ExpatBuilder builder;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &ExpatBuilder::Start, &ExpatBuilder::End);
    XML_SetCharacterDataHandler(parser, &ExpatBuilder::Text);
    XML_SetCommentHandler(parser, &ExpatBuilder::Markup);
    XML_SetProcessingInstructionHandler(parser, &ExpatBuilder::Instruction);
    // The final argument 1 marks this call as the whole input, so expat also reports an element
    // left unclosed at the end.
    const bool ok = XML_Parse(parser, utf8.data(), static_cast<int>(utf8.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok)
        return std::nullopt;
    return builder.tree;
}

// The reader takes CP932 bytes, so the UTF-8 text goes through UTF-16 into CP932 first.
// kParseTrimmed gives the line-trimmed text that TrimLines reproduces on expat's side.
std::optional<Tree> OurTree(const std::string& utf8)
{
    const std::string bytes = kestrel::Utf16ToCp932(kestrel::Utf8ToUtf16(utf8));
    const auto root = ParseDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kParseTrimmed);
    if (!root)
        return std::nullopt;
    Tree tree;
    // The root starts at depth 0, as expat's first Start call does.
    Flatten(*root, 0, tree);
    return tree;
}

// A random well-formed document within the common subset.
class Generator {
public:
    // mt19937 with a fixed seed gives the same sequence on every run, so a seed printed by a
    // failing test rebuilds the same document.
    explicit Generator(std::uint32_t seed) : m_random(seed) {}

    std::string Document()
    {
        std::string out;
        // Clearing keeps Text from referring to entities that are not declared in this document.
        m_entities.clear();
        if (Chance(3)) {
            out += "<!DOCTYPE root [\n";
            for (int i = 0, n = Pick(1, 3); i < n; ++i) {
                const std::string name = "ent" + std::to_string(i);
                // The names are ent0 to ent2, at most three. Values come from Words and may
                // themselves hold predefined references.
                out += "  <!ENTITY " + name + " \"" + Words(1, 2) + "\">\n";
                m_entities.push_back(name);
            }
            out += "]>\n";
        }
        if (Chance(3))
            out += "<?meta data?>\n";
        // There is exactly one root element, followed by an optional line break that both parsers
        // skip.
        Element(out, 0);
        out += Chance(2) ? "\n" : "";
        return out;
    }

private:
    // uniform_int_distribution includes both ends, so Pick(1, 3) gives 1, 2 or 3.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // Chance(4) is true once in four calls on average.
    bool Chance(int oneIn) { return Pick(1, oneIn) == 1; }

    std::string Name()
    {
        // The names include a colon and Japanese names, which both parsers accept. There is no '-'
        // or '.', which the reader refuses. Pick(0, 9) covers all ten entries.
        static const char* const names[] = {"system", "title", "cg", "page", "pos", "a", "B_2", "x:y", "名前", "設定"};
        return names[Pick(0, 9)];
    }

    std::string Words(int low, int high)
    {
        // Besides plain words, there are the five predefined references and a bare '>', which is
        // allowed in both text and attribute values. There is no bare '<' or '&', and nothing that
        // contains "--".
        static const char* const words[] = {"first", "line", "風", "の", "強い", "夜", "A", "b2", "&lt;", "&gt;",
            "&amp;", "&quot;", "&apos;", "x>y", "1,2"};
        std::string out;
        for (int i = 0, n = Pick(low, high); i < n; ++i) {
            if (i)
                out += ' ';
            out += words[Pick(0, 14)];
        }
        return out;
    }

    // Builds one to three lines. Each has 0 to 3 leading spaces or tabs, optional words, an
    // optional entity reference and 0 to 2 trailing spaces. A line can end up blank, and trimming
    // then drops it.
    std::string Text()
    {
        std::string out;
        for (int line = 0, n = Pick(1, 3); line < n; ++line) {
            // All the leading blanks of one line are of a single kind, all spaces or all tabs.
            out += std::string(std::size_t(Pick(0, 3)), Chance(2) ? ' ' : '\t');
            if (!Chance(4))
                out += Words(1, 4);
            if (!m_entities.empty() && Chance(3))
                out += "&" + m_entities[std::size_t(Pick(0, int(m_entities.size()) - 1))] + ";";
            out += std::string(std::size_t(Pick(0, 2)), ' ');
            if (line + 1 < n)
                out += '\n';
        }
        return out;
    }

    void Element(std::string& out, int depth)
    {
        const std::string name = Name();
        out += "<" + name;
        // The attribute names k0, k1, k2 are always distinct, because XML forbids a repeated
        // attribute and expat would reject it.
        for (int i = 0, n = Pick(0, 3); i < n; ++i) {
            const char quote = Chance(2) ? '"' : '\'';
            // Words joins with spaces only, so a value never holds the tab or line break at which
            // the reader ends a value.
            std::string value = Words(0, 2);
            // A quote of the other kind may stand inside.
            if (Chance(4))
                value += quote == '"' ? "'" : "\"";
            out += " k" + std::to_string(i) + "=" + quote + value + quote;
        }
        // The depth cap of 5 keeps documents small. Past it, every element is written as an
        // empty-element tag.
        if (depth >= 5 || Chance(4)) {
            out += Chance(2) ? "/>" : " />";
            return;
        }
        out += ">";
        for (int i = 0, n = Pick(0, 4); i < n; ++i) {
            // The choice is one of six: 0 and 1 give a child element, 2 a comment, 3 an
            // instruction, and 4 and 5 give text.
            switch (Pick(0, 5)) {
            case 0:
            case 1:
                Element(out, depth + 1);
                break;
            case 2:
                out += "<!-- " + Words(0, 3) + " -->";
                break;
            case 3:
                // The reader ends an instruction at its first '>'.
                out += "<?pi data " + std::to_string(Pick(0, 99)) + "?>";
                break;
            default:
                out += Text();
                break;
            }
            // The optional line break is text holding only blanks, which trimming removes on both
            // sides.
            if (Chance(2))
                out += "\n";
        }
        out += "</" + name + ">";
    }

    std::mt19937 m_random;
    std::vector<std::string> m_entities;
};

TEST(XmlBesideExpat, GeneratedDocumentsGiveTheSameTrees)
{
    // The ASSERTs leave the test at the first failure, so a count of 2000 shows that every seed
    // was compared.
    int compared = 0;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        const std::string document = Generator(seed).Document();
        const std::optional<Tree> theirs = ExpatTree(document);
        // If expat fails here, the generator has produced a document that is not well-formed,
        // which says nothing about the reader.
        ASSERT_TRUE(theirs) << "not well-formed, seed " << seed << ":\n" << document;
        const std::optional<Tree> ours = OurTree(document);
        ASSERT_TRUE(ours) << "seed " << seed << ":\n" << document;
        ASSERT_EQ(ours->lines, theirs->lines) << "seed " << seed << ":\n" << document;
        ++compared;
    }
    EXPECT_EQ(compared, 2000);
}

} // namespace
} // namespace XML
