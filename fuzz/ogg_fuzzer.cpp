// Ogg Vorbis streams through the engine's reader callbacks: the stream is
// opened as PlayStream opens it and decoded pass after pass (looping), as the
// refills decode it, into a block of fixed size.
#include "quiet.h"
#include "sound/stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The input as a stream reader (the member's rules: the end is its last byte).
class MemoryReader final : public kestrel::CComImpl<kestrel::sound::IStreamReader> {
public:
    MemoryReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(static_cast<std::int64_t>(size)) {}
    kestrel::HResult QueryInterface(const kestrel::Guid&, void** object) override
    {
        if (object)
            *object = nullptr;
        return kestrel::kResultNoInterface;
    }
    bool Open(std::u16string_view) override { return true; }
    void Close() override {}
    std::int64_t Read(void* buffer, std::int64_t bytes) override
    {
        const std::int64_t count = std::clamp<std::int64_t>(m_size - m_position, 0, bytes);
        std::memcpy(buffer, m_data + m_position, static_cast<std::size_t>(count));
        m_position += count;
        return count;
    }
    std::int64_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        const std::int64_t base = origin == 2 ? m_size - 1 : origin == 1 ? m_position : 0;
        const std::int64_t target = base + offset;
        if (target < 0 || target >= m_size)
            return -1;
        return m_position = target;
    }
    std::int64_t Tell() override { return m_position; }
    std::int64_t GetSize() override { return m_size; }

private:
    const std::uint8_t* m_data;
    std::int64_t m_size;
    std::int64_t m_position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrel::fuzz::QuietReports();
    kestrel::sound::IStreamControl* control = kestrel::sound::NewStreamControlOgg(new MemoryReader(data, size));
    if (control->Open(u"fuzz.ogg")) {
        kestrel::sound::StreamChannel channel;
        control->SetupBuffer(channel);
        channel.flags |= kestrel::sound::kStreamLooping;
        std::vector<std::uint8_t> block(64 * 1024);
        for (int i = 0; i < 8; ++i)
            control->Fill(channel, block.data(), static_cast<std::uint32_t>(block.size()));
    }
    control->Release();
    return 0;
}
