/*
 * Runs command-line tools from gtest fixtures and checks their help text. ToolTest::SetUp makes a
 * fresh temporary folder per test and TearDown removes it. RunCommand builds one shell line with
 * each argument quoted, redirects standard output and error into files in that folder, runs it
 * with std::system and reads both files back. HelpDescribes and HelpParagraph split help text with
 * Lines and measure leading spaces with Indentation, treating an all-space line as empty.
 */
#include "support/tool_test.h"

#include "core/file.h"

#include <cctype>
#include <cstdlib>
#include <random>
#include <vector>

namespace kestrel::test {

namespace fs = std::filesystem;

// Wraps in single quotes, within which the shell expands nothing; an embedded quote closes, is
// escaped and reopens: it's gives 'it'\''s'.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

// Splits on '\n' only. A trailing newline yields a final empty line ("a\nb\n" gives "a", "b", ""),
// and empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return lines;
}

// A blank or all-space line returns its full length, which callers use to spot empty lines.
std::size_t Indentation(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

} // namespace

bool HelpDescribes(const std::string& help, const std::string& heading)
{
    const std::vector<std::string> lines = Lines(help);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t indent = Indentation(line);
        if (line.compare(indent, heading.size(), heading) != 0)
            continue;
        const std::string rest = line.substr(indent + heading.size());
        // A description on the same line needs two spaces and then text, which also rejects longer
        // headings sharing the prefix: "--out" against "--output x" leaves "put x".
        if (rest.starts_with("  ") && rest.find_first_not_of(' ') != std::string::npos)
            return true;
        // Otherwise, the heading alone counts when the next line is more deeply indented and not
        // blank.
        if (rest.empty() && i + 1 < lines.size() && Indentation(lines[i + 1]) > indent &&
            Indentation(lines[i + 1]) < lines[i + 1].size())
            return true;
    }
    return false;
}

std::string HelpParagraph(const std::string& help, const std::string& start)
{
    std::string paragraph;
    bool inside = false;
    for (const std::string& line : Lines(help)) {
        const std::size_t indent = Indentation(line);
        if (!inside) {
            // Once matched, the start line itself is included, and lines are added until a blank
            // one.
            inside = line.compare(indent, start.size(), start) == 0;
            if (!inside)
                continue;
        } else if (indent == line.size()) {
            break;
        }
        // Leading spaces are stripped, and lines are joined by single spaces.
        paragraph += (paragraph.empty() ? "" : " ") + line.substr(indent);
    }
    return paragraph;
}

void ToolTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = m_prefix + info->test_suite_name() + "_" + info->name();
    // Characters such as '/' in parameterised test names become '_', keeping the folder name flat.
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    // A random number in the name keeps two runs of the same test apart.
    m_root = fs::temp_directory_path() / (name + "_" + std::to_string(std::random_device{}()));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
}

void ToolTest::TearDown()
{
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

RunResult ToolTest::Run(const std::vector<std::string>& args, LeakCheck leaks)
{
    // The tool path is quoted here, while RunCommand takes its program as raw shell text.
    return RunCommand(ShellQuote(m_tool), args, leaks);
}

RunResult ToolTest::RunCommand(const std::string& program, const std::vector<std::string>& args, LeakCheck leaks)
{
    const fs::path outFile = m_root / "stdout.txt";
    const fs::path errFile = m_root / "stderr.txt";
    // A shell assignment before the command sets ASAN_OPTIONS for that command only, appending
    // detect_leaks=0 to any options already set.
    std::string command = leaks == LeakCheck::Off ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " : "";
    command += program;
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " >" + ShellQuote(outFile.string()) + " 2>" + ShellQuote(errFile.string());
    const int status = std::system(command.c_str());
    RunResult result;
#if defined(WEXITSTATUS) // the C library's status macros, where it has them
    // A program ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
    result.exitCode = status;
#endif
    const std::vector<std::uint8_t> none;
    // An output file that cannot be read counts as empty.
    const auto out = ReadWholeFile(outFile).value_or(none);
    const auto err = ReadWholeFile(errFile).value_or(none);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

} // namespace kestrel::test
