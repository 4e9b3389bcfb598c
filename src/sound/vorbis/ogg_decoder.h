// Ogg Vorbis decoding through the library's callback interface: the bytes
// come from whoever supplies the callbacks (an archive member, a file). This
// folder is the only place that uses the Vorbis libraries.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrel::sound {

// Where the compressed bytes come from. Seek origins as in C: 0 from the
// start, 1 from the position, 2 from the end; a seek returns 0 on success.
class OggSource {
public:
    virtual ~OggSource() = default;
    virtual std::size_t Read(void* buffer, std::size_t bytes) = 0;
    virtual int Seek(std::int64_t offset, int origin) = 0;
    virtual std::int64_t Tell() = 0;
};

class OggDecoder {
public:
    OggDecoder();
    ~OggDecoder();
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    // Opens the stream (the source must outlive the decoder's use of it).
    bool Open(OggSource& source);
    void Clear();
    bool IsOpen() const { return m_open; }

    std::int32_t Channels() const { return m_channels; }
    std::int32_t Rate() const { return m_rate; }
    // Samples per channel of the whole stream (-1 when unknown).
    std::int64_t PcmTotal();
    // 16-bit signed little-endian frames; the bytes made, 0 at the end of
    // the stream, a negative value on an error. Holes in the stream are
    // reported as kHole.
    static constexpr long kHole = -3;
    long Read(char* buffer, int bytes);
    bool SeekPcm(std::int64_t sample);

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_open = false;
    std::int32_t m_channels = 0;
    std::int32_t m_rate = 0;
};

} // namespace kestrel::sound
