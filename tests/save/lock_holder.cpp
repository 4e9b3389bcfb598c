// Holds an exclusive lock on a database, as another program would, from the
// moment it writes READY_FILE until its standard input closes.
//
//   save_lock_holder FILE READY_FILE
#include "save/sqlite/sqlite_db.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    using namespace kestrel::save;
    if (argc != 3)
        return 2;
    auto db = kestrel::ComPtr<SQLite3>::Adopt(new SQLite3);
    if (db->Open(argv[1]) != kSqliteOk || db->Execute("BEGIN EXCLUSIVE;") != kSqliteOk) {
        std::fprintf(stderr, "save_lock_holder: cannot lock %s\n", argv[1]);
        return 1;
    }
    std::ofstream(argv[2]) << "locked\n";
    while (std::getchar() != EOF) {
    }
    db->Execute("ROLLBACK;");
    return 0;
}
