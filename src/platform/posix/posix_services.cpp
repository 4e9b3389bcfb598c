#include "platform/posix/posix_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace kestrel::platform::posix {

namespace {

std::filesystem::path FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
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
    return std::filesystem::current_path();
}

std::filesystem::path ResolveRuntimeFolder()
{
    if (auto path = FromEnvironment("XDG_RUNTIME_DIR"); !path.empty() && path.is_absolute())
        return path;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temporary;
}

namespace {

class FileLock final : public InstanceLock {
public:
    explicit FileLock(int descriptor) : m_descriptor(descriptor) {}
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

std::unique_ptr<InstanceLock> LockFile(const std::filesystem::path& path)
{
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close(descriptor);
        return nullptr;
    }
    return std::make_unique<FileLock>(descriptor);
}

bool IsDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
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
