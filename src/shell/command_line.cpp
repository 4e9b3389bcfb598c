/*
 * Turns the process arguments and the Options setting into CommandLineOptions. ParseOptions first
 * passes every token through Expander, which replaces each @FILE token with that file's tokens,
 * recursively, and tags each token with where it came from. The file's tokens are decoded by
 * DecodeResponseFile and split by Tokenize. ParseOptions then walks the flat list once: the first
 * token without a dash sets the program folder, one-dash tokens go to ApplyLetterOption, and
 * double-dash tokens are looked up in the LongOptions table, whose apply functions write the
 * options. A token's origin decides whether a bad token ends parsing with a usage error or only
 * adds a warning.
 */
#include "shell/command_line.h"

#include "core/cp932.h"
#include "core/file.h"
#include "core/format.h"
#include "core/text.h"
#include "shell/settings.h"

#include <algorithm>
#include <functional>

namespace kestrel {

namespace {

// A response file naming itself (or a ring of them) must not recurse forever.
constexpr int kMaxResponseDepth = 16;

bool IsLineEnd(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// ASCII letters only; any other unit, full-width letters included, comes back unchanged.
char16_t Upper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
        return Upper(x) == Upper(y);
    });
}

// A response file's text: UTF-8 when it is valid UTF-8 (files written on
// this system), otherwise code page 932 as the game's own files are.
std::u16string DecodeResponseFile(const std::vector<std::uint8_t>& bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A UTF-8 byte order mark settles the choice at once, and its three bytes are dropped.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Utf8ToUtf16(text.substr(3));
    const std::u16string asUtf8 = Utf8ToUtf16(text);
    // Text that converts to UTF-16 and back to the very same bytes is taken as UTF-8; anything
    // else goes to the code page 932 decoder.
    if (Utf16ToUtf8(asUtf8) == text)
        return asUtf8;
    return Cp932ToUtf16(text);
}

// A token and where it came from: empty for one typed on the command line,
// else "the Options setting" or the response file's "@name".
struct SourcedToken {
    std::u16string text;
    std::u16string origin;
};

// Builds the flat token list across all response files; result holds the failure that stopped
// expansion and is read only after Add returns false.
struct Expander {
    std::vector<SourcedToken> tokens;
    ParseResult result;

    // Plain tokens keep the origin they were given, while tokens read from a response file get the
    // @ token itself (for example "@opts.txt") as their origin. So they are checked leniently even
    // when the file was named on the command line. Depth counts files: the top-level call is 0, so
    // a file naming itself is read 16 times and the 17th @ is refused.
    bool Add(const std::u16string& token, const std::u16string& origin, int depth)
    {
        if (!token.starts_with(u'@')) {
            tokens.push_back({token, origin});
            return true;
        }
        const std::u16string name = token.substr(1);
        if (depth >= kMaxResponseDepth) {
            result = {ParseResult::Status::UsageError, u"response files nest too deeply: " + name, {}};
            return false;
        }
        // The name is used as given, so a relative one resolves against the current folder; a
        // missing file stops the whole parse, whichever origin named it.
        const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(std::filesystem::path(name));
        if (!bytes) {
            result = {ParseResult::Status::ResponseFileMissing, name, {}};
            return false;
        }
        // Expansion stops at the first failing inner token; tokens already pushed stay in the
        // list, but the caller returns only result.
        for (const std::u16string& inner : Tokenize(DecodeResponseFile(*bytes), true)) {
            if (!Add(inner, token, depth + 1))
                return false;
        }
        return true;
    }
};

// takesValue decides whether a value is taken after "=" or from the next token; apply returns
// false to report a bad value.
struct LongOption {
    std::u16string_view name;
    bool takesValue;
    std::function<bool(CommandLineOptions&, std::u16string_view)> apply; // false: a bad value
};

// Accepts 1 to 12 decimal digits and nothing else (no sign, no blanks), and 12 digits cannot
// overflow int64. out is written even for zero, while the return is false then: "0" gives 0 and
// false, "007" gives 7 and true.
bool PositiveNumber(std::u16string_view text, std::int64_t& out)
{
    if (text.empty() || text.size() > 12)
        return false;
    std::int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    out = value;
    return value > 0;
}

// A file or folder named by an option, made absolute; an empty name (as in
// --data "") or one the system cannot resolve is a bad value.
bool AbsolutePath(std::u16string_view value, std::optional<std::filesystem::path>& out)
{
    if (value.empty())
        return false;
    std::error_code error;
    // absolute resolves against the current folder and does not require the path to exist.
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(value), error);
    if (error)
        return false;
    out = std::move(path);
    return true;
}

const std::vector<LongOption>& LongOptions()
{
    // Built once, on the first call. The flag lambdas return the result of assigning true, so they
    // always report success and ignore any value.
    static const std::vector<LongOption> options = {
        {u"--SELDRIVER", false, [](CommandLineOptions& o, std::u16string_view) { return o.selectDriver = true; }},
        {u"--headless", false, [](CommandLineOptions& o, std::u16string_view) { return o.headless = true; }},
        {u"--input", true,
            [](CommandLineOptions& o, std::u16string_view v) { return AbsolutePath(v, o.inputScript); }},
        {u"--capture", true,
            [](CommandLineOptions& o, std::u16string_view v) { return AbsolutePath(v, o.captureFolder); }},
        {u"--capture-every", true,
            [](CommandLineOptions& o, std::u16string_view v) {
                std::int64_t n = 0;
                // The upper limit keeps the number within int32 before the cast: 1000000 passes,
                // 1000001 is a bad value.
                if (!PositiveNumber(v, n) || n > 1'000'000)
                    return false;
                o.captureEvery = static_cast<std::int32_t>(n);
                return true;
            }},
        {u"--record-audio", true,
            [](CommandLineOptions& o, std::u16string_view v) { return AbsolutePath(v, o.recordAudio); }},
        {u"--frames", true, [](CommandLineOptions& o, std::u16string_view v) { return PositiveNumber(v, o.frameLimit); }},
        {u"--data", true,
            [](CommandLineOptions& o, std::u16string_view v) { return AbsolutePath(v, o.dataFolder); }},
        {u"--user-dir", true,
            [](CommandLineOptions& o, std::u16string_view v) { return AbsolutePath(v, o.userFolder); }},
        {u"--scale", true,
            [](CommandLineOptions& o, std::u16string_view v) {
                // Matching is exact and case-sensitive, so "Fit" is a bad value.
                if (v == u"fit")
                    o.scale = ScaleMode::Fit;
                else if (v == u"integer")
                    o.scale = ScaleMode::Integer;
                else if (v == u"stretch")
                    o.scale = ScaleMode::Stretch;
                else
                    return false;
                return true;
            }},
        {u"--version", false, [](CommandLineOptions& o, std::u16string_view) { return o.showVersion = true; }},
        {u"--help", false, [](CommandLineOptions& o, std::u16string_view) { return o.showHelp = true; }},
    };
    return options;
}

// Only the second unit is read, ignoring case, so "-w", "-W" and "-Windowed" all set windowed; a
// lone "-" changes nothing.
void ApplyLetterOption(std::u16string_view token, CommandLineOptions& options)
{
    if (token.size() < 2)
        return;
    switch (Upper(token[1])) {
    case u'A':
        options.forceArchives = true;
        break;
    case u'D':
        // Only a 2 right after the letter gives level 2; -D, -d or -D3 give level 1.
        options.debugLevel = token.size() > 2 && token[2] == u'2' ? 2 : 1;
        break;
    case u'M':
        options.plainPixelRoutines = true;
        break;
    case u'S':
        options.soundOff = true;
        break;
    case u'W':
        options.windowed = true;
        break;
    default:
        break; // -E, -I, -O and the rest: accepted, without effect
    }
}

} // namespace

// Quotes only switch whether blanks separate and are never copied, so a"b c"d yields the single
// token ab cd, and "" yields an empty token. A backslash not followed by a quote is kept as it is.
std::vector<std::u16string> Tokenize(std::u16string_view text, bool responseFile)
{
    std::vector<std::u16string> tokens;
    std::size_t i = 0;
    auto separates = [&](char16_t c) { return c == u' ' || c == u'\t' || (responseFile && IsLineEnd(c)); };
    while (true) {
        while (i < text.size() && separates(text[i]))
            ++i;
        if (i >= text.size())
            break;
        std::u16string token;
        bool quoted = false;
        while (i < text.size()) {
            const char16_t c = text[i];
            if (responseFile && IsLineEnd(c))
                break; // ends a quoted stretch as well as the token
            if (!quoted && (c == u' ' || c == u'\t'))
                break;
            if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'"') {
                token += u'"';
                i += 2;
                continue;
            }
            if (c == u'"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            token += c;
            ++i;
        }
        tokens.push_back(std::u16string(TruncateUtf16(token, kMaxTokenUnits + 1)));
    }
    return tokens;
}

ParseResult ParseOptions(const std::vector<std::u16string>& arguments, std::u16string_view extra,
    CommandLineOptions& options)
{
    // Typed tokens are expanded before the Options setting's, and each apply overwrites. When both
    // name an option, the setting's value is applied last and wins: --scale fit typed with --scale
    // stretch in the setting gives stretch.
    Expander expander;
    for (const std::u16string& token : arguments) {
        if (!expander.Add(token, u"", 0))
            return expander.result;
    }
    for (const std::u16string& token : Tokenize(extra)) {
        if (!expander.Add(token, u"the Options setting", 0))
            return expander.result;
    }

    // What the player typed is checked strictly; what comes from the Options
    // setting or a response file only adds to it: a token that matches no
    // option there is ignored with a warning, as the game always did.
    ParseResult parsed;
    // Returns true when parsing must stop: the token was typed directly, and parsed now holds the
    // usage error. Otherwise the text becomes a warning and the caller skips the token.
    auto problem = [&](const SourcedToken& token, std::u16string text) {
        if (token.origin.empty()) {
            parsed = {ParseResult::Status::UsageError, std::move(text), {}};
            return true;
        }
        parsed.warnings.push_back(u"ignored in " + token.origin + u": " + text);
        return false;
    };

    bool programSeen = false;
    const std::vector<SourcedToken>& tokens = expander.tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::u16string& token = tokens[i].text;
        // The first non-dash token is taken as the program's own path, and only its folder is
        // kept; later non-dash tokens are skipped without a warning.
        if (!token.starts_with(u'-')) {
            if (!programSeen) {
                programSeen = true;
                options.programFolder = std::filesystem::path(token).parent_path();
            }
            continue;
        }
        if (!token.starts_with(u"--")) {
            ApplyLetterOption(token, options);
            continue;
        }
        std::u16string_view name = token;
        std::optional<std::u16string_view> value;
        // Only the first "=" splits, so --data=a=b gives the value a=b, and --data= gives an empty
        // value, which AbsolutePath rejects.
        if (const std::size_t equals = name.find(u'='); equals != std::u16string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const auto& known = LongOptions();
        const auto option = std::find_if(known.begin(), known.end(), [&](const LongOption& o) {
            // Only --SELDRIVER is matched ignoring case; --Headless is an unknown option.
            return o.name == u"--SELDRIVER" ? SameIgnoringCase(o.name, name) : o.name == name;
        });
        if (option == known.end()) {
            if (problem(tokens[i], u"unknown option " + std::u16string(name)))
                return parsed;
            continue;
        }
        // A value is taken from the next token only where it came from too.
        if (option->takesValue && !value) {
            // For example, --data as the last typed token cannot take its folder from the first
            // token of the Options setting; the origins differ, so it is a usage error.
            if (i + 1 >= tokens.size() || tokens[i + 1].origin != tokens[i].origin) {
                if (problem(tokens[i], std::u16string(name) + u" needs a value"))
                    return parsed;
                continue;
            }
            // The value token is consumed, so the loop skips it; value views that token's text,
            // which lives as long as expander does.
            value = tokens[++i].text;
        }
        if (!option->takesValue && value) {
            if (problem(tokens[i], std::u16string(name) + u" takes no value"))
                return parsed;
            continue;
        }
        if (!option->apply(options, value.value_or(u""))) {
            if (problem(tokens[i], u"bad value for " + std::u16string(name) + u": " + std::u16string(value.value_or(u""))))
                return parsed;
        }
    }
    return parsed;
}

std::string_view CommandLineHelp()
{
    return "usage: kestrel [OPTIONS]\n"
           "\n"
           "Plays a game: system.saf, script.saf and sound.saf, or a development tree with\n"
           "the folders script/data and script/sound in place of the last two.\n"
           "\n"
           "Where the game is looked for, in this order:\n"
           "  1. the folder given with --data DIR (and nowhere else then);\n"
           "  2. the folder of the program's own file, symbolic links followed (so a link\n"
           "     on PATH finds the game beside the real program), when it holds system.saf;\n"
           "  3. the folder data beside that one (../data), when it holds system.saf;\n"
           "  4. the first of those two that holds the scenario without system.saf;\n"
           "  5. the current folder;\n"
           "  6. with none of these holding a game, the installed demo game\n"
           "     (share/kestrel/demo under the prefix kestrel is installed to) is offered.\n"
           "Without one, kestrel names every folder it looked in and exits with 1.\n"
           "Options from the Options key of kestrel.ini or from @FILE that match no option\n"
           "are ignored with a warning.\n"
           "\n"
           "Options of the game (one letter, any case):\n"
           "  -A                    use script.saf and sound.saf even where script/data exists\n"
           "  -D, -D2               debug mode (the debug menu and the debug window)\n"
           "  -M                    plain pixel routines (no processor-specific ones)\n"
           "  -S                    no sound\n"
           "  -W                    windowed, whatever the settings say\n"
           "  --SELDRIVER           choose the display to play on\n"
           "  @FILE                 read further options from FILE\n"
           "\n"
           "Options of this engine:\n"
           "  --headless            no window and no sound card: a virtual clock, for tests and batch runs\n"
           "  --input FILE          play the timed input events of FILE (see docs/input-script.md)\n"
           "  --capture DIR         write captured frames as PNG files into DIR\n"
           "  --capture-every N     capture every N-th frame (with --capture)\n"
           "  --record-audio FILE   write the sound of a headless run into FILE (WAV)\n"
           "  --frames N            end the run after N frames\n"
           "  --data DIR            look for the game data in DIR\n"
           "  --user-dir DIR        keep kestrel.ini and save.dat in DIR\n"
           "  --scale MODE          fit (default), integer or stretch: how the picture fills the window\n"
           "  --version             print the version and exit\n"
           "  --help                print this text and exit\n"
           "\n"
           "The Options key of kestrel.ini is read as further options.\n"
           "\n"
           "Exit status: 0 when the game ended normally, 1 on an error, 2 on a usage error.\n";
}

} // namespace kestrel
