// The store against a process killed at any instant: a child saves in a loop
// and is killed with SIGKILL at a random moment, 200 times over; after each
// kill the store opens, its integrity check passes, and every slot and the
// global data hold one complete save each (its header with a thumbnail, the
// NULL backlog, the snapshot), never parts of two.
#include "core/text.h"
#include "save/save_data.h"
#include "save/save_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace kestrel::save {
namespace {

namespace fs = std::filesystem;

std::u16string Text(SQLite3& db, std::u16string_view sql)
{
    SQLite3Statement* raw = nullptr;
    if (db.CreateStatement(sql, &raw) != kSqliteOk)
        return u"(no statement: " + db.ErrorMessage() + u")";
    auto statement = ComPtr<SQLite3Statement>::Adopt(raw);
    return statement->Step() == kSqliteRow ? statement->ColumnText(0) : u"(no row)";
}

// Every slot is one round's save; returns the rounds found.
std::vector<std::int32_t> CheckSlots(SaveStore& store)
{
    std::vector<std::int32_t> rounds;
    StoreSession session(store);
    for (std::int32_t slot = 1; slot <= 100; ++slot) {
        if (!store.SlotExists(slot))
            continue;
        EXPECT_NE(slot, kQuickScratchSlot) << "a quick save was left half done";
        const std::optional<SlotHeader> header = DecodeHeader(store.ReadHeader(slot));
        const std::optional<std::vector<VariableRecord>> values = DecodeVariables(store.ReadValueData(slot));
        EXPECT_TRUE(header && values) << "slot " << slot;
        if (!header || !values)
            continue;
        const std::int32_t round = header->resumePage;
        EXPECT_EQ(header->comment, std::to_string(round)) << "slot " << slot;
        EXPECT_EQ(header->thumbnail, std::vector<std::uint8_t>(kThumbnailPixelBytes, std::uint8_t(round)));
        EXPECT_EQ(values->size(), 50u) << "slot " << slot;
        for (const VariableRecord& value : *values)
            EXPECT_EQ(value.value, round) << "slot " << slot;
        if (slot <= 20) {
            EXPECT_EQ(1 + round % 20, slot);
        }
        rounds.push_back(round);
    }
    const CommonData common = DecodeCommon(store.ReadCommon(), CommonData{});
    const std::optional<std::vector<std::u16string>> scenes = DecodeNameList(store.ReadSceneList());
    if (common.lastSavedSlot != -1 || (scenes && !scenes->empty())) {
        EXPECT_TRUE(scenes && scenes->size() == 1);
        if (scenes && scenes->size() == 1) {
            EXPECT_EQ((*scenes)[0], u"R" + Utf8ToUtf16(std::to_string(common.lastSavedSlot)));
        }
    }
    session.Close();
    return rounds;
}

TEST(SaveCrash, AStoreKilledAtAnyMomentHoldsOnlyWholeSaves)
{
    test::ScratchFolder scratch("kestrel_save_crash_");
    const fs::path file = scratch.path() / "save.dat";
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay(5, 150);
    int kills = 0;
    for (int run = 0; run < 200; ++run) {
        const std::string command = "timeout -s KILL " + std::to_string(delay(random) / 1000.0) + " " +
                                    SAVE_CRASH_CHILD + " " + file.string() + " " + std::to_string(run * 100000) +
                                    " 2>/dev/null";
        const int status = std::system(command.c_str());
        // timeout exits with 128 + 9 for a child it killed; std::system
        // gives the wait status, whose exit code is its second byte.
        kills += ((status >> 8) & 0xFF) == 137;
        if (!fs::exists(file))
            continue; // killed before it made the file
        {
            auto db = ComPtr<SQLite3>::Adopt(new SQLite3);
            ASSERT_EQ(db->Open(file), kSqliteOk);
            db->SetBusyTimeout(2000);
            // Reading first rolls back what a killed transaction left.
            ASSERT_EQ(Text(*db, u"PRAGMA integrity_check;"), u"ok") << "run " << run;
            if (Text(*db, u"SELECT count(*) FROM sqlite_master;") == u"0")
                continue; // killed before the schema was committed
            // A slot holds no backlog: the column stays NULL in every save.
            EXPECT_EQ(Text(*db, u"SELECT count(*) FROM entry WHERE backlog IS NOT NULL;"), u"0") << "run " << run;
        }
        SaveStore store(file);
        CheckSlots(store);
        if (HasFatalFailure())
            return;
    }
    // Most runs were killed in the middle of saving.
    EXPECT_GT(kills, 150);
}

} // namespace
} // namespace kestrel::save
