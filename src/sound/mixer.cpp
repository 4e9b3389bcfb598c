/*
 * Mixes PCM ring buffers into a 16-bit interleaved output. Each SoundBuffer keeps its sample bytes
 * and play state behind the owning Mixer's single lock. Writers go through Lock/Unlock, which
 * stage the bytes and copy them into the ring only in Unlock. Mix holds the lock for a whole pull
 * and clears a float stereo scratch; for each playing buffer, MixBuffer reads frames (ReadFrames),
 * resamples them when needed and adds them with volume and pan (Accumulate). The sum is scaled by
 * the master volume, clamped and rounded into the output. Buffers are made by the Mixer and given
 * back through BufferRelease, which unregisters and deletes them.
 */
#include "sound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrel::sound {

namespace {

// Frames mixed in one piece; the scratch buffers hold this much.
constexpr std::size_t kPiece = 1024;

} // namespace

// Converts a 1/100 dB attenuation to a linear factor: -2000 gives 10^-1 = 0.1, and -600 gives
// about 0.5. Values at or past either end skip pow and give exactly 0 or 1.
float GainOf(std::int32_t attenuation)
{
    if (attenuation <= kSilentVolume)
        return 0.0f;
    if (attenuation >= 0)
        return 1.0f;
    return static_cast<float>(std::pow(10.0, attenuation / 2000.0));
}

// --- SoundBuffer ----------------------------------------------------------------

SoundBuffer::SoundBuffer(Mixer& mixer, const WaveFormat& format, std::uint32_t bytes)
    : m_mixer(mixer), m_format(format), m_data(bytes, format.bitsPerSample == 8 ? 0x80 : 0)
{
}

// Both regions point into m_staging, not the ring, so the mixer never reads bytes being written.
// Example: with a 1000-byte ring, offset 800 and 400 bytes give head 200 and tail 200. *first is
// staging[0..200), standing for ring bytes 800-999, and *second is staging[200..400), standing for
// ring bytes 0-199. Only one lock may be open at a time.
bool SoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes,
    void** second, std::uint32_t* secondBytes)
{
    std::lock_guard guard(m_mixer.m_lock);
    const auto size = static_cast<std::uint32_t>(m_data.size());
    if (m_locked || offset >= size || bytes == 0 || bytes > size || !first || !firstBytes)
        return false;
    // head is the part that fits before the ring's end; tail is the part that wraps to the start.
    const std::uint32_t head = std::min(bytes, size - offset);
    const std::uint32_t tail = bytes - head;
    // A wrapping range needs both second pointers. A range that fits may pass null for them, as
    // the stream code does.
    if (tail > 0 && (!second || !secondBytes))
        return false;
    // The staging copy starts as the ring's bytes, as a lock's regions do.
    m_staging.resize(bytes);
    std::memcpy(m_staging.data(), m_data.data() + offset, head);
    std::memcpy(m_staging.data() + head, m_data.data(), tail);
    m_locked = true;
    m_lockOffset = offset;
    m_lockBytes = bytes;
    *first = m_staging.data();
    *firstBytes = head;
    if (second)
        *second = tail ? m_staging.data() + head : nullptr;
    if (secondBytes)
        *secondBytes = tail;
    return true;
}

// Writes the staged bytes back to the same two ring ranges that Lock handed out, under the mixer's
// lock, so a Mix pass sees either all of a write or none of it.
bool SoundBuffer::Unlock()
{
    std::lock_guard guard(m_mixer.m_lock);
    if (!m_locked)
        return false;
    const auto size = static_cast<std::uint32_t>(m_data.size());
    const std::uint32_t head = std::min(m_lockBytes, size - m_lockOffset);
    std::memcpy(m_data.data() + m_lockOffset, m_staging.data(), head);
    std::memcpy(m_data.data(), m_staging.data() + head, m_lockBytes - head);
    m_locked = false;
    return true;
}

void SoundBuffer::Play(bool looping)
{
    std::lock_guard guard(m_mixer.m_lock);
    m_playing = true;
    m_looping = looping;
}

void SoundBuffer::Stop()
{
    std::lock_guard guard(m_mixer.m_lock);
    m_playing = false;
}

bool SoundBuffer::IsPlaying() const
{
    std::lock_guard guard(m_mixer.m_lock);
    return m_playing;
}

bool SoundBuffer::IsLooping() const
{
    std::lock_guard guard(m_mixer.m_lock);
    return m_looping;
}

void SoundBuffer::SetVolume(std::int32_t attenuation)
{
    std::lock_guard guard(m_mixer.m_lock);
    // Clamped to -10000..0, so GainOf's range covers every stored volume.
    m_volume = std::clamp(attenuation, kSilentVolume, 0);
}

std::int32_t SoundBuffer::Volume() const
{
    std::lock_guard guard(m_mixer.m_lock);
    return m_volume;
}

void SoundBuffer::SetPan(std::int32_t pan)
{
    std::lock_guard guard(m_mixer.m_lock);
    m_pan = std::clamp(pan, -10000, 10000);
}

std::int32_t SoundBuffer::Pan() const
{
    std::lock_guard guard(m_mixer.m_lock);
    return m_pan;
}

void SoundBuffer::SetFrequency(std::uint32_t hz)
{
    std::lock_guard guard(m_mixer.m_lock);
    // 0 keeps the format's rate; any other rate is clamped to 100-384000 Hz. The resampler is then
    // made, retuned or dropped for that rate while the lock is still held.
    m_frequency = hz == 0 ? 0 : std::clamp<std::uint32_t>(hz, 100, 384000);
    m_mixer.EnsureResampler(*this);
}

std::uint32_t SoundBuffer::Frequency() const
{
    std::lock_guard guard(m_mixer.m_lock);
    return m_frequency ? m_frequency : m_format.samplesPerSec;
}

std::uint32_t SoundBuffer::PlayCursor() const
{
    std::lock_guard guard(m_mixer.m_lock);
    // The position is kept in frames, so the byte cursor is always a multiple of blockAlign.
    return m_position * m_format.blockAlign;
}

void SoundBuffer::SetCurrentPosition(std::uint32_t bytes)
{
    std::lock_guard guard(m_mixer.m_lock);
    const std::uint32_t frames = static_cast<std::uint32_t>(m_data.size()) / m_format.blockAlign;
    // Rounds down to a whole frame and stops at the last frame. With blockAlign 4 and a 400-byte
    // ring, 10 bytes gives frame 2 and 1000 bytes gives frame 99.
    m_position = std::min(bytes / m_format.blockAlign, frames ? frames - 1 : 0);
}

void BufferRelease::operator()(SoundBuffer* buffer) const
{
    // The deleter of BufferPtr: the buffer leaves the mixer's list before it is freed.
    if (buffer)
        buffer->m_mixer.Remove(buffer);
}

// --- Mixer ------------------------------------------------------------------------

Mixer::Mixer(std::uint32_t rate, std::uint32_t channels)
    : m_rate(rate), m_channels(std::clamp<std::uint32_t>(channels, 1, 2))
{
    // The scratch vectors hold kPiece frames of two channels, the most any piece needs, so a
    // mixing pass never resizes them.
    m_buffers.reserve(256);
    m_mix.resize(kPiece * 2);
    m_input.resize(kPiece * 2);
    m_output.resize(kPiece * 2);
}

Mixer::~Mixer()
{
    // Frees every buffer still registered, under the lock.
    std::lock_guard guard(m_lock);
    for (SoundBuffer* buffer : m_buffers)
        delete buffer;
    m_buffers.clear();
}

BufferPtr Mixer::CreateBuffer(const WaveFormat& format, std::uint32_t bytes)
{
    // Sizes that are not whole frames are refused, so position * blockAlign always stays inside
    // m_data.
    if (!format.Playable() || bytes == 0 || bytes % format.blockAlign != 0)
        return nullptr;
    // The buffer is built outside the lock; only choosing its resampler and registering it need
    // the lock.
    auto* buffer = new SoundBuffer(*this, format, bytes);
    std::lock_guard guard(m_lock);
    EnsureResampler(*buffer);
    m_buffers.push_back(buffer);
    return BufferPtr(buffer);
}

void Mixer::Remove(SoundBuffer* buffer)
{
    {
        std::lock_guard guard(m_lock);
        // Erase-remove drops every entry for this pointer. Deletion follows once the lock is
        // released, since Mix can no longer reach the buffer.
        m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
    }
    delete buffer;
}

void Mixer::EnsureResampler(SoundBuffer& buffer)
{
    // Called with the mixer's lock held. A buffer at the output rate has no resampler and is mixed
    // frame for frame. Otherwise an existing resampler keeps its state across the rate change
    // instead of being rebuilt.
    const std::uint32_t rate = buffer.m_frequency ? buffer.m_frequency : buffer.m_format.samplesPerSec;
    if (rate == m_rate) {
        buffer.m_resampler.reset(); // played as it is
        return;
    }
    if (buffer.m_resampler)
        buffer.m_resampler->SetRates(rate, m_rate);
    else
        buffer.m_resampler = Resampler::Create(buffer.m_format.channels, rate, m_rate);
}

void Mixer::SetMasterVolume(std::int32_t attenuation)
{
    std::lock_guard guard(m_lock);
    m_master = std::clamp(attenuation, kSilentVolume, 0);
}

std::int32_t Mixer::MasterVolume() const
{
    std::lock_guard guard(m_lock);
    return m_master;
}

void Mixer::ReadFrames(const SoundBuffer& buffer, std::uint32_t frames)
{
    const std::uint32_t channels = buffer.m_format.channels;
    // m_position is a frame index below the ring's frame count, so reading starts on a frame
    // boundary.
    const std::uint8_t* in = buffer.m_data.data() + std::size_t(buffer.m_position) * buffer.m_format.blockAlign;
    const std::size_t samples = std::size_t(frames) * channels;
    if (buffer.m_format.bitsPerSample == 16) {
        std::memcpy(m_input.data(), in, samples * 2); // little-endian, as the samples are in memory here
    } else {
        // 8-bit samples are unsigned around 128: 0x80 maps to 0, 0xFF to 32512 and 0x00 to -32768.
        for (std::size_t i = 0; i < samples; ++i)
            m_input[i] = static_cast<std::int16_t>((int(in[i]) - 128) << 8);
    }
}

void Mixer::Accumulate(const SoundBuffer& buffer, const std::int16_t* samples, std::size_t frames, std::size_t at)
{
    // Volume and pan combine per side. A pan of 5000 leaves the right side at the volume's gain
    // and cuts the left side by GainOf(-5000), about 0.003; a negative pan cuts the right side the
    // same way.
    const float gain = GainOf(buffer.m_volume);
    const float left = gain * (buffer.m_pan > 0 ? GainOf(-buffer.m_pan) : 1.0f);
    const float right = gain * (buffer.m_pan < 0 ? GainOf(buffer.m_pan) : 1.0f);
    // m_mix is always stereo, whatever the output. `at` counts the frames already produced in this
    // piece.
    float* mix = m_mix.data() + at * 2;
    if (buffer.m_format.channels == 2) {
        for (std::size_t i = 0; i < frames; ++i) {
            mix[2 * i] += samples[2 * i] * left;
            mix[2 * i + 1] += samples[2 * i + 1] * right;
        }
    } else {
        // Mono input is added to both sides.
        for (std::size_t i = 0; i < frames; ++i) {
            mix[2 * i] += samples[i] * left;
            mix[2 * i + 1] += samples[i] * right;
        }
    }
}

// Adds up to `frames` output frames of one buffer into m_mix, advancing its position and wrapping
// or stopping it at the ring's end. The cap of 64 pieces bounds a pass even when a resampler makes
// very little each time.
void Mixer::MixBuffer(SoundBuffer& buffer, std::size_t frames)
{
    const std::uint32_t ringFrames = static_cast<std::uint32_t>(buffer.m_data.size()) / buffer.m_format.blockAlign;
    std::size_t produced = 0;
    // Each piece ends at the ring's end or at the scratch size; a stalled
    // resampler (it used nothing and made nothing) ends the pass.
    for (int pieces = 0; produced < frames && buffer.m_playing && pieces < 64; ++pieces) {
        const auto available = static_cast<std::uint32_t>(
            std::min<std::size_t>(ringFrames - buffer.m_position, kPiece));
        std::uint32_t used = 0;
        std::uint32_t made = 0;
        if (!buffer.m_resampler) {
            // Without a resampler, input and output frames match one for one, bounded by what is
            // left in the ring and in the piece.
            used = made = static_cast<std::uint32_t>(std::min<std::size_t>(available, frames - produced));
            ReadFrames(buffer, used);
            Accumulate(buffer, m_input.data(), made, produced);
        } else {
            // The resampler is offered every frame left, up to kPiece, and reports through used
            // and made how many it took and gave. made starts as the room left in the piece, so
            // output never passes `frames`. Frames it did not take are read again from the same
            // position in the next piece.
            ReadFrames(buffer, available);
            used = available;
            made = static_cast<std::uint32_t>(frames - produced);
            buffer.m_resampler->Process(m_input.data(), used, m_output.data(), made);
            Accumulate(buffer, m_output.data(), made, produced);
        }
        produced += made;
        buffer.m_position += used;
        // A buffer stopped here is left at position 0, so playing it again starts from the
        // beginning.
        if (buffer.m_position >= ringFrames) {
            buffer.m_position = 0;
            if (!buffer.m_looping)
                buffer.m_playing = false;
        }
        if (used == 0 && made == 0)
            break;
    }
}

void Mixer::Mix(std::int16_t* out, std::size_t frames)
{
    std::lock_guard guard(m_lock);
    // The master gain is worked out once per pull. The lock is held throughout, so buffer changes
    // land between pulls.
    const float master = GainOf(m_master);
    while (frames > 0) {
        const std::size_t piece = std::min(frames, kPiece);
        // Only this piece's frames are cleared, as only those are summed and written.
        std::fill(m_mix.begin(), m_mix.begin() + static_cast<std::ptrdiff_t>(piece * 2), 0.0f);
        for (SoundBuffer* buffer : m_buffers) {
            if (buffer->m_playing)
                MixBuffer(*buffer, piece);
        }
        for (std::size_t i = 0; i < piece; ++i) {
            // Clamping before lrint keeps a loud sum from wrapping when it is cast to int16.
            const float l = std::clamp(m_mix[2 * i] * master, -32768.0f, 32767.0f);
            const float r = std::clamp(m_mix[2 * i + 1] * master, -32768.0f, 32767.0f);
            if (m_channels == 2) {
                out[2 * i] = static_cast<std::int16_t>(std::lrint(l));
                out[2 * i + 1] = static_cast<std::int16_t>(std::lrint(r));
            } else {
                // For a mono output the two mixed sides are averaged.
                out[i] = static_cast<std::int16_t>(std::lrint((l + r) * 0.5f));
            }
        }
        // out advances by samples, not frames.
        out += piece * m_channels;
        frames -= piece;
    }
}

} // namespace kestrel::sound
