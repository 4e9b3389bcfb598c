// A file system for SQLite that fails on purpose: a shim over the real
// default VFS that counts every xOpen, and every xWrite, xSync and xTruncate
// of the files it opened, and makes the N-th of them fail with an I/O error
// or a full disk. While a FaultyVfs lives it is SQLite's default, so a store
// opened with no VFS named goes through it; the real default comes back when
// it goes.
#pragma once

#include <cstdint>

namespace kestrel::test {

enum class Fault {
    IoError,  // SQLITE_IOERR (the extended code of the call)
    DiskFull, // SQLITE_FULL
};

class FaultyVfs {
public:
    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs&) = delete;
    FaultyVfs& operator=(const FaultyVfs&) = delete;

    // The `callNumber`-th counted call from now on fails (1 is the next);
    // 0 fails none. With `persistent`, every counted call after it fails
    // too, as on a disk that stays full.
    void FailAt(std::int64_t callNumber, Fault fault, bool persistent = false);
    // Counted calls since the last FailAt.
    std::int64_t Calls() const;
    // Whether a failure was handed out since the last FailAt.
    bool Injected() const;
    // Whether the shim is SQLite's default file system now.
    static bool IsDefault();
};

} // namespace kestrel::test
