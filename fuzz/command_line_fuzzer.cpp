// The command line with any text: the tokenizer, the options, the Options
// setting and response files. The input is cut at NUL bytes into the typed
// command line, the Options setting and up to three response files, "a",
// "b" and "c" (in a folder of the fuzzer's own, the current folder), which
// the other parts may name as @a, @b and @c, themselves included.
#include "core/text.h"
#include "quiet.h"
#include "shell/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A command line and its files are short; longer ones only repeat tokens.
constexpr std::size_t kMaxInput = 4096;

void EnterFolder()
{
    static const bool entered = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("kestrel_command_line_fuzz_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        return true;
    }();
    (void)entered;
}

void WriteFile(const char* name, std::string_view bytes)
{
    if (std::FILE* out = std::fopen(name, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    fuzz::QuietReports();
    EnterFolder();
    if (size > kMaxInput)
        return 0;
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

    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        if (i + 2 < static_cast<int>(parts.size()) && !parts[static_cast<std::size_t>(i) + 2].empty())
            WriteFile(names[i], parts[static_cast<std::size_t>(i) + 2]);
        else
            std::remove(names[i]);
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
