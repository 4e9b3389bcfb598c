// What the player sees of a failing disk: each of the game's store
// operations (save to a slot, overwrite, delete, change a comment, the
// global data at the end of a run, the quick save) is run with the N-th
// write, sync, truncation or opening failing, for every N until it gets
// through. A failure is told to the player in a box (and the game-level
// function answers false) and leaves every row as it was; an answer of
// success means the rows a faultless run writes are there.
#include "game/game_fixture.h"

#include "game/game_saves.h"
#include "save/faulty_vfs.h"
#include "save/store_rows.h"
#include "script/runtime.h"
#include "script/variables.h"

#include <gtest/gtest.h>

#include <functional>

namespace TextScript::testing {
namespace {

namespace fs = std::filesystem;
using kestrel::test::Fault;
using kestrel::test::FaultyVfs;
using kestrel::test::ReadStoreRows;
using kestrel::test::StoreRows;

class SaveFaultGameTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        UseStore();
        m_file = m_store->File();
        NameList scenes;
        GameSaves(*m_store, nullptr).LoadGlobals(scenes);
        for (std::int32_t slot : {1, 2, 3, 91, 92})
            Save(slot, slot * 10);
        m_start = m_scratch.path() / "start.dat";
        fs::copy_file(m_file, m_start);
    }

    void Save(std::int32_t slot, std::int32_t page)
    {
        Globals().currentPage = page;
        Variables().Clear();
        for (int i = 0; i < 30; ++i)
            Variables().SetOrCreate(u"X" + std::u16string(1, char16_t(u'A' + i)), page + i);
        Snapshot();
        ASSERT_TRUE(GameSaves(*m_store, nullptr).SaveGame(slot, u"コメント"));
    }

    void Restore()
    {
        fs::path journal = m_file;
        journal += "-journal";
        fs::remove(journal);
        fs::copy_file(m_start, m_file, fs::copy_options::overwrite_existing);
    }

    // The boxes shown since the last call.
    std::size_t NewBoxes()
    {
        const std::size_t count = m_platform.MessageBoxLog().size();
        m_platform.ClearMessageBoxLog();
        return count;
    }

    fs::path m_file;
    fs::path m_start;
};

struct Operation {
    const char* name;
    // The game's call on a fresh GameSaves; false when it says it failed.
    std::function<bool(GameSaves&)> run;
};

TEST_F(SaveFaultGameTest, EveryFailureIsToldAndLeavesTheOldRowsEverySuccessWritesTheNewOnes)
{
    const auto prepare = [] {
        Globals().currentPage = 77;
        Variables().Clear();
        for (int i = 0; i < 40; ++i)
            Variables().SetOrCreate(u"Y" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26), i);
        Snapshot();
        Game().global.lastSavedSlot = 5;
        Game().global.flags.Bytes().fill(0x5A);
    };
    const std::vector<Operation> operations = {
        {"save to a free slot", [](GameSaves& saves) { return saves.SaveGame(5, u"新しいセーブ"); }},
        {"overwrite a slot", [](GameSaves& saves) { return saves.SaveGame(2, u"上書き"); }},
        {"delete a slot", [](GameSaves& saves) { return saves.DeleteSlot(3); }},
        {"change a comment", [](GameSaves& saves) { return saves.SetComment(1, "new comment"); }},
        {"quick save", [](GameSaves& saves) { return saves.QuickSave(); }},
        {"write the global data",
            [this](GameSaves& saves) {
                NameList scenes;
                scenes.Add(u"SCENE_A");
                saves.SaveGlobals(scenes);
                // Told in a box when it failed; nothing is returned.
                return m_platform.MessageBoxLog().empty();
            }},
    };

    const StoreRows before = ReadStoreRows(m_start);
    ASSERT_EQ(before.check, "ok");
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        Restore();
        prepare();
        NewBoxes();
        {
            GameSaves saves(*m_store, nullptr);
            ASSERT_TRUE(operation.run(saves));
        }
        ASSERT_EQ(NewBoxes(), 0u);
        // The time in a header is the clock's: a faultless run's rows are
        // compared without it, through the slots' other columns.
        const StoreRows after = ReadStoreRows(m_file);
        ASSERT_EQ(after.check, "ok");
        ASSERT_NE(after, before);

        int failures = 0;
        for (std::int64_t n = 1;; ++n) {
            SCOPED_TRACE("failing call " + std::to_string(n));
            Restore();
            prepare();
            NewBoxes();
            bool succeeded = false;
            bool injected = false;
            {
                FaultyVfs vfs;
                vfs.FailAt(n, n % 2 ? Fault::IoError : Fault::DiskFull, n % 3 == 0);
                GameSaves saves(*m_store, nullptr);
                succeeded = operation.run(saves);
                injected = vfs.Injected();
            }
            const std::size_t boxes = NewBoxes();
            const StoreRows found = ReadStoreRows(m_file);
            if (succeeded) {
                EXPECT_EQ(boxes, 0u);
                ASSERT_EQ(found.check, "ok");
                ASSERT_EQ(found.global, after.global);
                ASSERT_EQ(found.entry.size(), after.entry.size());
                for (std::size_t i = 0; i < found.entry.size(); ++i) {
                    // The slot's number and its header up to the time, then
                    // the rest after it, are what the faultless run wrote.
                    const std::string& a = found.entry[i];
                    const std::string& b = after.entry[i];
                    ASSERT_EQ(a.size(), b.size());
                    const std::size_t timeAt = a.find('|') + 1 + kestrel::save::kTimeOffset;
                    const std::size_t timeEnd = timeAt + 16;
                    EXPECT_EQ(a.substr(0, timeAt), b.substr(0, timeAt)) << "row " << i;
                    EXPECT_EQ(a.substr(timeEnd), b.substr(timeEnd)) << "row " << i;
                }
            } else {
                EXPECT_EQ(boxes, 1u) << "the player is told once";
                ASSERT_EQ(found, before) << "a failure changes nothing";
                ++failures;
            }
            if (!injected) {
                EXPECT_TRUE(succeeded);
                break;
            }
            ASSERT_LT(n, 1000);
        }
        EXPECT_GT(failures, 2);
    }
}

} // namespace
} // namespace TextScript::testing
