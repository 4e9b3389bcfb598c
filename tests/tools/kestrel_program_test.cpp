// The engine program as a user runs it from a shell: help and version,
// usage errors, a malformed input script, and a headless batch run that
// captures frames.
#include "fixture-data/game_data.h"
#include "support/tool_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using kestrel::test::RunResult;

class KestrelProgramTest : public kestrel::test::ToolTest {
protected:
    // Each test runs the engine binary named by the build, in a folder of its own made with this
    // prefix.
    KestrelProgramTest() : ToolTest(KESTREL_PROGRAM, "kestrel_program_") {}
};

TEST_F(KestrelProgramTest, HelpAndVersion)
{
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Every option and mode the help must describe, including @FILE and the headless options used
    // by these tests.
    for (const char* heading : {"-A", "-D, -D2", "-M", "-S", "-W", "--SELDRIVER", "@FILE", "--headless", "--input FILE",
             "--capture DIR", "--capture-every N", "--record-audio FILE", "--frames N", "--data DIR", "--user-dir DIR", "--scale MODE",
             "--version", "--help"})
        EXPECT_TRUE(kestrel::test::HelpDescribes(help.out, heading)) << heading;
    EXPECT_EQ(kestrel::test::HelpParagraph(help.out, "Exit status:"),
        "Exit status: 0 when the game ended normally, 1 on an error, 2 on a usage error.");
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the leading program name is checked, so the version text after it may change freely.
    EXPECT_TRUE(version.out.starts_with("kestrel ")) << version.out;
}

TEST_F(KestrelProgramTest, UsageErrorsExitWithTwo)
{
    // No data folder is given, yet an unknown option and an option missing its value must both
    // exit with 2.
    const RunResult unknown = Run({"--headless", "--fly"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown option --fly"), std::string::npos) << unknown.err;
    const RunResult missing = Run({"--headless", "--frames"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--frames needs a value"), std::string::npos) << missing.err;

    // The first event line is valid. The second names an unknown key, and the error must give the
    // file name and that line, 2, with a usage exit status.
    std::ofstream(root() / "bad.input") << "10 key down RETURN\n20 key down NOWHERE\n";
    const RunResult script = Run({"--headless", "--input", (root() / "bad.input").string()});
    EXPECT_EQ(script.exitCode, 2);
    EXPECT_NE(script.err.find("bad.input:2: unknown key \"NOWHERE\""), std::string::npos) << script.err;
}

TEST_F(KestrelProgramTest, AHeadlessRunCapturesFramesAndEndsAtItsLimit)
{
    kestrel::test::WriteGameData(root() / "game");
    // Frame 45 falls between the periodic captures, so middle.png can come only from this input
    // line.
    std::ofstream(root() / "run.input") << "45 capture middle\n";
    // --capture-every 30 with --frames 90 gives captures at frames 30, 60 and 90. The run stops at
    // its limit, so frame 120 is never written, and the limit is reported on stderr while the exit
    // status stays 0.
    const RunResult run = Run({"--headless", "--data", (root() / "game").string(), "--user-dir",
                                  (root() / "user").string(), "--input", (root() / "run.input").string(), "--capture",
                                  (root() / "shots").string(), "--capture-every", "30", "--frames", "90"},
        kestrel::test::LeakCheck::On);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("the run limit of 90 frames is reached"), std::string::npos) << run.err;
    for (const char* name : {"frame-000030.png", "frame-000060.png", "frame-000090.png", "middle.png"})
        EXPECT_TRUE(fs::exists(root() / "shots" / name)) << name;
    EXPECT_FALSE(fs::exists(root() / "shots" / "frame-000120.png"));
    // The user folder must receive kestrel.ini during the run.
    EXPECT_TRUE(fs::exists(root() / "user" / "kestrel.ini"));
}

TEST_F(KestrelProgramTest, TheGameIsFoundFromTheRealProgramWhenStartedThroughALinkOrPath)
{
    // An installed copy with its game in ../data, started from elsewhere
    // through a symbolic link and through PATH.
    fs::create_directories(root() / "game" / "bin");
    fs::copy_file(KESTREL_PROGRAM, root() / "game" / "bin" / "kestrel");
    kestrel::test::WriteGameData(root() / "game" / "data");
    fs::create_directories(root() / "links");
    fs::create_symlink(root() / "game" / "bin" / "kestrel", root() / "links" / "kestrel");
    const std::vector<std::string> args = {"--headless", "--user-dir", (root() / "user").string(), "--frames", "30"};
    // env -C / starts the program from the root folder, so the working directory gives no hint
    // where the game is. The first command runs the link by its path; the second runs it by name
    // through PATH, with the links folder put first.
    const std::string link = "env -C / " + kestrel::test::ShellQuote((root() / "links" / "kestrel").string());
    const std::string path =
        "env -C / PATH=" + kestrel::test::ShellQuote((root() / "links").string()) + ":\"$PATH\" kestrel";
    for (const std::string& start : {link, path}) {
        const RunResult run = RunCommand(start, args);
        EXPECT_EQ(run.exitCode, 0) << start << "\n" << run.err;
        // The reported data folder sits beside the real binary's bin folder, not the links folder,
        // so the link must have been followed.
        EXPECT_NE(run.err.find("main: the game data is in " + (root() / "game" / "data").string()), std::string::npos)
            << start << "\n" << run.err;
    }
}

} // namespace
