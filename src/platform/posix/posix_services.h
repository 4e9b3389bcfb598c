// Pieces that every back-end on a POSIX system shares.
#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <memory>

namespace kestrel::platform::posix {

// KESTREL_USER_DIR, else $XDG_DATA_HOME, else $HOME/.local/share, else the
// current folder.
std::filesystem::path ResolveUserDataHome();

// $XDG_RUNTIME_DIR when it is an absolute path, else the temporary folder.
std::filesystem::path ResolveRuntimeFolder();

// An exclusive advisory lock (flock) on the file, created when missing, held
// until the returned lock goes. A flock dies with its process, so a lock held
// elsewhere always means a live process; a file that cannot be opened or
// locked says why in `problem`.
LockAttempt LockFile(const std::filesystem::path& path);

// The running program's file from /proc/self/exe, links resolved; empty where
// the system has no such link.
std::filesystem::path ResolveExecutableFile();

// True when a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached();
void BreakIntoDebugger();

} // namespace kestrel::platform::posix
