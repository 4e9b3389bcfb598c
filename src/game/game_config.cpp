/*
 * Turns the bytes of config.xml into a GameConfig and stops at the first missing element or
 * attribute, or the first unreadable number. ParseGameConfig walks the trimmed XML tree from its
 * root with Child, Attribute and NumbersOf. Each of these throws through Fail, so any failed check
 * ends the parse with one message. The system element supplies the names, menu place, credits,
 * music, position tables and backlog faces. The root's cgalbum and sceneplay elements supply the
 * two album layouts through Layout, and ConfigPictures then derives picture names from the parsed
 * counts.
 */
#include "game/game_config.h"

#include "archive/archive.h"
#include "core/exception.h"
#include "core/format.h"
#include "script/variables.h"
#include "xml/xml_reader.h"

#include <optional>

namespace TextScript {

namespace {

using XML::XmlNode;

[[noreturn]] void Fail(std::u16string_view message)
{
    // Every error is thrown with the file name as its source and as the message prefix, so the
    // message reads "config.xml: " followed by the text passed in.
    kestrel::ThrowException(kConfigFile.data(), u"%s: %s", kConfigFile, message);
}

const XmlNode& Child(const XmlNode& parent, std::u16string_view path, std::u16string_view name)
{
    // An empty path means the parent is the root, so the message names the element alone;
    // otherwise it names path/name.
    const XmlNode* child = parent.FindChild(name);
    if (!child && path.empty())
        Fail(kestrel::Format(u"要素 %s がありません。", name));
    if (!child)
        Fail(kestrel::Format(u"要素 %s/%s がありません。", path, name));
    return *child;
}

const std::u16string& Attribute(const XmlNode& element, std::u16string_view path, std::u16string_view name)
{
    // A missing attribute always fails here. A caller that wants a default must apply it to a
    // value that was read, as Layout does for width and height.
    const XML::Attribute* attribute = element.FindAttribute(name);
    if (!attribute)
        Fail(kestrel::Format(u"要素 %s に属性 %s がありません。", path, name));
    return attribute->value;
}

// Integers separated by commas, as "%d,%d,..." reads them: blanks before
// each number, an optional sign, digits. Nothing when one is missing.
std::optional<std::vector<std::int32_t>> Numbers(std::u16string_view text, std::size_t count)
{
    std::vector<std::int32_t> numbers;
    std::size_t at = 0;
    // Text after the last number is never checked. With count 1, "5px" reads as {5}, and "12,-3"
    // with count 2 reads as {12, -3}.
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // From the second number on, the comma must directly follow the previous digits,
            // because blanks are skipped only after the comma; "1 ,2" fails.
            if (at >= text.size() || text[at] != u',')
                return std::nullopt;
            ++at;
        }
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
            ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
            negative = text[at++] == u'-';
        const std::size_t digits = at;
        std::int64_t value = 0;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
            // Clamping at the largest 32-bit value on every step keeps the 64-bit value from
            // overflowing on long digit runs. "99999999999" reads as 2147483647 and "-99999999999"
            // as -2147483647.
            value = std::min<std::int64_t>(value * 10 + (text[at] - u'0'), 0x7FFFFFFF);
            ++at;
        }
        // A sign with no digits after it, or no digits at all, fails the whole read.
        if (at == digits)
            return std::nullopt;
        numbers.push_back(static_cast<std::int32_t>(negative ? -value : value));
    }
    return numbers;
}

std::vector<std::int32_t> NumbersOf(const XmlNode& element, std::u16string_view path, std::u16string_view name,
    std::size_t count)
{
    // The attribute must exist; when only its value is unreadable, the message quotes that value
    // as found.
    const std::u16string& text = Attribute(element, path, name);
    std::optional<std::vector<std::int32_t>> numbers = Numbers(text, count);
    if (!numbers)
        Fail(kestrel::Format(u"要素 %s の属性 %s の値 \"%s\" が読めません。", path, name, text));
    return std::move(*numbers);
}

char16_t KeyOf(std::u16string_view text)
{
    // An empty name gives key 0 rather than failing.
    if (text.empty())
        return 0;
    // Only the first character, passed through VariableTable::UpperCase, becomes the key, so names
    // that start with the same character share one key.
    return VariableTable::UpperCase(text.substr(0, 1))[0];
}

PositionTable Positions(const XmlNode& system, std::u16string_view name)
{
    const std::u16string path = u"system/" + std::u16string(name);
    PositionTable table;
    // The named child of system must exist but may hold no pos elements, which gives an empty
    // table; each pos needs both a name and an x.
    for (const XmlNode* pos : Child(system, u"system", name).FindChildren(u"pos")) {
        const std::u16string where = path + u"/pos";
        table.push_back({KeyOf(Attribute(*pos, where, u"name")), NumbersOf(*pos, where, u"x", 1)[0]});
    }
    return table;
}

PageButton Button(const XmlNode& section, std::u16string_view path, std::u16string_view name)
{
    // The eight numbers fill the button in field order: x, y, width, height, then the normal and
    // the lit cell corners.
    const std::vector<std::int32_t> n = NumbersOf(section, path, name, 8);
    return {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]};
}

AlbumLayout Layout(const XmlNode& root, std::u16string_view name, bool album)
{
    // Passing an empty path makes a missing section report only its own name.
    const XmlNode& section = Child(root, u"", name);
    const std::u16string path(name);
    AlbumLayout layout;
    // A size that does not read as a number keeps the default.
    for (const auto& [attribute, field] : {std::pair{u"width", &layout.width}, std::pair{u"height", &layout.height}}) {
        if (const std::optional<std::vector<std::int32_t>> n = Numbers(Attribute(section, path, attribute), 1))
            *field = (*n)[0];
    }
    // thumbsize gives the lit column's offset first and the row pitch second.
    const std::vector<std::int32_t> thumbs = NumbersOf(section, path, u"thumbsize", 2);
    layout.litOffset = thumbs[0];
    layout.pitch = thumbs[1];
    layout.exit = Button(section, path, u"exit");
    layout.prev = Button(section, path, u"prev");
    layout.next = Button(section, path, u"next");
    for (const XmlNode* page : section.FindChildren(u"page")) {
        std::vector<AlbumEntry> entries;
        for (const XmlNode* cg : page->FindChildren(u"cg")) {
            const std::u16string where = path + u"/page/cg";
            const std::vector<std::int32_t> pos = NumbersOf(*cg, where, u"pos", 2);
            // Only the CG album reads each cg element's text as its picture list; scene replay
            // entries keep an empty one.
            AlbumEntry entry{pos[0], pos[1], Attribute(*cg, where, u"flag"), album ? cg->GetText() : std::u16string()};
            entries.push_back(std::move(entry));
        }
        layout.pages.push_back(std::move(entries));
    }
    // A page with no cg elements is accepted as an empty page, but a section with no page at all
    // fails.
    if (layout.pages.empty())
        Fail(kestrel::Format(u"要素 %s に page がありません。", path));
    return layout;
}

} // namespace

GameConfig ParseGameConfig(std::span<const std::uint8_t> bytes)
{
    // A null root means the bytes did not parse as XML.
    const std::unique_ptr<XmlNode> root = XML::ParseDocument(bytes.data(), bytes.size(), XML::kParseTrimmed);
    if (!root)
        Fail(u"XML として読めません。");
    GameConfig config;
    const XmlNode& system = Child(*root, u"", u"system");
    const XmlNode& name = Child(system, u"system", u"name");
    config.firstName = Attribute(name, u"system/name", u"first");
    config.lastName = Attribute(name, u"system/name", u"last");
    const std::vector<std::int32_t> menu = NumbersOf(Child(system, u"system", u"title"), u"system/title", u"menu", 2);
    config.menuX = menu[0];
    config.menuY = menu[1];
    config.creditCount = NumbersOf(Child(system, u"system", u"ending"), u"system/ending", u"credit", 1)[0];
    // The 0 to 99 range keeps the credit pictures within the two-digit ed%02d names that
    // ConfigPictures builds from this count.
    if (config.creditCount < 0 || config.creditCount > 99)
        Fail(kestrel::Format(u"system/ending の credit (%d) は 0 から 99 までです。", config.creditCount));
    // bgm elements are optional, and a later element with the same mode replaces an earlier one.
    // An element with another mode still needs both attributes, but it is ignored.
    for (const XmlNode* bgm : system.FindChildren(u"bgm")) {
        const std::u16string& mode = Attribute(*bgm, u"system/bgm", u"mode");
        const std::u16string& music = Attribute(*bgm, u"system/bgm", u"name");
        if (mode == u"title")
            config.titleMusic = music;
        else if (mode == u"cgmode")
            config.albumMusic = music;
    }
    config.chrPositions = Positions(system, u"chr");
    config.chlPositions = Positions(system, u"chl");
    const XmlNode& backlog = Child(system, u"system", u"backlog");
    for (const XmlNode* face : backlog.FindChildren(u"face")) {
        const std::u16string path = u"system/backlog/face";
        const std::int32_t number = NumbersOf(*face, path, u"number", 1)[0];
        // Face numbers outside 0 to 255 fail the parse.
        if (number < 0 || number > 255)
            Fail(kestrel::Format(u"system/backlog/face の number (%d) は 0 から 255 までです。", number));
        config.faces.push_back({KeyOf(Attribute(*face, path, u"chr")), number});
    }
    // The window element is optional, but when it is present its caption attribute is required.
    if (const XmlNode* window = system.FindChild(u"window"))
        config.windowCaption = Attribute(*window, u"system/window", u"caption");
    // Both album sections are required, and they are read from the root, not from system.
    config.album = Layout(*root, u"cgalbum", true);
    config.scenes = Layout(*root, u"sceneplay", false);
    return config;
}

GameConfig ReadGameConfig(kestrel::IArchive& data)
{
    const std::optional<std::vector<std::uint8_t>> bytes = kestrel::ReadArchiveMember(data, kConfigFile);
    // A missing archive member fails with the file name, just like a parse error.
    if (!bytes)
        Fail(u"ファイルがありません。");
    return ParseGameConfig(*bytes);
}

std::vector<std::u16string> ConfigPictures(const GameConfig& config)
{
    // Example: two album pages, three scene pages and two credits give the six fixed names,
    // rm_base1 to rm_base4, cg_p1, cg_p2, s_p1 to s_p3, ed01 and ed02, 17 names in all.
    std::vector<std::u16string> names{u"brand", u"title/title", u"title/rm_parts", u"title/cg_thumb1",
        u"title/s_thumb1", u"title/backlogface"};
    for (int i = 1; i <= 4; ++i)
        names.push_back(kestrel::Format(u"title/rm_base%d", i));
    for (std::size_t p = 1; p <= config.album.pages.size(); ++p)
        names.push_back(kestrel::Format(u"title/cg_p%d", static_cast<std::int32_t>(p)));
    for (std::size_t p = 1; p <= config.scenes.pages.size(); ++p)
        names.push_back(kestrel::Format(u"title/s_p%d", static_cast<std::int32_t>(p)));
    for (std::int32_t i = 1; i <= config.creditCount; ++i)
        names.push_back(kestrel::Format(u"ed%02d", i));
    return names;
}

} // namespace TextScript
