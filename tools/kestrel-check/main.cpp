// kestrel-check: compiles a scenario (and iv.txt) as the engine does and
// reports what the engine would only find while running it.
//
//   kestrel-check SCRIPT [--iv IVFILE]   first compile error, then warnings
//   kestrel-check DATAFOLDER             config.xml and the pictures it names,
//                                        then _start.txt with iv.txt
//   kestrel-check --dump-nodes SCRIPT    the compiled node list, one per line
//   kestrel-check --dump-iv IVFILE       the jump and judge tables
//   kestrel-check --dump-xml [--untrimmed] FILE   an XML file as the engine reads it
//
// Exit status: 0 clean, 1 error, 2 usage error, 3 warnings only.
#include "check.h"

#include "core/exception.h"
#include "core/file.h"
#include "core/report.h"
#include "core/text.h"
#include "script/node.h"
#include "xml/xml_reader.h"
#include "archive/archive.h"
#include "core/combase.h"
#include "game/game_config.h"
#include "kestrel_version.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exit statuses as the help text lists them; 3 is returned only when nothing failed and warnings
// were printed.
constexpr int kExitClean = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWarnings = 3;

// Printed after the problem on every usage error.
constexpr const char* kUsage =
    "usage: kestrel-check [--verbose] SCRIPT [--iv IVFILE]\n"
    "       kestrel-check [--verbose] DATAFOLDER\n"
    "       kestrel-check [--verbose] --dump-nodes SCRIPT\n"
    "       kestrel-check [--verbose] --dump-iv IVFILE\n"
    "       kestrel-check --dump-xml [--untrimmed] FILE\n"
    "       kestrel-check --help | --version\n";

// Printed to standard output only for --help or -h, which ends with status 0.
constexpr const char* kHelp =
    "kestrel-check - check a scenario before playing it\n"
    "\n"
    "Scenarios and iv.txt are read as code page 932 (Shift_JIS); everything\n"
    "printed is UTF-8.\n"
    "\n"
    "Modes:\n"
    "  kestrel-check SCRIPT [--iv IVFILE]\n"
    "      Reads IVFILE into the jump and judge tables (when given), compiles\n"
    "      SCRIPT as the engine does and reports the first error. Then warns\n"
    "      about what the engine only finds while the game runs:\n"
    "        - JMP, RJP, PJP and SEL lines whose label no LAB line defines\n"
    "          (label names are compared ignoring case);\n"
    "        - LAB lines that do not follow a page break (every label is\n"
    "          reported, whether or not something jumps to it);\n"
    "        - runs of RJP lines other than exactly three;\n"
    "        - runs of more than three SEL lines (a menu holds three choices);\n"
    "      and, with --iv:\n"
    "        - jump-table entries and judge blocks whose label is not defined\n"
    "          (jump-table lines without a label are unused and not checked);\n"
    "        - judge blocks with more than eight conditions.\n"
    "      Each warning is one line on standard output:\n"
    "        FILE(LINE): warning: TEXT\n"
    "      FILE is the base name of the script, or of IVFILE for the tables.\n"
    "      For the script, LINE is the line the engine records for the\n"
    "      statement, the one its own run-time errors show: for a command,\n"
    "      the line after it. For a jump-table entry it is the entry's line\n"
    "      (index + 1); for a judge block, the line of its \"#KEY\" line, or 0\n"
    "      when a malformed block earlier in the file makes that uncertain.\n"
    "  kestrel-check DATAFOLDER\n"
    "      Checks a game's data folder (script/data, or a folder packed as\n"
    "      script.saf, given as that file; an archive the game could not read\n"
    "      is reported with the game's words and reason): config.xml is read\n"
    "      as the game reads it at start, and any element or attribute the\n"
    "      screens need that it lacks, or a value\n"
    "      they cannot read, is an error. Then it warns, as config.xml(0), about\n"
    "      every picture the screens and the CG album's entries name that the\n"
    "      folder does not hold (NAME.jpg, .tif, .png or .bmp). Last, when the\n"
    "      folder holds _start.txt, that script is checked as above, with the\n"
    "      folder's iv.txt.\n"
    "  kestrel-check --dump-nodes SCRIPT\n"
    "      Compiles SCRIPT and prints one line per node in list order:\n"
    "        LINE<TAB>KIND<TAB>OP<TAB>PAGE, then <TAB>ARG for each argument\n"
    "      OP is the decimal value of the operator byte (0 when none). The last\n"
    "      node is the end node (kind 0).\n"
    "  kestrel-check --dump-iv IVFILE\n"
    "      Reads IVFILE and prints its tables: the 20 jump entries as\n"
    "        J<TAB>INDEX<TAB>LABEL<TAB>NOTE\n"
    "      (NOTE is the rest of the entry's line, without a \"//\" comment),\n"
    "      then each judge block as\n"
    "        K<TAB>KEY<TAB>LABEL<TAB>COUNT\n"
    "      followed by one line per condition:\n"
    "        C<TAB>LEFT<TAB>OP<TAB>RIGHT\n"
    "      OP is the operator as stored: = (==), ! (<>), > (>>), ] (>=),\n"
    "      < (<<), [ (<=), or 0 when the condition has no valid operator.\n"
    "  kestrel-check --dump-xml [--untrimmed] FILE\n"
    "      Reads FILE (code page 932) as the engine reads config.xml and prints\n"
    "      its tree depth first, one line per node:\n"
    "        E<TAB>DEPTH<TAB>NAME, then <TAB>NAME=VALUE for each attribute\n"
    "        T<TAB>DEPTH<TAB>TEXT\n"
    "      DEPTH is 0 for the root. Text is trimmed line by line as the game\n"
    "      reads it; --untrimmed keeps the lines as they are. A file the reader\n"
    "      cannot read ends with FILE: syntax error on standard error.\n"
    "  In the dumps, texts have \\ written as \\\\, line feeds as \\n, tabs as\n"
    "  \\t and carriage returns as \\r.\n"
    "\n"
    "Options:\n"
    "  --iv IVFILE   also read and check iv.txt (first mode only).\n"
    "  --verbose     also show the engine's own debug lines on standard error.\n"
    "  --help        print this text.\n"
    "  --version     print the version.\n"
    "\n"
    "Errors go to standard error. A compile error ends there and its last\n"
    "line is SOURCE(LINE): MESSAGE, as the engine reports it, SOURCE being\n"
    "the base name of the file.\n"
    "\n"
    "Exit status: 0 when nothing was found, 1 on an error (a compile error, a\n"
    "file that cannot be read), 2 on a usage error, 3 when there were\n"
    "warnings only.\n";

enum class Mode { Check, DumpNodes, DumpIv, DumpXml };

// Filled by ParseArguments. file is its one operand; ivFile is accepted only in Check mode and
// untrimmed only with DumpXml.
struct Options {
    Mode mode = Mode::Check;
    std::string file;
    std::optional<std::string> ivFile;
    bool verbose = false;
    bool untrimmed = false;
};

// Returns 2, so a caller can return the result as it is; ParseArguments passes it on inside an
// optional.
int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "kestrel-check: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// Returns 1. ReadInput calls it for the message only and returns nullopt, and its caller then
// returns kExitError itself.
int Failure(const std::string& message)
{
    std::fprintf(stderr, "kestrel-check: %s\n", message.c_str());
    return kExitError;
}

fs::path PathFromUtf8(const std::string& text)
{
    // Going through u8string makes the argument's bytes be taken as UTF-8, whatever the narrow
    // encoding of the locale.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A file given on the command line: its bytes and the name reports use.
struct Input {
    // The whole file, as the engine's readers take it.
    std::vector<std::uint8_t> bytes;
    // Used as the file name in findings and handed to the engine as the source name for its
    // errors.
    std::u16string baseName;
};

std::optional<Input> ReadInput(const std::string& name)
{
    const fs::path path = PathFromUtf8(name);
    std::error_code error;
    // The error_code form turns a failing check into false instead of an exception; the read below
    // then reports it.
    if (fs::is_directory(path, error)) {
        Failure(name + " is a folder, not a file");
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = kestrel::ReadWholeFile(path);
    if (!bytes) {
        Failure("cannot read " + name);
        return std::nullopt;
    }
    const std::u8string base = path.filename().u8string();
    return Input{std::move(*bytes), kestrel::Utf8ToUtf16(std::string(base.begin(), base.end()))};
}

int CompileError(const kestrel::ExceptionHandle& error)
{
    // The source printed is the one the engine recorded, which is the base name given to Compile
    // or ReadTables.
    std::fprintf(stderr, "%s(%d): %s\n", kestrel::Utf16ToUtf8(error.Source()).c_str(), static_cast<int>(error.Line()),
        kestrel::Utf16ToUtf8(error.Message()).c_str());
    return kExitError;
}

int Print(const std::string& text)
{
    // Empty text writes nothing but is still flushed, so an output that cannot be written is
    // reported in every case.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        return Failure("cannot write to standard output");
    return std::fflush(stdout) == 0 ? kExitClean : Failure("cannot write to standard output");
}

int DumpNodes(const Input& script)
{
    TextScript::ScriptStateGroup group;
    try {
        // On a compile error nothing reaches standard output; the error goes to standard error and
        // the status is 1.
        group.Compile(script.bytes, script.baseName);
    } catch (const kestrel::ExceptionHandle& error) {
        return CompileError(error);
    }
    return Print(kestrel::check::DumpNodes(group));
}

int DumpIv(const Input& iv)
{
    TextScript::ScriptStateGroup group;
    try {
        // Only the tables are read; no script is compiled here.
        group.ReadTables(iv.bytes, iv.baseName);
    } catch (const kestrel::ExceptionHandle& error) {
        return CompileError(error);
    }
    return Print(kestrel::check::DumpTables(group.JumpTable(), group.JudgeTable()));
}

int DumpXml(const Input& file, bool untrimmed)
{
    // Flag 0 keeps the text lines as they are; a null root means the reader gave up on the file.
    const std::unique_ptr<XML::XmlNode> root =
        XML::ParseDocument(file.bytes.data(), file.bytes.size(), untrimmed ? 0 : XML::kParseTrimmed);
    if (!root) {
        std::fprintf(stderr, "%s: syntax error\n", kestrel::Utf16ToUtf8(file.baseName).c_str());
        return kExitError;
    }
    return Print(kestrel::check::DumpXml(*root));
}

// Declared here because CheckData ends with a check of _start.txt.
int Check(const Input& script, const std::optional<Input>& iv);

// A member of the data as an input, named by its base name.
std::optional<Input> ReadMember(kestrel::IArchive& data, std::u16string_view name)
{
    // nullopt when the archive cannot give the member; the member's name also serves as its base
    // name.
    std::optional<std::vector<std::uint8_t>> bytes = kestrel::ReadArchiveMember(data, name);
    if (!bytes)
        return std::nullopt;
    return Input{std::move(*bytes), std::u16string(name)};
}

// The pictures config.xml names that the data (a folder, or a folder packed
// as an archive) lacks, then its scenario.
int CheckData(kestrel::IArchive& data)
{
    TextScript::GameConfig config;
    try {
        // A config.xml that is missing or unreadable ends here; only the engine's message is
        // printed, with no file or line.
        config = TextScript::ReadGameConfig(data);
    } catch (const kestrel::ExceptionHandle& error) {
        std::fprintf(stderr, "%s\n", kestrel::Utf16ToUtf8(error.Message()).c_str());
        return kExitError;
    }
    const auto exists = [&](const std::u16string& base) {
        // The first of the four extensions found counts; their order only matters for speed.
        for (const char16_t* extension : {u".jpg", u".tif", u".png", u".bmp"}) {
            if (data.Exists(base + extension))
                return true;
        }
        return false;
    };
    std::vector<std::u16string> pictures = TextScript::ConfigPictures(config);
    // The base picture of every album entry's pictures.
    for (const auto& page : config.album.pages) {
        for (const TextScript::AlbumEntry& entry : page) {
            std::size_t start = 0;
            for (;;) {
                // On the last item find gives npos, and substr(start, npos - start) takes the rest
                // of the list.
                const std::size_t comma = entry.pictures.find(u',', start);
                const std::u16string picture = entry.pictures.substr(start, comma - start);
                // Only names of 7 or 9 units count: the first 3 are kept and the rest become
                // zeros, so EVA0002 gives EVA0000 and LIB000102 gives LIB000000. Empty items from
                // ",," are skipped.
                if (picture.size() == 7 || picture.size() == 9)
                    pictures.push_back(picture.substr(0, 3) + std::u16string(picture.size() - 3, u'0'));
                if (comma == std::u16string::npos)
                    break;
                start = comma + 1;
            }
        }
    }
    std::string report;
    std::size_t warnings = 0;
    std::vector<std::u16string> reported;
    for (const std::u16string& picture : pictures) {
        // Duplicates are dropped by linear search, and the first occurrence keeps its place.
        if (std::find(reported.begin(), reported.end(), picture) != reported.end())
            continue; // each picture once
        reported.push_back(picture);
        if (!exists(picture)) {
            report += "config.xml(0): warning: picture " + kestrel::Utf16ToUtf8(picture) + " is missing\n";
            ++warnings;
        }
    }
    // The picture warnings are printed before the script is compiled, so they come before its
    // findings.
    if (const int status = Print(report); status != kExitClean)
        return status;
    if (!data.Exists(u"_start.txt"))
        return warnings ? kExitWarnings : kExitClean;
    const std::optional<Input> start = ReadMember(data, u"_start.txt");
    std::optional<Input> iv;
    // When iv.txt cannot be read, iv stays empty and the script is checked without tables.
    if (data.Exists(u"iv.txt"))
        iv = ReadMember(data, u"iv.txt");
    if (!start)
        return Failure("cannot read _start.txt");
    const int status = Check(*start, iv);
    // A failure or the script's own warnings decide the status; picture warnings turn a clean
    // check into 3. A compile error gives 1 whatever the pictures.
    return status == kExitClean && warnings ? kExitWarnings : status;
}

int CheckDataFolder(const fs::path& folder, const std::string& name)
{
    // Adopt takes ownership of the archive returned; a null one means the folder cannot be opened.
    const auto data = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(folder));
    if (!data)
        return Failure("cannot read the folder " + name);
    return CheckData(*data);
}

// A packed data folder: refused as the game refuses it, with the same
// words, when it cannot be read.
int CheckDataArchive(const fs::path& file, const std::string& name)
{
    const auto data = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::OpenSafArchive(file));
    if (!data) {
        // The archive's reason for refusing the file; when there is none, a fixed English text
        // takes its place.
        const std::u16string_view problem = kestrel::LastArchiveProblem();
        std::fprintf(stderr, "%s: データが壊れているため読めません。(%s)\n", name.c_str(),
            problem.empty() ? "the file cannot be read" : kestrel::Utf16ToUtf8(problem).c_str());
        return kExitError;
    }
    return CheckData(*data);
}

bool NamesAnArchive(const std::string& name)
{
    // Only the name is looked at, ignoring case; the file need not exist. The cast to unsigned
    // char keeps tolower defined for bytes above 127.
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".saf");
}

int Check(const Input& script, const std::optional<Input>& iv)
{
    // In the engine's order: the tables first, then the script.
    TextScript::ScriptStateGroup group;
    // A throw from the tables or from the script ends the check with status 1, before any warning
    // is printed.
    try {
        if (iv)
            group.ReadTables(iv->bytes, iv->baseName);
        group.Compile(script.bytes, script.baseName);
    } catch (const kestrel::ExceptionHandle& error) {
        return CompileError(error);
    }

    std::optional<kestrel::check::TableSource> tables;
    if (iv) {
        tables.emplace();
        tables->fileName = iv->baseName;
        tables->jumpTable = &group.JumpTable();
        tables->judgeTable = &group.JudgeTable();
        tables->judgeLines = kestrel::check::JudgeBlockLines(iv->bytes, group.JudgeTable().Count());
    }
    const std::vector<kestrel::check::Finding> findings =
        kestrel::check::Lint(group, script.baseName, tables ? &*tables : nullptr);
    std::string report;
    for (const kestrel::check::Finding& finding : findings)
        report += kestrel::check::FormatFinding(finding) + "\n";
    if (const int status = Print(report); status != kExitClean)
        return status;
    return findings.empty() ? kExitClean : kExitWarnings;
}

// Parses the command line; a usage error's exit status when it is wrong.
std::optional<int> ParseArguments(const std::vector<std::string>& args, Options& options)
{
    // Operands are collected in order; more than one is refused after the loop.
    std::vector<std::string> operands;
    std::optional<Mode> dumpMode;
    bool onlyOperands = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An argument that is empty, does not start with '-', or is a lone "-" is an operand.
        // After "--" every argument is one, so a file named --iv can be given as "-- --iv".
        if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--iv") {
            if (options.ivFile)
                return UsageError("--iv given twice");
            if (i + 1 >= args.size())
                return UsageError("--iv needs a file");
            // The next argument is taken as the file even when it starts with '-'.
            options.ivFile = args[++i];
        } else if (arg == "--dump-nodes" || arg == "--dump-iv" || arg == "--dump-xml") {
            const Mode mode = arg == "--dump-nodes" ? Mode::DumpNodes
                              : arg == "--dump-iv"  ? Mode::DumpIv
                                                    : Mode::DumpXml;
            // Repeating the same dump option is accepted; mixing two of them is not.
            if (dumpMode && *dumpMode != mode)
                return UsageError("only one of --dump-nodes, --dump-iv and --dump-xml at a time");
            dumpMode = mode;
        } else if (arg == "--untrimmed") {
            options.untrimmed = true;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    // These checks run after the loop, so the order of the options does not matter.
    options.mode = dumpMode.value_or(Mode::Check);
    if (options.mode != Mode::Check && options.ivFile)
        return UsageError("--iv only goes with a check, not with a dump");
    if (options.untrimmed && options.mode != Mode::DumpXml)
        return UsageError("--untrimmed only goes with --dump-xml");
    if (operands.empty())
        return UsageError(options.mode == Mode::DumpIv    ? "no IVFILE given"
                          : options.mode == Mode::DumpXml ? "no FILE given"
                                                          : "no SCRIPT given");
    if (operands.size() > 1)
        return UsageError("one file at a time (unexpected " + operands[1] + ")");
    options.file = operands[0];
    return std::nullopt;
}

int Run(const std::vector<std::string>& args)
{
    // Scanned before parsing, so --help or --version wins even next to a bad option; the scan
    // stops at "--", so a file named --help can still be checked.
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kExitClean;
        }
        if (arg == "--version") {
            // KESTREL_VERSION_TEXT is joined to the literal at compile time, so it must expand to
            // a string literal.
            std::puts("kestrel-check " KESTREL_VERSION_TEXT);
            return kExitClean;
        }
    }
    Options options;
    if (const std::optional<int> usage = ParseArguments(args, options))
        return *usage;

    // The engine writes every compile error to its debug output as well;
    // here that would only repeat the report.
    if (!options.verbose)
        kestrel::SetDebugSink([](std::u16string_view) {});

    std::error_code error;
    // Folders and .saf files are taken as data only in Check mode without --iv. The folder test
    // comes first, so a folder whose name ends in .saf is checked as a folder.
    if (options.mode == Mode::Check && !options.ivFile && fs::is_directory(PathFromUtf8(options.file), error))
        return CheckDataFolder(PathFromUtf8(options.file), options.file);
    if (options.mode == Mode::Check && !options.ivFile && NamesAnArchive(options.file))
        return CheckDataArchive(PathFromUtf8(options.file), options.file);
    const std::optional<Input> file = ReadInput(options.file);
    // ReadInput has already printed the reason.
    if (!file)
        return kExitError;
    switch (options.mode) {
    case Mode::DumpNodes:
        return DumpNodes(*file);
    case Mode::DumpIv:
        return DumpIv(*file);
    case Mode::DumpXml:
        return DumpXml(*file, options.untrimmed);
    case Mode::Check:
        // Only Check gets past the switch; it needs the tables file as well.
        break;
    }
    std::optional<Input> iv;
    if (options.ivFile) {
        // The tables file is read after the script, so an unreadable script is the one reported.
        iv = ReadInput(*options.ivFile);
        if (!iv)
            return kExitError;
    }
    return Check(*file, iv);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // argv + 1 skips the program's name; when argc is 0 the range is empty. Any std::exception
        // that escapes ends with its text and status 1.
        return Run(std::vector<std::string>(argc > 0 ? argv + 1 : argv, argv + argc));
    } catch (const std::exception& error) {
        return Failure(error.what());
    }
}
