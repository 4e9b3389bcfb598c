/*
 * Runs the game's sound device. A single static Device holds the mixer, the platform output, the
 * one-shot slots and the settings, all behind a recursive lock shared with the stream code through
 * LockSound. SoundStartup builds the mixer and opens the output with Pull as its callback. Pull
 * mixes, and when the output is paced by the game's frames it also runs the service pass;
 * otherwise a sound thread runs that pass every 10 ms. SoundShutdown undoes this in order: the
 * thread, then the output, then the channels and slots, and last the mixer their buffers belong
 * to.
 */
#include "sound/sound_device.h"

#include "core/format.h"
#include "core/report.h"
#include "sound/stream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace kestrel::sound {

namespace {

// A one-shot slot keeps its WAVE bytes so its buffer can be filled again from them.
struct OneShot {
    std::vector<std::uint8_t> wave; // the file's copy
    BufferPtr buffer;
};

// The sound thread's priority as recorded at start-up: the highest when the
// player asked for it, otherwise above normal, which the system's default
// already is for our purposes (nothing is asked for).
constexpr std::int32_t kHighestPriority = 2;
constexpr std::int32_t kAboveNormalPriority = 1;

struct Device {
    // Recursive because a service pass made under this lock calls stream code that takes
    // SoundLock, which locks it again on the same thread.
    std::recursive_mutex lock;
    bool on = false;
    platform::AudioOutput* output = nullptr;
    std::unique_ptr<Mixer> mixer;
    std::thread thread;
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> stopped{false};
    std::int32_t priority = 1;
    std::int32_t streamSize = 4;
    std::array<OneShot, kOneShotSlots> slots;
    // When the output's pulls follow the game's frames, the service runs
    // after every 10 ms of sound pulled, on that same thread.
    bool paced = false;
    // Frames pulled since the last paced service pass; after each Pull this is below one period.
    std::size_t pacedFrames = 0;
};

Device& TheDevice()
{
    // A function-local static, built on first use.
    static Device device;
    return device;
}

// Fills a slot's buffer with the data chunk of its WAVE copy.
bool FillOneShot(OneShot& slot)
{
    const std::optional<WaveData> wave = ParseWave(slot.wave);
    if (!wave) {
        DebugOutput(u"Could not parse wave resource!\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint32_t secondBytes = 0;
    // The buffer was made with exactly the data chunk's size, so locking all of it from offset 0
    // leaves a tail of 0, and second comes back null.
    if (!slot.buffer->Lock(0, slot.buffer->Size(), &first, &firstBytes, &second, &secondBytes)) {
        DebugOutput(u"Could not fill sound buffer!\n");
        // A buffer that cannot be locked is dropped, which leaves the slot unloaded.
        slot.buffer.reset();
        return false;
    }
    std::memcpy(first, wave->samples.data(), firstBytes);
    if (second)
        std::memcpy(second, wave->samples.data() + firstBytes, secondBytes);
    slot.buffer->Unlock();
    return true;
}

void ServiceOneShots(Device& device)
{
    for (OneShot& slot : device.slots) {
        // Only a buffer that reports its memory lost is filled again, from the slot's WAVE copy.
        if (slot.buffer && slot.buffer->IsLost())
            FillOneShot(slot);
    }
}

void ThreadMain(Device* device)
{
    // The player asked for a sound thread above the game's (SoundPriority);
    // the system may refuse, and the thread then runs as it is.
    if (device->priority == kHighestPriority)
        device->output->RaiseThreadPriority();
    // stopRequest is read without the lock, so SoundShutdown can ask for a stop without holding
    // it. The sleep is outside the lock, so other callers are not held up for 10 ms.
    while (!device->stopRequest.load()) {
        {
            std::lock_guard guard(device->lock);
            ServiceOneShots(*device);
            ServiceStreams();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    device->stopped.store(true);
}

void Pull(std::int16_t* out, std::size_t frames)
{
    Device& device = TheDevice();
    // Runs on the output's thread.
    device.mixer->Mix(out, frames);
    if (!device.paced)
        return;
    device.pacedFrames += frames;
    // One service pass per 10 ms of sound. At 44100 Hz the period is 441 frames, so a pull of 1024
    // frames runs the service twice and carries 142 frames to the next pull.
    const std::size_t period = device.mixer->Rate() / 100;
    while (device.pacedFrames >= period) {
        device.pacedFrames -= period;
        ServiceSound();
    }
}

} // namespace

// Always returns 0; any failure leaves sound off and the game silent. Streams and slots are reset
// first, so a restart begins with empty channels whether or not sound comes up.
std::int32_t SoundStartup(platform::AudioOutput& output, const SoundParameters& parameters)
{
    Device& device = TheDevice();
    std::lock_guard guard(device.lock);
    ResetStreamChannels();
    for (OneShot& slot : device.slots)
        slot = OneShot{};
    device.stopRequest = false;
    device.stopped = false;
    device.priority = parameters.highPriority ? kHighestPriority : kAboveNormalPriority;
    device.streamSize = parameters.streamSize;
    device.on = false;
    if (!parameters.enabled)
        return 0;
    if (parameters.bits != 16 || parameters.channels < 1 || parameters.channels > 2 || parameters.rate <= 0) {
        DebugOutput(Format(u"sound: an output of %d Hz, %d channels, %d bits cannot be made; running silent",
            parameters.rate, parameters.channels, parameters.bits));
        return 0;
    }
    // The mixer exists before Open because the output may start calling Pull, which uses it, as
    // soon as it opens.
    device.mixer = std::make_unique<Mixer>(parameters.rate, parameters.channels);
    device.paced = output.PacedByFrames();
    device.pacedFrames = 0;
    if (!output.Open(parameters.rate, parameters.channels, &Pull)) {
        device.mixer.reset();
        DebugOutput(u"sound: no sound device; running silent");
        return 0;
    }
    device.output = &output;
    device.on = true;
    // A paced output runs the service from Pull, so no thread is started.
    if (!device.paced)
        device.thread = std::thread(&ThreadMain, &device);
    return 0;
}

void SoundShutdown()
{
    Device& device = TheDevice();
    if (!device.on)
        return;
    // The thread is stopped first so that no service pass runs while the output is closing.
    if (device.thread.joinable()) {
        device.stopRequest = true;
        device.thread.join();
    }
    device.output->Close(); // no pull runs after this
    std::lock_guard guard(device.lock);
    // Channels still playing lose their buffers before the mixer goes.
    ReleaseStreamChannels();
    // Slot buffers also go back to the mixer before it is destroyed, since their deleter calls
    // into it.
    for (OneShot& slot : device.slots)
        slot = OneShot{};
    device.output = nullptr;
    device.mixer.reset();
    device.on = false;
}

bool SoundAvailable()
{
    return TheDevice().on;
}

void SetMasterVolume(std::int32_t attenuation)
{
    Device& device = TheDevice();
    std::lock_guard guard(device.lock);
    // Ignored while sound is off, as there is no mixer then.
    if (device.on)
        device.mixer->SetMasterVolume(attenuation);
}

// Must be paired with UnlockSound on the same thread; SoundLock does this by scope.
void LockSound()
{
    TheDevice().lock.lock();
}

void UnlockSound()
{
    TheDevice().lock.unlock();
}

bool LoadOneShot(std::int32_t slotIndex, std::span<const std::uint8_t> data)
{
    Device& device = TheDevice();
    std::lock_guard guard(device.lock);
    if (!device.on || slotIndex < 0 || slotIndex >= kOneShotSlots)
        return false;
    OneShot& slot = device.slots[static_cast<std::size_t>(slotIndex)];
    // The slot is emptied first, so every failure below leaves it unloaded.
    slot = OneShot{};
    slot.wave.assign(data.begin(), data.end());
    const std::optional<WaveData> wave = ParseWave(slot.wave);
    if (!wave) {
        DebugOutput(u"Could not parse wave resource!\n");
        return false;
    }
    // The buffer's size is the data chunk's size. A size that is not whole frames, or an
    // unplayable format, makes CreateBuffer return null.
    slot.buffer = device.mixer->CreateBuffer(wave->format, static_cast<std::uint32_t>(wave->samples.size()));
    if (!slot.buffer) {
        DebugOutput(Format(u"sound: slot %d: a format the mixer cannot play", slotIndex));
        return false;
    }
    return FillOneShot(slot);
}

bool OneShotLoaded(std::int32_t slot)
{
    Device& device = TheDevice();
    std::lock_guard guard(device.lock);
    return slot >= 0 && slot < kOneShotSlots && device.slots[static_cast<std::size_t>(slot)].buffer != nullptr;
}

BufferPtr CreateStreamBuffer(const WaveFormat& format, std::uint32_t bytes)
{
    Device& device = TheDevice();
    std::lock_guard guard(device.lock);
    // On failure, whether sound is off or the format is refused, a box lists the requested
    // format's fields.
    BufferPtr buffer = device.on ? device.mixer->CreateBuffer(format, bytes) : nullptr;
    if (!buffer) {
        MessageBoxRequest request;
        request.caption = u"DirectSound";
        request.text = Format(u"CreateStreamBuffer(%X)\r\n  wFormatTag=%4X\r\n  nChannels=%d\r\n  nSamplesPerSec=%d\r\n"
                              u"  nAvgBytesPerSec=%d\r\n  nBlockAlign=%d\r\n  wBitsPerSample=%d\r\n  cbSize=%d\r\n",
            0x80070057u, format.formatTag, format.channels, format.samplesPerSec, format.avgBytesPerSec,
            format.blockAlign, format.bitsPerSample, format.cbSize);
        ShowMessageBox(request);
    }
    return buffer;
}

std::int32_t StreamSizeSetting()
{
    return TheDevice().streamSize;
}

void ServiceSound()
{
    Device& device = TheDevice();
    std::lock_guard guard(device.lock);
    // A pass made while sound is off does nothing.
    if (!device.on)
        return;
    ServiceOneShots(device);
    ServiceStreams();
}

Mixer* SoundMixer()
{
    // Read without the lock.
    return TheDevice().mixer.get();
}

} // namespace kestrel::sound
