/*
 * Resolves the per-user and runtime folders from the environment, takes the single-instance lock
 * with flock, and reads /proc/self for the executable's path and for an attached tracer. Each
 * helper falls back to a default or an empty result instead of failing.
 */
#include "platform/posix/posix_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrel::platform::posix {

namespace {

std::filesystem::path FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return (value && *value) ? std::filesystem::path(value) : std::filesystem::path();
}

} // namespace

std::filesystem::path ResolveUserDataHome()
{
    if (auto path = FromEnvironment("KESTREL_USER_DIR"); !path.empty())
        return path;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (auto path = FromEnvironment("XDG_DATA_HOME"); !path.empty() && path.is_absolute())
        return path;
    if (auto home = FromEnvironment("HOME"); !home.empty())
        return home / ".local" / "share";
    // With no HOME either, data lands in the current folder.
    return std::filesystem::current_path();
}

std::filesystem::path ResolveRuntimeFolder()
{
    if (auto path = FromEnvironment("XDG_RUNTIME_DIR"); !path.empty() && path.is_absolute())
        return path;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    // temp_directory_path reports its failure through error, and /tmp is used then.
    return error ? std::filesystem::path("/tmp") : temporary;
}

namespace {

class FileLock final : public InstanceLock {
public:
    explicit FileLock(int descriptor) : m_descriptor(descriptor) {}
    // Releasing the lock and closing the descriptor here ties the lock's life to this object.
    ~FileLock() override
    {
        flock(m_descriptor, LOCK_UN);
        close(m_descriptor);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_descriptor;
};

} // namespace

LockAttempt LockFile(const std::filesystem::path& path)
{
    LockAttempt attempt;
    // O_CLOEXEC keeps programs started later from inheriting the descriptor, and with it the lock.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        attempt.problem = path.string() + ": " + std::strerror(errno);
        return attempt;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(descriptor);
        // EWOULDBLOCK from a non-blocking flock means another open file description holds the
        // lock. Any other error is a problem to report.
        if (error == EWOULDBLOCK)
            attempt.heldElsewhere = true;
        else
            attempt.problem = path.string() + ": " + std::strerror(error);
        return attempt;
    }
    attempt.lock = std::make_unique<FileLock>(descriptor);
    return attempt;
}

std::filesystem::path ResolveExecutableFile()
{
    std::error_code error;
    const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : file;
}

bool IsDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // 10 is the length of "TracerPid:", and strtol skips the spaces after it. A nonzero pid
        // means a tracer is attached.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    return false;
}

void BreakIntoDebugger()
{
    std::raise(SIGTRAP);
}

} // namespace kestrel::platform::posix
