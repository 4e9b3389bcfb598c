// Streaming playback: Ogg Vorbis files decoded a block at a time into a ring
// buffer of eight blocks holding StreamSize seconds, on four channels (0
// music, 1 and 2 effects, 3 voice by convention). Each start gets a key, so
// that an old key never touches a newer stream on the same channel.
//
// Every operation takes the sound lock; the sound thread refills the
// playing channels every 10 ms (ServiceStreams).
#pragma once

#include "archive/archive.h"
#include "core/combase.h"
#include "sound/mixer.h"
#include "sound/wave.h"

#include <cstdint>
#include <string_view>

namespace kestrel::sound {

inline constexpr std::int32_t kStreamChannels = 4;
inline constexpr std::uint32_t kNormalPitch = 4096;

// Channel flags.
inline constexpr std::int32_t kStreamPlaying = 0x1;
inline constexpr std::int32_t kStreamEnded = 0x2; // all data decoded
inline constexpr std::int32_t kStreamLooping = 0x4;
inline constexpr std::int32_t kStreamStopRequested = 0x8;

class IStreamReader : public IUnknown {
public:
    static constexpr Guid Iid{0x6b657374, 0x5374, 0x5264, {0x72, 0x65, 0x61, 0x64, 0x00, 0x00, 0x00, 0x01}};
    virtual bool Open(std::u16string_view path) = 0;
    virtual void Close() = 0;
    virtual std::int64_t Read(void* buffer, std::int64_t bytes) = 0;
    // Origins 0 (start), 1 (position), 2 (end); the new position or -1.
    virtual std::int64_t Seek(std::int32_t offset, std::int32_t origin) = 0;
    virtual std::int64_t Tell() = 0;
    virtual std::int64_t GetSize() = 0;

protected:
    ~IStreamReader() = default;
};

class IStreamControl;

struct StreamChannel {
    std::int32_t number = 0;
    std::uint32_t total = 0;     // decoded bytes in one pass
    std::uint32_t remaining = 0; // still to decode in this pass
    std::uint32_t writeOffset = 0;
    std::uint32_t trigger = 0;   // last byte of the block being played
    std::uint64_t consumed = 0;  // bytes of blocks heard
    std::uint32_t lastCursor = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t bufferSize = 0;
    std::int32_t flags = 0;
    WaveFormat format;
    BufferPtr buffer;
    std::int32_t (*notify)(StreamChannel& channel, std::int32_t reason) = nullptr;
    IStreamControl* owner = nullptr;
    std::int32_t key = -1;
};

class IStreamControl : public IUnknown {
public:
    static constexpr Guid Iid{0x6b657374, 0x5374, 0x436f, {0x6e, 0x74, 0x72, 0x6f, 0x6c, 0x00, 0x00, 0x01}};
    virtual bool Open(std::u16string_view path) = 0;                                         // 3
    virtual void Stop(StreamChannel& channel) = 0;                                             // 4
    // 1 playing, 0 priming failed, -1 no buffer.
    virtual std::int32_t Start(StreamChannel& channel, std::uint32_t pitch, std::int32_t volume, std::int32_t pan,
        bool loop) = 0;                                                                        // 5
    virtual std::int32_t Nothing() = 0;                                                        // 6
    virtual void Rewind(StreamChannel& channel) = 0;                                           // 7
    virtual std::uint32_t Fill(StreamChannel& channel, std::uint8_t* destination, std::uint32_t bytes) = 0; // 8
    virtual const WaveFormat& GetFormat() const = 0;                                           // 9
    virtual std::uint32_t GetTotalBytes() const = 0;                                           // 10
    virtual IStreamReader* GetReader() = 0;                                                    // 11
    virtual std::int32_t OnNotify(StreamChannel& channel, std::int32_t reason) = 0;            // 12
    virtual void SetupBuffer(StreamChannel& channel) = 0;                                      // 14
    virtual bool Prime(StreamChannel& channel) = 0;                                            // 15
    virtual void Close() = 0;                                                                  // 16

protected:
    ~IStreamControl() = default;
};

// A disk file.
IStreamReader* NewStreamFileReader();
// A member of an archive (the reader keeps its own reference to it).
IStreamReader* NewStreamArchiveReader(IArchive& archive);
// An Ogg Vorbis decoder over the reader (it takes over the reference).
IStreamControl* NewStreamControlOgg(IStreamReader* reader);

// Every channel idle (start-up).
void ResetStreamChannels();
// Drops every channel's buffer and decoder at once (before the mixer goes).
void ReleaseStreamChannels();
// One service pass over the channels (the sound lock held).
void ServiceStreams();

// The archive's member at `path` (a disk file when the archive is null) on
// `channel`, or on the first idle one for -1; the key, or -1 when sound is
// off, the file cannot be opened, the channel is busy or the buffer cannot be
// made. Pitch in 1/4096 (4096 normal), volume and pan as the mixer's.
std::int32_t PlayStream(IArchive* archive, std::u16string_view path, std::int32_t channel, bool loop,
    std::uint32_t pitch, std::int32_t volume, std::int32_t pan);
void StopStream(std::int32_t key);
void StopChannel(std::int32_t channel);
std::int32_t IsStreamPlaying(std::int32_t key);
std::int32_t GetStreamState(std::int32_t key);
std::int32_t SetStreamVolume(std::int32_t key, std::int32_t volume);
std::int32_t ChannelKey(std::int32_t channel);

// A copy of a channel's state, for tests (no buffer or owner).
struct StreamChannelState {
    std::uint32_t total = 0;
    std::uint32_t remaining = 0;
    std::uint32_t writeOffset = 0;
    std::uint32_t trigger = 0;
    std::uint64_t consumed = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t bufferSize = 0;
    std::int32_t flags = 0;
    WaveFormat format;
    bool hasBuffer = false;
    std::int32_t key = -1;
    std::int32_t volume = 0; // the buffer's
};
StreamChannelState InspectChannel(std::int32_t channel);

} // namespace kestrel::sound
