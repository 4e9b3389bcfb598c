// Sound on the headless back-end, whose output takes the mix at the virtual
// clock and services the sound every 10 ms of it: WAVE parsing and the
// one-shot slots, the mixer's levels, pans and rates, and Ogg Vorbis streams
// with their geometry, loops, ends, keys, pitch and volumes.
#include "archive/archive.h"
#include "platform/headless/headless_platform.h"
#include "sound/mixer.h"
#include "sound/sound_device.h"
#include "sound/stream.h"
#include "sound/vorbis/ogg_decoder.h"
#include "sound/vorbis/ogg_testing.h"
#include "sound/wave.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace kestrel::sound {
namespace {

using platform::HeadlessPlatform;

// --- fixtures made here --------------------------------------------------------------

std::vector<std::int16_t> Tone(double seconds, int rate, int channels, double hz, double amplitude)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
        for (int c = 0; c < channels; ++c)
            samples[i * std::size_t(channels) + std::size_t(c)] = static_cast<std::int16_t>(std::lrint(v));
    }
    return samples;
}

// Noise from a fixed generator: it does not compress, so its file has many pages.
std::vector<std::int16_t> Noise(double seconds, int rate, int channels, int amplitude)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate) * std::size_t(channels));
    std::uint32_t state = 12345;
    for (std::int16_t& s : samples) {
        state = state * 1103515245u + 12345u;
        s = static_cast<std::int16_t>(static_cast<int>((state >> 16) % std::uint32_t(2 * amplitude + 1)) - amplitude);
    }
    return samples;
}

std::vector<std::uint8_t> Wave(const std::vector<std::uint8_t>& fmt, const std::vector<std::uint8_t>& data,
    std::uint32_t riffExtra = 0)
{
    std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto chunk = [&](const char* id, const std::vector<std::uint8_t>& body) {
        file.insert(file.end(), id, id + 4);
        const auto size = static_cast<std::uint32_t>(body.size());
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        file.insert(file.end(), body.begin(), body.end());
        if (body.size() & 1)
            file.push_back(0);
    };
    chunk("fmt ", fmt);
    chunk("data", data);
    const auto riff = static_cast<std::uint32_t>(file.size() - 8 + riffExtra);
    for (int i = 0; i < 4; ++i)
        file[4 + std::size_t(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
    return file;
}

std::vector<std::uint8_t> PcmFormatChunk(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t size)
{
    const WaveFormat f = WaveFormat::Pcm(rate, channels, bits);
    std::vector<std::uint8_t> chunk(size, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes && at + std::size_t(i) < size; ++i)
            chunk[at + std::size_t(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, f.formatTag, 2);
    put(2, f.channels, 2);
    put(4, f.samplesPerSec, 4);
    put(8, f.avgBytesPerSec, 4);
    put(12, f.blockAlign, 2);
    put(14, f.bitsPerSample, 2);
    return chunk;
}

// The decoder's own reading of an Ogg file: what a stream must play.
std::vector<std::int16_t> Decoded(const std::vector<std::uint8_t>& ogg)
{
    struct Memory : OggSource {
        const std::vector<std::uint8_t>& bytes;
        std::int64_t at = 0;
        explicit Memory(const std::vector<std::uint8_t>& b) : bytes(b) {}
        std::size_t Read(void* out, std::size_t n) override
        {
            const std::size_t count = std::min<std::size_t>(n, bytes.size() - std::size_t(at));
            std::memcpy(out, bytes.data() + at, count);
            at += std::int64_t(count);
            return count;
        }
        int Seek(std::int64_t offset, int origin) override
        {
            at = (origin == 2 ? std::int64_t(bytes.size()) : origin == 1 ? at : 0) + offset;
            return 0;
        }
        std::int64_t Tell() override { return at; }
    } source(ogg);
    OggDecoder decoder;
    EXPECT_TRUE(decoder.Open(source));
    std::vector<std::int16_t> samples;
    std::vector<char> piece(4096);
    for (long got; (got = decoder.Read(piece.data(), int(piece.size()))) > 0;) {
        const auto* s = reinterpret_cast<const std::int16_t*>(piece.data());
        samples.insert(samples.end(), s, s + got / 2);
    }
    return samples;
}

double Rms(const std::int16_t* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}

// --- WAVE ------------------------------------------------------------------------

TEST(Wave, ChunksAreReadWithinTheFileAndTheRiffSize)
{
    const std::vector<std::uint8_t> data(400, 7);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        bool parses;
    };
    std::vector<std::uint8_t> truncated = Wave(PcmFormatChunk(2, 44100, 16, 16), data);
    truncated.resize(truncated.size() - 100); // a data chunk longer than the file
    std::vector<std::uint8_t> notRiff = Wave(PcmFormatChunk(2, 44100, 16, 16), data);
    notRiff[0] = 'X';
    std::vector<std::uint8_t> noData = Wave(PcmFormatChunk(2, 44100, 16, 16), {});
    noData.resize(noData.size() - 8); // the empty data chunk's header goes
    noData[4] = static_cast<std::uint8_t>(noData.size() - 8);
    const Case cases[] = {
        {"a plain stereo file", Wave(PcmFormatChunk(2, 44100, 16, 16), data), true},
        {"a bare 14-byte format", Wave(PcmFormatChunk(1, 22050, 16, 14), data), true},
        {"a 12-byte format is refused", Wave(PcmFormatChunk(2, 44100, 16, 12), data), false},
        {"a data chunk past the end", truncated, false},
        {"a RIFF size that cuts the data chunk", Wave(PcmFormatChunk(2, 44100, 16, 16), data, static_cast<std::uint32_t>(-300)), false},
        {"not RIFF", notRiff, false},
        {"an odd-sized format chunk, padded", Wave(PcmFormatChunk(2, 44100, 16, 17), data), true},
        {"no data chunk", noData, false},
        {"too short for a header", {'R', 'I', 'F', 'F'}, false},
    };
    for (const Case& c : cases) {
        const std::optional<WaveData> wave = ParseWave(c.file);
        EXPECT_EQ(wave.has_value(), c.parses) << c.what;
        if (wave) {
            EXPECT_EQ(wave->samples.size(), data.size()) << c.what;
            EXPECT_EQ(wave->samples[0], 7) << c.what;
        }
    }
    const auto bare = ParseWave(Wave(PcmFormatChunk(1, 22050, 16, 14), data));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->format.bitsPerSample, 16); // from the block align
    EXPECT_TRUE(bare->format.Playable());
}

// --- the device on the headless output ---------------------------------------------------

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { Start(4); }
    void TearDown() override
    {
        SoundShutdown();
        m_boxes.reset();
    }

    void Start(std::int32_t streamSize, bool enabled = true)
    {
        SoundShutdown();
        m_boxes.reset(); // before its platform goes
        HeadlessPlatform::Options options;
        options.keepAudio = true;
        m_platform = std::make_unique<HeadlessPlatform>(options);
        m_boxes = std::make_unique<platform::ScopedMessageBoxHost>(*m_platform);
        SoundParameters parameters;
        parameters.enabled = enabled;
        parameters.streamSize = streamSize;
        ASSERT_EQ(SoundStartup(m_platform->Audio(), parameters), 0);
    }

    // Lets `frames` frames of game time pass (the output pulls and services).
    void Run(int frames)
    {
        for (int i = 0; i < frames; ++i)
            m_platform->GetDisplay().EndFrame();
    }

    // Writes a member of the test's folder archive.
    void WriteMember(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::filesystem::path path = m_folder.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    }
    IArchive& Archive()
    {
        if (!m_archive)
            m_archive = ComPtr<IArchive>::Adopt(NewDirArchive(m_folder.path()));
        return *m_archive;
    }
    const std::vector<std::int16_t>& Recorded() const { return m_platform->RecordedAudio(); }

    test::ScratchFolder m_folder{"kestrel_sound_"};
    ComPtr<IArchive> m_archive;
    std::unique_ptr<HeadlessPlatform> m_platform;
    std::unique_ptr<platform::ScopedMessageBoxHost> m_boxes;
    test::DebugCapture m_debug;
};

TEST_F(SoundTest, OneShotSlotsTakeGoodWaveDataAndRefuseBadData)
{
    const std::vector<std::uint8_t> data(400, 0);
    EXPECT_TRUE(LoadOneShot(0, Wave(PcmFormatChunk(2, 44100, 16, 16), data)));
    EXPECT_TRUE(OneShotLoaded(0));
    EXPECT_FALSE(LoadOneShot(1, Wave(PcmFormatChunk(2, 44100, 16, 12), data)));
    EXPECT_FALSE(OneShotLoaded(1));
    ASSERT_FALSE(m_debug.lines().empty());
    EXPECT_EQ(m_debug.lines().back(), u"Could not parse wave resource!");
    EXPECT_FALSE(LoadOneShot(128, Wave(PcmFormatChunk(2, 44100, 16, 16), data)));
    // A reload replaces what the slot held.
    EXPECT_FALSE(LoadOneShot(0, {}));
    EXPECT_FALSE(OneShotLoaded(0));
}

TEST_F(SoundTest, WithSoundOffNothingPlaysAndShutdownReturnsAtOnce)
{
    Start(4, false);
    EXPECT_FALSE(SoundAvailable());
    WriteMember("bgm/a.ogg", testing::EncodeOggForTest(Tone(0.5, 44100, 2, 440, 8000), 2, 44100));
    EXPECT_EQ(PlayStream(&Archive(), u"bgm/a.ogg", 0, true, kNormalPitch, 0, 0), -1);
    EXPECT_EQ(SetStreamVolume(5, 0), 1);
    SoundShutdown();
    SoundShutdown();
}

TEST_F(SoundTest, TheMixHasTheLevelOfItsAttenuations)
{
    // A full-scale tone at -1008 (level 25 of the volume rule) comes out at
    // 10^(-1008 / 2000) of its level; the master volume multiplies in.
    Mixer& mixer = *SoundMixer();
    BufferPtr buffer = mixer.CreateBuffer(WaveFormat::Pcm(44100, 2, 16), 44100 * 4);
    const std::vector<std::int16_t> tone = Tone(1.0, 44100, 2, 441, 20000);
    void* region = nullptr;
    std::uint32_t bytes = 0;
    ASSERT_TRUE(buffer->Lock(0, buffer->Size(), &region, &bytes, nullptr, nullptr));
    std::memcpy(region, tone.data(), bytes);
    buffer->Unlock();
    buffer->SetVolume(-1008);
    buffer->Play(true);
    const double full = Rms(tone.data(), tone.size());
    for (std::int32_t master : {0, -301, -602, -1204, -2408, -10000}) {
        mixer.SetMasterVolume(master);
        std::vector<std::int16_t> out(4410 * 2);
        mixer.Mix(out.data(), 4410);
        const double expected = full * std::pow(10.0, -1008 / 2000.0) * (master <= -10000 ? 0 : std::pow(10.0, master / 2000.0));
        EXPECT_NEAR(Rms(out.data(), out.size()), expected, 1.0 + expected * 0.002) << master;
    }
}

TEST_F(SoundTest, PansRatesAndEightBitSamples)
{
    Mixer& mixer = *SoundMixer();
    // Full left: nothing on the right.
    BufferPtr left = mixer.CreateBuffer(WaveFormat::Pcm(44100, 1, 8), 4410);
    void* region = nullptr;
    std::uint32_t bytes = 0;
    ASSERT_TRUE(left->Lock(0, 4410, &region, &bytes, nullptr, nullptr));
    for (std::uint32_t i = 0; i < bytes; ++i)
        static_cast<std::uint8_t*>(region)[i] = i % 2 ? 228 : 28; // +-100 around 128
    left->Unlock();
    left->SetPan(-10000);
    left->Play(true);
    std::vector<std::int16_t> out(1000 * 2);
    mixer.Mix(out.data(), 1000);
    EXPECT_EQ(out[0], -100 * 256);
    EXPECT_EQ(out[2], 100 * 256);
    for (std::size_t i = 1; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 0) << i;
    left.reset();

    // A 22050 Hz buffer is resampled to the output: 1000 frames in, about
    // 2000 out; and the result does not depend on how the pulls are cut.
    const std::vector<std::int16_t> tone = Tone(0.5, 22050, 2, 300, 12000);
    auto play = [&](std::vector<std::size_t> pieces) {
        BufferPtr slow = mixer.CreateBuffer(WaveFormat::Pcm(22050, 2, 16), static_cast<std::uint32_t>(tone.size() * 2));
        void* r = nullptr;
        std::uint32_t n = 0;
        slow->Lock(0, slow->Size(), &r, &n, nullptr, nullptr);
        std::memcpy(r, tone.data(), n);
        slow->Unlock();
        slow->Play(false);
        std::vector<std::int16_t> all;
        for (std::size_t piece : pieces) {
            std::vector<std::int16_t> chunk(piece * 2);
            mixer.Mix(chunk.data(), piece);
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        EXPECT_FALSE(slow->IsPlaying()); // once, to its end
        return all;
    };
    const std::vector<std::int16_t> whole = play({25000});
    const std::vector<std::int16_t> cut = play({441, 441, 1000, 7, 3000, 20111});
    ASSERT_EQ(whole.size(), cut.size());
    EXPECT_TRUE(whole == cut);
    // About 22050 frames of sound in the first 22050 x 2 output frames.
    EXPECT_GT(Rms(whole.data() + 2 * 21000, 2 * 500), 6000);
    EXPECT_LT(Rms(whole.data() + 2 * 23000, 2 * 500), 50);
}

TEST_F(SoundTest, TheBlockGeometryFollowsStreamSize)
{
    WriteMember("bgm/a.ogg", testing::EncodeOggForTest(Tone(1.0, 44100, 2, 440, 8000), 2, 44100));
    const std::int32_t key = PlayStream(&Archive(), u"bgm/a.ogg", 0, true, kNormalPitch, 0, 0);
    ASSERT_GE(key, 0);
    const StreamChannelState state = InspectChannel(0);
    EXPECT_EQ(state.blockSize, 88200u); // half a second of 44.1 kHz stereo
    EXPECT_EQ(state.bufferSize, 705600u);
    EXPECT_EQ(state.total, 44100u * 4);
    EXPECT_EQ(state.writeOffset, 4 * 88200u); // primed half full
    EXPECT_EQ(state.trigger, 88200u - 1);
    EXPECT_EQ(ChannelKey(0), key);
    EXPECT_EQ(IsStreamPlaying(key), 1);

    // Pitch 8192 doubles the rate, not the geometry.
    StopChannel(0);
    const std::int32_t fast = PlayStream(&Archive(), u"bgm/a.ogg", 0, true, 8192, 0, 0);
    ASSERT_GE(fast, 0);
    EXPECT_EQ(InspectChannel(0).format.samplesPerSec, 88200u);
    EXPECT_EQ(InspectChannel(0).blockSize, 88200u);
}

TEST_F(SoundTest, ALoopingStreamWrapsWithoutAGap)
{
    // 0.3 s: shorter than a block, and than the primed half.
    const std::vector<std::uint8_t> ogg = testing::EncodeOggForTest(Tone(0.3, 44100, 2, 523, 9000), 2, 44100);
    WriteMember("se/loop.ogg", ogg);
    const std::vector<std::int16_t> pass = Decoded(ogg);
    ASSERT_EQ(pass.size(), std::size_t(13230) * 2);
    ASSERT_GE(PlayStream(&Archive(), u"se/loop.ogg", 1, true, kNormalPitch, 0, 0), 0);
    Run(60 * 5); // five seconds: past the primed half and several refills
    const std::vector<std::int16_t>& mix = Recorded();
    ASSERT_GE(mix.size(), std::size_t(44100) * 2 * 5);
    for (std::size_t i = 0; i < std::size_t(44100) * 2 * 5; ++i)
        ASSERT_EQ(mix[i], pass[i % pass.size()]) << "frame " << i / 2;
}

TEST_F(SoundTest, ALongerLoopWrapsThroughTheRefills)
{
    // 1.3 s with blocks of an eighth of a second: many refills, a wrap of the
    // pass in the middle of a block.
    Start(1);
    const std::vector<std::uint8_t> ogg = testing::EncodeOggForTest(Tone(1.3, 44100, 2, 330, 9000), 2, 44100);
    WriteMember("bgm/loop.ogg", ogg);
    const std::vector<std::int16_t> pass = Decoded(ogg);
    ASSERT_GE(PlayStream(&Archive(), u"bgm/loop.ogg", 0, true, kNormalPitch, 0, 0), 0);
    Run(60 * 4);
    const std::vector<std::int16_t>& mix = Recorded();
    for (std::size_t i = 0; i < std::size_t(44100) * 2 * 4; ++i)
        ASSERT_EQ(mix[i], pass[i % pass.size()]) << "frame " << i / 2;
}

TEST_F(SoundTest, AOneBlockStreamEndsAndFreesItsChannel)
{
    // Exactly one block of sound (half a second): the end is reached while
    // priming, and the channel is free once that block has been heard.
    WriteMember("voice/v.ogg", testing::EncodeOggForTest(Tone(0.5, 44100, 2, 600, 9000), 2, 44100));
    const std::int32_t key = PlayStream(&Archive(), u"voice/v.ogg", 3, false, kNormalPitch, 0, 0);
    ASSERT_GE(key, 0);
    EXPECT_TRUE(InspectChannel(3).flags & kStreamEnded);
    Run(25); // 0.42 s
    EXPECT_EQ(IsStreamPlaying(key), 1);
    Run(10); // 0.58 s: the first block is done
    EXPECT_EQ(IsStreamPlaying(key), 0);
    EXPECT_EQ(ChannelKey(3), -1);
    EXPECT_FALSE(InspectChannel(3).hasBuffer);
    // What was heard: the tone, then silence.
    const std::vector<std::int16_t>& mix = Recorded();
    EXPECT_GT(Rms(mix.data() + 2 * 10000, 2000), 5000);
    EXPECT_LT(Rms(mix.data() + 2 * 23000, 2000), 1);
}

TEST_F(SoundTest, BusyChannelsStaleKeysAndVolumes)
{
    const std::vector<std::uint8_t> ogg = testing::EncodeOggForTest(Tone(1.0, 44100, 2, 440, 8000), 2, 44100);
    WriteMember("bgm/a.ogg", ogg);
    const std::int32_t first = PlayStream(&Archive(), u"bgm/a.ogg", 0, true, kNormalPitch, 0, 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(PlayStream(&Archive(), u"bgm/a.ogg", 0, true, kNormalPitch, 0, 0), -1); // busy
    EXPECT_EQ(ChannelKey(0), first);

    StopStream(first);
    EXPECT_EQ(ChannelKey(0), -1); // idle when the call returns
    const std::int32_t second = PlayStream(&Archive(), u"bgm/a.ogg", 0, true, kNormalPitch, 0, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);
    StopStream(first); // a stale key: the newer stream goes on
    EXPECT_EQ(ChannelKey(0), second);
    EXPECT_EQ(SetStreamVolume(first, -500), 0);
    EXPECT_EQ(SetStreamVolume(second, -1008), 1);
    const std::int32_t free = PlayStream(&Archive(), u"bgm/a.ogg", -1, false, kNormalPitch, 0, 0);
    EXPECT_EQ(ChannelKey(1), free); // the first free channel

    // The volume changes while it plays.
    const std::vector<std::int16_t> pass = Decoded(ogg);
    StopChannel(1);
    Run(30);
    const std::size_t at = Recorded().size() - 4410 * 2;
    EXPECT_NEAR(Rms(Recorded().data() + at, 4410 * 2), Rms(pass.data(), pass.size()) * std::pow(10.0, -1008 / 2000.0),
        60.0);
    EXPECT_EQ(IsStreamPlaying(12345), 0);
    EXPECT_EQ(ChannelKey(-1), -1);
}

TEST_F(SoundTest, StreamSizeZeroCannotStart)
{
    Start(0);
    WriteMember("bgm/a.ogg", testing::EncodeOggForTest(Tone(0.2, 44100, 2, 440, 8000), 2, 44100));
    EXPECT_EQ(PlayStream(&Archive(), u"bgm/a.ogg", 0, true, kNormalPitch, 0, 0), -1);
    ASSERT_FALSE(m_platform->MessageBoxLog().empty());
    EXPECT_EQ(m_platform->MessageBoxLog().back().request.caption, u"DirectSound");
    EXPECT_TRUE(m_platform->MessageBoxLog().back().request.text.starts_with(u"CreateStreamBuffer("));
    EXPECT_NE(m_platform->MessageBoxLog().back().request.text.find(u"nSamplesPerSec=44100"), std::u16string::npos);
    EXPECT_EQ(ChannelKey(0), -1);
}

TEST_F(SoundTest, DamagedFilesGiveSilenceNotTrouble)
{
    const std::vector<std::uint8_t> good = testing::EncodeOggForTest(Noise(3.0, 44100, 2, 8000), 2, 44100);
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<std::uint8_t> scrambled = good; // the headers stay whole: the damage is in the sound pages
    for (std::size_t i = scrambled.size() / 2; i < scrambled.size() / 2 + 2000; ++i)
        scrambled[i] ^= 0x5A;
    WriteMember("a/truncated.ogg", truncated);
    WriteMember("a/scrambled.ogg", scrambled);
    WriteMember("a/noise.ogg", std::vector<std::uint8_t>(5000, 0x4F));
    EXPECT_EQ(PlayStream(&Archive(), u"a/noise.ogg", 0, false, kNormalPitch, 0, 0), -1);
    EXPECT_EQ(PlayStream(&Archive(), u"a/missing.ogg", 0, false, kNormalPitch, 0, 0), -1);
    EXPECT_EQ(ChannelKey(0), -1);

    // The whole pages of the cut file play as the decoder reads them, then silence.
    const std::vector<std::int16_t> whole = Decoded(truncated);
    ASSERT_GT(whole.size(), std::size_t(44100) * 2 / 2); // over half a second survives the cut
    ASSERT_LT(whole.size(), std::size_t(44100) * 2 * 3);
    std::int32_t key = PlayStream(&Archive(), u"a/truncated.ogg", 0, false, kNormalPitch, 0, 0);
    ASSERT_GE(key, 0);
    Run(60 * 4);
    EXPECT_EQ(IsStreamPlaying(key), 0);
    EXPECT_EQ(ChannelKey(0), -1); // the channel went back to idle by itself
    const std::vector<std::int16_t>& mix = Recorded();
    ASSERT_GE(mix.size(), std::size_t(44100) * 2 * 4);
    for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(mix[i], whole[i]) << "frame " << i / 2;
    for (std::size_t i = whole.size(); i < mix.size(); ++i)
        ASSERT_EQ(mix[i], 0) << "frame " << i / 2;

    // Damage in the middle: it starts, is heard, and ends by itself.
    const std::size_t from = mix.size();
    key = PlayStream(&Archive(), u"a/scrambled.ogg", 0, false, kNormalPitch, 0, 0);
    ASSERT_GE(key, 0);
    Run(60 * 5);
    EXPECT_EQ(IsStreamPlaying(key), 0);
    EXPECT_EQ(ChannelKey(0), -1);
    EXPECT_GT(Rms(Recorded().data() + from, 4410 * 2), 1000.0);
    EXPECT_EQ(Rms(Recorded().data() + Recorded().size() - 4410 * 2, 4410 * 2), 0.0);
    EXPECT_TRUE(m_platform->MessageBoxLog().empty());
}

} // namespace
} // namespace kestrel::sound
