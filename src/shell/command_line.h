// The command line: its tokens, response files and options.
//
// The game's own options are one letter after "-" (any case): -A force the
// archives, -D debug mode (-D2 level 2), -M plain pixel routines, -S no
// sound, -W windowed, and --SELDRIVER to choose the display. Other one-letter
// options are accepted and do nothing. A token "@FILE" is replaced by the
// tokens of that file. The engine adds long options of its own (--headless,
// --input FILE, ...); typed on the command line, an unknown long option or
// one without its value is a usage error, while from the Options setting or a
// response file it is ignored with a warning.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

using platform::ScaleMode;

inline constexpr std::size_t kMaxTokenUnits = 255;

// Splits a command line (or a response file's text, `responseFile` set) into
// tokens: blanks separate them, double quotes group, a backslash before a
// double quote makes it literal, and tokens are cut to 255 units. In a
// response file a line end also ends a token and a quoted stretch.
std::vector<std::u16string> Tokenize(std::u16string_view text, bool responseFile = false);

struct CommandLineOptions {
    // The game's.
    bool forceArchives = false;   // -A
    std::int32_t debugLevel = 0;  // -D, -D2
    bool plainPixelRoutines = false; // -M
    bool soundOff = false;        // -S
    bool windowed = false;        // -W
    bool selectDriver = false;    // --SELDRIVER
    std::filesystem::path programFolder; // of the first token not starting with "-"

    // The engine's.
    bool headless = false;
    std::optional<std::filesystem::path> inputScript;
    std::optional<std::filesystem::path> captureFolder;
    std::int32_t captureEvery = 0;  // 0: only at the script's capture points
    std::optional<std::filesystem::path> recordAudio;
    std::int64_t frameLimit = 0;    // 0: none
    std::optional<std::filesystem::path> dataFolder;
    std::optional<std::filesystem::path> userFolder;
    std::optional<ScaleMode> scale;
    bool showVersion = false;
    bool showHelp = false;
};

struct ParseResult {
    enum class Status { Ok, UsageError, ResponseFileMissing };
    Status status = Status::Ok;
    std::u16string problem; // the usage error, or the response file's name
    // Tokens of the Options setting or a response file that were ignored,
    // each with why ("ignored in the Options setting: unknown option --x").
    std::vector<std::u16string> warnings;
};

// Expands response files (relative to the current folder) and applies every
// option to `options`. The tokens are those of the process (already split)
// followed by the ones of `extra` (the Options setting, tokenised).
ParseResult ParseOptions(const std::vector<std::u16string>& arguments, std::u16string_view extra,
    CommandLineOptions& options);

// The usage text of --help.
std::string_view CommandLineHelp();

} // namespace kestrel
