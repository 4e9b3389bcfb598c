// Starts, stops and volume changes from the main thread while the sound
// thread services the channels and an output thread pulls the mix, as on a
// real sound card. Built and run under ThreadSanitizer too (the tsan preset).
#include "archive/archive.h"
#include "platform/platform.h"
#include "sound/sound_device.h"
#include "sound/stream.h"
#include "sound/vorbis/ogg_testing.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

namespace kestrel::sound {
namespace {

// An output that pulls 441 frames every 5 ms from a thread of its own.
class ThreadedOutput final : public platform::AudioOutput {
public:
    // Close joins the thread before the members it reads through `this` are destroyed.
    ~ThreadedOutput() override { Close(); }
    bool Open(std::int32_t /*rate*/, std::int32_t channels, Pull pull) override
    {
        // Set before the thread starts, so its first loop check cannot see false.
        m_running = true;
        m_thread = std::thread([this, channels, pull = std::move(pull)] {
            // Interleaved buffer of 441 frames; the rate is ignored, and at 44100 Hz each pull is
            // 10 ms of sound.
            std::vector<std::int16_t> out(441 * std::size_t(channels));
            while (m_running.load()) {
                pull(out.data(), 441);
                // Atomic because the test thread reads it through Pulled while this thread adds.
                m_pulled += 441;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        return true;
    }
    void Close() override
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool PacedByFrames() const override { return false; }
    bool RaiseThreadPriority() override
    {
        // Not atomic: it is written on the thread that asks and read by the test only after
        // SoundShutdown.
        m_raisedFrom = std::this_thread::get_id();
        ++m_raised;
        // m_grant is set through Grant before SoundStartup, so the asking thread only reads it.
        return m_grant;
    }
    std::uint64_t Pulled() const { return m_pulled.load(); }
    int Raised() const { return m_raised.load(); }
    std::thread::id RaisedFrom() const { return m_raisedFrom; }
    void Grant(bool grant) { m_grant = grant; }

private:
    std::atomic<int> m_raised{0};
    std::thread::id m_raisedFrom;
    bool m_grant = true;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint64_t> m_pulled{0};
};

TEST(SoundStorm, StartsStopsAndVolumesWhileTheThreadsRun)
{
    test::ScratchFolder folder("kestrel_storm_");
    // 8820 interleaved samples, 4410 stereo frames or 0.1 s at 44100 Hz, of a sine stepping 0.05
    // rad per sample with peak 6000.
    std::vector<std::int16_t> tone(4410 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(6000 * std::sin(double(i) * 0.05));
    const std::vector<std::uint8_t> ogg = testing::EncodeOggForTest(tone, 2, 44100);
    std::ofstream(folder.path() / "s.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
    auto archive = ComPtr<IArchive>::Adopt(NewDirArchive(folder.path()));

    ThreadedOutput output;
    SoundParameters parameters;
    parameters.streamSize = 1; // small blocks: many refills
    ASSERT_EQ(SoundStartup(output, parameters), 0);
    ASSERT_TRUE(SoundAvailable());

    // A fixed seed repeats the same action sequence each run; only the thread timing varies.
    std::mt19937 random(5);
    std::vector<std::int32_t> keys;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int started = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Cases 0 and 1 both start a stream, so starts come up twice as often (2 in 6) as each
        // other action.
        switch (random() % 6) {
        case 0:
        case 1: {
            const auto channel = static_cast<std::int32_t>(random() % 4);
            StopChannel(channel);
            // Channels 0 to 3, a coin-flip flag and a negative value from 0 to -2999.
            const std::int32_t key = PlayStream(archive.get(), u"s.ogg", channel, random() % 2 == 0, kNormalPitch,
                -static_cast<std::int32_t>(random() % 3000), 0);
            // A negative key means nothing started. Keys are never removed, so later stop, volume
            // and query calls also hit streams that ended or were stopped.
            if (key >= 0) {
                keys.push_back(key);
                ++started;
            }
            break;
        }
        case 2:
            if (!keys.empty())
                StopStream(keys[random() % keys.size()]);
            break;
        case 3:
            if (!keys.empty())
                SetStreamVolume(keys[random() % keys.size()], -static_cast<std::int32_t>(random() % 10000));
            break;
        case 4:
            SetMasterVolume(-static_cast<std::int32_t>(random() % 2000));
            break;
        default:
            if (!keys.empty())
                IsStreamPlaying(keys[random() % keys.size()]);
            break;
        }
        // With a 200 µs pause, the 1.5 s loop runs at most about 7500 actions.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Every channel, not just the four used, must be empty after a stop.
    for (std::int32_t channel = 0; channel < kStreamChannels; ++channel) {
        StopChannel(channel);
        EXPECT_EQ(ChannelKey(channel), -1);
    }
    EXPECT_GT(started, 50);
    // 22050 frames is 50 pulls, about 250 ms of the thread's 5 ms pauses in a 1.5 s run, so this
    // fails only if the output thread stalls for long.
    EXPECT_GT(output.Pulled(), 44100u / 2); // the output kept pulling throughout
    SoundShutdown();
    EXPECT_FALSE(SoundAvailable());
}

TEST(SoundThread, AsksForHighPriorityOnlyWhenThePlayerDoes)
{
    struct Case {
        bool high;
        bool granted;
        int asked;
    };
    // Without the request the output is never asked even when it would grant. With it, one ask
    // happens whether granted or refused.
    for (const Case c : {Case{false, true, 0}, Case{true, true, 1}, Case{true, false, 1}}) {
        ThreadedOutput output;
        output.Grant(c.granted);
        SoundParameters parameters;
        parameters.highPriority = c.high;
        ASSERT_EQ(SoundStartup(output, parameters), 0);
        ASSERT_TRUE(SoundAvailable()); // a refusal is no failure
        // The sound thread asks first thing, so it has once it is stopped.
        SoundShutdown();
        // Streaming c.high names the failing case.
        EXPECT_EQ(output.Raised(), c.asked) << c.high;
        if (c.asked > 0) {
            EXPECT_NE(output.RaisedFrom(), std::this_thread::get_id()); // from the sound thread itself
        }
        EXPECT_FALSE(SoundAvailable());
    }
}

} // namespace
} // namespace kestrel::sound
