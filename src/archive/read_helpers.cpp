/*
 * Reads a whole archive member into memory. Unpack opens the member through OpenDecoded, refuses a
 * negative size or one above kMaxWholeMember, and reads into a zero-filled buffer.
 * ReadArchiveMember returns those bytes unchanged. ReadArchiveText asks for one spare byte so it
 * can write a 0 after the bytes actually produced.
 */
#include "archive/archive.h"
#include "core/format.h"
#include "core/report.h"

namespace kestrel {

namespace {

std::optional<std::vector<std::uint8_t>> Unpack(IArchive& archive, std::u16string_view path, std::size_t extra,
    std::int64_t* produced)
{
    ComPtr<ICompressedFile> member = ComPtr<ICompressedFile>::Adopt(archive.OpenDecoded(path));
    if (!member)
        return std::nullopt;
    const std::int64_t size = member->GetSize();
    if (size < 0 || size > kMaxWholeMember) {
        DebugOutput(Format(u"archive: a member too large to read whole: %s", path));
        return std::nullopt;
    }
    // Zero-filled, so that bytes a failed unpacking did not write read as 0.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size) + extra);
    *produced = member->ReadAll(buffer.data());
    return buffer;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ReadArchiveMember(IArchive& archive, std::u16string_view path)
{
    std::int64_t produced = 0;
    return Unpack(archive, path, 0, &produced);
}

std::optional<std::vector<std::uint8_t>> ReadArchiveText(IArchive& archive, std::u16string_view path,
    std::size_t* length)
{
    std::int64_t produced = 0;
    // The spare byte gives the terminator a place after a full read: a 10-byte member gets an
    // 11-byte buffer, and the 0 lands at index 10.
    auto buffer = Unpack(archive, path, 1, &produced);
    if (!buffer)
        return std::nullopt;
    (*buffer)[static_cast<std::size_t>(produced)] = 0;
    if (length)
        *length = static_cast<std::size_t>(produced);
    return buffer;
}

} // namespace kestrel
