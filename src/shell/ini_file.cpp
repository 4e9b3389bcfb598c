/*
 * Keeps a settings text as its list of lines and answers lookups and updates on that list, so
 * lines it does not touch are written back as they were read, less their line ends. Load reads the
 * file and hands the bytes to Parse, which rejects bad UTF-8 and splits the text into lines.
 * GetString, Has and SetString find the first matching section header with FindSection, bound it
 * with SectionEnd at the next header, and search it with FindKey. Text joins the lines with a
 * newline after each, and Save writes that text through the durable file replacement.
 */
#include "shell/ini_file.h"

#include "core/file.h"
#include "core/text.h"
#include "platform/durable_file.h"

#include <system_error>

namespace kestrel {

namespace {

// The blanks Trim strips: space, tab, carriage return, vertical tab and form feed, and no other
// whitespace.
constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    // For "  a=1 " first is 2 and last is 4, giving the three characters from index 2; an empty or
    // all-blank text returns empty before last is looked up.
    return text.substr(first, last - first + 1);
}

char FoldAscii(char c)
{
    // Only ASCII letters fold, so non-ASCII letters and the bytes of multibyte UTF-8 compare
    // exactly.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

// Whether the bytes are well-formed UTF-8 without NUL characters (a file
// holding either is not a settings file any more).
bool IsCleanUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0)
            return false;
        int follow = 0;
        char32_t value = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            follow = 1;
            value = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            follow = 2;
            value = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            follow = 3;
            value = byte & 0x07;
        } else {
            return false;
        }
        // The sequence's last byte is at i + follow; if that is at or past the end, the text is
        // cut off mid-character.
        if (i + static_cast<std::size_t>(follow) >= text.size())
            return false;
        for (int k = 1; k <= follow; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms fail on the smallest value each length may carry: E0 80 80 decodes to 0,
        // below 0x800. Surrogates D800-DFFF and values above 10FFFF are rejected too.
        const char32_t smallest = follow == 1 ? 0x80 : follow == 2 ? 0x800 : 0x10000;
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

// The key part of a "key=value" line, or nothing for other lines.
bool SplitKeyLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    const std::string_view trimmed = Trim(line);
    // Blank, section and comment lines are never key lines, even when they hold '='.
    if (trimmed.empty() || trimmed.front() == '[' || trimmed.front() == ';')
        return false;
    // The first '=' splits, so "a=b=c" gives key "a" and value "b=c"; a line without '=' is not a
    // key line.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = Trim(line.substr(0, equals));
    value = Trim(line.substr(equals + 1));
    return true;
}

// The section name of a "[name]" line.
bool SectionName(std::string_view line, std::string_view& name)
{
    const std::string_view trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[')
        return false;
    // Text after the first ']' is ignored, so "[Sound] ; note" names Sound, while "[Sound" without
    // a close is no header.
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(trimmed.substr(1, close - 1));
    return true;
}

} // namespace

IniFile::LoadResult IniFile::Load(const std::filesystem::path& path)
{
    m_lines.clear();
    std::error_code error;
    // Only a definite absence is Missing; when existence cannot be determined the read is still
    // tried, and a failure there is Damaged.
    if (!std::filesystem::exists(path, error) && !error)
        return LoadResult::Missing;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
    if (!bytes)
        return LoadResult::Damaged;
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

IniFile::LoadResult IniFile::Parse(std::string_view utf8)
{
    m_lines.clear();
    // Byte-order marks at the start (a file saved twice by an editor that
    // adds one may hold two) are not text; one kept would read back as the
    // mark the next time and go.
    while (utf8.starts_with("\xEF\xBB\xBF"))
        utf8.remove_prefix(3);
    // Any bad byte fails the whole text with no lines kept, so lookups give their defaults and a
    // later Save writes only what is set afterwards.
    if (!IsCleanUtf8(utf8))
        return LoadResult::Damaged;
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        std::size_t end = utf8.find('\n', begin);
        if (end == std::string_view::npos)
            end = utf8.size();
        std::string_view line = utf8.substr(begin, end - begin);
        // Every carriage return before the line end goes (blanks at the end
        // of a line mean nothing), so that the text written back reads back
        // the same: a kept "\r" would be taken for a line end the next time.
        while (line.ends_with('\r'))
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        // A final '\n' ends the loop without adding an empty line, so "a\n\nb\n" gives "a", "",
        // "b" and Text restores it exactly; a last line lacking '\n' gains one on writing.
        begin = end + 1;
    }
    return LoadResult::Loaded;
}

std::size_t IniFile::FindSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        std::string_view name;
        // The first header with the name wins; keys under a later header of the same name are
        // never found or updated.
        if (SectionName(m_lines[i], name) && SameName(name, section))
            return i;
    }
    return std::string::npos;
}

std::size_t IniFile::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    std::string_view name;
    // A section runs until the next line that parses as a header, or the end of the file.
    while (i < m_lines.size() && !SectionName(m_lines[i], name))
        ++i;
    return i;
}

std::size_t IniFile::FindKey(std::size_t header, std::string_view key) const
{
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view name;
        std::string_view value;
        // The first matching key in the section wins, so a later duplicate is ignored by lookups
        // and updates alike.
        if (SplitKeyLine(m_lines[i], name, value) && SameName(name, key))
            return i;
    }
    return std::string::npos;
}

bool IniFile::Has(std::u16string_view section, std::u16string_view key) const
{
    const std::size_t header = FindSection(Utf16ToUtf8(section));
    return header != std::string::npos && FindKey(header, Utf16ToUtf8(key)) != std::string::npos;
}

std::u16string IniFile::GetString(std::u16string_view section, std::u16string_view key, std::u16string_view fallback,
    std::size_t maxUnits) const
{
    // The fallback goes through the same truncation as a found value.
    std::u16string result(fallback);
    const std::size_t header = FindSection(Utf16ToUtf8(section));
    if (header != std::string::npos) {
        const std::size_t line = FindKey(header, Utf16ToUtf8(key));
        if (line != std::string::npos) {
            std::string_view name;
            std::string_view value;
            SplitKeyLine(m_lines[line], name, value);
            // Exactly one enclosing pair goes: "" becomes empty and ""a"" keeps "a" with its
            // quotes; a lone quote, of size 1, stays.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            result = Utf8ToUtf16(value);
        }
    }
    return std::u16string(TruncateUtf16(result, maxUnits + 1));
}

void IniFile::SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    const std::string sectionText = Utf16ToUtf8(section);
    const std::string keyText = Utf16ToUtf8(key);
    const std::string line = keyText + "=" + Utf16ToUtf8(value);
    std::size_t header = FindSection(sectionText);
    // A missing section is appended with its key at the end of the file, after any trailing blank
    // lines.
    if (header == std::string::npos) {
        m_lines.push_back("[" + sectionText + "]");
        m_lines.push_back(line);
        return;
    }
    const std::size_t existing = FindKey(header, keyText);
    if (existing != std::string::npos) {
        // The key keeps the spelling the file gave it.
        std::string& found = m_lines[existing];
        // SplitKeyLine matched this line, so it holds an '='; the old value and the blanks around
        // the key are replaced.
        found = std::string(Trim(std::string_view(found).substr(0, found.find('=')))) + "=" + Utf16ToUtf8(value);
        return;
    }
    // After the section's last non-empty line, so blank separators stay last.
    std::size_t at = SectionEnd(header);
    // With the header at 0, "a=1" at 1, "" at 2 and the next header at 3, at moves from 3 to 2 and
    // the new key follows "a=1". A trailing comment counts as non-empty, so the key goes after it.
    while (at > header + 1 && Trim(m_lines[at - 1]).empty())
        --at;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

std::string IniFile::Text() const
{
    std::string text;
    for (const std::string& line : m_lines) {
        // Every line, the last included, gets its '\n', so Parse reads the same lines back.
        text += line;
        text += '\n';
    }
    return text;
}

bool IniFile::Save(const std::filesystem::path& path, std::string* reason) const
{
    const std::string text = Text();
    ReplaceFailure failure;
    if (ReplaceFileDurably(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), &failure))
        return true;
    if (reason)
        *reason = std::string(ReplaceStepName(failure.step)) + ": " + failure.reason;
    return false;
}

} // namespace kestrel
