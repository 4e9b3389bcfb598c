// Running the command-line tools as programs from a test: a fresh folder per
// test, the tool's exit status, standard output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::test {

enum class LeakCheck { Off, On };

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ToolTest : public ::testing::Test {
protected:
    // `tool` is the program's path; the folder's name starts with `prefix`.
    ToolTest(std::string tool, std::string prefix) : m_tool(std::move(tool)), m_prefix(std::move(prefix)) {}

    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& root() const { return m_root; }

    // Leak checking at exit costs a sanitizer build tens of milliseconds a
    // run; a few runs check leaks, the rest skip it. Other builds ignore it.
    RunResult Run(const std::vector<std::string>& args, LeakCheck leaks = LeakCheck::Off);
    // The same with the program started by `command`, shell text (a link,
    // a name found on a PATH it sets).
    RunResult RunCommand(const std::string& command, const std::vector<std::string>& args,
        LeakCheck leaks = LeakCheck::Off);

private:
    std::string m_tool;
    std::string m_prefix;
    std::filesystem::path m_root;
};

std::string ShellQuote(const std::string& text);

// Whether a help text describes `heading`: a line that starts, after its
// indentation, with the heading and carries a description, either on the
// same line (after two spaces) or on the following, more deeply indented
// line.
bool HelpDescribes(const std::string& help, const std::string& heading);

// The paragraph of a help text that starts with `start` (up to the next empty
// line), its lines joined by single spaces; empty when there is none.
std::string HelpParagraph(const std::string& help, const std::string& start);

} // namespace kestrel::test
