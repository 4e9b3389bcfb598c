// kestrel.ini against a process killed at any instant: a child writes the
// settings back in a loop and is killed with SIGKILL at a random moment, 200
// times over; after each kill the file is the whole text of one round's
// write (or the text it had before the first), never empty, never a part.
#include "shell/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsCrash, AFileKilledWhileWritingHoldsOneWholeWrite)
{
    test::ScratchFolder scratch("kestrel_settings_crash_");
    const fs::path file = scratch.path() / "kestrel.ini";
    // A player's file with notes of their own, long enough to be written in
    // several pieces.
    std::string seed = "; my settings\n[kestrel]\nOptions=-W\nMainVolume=70\n[notes]\n";
    for (int i = 0; seed.size() < 12000; ++i)
        seed += "Line" + std::to_string(i) + "=" + std::string(70, char('a' + i % 26)) + "\n";
    std::ofstream(file, std::ios::binary) << seed;
    // What every round writes, but for its own number.
    AppSettings settings;
    settings.SkipFrame = 0;
    const fs::path model = scratch.path() / "model.ini";
    std::ofstream(model, std::ios::binary) << seed;
    ASSERT_TRUE(SaveSettings(model, settings, false));
    const std::string written = Read(model);
    fs::remove(model);

    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> delay(5, 120);
    int kills = 0;
    int rewritten = 0;
    std::int64_t lastRound = -1;
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::int64_t first = std::int64_t(run) * 1000000;
        const std::string command = "timeout -s KILL " + std::to_string(delay(random) / 1000.0) + " " +
                                    SETTINGS_CRASH_CHILD + " " + file.string() + " " + std::to_string(first) +
                                    " 2>/dev/null";
        const int status = std::system(command.c_str());
        kills += ((status >> 8) & 0xFF) == 137;
        const std::string text = Read(file);
        if (text == seed && lastRound < 0)
            continue; // killed before its first write
        // The round's number, then the text with 0 in its place.
        const std::size_t key = text.find("\nSkipFrame=");
        const std::size_t digits = key == std::string::npos ? key : key + 11;
        const std::size_t end = digits == std::string::npos ? digits : text.find_first_not_of("0123456789", digits);
        ASSERT_TRUE(end != std::string::npos && end > digits && text[end] == '\n')
            << "neither the old file nor a whole write: " << text.size() << " bytes";
        const std::int64_t round = std::stoll(text.substr(digits, end - digits));
        EXPECT_EQ(text.substr(0, digits) + "0" + text.substr(end), written) << "a part of round " << round << "'s write";
        EXPECT_GE(round, lastRound) << "an older write came back";
        rewritten += round >= first;
        lastRound = round;
    }
    // Most runs were killed in the middle of writing, after writing some.
    EXPECT_GT(kills, 150);
    EXPECT_GT(rewritten, 150);
}

} // namespace
} // namespace kestrel
