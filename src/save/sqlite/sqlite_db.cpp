/*
 * Implements the two reference-counted SQLite wrappers declared in the header. A connection owns
 * the sqlite3 handle and closes it when destroyed. Statements are made through CreateStatement,
 * and each one holds a reference to its connection, so the handle outlives them. Open must succeed
 * before Execute or CreateStatement can do anything useful. SQL and text pass through the UTF-16
 * forms of the SQLite calls.
 */
#include "save/sqlite/sqlite_db.h"

#include "core/report.h"

#include <sqlite3.h>

namespace kestrel::save {

namespace {

// Shared QueryInterface: hands out `self` with one added reference for IUnknown or the class's own
// Iid; for any other iid it nulls the out pointer.
HResult Answer(IUnknown* self, const Guid& iid, const Guid& own, void** object)
{
    if (!object)
        return kResultPointer;
    if (iid == IUnknown::Iid || iid == own) {
        self->AddRef();
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kResultNoInterface;
}

} // namespace

// --- the connection -------------------------------------------------------------

HResult SQLite3::QueryInterface(const Guid& iid, void** object)
{
    return Answer(this, iid, Iid, object);
}

SQLite3::~SQLite3()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

int SQLite3::Open(const std::filesystem::path& path)
{
    if (m_db) {
        AssertReport("m_pDB == NULL", "lib/sqlite", __LINE__);
        return SQLITE_MISUSE;
    }
    // The handle of a failed open still holds its error text; the caller
    // reads it, and the destructor closes the handle.
    const std::u16string name = path.u16string();
    return sqlite3_open16(name.c_str(), &m_db);
}

int SQLite3::Execute(const char* sql)
{
    if (!m_db) {
        AssertReport("m_pDB", "lib/sqlite", __LINE__);
        return SQLITE_MISUSE;
    }
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

int SQLite3::CreateStatement(std::u16string_view sql, SQLite3Statement** statement)
{
    *statement = nullptr;
    // If preparing fails, the statement is released here, so the caller only ever receives a
    // prepared statement.
    auto* created = new SQLite3Statement(*this);
    const int result = created->Prepare(sql);
    if (result != SQLITE_OK) {
        created->Release();
        return result;
    }
    *statement = created;
    return SQLITE_OK;
}

void SQLite3::SetBusyTimeout(int milliseconds)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, milliseconds);
}

std::u16string SQLite3::ErrorMessage() const
{
    // A null handle means either Open was never called or SQLite could not allocate the
    // connection, the one failure where it hands back no handle.
    if (!m_db)
        return u"out of memory";
    const auto* text = static_cast<const char16_t*>(sqlite3_errmsg16(m_db));
    return text ? std::u16string(text) : std::u16string();
}

// --- statements ---------------------------------------------------------------------

SQLite3Statement::SQLite3Statement(SQLite3& owner) : m_owner(owner)
{
    // The reference keeps the connection's handle alive, because the statement finalizes against
    // it in its destructor.
    m_owner.AddRef();
}

SQLite3Statement::~SQLite3Statement()
{
    if (m_statement) {
        sqlite3_clear_bindings(m_statement);
        // Finalizing comes before the connection reference is dropped, so the handle is never
        // closed while this statement is still live.
        sqlite3_finalize(m_statement);
    }
    m_owner.Release();
}

HResult SQLite3Statement::QueryInterface(const Guid& iid, void** object)
{
    return Answer(this, iid, Iid, object);
}

int SQLite3Statement::Prepare(std::u16string_view sql)
{
    if (m_statement) {
        AssertReport("m_pStmt==NULL", "lib/sqlite", __LINE__);
        return SQLITE_MISUSE;
    }
    const std::u16string text(sql);
    // The copy supplies the terminator that the view may lack; the length of -1 makes SQLite read
    // up to it.
    return sqlite3_prepare16_v2(m_owner.Handle(), text.c_str(), -1, &m_statement, nullptr);
}

int SQLite3Statement::Reset()
{
    return sqlite3_reset(m_statement);
}

int SQLite3Statement::BindBlob(int index, std::span<const std::uint8_t> bytes)
{
    return sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

int SQLite3Statement::BindInt(int index, std::int32_t value)
{
    return sqlite3_bind_int(m_statement, index, value);
}

int SQLite3Statement::BindText(int index, const std::u16string& text)
{
    return sqlite3_bind_text16(m_statement, index, text.c_str(), -1, SQLITE_STATIC);
}

int SQLite3Statement::Step()
{
    return sqlite3_step(m_statement);
}

int SQLite3Statement::ClearBindings()
{
    return sqlite3_clear_bindings(m_statement);
}

std::span<const std::uint8_t> SQLite3Statement::ColumnBlob(int column) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    // The size is read after the pointer, the order SQLite documents for these calls. A NULL
    // column and a zero-length blob both come back as an empty span.
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!bytes || size <= 0)
        return {};
    return {bytes, static_cast<std::size_t>(size)};
}

std::int32_t SQLite3Statement::ColumnInt(int column) const
{
    return sqlite3_column_int(m_statement, column);
}

std::u16string SQLite3Statement::ColumnText(int column) const
{
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_statement, column));
    // A NULL column also yields an empty string; ColumnIsNull tells the two apart.
    return text ? std::u16string(text) : std::u16string();
}

bool SQLite3Statement::ColumnIsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

} // namespace kestrel::save
