// saf: lists, reads, unpacks and packs SAF archives from the command line.
//
//   saf list ARCHIVE              one line per file: path, stored size, offset
//   saf cat ARCHIVE MEMBER        the member's unpacked bytes on stdout
//   saf info ARCHIVE              version, flags, entry count, name-table size
//   saf unpack ARCHIVE DIR        every file below DIR
//   saf pack [options] SRC OUT    a folder packed into a new archive
//
// ARCHIVE may also be a folder, served as the engine serves a development
// tree (it lists no files). Exit status: 0 done, 1 failed, 2 usage error.
#include "archive/archive.h"
#include "archive/saf_format.h"
#include "archive/saf_writer.h"
#include "core/file.h"
#include "core/text.h"
#include "kestrel_version.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrel::ComPtr;
using kestrel::IArchive;

// Exit codes, as listed under Exit status in kHelp.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed after every usage error.
constexpr const char* kUsage =
    "usage: saf list ARCHIVE | cat ARCHIVE MEMBER | info ARCHIVE | unpack ARCHIVE DIR |\n"
    "           pack [--version 5|6] [--scramble] [--compress none|zlib|egg] SRC_DIR OUT\n"
    "       saf --help | --version\n";

// Printed in full when --help or -h appears anywhere on the command line.
constexpr const char* kHelp =
    "saf - read and write SAF game data archives\n"
    "\n"
    "Commands:\n"
    "  saf list ARCHIVE\n"
    "      Prints one line per file, depth first in index order:\n"
    "      PATH<TAB>STORED_SIZE<TAB>OFFSET, with \"/\" between folder names and\n"
    "      OFFSET the byte position of the member's data in the archive.\n"
    "  saf cat ARCHIVE MEMBER\n"
    "      Writes the member's unpacked bytes to standard output. MEMBER is a\n"
    "      path such as bgm/title.ogg; letter case does not matter and \"/\" or\n"
    "      \"\\\" may separate the names.\n"
    "  saf info ARCHIVE\n"
    "      Prints the archive's version, header flags, number of entries and\n"
    "      the size of the name table (version 6; version 5 has none).\n"
    "  saf unpack ARCHIVE DIR\n"
    "      Writes every file of the archive below DIR, creating folders as\n"
    "      needed. Members whose paths are absolute or hold empty, \".\" or\n"
    "      \"..\" components are refused and reported; nothing is written outside DIR.\n"
    "  saf pack [OPTIONS] SRC_DIR OUT\n"
    "      Packs every file and folder below SRC_DIR into the new archive OUT.\n"
    "\n"
    "Options of pack:\n"
    "  --version 5|6       archive version (default 6). Version 5 names hold at most\n"
    "                      20 bytes of Shift_JIS and may not start with a byte of\n"
    "                      0x80 or above.\n"
    "  --scramble          scramble the index as the engine expects of release data.\n"
    "  --compress METHOD   none (default), zlib (both versions) or egg (version 6).\n"
    "                      A member that would not get smaller is stored as it is.\n"
    "\n"
    "Other options:\n"
    "  --help              prints this text.\n"
    "  --version           alone, before any command: prints the version of saf.\n"
    "\n"
    "ARCHIVE may be a folder, which is read like a development tree (list shows no files).\n"
    "A member larger than 1 GiB unpacked is refused, as the engine refuses it.\n"
    "\n"
    "Exit status: 0 on success, 1 when something failed, 2 on a usage error.\n";

// Reports the problem and then the usage text on stderr.
int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "saf: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// Reports on stderr without the usage text.
int Failure(const std::string& message)
{
    std::fprintf(stderr, "saf: %s\n", message.c_str());
    return kExitFailed;
}

// A SAF file, or a folder served as an archive.
ComPtr<IArchive> OpenAnyArchive(const fs::path& path)
{
    std::error_code error;
    // An error from the check counts as not a folder, so the path goes to the SAF opener; callers
    // treat an empty pointer as failure.
    if (fs::is_directory(path, error))
        return ComPtr<IArchive>::Adopt(kestrel::NewDirArchive(path));
    return ComPtr<IArchive>::Adopt(kestrel::OpenSafArchive(path));
}

fs::path PathFromUtf8(const std::string& text)
{
    // Going through u8string makes the bytes count as UTF-8 rather than the platform's narrow
    // encoding, so member names with kana reach the file system intact.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The member's unpacked bytes, or the reason they cannot be had: missing,
// larger than the engine would ever read whole (a damaged index can claim
// up to 4 GiB), or damaged so that unpacking fails.
struct MemberBytes {
    std::vector<std::uint8_t> bytes;
    std::string problem; // empty on success
};

// An empty pointer from OpenDecoded is reported as a missing member.
MemberBytes ReadMember(IArchive& archive, std::u16string_view path)
{
    MemberBytes out;
    auto member = ComPtr<kestrel::ICompressedFile>::Adopt(archive.OpenDecoded(path));
    if (!member) {
        out.problem = "no such file";
        return out;
    }
    const std::int64_t size = member->GetSize();
    // Checked before the resize, so a damaged size neither allocates huge memory nor turns
    // negative in the size_t cast.
    if (size < 0 || size > kestrel::kMaxWholeMember) {
        out.problem = "it claims " + std::to_string(size) + " bytes, more than a member can hold (damaged index)";
        return out;
    }
    out.bytes.resize(static_cast<std::size_t>(size));
    // A short or failed read counts as damage; the bytes stay allocated, but callers look only at
    // problem.
    if (member->ReadAll(out.bytes.data()) != size)
        out.problem = "cannot unpack it (damaged member)";
    return out;
}

int List(const fs::path& archivePath)
{
    ComPtr<IArchive> archive = OpenAnyArchive(archivePath);
    if (!archive)
        return Failure("cannot open the archive " + archivePath.string());
    std::vector<kestrel::ArchiveEntryRecord> records;
    // Enumerate fills records and returns it, so the loop walks that same vector; a folder archive
    // lists nothing.
    for (const kestrel::ArchiveEntryRecord& record : archive->Enumerate(records)) {
        std::printf("%s\t%lld\t%lld\n", kestrel::Utf16ToUtf8(record.path).c_str(),
            static_cast<long long>(record.storedSize), static_cast<long long>(record.offset));
    }
    // Flushing catches write errors, such as a closed pipe, that printf alone would hide.
    return std::fflush(stdout) == 0 ? kExitOk : Failure("cannot write to standard output");
}

int Cat(const fs::path& archivePath, const std::string& memberName)
{
    ComPtr<IArchive> archive = OpenAnyArchive(archivePath);
    if (!archive)
        return Failure("cannot open the archive " + archivePath.string());
    // The member name is taken as UTF-8 from the command line; matching case and separators is
    // left to the archive.
    const MemberBytes member = ReadMember(*archive, kestrel::Utf8ToUtf16(memberName));
    if (!member.problem.empty())
        return Failure(archivePath.string() + ": \"" + memberName + "\": " + member.problem);
    const std::vector<std::uint8_t>& bytes = member.bytes;
    // An empty member writes nothing and still succeeds.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        return Failure("cannot write to standard output");
    return std::fflush(stdout) == 0 ? kExitOk : Failure("cannot write to standard output");
}

int Info(const fs::path& archivePath)
{
    // Reads the header straight from the file rather than through IArchive, so a folder fails
    // here.
    kestrel::File file(archivePath, kestrel::File::Mode::Read);
    if (!file)
        return Failure("cannot open " + archivePath.string());
    // Zeroed so that a short read leaves defined bytes; got decides whether they can be trusted.
    std::array<std::uint8_t, kestrel::saf::kHeader6Size> header{};
    const std::size_t got = file.Read(header);
    const std::uint8_t flags = header[0];
    const std::uint8_t version = header[1];
    // At least a version 5 header must be read, and the second byte must name version 5 or 6.
    if (got < kestrel::saf::kHeader5Size || (version != kestrel::saf::kVersion5 && version != kestrel::saf::kVersion6))
        return Failure(archivePath.string() + " is not a SAF archive of version 5 or 6");
    // Version 6 carries a longer header that holds the name table size at offset 4.
    if (version == kestrel::saf::kVersion6 && got < kestrel::saf::kHeader6Size)
        return Failure(archivePath.string() + ": the header is cut short");

    std::string flagWords;
    auto addWord = [&](const char* word) { flagWords += (flagWords.empty() ? "" : ", ") + std::string(word); };
    if (flags & kestrel::saf::kFlagScrambled)
        addWord("scrambled");
    // The egg flag is shown only for version 6 archives.
    if (version == kestrel::saf::kVersion6 && (flags & kestrel::saf::kFlagEgg))
        addWord("egg");
    std::printf("version: %u\n", static_cast<unsigned>(version));
    // Prints the raw byte in hex, followed by the known flag names in parentheses when any are
    // set.
    std::printf("flags: 0x%02X%s%s%s\n", static_cast<unsigned>(flags), flagWords.empty() ? "" : " (",
        flagWords.c_str(), flagWords.empty() ? "" : ")");
    // The entry count is a 16-bit field at offset 2.
    std::printf("entries: %u\n", static_cast<unsigned>(kestrel::saf::ReadU16(&header[2])));
    if (version == kestrel::saf::kVersion6)
        std::printf("name table: %u bytes\n", static_cast<unsigned>(kestrel::saf::ReadU32(&header[4])));
    else
        std::printf("name table: none\n");
    return std::fflush(stdout) == 0 ? kExitOk : Failure("cannot write to standard output");
}

// The place below `root` where a member goes, or nothing when its path is
// absolute or holds an empty, "." or ".." component (or a ":", which names a
// drive or stream on some systems).
std::optional<fs::path> SafeDestination(const fs::path& root, std::u16string_view member)
{
    // An empty path would name root itself.
    if (member.empty())
        return std::nullopt;
    fs::path relative;
    std::size_t begin = 0;
    while (true) {
        // Splits on both separators, so a\b and a/b both become two folders.
        const std::size_t end = member.find_first_of(u"/\\", begin);
        const std::u16string_view part =
            member.substr(begin, end == std::u16string_view::npos ? std::u16string_view::npos : end - begin);
        // Each component is checked on its own: a/../b, a//b and a trailing slash are all refused,
        // as are NUL and ':'.
        if (part.empty() || part == u"." || part == u".." || part.find(u':') != std::u16string_view::npos ||
            part.find(u'\0') != std::u16string_view::npos)
            return std::nullopt;
        // Components are rejoined with the native separator.
        relative /= PathFromUtf8(kestrel::Utf16ToUtf8(part));
        if (end == std::u16string_view::npos)
            break;
        begin = end + 1;
    }
    // A second guard, in case the conversion produced a rooted path.
    if (relative.is_absolute() || relative.has_root_path())
        return std::nullopt;
    return root / relative;
}

// True when no folder between `root` and `target`, nor `target` itself, is a
// symbolic link that could lead the write elsewhere.
bool StaysInside(const fs::path& root, const fs::path& target)
{
    std::error_code error;
    fs::path walk = root;
    // Tests every prefix from root down to the target; a prefix not yet created is not a link, so
    // it passes.
    for (const fs::path& part : target.lexically_relative(root)) {
        walk /= part;
        // The error code makes a failed check count as not a link.
        if (fs::is_symlink(walk, error))
            return false;
    }
    return true;
}

int Unpack(const fs::path& archivePath, const fs::path& outDir)
{
    ComPtr<IArchive> archive = OpenAnyArchive(archivePath);
    if (!archive)
        return Failure("cannot open the archive " + archivePath.string());
    std::error_code error;
    // Success is judged by the folder existing afterwards, not by the error code.
    fs::create_directories(outDir, error);
    if (!fs::is_directory(outDir, error))
        return Failure("cannot create the folder " + outDir.string());

    std::vector<kestrel::ArchiveEntryRecord> records;
    // The records are collected first, so a failing member does not stop the walk.
    archive->Enumerate(records);
    int skipped = 0;
    for (const kestrel::ArchiveEntryRecord& record : records) {
        const std::string name = kestrel::Utf16ToUtf8(record.path);
        const std::optional<fs::path> target = SafeDestination(outDir, record.path);
        // Refused paths are reported and counted, and the remaining members still unpack.
        if (!target || !StaysInside(outDir, *target)) {
            std::fprintf(stderr, "saf: skipped \"%s\": the path would leave %s\n", name.c_str(),
                outDir.string().c_str());
            ++skipped;
            continue;
        }
        const MemberBytes member = ReadMember(*archive, record.path);
        if (!member.problem.empty()) {
            std::fprintf(stderr, "saf: %s: skipped \"%s\": %s\n", archivePath.string().c_str(), name.c_str(),
                member.problem.c_str());
            ++skipped;
            continue;
        }
        // An error here shows up when the file cannot be created.
        fs::create_directories(target->parent_path(), error);
        kestrel::File file = kestrel::CreateFileForWrite(*target);
        // The Flush result is checked too, so data lost on the final write counts as a failure.
        if (!file || !file.WriteAll(member.bytes) || !file.Flush()) {
            std::fprintf(stderr, "saf: skipped \"%s\": cannot write %s\n", name.c_str(), target->string().c_str());
            ++skipped;
        }
    }
    // Fails if any member was skipped, with a message such as "2 of 40 files not unpacked".
    if (skipped > 0)
        return Failure(std::to_string(skipped) + " of " + std::to_string(records.size()) + " files not unpacked");
    return kExitOk;
}

int Pack(const std::vector<std::string>& args)
{
    kestrel::saf::WriterOptions options;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        // --name=value splits into the option and its value; without the =, takeValue consumes the
        // next argument instead.
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // An inline value wins; otherwise the next argument is taken and i advances past it, so
        // --version 5 uses both.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value)
                return value;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // Inside pack, --version sets the archive version, not the tool version.
        if (arg == "--version") {
            const std::optional<std::string> v = takeValue();
            // A missing value compares unequal to both strings and gives the usage error.
            if (v == "5")
                options.version = 5;
            else if (v == "6")
                options.version = 6;
            else
                return UsageError("--version takes 5 or 6");
        } else if (arg == "--scramble") {
            if (value)
                return UsageError("--scramble takes no value");
            options.scramble = true;
        } else if (arg == "--compress") {
            const std::optional<std::string> v = takeValue();
            if (v == "none")
                options.compression = kestrel::saf::Compression::None;
            else if (v == "zlib")
                options.compression = kestrel::saf::Compression::Zlib;
            else if (v == "egg")
                options.compression = kestrel::saf::Compression::Egg;
            else
                return UsageError("--compress takes none, zlib or egg");
        } else if (arg.starts_with("--")) {
            return UsageError("unknown option " + arg);
        } else {
            // Anything not starting with -- is an operand, including single-dash words.
            operands.push_back(args[i]);
        }
    }
    // Exactly SRC_DIR and then OUT.
    if (operands.size() != 2)
        return UsageError("pack needs SRC_DIR and OUT");
    // Checked after parsing, so option order does not matter.
    if (options.version == 5 && options.compression == kestrel::saf::Compression::Egg)
        return UsageError("--compress egg needs version 6 (version 5 archives hold stored and zlib members only)");
    // PackDirectory returns a message on failure and nothing on success.
    if (const std::optional<std::string> error =
            kestrel::saf::PackDirectory(operands[0], operands[1], options))
        return Failure("cannot pack " + operands[0] + ":\n" + *error);
    return kExitOk;
}

int RunCommand(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        // Help anywhere wins, even among the pack operands.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
    }
    // --version shows the tool version only when it is the sole argument; after pack it means the
    // archive version.
    if (args.size() == 1 && args[0] == "--version") {
        std::puts("saf " KESTREL_VERSION_TEXT);
        return kExitOk;
    }
    if (args.empty())
        return UsageError("no command given");
    const std::string& command = args[0];
    const std::size_t operands = args.size() - 1;
    // Each command needs exactly its own operand count; pack checks its operands itself.
    if (command == "list" && operands == 1)
        return List(args[1]);
    if (command == "cat" && operands == 2)
        return Cat(args[1], args[2]);
    if (command == "info" && operands == 1)
        return Info(args[1]);
    if (command == "unpack" && operands == 2)
        return Unpack(args[1], args[2]);
    if (command == "pack")
        return Pack(std::vector<std::string>(args.begin() + 1, args.end()));
    // A known command with the wrong count gets a specific message.
    if (command == "list" || command == "cat" || command == "info" || command == "unpack")
        return UsageError("wrong number of arguments for " + command);
    return UsageError("unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing may end the tool without a message: memory running out on a
    // huge but plausible member, or a file system error thrown on the way.
    try {
        // Skips the program name; an argc of 0 gives an empty list.
        return RunCommand(std::vector<std::string>(argc > 0 ? argv + 1 : argv, argv + argc));
    } catch (const std::exception& failure) {
        // Exceptions such as std::bad_alloc or std::filesystem::filesystem_error become an
        // ordinary failure with exit status 1.
        return Failure(std::string("stopped: ") + failure.what());
    }
}
