// WAVE files as the one-shot slots read them: the chunk walk, then a slot
// filled from the result on a device whose output never pulls.
#include "quiet.h"
#include "sound/sound_device.h"
#include "sound/wave.h"

#include <cstddef>
#include <cstdint>

namespace {

class IdleOutput final : public kestrel::platform::AudioOutput {
public:
    bool Open(std::int32_t, std::int32_t, Pull) override { return true; }
    void Close() override {}
    bool PacedByFrames() const override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrel::fuzz::QuietReports();
    static IdleOutput output;
    static const bool started = kestrel::sound::SoundStartup(output, {}) == 0;
    (void)started;
    const std::span<const std::uint8_t> file(data, size);
    if (const auto wave = kestrel::sound::ParseWave(file)) {
        // The data chunk lies inside the input.
        if (wave->samples.data() < data || wave->samples.data() + wave->samples.size() > data + size)
            __builtin_trap();
    }
    kestrel::sound::LoadOneShot(0, file);
    return 0;
}
