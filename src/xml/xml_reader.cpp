/*
 * Parses XML from UTF-16 units pulled one at a time from an IReader, turns it into handler calls,
 * and builds an XmlNode tree from those calls. XmlParser::Run gathers text into m_line until a
 * line break or '<'. CloseLine folds each line into m_gathered, which is reported just before the
 * next markup is handled. m_depth is raised at every '<' and lowered by every markup that does not
 * leave an element open, so it always equals the number of open elements. ParseDocument wires
 * Builder's static functions into the handler table, with the Builder itself as the user pointer,
 * over a CMemoryReaderSJIS.
 */
#include "xml/xml_reader.h"

#include "core/cp932.h"

namespace XML {

namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kLf = u'\n';
constexpr char16_t kCr = u'\r';

// Any unit at or above 256 counts, so Japanese names read whole. '-' and '.' do not count: "<a-b>"
// reads the name "a", passes over '-', takes "b" as an attribute name, then fails because '=' is
// missing.
bool IsNameChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
           c == u':' || c >= 256;
}

// Between tokens.
bool IsSpace(char16_t c)
{
    return c == kTab || c == kLf || c == kCr || c == u' ';
}

// In trimming, and in the test for lines of nothing but blanks.
bool IsTrimmed(char16_t c)
{
    // Unlike IsSpace, a lone CR is not trimmed, so a line holding only a CR passes CloseLine's
    // blank test and is kept.
    return c == kTab || c == kLf || c == u' ';
}

// Returns a view into text, so the string must outlive it; CloseLine uses the view before it
// clears m_line.
std::u16string_view Trim(std::u16string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// How one step of the parse ended.
enum class Step { Continue, Stopped, SyntaxError };

class XmlParser {
public:
    XmlParser(IReader& source, const Handlers& handlers, void* user, int flags)
        : m_source(source), m_handlers(handlers), m_user(user), m_trimmed((flags & kParseTrimmed) != 0)
    {
        // The five predefined entities go in first. Because a later definition of a known name is
        // dropped, a DOCTYPE cannot replace them.
        for (const auto& [name, text] : {std::pair{u"lt", u"<"}, std::pair{u"gt", u">"}, std::pair{u"amp", u"&"},
                 std::pair{u"quot", u"\""}, std::pair{u"apos", u"'"}})
            m_entities.emplace_back(name, text);
    }

    int Run()
    {
        // A startDocument handler that returns false ends the parse before any input is read.
        if (m_handlers.startDocument && !m_handlers.startDocument(m_user))
            return kParseStopped;
        for (;;) {
            const char16_t c = Get();
            // 0 ends the input. Text still held in m_line or m_gathered is never reported, and the
            // parse succeeds only if no element is left open.
            if (c == 0)
                return m_depth == 0 ? kParseSuccess : kParseSyntaxError;
            Step step = Step::Continue;
            if (c == u'&') {
                // Entity text joins the current line, so it is trimmed and gathered like literal
                // text.
                step = AppendEntity(m_line);
            } else if (c == kLf) {
                // Only LF closes a line; a lone CR from Get falls through and is kept as text.
                CloseLine(true);
            } else if (c == u'<') {
                CloseLine(false);
                // Text before the first start tag is dropped. Gathered text is reported only here,
                // when the next '<' arrives.
                if (m_elementStarted && !m_gathered.empty())
                    step = Report(m_handlers.text, m_gathered);
                m_gathered.clear();
                // Each Markup branch other than an open start tag undoes this increment. An end
                // tag takes off two, one for its own '<' and one for the start tag it closes.
                ++m_depth;
                // If the text handler stopped the parse, the markup is not read and Run returns
                // kParseStopped.
                if (step == Step::Continue)
                    step = Markup();
            } else {
                m_line += c;
            }
            if (step == Step::Stopped)
                return kParseStopped;
            if (step == Step::SyntaxError)
                return kParseSyntaxError;
        }
    }

private:
    // --- characters -----------------------------------------------------------

    char16_t Next()
    {
        // Units that were put back come out last in, first out.
        if (!m_pushed.empty()) {
            const char16_t c = m_pushed.back();
            m_pushed.pop_back();
            return c;
        }
        return m_source.Read();
    }

    // CR LF reads as LF; a lone CR stays CR.
    char16_t Get()
    {
        const char16_t c = Next();
        if (c != kCr)
            return c;
        const char16_t following = Next();
        if (following == kLf)
            return kLf;
        // The unit after the CR may be 0; pushing it back lets the next read still see the end of
        // the input.
        Unget(following);
        return kCr;
    }

    void Unget(char16_t c) { m_pushed.push_back(c); }

    void SkipSpace()
    {
        char16_t c;
        do {
            c = Get();
        } while (IsSpace(c));
        // The first non-space unit, even 0, is left for the caller.
        Unget(c);
    }

    std::u16string ReadName()
    {
        std::u16string name;
        for (char16_t c = Get();; c = Get()) {
            if (!IsNameChar(c)) {
                Unget(c);
                return name;
            }
            name += c;
        }
    }

    // After '&': the entity's text, or "?" for a name the table does not hold.
    Step AppendEntity(std::u16string& out)
    {
        std::u16string name;
        // Everything up to ';' is the name, including '<' or spaces. "&#65;" therefore looks up
        // "#65" and reads as "?". Input that ends before ';' is a syntax error.
        for (char16_t c = Get(); c != u';'; c = Get()) {
            if (c == 0)
                return Step::SyntaxError;
            name += c;
        }
        for (const auto& [known, text] : m_entities) {
            if (known == name) {
                out += text;
                return Step::Continue;
            }
        }
        out += u'?';
        return Step::Continue;
    }

    // A quoted value after its opening quote: up to the closing quote, or a
    // tab, line break or the end, whichever comes first (each consumed).
    Step ReadQuoted(char16_t quote, std::u16string& value)
    {
        for (;;) {
            const char16_t c = Get();
            // The terminator is consumed. At the end of input this still returns Continue; callers
            // then see 0 on their next read, because the memory reader keeps returning 0 once it
            // is exhausted.
            if (c == quote || c == kTab || c == kLf || c == kCr || c == 0)
                return Step::Continue;
            if (c == u'&') {
                if (AppendEntity(value) == Step::SyntaxError)
                    return Step::SyntaxError;
                continue;
            }
            value += c;
        }
    }

    // --- text --------------------------------------------------------------------

    void CloseLine(bool atLineBreak)
    {
        // Trimmed: the lines "  a " and " b" give "a\nb". Untrimmed, the same two lines ended by
        // LF give "  a \n b\n". In both modes a line of blanks is dropped.
        if (m_trimmed) {
            const std::u16string_view trimmed = Trim(m_line);
            if (!trimmed.empty()) {
                if (!m_gathered.empty())
                    m_gathered += kLf;
                m_gathered += trimmed;
            }
        } else {
            if (atLineBreak)
                m_line += kLf;
            if (!Trim(m_line).empty())
                m_gathered += m_line;
        }
        m_line.clear();
    }

    template <class Handler, class... Args>
    Step Report(Handler handler, const Args&... args)
    {
        // An absent handler counts as "go on".
        if (handler && !handler(m_user, args...))
            return Step::Stopped;
        return Step::Continue;
    }

    // --- markup --------------------------------------------------------------------

    Step Markup()
    {
        const char16_t c = Get();
        switch (c) {
        // A '<' as the very last unit.
        case 0:
            return Step::SyntaxError;
        case u'?':
            return Instruction();
        case u'!':
            return Declaration();
        case u'/':
            return EndTag();
        default:
            // Put back so that StartTag reads the name from its first unit.
            Unget(c);
            return StartTag();
        }
    }

    Step Instruction()
    {
        // The text runs to the first '>', even one inside quotes.
        std::u16string text = u"<?";
        for (;;) {
            const char16_t c = Get();
            if (c == 0)
                return Step::SyntaxError;
            text += c;
            if (c == u'>')
                break;
        }
        // Balances the '<' counted in Run.
        --m_depth;
        return Report(m_handlers.instruction, std::u16string_view(text));
    }

    Step Declaration()
    {
        const char16_t c = Get();
        // "<!-" followed by anything other than '-' is an error.
        if (c == u'-')
            return Get() == u'-' ? Comment() : Step::SyntaxError;
        if (c == u'[')
            return CData();
        Unget(c);
        if (ReadName() != u"DOCTYPE")
            return Step::SyntaxError; // no other declaration is supported
        SkipSpace();
        if (ReadName().empty())
            return Step::SyntaxError;
        SkipSpace();
        if (Get() != u'[')
            return Step::SyntaxError; // a DOCTYPE without an internal subset is not supported
        return InternalSubset();
    }

    Step Comment()
    {
        std::u16string text = u"<!--";
        for (;;) {
            const char16_t c = Get();
            if (c == 0)
                return Step::SyntaxError;
            text += c;
            // Requiring at least 7 units keeps "-->" from overlapping the opening "<!--". "<!-->"
            // and "<!--->" do not close; "<!---->" is the shortest comment.
            if (c == u'>' && text.size() >= 7 && text.compare(text.size() - 3, 3, u"-->") == 0)
                break;
        }
        --m_depth;
        return Report(m_handlers.instruction, std::u16string_view(text));
    }

    Step CData()
    {
        // ReadName stops at '[', which is not a name unit, so "<![CDATA[" passes here.
        if (ReadName() != u"CDATA" || Get() != u'[')
            return Step::SyntaxError;
        std::u16string text;
        for (;;) {
            const char16_t c = Get();
            if (c == 0)
                return Step::SyntaxError;
            // '&' starts an entity reference here, just as it does in text.
            if (c == u'&') {
                if (AppendEntity(text) == Step::SyntaxError)
                    return Step::SyntaxError;
                continue;
            }
            text += c;
            // The "]]>" is cut off. The section is reported straight to the text handler, not
            // through m_gathered, so it is reported even before the first start tag.
            if (c == u'>' && text.size() >= 3 && text.compare(text.size() - 3, 3, u"]]>") == 0) {
                text.resize(text.size() - 3);
                break;
            }
        }
        --m_depth;
        return Report(m_handlers.text, std::u16string_view(text));
    }

    Step InternalSubset()
    {
        for (;;) {
            SkipSpace();
            char16_t c = Get();
            if (c == 0)
                return Step::SyntaxError;
            // "]" followed by ">" closes the DOCTYPE, and the decrement balances its '<'.
            if (c == u']') {
                SkipSpace();
                if (Get() != u'>')
                    return Step::SyntaxError;
                --m_depth;
                return Step::Continue;
            }
            if (c != u'<' || Get() != u'!')
                return Step::SyntaxError;
            c = Get();
            // Here a comment is "<!-" and anything up to the first '>'; no "-->" is required.
            if (c == u'-') {
                // A comment: everything up to the next '>'.
                do {
                    c = Get();
                    if (c == 0)
                        return Step::SyntaxError;
                } while (c != u'>');
                continue;
            }
            Unget(c);
            if (ReadName() != u"ENTITY")
                return Step::SyntaxError;
            SkipSpace();
            std::u16string name = ReadName();
            if (name.empty())
                return Step::SyntaxError;
            SkipSpace();
            const char16_t quote = Get();
            if (quote != u'"' && quote != u'\'')
                return Step::SyntaxError;
            std::u16string value;
            // A tab or line break also ends the value; the value read so far is kept.
            if (ReadQuoted(quote, value) == Step::SyntaxError)
                return Step::SyntaxError;
            SkipSpace();
            if (Get() != u'>')
                return Step::SyntaxError;
            // The first definition wins.
            bool known = false;
            for (const auto& entity : m_entities)
                known = known || entity.first == name;
            // Names already held, the predefined ones included, keep their first text.
            if (!known)
                m_entities.emplace_back(std::move(name), std::move(value));
        }
    }

    Step EndTag()
    {
        SkipSpace();
        const std::u16string name = ReadName();
        if (name.empty() || Get() != u'>')
            return Step::SyntaxError;
        // For example, "<a></a>" goes 0 to 1 at "<a" and 1 to 2 at "</", then drops by two back to
        // 0.
        m_depth -= 2;
        return Report(m_handlers.endElement, std::u16string_view(name));
    }

    Step StartTag()
    {
        // Spaces after '<' are allowed, so "< a>" is accepted.
        SkipSpace();
        const std::u16string name = ReadName();
        if (name.empty())
            return Step::SyntaxError;
        // Set once and never reset; from then on gathered text is reported.
        m_elementStarted = true;
        AttributeList attributes;
        for (;;) {
            SkipSpace();
            const char16_t c = Get();
            if (c == 0)
                return Step::SyntaxError;
            if (c == u'>')
                return Report(m_handlers.startElement, std::u16string_view(name), attributes);
            if (c == u'/') {
                if (Get() != u'>')
                    return Step::SyntaxError;
                // A self-closing tag leaves no element open, which balances its '<'.
                --m_depth;
                // endElement is not reported when startElement stopped the parse.
                if (Report(m_handlers.startElement, std::u16string_view(name), attributes) == Step::Stopped)
                    return Step::Stopped;
                return Report(m_handlers.endElement, std::u16string_view(name));
            }
            if (!IsNameChar(c))
                continue; // anything else between attributes is passed over
            Unget(c);
            Attribute attribute;
            attribute.name = ReadName();
            SkipSpace();
            if (Get() != u'=')
                return Step::SyntaxError;
            SkipSpace();
            const char16_t quote = Get();
            if (quote != u'"' && quote != u'\'')
                return Step::SyntaxError;
            if (ReadQuoted(quote, attribute.value) == Step::SyntaxError)
                return Step::SyntaxError;
            // Each attribute name is non-empty, because its first unit passed IsNameChar.
            attributes.push_back(std::move(attribute));
        }
    }

    IReader& m_source;
    const Handlers& m_handlers;
    void* m_user;
    bool m_trimmed;
    // Units put back by Unget, read again before the source.
    std::vector<char16_t> m_pushed;
    // Entity names paired with their replacement text, searched in order.
    std::vector<std::pair<std::u16string, std::u16string>> m_entities;
    std::int32_t m_depth = 0;
    bool m_elementStarted = false;
    // The line being read, before CloseLine folds it in.
    std::u16string m_line;
    // Text since the last markup, waiting for the next '<'.
    std::u16string m_gathered;
};

// --- the document builder ----------------------------------------------------------

struct Builder {
    std::unique_ptr<XmlNode> root;
    // Raw pointers into the tree that root owns, with the innermost open element last.
    std::vector<XmlNode*> open;

    static bool Text(void* user, std::u16string_view text)
    {
        auto& b = *static_cast<Builder*>(user);
        // Text outside every element, which the parser can report from CDATA, is dropped.
        if (b.open.empty())
            return true;
        auto node = std::make_unique<XmlNode>();
        node->kind = XmlNode::kText;
        node->text = text;
        node->parent = b.open.back();
        b.open.back()->children.push_back(std::move(node));
        return true;
    }

    static bool StartElement(void* user, std::u16string_view name, const AttributeList& attributes)
    {
        auto& b = *static_cast<Builder*>(user);
        auto node = std::make_unique<XmlNode>();
        node->name = name;
        node->attributes = attributes;
        // Taken before the move, which empties node.
        XmlNode* raw = node.get();
        if (!b.open.empty()) {
            node->parent = b.open.back();
            b.open.back()->children.push_back(std::move(node));
        } else if (b.root) {
            // Returning false makes Parse return kParseStopped, so ParseDocument returns null.
            return false; // a second top-level element: no document
        } else {
            b.root = std::move(node);
        }
        b.open.push_back(raw);
        return true;
    }

    static bool EndElement(void* user, std::u16string_view)
    {
        auto& b = *static_cast<Builder*>(user);
        // An end with nothing open is ignored.
        if (!b.open.empty())
            b.open.pop_back();
        return true;
    }
};

} // namespace

char16_t CMemoryReaderSJIS::Read()
{
    if (m_left == 0)
        return 0;
    const unsigned char byte = *m_next;
    if (kestrel::IsCp932LeadByte(byte)) {
        // A lead byte as the last byte ends the input. m_left is cleared so that every later read
        // also returns 0.
        if (m_left < 2) {
            m_left = 0;
            return 0;
        }
        const char16_t unit = kestrel::Cp932PairToUtf16(byte, m_next[1]);
        m_next += 2;
        m_left -= 2;
        return unit;
    }
    ++m_next;
    --m_left;
    // A 0 byte comes back as 0, which the parser takes as the end of the input.
    return byte < 0x80 ? static_cast<char16_t>(byte) : kestrel::Cp932ByteToUtf16(byte);
}

int Parse(IReader& source, const Handlers& handlers, void* user, int flags)
{
    XmlParser parser(source, handlers, user, flags);
    return parser.Run();
}

XmlNode::~XmlNode()
{
    // Each popped node has its children moved into pending before it is destroyed. Its own
    // destructor then finds no children, so recursion stays one level deep at any nesting depth.
    std::vector<std::unique_ptr<XmlNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children)
            pending.push_back(std::move(child));
        node->children.clear();
    }
}

const XmlNode* XmlNode::FindChild(std::u16string_view childName) const
{
    for (const auto& child : children) {
        // Text nodes are skipped even though their names are empty.
        if (child->kind == kElement && child->name == childName)
            return child.get();
    }
    return nullptr;
}

std::vector<const XmlNode*> XmlNode::FindChildren(std::u16string_view childName) const
{
    std::vector<const XmlNode*> found;
    for (const auto& child : children) {
        if (child->kind == kElement && child->name == childName)
            found.push_back(child.get());
    }
    return found;
}

std::u16string XmlNode::GetText() const
{
    std::u16string all;
    for (const auto& child : children) {
        // Only direct text children count; text inside child elements is not included.
        if (child->kind == kText)
            all += child->text;
    }
    return all;
}

const Attribute* XmlNode::FindAttribute(std::u16string_view attributeName) const
{
    for (const Attribute& attribute : attributes) {
        if (attribute.name == attributeName)
            return &attribute;
    }
    return nullptr;
}

std::unique_ptr<XmlNode> ParseDocument(const std::uint8_t* bytes, std::size_t size, int flags)
{
    CMemoryReaderSJIS reader(bytes, size);
    Builder builder;
    Handlers handlers;
    handlers.text = &Builder::Text;
    handlers.startElement = &Builder::StartElement;
    handlers.endElement = &Builder::EndElement;
    // Any result other than kParseSuccess gives null. Input with no element at all parses
    // successfully, and root is then null as well.
    if (Parse(reader, handlers, &builder, flags) != kParseSuccess)
        return nullptr;
    return std::move(builder.root);
}

} // namespace XML
