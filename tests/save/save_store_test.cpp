// The save store on real files: the schema, every statement, the quick-save
// ring, nested opens as one transaction, and what the store does when a
// statement, the commit, a lock or the file itself fails.
#include "core/cp932.h"
#include "core/exception.h"
#include "core/text.h"
#include "save/save_data.h"
#include "save/save_store.h"
#include "platform/posix/file_modes_testing.h"
#include "support/store_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace kestrel::save {
namespace {

namespace fs = std::filesystem;

// A second connection to the same file, as another program would hold it.
class OtherConnection {
public:
    // Opens its own connection straight away and records a failed open only as a test failure, not
    // by throwing. The object is still built, and its later queries then report their own
    // failures.
    explicit OtherConnection(const fs::path& file) : m_db(ComPtr<SQLite3>::Adopt(new SQLite3))
    {
        EXPECT_EQ(m_db->Open(file), kSqliteOk);
    }
    // Returns the raw result code, so a caller can assert on it (e.g. kSqliteOk for BEGIN) or
    // ignore it, as the COMMIT and ROLLBACK calls below do.
    int Execute(const char* sql) { return m_db->Execute(sql); }
    // The integers of the first column of every row.
    std::vector<std::int32_t> Numbers(std::u16string_view sql)
    {
        // If preparing fails, raw stays null and the statement guard in the loop skips stepping,
        // so an empty vector comes back. Otherwise it steps until the result is no longer a row;
        // e.g. "SELECT COUNT(*)" gives a one-element vector.
        SQLite3Statement* raw = nullptr;
        EXPECT_EQ(m_db->CreateStatement(sql, &raw), kSqliteOk);
        auto statement = ComPtr<SQLite3Statement>::Adopt(raw);
        std::vector<std::int32_t> numbers;
        while (statement && statement->Step() == kSqliteRow)
            numbers.push_back(statement->ColumnInt(0));
        return numbers;
    }
    std::vector<std::u16string> Texts(std::u16string_view sql)
    {
        SQLite3Statement* raw = nullptr;
        EXPECT_EQ(m_db->CreateStatement(sql, &raw), kSqliteOk);
        auto statement = ComPtr<SQLite3Statement>::Adopt(raw);
        std::vector<std::u16string> texts;
        while (statement && statement->Step() == kSqliteRow)
            texts.push_back(statement->ColumnText(0));
        return texts;
    }

private:
    // Held through ComPtr so the connection goes when the object does; the tests rely on that to
    // end another connection's locks at the end of a scope.
    ComPtr<SQLite3> m_db;
};

// A header that says which save it is by its resume page.
std::vector<std::uint8_t> HeaderOf(std::int32_t page, std::string comment = {})
{
    // Only the resume page and the comment are set; the tests tell saves apart by decoding the
    // header and reading resumePage back.
    SlotHeader header;
    header.resumePage = page;
    header.comment = std::move(comment);
    return EncodeHeader(header);
}

// One variable named V holding the value, so a round trip is checked against {{u"V", value}}.
std::vector<std::uint8_t> ValuesOf(std::int32_t value)
{
    return EncodeVariables({{u"V", value}});
}

// Each test gets a scratch folder of its own and captures debug output for its whole run.
class SaveStoreTest : public ::testing::Test {
protected:
    fs::path File() const { return m_scratch.path() / "save.dat"; }

    // A store with its schema.
    std::unique_ptr<SaveStore> NewStore(StoreOptions options = {})
    {
        // The schema is made inside a session that is closed before returning, so the store comes
        // back at depth 0 with the schema committed. The options (e.g. a short busy timeout) are
        // passed through to the store.
        auto store = std::make_unique<SaveStore>(File(), options);
        StoreSession session(*store);
        store->CreateSchema();
        session.Close();
        return store;
    }

    // The resume page of each occupied slot, by slot number.
    std::map<std::int32_t, std::int32_t> Pages(SaveStore& store)
    {
        // Every slot from 1 to 100 is probed inside one session, and only occupied slots get an
        // entry. After one quick save on an empty store the map is {91: page}.
        std::map<std::int32_t, std::int32_t> pages;
        StoreSession session(store);
        for (std::int32_t slot = 1; slot <= 100; ++slot) {
            if (store.SlotExists(slot))
                pages[slot] = DecodeHeader(store.ReadHeader(slot))->resumePage;
        }
        session.Close();
        return pages;
    }

    test::ScratchFolder m_scratch{"kestrel_save_"};
    test::DebugCapture m_debug;
};

// sqlite_master is read through a second connection, so this checks what the file itself holds.
// Ordered by name, entry comes before global, and the global rows must have ids 1, 2 and 3 for
// SCENE, ALBUM and COMMON.
TEST_F(SaveStoreTest, TheSchemaHasTwoTablesAndThreeGlobalRowsInOrder)
{
    auto store = NewStore();
    OtherConnection other(File());
    EXPECT_EQ(other.Texts(u"SELECT sql FROM sqlite_master WHERE type='table' ORDER BY name;"),
        (std::vector<std::u16string>{
            u"CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB, value_data BLOB)",
            u"CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin BLOB)"}));
    EXPECT_EQ(other.Texts(u"SELECT name FROM global ORDER BY id;"),
        (std::vector<std::u16string>{u"SCENE", u"ALBUM", u"COMMON"}));
    EXPECT_EQ(other.Numbers(u"SELECT id FROM global ORDER BY id;"), (std::vector<std::int32_t>{1, 2, 3}));
    // The file speaks UTF-16 as the interface that made it.
    EXPECT_EQ(other.Texts(u"PRAGMA encoding;").at(0).substr(0, 6), u"UTF-16");
}

TEST_F(SaveStoreTest, GlobalValuesGoInAndComeBack)
{
    auto store = NewStore();
    CommonData common;
    common.lastSavedSlot = 3;
    common.heroNames = {u"相沢", u"ユウ"};
    common.flags[1] = 0x40;
    {
        StoreSession session(*store);
        store->WriteCommon(EncodeCommon(common));
        store->WriteSceneList(EncodeNameList({u"S1", u"S2"}));
        store->WriteAlbumList(EncodeNameList({}));
        session.Close();
    }
    StoreSession session(*store);
    // CommonData{} is handed in as the value to decode against; the round trip must give back the
    // hero names, the flag and lastSavedSlot unchanged.
    EXPECT_EQ(DecodeCommon(store->ReadCommon(), CommonData{}), common);
    EXPECT_EQ(DecodeNameList(store->ReadSceneList()), (std::vector<std::u16string>{u"S1", u"S2"}));
    // The list was written empty, and the test expects its raw row to read back as the single byte
    // 0 rather than as no bytes.
    EXPECT_EQ(store->ReadAlbumList(), std::vector<std::uint8_t>{0});
    session.Close();
}

TEST_F(SaveStoreTest, SavingInsertsOrUpdatesTheSlotAndTheBacklogStaysNull)
{
    auto store = NewStore();
    // Called outside any session, each WriteSlot stands alone and is visible to the other
    // connection as soon as it returns.
    store->WriteSlot(5, HeaderOf(1), ValuesOf(10));
    OtherConnection other(File());
    // The backlog is set from outside so that the second save can be seen to put it back to NULL.
    // One row for number 5 afterwards shows the save updated the row rather than adding a second.
    other.Execute("UPDATE entry SET backlog=x'01' WHERE number=5;");
    store->WriteSlot(5, HeaderOf(2), ValuesOf(20));
    EXPECT_EQ(other.Numbers(u"SELECT COUNT(*) FROM entry WHERE number=5;"), std::vector<std::int32_t>{1});
    EXPECT_EQ(other.Numbers(u"SELECT COUNT(*) FROM entry WHERE backlog IS NULL;"), std::vector<std::int32_t>{1});
    StoreSession session(*store);
    EXPECT_EQ(DecodeHeader(store->ReadHeader(5))->resumePage, 2);
    EXPECT_EQ(DecodeVariables(store->ReadValueData(5)), (std::vector<VariableRecord>{{u"V", 20}}));
    EXPECT_FALSE(store->SlotExists(6));
    store->DeleteSlot(5);
    EXPECT_FALSE(store->SlotExists(5));
    session.Close();
}

TEST_F(SaveStoreTest, TenQuickSavesLeaveSlots91To99NewestFirst)
{
    auto store = NewStore();
    // Each quick save pushes the saves already in the ring one slot further. Save i lands in 91,
    // so after ten, slot 91 holds 10 and 99 holds 2. Save 1 has gone past 99 and is not among
    // slots 91 to 99 (expected is 10 - (slot - 91)).
    for (std::int32_t i = 1; i <= 10; ++i)
        store->QuickSave(HeaderOf(i), ValuesOf(i));
    std::map<std::int32_t, std::int32_t> expected;
    for (std::int32_t slot = 91; slot <= 99; ++slot)
        expected[slot] = 10 - (slot - 91);
    EXPECT_EQ(Pages(*store), expected);
    StoreSession session(*store);
    // With quick saves present the test expects 90.
    EXPECT_EQ(store->FindQuickSlot(), 90);
    session.Close();
}

TEST_F(SaveStoreTest, AQuickSaveMovesOnlyTheSlotsThatAreThere)
{
    auto store = NewStore();
    store->WriteSlot(91, HeaderOf(1), ValuesOf(1));
    store->WriteSlot(93, HeaderOf(3), ValuesOf(3));
    store->WriteSlot(7, HeaderOf(7), ValuesOf(7));
    // Only occupied slots move: 91 goes to 92, 93 to 94, and 92 was empty so nothing reaches 93.
    // Slot 7 is outside the ring and keeps its page.
    store->QuickSave(HeaderOf(100), ValuesOf(100));
    EXPECT_EQ(Pages(*store), (std::map<std::int32_t, std::int32_t>{{7, 7}, {91, 100}, {92, 1}, {94, 3}}));
}

TEST_F(SaveStoreTest, WithoutQuickSavesThereIsNoQuickSlot)
{
    auto store = NewStore();
    // Slot 90 written directly does not count as a quick save, so the search still reports -1.
    store->WriteSlot(90, HeaderOf(1), ValuesOf(1));
    StoreSession session(*store);
    EXPECT_EQ(store->FindQuickSlot(), -1);
    session.Close();
}

TEST_F(SaveStoreTest, CommentsAreRewrittenInCodePage932AndFreeSlotsAreLeftAlone)
{
    auto store = NewStore();
    store->WriteSlot(3, HeaderOf(42, "old"), ValuesOf(1));
    StoreSession session(*store);
    // A comment for a free slot must not make the slot exist.
    store->SetComment(4, "nothing");
    EXPECT_FALSE(store->SlotExists(4));
    // 17 double-byte characters: cut to the 16 that fit 32 bytes.
    store->SetComment(3, Utf16ToCp932(u"あいうえおかきくけこさしすせそたち"));
    const std::optional<SlotHeader> header = DecodeHeader(store->ReadHeader(3));
    ASSERT_TRUE(header);
    EXPECT_EQ(Cp932ToUtf16(header->comment), u"あいうえおかきくけこさしすせそた");
    // The resume page is unchanged, so only the comment part of the header was rewritten.
    EXPECT_EQ(header->resumePage, 42);
    session.Close();
}

TEST_F(SaveStoreTest, NestedOpensAreOneTransaction)
{
    auto store = NewStore();
    OtherConnection other(File());
    // WriteSlot and QuickSave open their own sessions, but inside this one the depth stays 1, so
    // everything they write is committed at once when outer closes.
    StoreSession outer(*store);
    store->WriteSlot(1, HeaderOf(1), ValuesOf(1));
    store->QuickSave(HeaderOf(2), ValuesOf(2));
    EXPECT_EQ(store->Depth(), 1);
    // Nothing is visible elsewhere before the outermost close.
    EXPECT_TRUE(other.Numbers(u"SELECT number FROM entry;").empty());
    outer.Close();
    // Slot 1 from WriteSlot and slot 91 from the quick save become visible together, only after
    // the outermost close.
    EXPECT_EQ(other.Numbers(u"SELECT number FROM entry ORDER BY number;"), (std::vector<std::int32_t>{1, 91}));
}

TEST_F(SaveStoreTest, AFailureInsideAnOperationLeavesNothingWritten)
{
    auto store = NewStore();
    store->WriteSlot(91, HeaderOf(1), ValuesOf(1));
    try {
        // The session is left by the exception without Close, which must roll back the quick
        // save's rotation: slot 91 still holds page 1 and nothing moved to 92.
        StoreSession session(*store);
        store->QuickSave(HeaderOf(2), ValuesOf(2));
        store->ReadHeader(50); // no such slot: the operation fails after the rotation
        session.Close();
        ADD_FAILURE() << "no error";
    } catch (const ExceptionHandle& error) {
        // The failure is reported with this source.
        EXPECT_EQ(error.Source(), u"script/scr_gui");
    }
    EXPECT_EQ(store->Depth(), 0);
    EXPECT_EQ(Pages(*store), (std::map<std::int32_t, std::int32_t>{{91, 1}}));
    // An inner failure caught by its caller still rolls back the whole.
    StoreSession session(*store);
    store->WriteSlot(2, HeaderOf(2), ValuesOf(2));
    try {
        StoreSession inner(*store);
        store->ReadValueData(77);
        inner.Close();
    } catch (const ExceptionHandle&) {
    }
    EXPECT_THROW(session.Close(), ExceptionHandle);
    EXPECT_EQ(Pages(*store), (std::map<std::int32_t, std::int32_t>{{91, 1}}));
}

TEST_F(SaveStoreTest, AFailingCommitRollsBackAndTheSlotKeepsItsOldContents)
{
    StoreOptions quick;
    // A short busy timeout keeps the failing commit from stalling the test.
    quick.busyTimeoutMilliseconds = 50;
    auto store = NewStore(quick);
    store->WriteSlot(4, HeaderOf(1), ValuesOf(1));
    OtherConnection reader(File());
    // A reader in the middle of its transaction keeps the commit from
    // getting the file.
    ASSERT_EQ(reader.Execute("BEGIN;"), kSqliteOk);
    // Reading inside the open transaction is what makes the reader actually hold the file while
    // the save tries to commit.
    ASSERT_EQ(reader.Numbers(u"SELECT number FROM entry;"), std::vector<std::int32_t>{4});
    EXPECT_THROW(store->WriteSlot(4, HeaderOf(2), ValuesOf(2)), ExceptionHandle);
    // Depth back at 0 shows the failed save ended its own session, so the next save starts a fresh
    // transaction.
    EXPECT_EQ(store->Depth(), 0);
    reader.Execute("COMMIT;");
    EXPECT_EQ(Pages(*store), (std::map<std::int32_t, std::int32_t>{{4, 1}}));
    // And once the reader is gone, saving works again.
    store->WriteSlot(4, HeaderOf(3), ValuesOf(3));
    EXPECT_EQ(Pages(*store), (std::map<std::int32_t, std::int32_t>{{4, 3}}));
}

TEST_F(SaveStoreTest, ABusyDatabaseIsWaitedForABoundedTimeThenTheSaveFails)
{
    StoreOptions quick;
    // The save should wait about this long before giving up; the bounds below allow 50 ms less for
    // timer slack and at most 5 s.
    quick.busyTimeoutMilliseconds = 200;
    auto store = NewStore(quick);
    OtherConnection writer(File());
    // BEGIN IMMEDIATE takes the write lock without writing anything, so the quick save can only
    // wait for it and then fail.
    ASSERT_EQ(writer.Execute("BEGIN IMMEDIATE;"), kSqliteOk);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(store->QuickSave(HeaderOf(1), ValuesOf(1)), ExceptionHandle);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(5));
    writer.Execute("ROLLBACK;");
    // After the failed quick save and the writer's rollback, no slot exists.
    EXPECT_TRUE(Pages(*store).empty());
}

TEST_F(SaveStoreTest, DamagedFilesAreMovedAsideAndTheStoreStartsAfresh)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"not a database", [](const fs::path& file) { std::ofstream(file) << std::string(5000, 'x'); }},
        {"no schema",
            [](const fs::path& file) {
                OtherConnection other(file);
                other.Execute("CREATE TABLE other (x);");
            }},
        {"a torn page",
            [](const fs::path& file) {
                {
                    SaveStore store(file);
                    StoreSession session(store);
                    store.CreateSchema();
                    for (std::int32_t slot = 1; slot <= 20; ++slot)
                        store.WriteSlot(slot, HeaderOf(slot), ValuesOf(slot));
                    session.Close();
                }
                // The root page of the slot table.
                std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(4096 * 2);
                f << std::string(4096, '\x5a');
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiping and remaking the folder gives each case an empty folder, free of files moved
        // aside by earlier cases.
        fs::remove_all(m_scratch.path());
        fs::create_directories(m_scratch.path());
        c.make(File());
        // A snapshot of the damaged file before the check, used below to prove that the
        // moved-aside copy holds the same bytes.
        const test::StoreFiles before = test::ReadStoreFiles(File());
        SaveStore store(File());
        const FileCheck check = store.CheckFile();
        EXPECT_EQ(check.state, FileState::MovedAside);
        EXPECT_FALSE(check.reason.empty());
        EXPECT_FALSE(fs::exists(File()));
        EXPECT_FALSE(fs::exists(fs::path(File()) += "-journal"));
        // The old file is kept whole under its new name.
        EXPECT_EQ(test::FileBytes(check.movedTo), before.file);
        EXPECT_NE(check.movedTo.filename().string().find("save.dat.damaged-"), std::string::npos);
        // The store starts afresh.
        EXPECT_EQ(store.CheckFile().state, FileState::Missing);
    }
    auto sound = NewStore();
    // A healthy store checked at the end must not be moved aside, so the damage cases above are
    // what triggered the moves.
    EXPECT_EQ(sound->CheckFile().state, FileState::Sound);
}

// Another program holding save.dat with an exclusive lock, in a process of
// its own, until the object goes.
class LockingProcess {
public:
    LockingProcess(const fs::path& file, const fs::path& ready)
    {
        // Runs the lock-holding helper through the shell, with the save file and a ready marker as
        // arguments in single quotes. popen in "w" mode makes the helper's standard input this
        // pipe.
        const std::string command = std::string("'") + SAVE_LOCK_HOLDER + "' '" + file.string() + "' '" +
                                    ready.string() + "'";
        m_pipe = ::popen(command.c_str(), "w");
        // Polls every 10 ms for up to 20 s until the helper creates the ready file to show it
        // holds the lock; Locked() tells the test whether that happened.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pipe && !fs::exists(ready) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_locked = m_pipe && fs::exists(ready);
    }
    // pclose closes the helper's input and waits for it to exit, so the lock is gone once the
    // destructor returns.
    ~LockingProcess()
    {
        if (m_pipe)
            ::pclose(m_pipe); // its input closes: it lets go and ends
    }
    // Copying is deleted so that only one object owns the pipe and closes it.
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;
    bool Locked() const { return m_locked; }

private:
    FILE* m_pipe = nullptr;
    bool m_locked = false;
};

TEST_F(SaveStoreTest, AHealthyFileThatCannotBeReadNowIsLeftExactlyAsItIs)
{
    StoreOptions quick;
    quick.busyTimeoutMilliseconds = 100;
    struct Case {
        const char* name;
        // Makes the file unreadable for the time of the returned objects.
        std::function<std::vector<std::shared_ptr<void>>(const fs::path&)> block;
    };
    const Case cases[] = {
        {"locked by another connection",
            [](const fs::path& file) {
                // The connection is made here and kept alive through the returned vector; a local
                // would drop the lock at once.
                auto other = std::make_shared<OtherConnection>(file);
                // A write inside the transaction: a journal exists too.
                EXPECT_EQ(other->Execute("BEGIN EXCLUSIVE;"), kSqliteOk);
                // The write inside the exclusive transaction makes a journal exist, so the
                // snapshot taken while blocked includes it.
                EXPECT_EQ(other->Execute("UPDATE global SET value_text='x' WHERE id=1;"), kSqliteOk);
                EXPECT_TRUE(fs::exists(fs::path(file) += "-journal"));
                return std::vector<std::shared_ptr<void>>{other};
            }},
        {"locked by another process",
            [](const fs::path& file) {
                auto other = std::make_shared<LockingProcess>(file, file.parent_path() / "ready");
                EXPECT_TRUE(other->Locked());
                return std::vector<std::shared_ptr<void>>{other};
            }},
        {"without permission to read it",
            [](const fs::path& file) {
                // Root passes over modes: this thread does not, meanwhile.
                auto binds = std::make_shared<platform::posix::FileModesBind>();
                // Without the bind, a root run could still read a file with no permissions and the
                // case would not test anything.
                EXPECT_TRUE(binds->Holds());
                auto modes = std::make_shared<test::ScopedModes>(file, fs::perms::none);
                // Confirms the modes really block reading before the store is checked.
                EXPECT_FALSE(std::ifstream(file).is_open()) << "the file can still be read";
                return std::vector<std::shared_ptr<void>>{binds, modes};
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_scratch.path());
        fs::create_directories(m_scratch.path());
        auto store = NewStore(quick);
        store->WriteSlot(4, HeaderOf(4), ValuesOf(4));
        const test::StoreFiles before = test::ReadStoreFiles(File());
        {
            const std::vector<std::shared_ptr<void>> blocked = c.block(File());
            // With the other program's journal, where it can be read.
            const test::StoreFiles whileBlocked = test::ReadStoreFiles(File());
            const FileCheck check = store->CheckFile();
            EXPECT_EQ(check.state, FileState::Unavailable);
            EXPECT_FALSE(check.reason.empty());
            EXPECT_TRUE(check.movedTo.empty());
            // CheckFile must not touch the file or the other program's journal while it cannot
            // read them.
            EXPECT_EQ(test::ReadStoreFiles(File()), whileBlocked);
        }
        // Once the block is lifted the files must match the earlier snapshot. The next check
        // expects save.dat alone in the folder, plus the ready marker in the process case, so no
        // damaged copy or journal was left behind.
        EXPECT_EQ(test::ReadStoreFiles(File()), before);
        // Nothing was put aside, and the slot is there once the file can be read.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_scratch.path()), fs::directory_iterator()),
            fs::exists(m_scratch.path() / "ready") ? 2 : 1);
        // The same store object reads the file again once it is free, so an Unavailable result is
        // not remembered.
        EXPECT_EQ(store->CheckFile().state, FileState::Sound);
        EXPECT_EQ(Pages(*store), (std::map<std::int32_t, std::int32_t>{{4, 4}}));
    }

    // A folder where the file should be is no database, but no damaged one either.
    fs::remove_all(m_scratch.path());
    fs::create_directories(File());
    SaveStore store(File());
    // A directory cannot be opened as a database, but it is reported Unavailable and left in place
    // rather than moved aside as damage.
    EXPECT_EQ(store.CheckFile().state, FileState::Unavailable);
    EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(SaveStoreTest, AStoreThatCannotBeWrittenIsStillReadAndLeftAsItIs)
{
    struct Case {
        const char* name;
        bool folder; // the folder read-only, else the file
    };
    // In the folder case, owner_read|owner_exec still lets the existing file be opened for reading
    // but lets nothing new be created in the folder. In the file case, owner_read alone blocks
    // writes to the file itself.
    for (const Case c : {Case{"a read-only file", false}, Case{"a read-only folder", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_scratch.path());
        fs::create_directories(m_scratch.path());
        auto store = NewStore();
        store->WriteSlot(4, HeaderOf(4), ValuesOf(4));
        const test::StoreFiles before = test::ReadStoreFiles(File());
        {
            platform::posix::FileModesBind binds;
            ASSERT_TRUE(binds.Holds());
            test::ScopedModes modes(c.folder ? m_scratch.path() : File(),
                c.folder ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
            // Checks that writing is really blocked: by appending to the file, or by creating a
            // probe file in the folder.
            ASSERT_FALSE(std::ofstream(c.folder ? m_scratch.path() / "probe" : File(), std::ios::app).is_open())
                << "the store can still be written";
            EXPECT_EQ(store->CheckFile().state, FileState::Sound);
            EXPECT_EQ(Pages(*store), (std::map<std::int32_t, std::int32_t>{{4, 4}}));
            // The save must fail, and depth 0 shows its session ended. The read in the session
            // that follows shows the store still works for reading.
            EXPECT_THROW(store->WriteSlot(5, HeaderOf(5), ValuesOf(5)), ExceptionHandle);
            EXPECT_EQ(store->Depth(), 0);
            StoreSession session(*store);
            EXPECT_EQ(DecodeVariables(store->ReadValueData(4)), (std::vector<VariableRecord>{{u"V", 4}}));
            session.Close();
        }
        // After the modes are restored, the failed save must have left the files byte for byte as
        // before.
        EXPECT_EQ(test::ReadStoreFiles(File()), before);
    }
}

TEST_F(SaveStoreTest, ADamagedSlotIsReadAsItIsAndRefusesANewComment)
{
    auto store = NewStore();
    store->WriteSlot(1, HeaderOf(1), ValuesOf(1));
    store->WriteSlot(2, HeaderOf(2), ValuesOf(2));
    OtherConnection other(File());
    // Raw bytes that are too short to decode replace slot 2's header and value data.
    ASSERT_EQ(other.Execute("UPDATE entry SET header=x'0102', value_data=x'41' WHERE number=2;"), kSqliteOk);
    StoreSession session(*store);
    // Reading returns the stored bytes unchanged (two of them), and only decoding reports them as
    // invalid.
    EXPECT_EQ(store->ReadHeader(2).size(), 2u);
    EXPECT_FALSE(DecodeHeader(store->ReadHeader(2)));
    EXPECT_FALSE(DecodeVariables(store->ReadValueData(2)));
    // Changing a comment needs the header decoded, so on this slot it throws.
    EXPECT_THROW(store->SetComment(2, "x"), ExceptionHandle);
    session.Close();
    // The others are untouched.
    EXPECT_EQ(Pages(*store).at(1), 1);
}

TEST_F(SaveStoreTest, AHugeVariableTableIsStoredWhole)
{
    auto store = NewStore();
    std::vector<VariableRecord> many;
    // 30000 records with names like LONG_VARIABLE_NAME_A_0 and values 0 down to -29999, all of
    // which must come back equal and in order.
    for (int i = 0; i < 30000; ++i)
        many.push_back({u"LONG_VARIABLE_NAME_" + std::u16string(1, char16_t(u'A' + i % 26)) + u"_" +
                            Utf8ToUtf16(std::to_string(i)),
            -i});
    store->WriteSlot(9, HeaderOf(9), EncodeVariables(many));
    StoreSession session(*store);
    EXPECT_EQ(DecodeVariables(store->ReadValueData(9)), many);
    session.Close();
}

TEST_F(SaveStoreTest, AFileThatCannotBeOpenedIsTheStoresError)
{
    // A directory at the file's path makes opening fail.
    fs::create_directories(File()); // a folder where the file should be
    SaveStore store(File());
    try {
        store.Open();
        ADD_FAILURE() << "opened";
    } catch (const ExceptionHandle& error) {
        // The test expects this message.
        EXPECT_EQ(error.Message(), u"セーブファイルを開けません\n");
    }
    // The failed open must not leave the store in a session.
    EXPECT_EQ(store.Depth(), 0);
}

} // namespace
} // namespace kestrel::save
