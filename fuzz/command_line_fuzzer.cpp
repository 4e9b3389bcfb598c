// The command line with any text: the tokenizer, the options, the Options
// setting and response files. The input is cut at NUL bytes into the typed
// command line, the Options setting and up to three response files, "a",
// "b" and "c" (in a folder of the fuzzer's own, the current folder while
// an input runs), which
// the other parts may name as @a, @b and @c, themselves included.
#include "core/text.h"
#include "quiet.h"
#include "shell/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A command line and its files are short; longer ones only repeat tokens.
constexpr std::size_t kMaxInput = 4096;

// The fuzzer's own folder, made once; the response files live there.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() /
                                     ("kestrel_command_line_fuzz_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(made);
        // Removed at exit through a copy that outlives every static.
        static const auto* kept = new std::filesystem::path(made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*kept, ignored);
        });
        return made;
    }();
    return folder;
}

// The current folder is the fuzzer's own for the time of one input only, so
// that libFuzzer's relative paths (corpus, crash files) keep their meaning.
class InFolder {
public:
    InFolder() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(Folder()); }
    ~InFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

// Puts the file in place with these bytes, or takes it away for nothing;
// the system is asked only when that changes anything.
void PlaceFile(int index, std::optional<std::string_view> bytes)
{
    static const char* const names[] = {"a", "b", "c"};
    static std::optional<std::string> placed[3];
    std::optional<std::string>& now = placed[index];
    if (now.has_value() == bytes.has_value() && (!now || *now == *bytes))
        return;
    if (!bytes) {
        std::remove(names[index]);
        now.reset();
        return;
    }
    if (std::FILE* out = std::fopen(names[index], "wb")) {
        std::fwrite(bytes->data(), 1, bytes->size(), out);
        std::fclose(out);
        now = std::string(*bytes);
    } else {
        now.reset();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    fuzz::QuietReports();
    if (size > kMaxInput)
        return 0;
    InFolder inFolder;
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (parts.size() < 4) {
        const std::size_t nul = rest.find('\0');
        parts.push_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(nul + 1);
    }
    if (!rest.empty() || parts.size() == 4)
        parts.push_back(rest);
    parts.resize(5);

    for (int i = 0; i < 3; ++i) {
        const std::string_view bytes = parts[static_cast<std::size_t>(i) + 2];
        PlaceFile(i, bytes.empty() ? std::nullopt : std::optional<std::string_view>(bytes));
    }

    const std::u16string typed = Utf8ToUtf16(parts[0]);
    for (bool responseFile : {false, true}) {
        for (const std::u16string& token : Tokenize(typed, responseFile)) {
            if (token.size() > kMaxTokenUnits)
                __builtin_trap();
        }
    }
    CommandLineOptions options;
    const ParseResult result = ParseOptions(Tokenize(typed), Utf8ToUtf16(parts[1]), options);
    if (result.status == ParseResult::Status::Ok && options.captureEvery < 0)
        __builtin_trap();
    return 0;
}
