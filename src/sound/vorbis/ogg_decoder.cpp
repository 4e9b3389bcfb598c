/*
 * Adapts an OggSource to libvorbisfile's callback interface and keeps the library's stream state
 * behind a pointer, so the header needs no Vorbis types. Open must succeed before Read, SeekPcm or
 * PcmTotal give data; until then they return -1 or false. Clear, a later Open and the destructor
 * release the library state.
 */
#include "sound/vorbis/ogg_decoder.h"

#include <vorbis/vorbisfile.h>

namespace kestrel::sound {

struct OggDecoder::State {
    OggVorbis_File file{};
};

namespace {

std::size_t ReadCallback(void* buffer, std::size_t size, std::size_t count, void* source)
{
    // A zero element size would divide by zero below; the library counts in elements, so the bytes
    // read are divided back by size.
    if (size == 0)
        return 0;
    return static_cast<OggSource*>(source)->Read(buffer, size * count) / size;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    return static_cast<OggSource*>(source)->Seek(offset, whence);
}

// Returns 0 without closing anything, since the caller owns the source.
int CloseCallback(void* /*source*/)
{
    return 0;
}

long TellCallback(void* source)
{
    return static_cast<long>(static_cast<OggSource*>(source)->Tell());
}

} // namespace

OggDecoder::OggDecoder() : m_state(std::make_unique<State>()) {}

OggDecoder::~OggDecoder()
{
    Clear();
}

bool OggDecoder::Open(OggSource& source)
{
    // Reopening first releases any stream that is already open.
    Clear();
    const ov_callbacks callbacks{&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};
    if (ov_open_callbacks(&source, &m_state->file, nullptr, 0, callbacks) != 0) {
        // Leaves the struct zeroed after a failed open, so nothing stale stays in it.
        m_state->file = OggVorbis_File{};
        return false;
    }
    const vorbis_info* info = ov_info(&m_state->file, -1);
    if (!info || info->channels <= 0 || info->rate <= 0) {
        ov_clear(&m_state->file);
        return false;
    }
    m_open = true;
    m_channels = info->channels;
    m_rate = static_cast<std::int32_t>(info->rate);
    return true;
}

void OggDecoder::Clear()
{
    if (m_open)
        ov_clear(&m_state->file);
    m_open = false;
}

std::int64_t OggDecoder::PcmTotal()
{
    return m_open ? ov_pcm_total(&m_state->file, -1) : -1;
}

long OggDecoder::Read(char* buffer, int bytes)
{
    if (!m_open)
        return -1;
    int section = 0;
    // The arguments ask for little-endian (0), 16-bit (2), signed (1) samples.
    const long got = ov_read(&m_state->file, buffer, bytes, 0, 2, 1, &section);
    return got == OV_HOLE ? kHole : got;
}

bool OggDecoder::SeekPcm(std::int64_t sample)
{
    return m_open && ov_pcm_seek(&m_state->file, sample) == 0;
}

} // namespace kestrel::sound
