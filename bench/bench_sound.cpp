// Decoding and mixing a minute of sound: 44.1 kHz stereo music looping, a
// voice and an effect at the same time, pulled 10 ms at a time with the sound
// service between pulls, as the sound card and the sound thread do. The
// counter gives the processor time per second of sound. The peer is oggdec
// decoding the same music file to /dev/null (skipped when it is not
// installed).
#include "archive/archive.h"
#include "sound/sound_device.h"
#include "sound/stream.h"
#include "sound/vorbis/ogg_testing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace {

namespace fs = std::filesystem;
using namespace kestrel::sound;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// Chords that change every second: something like music for the encoder.
std::vector<std::int16_t> Music(double seconds, int channels, double base)
{
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double root = base * std::pow(2.0, double((i / kRate) % 5) / 12.0);
        double v = 0;
        for (double ratio : {1.0, 1.25, 1.5, 2.0})
            v += std::sin(2 * std::numbers::pi * root * ratio * t) * 2500;
        for (int c = 0; c < channels; ++c)
            samples[i * std::size_t(channels) + std::size_t(c)] = static_cast<std::int16_t>(v * (c ? 0.9 : 1.0));
    }
    return samples;
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
        static_cast<std::streamsize>(bytes.size()));
}

// The files, made once.
const fs::path& Folder()
{
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / "kestrel_bench_sound";
        if (!fs::exists(f / "bgm" / "music.ogg")) {
            Write(f / "bgm" / "music.ogg", kestrel::sound::testing::EncodeOggForTest(Music(kSeconds, 2, 220), 2, kRate));
            Write(f / "voice" / "voice.ogg", kestrel::sound::testing::EncodeOggForTest(Music(8, 1, 330), 1, 22050));
            Write(f / "se" / "effect.ogg", kestrel::sound::testing::EncodeOggForTest(Music(2, 2, 880), 2, kRate));
        }
        return f;
    }();
    return folder;
}

class ManualOutput final : public kestrel::platform::AudioOutput {
public:
    bool Open(std::int32_t, std::int32_t, Pull pull) override
    {
        m_pull = std::move(pull);
        return true;
    }
    void Close() override { m_pull = nullptr; }
    bool PacedByFrames() const override { return true; }
    void PullSeconds(int seconds)
    {
        std::vector<std::int16_t> out(441 * 2);
        for (int i = 0; i < seconds * 100; ++i)
            m_pull(out.data(), 441);
    }

private:
    Pull m_pull;
};

void BM_MixAMinuteOfMusicVoiceAndEffect(benchmark::State& state)
{
    auto archive = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(Folder()));
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        ManualOutput output;
        SoundStartup(output, {});
        PlayStream(archive.get(), u"bgm/music.ogg", 0, true, kNormalPitch, -300, 0);
        PlayStream(archive.get(), u"se/effect.ogg", 1, true, kNormalPitch, -600, 2000);
        for (int second = 0; second < kSeconds; second += 10) {
            StopChannel(3);
            PlayStream(archive.get(), u"voice/voice.ogg", 3, false, kNormalPitch, 0, 0); // resampled to 44.1 kHz
            output.PullSeconds(10);
        }
        SoundShutdown();
    }
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC / double(state.iterations());
    state.counters["percent_of_a_core"] = 100.0 * cpu / kSeconds;
}
BENCHMARK(BM_MixAMinuteOfMusicVoiceAndEffect)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeerOggdecOfTheMusic(benchmark::State& state)
{
    const fs::path music = Folder() / "bgm" / "music.ogg";
    if (std::system("command -v oggdec > /dev/null 2>&1") != 0) {
        state.SkipWithError("oggdec is not installed");
        return;
    }
    const std::string command = "oggdec -Q -o /dev/null '" + music.string() + "'";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("oggdec failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    // oggdec keeps one core busy while it runs: its wall time is its processor time.
    state.counters["percent_of_a_core"] = 100.0 * total / double(state.iterations()) / kSeconds;
}
BENCHMARK(BM_PeerOggdecOfTheMusic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
