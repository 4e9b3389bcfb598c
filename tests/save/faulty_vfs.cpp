// The SQLite side of FaultyVfs: the VFS and the file methods forward to the
// real default VFS and its files, counting and failing the calls that write.
#include "save/faulty_vfs.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace kestrel::test {
namespace {

// Reached by the shim through pAppData and by the FaultyVfs methods through Shared(). `real` is
// the default VFS found at construction, `shim` is the structure SQLite holds while it is
// registered, `calls` counts counted calls since construction or the last FailAt, `failAt` of 0
// fails nothing, and `registered` stops a second FaultyVfs.
struct State {
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs shim{};
    std::int64_t calls = 0;
    std::int64_t failAt = 0;
    bool persistent = false;
    bool injected = false;
    Fault fault = Fault::IoError;
    bool registered = false;
};

// A function-local static, so the process has a single State; the callbacks get no FaultyVfs
// object, only this.
State& Shared()
{
    static State state;
    return state;
}

// One counted call: SQLITE_OK to go on, or the failure to hand out.
int Count(int ioErrorCode)
{
    State& state = Shared();
    ++state.calls;
    // With failAt 3, calls 1 and 2 go on, call 3 fails and call 4 onward go on again; with
    // persistent set, calls 3, 4, 5 and on all fail.
    const bool fails = state.failAt > 0 && (state.calls == state.failAt || (state.persistent && state.calls > state.failAt));
    if (!fails)
        return SQLITE_OK;
    state.injected = true;
    // DiskFull replaces the call's own extended I/O code with SQLITE_FULL, whichever method asked.
    return state.fault == Fault::DiskFull ? SQLITE_FULL : ioErrorCode;
}

// A file of the shim: its methods, then the real file's structure.
struct ShimFile {
    // base must stay the first member: SQLite passes a sqlite3_file* to the block it allocated,
    // and the casts to ShimFile* rely on base sitting at its start.
    sqlite3_file base;
    sqlite3_file* real;
};

// Valid only for a file whose `real` Open has set.
sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<ShimFile*>(file)->real;
}

int Close(sqlite3_file* file)
{
    sqlite3_file* real = Real(file);
    // The real file is closed only when its own open set pMethods; clearing ours afterwards marks
    // the shim file closed.
    const int result = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return result;
}

// Reads are not counted and never fail on purpose.
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    // Counting happens before forwarding, so a failed write never reaches the real file and leaves
    // its bytes as they were.
    if (const int failure = Count(SQLITE_IOERR_WRITE); failure != SQLITE_OK)
        return failure;
    return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    if (const int failure = Count(SQLITE_IOERR_TRUNCATE); failure != SQLITE_OK)
        return failure;
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

int Sync(sqlite3_file* file, int flags)
{
    if (const int failure = Count(SQLITE_IOERR_FSYNC); failure != SQLITE_OK)
        return failure;
    return Real(file)->pMethods->xSync(Real(file), flags);
}

// Like Read, this and the lock, control, sector and device methods pass through uncounted.
int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CheckReservedLock(sqlite3_file* file, int* out)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

int FileControl(sqlite3_file* file, int op, void* argument)
{
    return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}

int SectorSize(sqlite3_file* file)
{
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

// Version 1 of the file methods: no shared memory and no memory mapping, so
// SQLite reads and writes through xRead and xWrite alone (the store uses
// the rollback journal, which needs neither).
const sqlite3_io_methods kMethods = {
    1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl, SectorSize,
    DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // Cleared first so that a failure handed out below leaves SQLite no methods, hence no xClose
    // on a file never opened.
    shim->base.pMethods = nullptr;
    // The real file's structure lies right after the ShimFile in the same block, which szOsFile
    // sizes for both.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // Opening counts as a call too, failing with plain SQLITE_IOERR before the real VFS is asked.
    if (const int failure = Count(SQLITE_IOERR); failure != SQLITE_OK)
        return failure;
    // pAppData is the shared State, set when the shim is built.
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    const int result = real->xOpen(real, name, shim->real, flags, outFlags);
    // SQLite calls xClose on a file whose pMethods is set, even after a
    // failed open: the real file's own methods decide.
    if (shim->real->pMethods)
        shim->base.pMethods = &kMethods;
    return result;
}

// Deleting and the other VFS-level calls below are forwarded unchanged and never counted.
int Delete(sqlite3_vfs* vfs, const char* name, int syncFolder)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xDelete(real, name, syncFolder);
}

int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xAccess(real, name, flags, out);
}

int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xFullPathname(real, name, size, out);
}

void* DlOpen(sqlite3_vfs* vfs, const char* name)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xDlOpen(real, name);
}

void DlError(sqlite3_vfs* vfs, int size, char* out)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    real->xDlError(real, size, out);
}

void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xDlSym(real, handle, symbol);
}

void DlClose(sqlite3_vfs* vfs, void* handle)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    real->xDlClose(real, handle);
}

int Randomness(sqlite3_vfs* vfs, int size, char* out)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xRandomness(real, size, out);
}

int Sleep(sqlite3_vfs* vfs, int microseconds)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xSleep(real, microseconds);
}

int CurrentTime(sqlite3_vfs* vfs, double* out)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xCurrentTime(real, out);
}

int GetLastError(sqlite3_vfs* vfs, int size, char* out)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    // A real VFS may leave xGetLastError null; 0 is reported then.
    return real->xGetLastError ? real->xGetLastError(real, size, out) : 0;
}

int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    sqlite3_vfs* real = static_cast<State*>(vfs->pAppData)->real;
    return real->xCurrentTimeInt64(real, out);
}

} // namespace

FaultyVfs::FaultyVfs()
{
    State& state = Shared();
    // registered holds from construction to destruction, so a second live instance aborts.
    if (state.registered)
        std::abort(); // one at a time
    // Initializing first makes sure a default VFS is registered for sqlite3_vfs_find to return.
    sqlite3_initialize();
    state.real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs& shim = state.shim;
    // Zeroing leaves every member not set below null; iVersion 2 tells SQLite to use nothing past
    // xCurrentTimeInt64.
    shim = sqlite3_vfs{};
    shim.iVersion = 2;
    // If the real VFS needs N bytes per file, SQLite allocates sizeof(ShimFile) + N, and Open
    // places the real file at shim + 1.
    shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + state.real->szOsFile;
    // FullPathname forwards to the real VFS, which writes into a buffer of this size, so the
    // limits must match.
    shim.mxPathname = state.real->mxPathname;
    shim.zName = "kestrel-faulty";
    shim.pAppData = &state;
    shim.xOpen = Open;
    shim.xDelete = Delete;
    shim.xAccess = Access;
    shim.xFullPathname = FullPathname;
    shim.xDlOpen = DlOpen;
    shim.xDlError = DlError;
    shim.xDlSym = DlSym;
    shim.xDlClose = DlClose;
    shim.xRandomness = Randomness;
    shim.xSleep = Sleep;
    shim.xCurrentTime = CurrentTime;
    shim.xGetLastError = GetLastError;
    shim.xCurrentTimeInt64 = CurrentTimeInt64;
    // A fresh instance fails nothing until FailAt is called.
    state.calls = 0;
    state.failAt = 0;
    state.injected = false;
    // The 1 makes the shim the default, so stores opened with no VFS named go through it.
    if (sqlite3_vfs_register(&shim, 1) != SQLITE_OK)
        std::abort();
    state.registered = true;
}

FaultyVfs::~FaultyVfs()
{
    State& state = Shared();
    sqlite3_vfs_unregister(&state.shim);
    // Unregistering the default makes another one the default: the real
    // one is made the default again by name.
    sqlite3_vfs_register(state.real, 1);
    state.registered = false;
}

void FaultyVfs::FailAt(std::int64_t callNumber, Fault fault, bool persistent)
{
    State& state = Shared();
    // The count restarts, so callNumber 1 is the next counted call.
    state.calls = 0;
    state.failAt = callNumber;
    state.fault = fault;
    state.persistent = persistent;
    state.injected = false;
}

std::int64_t FaultyVfs::Calls() const
{
    return Shared().calls;
}

bool FaultyVfs::Injected() const
{
    return Shared().injected;
}

bool FaultyVfs::IsDefault()
{
    // Static: it only compares SQLite's current default with the shared shim structure.
    return sqlite3_vfs_find(nullptr) == &Shared().shim;
}

} // namespace kestrel::test
