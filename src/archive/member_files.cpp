/*
 * Implements the member objects the archives hand out: a window with its own file handle onto a
 * stretch of the archive file, an in-memory member, readers that produce a member's unpacked bytes
 * whole, and a memory-mapped view. The readers and the mapped view hold a reference to an
 * underlying window and reach the disk only through it, and the window holds a reference to its
 * archive. Both kinds of window seek through MemberSeekTarget, so they agree on where a member
 * ends. QueryInterface on a wrapper answers with the object it holds when that object's interface
 * is asked for.
 */
#include "archive/member_files.h"

#include "archive/egg.h"
#include "archive/zlib/zlib_codec.h"
#include "core/report.h"

#include <algorithm>
#include <cstring>

namespace kestrel {

namespace {

// Answers IUnknown and the one interface the object implements, with a reference for the caller;
// any other interface sets *object to null.
template <class Interface, class Self>
HResult AnswerSelf(Self* self, const Guid& iid, void** object)
{
    if (iid == IUnknown::Iid || iid == Interface::Iid) {
        self->AddRef();
        *object = static_cast<Interface*>(self);
        return kResultOk;
    }
    *object = nullptr;
    return kResultNoInterface;
}

// Hands out `other` (with a reference) when it is asked for by `iid`.
template <class Other>
bool AnswerOther(Other* other, const Guid& iid, void** object)
{
    // A null `other` answers nothing, so the caller falls through to its own interfaces.
    if (iid != Other::Iid || !other)
        return false;
    other->AddRef();
    *object = other;
    return true;
}

} // namespace

std::int64_t MemberSeekTarget(std::int64_t size, std::int64_t position, std::int64_t offset, std::int32_t origin)
{
    std::int64_t base = 0;
    // An unknown origin fails the seek before any arithmetic.
    switch (static_cast<SeekOrigin>(origin)) {
    case SeekOrigin::Begin:
        base = 0;
        break;
    case SeekOrigin::Current:
        base = position;
        break;
    case SeekOrigin::End:
        // The end is the last byte, not one past it: with size 100, Seek(0, End) lands on 99 and
        // Seek(-10, End) on 89, while Seek(1, End) gives 100 and fails.
        base = size - 1;
        break;
    default:
        return -1;
    }
    // Offsets come from damaged files too (the Ogg reader passes them on):
    // a sum that leaves the 64-bit range is a failed seek, not a wrap.
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target))
        return -1;
    // Valid targets are 0 ... size - 1, so in an empty member every seek fails, even one to 0.
    return (target < 0 || target >= size) ? -1 : target;
}

// --- CArchiveFile ---------------------------------------------------------

CArchiveFile::CArchiveFile(IArchive* archive, std::u16string_view memberPath, const std::filesystem::path& filePath,
    std::int64_t offset, std::int64_t size)
    : m_archive(ComPtr<IArchive>::Share(archive))
    , m_memberPath(memberPath)
    , m_filePath(filePath)
    , m_file(filePath, File::Mode::Read)
    , m_offset(offset)
    , m_size(size)
{
}

// The object starts with the one reference a factory hands out; when the archive file cannot be
// opened or the handle cannot reach the member's start, releasing that reference ends the object.
CArchiveFile* CArchiveFile::Create(IArchive* archive, std::u16string_view memberPath,
    const std::filesystem::path& filePath, std::int64_t offset, std::int64_t size)
{
    auto* file = new CArchiveFile(archive, memberPath, filePath, offset, size);
    if (!file->m_file || Seek64(file->m_file, offset, SeekMethod::Begin) != offset) {
        file->Release();
        return nullptr;
    }
    return file;
}

HResult CArchiveFile::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return kResultPointer;
    // Asking a member for IArchive gives the archive it was opened from; IUnknown still answers
    // with the member itself, since AnswerOther matches only IArchive.
    if (AnswerOther(m_archive.get(), iid, object))
        return kResultOk;
    return AnswerSelf<IArchiveFile>(this, iid, object);
}

bool CArchiveFile::MoveTo(std::int64_t position)
{
    // m_position changes only when the handle lands exactly on the target.
    if (Seek64(m_file, m_offset + position, SeekMethod::Begin) != m_offset + position)
        return false;
    m_position = position;
    return true;
}

std::int64_t CArchiveFile::Seek(std::int64_t offset, std::int32_t origin)
{
    const std::int64_t target = MemberSeekTarget(m_size, m_position, offset, origin);
    if (target < 0 || !MoveTo(target))
        return -1;
    return target;
}

std::int64_t CArchiveFile::Read(void* buffer, std::int64_t count)
{
    // Reads are clamped to the member's end, so bytes of the next member are never returned: with
    // size 100 at position 90, Read(buffer, 50) asks for 10. The position grows by what the handle
    // actually delivered.
    count = std::min(count, m_size - m_position);
    if (count <= 0)
        return 0;
    const std::size_t got = m_file.Read({static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(count)});
    m_position += static_cast<std::int64_t>(got);
    return static_cast<std::int64_t>(got);
}

IArchiveFile* CArchiveFile::Clone()
{
    IArchiveFile* clone = m_archive->OpenFile(m_memberPath);
    // Every archive hands out CArchiveFile objects; the clone may sit at the
    // very end, which Seek would refuse.
    auto* same = dynamic_cast<CArchiveFile*>(clone);
    // MoveTo accepts the position one past the last byte, which a member reaches after reading all
    // of it: at size 100 and position 100, Seek(100, Begin) fails but MoveTo(100) succeeds.
    if (same && !same->MoveTo(m_position)) {
        same->Release();
        return nullptr;
    }
    // Another kind of member is placed with Seek; a refused seek leaves it wherever OpenFile put
    // it.
    if (clone && !same)
        clone->Seek(m_position, static_cast<std::int32_t>(SeekOrigin::Begin));
    return clone;
}

std::unique_ptr<FileMapping> CArchiveFile::CreateMapping()
{
    return FileMapping::Open(m_filePath);
}

const std::uint8_t* CArchiveFile::MapView(FileMapping* mapping, std::int64_t offset, std::size_t bytes)
{
    if (!mapping || offset < 0)
        return nullptr;
    // The offset is absolute in the archive file, not member-relative; a negative one is refused
    // before it is converted to unsigned.
    return mapping->MapView(static_cast<std::uint64_t>(offset), bytes);
}

void CArchiveFile::UnmapView(FileMapping* mapping, const std::uint8_t* address)
{
    if (mapping)
        mapping->UnmapView(address);
}

// --- CMemoryFile ----------------------------------------------------------

HResult CMemoryFile::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return kResultPointer;
    // An in-memory member has no archive behind it, so it answers only for itself.
    return AnswerSelf<IArchiveFile>(this, iid, object);
}

std::int64_t CMemoryFile::Seek(std::int64_t offset, std::int32_t origin)
{
    const std::int64_t target = MemberSeekTarget(GetSize(), m_position, offset, origin);
    // A failed seek returns -1 and leaves the position as it was.
    if (target >= 0)
        m_position = target;
    return target;
}

std::int64_t CMemoryFile::Read(void* buffer, std::int64_t count)
{
    count = std::min(count, GetSize() - m_position);
    if (count <= 0)
        return 0;
    std::memcpy(buffer, m_bytes.data() + m_position, static_cast<std::size_t>(count));
    m_position += count;
    return count;
}

IArchiveFile* CMemoryFile::Clone()
{
    auto* clone = new CMemoryFile(m_bytes);
    // The clone starts at this member's position and moves on its own afterwards.
    clone->m_position = m_position;
    return clone;
}

// --- compressed readers ---------------------------------------------------

CCompressedFileBase::CCompressedFileBase(IArchiveFile* inner, std::int64_t unpackedSize)
    : m_inner(ComPtr<IArchiveFile>::Share(inner)), m_unpackedSize(unpackedSize)
{
}

HResult CCompressedFileBase::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return kResultPointer;
    // Asking a reader for IArchiveFile gives the stored-bytes window it reads from.
    if (AnswerOther(m_inner.get(), iid, object))
        return kResultOk;
    return AnswerSelf<ICompressedFile>(this, iid, object);
}

std::optional<std::vector<std::uint8_t>> CCompressedFileBase::ReadStored()
{
    const std::int64_t size = m_inner->GetSize();
    // The whole stored member is read into one buffer from its first byte; a short read gives no
    // buffer rather than a partly filled one.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(size));
    m_inner->Seek(0, static_cast<std::int32_t>(SeekOrigin::Begin));
    if (m_inner->Read(stored.data(), size) != size)
        return std::nullopt;
    return stored;
}

std::int64_t CFlatFile::ReadAll(void* buffer)
{
    m_inner->Seek(0, static_cast<std::int32_t>(SeekOrigin::Begin));
    m_inner->Read(buffer, m_unpackedSize);
    return m_unpackedSize;
}

std::int64_t CZipFile::ReadAll(void* buffer)
{
    const std::span<std::uint8_t> output(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(m_unpackedSize));
    // Members with fewer stored bytes than kStreamingThreshold are inflated from one buffer in one
    // call; larger ones go to InflateStream, which pulls stored bytes through refill.
    if (GetStoredSize() < kStreamingThreshold) {
        const auto stored = ReadStored();
        if (!stored)
            return 0;
        std::size_t produced = 0;
        const zlib::InflateResult result = zlib::InflateOnce(*stored, output, produced);
        // A stream that ends early is a failure, not a success with a stale tail.
        const bool complete = result == zlib::InflateResult::StreamEnd ||
            (result == zlib::InflateResult::Ok && produced == output.size());
        // Ok counts only when the output is exactly full: with 4096 unpacked bytes expected, Ok
        // after 4096 succeeds and Ok after 4000 returns 0.
        return complete ? m_unpackedSize : 0;
    }
    m_inner->Seek(0, static_cast<std::int32_t>(SeekOrigin::Begin));
    const auto refill = [this](std::span<std::uint8_t> input) -> std::size_t {
        const std::int64_t got = m_inner->Read(input.data(), static_cast<std::int64_t>(input.size()));
        // A failed read (a negative count) is passed on as 0 bytes, not cast to a huge unsigned
        // size.
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    };
    const std::optional<std::size_t> produced =
        zlib::InflateStream(refill, static_cast<std::size_t>(kStreamingThreshold), output, kOutputWindow);
    return produced ? static_cast<std::int64_t>(*produced) : 0;
}

std::int64_t CEggFile::ReadAll(void* buffer)
{
    const auto stored = ReadStored();
    if (!stored)
        return 0;
    EggDecode(*stored, {static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(m_unpackedSize)});
    return m_unpackedSize;
}

// --- CMappingFile ---------------------------------------------------------

CMappingFile::CMappingFile(IArchiveFile* inner, std::unique_ptr<FileMapping> mapping, std::int64_t start)
    : m_inner(ComPtr<IArchiveFile>::Share(inner)), m_mapping(std::move(mapping)), m_start(start)
{
}

CMappingFile* CMappingFile::Create(IArchiveFile* inner)
{
    if (!inner)
        return nullptr;
    // Seeking to 0 moves the window's handle onto the member's first byte, so the handle position
    // read next is the member's absolute start in the archive file, which Map adds to every
    // offset.
    inner->Seek(0, static_cast<std::int32_t>(SeekOrigin::Begin));
    const std::int64_t start = inner->GetFilePosition();
    std::unique_ptr<FileMapping> mapping = inner->CreateMapping();
    if (!mapping) {
        DebugOutput(u"archive: the archive file cannot be mapped");
        return nullptr;
    }
    return new CMappingFile(inner, std::move(mapping), start);
}

CMappingFile::~CMappingFile()
{
    // The one open view is unmapped before the mapping it belongs to is destroyed.
    Unmap();
}

HResult CMappingFile::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return kResultPointer;
    if (AnswerOther(m_inner.get(), iid, object))
        return kResultOk;
    return AnswerSelf<IMappingFile>(this, iid, object);
}

void CMappingFile::Unmap()
{
    if (m_view && m_mapping)
        m_mapping->UnmapView(m_view);
    m_view = nullptr;
}

const std::uint8_t* CMappingFile::Map(std::int64_t offset, std::int64_t length)
{
    // Each Map first unmaps the previous view, so a pointer from an earlier Map is invalid after
    // this call.
    Unmap();
    if (!m_mapping) {
        // Create never builds an object without a mapping, so reaching here is reported as an
        // assertion.
        AssertReport("m_hMap!=NULL", "archive", __LINE__);
        return nullptr;
    }
    const std::int64_t size = GetSize();
    // Length 0 means to the end: with size 1000, offset 900 gives length 100, while offset 900
    // with length 200 exceeds the 100 bytes left and returns null.
    if (length == 0)
        length = size - offset;
    // The view stays inside the member: past it lies other data, and past
    // the end of the file, pages that fault when touched.
    if (offset < 0 || offset >= size || length <= 0 || length > size - offset)
        return nullptr;
    const std::int64_t absolute = m_start + offset;
    const std::int64_t granularity = static_cast<std::int64_t>(FileMapping::Granularity());
    // A view must start on a granularity boundary, so it starts lower and is widened by the gap:
    // with granularity 65536, start 70000 and offset 100, absolute is 70100, aligned is 65536, the
    // view covers length + 4564 bytes and the caller gets view + 4564.
    const std::int64_t aligned = absolute - absolute % granularity;
    const std::uint8_t* view =
        m_mapping->MapView(static_cast<std::uint64_t>(aligned), static_cast<std::size_t>(length + (absolute - aligned)));
    if (!view)
        return nullptr;
    // The aligned base is kept because UnmapView needs it, not the pointer returned to the caller.
    m_view = view;
    return view + (absolute - aligned);
}

IMappingFile* CMappingFile::Clone()
{
    // The cloned window gives the new view its own file position, and Create opens a fresh mapping
    // for it, so neither view's Map unmaps the other's pages.
    ComPtr<IArchiveFile> inner = ComPtr<IArchiveFile>::Adopt(m_inner->Clone());
    return inner ? Create(inner.get()) : nullptr;
}

} // namespace kestrel
