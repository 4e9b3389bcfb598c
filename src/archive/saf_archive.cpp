/*
 * Opens SAF archives of version 5 or 6 and serves their members. OpenSafArchive picks the version
 * from the high byte of the file's first 16-bit value. Load then reads the index at a base offset,
 * parses it, checks that every member fits the file, and builds a CArchive5 or CArchive6. A
 * member's bytes start at base plus start times kBlockSize. OpenFile wraps that range, OpenDecoded
 * adds decoding when the entry's third field is nonzero, and OpenArchive loads a nested archive
 * found at a member's offset. Failures leave a per-thread reason that LastArchiveProblem returns.
 */
#include "archive/saf_archive.h"

#include "archive/egg.h"
#include "archive/member_files.h"
#include "archive/saf_format.h"
#include "archive/zlib/zlib_codec.h"
#include "core/file.h"
#include "core/format.h"
#include "core/report.h"

namespace kestrel {

namespace {

// Gives out this object only for the IUnknown and IArchive ids, adding a reference that the caller
// owns. For any other id, *object is set to null.
HResult AnswerArchive(IArchive* self, const Guid& iid, void** object)
{
    if (!object)
        return kResultPointer;
    if (iid == IUnknown::Iid || iid == IArchive::Iid) {
        self->AddRef();
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kResultNoInterface;
}

// There is one message per thread, so opens on different threads keep their own reasons. A message
// stays until OpenSafArchive clears it.
std::u16string& LastProblem()
{
    thread_local std::u16string problem;
    return problem;
}

void Report(std::u16string_view what, std::u16string_view path)
{
    DebugOutput(Format(u"archive: %s: %s", what, path));
    LastProblem() = what;
}

// A member whose stored bytes pass the end of the file means the file was cut
// short (an interrupted copy or download): refused when the archive opens,
// not found missing when the member is first read.
bool MembersFitTheFile(const saf::SafIndex& index, std::int64_t base, std::int64_t fileSize)
{
    for (std::size_t i = 0; i < index.size(); ++i) {
        const saf::IndexEntry& e = index.entry(i);
        if (e.directory || e.storedSize == 0)
            continue;
        // The start is widened to 64 bits before the multiplication, so the offset is not computed
        // in the narrower type of start.
        const std::int64_t offset = base + std::int64_t{e.start} * static_cast<std::int64_t>(saf::kBlockSize);
        if (offset + std::int64_t{e.storedSize} > fileSize)
            return false;
    }
    return true;
}

} // namespace

CSafArchive::CSafArchive(std::filesystem::path path, std::int64_t base, std::int64_t fileSize, saf::SafIndex index)
    : m_path(std::move(path)), m_base(base), m_fileSize(fileSize), m_index(std::move(index))
{
}

CSafArchive* CSafArchive::Load(const std::filesystem::path& path, std::int64_t base, std::uint8_t version)
{
    File file(path, File::Mode::Read);
    if (!file)
        return nullptr;
    const std::int64_t fileSize = file.Size();
    // The header is read first because it gives the size of the whole index. A negative fileSize
    // means the size could not be learned.
    const std::size_t headerSize = saf::SafIndex::HeaderSize(version);
    std::vector<std::uint8_t> bytes(headerSize);
    if (fileSize < 0 || Seek64(file, base, SeekMethod::Begin) != base || file.Read(bytes) != headerSize) {
        Report(u"the index header cannot be read", path.u16string());
        return nullptr;
    }
    const std::optional<std::uint64_t> indexSize = saf::SafIndex::IndexSize(bytes, version);
    // The index must lie between base and the end of the file, which also bounds the allocation
    // that follows.
    if (!indexSize || *indexSize > static_cast<std::uint64_t>(fileSize - base)) {
        Report(u"the index does not fit the file", path.u16string());
        return nullptr;
    }
    // The header bytes stay at the front of the buffer, and only the remainder is read after them,
    // from the current file position.
    bytes.resize(static_cast<std::size_t>(*indexSize));
    const std::span<std::uint8_t> rest = std::span(bytes).subspan(headerSize);
    if (file.Read(rest) != rest.size()) {
        Report(u"the index cannot be read", path.u16string());
        return nullptr;
    }
    std::optional<saf::SafIndex> index = saf::SafIndex::Parse(bytes, version);
    if (!index) {
        // This is set without Report, so no debug line names the path.
        LastProblem() = u"the archive index is damaged";
        return nullptr;
    }
    if (!MembersFitTheFile(*index, base, fileSize)) {
        Report(u"the archive file is cut short: its members pass its end", path.u16string());
        return nullptr;
    }
    // Any version other than kVersion5 gives a CArchive6.
    if (version == saf::kVersion5)
        return new CArchive5(path, base, fileSize, std::move(*index));
    return new CArchive6(path, base, fileSize, std::move(*index));
}

HResult CSafArchive::QueryInterface(const Guid& iid, void** object)
{
    return AnswerArchive(this, iid, object);
}

// The index also finds directories, but FindFile hides them; Exists still answers true for a
// directory.
std::optional<std::uint32_t> CSafArchive::FindFile(std::u16string_view path) const
{
    const std::optional<std::uint32_t> found = m_index.Find(path);
    if (!found || m_index.entry(*found).directory)
        return std::nullopt;
    return found;
}

bool CSafArchive::Exists(std::u16string_view path)
{
    return m_index.Find(path).has_value();
}

IArchiveFile* CSafArchive::OpenFile(std::u16string_view path)
{
    const std::optional<std::uint32_t> found = FindFile(path);
    if (!found)
        return nullptr;
    const saf::IndexEntry& e = m_index.entry(*found);
    const std::int64_t offset = m_base + std::int64_t{e.start} * static_cast<std::int64_t>(saf::kBlockSize);
    // An empty member may sit at the block after the last data.
    if (e.storedSize > 0 && offset + std::int64_t{e.storedSize} > m_fileSize) {
        Report(u"a member passes the end of the archive file", path);
        return nullptr;
    }
    return CArchiveFile::Create(this, path, m_path, offset, e.storedSize);
}

IMappingFile* CSafArchive::OpenMapped(std::u16string_view path)
{
    // Adopt takes over the reference that OpenFile returned and releases it when file leaves
    // scope.
    ComPtr<IArchiveFile> file = ComPtr<IArchiveFile>::Adopt(OpenFile(path));
    return file ? CMappingFile::Create(file.get()) : nullptr;
}

IArchive* CSafArchive::OpenArchive(std::u16string_view path)
{
    const std::optional<std::uint32_t> found = FindFile(path);
    if (!found)
        return nullptr;
    // A nested archive's index begins at the member's first byte. It is read from the same file
    // with the parent's version, so Load checks its members against the whole file's size, not the
    // member's.
    const std::int64_t nestedBase =
        m_base + std::int64_t{m_index.entry(*found).start} * static_cast<std::int64_t>(saf::kBlockSize);
    return Load(m_path, nestedBase, m_index.version());
}

std::vector<ArchiveEntryRecord>& CSafArchive::Enumerate(std::vector<ArchiveEntryRecord>& list)
{
    list.clear();
    m_index.Enumerate(list);
    return list;
}

// Shares this object rather than copying it: the caller gets one more reference to the same index
// and path.
IArchive* CSafArchive::Duplicate()
{
    AddRef();
    return this;
}

bool CSafArchive::IsCompressed(std::u16string_view path)
{
    const std::optional<std::uint32_t> found = FindFile(path);
    // third is the unpacked size, and 0 marks a member that is stored as is.
    return found && m_index.entry(*found).third != 0;
}

ICompressedFile* CSafArchive::OpenDecoded(std::u16string_view path)
{
    const std::optional<std::uint32_t> found = FindFile(path);
    if (!found)
        return nullptr;
    const saf::IndexEntry& e = m_index.entry(*found);
    ComPtr<IArchiveFile> file = ComPtr<IArchiveFile>::Adopt(OpenFile(path));
    if (!file)
        return nullptr;
    // Stored bytes are served without decoding.
    if (e.third == 0)
        return new CFlatFile(file.get());
    // An unpacked size that the stored bytes cannot produce would only cost an
    // enormous allocation.
    const std::uint64_t limit =
        UsesEgg() ? EggMaxUnpackedSize(e.storedSize) : zlib::MaxInflatedSize(e.storedSize);
    if (e.third > limit) {
        Report(u"a member's unpacked size is impossible for its stored size", path);
        return nullptr;
    }
    // The egg flag belongs to the archive's index, so every compressed member of one archive uses
    // the same codec.
    if (UsesEgg())
        return new CEggFile(file.get(), e.third);
    return new CZipFile(file.get(), e.third);
}

bool CArchive6Base::UsesEgg() const
{
    return (index().flags() & saf::kFlagEgg) != 0;
}

// --- factories ------------------------------------------------------------

IArchive* NewArchive5(const std::filesystem::path& path)
{
    // Top-level archives start at offset 0.
    return CSafArchive::Load(path, 0, saf::kVersion5);
}

IArchive* NewArchive6(const std::filesystem::path& path)
{
    return CSafArchive::Load(path, 0, saf::kVersion6);
}

std::u16string_view LastArchiveProblem()
{
    return LastProblem();
}

IArchive* OpenSafArchive(const std::filesystem::path& path)
{
    // Cleared first so that LastArchiveProblem describes only this open. A file that cannot be
    // opened returns null with the message left empty.
    LastProblem().clear();
    File file(path, File::Mode::Read);
    if (!file)
        return nullptr;
    std::uint8_t head[2] = {};
    const std::size_t got = file.Read(head);
    // Closed here because Load opens the path again on its own.
    file.Close();
    // A file shorter than two bytes gives 0 to the switch.
    const std::uint16_t w = got == 2 ? saf::ReadU16(head) : 0;
    // Only the high byte chooses the version, and the low byte is ignored.
    switch (w & 0xFF00) {
    case saf::kVersion5 << 8:
        return NewArchive5(path);
    case saf::kVersion6 << 8:
        return NewArchive6(path);
    default:
        // "未対応のSAF形式": damaged or foreign data, which the player is told
        // about as such by whoever wanted the archive.
        Report(u"not a SAF archive of a known version (未対応のSAF形式)", path.u16string());
        return nullptr;
    }
}

} // namespace kestrel
