// The program killed while it goes back: a player's save.dat and kestrel.ini
// come through whole. A first run saves into slot 1 and ends; then the demo
// is played again and again, going back every few pages, and killed with
// SIGKILL at a random moment each time, 30 times. After every kill the store passes
// its check, slot 1 holds exactly what it held, and kestrel.ini reads.
#include "core/text.h"
#include "save/save_data.h"
#include "save/save_store.h"
#include "shell/settings.h"
#include "support/test_support.h"
#include "support/tool_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToNewGame = "5 mouse click left\n10 mouse click left\n15 mouse click left\n"
                                   "130 mouse move 400 368\n131 mouse click left\n";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Slot {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> values;
};

Slot ReadSlot(const fs::path& file, std::int32_t slot)
{
    save::SaveStore store(file);
    save::StoreSession session(store);
    Slot read;
    if (store.SlotExists(slot)) {
        read.header = store.ReadHeader(slot);
        read.values = store.ReadValueData(slot);
    }
    session.Close();
    return read;
}

int RunKestrel(const fs::path& user, const fs::path& input, const std::string& killAfter, const fs::path& err)
{
    const std::string command = (killAfter.empty() ? std::string() : "timeout -s KILL " + killAfter + " ") +
                                test::ShellQuote(KESTREL_PATH) + " --headless --data " +
                                test::ShellQuote(KESTREL_DEMO_DIR) + " --user-dir " + test::ShellQuote(user.string()) +
                                " --input " + test::ShellQuote(input.string()) + " > /dev/null 2> " +
                                test::ShellQuote(err.string());
    return std::system(command.c_str());
}

TEST(GoBackKill, AProgramKilledWhileGoingBackLeavesTheSavesAndSettingsWhole)
{
    test::ScratchFolder scratch("kestrel_go_back_kill_");
    const fs::path user = scratch.path() / "user";
    const fs::path input = scratch.path() / "input.txt";
    const fs::path err = scratch.path() / "err.txt";

    // The first run: a save into slot 1 at the first page's wait, then F12.
    std::ofstream(input) << kToNewGame << "600 command 40010\n0 dialog 110 select 1021 0\n"
                         << "0 dialog 110 text 1023 before\n0 dialog 110 press 1\n700 key down F12\n";
    ASSERT_EQ(RunKestrel(user, input, "", err), 0) << ReadFile(err);
    const Slot saved = ReadSlot(user / "save.dat", 1);
    ASSERT_FALSE(saved.header.empty()) << ReadFile(err);
    ASSERT_EQ(save::DecodeSummary(saved.header)->comment, "before");

    // Then pages read and gone back over and over, each Ctrl+Z answered Yes.
    std::string script = kToNewGame;
    for (int frame = 200; frame < 6000; frame += 50) {
        script += std::to_string(frame) + " mouse click left\n" + std::to_string(frame + 20) + " mouse click left\n";
        if (frame % 100 == 0) {
            const std::string at = std::to_string(frame + 40);
            script += at + " key down LCONTROL\n" + at + " key press Z\n" + std::to_string(frame + 42) +
                      " key up LCONTROL\n0 box yes\n";
        }
    }
    script += "6100 key down F12\n";
    std::ofstream(input, std::ios::trunc) << script;

    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> delay(400, 1600);
    int killed = 0;
    int wentBack = 0;
    for (int run = 0; run < 30; ++run) {
        const int status = RunKestrel(user, input, std::to_string(delay(random) / 1000.0), err);
        killed += ((status >> 8) & 0xFF) == 137;
        wentBack += ReadFile(err).find("シナリオを少し戻ります") != std::string::npos;

        save::SaveStore store(user / "save.dat");
        EXPECT_EQ(store.CheckFile().state, save::FileState::Sound) << "run " << run;
        const Slot now = ReadSlot(user / "save.dat", 1);
        EXPECT_TRUE(now.header == saved.header && now.values == saved.values) << "run " << run;
        AppSettings settings;
        SettingsFile state = SettingsFile::Missing;
        LoadSettings(user / "kestrel.ini", settings, &state);
        EXPECT_EQ(state, SettingsFile::Read) << "run " << run << ": " << ReadFile(user / "kestrel.ini");
        if (HasFailure())
            return;
    }
    // Most runs were killed, most after going back at least once.
    EXPECT_GT(killed, 22);
    EXPECT_GT(wentBack, 12) << killed << " runs killed";
}

} // namespace
} // namespace kestrel
