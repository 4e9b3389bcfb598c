// Replacing a small file whole so that neither a failure nor a crash at any
// moment, nor a power loss after it, leaves it empty or half written: the
// new contents go to a temporary file beside it, which is flushed to the
// disk and closed, then renamed over the file, and the folder is flushed so
// that the rename itself is kept. Implemented by the operating-system layer
// (platform/posix on POSIX systems).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace kestrel {

// The steps of a replacement, in order (Write once per write call).
enum class ReplaceStep { Create, Write, Sync, Close, Rename, SyncFolder };

// Where a replacement stopped and why.
struct ReplaceFailure {
    ReplaceStep step = ReplaceStep::Create;
    std::string reason; // the system's words
};

// The temporary file of `path`: "NAME.partial" beside it.
std::filesystem::path ReplacementTemporary(const std::filesystem::path& path);

// Replaces the file's contents with `bytes`; true when the new contents and
// their name are on the disk. A failure before the rename leaves the old
// file exactly as it was; after any failure no temporary file is left. A
// failure to flush the folder (the last step) leaves the new contents in
// place but reports it, since the rename may not outlive a power loss.
bool ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
    ReplaceFailure* failure = nullptr);

// For tests: asked before each step (and each write call); an answer of true
// fails the step as the system would (an I/O error). Returns the previous
// hook; an empty hook asks nothing.
using ReplaceFaultHook = std::function<bool(ReplaceStep step)>;
ReplaceFaultHook SetReplaceFaultHook(ReplaceFaultHook hook);

std::string_view ReplaceStepName(ReplaceStep step);

} // namespace kestrel
