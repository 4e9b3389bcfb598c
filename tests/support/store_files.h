// What the tests of an unreadable, locked or read-only save.dat look at and
// change: the exact bytes of the file and of its journal, and the modes of a
// file or folder for the time of a scope.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace kestrel::test {

// The bytes of a regular file; nothing when there is none.
inline std::optional<std::string> FileBytes(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// save.dat and its rollback journal, byte for byte.
struct StoreFiles {
    std::optional<std::string> file;
    std::optional<std::string> journal;
    bool operator==(const StoreFiles&) const = default;
};

// A failed comparison names sizes and hashes, not bytes.
inline void PrintTo(const StoreFiles& files, std::ostream* out)
{
    const auto one = [&](const char* name, const std::optional<std::string>& bytes) {
        *out << name << ": ";
        if (bytes)
            *out << bytes->size() << " bytes, hash " << std::hash<std::string>{}(*bytes);
        else
            *out << "none";
    };
    one("file", files.file);
    one("; journal", files.journal);
}

inline StoreFiles ReadStoreFiles(const std::filesystem::path& file)
{
    std::filesystem::path journal = file;
    journal += "-journal";
    return {FileBytes(file), FileBytes(journal)};
}

// Gives a path other permissions until the scope ends.
class ScopedModes {
public:
    ScopedModes(std::filesystem::path path, std::filesystem::perms modes)
        : m_path(std::move(path)), m_before(std::filesystem::status(m_path).permissions())
    {
        std::filesystem::permissions(m_path, modes);
    }
    ~ScopedModes()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, m_before, ignored);
    }
    ScopedModes(const ScopedModes&) = delete;
    ScopedModes& operator=(const ScopedModes&) = delete;

private:
    std::filesystem::path m_path;
    std::filesystem::perms m_before;
};

} // namespace kestrel::test
