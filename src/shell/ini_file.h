// The settings file: an INI text read and updated the way the game expects.
//
// Lookups follow the private-profile rules: section and key names compare
// without regard to ASCII case, values are trimmed of surrounding blanks and
// of one pair of enclosing double quotes, a missing key yields the default
// text and an empty value yields an empty text. Updates happen in place:
// other keys, sections, comments and the order of lines stay as they were; a
// new key goes to the end of its section, a new section to the end of the
// file. Files are UTF-8 (a leading byte-order mark is accepted).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class IniFile {
public:
    enum class LoadResult {
        Loaded,  // read and usable
        Missing, // no such file: every lookup gives its default
        Damaged, // unreadable, not text or not UTF-8: treated as empty
    };

    // Replaces the contents with the file's.
    LoadResult Load(const std::filesystem::path& path);
    // Replaces the contents with the text (for tests and for damaged files).
    LoadResult Parse(std::string_view utf8);

    // The value of the key, at most `maxUnits` UTF-16 units (the 256-unit
    // buffer of the profile functions holds 255 and the terminator); the
    // default text when the section or key is missing.
    std::u16string GetString(std::u16string_view section, std::u16string_view key, std::u16string_view fallback,
        std::size_t maxUnits = 255) const;
    bool Has(std::u16string_view section, std::u16string_view key) const;
    // Writes the value in place, adding the key (and the section) when missing.
    void SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value);

    // The whole text as it would be written.
    std::string Text() const;
    // Writes the file whole and durably (platform/durable_file.h): a failure
    // or a crash leaves the old file or the new one, never a part. False on
    // failure, with the step and the system's reason in `reason`.
    bool Save(const std::filesystem::path& path, std::string* reason = nullptr) const;

private:
    // Index of the line of the section header, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key's line in the section starting at `header`, or npos.
    std::size_t FindKey(std::size_t header, std::string_view key) const;
    // One past the last line that belongs to the section starting at `header`.
    std::size_t SectionEnd(std::size_t header) const;

    std::vector<std::string> m_lines; // UTF-8, without line ends
};

} // namespace kestrel
