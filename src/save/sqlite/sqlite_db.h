// Two thin reference-counted wrappers over the SQLite C interface: a
// connection and a prepared statement. The only code that includes SQLite.
#pragma once

#include "core/combase.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrel::save {

// Result codes the store looks at.
inline constexpr int kSqliteOk = 0;
inline constexpr int kSqliteError = 1;
inline constexpr int kSqliteBusy = 5;
inline constexpr int kSqliteReadOnly = 8;
inline constexpr int kSqliteCorrupt = 11;
inline constexpr int kSqliteNotADatabase = 26;
inline constexpr int kSqliteRow = 100;
inline constexpr int kSqliteDone = 101;

class SQLite3Statement;

class SQLite3 final : public CComBaseT<IUnknown> {
public:
    static constexpr Guid Iid{0x332CD012, 0x7FD6, 0x44B9, {0x88, 0x58, 0x2D, 0x56, 0x1F, 0x41, 0xF8, 0xE5}};

    SQLite3() = default;
    HResult QueryInterface(const Guid& iid, void** object) override;

    // Opens (or creates) the file through the UTF-16 interface; requires
    // that no connection is open. The result code.
    int Open(const std::filesystem::path& path);
    // Runs SQL text without a callback; the result code.
    int Execute(const char* sql);
    // Prepares UTF-16 SQL; on success hands out the statement (one reference).
    int CreateStatement(std::u16string_view sql, SQLite3Statement** statement);
    // How long a statement waits for a lock another connection holds.
    void SetBusyTimeout(int milliseconds);
    // The connection's last error text.
    std::u16string ErrorMessage() const;
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }

private:
    ~SQLite3() override;
    sqlite3* m_db = nullptr;
};

class SQLite3Statement final : public CComBaseT<IUnknown> {
public:
    static constexpr Guid Iid{0x42A76924, 0x6A38, 0x423C, {0x8F, 0x86, 0xA2, 0x35, 0x33, 0xF5, 0xF5, 0x4C}};

    // Holds a reference to its connection.
    explicit SQLite3Statement(SQLite3& owner);
    HResult QueryInterface(const Guid& iid, void** object) override;

    // Requires that no statement is held yet.
    int Prepare(std::u16string_view sql);
    int Reset();
    // Blobs and text are bound as static data: the caller keeps them alive
    // until the statement is released.
    int BindBlob(int index, std::span<const std::uint8_t> bytes);
    int BindInt(int index, std::int32_t value);
    int BindText(int index, const std::u16string& text);
    // One step; a lock held elsewhere is waited for up to the connection's
    // busy timeout, after which the busy result comes back.
    int Step();
    int ClearBindings();

    std::span<const std::uint8_t> ColumnBlob(int column) const;
    std::int32_t ColumnInt(int column) const;
    std::u16string ColumnText(int column) const;
    bool ColumnIsNull(int column) const;

private:
    ~SQLite3Statement() override;
    SQLite3& m_owner;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace kestrel::save
