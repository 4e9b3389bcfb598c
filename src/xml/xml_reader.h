// The reader of config.xml: a character source over code page 932 bytes, an
// event parser with a table of handlers, and a document builder with the
// queries the screens use.
//
// It reads the subset of XML the game's data uses, with the leniencies those
// files rely on: an attribute value also ends at a line break, unknown and
// numeric character references read as "?", an end tag closes the open
// element whatever its name, text is gathered line by line and (in the
// trimmed mode the game uses) each line is trimmed and blank lines dropped.
// Besides elements and text it knows comments, processing instructions,
// CDATA sections and a DOCTYPE with an internal subset of entity
// declarations; every other markup declaration, a DOCTYPE without an
// internal subset and a second top-level element are syntax errors.
//
// Nothing recurses per element: deeply nested documents cost heap, not stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace XML {

// A character source: the next UTF-16 code unit, or 0 at the end.
class IReader {
public:
    virtual ~IReader() = default;
    virtual char16_t Read() = 0;
};

// Code page 932 bytes: a lead byte and its trail byte give one unit, any
// other byte one unit. A lead byte at the very end, and a 0 byte, end the
// input.
class CMemoryReaderSJIS final : public IReader {
public:
    CMemoryReaderSJIS(const std::uint8_t* bytes, std::size_t size) : m_next(bytes), m_left(size) {}
    char16_t Read() override;

private:
    const std::uint8_t* m_next;
    std::size_t m_left;
};

struct Attribute {
    std::u16string name;
    std::u16string value;
    bool operator==(const Attribute&) const = default;
};
using AttributeList = std::vector<Attribute>;

// Each handler may be absent; each returns true to go on, false to stop.
struct Handlers {
    bool (*startDocument)(void* user) = nullptr;
    bool (*text)(void* user, std::u16string_view text) = nullptr;
    bool (*startElement)(void* user, std::u16string_view name, const AttributeList& attributes) = nullptr;
    bool (*endElement)(void* user, std::u16string_view name) = nullptr;
    // A processing instruction or a comment, its whole text.
    bool (*instruction)(void* user, std::u16string_view text) = nullptr;
};

inline constexpr int kParseTrimmed = 0x1;

enum ParseResult : int {
    kParseSuccess = 0,
    kParseStopped = 1,     // a handler returned false
    kParseSyntaxError = 2,
};

int Parse(IReader& source, const Handlers& handlers, void* user, int flags);

class XmlNode {
public:
    enum Kind : std::int32_t { kElement = 0, kText = 1 };

    XmlNode() = default;
    // Frees the subtree without recursing.
    ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // The first child with exactly that name, or none.
    const XmlNode* FindChild(std::u16string_view name) const;
    // Every child with that name, in document order.
    std::vector<const XmlNode*> FindChildren(std::u16string_view name) const;
    // The texts of the text children, in order.
    std::u16string GetText() const;
    // The first attribute with that name, or none.
    const Attribute* FindAttribute(std::u16string_view name) const;

    XmlNode* parent = nullptr;
    std::int32_t kind = kElement;
    std::u16string name;
    AttributeList attributes;
    std::vector<std::unique_ptr<XmlNode>> children;
    std::u16string text;
};

// The document's root element, or none on a syntax error (or a second
// top-level element). Flags: kParseTrimmed.
std::unique_ptr<XmlNode> ParseDocument(const std::uint8_t* bytes, std::size_t size, int flags);

} // namespace XML
