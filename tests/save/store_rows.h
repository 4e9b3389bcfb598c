// Every row of a save.dat as SQLite returns it, read on a connection of its
// own: what the fault and kill tests compare before and after an operation.
#pragma once

#include "core/combase.h"
#include "save/sqlite/sqlite_db.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrel::test {

struct StoreRows {
    std::string check;              // PRAGMA integrity_check
    std::vector<std::string> global; // id, name, value_text, value_bin
    std::vector<std::string> entry;  // number, header, backlog, value_data
    bool operator==(const StoreRows&) const = default;
};

// A failed comparison names counts and hashes, not 65 KB headers.
inline void PrintTo(const StoreRows& rows, std::ostream* out)
{
    *out << "check " << rows.check << "; global";
    for (const std::string& row : rows.global)
        *out << " " << std::hash<std::string>{}(row) % 100000;
    *out << "; entry";
    for (const std::string& row : rows.entry)
        *out << " " << row.substr(0, row.find('|')) << ":" << std::hash<std::string>{}(row) % 100000;
}

namespace detail {

// One row as text: each column's type and bytes, separated.
inline std::vector<std::string> Rows(save::SQLite3& db, std::u16string_view sql, int columns)
{
    std::vector<std::string> rows;
    save::SQLite3Statement* raw = nullptr;
    if (db.CreateStatement(sql, &raw) != save::kSqliteOk)
        return {"(no statement)"};
    auto statement = ComPtr<save::SQLite3Statement>::Adopt(raw);
    int result = save::kSqliteRow;
    while ((result = statement->Step()) == save::kSqliteRow) {
        std::string row;
        for (int column = 0; column < columns; ++column) {
            if (statement->ColumnIsNull(column)) {
                row += "NULL|";
                continue;
            }
            const std::span<const std::uint8_t> bytes = statement->ColumnBlob(column);
            row.append(bytes.begin(), bytes.end());
            row += "|";
        }
        rows.push_back(std::move(row));
    }
    if (result != save::kSqliteDone)
        rows.push_back("(stopped: " + std::to_string(result) + ")");
    return rows;
}

} // namespace detail

// Opening (on the default VFS) first rolls back what a failed or killed
// transaction left in the journal.
inline StoreRows ReadStoreRows(const std::filesystem::path& file)
{
    auto db = ComPtr<save::SQLite3>::Adopt(new save::SQLite3);
    if (db->Open(file) != save::kSqliteOk)
        return {"(cannot open)", {}, {}};
    db->SetBusyTimeout(2000);
    StoreRows rows;
    const std::vector<std::string> check = detail::Rows(*db, u"PRAGMA integrity_check;", 1);
    // Text comes back in the database's encoding (UTF-16): "ok|" in ASCII.
    const std::string ok{'o', '\0', 'k', '\0', '|'};
    rows.check = check.size() == 1 && (check[0] == ok || check[0] == "ok|") ? "ok"
               : check.empty()                                          ? "(nothing)"
                                                                        : check[0];
    rows.global = detail::Rows(*db, u"SELECT id, name, value_text, value_bin FROM global ORDER BY id;", 4);
    rows.entry = detail::Rows(*db, u"SELECT number, header, backlog, value_data FROM entry ORDER BY number;", 4);
    return rows;
}

} // namespace kestrel::test
