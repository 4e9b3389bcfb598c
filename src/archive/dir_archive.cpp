/*
 * Serves a folder on disk through the archive interface, so code that reads members by relative
 * path works on loose files as it does on a SAF archive. Each path is split on either separator
 * and resolved one component at a time from the folder: the exact name first, then a name that
 * differs only in ASCII case. A path with an empty, "." or ".." component names nothing. Members
 * are CArchiveFile windows covering a whole file from offset 0, and the mapped and decoded readers
 * are built on such a window.
 */
#include "archive/member_files.h"
#include "archive/saf_archive.h"
#include "core/format.h"
#include "core/report.h"

#include <system_error>

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// Only A to Z are folded, byte by byte, so other letters must match exactly: "BGM" equals "bgm",
// but an accented capital does not equal its small form.
bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The entry of `folder` named `name`: the exact name first, then (as on the
// case-blind file systems the game data was written on) a name that differs
// only in ASCII case.
std::optional<fs::path> FindChild(const fs::path& folder, const std::string& name)
{
    std::error_code error;
    const fs::path exact = folder / name;
    if (fs::exists(exact, error))
        return exact;
    // Iterated with error codes: a folder that changes or cannot be read
    // ends the search instead of throwing (members open on the sound thread too).
    fs::directory_iterator it(folder, error);
    // When several entries differ only in case, the first one the iterator reaches wins, and
    // directory order is unspecified.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (SameNameIgnoringAsciiCase(it->path().filename().string(), name))
            return it->path();
    }
    return std::nullopt;
}

} // namespace

CDirArchive* CDirArchive::Create(const fs::path& path)
{
    std::error_code error;
    // Made absolute once, so later lookups do not follow changes of the current directory.
    fs::path folder = fs::absolute(path, error);
    if (error || !fs::is_directory(folder, error))
        return nullptr;
    return new CDirArchive(folder);
}

HResult CDirArchive::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return kResultPointer;
    // Only IUnknown and IArchive are answered; the reference added here is the caller's to give
    // back.
    if (iid == IUnknown::Iid || iid == IArchive::Iid) {
        AddRef();
        *object = static_cast<IArchive*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kResultNoInterface;
}

std::optional<fs::path> CDirArchive::Resolve(std::u16string_view path) const
{
    // A name the file system cannot represent names nothing.
    try {
        // Converting a component to a narrow name can throw, and any exception ends the lookup as
        // not found.
        return ResolveComponents(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> CDirArchive::ResolveComponents(std::u16string_view path) const
{
    // Both separators divide components; an absolute path, an empty
    // component or ".." would leave the folder (or name nothing).
    fs::path current = m_folder;
    std::size_t start = 0;
    // Running to i == size treats the path's end as a final separator: "bgm/title.ogg" yields
    // "bgm" at i = 3 and "title.ogg" at i = 13. An empty path, a leading or trailing separator and
    // "a//b" all yield an empty component.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/' && path[i] != u'\\')
            continue;
        const std::u16string_view component = path.substr(start, i - start);
        start = i + 1;
        if (component.empty()) {
            DebugOutput(Format(u"archive: a path holds an empty name: %s", path));
            return std::nullopt;
        }
        if (component == u"..") {
            DebugOutput(Format(u"archive: a path leaves its folder: %s", path));
            return std::nullopt;
        }
        if (component == u".") {
            DebugOutput(Format(u"archive: a path holds \".\": %s", path));
            return std::nullopt;
        }
        // Each component is looked up inside the entry found for the one before, so every folder
        // on the way may differ in case.
        const std::optional<fs::path> child = FindChild(current, fs::path(component).string());
        if (!child)
            return std::nullopt;
        current = *child;
    }
    return current;
}

bool CDirArchive::Exists(std::u16string_view path)
{
    // Folders count too, since resolution does not check the entry's kind.
    return Resolve(path).has_value();
}

IArchiveFile* CDirArchive::OpenFile(std::u16string_view path)
{
    const std::optional<fs::path> file = Resolve(path);
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error))
        return nullptr;
    const auto size = fs::file_size(*file, error);
    if (error)
        return nullptr;
    // The member is the whole file, offset 0 to its full size, with this folder as its archive.
    return CArchiveFile::Create(this, path, *file, 0, static_cast<std::int64_t>(size));
}

IMappingFile* CDirArchive::OpenMapped(std::u16string_view path)
{
    // Adopt takes over OpenFile's reference and gives it back when this returns.
    ComPtr<IArchiveFile> file = ComPtr<IArchiveFile>::Adopt(OpenFile(path));
    return file ? CMappingFile::Create(file.get()) : nullptr;
}

IArchive* CDirArchive::OpenArchive(std::u16string_view path)
{
    const std::optional<fs::path> file = Resolve(path);
    // Any resolved entry is opened as a version 6 SAF archive, whatever its first bytes hold.
    return file ? NewArchive6(*file) : nullptr;
}

std::vector<ArchiveEntryRecord>& CDirArchive::Enumerate(std::vector<ArchiveEntryRecord>& list)
{
    list.clear();
    return list;
}

IArchive* CDirArchive::Duplicate()
{
    AddRef();
    return this;
}

ICompressedFile* CDirArchive::OpenDecoded(std::u16string_view path)
{
    ComPtr<IArchiveFile> file = ComPtr<IArchiveFile>::Adopt(OpenFile(path));
    return file ? new CFlatFile(file.get()) : nullptr;
}

IArchive* NewDirArchive(const fs::path& path)
{
    return CDirArchive::Create(path);
}

} // namespace kestrel
