// The store against a failing disk, as SQLite tests itself: every operation
// is run again and again with the N-th write, sync, truncation or opening of
// a file failing (an I/O error once, or a disk that stays full), for every N
// until the operation gets through without a failure. After each run a fresh
// connection on the real file system must find the file sound, and either
// exactly what was there before (the operation reported its failure) or
// exactly what a faultless run writes (it reported success). Nothing is half
// written, and no failure passes for a success.
#include "core/exception.h"
#include "save/faulty_vfs.h"
#include "save/save_data.h"
#include "save/save_store.h"
#include "save/store_rows.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kestrel::save {
namespace {

namespace fs = std::filesystem;
using test::Fault;
using test::FaultyVfs;
using test::ReadStoreRows;
using test::StoreRows;

std::vector<std::uint8_t> Header(std::int32_t page, std::uint8_t shade)
{
    SlotHeader header;
    header.resumePage = page;
    header.comment = "page " + std::to_string(page);
    header.thumbnail.assign(kThumbnailPixelBytes, shade);
    for (std::size_t i = 0; i < header.thumbnail.size(); i += 7)
        header.thumbnail[i] = static_cast<std::uint8_t>(i / 7);
    header.scenes[0] = {1, u"BG" + std::u16string(1, char16_t(u'A' + page % 26))};
    return EncodeHeader(header);
}

std::vector<std::uint8_t> Values(std::int32_t value, int count)
{
    std::vector<VariableRecord> variables;
    for (int i = 0; i < count; ++i)
        variables.push_back({u"V" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26), value + i});
    return EncodeVariables(variables);
}

// The store every run starts from: the global rows, slots 1-3 and three
// quick saves, each slot with its own thumbnail.
void MakeStore(const fs::path& file)
{
    SaveStore store(file);
    StoreSession session(store);
    store.CreateSchema();
    CommonData common;
    common.lastSavedSlot = 2;
    store.WriteCommon(EncodeCommon(common));
    store.WriteSceneList(EncodeNameList({u"S1", u"S2"}));
    store.WriteAlbumList(EncodeNameList({u"CG1"}));
    for (std::int32_t slot = 1; slot <= 3; ++slot)
        store.WriteSlot(slot, Header(slot, std::uint8_t(slot * 40)), Values(slot, 40));
    for (std::int32_t slot = kFirstQuickSlot; slot < kFirstQuickSlot + 3; ++slot)
        store.WriteSlot(slot, Header(slot, std::uint8_t(slot)), Values(slot, 30));
    session.Close();
}

struct Operation {
    const char* name;
    std::function<void(SaveStore&)> run; // throws ExceptionHandle on failure
};

const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> operations = {
        {"save a new slot with its thumbnail",
            [](SaveStore& store) { store.WriteSlot(7, Header(70, 0xA5), Values(700, 60)); }},
        {"overwrite a slot", [](SaveStore& store) { store.WriteSlot(2, Header(20, 0x5A), Values(200, 45)); }},
        {"delete a slot",
            [](SaveStore& store) {
                StoreSession session(store);
                store.DeleteSlot(3);
                session.Close();
            }},
        {"change a comment",
            [](SaveStore& store) {
                StoreSession session(store);
                store.SetComment(1, "a new comment");
                session.Close();
            }},
        {"write the global rows",
            [](SaveStore& store) {
                CommonData common;
                common.lastSavedSlot = 7;
                common.flags.fill(0x3C);
                StoreSession session(store);
                store.WriteCommon(EncodeCommon(common));
                store.WriteSceneList(EncodeNameList({u"S1", u"S2", u"S3"}));
                store.WriteAlbumList(EncodeNameList({u"CG1", u"CG2"}));
                session.Close();
            }},
        {"quick save", [](SaveStore& store) { store.QuickSave(Header(90, 0x77), Values(900, 35)); }},
    };
    return operations;
}

// Runs the operation on a store of its own; true when it reported success.
bool RunOperation(const Operation& operation, const fs::path& file)
{
    SaveStore store(file);
    try {
        operation.run(store);
        return true;
    } catch (const ExceptionHandle&) {
        return false;
    }
}

void Restore(const fs::path& from, const fs::path& to)
{
    fs::path journal = to;
    journal += "-journal";
    fs::remove(journal);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

struct Mode {
    Fault fault;
    bool persistent;
    const char* name;
};

TEST(SaveFault, EveryFailingWriteOfEveryOperationLeavesTheOldRowsOrTheNewOnes)
{
    test::ScratchFolder scratch("kestrel_save_fault_");
    const fs::path start = scratch.path() / "start.dat";
    const fs::path file = scratch.path() / "save.dat";
    MakeStore(start);
    const StoreRows before = ReadStoreRows(start);
    ASSERT_EQ(before.check, "ok");
    ASSERT_EQ(before.entry.size(), 6u);

    test::DebugCapture quiet;
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.name);
        // What a run without failures writes.
        Restore(start, file);
        ASSERT_TRUE(RunOperation(operation, file));
        const StoreRows after = ReadStoreRows(file);
        ASSERT_EQ(after.check, "ok");
        ASSERT_NE(after, before) << "the operation changes nothing";

        for (const Mode mode : {Mode{Fault::IoError, false, "an I/O error once"},
                 Mode{Fault::DiskFull, true, "a disk that stays full"}}) {
            SCOPED_TRACE(mode.name);
            int failures = 0;
            for (std::int64_t n = 1;; ++n) {
                SCOPED_TRACE("failing call " + std::to_string(n));
                Restore(start, file);
                bool succeeded = false;
                bool injected = false;
                {
                    FaultyVfs vfs;
                    vfs.FailAt(n, mode.fault, mode.persistent);
                    succeeded = RunOperation(operation, file);
                    injected = vfs.Injected();
                }
                const StoreRows found = ReadStoreRows(file);
                if (succeeded)
                    ASSERT_EQ(found, after) << "the operation reported success";
                else
                    ASSERT_EQ(found, before) << "the operation reported its failure";
                if (!injected) {
                    // Every call of the operation went through.
                    EXPECT_TRUE(succeeded);
                    EXPECT_GT(n, 3);
                    break;
                }
                failures += !succeeded;
                ASSERT_LT(n, 1000) << "the operation never ends";
            }
            // Most failures reach the caller.
            EXPECT_GT(failures, 2);
        }
    }
}

// The shim itself: a store opened while it is installed goes through it, and
// the N-th counted call is the one that fails.
TEST(SaveFault, TheShimCountsAndFailsTheStoresCalls)
{
    test::ScratchFolder scratch("kestrel_save_fault_");
    const fs::path file = scratch.path() / "save.dat";
    test::DebugCapture quiet;
    std::int64_t calls = 0;
    EXPECT_FALSE(FaultyVfs::IsDefault());
    {
        FaultyVfs vfs;
        EXPECT_TRUE(FaultyVfs::IsDefault());
        vfs.FailAt(0, Fault::IoError);
        MakeStore(file);
        calls = vfs.Calls();
        EXPECT_FALSE(vfs.Injected());
    }
    EXPECT_GT(calls, 5);
    fs::remove(file);
    {
        FaultyVfs vfs;
        vfs.FailAt(1, Fault::IoError); // opening the file
        EXPECT_THROW(MakeStore(file), ExceptionHandle);
        EXPECT_TRUE(vfs.Injected());
    }
    // The real default is back: the same store is made without a failure.
    EXPECT_FALSE(FaultyVfs::IsDefault());
    MakeStore(file);
    EXPECT_EQ(ReadStoreRows(file).entry.size(), 6u);
}

} // namespace
} // namespace kestrel::save
