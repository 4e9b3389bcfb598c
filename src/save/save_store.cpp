/*
 * Keeps the save file as an SQLite database and runs every read and write of it. CheckFile
 * examines an existing file over its own read-only connection and renames it aside only when the
 * database proves damage. Open, Close and Abandon share a depth counter and a failure flag, so
 * nested levels form one transaction that the outermost level commits or rolls back. Each
 * statement method prepares, binds and steps a fresh Statement, and any unexpected result goes
 * through Fail, which throws. WriteSlot and QuickSave chain those methods inside a StoreSession,
 * so a throw part-way rolls back the whole operation.
 */
#include "save/save_store.h"

#include "core/exception.h"
#include "core/format.h"
#include "core/report.h"
#include "core/text.h"
#include "save/save_data.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

namespace kestrel::save {

namespace fs = std::filesystem;

// One statement for the time of one step of an operation: bindings cleared
// and the statement finalised when it goes.
class SaveStore::Statement {
public:
    // Adopts the prepared statement; the destructor clears its bindings before the ComPtr lets it
    // go.
    explicit Statement(SQLite3Statement* statement) : m_statement(ComPtr<SQLite3Statement>::Adopt(statement)) {}
    ~Statement()
    {
        // A Statement holding no pointer (one moved out of) does nothing here.
        if (m_statement)
            m_statement->ClearBindings();
    }
    // Declaring the move makes the copy constructor deleted, so a statement has one owner and
    // Prepare hands it back by value.
    Statement(Statement&&) = default;
    SQLite3Statement* operator->() const { return m_statement.get(); }

private:
    ComPtr<SQLite3Statement> m_statement;
};

namespace {

constexpr const char16_t* kCreateGlobal =
    u"CREATE TABLE global (id INTEGER PRIMARY KEY, name TEXT, value_text TEXT, value_bin BLOB);";
constexpr const char16_t* kCreateEntry =
    u"CREATE TABLE entry (id INTEGER PRIMARY KEY, number INTEGER, header BLOB, backlog BLOB, value_data BLOB);";
// The three global rows that CreateSchema inserts and Examine requires, by their name column.
constexpr std::u16string_view kGlobalNames[] = {u"SCENE", u"ALBUM", u"COMMON"};

// Where a damaged file goes: save.dat.damaged-YYYYMMDD-HHMMSS (with a
// counter when that name is taken).
fs::path DamagedName(const fs::path& file)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned tm, so the stamp is in local time.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path candidate = file;
    candidate += std::string(".damaged-") + stamp;
    std::error_code error;
    // When the first name is taken, this tries the suffixes "-2", "-3" and so on. exists with an
    // error_code gives false on error, which ends the loop.
    for (int n = 2; fs::exists(candidate, error); ++n) {
        candidate = file;
        candidate += std::string(".damaged-") + stamp + "-" + std::to_string(n);
    }
    return candidate;
}

fs::path JournalOf(const fs::path& file)
{
    fs::path journal = file;
    // The name SQLite's rollback journal has beside the database.
    journal += "-journal";
    return journal;
}

} // namespace

SaveStore::SaveStore(fs::path file, StoreOptions options) : m_file(std::move(file)), m_options(options) {}

SaveStore::~SaveStore()
{
    // A store left open (a caller's bug) keeps nothing half written.
    if (m_db) {
        // The transaction begun by the outermost Open is rolled back, so unclosed work never
        // reaches the file.
        m_db->Execute("ROLLBACK;");
        m_db.Reset();
    }
}

bool SaveStore::FileExists() const
{
    std::error_code error;
    // Gives false, not a throw, for a path that cannot be examined, and also for a directory.
    return fs::is_regular_file(m_file, error);
}

namespace {

// What the examination of an existing file found.
struct Finding {
    FileState state; // Sound, MovedAside (damaged) or Unavailable
    std::u16string reason;
};

// Only these say that the file itself is bad; everything else (busy,
// locked, no permission, an I/O error, no memory) says that it could not
// be read this time.
bool ProvesDamage(int code)
{
    // SQLite's extended result codes keep the primary code in their low byte, so an extended form
    // of corrupt still counts.
    const int primary = code & 0xFF;
    return primary == kSqliteCorrupt || primary == kSqliteNotADatabase;
}

// The first column of every row, or the code that stopped the statement.
int Rows(SQLite3& db, std::u16string_view sql, std::vector<std::u16string>& rows)
{
    SQLite3Statement* raw = nullptr;
    if (const int prepared = db.CreateStatement(sql, &raw); prepared != kSqliteOk)
        return prepared;
    auto statement = ComPtr<SQLite3Statement>::Adopt(raw);
    // Returns kSqliteDone when every row was read, otherwise the code that stopped the loop; rows
    // already read stay in `rows`.
    int result = kSqliteRow;
    while ((result = statement->Step()) == kSqliteRow)
        rows.push_back(statement->ColumnText(0));
    return result;
}

// Reads the file without writing to it: its tables, the integrity check,
// the global rows and the slot table's columns.
Finding Examine(const fs::path& file, int busyTimeoutMilliseconds)
{
    // A connection separate from m_db, with no transaction begun, so the examination writes
    // nothing.
    auto db = ComPtr<SQLite3>::Adopt(new SQLite3);
    if (db->Open(file) != kSqliteOk)
        return {FileState::Unavailable, db->ErrorMessage()};
    db->SetBusyTimeout(busyTimeoutMilliseconds);
    // A statement of the store's own schema that SQLite rejects as an
    // error (no such table or column) is damage too; for the others a
    // plain error is no proof.
    const auto failed = [&](int code, bool schemaQuery) {
        // For example, a missing global table fails the prepare of a schema query with a plain
        // error, which is damage; the same error from sqlite_master or quick_check is not.
        const bool damaged = ProvesDamage(code) || (schemaQuery && (code & 0xFF) == kSqliteError);
        return Finding{damaged ? FileState::MovedAside : FileState::Unavailable, db->ErrorMessage()};
    };

    std::vector<std::u16string> tables;
    if (const int code = Rows(*db, u"SELECT name FROM sqlite_master WHERE type='table';", tables); code != kSqliteDone)
        return failed(code, false);
    std::vector<std::u16string> check;
    if (const int code = Rows(*db, u"PRAGMA quick_check;", check); code != kSqliteDone)
        return failed(code, false);
    // quick_check gives the single row "ok" when it finds nothing; otherwise its first row is kept
    // as the reason.
    if (check != std::vector<std::u16string>{u"ok"})
        return {FileState::MovedAside, check.empty() ? std::u16string(u"quick_check") : check.front()};
    for (std::u16string_view table : {u"global", u"entry"}) {
        if (std::find(tables.begin(), tables.end(), table) == tables.end())
            return {FileState::MovedAside, u"no table " + std::u16string(table)};
    }
    std::vector<std::u16string> names;
    if (const int code = Rows(*db, u"SELECT name FROM global ORDER BY id;", names); code != kSqliteDone)
        return failed(code, true);
    for (std::u16string_view name : kGlobalNames) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            return {FileState::MovedAside, u"no global row " + std::u16string(name)};
    }
    // LIMIT 0 returns no rows, but the prepare still fails when the table lacks one of these
    // columns.
    std::vector<std::u16string> none;
    if (const int code = Rows(*db, u"SELECT number, header, backlog, value_data FROM entry LIMIT 0;", none);
        code != kSqliteDone)
        return failed(code, true);
    return {FileState::Sound, {}};
}

} // namespace

FileCheck SaveStore::CheckFile()
{
    std::error_code error;
    // symlink_status makes a dangling link count as present. "No such file" is plain absence, not
    // an error.
    const bool present = fs::exists(fs::symlink_status(m_file, error));
    if (error && error != std::errc::no_such_file_or_directory)
        return {FileState::Unavailable, {}, Utf8ToUtf16(error.message())};
    if (!present)
        return {FileState::Missing, {}, {}};

    const Finding finding = Examine(m_file, m_options.busyTimeoutMilliseconds);
    // Sound and Unavailable come back with movedTo empty; an Unavailable file is only reported.
    if (finding.state != FileState::MovedAside) {
        if (finding.state == FileState::Unavailable)
            kestrel::DebugOutput(Format(u"save: %s cannot be read now; left as it is: %s", m_file.u16string(),
                finding.reason));
        return {finding.state, {}, finding.reason};
    }

    // Kept, with its journal, where it cannot be taken for the store.
    const fs::path aside = DamagedName(m_file);
    // If the rename fails, the file stays where it was and the result is Unavailable.
    fs::rename(m_file, aside, error);
    if (error)
        return {FileState::Unavailable, {}, Utf8ToUtf16(error.message())};
    const fs::path journal = JournalOf(m_file);
    if (fs::exists(journal, error)) {
        fs::path journalAside = aside;
        journalAside += "-journal";
        // An error here does not change the result: the database itself is already aside.
        fs::rename(journal, journalAside, error);
    }
    kestrel::DebugOutput(Format(u"save: %s is damaged (%s); kept as %s", m_file.u16string(), finding.reason,
        aside.u16string()));
    return {FileState::MovedAside, aside, finding.reason};
}

// --- opening and transactions -------------------------------------------------

void SaveStore::Open()
{
    // Only the outermost level opens the file; inner levels just count.
    if (m_depth++ > 0)
        return;
    // Cleared only when a new outermost transaction starts, so one abandoned level fails all of
    // it.
    m_failed = false;
    auto db = ComPtr<SQLite3>::Adopt(new SQLite3);
    if (db->Open(m_file) != kSqliteOk) {
        // The depth goes back to zero so the store stays closed. Because the throw leaves a
        // StoreSession constructor, that session's destructor never runs and never abandons.
        m_depth = 0;
        kestrel::DebugOutput(Format(u"save: cannot open %s: %s", m_file.u16string(), db->ErrorMessage()));
        kestrel::ThrowException(kErrorSource, u"セーブファイルを開けません\n");
    }
    db->SetBusyTimeout(m_options.busyTimeoutMilliseconds);
    db->Execute(m_options.writeAheadLog ? "PRAGMA journal_mode=WAL;" : "PRAGMA journal_mode=DELETE;");
    db->Execute("PRAGMA synchronous=FULL;");
    // The write lock is taken at once, so that waiting for another holder
    // goes through the busy timeout (a deferred transaction that must
    // upgrade its lock is refused at once). A file that can only be read
    // still gives a transaction to read in.
    int begun = db->Execute("BEGIN IMMEDIATE;");
    // BEGIN IMMEDIATE on a read-only file gives kSqliteReadOnly; a deferred BEGIN still allows
    // reads.
    if (begun == kSqliteReadOnly)
        begun = db->Execute("BEGIN;");
    if (begun != kSqliteOk) {
        m_depth = 0;
        const std::u16string message = db->ErrorMessage();
        kestrel::ThrowException(kErrorSource, u"%s", message);
    }
    // m_db is set only once the transaction has begun, so an open store always has one.
    m_db = std::move(db);
}

void SaveStore::Close()
{
    // A Close with no open level is ignored.
    if (m_depth <= 0)
        return;
    if (--m_depth > 0)
        return;
    // An inner level was abandoned earlier, so the outermost Close rolls back and throws even
    // though this level succeeded.
    if (m_failed) {
        EndTransaction(false);
        kestrel::ThrowException(kErrorSource, u"%s", u"save: a part of the operation failed; nothing was written");
    }
    EndTransaction(true);
}

void SaveStore::Abandon()
{
    if (m_depth <= 0)
        return;
    m_failed = true;
    // An inner Abandon only sets the flag; the rollback waits for the outermost level.
    if (--m_depth == 0)
        EndTransaction(false);
}

void SaveStore::EndTransaction(bool commit)
{
    // m_db is moved out first, so the store counts as closed whether the commit succeeds or
    // throws; the local ComPtr lets the connection go on return.
    ComPtr<SQLite3> db = std::move(m_db);
    if (!db)
        return;
    if (commit) {
        if (db->Execute("COMMIT;") == kSqliteOk)
            return;
        const std::u16string message = db->ErrorMessage();
        // After a failed COMMIT, this ends whatever transaction remains before the throw.
        db->Execute("ROLLBACK;");
        kestrel::DebugOutput(Format(u"save: the commit failed and was rolled back: %s", message));
        kestrel::ThrowException(kErrorSource, u"%s", message);
    }
    db->Execute("ROLLBACK;");
}

void SaveStore::Fail(std::u16string_view what)
{
    // Also reached from Prepare on a closed store, where no connection holds an error text.
    const std::u16string message = m_db ? m_db->ErrorMessage() : std::u16string(u"the store is not open");
    kestrel::DebugOutput(Format(u"save: %s: %s", what, message));
    kestrel::ThrowException(kErrorSource, u"%s", message);
}

SaveStore::Statement SaveStore::Prepare(std::u16string_view sql)
{
    // Fail never returns, so m_db is not used when it is empty.
    if (!m_db)
        Fail(sql);
    SQLite3Statement* raw = nullptr;
    if (m_db->CreateStatement(sql, &raw) != kSqliteOk)
        Fail(sql);
    Statement statement(raw);
    statement->Reset();
    return statement;
}

void SaveStore::Step(Statement& statement, bool rowAllowed)
{
    const int result = statement->Step();
    // A statement may end Done; a row is accepted only when the caller asks for it.
    if (result == kSqliteDone || (rowAllowed && result == kSqliteRow))
        return;
    Fail(u"a statement failed");
}

// --- the statements -------------------------------------------------------------------

void SaveStore::CreateSchema()
{
    for (const char16_t* sql : {kCreateGlobal, kCreateEntry}) {
        Statement create = Prepare(sql);
        Step(create, false);
    }
    // The rows get only their names; their value columns stay NULL until written.
    for (std::u16string_view name : kGlobalNames) {
        Statement insert = Prepare(u"INSERT INTO global(name) VALUES(?);");
        const std::u16string text(name);
        insert->BindText(1, text);
        Step(insert, false);
    }
}

void SaveStore::WriteGlobal(std::u16string_view sql, std::span<const std::uint8_t> blob)
{
    Statement update = Prepare(sql);
    update->BindBlob(1, blob);
    Step(update, false);
}

void SaveStore::WriteCommon(std::span<const std::uint8_t> blob)
{
    WriteGlobal(u"UPDATE global SET value_bin=? WHERE name='COMMON';", blob);
}

std::vector<std::uint8_t> SaveStore::ReadGlobal(std::u16string_view sql)
{
    Statement select = Prepare(sql);
    // No row (no such global name) or a stepping error both throw; only the first row is read.
    if (select->Step() != kSqliteRow)
        Fail(sql);
    const std::span<const std::uint8_t> bytes = select->ColumnBlob(0);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> SaveStore::ReadCommon()
{
    return ReadGlobal(u"SELECT value_bin FROM global WHERE name='COMMON';");
}

void SaveStore::WriteSceneList(std::span<const std::uint8_t> blob)
{
    WriteGlobal(u"UPDATE global SET value_bin=? WHERE name='SCENE';", blob);
}

std::vector<std::uint8_t> SaveStore::ReadSceneList()
{
    return ReadGlobal(u"SELECT value_bin FROM global WHERE name='SCENE';");
}

void SaveStore::WriteAlbumList(std::span<const std::uint8_t> blob)
{
    WriteGlobal(u"UPDATE global SET value_bin=? WHERE name='ALBUM';", blob);
}

std::vector<std::uint8_t> SaveStore::ReadAlbumList()
{
    return ReadGlobal(u"SELECT value_bin FROM global WHERE name='ALBUM';");
}

bool SaveStore::SlotExists(std::int32_t slot)
{
    Statement select = Prepare(u"SELECT number FROM entry WHERE number=?;");
    select->BindInt(1, slot);
    const int result = select->Step();
    // Done means a free slot; anything else besides a row is an error.
    if (result != kSqliteRow && result != kSqliteDone)
        Fail(u"SlotExists");
    return result == kSqliteRow;
}

void SaveStore::MoveSlot(std::int32_t from, std::int32_t to)
{
    // A free source slot moves nothing. The target must already be free, because this UPDATE does
    // not check it.
    if (!SlotExists(from))
        return;
    Statement update = Prepare(u"UPDATE entry SET number=? WHERE number=?;");
    update->BindInt(1, to);
    update->BindInt(2, from);
    Step(update, false);
}

void SaveStore::WriteHeader(std::int32_t slot, std::span<const std::uint8_t> header)
{
    bool exists = false;
    {
        Statement select = Prepare(u"SELECT header FROM entry WHERE number=?;");
        select->BindInt(1, slot);
        const int result = select->Step();
        if (result != kSqliteRow && result != kSqliteDone)
            Fail(u"WriteHeader");
        exists = result == kSqliteRow;
    }
    if (exists) {
        Statement update = Prepare(u"UPDATE entry SET header=? WHERE number=?;");
        update->BindBlob(1, header);
        update->BindInt(2, slot);
        Step(update, false);
    } else {
        Statement insert = Prepare(u"INSERT INTO entry(number,header) VALUES(?,?);");
        insert->BindInt(1, slot);
        insert->BindBlob(2, header);
        Step(insert, false);
    }
}

std::vector<std::uint8_t> SaveStore::ReadHeader(std::int32_t slot)
{
    Statement select = Prepare(u"SELECT header FROM entry WHERE number=?;");
    select->BindInt(1, slot);
    if (select->Step() != kSqliteRow)
        Fail(u"ReadHeader");
    const std::span<const std::uint8_t> bytes = select->ColumnBlob(0);
    return {bytes.begin(), bytes.end()};
}

void SaveStore::SetComment(std::int32_t slot, std::string_view comment)
{
    std::vector<std::uint8_t> header;
    {
        Statement select = Prepare(u"SELECT header FROM entry WHERE number=?;");
        select->BindInt(1, slot);
        const int result = select->Step();
        // A free slot is left without error; no row is created.
        if (result == kSqliteDone)
            return;
        if (result != kSqliteRow)
            Fail(u"SetComment");
        const std::span<const std::uint8_t> bytes = select->ColumnBlob(0);
        header.assign(bytes.begin(), bytes.end());
    }
    // The header must have its full size before bytes are written at fixed offsets into it.
    if (header.size() != kHeaderSize)
        kestrel::ThrowException(kErrorSource, u"%d番のデータは壊れています。", slot);
    // Zeroes the whole 36-byte field, from offset 4 up to the time stamp at 40, so no old text
    // remains.
    std::fill(header.begin() + kCommentOffset, header.begin() + kTimeOffset, 0);
    // At most 32 bytes are copied, so at least 4 zero bytes end the field.
    const std::string text = CutCp932(comment, kCommentDialogLimit);
    std::memcpy(&header[kCommentOffset], text.data(), text.size());
    Statement update = Prepare(u"UPDATE entry SET header=? WHERE number=?;");
    update->BindBlob(1, header);
    update->BindInt(2, slot);
    Step(update, false);
}

void SaveStore::ClearBacklog(std::int32_t slot)
{
    // Parameter 1 is never bound: the backlog stays NULL.
    Statement update = Prepare(u"UPDATE entry SET backlog=? WHERE number=?;");
    // An UPDATE that matches no row still ends Done, so a free slot is no error here, in
    // WriteValueData or in DeleteSlot.
    update->BindInt(2, slot);
    Step(update, false);
}

void SaveStore::WriteValueData(std::int32_t slot, std::span<const std::uint8_t> values)
{
    Statement update = Prepare(u"UPDATE entry SET value_data=? WHERE number=?;");
    update->BindBlob(1, values);
    update->BindInt(2, slot);
    Step(update, false);
}

std::vector<std::uint8_t> SaveStore::ReadValueData(std::int32_t slot)
{
    Statement select = Prepare(u"SELECT value_data FROM entry WHERE number=?;");
    select->BindInt(1, slot);
    // A free slot throws, like ReadHeader.
    if (select->Step() != kSqliteRow)
        Fail(u"ReadValueData");
    const std::span<const std::uint8_t> bytes = select->ColumnBlob(0);
    return {bytes.begin(), bytes.end()};
}

void SaveStore::DeleteSlot(std::int32_t slot)
{
    Statement remove = Prepare(u"DELETE FROM entry WHERE number=?;");
    remove->BindInt(1, slot);
    Step(remove, false);
}

std::int32_t SaveStore::FindQuickSlot()
{
    for (std::int32_t slot = kFirstQuickSlot; slot <= kLastQuickSlot; ++slot) {
        Statement select = Prepare(u"SELECT header FROM entry WHERE number=?;");
        select->BindInt(1, slot);
        const int result = select->Step();
        // Gives the index, not the number: slot 91 occupied gives 90.
        if (result == kSqliteRow)
            return slot - 1;
        if (result != kSqliteDone)
            Fail(u"FindQuickSlot");
    }
    // -1 when all of 91 to 99 are free.
    return -1;
}

// --- operations --------------------------------------------------------------------------

void SaveStore::WriteSlot(std::int32_t slot, std::span<const std::uint8_t> header,
    std::span<const std::uint8_t> values)
{
    // Nested in QuickSave, this session joins the outer transaction instead of committing on its
    // own.
    StoreSession session(*this);
    // The header goes first because it creates a missing row; the two UPDATEs that follow need
    // that row.
    WriteHeader(slot, header);
    ClearBacklog(slot);
    WriteValueData(slot, values);
    // If any step throws, the session's destructor abandons the level and the slot is unchanged.
    session.Close();
}

void SaveStore::QuickSave(std::span<const std::uint8_t> header, std::span<const std::uint8_t> values)
{
    StoreSession session(*this);
    WriteSlot(kQuickScratchSlot, header, values);
    // Frees 99 before 98 moves into it, so no two rows ever share a number.
    DeleteSlot(kLastQuickSlot);
    // Runs downward, so each target was freed by the step before: 98 to 99, then 97 to 98, down to
    // 91 to 92.
    for (std::int32_t slot = kLastQuickSlot - 1; slot >= kFirstQuickSlot; --slot)
        MoveSlot(slot, slot + 1);
    // The new save in 100 becomes 91, which the last move freed; slot 100 is left empty.
    MoveSlot(kQuickScratchSlot, kFirstQuickSlot);
    session.Close();
}

} // namespace kestrel::save
