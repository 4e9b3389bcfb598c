// The save store: save.dat, an SQLite database with a table of three global
// values (SCENE, ALBUM, COMMON) and a table of numbered slots (a header, an
// always-NULL backlog and the variable snapshot).
//
// Opening nests: everything between the outermost Open and its Close is one
// transaction, and it is all or nothing. A failing statement, a busy
// database (waited for a few seconds at most) or a failing COMMIT rolls the
// whole transaction back and throws kestrel::ExceptionHandle with the
// database's error text; what was in the file before stays.
//
// The file uses the rollback journal with synchronous=FULL: a commit is on the
// disk when Close returns, a process killed at any moment leaves the old or
// the new contents, and save.dat stays one file that players can copy.
//
// Main thread only.
#pragma once

#include "save/sqlite/sqlite_db.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::save {

inline constexpr std::int32_t kSlotCount = 99;
inline constexpr std::int32_t kFirstQuickSlot = 91;
inline constexpr std::int32_t kLastQuickSlot = 99;
inline constexpr std::int32_t kQuickScratchSlot = 100;

inline constexpr const char16_t* kErrorSource = u"script/scr_gui";

struct StoreOptions {
    int busyTimeoutMilliseconds = 3000;
    // The write-ahead log in place of the rollback journal (measured by the
    // benchmark; the game keeps the journal, see above).
    bool writeAheadLog = false;
};

// What the check of an existing file found.
enum class FileState {
    Missing,     // no save.dat yet
    Sound,       // a database with the store's schema that passes its check
    MovedAside,  // proven damaged: kept under another name; the store starts afresh
    Unavailable, // there, but it cannot be read now (locked, no permission, an
                 // I/O error, not a file): left exactly as it is
};

struct FileCheck {
    FileState state = FileState::Missing;
    std::filesystem::path movedTo; // MovedAside: where the damaged file went
    std::u16string reason;         // MovedAside, Unavailable: what the database said
};

class SaveStore {
public:
    explicit SaveStore(std::filesystem::path file, StoreOptions options = {});
    ~SaveStore();
    SaveStore(const SaveStore&) = delete;
    SaveStore& operator=(const SaveStore&) = delete;

    const std::filesystem::path& File() const { return m_file; }
    bool FileExists() const;

    // Checks an existing file. Only damage the database proves (not a
    // database, a failing PRAGMA quick_check, the schema missing) has the
    // file renamed save.dat.damaged-YYYYMMDD-HHMMSS, with its journal, and
    // the store start without it. A file that is locked, that cannot be
    // opened or read, is Unavailable and nothing touches it.
    FileCheck CheckFile();

    // One level of opening (the outermost opens the file and begins the
    // transaction); throws "セーブファイルを開けません\n" when the file cannot be
    // opened.
    void Open();
    // Ends a level; the outermost commits and closes (a failed commit rolls
    // back and throws).
    void Close();
    // Ends a level after a failure; the outermost rolls back and closes.
    void Abandon();
    std::int32_t Depth() const { return m_depth; }

    // The statements of the store, on an open store (slot numbers 1-100).
    void CreateSchema();
    void WriteCommon(std::span<const std::uint8_t> blob);
    // The stored value (any length); throws when the row is missing.
    std::vector<std::uint8_t> ReadCommon();
    void WriteSceneList(std::span<const std::uint8_t> blob);
    std::vector<std::uint8_t> ReadSceneList();
    void WriteAlbumList(std::span<const std::uint8_t> blob);
    std::vector<std::uint8_t> ReadAlbumList();
    bool SlotExists(std::int32_t slot);
    void MoveSlot(std::int32_t from, std::int32_t to);
    void WriteHeader(std::int32_t slot, std::span<const std::uint8_t> header);
    // The header as stored (any length); throws when there is no such slot.
    std::vector<std::uint8_t> ReadHeader(std::int32_t slot);
    // Rewrites the comment (code page 932, cut to 32 bytes) of an existing
    // slot; nothing for a free slot. Throws when the header is damaged.
    void SetComment(std::int32_t slot, std::string_view comment);
    void ClearBacklog(std::int32_t slot);
    void WriteValueData(std::int32_t slot, std::span<const std::uint8_t> values);
    std::vector<std::uint8_t> ReadValueData(std::int32_t slot);
    void DeleteSlot(std::int32_t slot);
    // The index (slot - 1) of the first of slots 91-99 that is occupied, or -1.
    std::int32_t FindQuickSlot();

    // Header, NULL backlog and snapshot of one slot.
    void WriteSlot(std::int32_t slot, std::span<const std::uint8_t> header, std::span<const std::uint8_t> values);
    // The quick-save ring in one transaction: the new save goes through slot
    // 100, 99 falls off, 91-98 move up one, and the new save becomes 91.
    void QuickSave(std::span<const std::uint8_t> header, std::span<const std::uint8_t> values);

    // The connection of the open store (for tests and checks).
    SQLite3* Connection() const { return m_db.get(); }

private:
    class Statement;
    [[noreturn]] void Fail(std::u16string_view what);
    Statement Prepare(std::u16string_view sql);
    void Step(Statement& statement, bool rowAllowed);
    std::vector<std::uint8_t> ReadGlobal(std::u16string_view sql);
    void WriteGlobal(std::u16string_view sql, std::span<const std::uint8_t> blob);
    void EndTransaction(bool commit);

    std::filesystem::path m_file;
    StoreOptions m_options;
    ComPtr<SQLite3> m_db;
    std::int32_t m_depth = 0;
    bool m_failed = false; // a level was abandoned: the outermost rolls back
};

// One level of opening for the time of a scope: closed by Close, abandoned
// (rolled back at the outermost level) when the scope is left otherwise.
class StoreSession {
public:
    explicit StoreSession(SaveStore& store) : m_store(store) { m_store.Open(); }
    ~StoreSession()
    {
        if (!m_closed)
            m_store.Abandon();
    }
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;
    void Close()
    {
        m_closed = true;
        m_store.Close();
    }

private:
    SaveStore& m_store;
    bool m_closed = false;
};

} // namespace kestrel::save
