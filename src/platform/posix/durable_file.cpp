/*
 * Replaces a file's contents so that a crash leaves either the old file or the new one. The bytes
 * go to a ".partial" sibling, are synced and closed, and the sibling is renamed over the target
 * before the folder is synced. A settable hook lets tests fail any step. A failure before the
 * rename removes the sibling and reports the step with its error text.
 */
#include "platform/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

// Writes go out in pieces of this size at most.
constexpr std::size_t kWriteChunk = 4096;

ReplaceFaultHook& Hook()
{
    static ReplaceFaultHook hook;
    return hook;
}

// False (with errno set) when the test hook fails the step.
bool Allowed(ReplaceStep step)
{
    if (Hook() && Hook()(step)) {
        // An injected failure looks like an I/O error to the code that reads errno afterwards.
        errno = EIO;
        return false;
    }
    return true;
}

bool Fail(ReplaceFailure* failure, ReplaceStep step, int error)
{
    if (failure)
        *failure = {step, std::strerror(error)};
    return false;
}

} // namespace

ReplaceFaultHook SetReplaceFaultHook(ReplaceFaultHook hook)
{
    ReplaceFaultHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

std::string_view ReplaceStepName(ReplaceStep step)
{
    switch (step) {
    case ReplaceStep::Create:
        return "create";
    case ReplaceStep::Write:
        return "write";
    case ReplaceStep::Sync:
        return "sync";
    case ReplaceStep::Close:
        return "close";
    case ReplaceStep::Rename:
        return "rename";
    case ReplaceStep::SyncFolder:
        return "sync folder";
    }
    return "?";
}

std::filesystem::path ReplacementTemporary(const std::filesystem::path& path)
{
    std::filesystem::path temporary = path;
    temporary += ".partial";
    return temporary;
}

bool ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
    ReplaceFailure* failure)
{
    const std::filesystem::path temporary = ReplacementTemporary(path);
    // The new file gets the old one's permissions (or the usual ones).
    mode_t mode = 0644;
    struct stat old {};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type. The mode given to open is still reduced by the umask.
    if (::stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    const int descriptor =
        Allowed(ReplaceStep::Create) ? ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode) : -1;
    if (descriptor < 0)
        return Fail(failure, ReplaceStep::Create, errno);
    // Whatever fails from here on takes the temporary file away.
    const auto abandon = [&](ReplaceStep step, int error, bool open) {
        if (open)
            ::close(descriptor);
        ::unlink(temporary.c_str());
        return Fail(failure, step, error);
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        // Pieces are at most 4096 bytes, so 10000 bytes go as 4096, 4096 and 1808. A short write
        // just continues from where it stopped.
        const std::size_t piece = std::min(kWriteChunk, bytes.size() - written);
        const ssize_t result = Allowed(ReplaceStep::Write) ? ::write(descriptor, bytes.data() + written, piece) : -1;
        if (result < 0 && errno == EINTR)
            continue;
        // A write that made no progress counts as a full disk.
        if (result <= 0)
            return abandon(ReplaceStep::Write, result == 0 ? ENOSPC : errno, true);
        written += static_cast<std::size_t>(result);
    }
    if (!Allowed(ReplaceStep::Sync) || ::fsync(descriptor) != 0)
        return abandon(ReplaceStep::Sync, errno, true);
    // The hook is asked before close so the descriptor is closed either way, and abandon is then
    // told it is no longer open.
    const bool closeAllowed = Allowed(ReplaceStep::Close);
    if (::close(descriptor) != 0 || !closeAllowed)
        return abandon(ReplaceStep::Close, errno, false);
    if (!Allowed(ReplaceStep::Rename) || ::rename(temporary.c_str(), path.c_str()) != 0)
        return abandon(ReplaceStep::Rename, errno, false);

    // The rename is kept only once the folder's entry is on the disk.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0)
        return Fail(failure, ReplaceStep::SyncFolder, errno);
    const bool synced = Allowed(ReplaceStep::SyncFolder) && ::fsync(folderDescriptor) == 0;
    // errno is saved before close can change it.
    const int error = errno;
    ::close(folderDescriptor);
    // By now the new contents are already at the path, so this failure leaves the replacement done
    // but not known to be on disk.
    if (!synced)
        return Fail(failure, ReplaceStep::SyncFolder, error);
    return true;
}

} // namespace kestrel
