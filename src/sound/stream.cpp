/*
 * Streams Ogg audio through the mixer's ring buffers. A reader (a plain file or an archive member)
 * feeds a control object that decodes into a ring of eight blocks. Start fills the first four
 * blocks. After that, each service pass compares the buffer's play cursor with a trigger byte, and
 * as play enters a new block it asks the owner, through the channel's notify callback, to refill
 * the block four ahead. A fixed set of channels each holds a buffer, its owning control (one
 * reference) and byte counters. PlayStream returns a non-negative key naming the stream, and -1
 * marks a free channel; a stop is set as a flag and carried out by a service pass run at once.
 */
#include "sound/stream.h"

#include "core/file.h"
#include "core/report.h"
#include "sound/sound_device.h"
#include "sound/vorbis/ogg_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace kestrel::sound {

namespace {

// Reasons passed through a channel's notify: a played block needs new data, or the stream may have
// ended.
constexpr std::int32_t kRefill = 0;
constexpr std::int32_t kEnd = 1;

// --- readers ---------------------------------------------------------------------

class CStreamFileReader final : public CComImpl<IStreamReader> {
public:
    // Only IUnknown is answered, and a success adds a reference. Any other iid clears *object and
    // fails.
    HResult QueryInterface(const Guid& iid, void** object) override
    {
        if (!object)
            return kResultPointer;
        if (iid == IUnknown::Iid) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return kResultNoInterface;
    }
    bool Open(std::u16string_view path) override
    {
        Close();
        // Opening replaces any file already open; the size is read once and kept.
        m_file = File(std::filesystem::path(path), File::Mode::Read);
        if (!m_file)
            return false;
        m_size = m_file.Size();
        return true;
    }
    void Close() override
    {
        m_file.Close();
        m_size = 0;
    }
    std::int64_t Read(void* buffer, std::int64_t bytes) override
    {
        if (!m_file || bytes <= 0)
            return 0;
        return static_cast<std::int64_t>(
            m_file.Read(std::span(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(bytes))));
    }
    std::int64_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (!m_file)
            return -1;
        // Origins are 0 for the beginning, 1 for the current position and 2 for the end; any other
        // value seeks from the beginning.
        const SeekMethod method = origin == 2 ? SeekMethod::End : origin == 1 ? SeekMethod::Current : SeekMethod::Begin;
        return Seek64(m_file, offset, method);
    }
    std::int64_t Tell() override { return m_file ? Seek64(m_file, 0, SeekMethod::Current) : -1; }
    std::int64_t GetSize() override { return m_size; }

private:
    File m_file;
    std::int64_t m_size = 0;
};

class CStreamArchiveReader final : public CComImpl<IStreamReader> {
public:
    // Works on a duplicate of the archive, not on the caller's object.
    explicit CStreamArchiveReader(IArchive& archive) : m_archive(ComPtr<IArchive>::Adopt(archive.Duplicate())) {}
    ~CStreamArchiveReader() override { Close(); }

    HResult QueryInterface(const Guid& iid, void** object) override
    {
        if (!object)
            return kResultPointer;
        if (iid == IUnknown::Iid) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return kResultNoInterface;
    }
    bool Open(std::u16string_view path) override
    {
        Close();
        if (!m_archive)
            return false;
        // Streams are stored as they are; a member the packer did compress
        // is unpacked once and read from memory.
        if (m_archive->IsCompressed(path)) {
            // The whole member is read at once; from here on, reads and seeks work on m_memory.
            std::optional<std::vector<std::uint8_t>> bytes = ReadArchiveMember(*m_archive, path);
            if (!bytes)
                return false;
            m_memory = std::move(*bytes);
            m_inMemory = true;
            m_position = 0;
            return true;
        }
        m_member = ComPtr<IArchiveFile>::Adopt(m_archive->OpenFile(path));
        return static_cast<bool>(m_member);
    }
    void Close() override
    {
        m_member = nullptr;
        m_memory.clear();
        m_inMemory = false;
    }
    std::int64_t Read(void* buffer, std::int64_t bytes) override
    {
        if (bytes <= 0)
            return 0;
        if (m_inMemory) {
            const std::int64_t size = static_cast<std::int64_t>(m_memory.size());
            // Clamped to the bytes left: with 100 bytes, position 90 and a request of 50, 10 bytes
            // are copied.
            const std::int64_t count = std::clamp<std::int64_t>(size - m_position, 0, bytes);
            std::memcpy(buffer, m_memory.data() + m_position, static_cast<std::size_t>(count));
            m_position += count;
            return count;
        }
        if (!m_member || m_member->Tell() >= m_member->GetSize())
            return 0;
        return m_member->Read(buffer, std::min(bytes, m_member->GetSize()));
    }
    // As the member seeks: the end of a member is its last byte.
    std::int64_t Seek(std::int32_t offset, std::int32_t origin) override
    {
        if (m_inMemory) {
            const std::int64_t size = static_cast<std::int64_t>(m_memory.size());
            const std::int64_t base = origin == 2 ? size - 1 : origin == 1 ? m_position : 0;
            const std::int64_t target = base + offset;
            // A target at or past the end fails and leaves the position where it was.
            if (target < 0 || target >= size)
                return -1;
            return m_position = target;
        }
        return m_member ? m_member->Seek(offset, origin) : -1;
    }
    std::int64_t Tell() override
    {
        if (m_inMemory)
            return m_position;
        return m_member ? m_member->Tell() : -1;
    }
    std::int64_t GetSize() override
    {
        if (m_inMemory)
            return static_cast<std::int64_t>(m_memory.size());
        return m_member ? m_member->GetSize() : 0;
    }

private:
    ComPtr<IArchive> m_archive;
    ComPtr<IArchiveFile> m_member;
    std::vector<std::uint8_t> m_memory;
    bool m_inMemory = false;
    std::int64_t m_position = 0;
};

// --- the channels ----------------------------------------------------------------------

struct Channels {
    // channel[i].number is i, set by ResetStreamChannels.
    std::array<StreamChannel, kStreamChannels> channel;
    std::int32_t keyCounter = 0;
};

Channels& TheChannels()
{
    static Channels channels;
    return channels;
}

std::int32_t NextKey()
{
    std::int32_t& counter = TheChannels().keyCounter;
    // The mask keeps keys non-negative, so a key never equals the -1 of a free channel.
    counter = (counter + 1) & 0x7FFFFFFF;
    return counter;
}

StreamChannel* ChannelOfKey(std::int32_t key)
{
    // A negative key, such as the -1 from a failed PlayStream, finds nothing, even though free
    // channels hold -1.
    if (key < 0)
        return nullptr;
    for (StreamChannel& c : TheChannels().channel) {
        if (c.key == key)
            return &c;
    }
    return nullptr;
}

// The owner's refill or end handling, holding the sound lock and a reference
// to the owner: the end releases the channel's own.
std::int32_t NotifyChannel(StreamChannel& channel, std::int32_t reason)
{
    SoundLock lock;
    IStreamControl* owner = channel.owner;
    if (!owner)
        return 0;
    // The extra reference keeps the owner alive through OnNotify, which may stop the channel and
    // drop the channel's own reference.
    owner->AddRef();
    const std::int32_t result = owner->OnNotify(channel, reason);
    owner->Release();
    return result;
}

// One service step for a channel. It carries out a requested stop; otherwise it triggers a refill
// when play crosses into the next block, and sends the end notice once a finished stream's bytes
// have all been played past.
void ServiceChannel(StreamChannel& c)
{
    if (!c.buffer)
        return;
    // A requested stop drops the buffer and the owner's reference here without notifying the
    // owner, and frees the channel.
    if (c.flags & kStreamStopRequested) {
        c.buffer->Stop();
        c.buffer.reset();
        if (c.owner)
            c.owner->Release();
        c.owner = nullptr;
        c.flags = 0;
        c.key = -1;
        return;
    }
    const std::uint32_t cursor = c.buffer->PlayCursor();
    c.lastCursor = cursor;
    // With block size B and a ring of 8B, priming leaves the trigger at B-1 and writeOffset at 4B.
    // When play reaches block 1 (cursor past B-1), B bytes count as consumed, block 4 is refilled
    // and the trigger moves to 2B-1. So the trigger trails play by one block while writing stays
    // four blocks ahead. When the trigger is the ring's last byte, cursor > trigger cannot hold,
    // so the wrap is seen as the cursor falling inside block 0.
    if (c.trigger + 1 >= c.bufferSize) {
        // The trigger is the buffer's last byte: play has wrapped into block 0.
        if (cursor < c.blockSize) {
            c.consumed += c.blockSize;
            c.notify(c, kRefill);
            // After the wrap, the trigger is block 0's last byte again.
            c.trigger = c.blockSize - 1;
        }
    } else if (cursor > c.trigger && cursor < c.trigger + c.blockSize) {
        c.consumed += c.blockSize;
        c.notify(c, kRefill);
        // The modulo keeps the trigger inside the ring; at most it reaches 8B-1.
        c.trigger = (c.trigger + c.blockSize) % c.bufferSize;
    }
    // The notify above may have stopped the channel and dropped its buffer, hence the check.
    // consumed grows one block per block played, so the end notice waits until at least total
    // bytes have been played past.
    if (c.buffer && (c.flags & kStreamEnded) && !(c.flags & kStreamLooping) && c.consumed >= c.total)
        c.notify(c, kEnd);
}

// --- the decoders --------------------------------------------------------------------

class CStreamControl : public CComImpl<IStreamControl> {
public:
    explicit CStreamControl(IStreamReader* reader) : m_reader(reader) {}
    ~CStreamControl() override
    {
        if (m_reader)
            m_reader->Release();
    }

    HResult QueryInterface(const Guid& iid, void** object) override
    {
        if (!object)
            return kResultPointer;
        if (iid == IUnknown::Iid) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return kResultNoInterface;
    }

    // Frees the channel. The buffer is stopped, its first half (the four primed blocks) cleared
    // and then dropped; the channel's fields are reset before the owner is released.
    void Stop(StreamChannel& c) override
    {
        // The buffer stops before its first half is cleared, so that the
        // sound card never plays a half-cleared block.
        if (c.buffer) {
            c.buffer->Stop();
            void* region = nullptr;
            std::uint32_t bytes = 0;
            if (c.blockSize > 0 && c.buffer->Lock(0, 4 * c.blockSize, &region, &bytes, nullptr, nullptr)) {
                std::memset(region, 0, bytes);
                c.buffer->Unlock();
            }
            c.buffer.reset();
        }
        IStreamControl* owner = c.owner;
        c.owner = nullptr;
        c.flags = 0;
        c.key = -1;
        if (owner)
            owner->Release(); // may be this object: nothing follows
    }

    std::int32_t Start(StreamChannel& c, std::uint32_t pitch, std::int32_t volume, std::int32_t pan, bool loop) override
    {
        c.writeOffset = 0;
        c.consumed = 0;
        c.lastCursor = 0;
        c.format = GetFormat();
        // Pitch is 12-bit fixed point: 4096 keeps the rate, 8192 doubles it (44100 Hz plays as
        // 88200) and 2048 halves it. The 64-bit product keeps large rates from overflowing before
        // the shift.
        c.format.samplesPerSec = static_cast<std::uint32_t>((std::uint64_t(c.format.samplesPerSec) * pitch) >> 12);
        c.format.avgBytesPerSec = static_cast<std::uint32_t>((std::uint64_t(c.format.avgBytesPerSec) * pitch) >> 12);
        // Block and ring sizes come from the unpitched format, while the buffer plays at the
        // pitched rate through the mixer's resampler.
        SetupBuffer(c);
        c.buffer = CreateStreamBuffer(c.format, c.bufferSize);
        // Returns -1 when there is no buffer, 0 when the buffer could not be primed and 1 when
        // playing. A key is given only on success.
        if (!c.buffer)
            return -1;
        c.flags |= kStreamPlaying;
        if (loop)
            c.flags |= kStreamLooping;
        if (!Prime(c))
            return 0;
        c.key = NextKey();
        c.buffer->SetPan(pan);
        c.buffer->SetVolume(volume);
        c.buffer->SetCurrentPosition(0);
        c.buffer->Play(true); // the ring always loops; the end is the service's
        return 1;
    }

    std::int32_t Nothing() override { return 1; }
    const WaveFormat& GetFormat() const override { return m_format; }
    IStreamReader* GetReader() override { return m_reader; }

    // Handles a channel's notice. For a refill, the block at writeOffset is filled with decoded
    // data, or with silence once a one-time stream has ended, and writeOffset moves one block on.
    // An end notice on a finished one-time stream, or any notice after a stop request, stops the
    // channel and releases the channel's reference to this object.
    std::int32_t OnNotify(StreamChannel& c, std::int32_t reason) override
    {
        if (!(c.flags & kStreamStopRequested)) {
            if (reason == kRefill) {
                void* region = nullptr;
                void* second = nullptr;
                std::uint32_t bytes = 0;
                std::uint32_t secondBytes = 0;
                // writeOffset is always a multiple of blockSize inside an eight-block ring, so the
                // block never wraps and second stays null.
                if (!c.buffer->Lock(c.writeOffset, c.blockSize, &region, &bytes, &second, &secondBytes))
                    return 0;
                if (!(c.flags & kStreamEnded) || (c.flags & kStreamLooping))
                    Fill(c, static_cast<std::uint8_t*>(region), bytes);
                else
                    std::memset(region, Silence(), bytes);
                c.buffer->Unlock();
                c.writeOffset = (c.writeOffset + c.blockSize) % c.bufferSize;
                return 1;
            }
            // An end notice on a stream that is still running or looping is ignored.
            if (!(c.flags & kStreamEnded) || (c.flags & kStreamLooping))
                return 1;
        }
        if (c.buffer)
            c.buffer->Stop();
        Stop(c);
        return 1;
    }

    bool Prime(StreamChannel& c) override
    {
        void* region = nullptr;
        void* second = nullptr;
        std::uint32_t bytes = 0;
        std::uint32_t secondBytes = 0;
        // Half the ring is four blocks; from offset 0 it always fits, which the asserts check.
        const std::uint32_t half = 4 * c.blockSize;
        if (!c.buffer->Lock(0, half, &region, &bytes, &second, &secondBytes))
            return false;
        KESTREL_ASSERT(second == nullptr, "sound/stream");
        KESTREL_ASSERT(secondBytes == 0, "sound/stream");
        // A loop shorter than the primed half is filled pass after pass by
        // Fill itself, so even short loops play without a gap.
        Fill(c, static_cast<std::uint8_t*>(region), bytes);
        // The next refill goes right after the primed half. With the trigger at block 0's last
        // byte, play entering block 1 refills block 4.
        c.writeOffset = half % c.bufferSize;
        c.trigger = c.blockSize - 1;
        c.consumed = 0;
        c.buffer->Unlock();
        return true;
    }

protected:
    // 8-bit PCM is unsigned, so its silence is 0x80; 16-bit silence is 0.
    std::uint8_t Silence() const { return m_format.bitsPerSample == 8 ? 0x80 : 0; }

    IStreamReader* m_reader;
    WaveFormat m_format;
};

class CStreamControl_Ogg final : public CStreamControl, private OggSource {
public:
    using CStreamControl::CStreamControl;
    ~CStreamControl_Ogg() override { Close(); }

    bool Open(std::u16string_view path) override
    {
        // The reader is opened first; the decoder then reads it through this object's OggSource
        // view.
        if (!m_reader || !m_reader->Open(path))
            return false;
        m_position = 0;
        if (!m_decoder.Open(*this)) {
            Close();
            return false;
        }
        m_format = WaveFormat::Pcm(static_cast<std::uint32_t>(m_decoder.Rate()),
            static_cast<std::uint16_t>(m_decoder.Channels()), 16);
        const std::int64_t samples = m_decoder.PcmTotal();
        // The total in bytes is PCM frames times blockAlign. An unknown or non-positive total
        // gives 0, and large totals are capped so the count fits the 32-bit byte fields.
        const std::uint64_t total = samples > 0 ? std::uint64_t(samples) * m_format.blockAlign : 0;
        m_total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu - 0xFFFFu));
        return true;
    }

    void Close() override
    {
        m_decoder.Clear();
        if (m_reader)
            m_reader->Close();
    }

    // Only the decoder's position is reset; the channel's counters are left to the caller.
    void Rewind(StreamChannel& /*channel*/) override { m_decoder.SeekPcm(0); }

    std::uint32_t GetTotalBytes() const override { return m_total; }

    void SetupBuffer(StreamChannel& c) override
    {
        c.flags = 0;
        c.total = c.remaining = GetTotalBytes();
        const std::uint32_t align = m_format.blockAlign;
        // A block is one eighth of StreamSizeSetting seconds, so the eight-block ring holds that
        // many seconds. At 44100 Hz stereo 16-bit (align 4) and 4 seconds, 4*44100*4 = 705600,
        // shifted right by 3, gives 88200 bytes: half a second per block.
        std::uint32_t block = (align * m_format.samplesPerSec * static_cast<std::uint32_t>(StreamSizeSetting())) >> 3;
        // Rounded up to whole frames, so a block never splits a frame.
        block = (block + align - 1) / align * align;
        c.blockSize = block;
        c.bufferSize = 8 * block;
    }

    // Writes exactly n bytes into destination: decoded audio counted against c.remaining,
    // rewinding for loops, and silence once a one-time stream runs out. Returns only the bytes
    // actually decoded, which may be fewer than n.
    std::uint32_t Fill(StreamChannel& c, std::uint8_t* destination, std::uint32_t n) override
    {
        // An ended looping stream starts over here, at the next fill.
        if (c.flags & kStreamEnded) {
            if (!(c.flags & kStreamLooping)) {
                std::memset(destination, Silence(), n);
                return 0;
            }
            c.remaining = c.total;
            c.flags &= ~kStreamEnded;
            Rewind(c);
        }
        std::uint32_t produced = 0;
        std::uint32_t decoded = 0;
        while (produced < n) {
            if (c.remaining == 0) {
                // A looping stream with a total of 0 is treated as ended; otherwise every rewind
                // would give 0 bytes and the loop would never finish.
                if (!(c.flags & kStreamLooping) || c.total == 0) {
                    std::memset(destination + produced, Silence(), n - produced);
                    c.flags |= kStreamEnded;
                    break;
                }
                Rewind(c);
                c.remaining = c.total;
            }
            // Example: total 1000, remaining 300, n 800, looping. 300 bytes finish the pass, the
            // stream rewinds with remaining 1000, and 500 more bytes fill the block, leaving 500.
            // Without looping, the last 500 bytes are silence and the stream is marked ended.
            const std::uint32_t want = std::min(c.remaining, n - produced);
            decoded += Decode(destination + produced, want);
            produced += want;
            c.remaining -= want;
            // Marking the end as soon as the last byte is taken lets the service send the end
            // notice once that data has played.
            if (c.remaining == 0 && !(c.flags & kStreamLooping))
                c.flags |= kStreamEnded;
        }
        return decoded;
    }

private:
    // Decodes `n` bytes, silence where the decoder has none (a damaged or
    // short stream); the bytes decoded.
    std::uint32_t Decode(std::uint8_t* destination, std::uint32_t n)
    {
        std::uint32_t got = 0;
        int failures = 0;
        while (got < n) {
            // Each read asks for at most 1 MiB.
            const long read = m_decoder.Read(reinterpret_cast<char*>(destination + got),
                static_cast<int>(std::min<std::uint32_t>(n - got, 1 << 20)));
            // A hole is skipped up to 63 times in one call; the 64th falls through to the checks
            // below. A result of 0 or less ends decoding, and the rest of the block is silence.
            if (read == OggDecoder::kHole && ++failures < 64)
                continue; // a hole in the stream: read on
            if (read <= 0)
                break;
            got += static_cast<std::uint32_t>(read);
        }
        if (got < n)
            std::memset(destination + got, Silence(), n - got);
        return got;
    }

    // The decoder's view of the reader: positions 0 to the size, the end
    // included (a member cannot stand at its end, but a decoder seeks there
    // to learn the length).
    std::size_t Read(void* buffer, std::size_t bytes) override
    {
        const std::int64_t size = m_reader->GetSize();
        if (m_position >= size || bytes == 0)
            return 0;
        // The reader is moved only when its position differs from the decoder's, which saves a
        // seek on sequential reads. A failed seek reads nothing.
        if (m_reader->Tell() != m_position && m_reader->Seek(static_cast<std::int32_t>(m_position), 0) != m_position)
            return 0;
        // Never reads past the size, so the decoder sees the end exactly at the size.
        const std::int64_t got = m_reader->Read(buffer, std::min<std::int64_t>(static_cast<std::int64_t>(bytes), size - m_position));
        // A negative result counts as nothing read.
        m_position += std::max<std::int64_t>(got, 0);
        return static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
    }
    int Seek(std::int64_t offset, int origin) override
    {
        const std::int64_t size = m_reader->GetSize();
        const std::int64_t base = origin == 2 ? size : origin == 1 ? m_position : 0;
        if (origin < 0 || origin > 2)
            return 0; // other origins are ignored
        // A target may equal the size itself. Targets above 0x7FFFFFFF are refused because the
        // reader's Seek takes a 32-bit offset.
        const std::int64_t target = base + offset;
        // A target outside the file fails rather than reading elsewhere.
        if (target < 0 || target > size || target > 0x7FFFFFFF)
            return -1;
        // Only the logical position moves; the reader is moved by the next Read.
        m_position = target;
        return 0;
    }
    std::int64_t Tell() override { return m_position; }

    OggDecoder m_decoder;
    std::uint32_t m_total = 0;
    std::int64_t m_position = 0;
};

} // namespace

IStreamReader* NewStreamFileReader()
{
    return new CStreamFileReader;
}

IStreamReader* NewStreamArchiveReader(IArchive& archive)
{
    return new CStreamArchiveReader(archive);
}

IStreamControl* NewStreamControlOgg(IStreamReader* reader)
{
    return new CStreamControl_Ogg(reader);
}

// Drops every channel's buffer and owner reference and rebuilds the channel with its index.
// SoundStartup calls it while holding the device lock, and ReleaseStreamChannels calls it under
// SoundLock.
void ResetStreamChannels()
{
    Channels& channels = TheChannels();
    for (std::int32_t i = 0; i < kStreamChannels; ++i) {
        StreamChannel& c = channels.channel[static_cast<std::size_t>(i)];
        c.buffer.reset();
        if (c.owner)
            c.owner->Release();
        c = StreamChannel{};
        c.number = i;
    }
}

void ReleaseStreamChannels()
{
    SoundLock lock;
    ResetStreamChannels();
}

void ServiceStreams()
{
    // Takes the sound lock itself, so the sound thread, a paced Pull and tests can all call it.
    SoundLock lock;
    for (StreamChannel& c : TheChannels().channel)
        ServiceChannel(c);
}

std::int32_t PlayStream(IArchive* archive, std::u16string_view path, std::int32_t channelIndex, bool loop,
    std::uint32_t pitch, std::int32_t volume, std::int32_t pan)
{
    if (!SoundAvailable())
        return -1;
    SoundLock lock;
    // The control takes over the reader: the control's destructor releases it.
    IStreamReader* reader = archive ? NewStreamArchiveReader(*archive) : NewStreamFileReader();
    IStreamControl* control = NewStreamControlOgg(reader);
    // A stream that cannot be opened is released and the call fails with -1.
    if (!control->Open(path)) {
        control->Release();
        return -1;
    }
    Channels& channels = TheChannels();
    StreamChannel* channel = nullptr;
    // An index from 0 to kStreamChannels-1 takes that channel; -1 picks the first channel without
    // a buffer. Any other index, or a chosen channel that already has a buffer, fails.
    if (channelIndex >= 0 && channelIndex < kStreamChannels) {
        channel = &channels.channel[static_cast<std::size_t>(channelIndex)];
    } else if (channelIndex == -1) {
        for (StreamChannel& c : channels.channel) {
            if (!c.buffer) {
                channel = &c;
                break;
            }
        }
    }
    if (!channel || channel->buffer) {
        control->Release();
        return -1;
    }
    // The channel holds control's creation reference as its owner. Freeing the channel through
    // CStreamControl::Stop, a service stop or ResetStreamChannels releases that reference.
    channel->notify = &NotifyChannel;
    channel->owner = control;
    if (control->Start(*channel, pitch, volume, pan, loop) == 1)
        return channel->key;
    // A failed Start is cleaned up by Stop, which frees the channel and releases control through
    // its owner field.
    control->Stop(*channel);
    return -1;
}

namespace {

// Ignored for a missing channel, or one that has no buffer or is not playing. Setting the flag and
// then servicing every channel carries the stop out before returning; any other channel due a
// refill or an end notice is serviced too.
void RequestStop(StreamChannel* c)
{
    if (!c || !c->buffer || !(c->flags & kStreamPlaying))
        return;
    c->flags |= kStreamStopRequested;
    for (StreamChannel& each : TheChannels().channel)
        ServiceChannel(each);
}

} // namespace

void StopStream(std::int32_t key)
{
    SoundLock lock;
    RequestStop(ChannelOfKey(key));
}

void StopChannel(std::int32_t channel)
{
    SoundLock lock;
    if (channel >= 0 && channel < kStreamChannels)
        RequestStop(&TheChannels().channel[static_cast<std::size_t>(channel)]);
}

std::int32_t IsStreamPlaying(std::int32_t key)
{
    SoundLock lock;
    const StreamChannel* c = ChannelOfKey(key);
    // True for a channel whose key matches and whose playing flag is set; the flags are cleared
    // when the channel is freed.
    return c && (c->flags & kStreamPlaying) ? 1 : 0;
}

std::int32_t GetStreamState(std::int32_t key)
{
    return IsStreamPlaying(key);
}

std::int32_t SetStreamVolume(std::int32_t key, std::int32_t volume)
{
    // With sound off, a volume change succeeds and does nothing. An unknown key returns 0.
    if (!SoundAvailable())
        return 1;
    SoundLock lock;
    StreamChannel* c = ChannelOfKey(key);
    if (!c)
        return 0;
    if (c->buffer)
        c->buffer->SetVolume(volume);
    return 1;
}

std::int32_t ChannelKey(std::int32_t channel)
{
    SoundLock lock;
    if (channel < 0 || channel >= kStreamChannels)
        return -1;
    // -1 when the channel is free.
    return TheChannels().channel[static_cast<std::size_t>(channel)].key;
}

StreamChannelState InspectChannel(std::int32_t channel)
{
    SoundLock lock;
    StreamChannelState state;
    if (channel < 0 || channel >= kStreamChannels)
        return state;
    const StreamChannel& c = TheChannels().channel[static_cast<std::size_t>(channel)];
    // A snapshot taken under the sound lock; the volume is 0 for a channel without a buffer.
    state = {c.total, c.remaining, c.writeOffset, c.trigger, c.consumed, c.blockSize, c.bufferSize, c.flags,
        c.format, c.buffer != nullptr, c.key, c.buffer ? c.buffer->Volume() : 0};
    return state;
}

} // namespace kestrel::sound
