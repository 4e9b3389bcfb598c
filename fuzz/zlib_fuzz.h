// Shared by the zlib member fuzz targets: a stored member read whole by the
// archives' zlib reader for a claimed unpacked size.
#pragma once

#include "archive/member_files.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrel::fuzz {

// The claimed size of an input: its first three bytes, little-endian.
inline std::int64_t ClaimedSize(const std::uint8_t* data)
{
    return data[0] | (data[1] << 8) | (data[2] << 16);
}

// Reads the member; the reader may never report more than the claim.
inline void ReadZlibMember(std::vector<std::uint8_t> member, std::int64_t unpacked)
{
    auto* stored = new CMemoryFile(std::move(member));
    auto* reader = new CZipFile(stored, unpacked);
    stored->Release();
    // Not filled: only what the reader writes is touched, so a large claim
    // costs little unless the stream really produces that much.
    const auto output = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(unpacked));
    const std::int64_t produced = reader->ReadAll(output.get());
    reader->Release();
    if (produced < 0 || produced > unpacked)
        __builtin_trap();
}

} // namespace kestrel::fuzz
