/*
 * Synthesises every sound of the demo from code. Track mixes enveloped harmonic notes and raw
 * frames into a looping stereo buffer and normalises it to 16-bit. MakeSong drives it through a
 * song's chord bars, while ShapedNoise and Bells build effects from filtered noise and bell tones.
 * Voice lines are spoken by the speech program into a WAVE file in the scratch folder and parsed
 * back; whenever that yields no samples, a pitched murmur is made instead. SoundFiles gathers
 * music, effects and voices, in that order, as Ogg members, and SystemSounds wraps two bell clips
 * in hand-built WAVE headers. Every random choice comes from seeded Random generators, so the
 * output repeats exactly from build to build.
 */
#include "mkdemo/sound.h"

#include "core/text.h"
#include "sound/vorbis/ogg_testing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrel::demo {

namespace fs = std::filesystem;

namespace {

// Rate of the stereo music tracks; effects, bells, murmurs and system sounds use kEffectRate, half
// of it.
constexpr int kMusicRate = 44100;
constexpr int kEffectRate = 22050;
constexpr double kPi = 3.14159265358979;

// A fixed-sequence generator, so every build makes the same sounds.
struct Random {
    std::uint32_t state;
    // Keeps the top 24 bits of the new state and divides by 2^24, giving a value in [0, 1); the
    // multiply-add relies on unsigned wrap modulo 2^32.
    double Unit()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
    // Maps Unit onto [-1, 1).
    double Signed() { return Unit() * 2 - 1; }
};

// Equal temperament anchored at MIDI note 69 = 440 Hz: 81 gives 880 Hz and 57 gives 220 Hz.
double NoteFrequency(int midi)
{
    return 440.0 * std::pow(2.0, double(midi - 69) / 12.0);
}

// Stereo float buffer that notes are mixed into; a loop wraps its tails
// round to the start so the end joins the beginning seamlessly.
class Track {
public:
    // Both channels get seconds × rate frames, truncated; 2.2 s at 22050 gives 48510 frames.
    Track(double seconds, int rate) : m_rate(rate), m_left(std::size_t(seconds * rate)), m_right(m_left.size()) {}

    int Rate() const { return m_rate; }
    std::size_t Frames() const { return m_left.size(); }

    void Add(std::size_t frame, double left, double right)
    {
        // Frames past the end wrap to the start, which is how note tails and drum bursts beyond
        // the last bar land at the beginning of a loop.
        frame %= m_left.size();
        m_left[frame] += left;
        m_right[frame] += right;
    }

    // A note: a few harmonics under an attack-decay-release envelope, panned.
    void Note(double start, double length, int midi, double level, double pan, const std::vector<double>& harmonics,
        double attack = 0.01, double release = 0.2, double decay = 0)
    {
        // count covers the held length plus the release, so a note sounds for length + release
        // seconds in all.
        const double f = NoteFrequency(midi);
        const std::size_t first = std::size_t(start * m_rate);
        const std::size_t count = std::size_t((length + release) * m_rate);
        // Equal-power pan: pan -1 puts all of level on the left, 0 gives each side level × 0.707,
        // and +1 puts it all on the right.
        const double l = level * std::sqrt(0.5 * (1 - pan)), r = level * std::sqrt(0.5 * (1 + pan));
        for (std::size_t i = 0; i < count; ++i) {
            const double t = double(i) / m_rate;
            // The envelope rises linearly over attack seconds, then optionally falls exponentially
            // with time constant decay, then fades linearly to zero across release once t passes
            // length.
            double envelope = std::min(1.0, t / attack);
            if (decay > 0)
                envelope *= std::exp(-t / decay);
            if (t > length)
                envelope *= std::max(0.0, 1 - (t - length) / release);
            double v = 0;
            // Harmonic h sounds at (h + 1) × f with its weight, so {1, 0.3, 0.1} is the
            // fundamental plus weaker second and third partials.
            for (std::size_t h = 0; h < harmonics.size(); ++h)
                v += harmonics[h] * std::sin(2 * kPi * f * double(h + 1) * t);
            Add(first + i, v * envelope * l, v * envelope * r);
        }
    }

    // Interleaved 16-bit samples, peak-normalised to a comfortable level.
    std::vector<std::int16_t> Samples(double peak = 0.7) const
    {
        // Starting just above zero keeps the gain finite for a silent track.
        double loudest = 1e-9;
        for (std::size_t i = 0; i < m_left.size(); ++i)
            loudest = std::max({loudest, std::abs(m_left[i]), std::abs(m_right[i])});
        // Scales the loudest absolute sample of either channel to peak × 32767; at the default 0.7
        // that is about 22937.
        const double gain = peak * 32767 / loudest;
        std::vector<std::int16_t> out(m_left.size() * 2);
        for (std::size_t i = 0; i < m_left.size(); ++i) {
            // Left samples go at even indices, right at odd.
            out[i * 2] = static_cast<std::int16_t>(std::lround(m_left[i] * gain));
            out[i * 2 + 1] = static_cast<std::int16_t>(std::lround(m_right[i] * gain));
        }
        return out;
    }

private:
    int m_rate;
    std::vector<double> m_left;
    std::vector<double> m_right;
};

struct Song {
    const char16_t* name;
    int tempo;                           // beats a minute
    std::vector<std::array<int, 4>> chords; // a bar each: root and three tones (MIDI)
    int melodyOctave;                   // added to the chord tones for the melody
    // Seeds the Random that picks melody notes and drum noise, so each song differs from the
    // others yet repeats on every build.
    std::uint32_t seed;
    // Adds a noise-burst hit on every eighth note.
    bool drums;
};

const std::vector<Song>& Songs()
{
    // Built once, on the first call; each name becomes bgm/NAME.ogg.
    static const std::vector<Song> songs{
        {u"TITLE", 72, {{48, 64, 67, 71}, {45, 60, 64, 67}, {41, 57, 60, 64}, {43, 59, 62, 67}}, 12, 1, false},
        {u"DAILY", 104, {{41, 57, 60, 65}, {40, 55, 60, 64}, {38, 57, 62, 65}, {46, 58, 62, 65}}, 12, 2, true},
        {u"NIGHT", 60, {{45, 60, 64, 69}, {41, 60, 65, 69}, {48, 60, 64, 67}, {43, 59, 62, 67}}, 12, 3, false},
        {u"SEA", 120, {{50, 62, 66, 69}, {43, 59, 62, 67}, {45, 61, 64, 69}, {47, 62, 66, 71}}, 12, 4, true},
        {u"SAD", 66, {{40, 59, 64, 67}, {48, 60, 64, 67}, {43, 59, 62, 67}, {50, 57, 62, 66}}, 12, 5, false},
        {u"ALBUM", 84, {{46, 62, 65, 69}, {43, 58, 62, 67}, {39, 58, 63, 67}, {41, 57, 60, 65}}, 12, 6, false},
        {u"ENDING", 80, {{48, 64, 67, 72}, {43, 62, 67, 71}, {45, 60, 64, 69}, {40, 59, 64, 67}, {41, 57, 60, 65},
                            {48, 60, 64, 67}, {41, 60, 65, 69}, {43, 59, 62, 67}},
            12, 7, true},
    };
    return songs;
}

// Two passes through the progression: pads, bass, an arpeggio and a
// melody that walks the chord tones.
std::vector<std::int16_t> MakeSong(const Song& song)
{
    // Seconds per beat: 60 / 72 ≈ 0.833 s for the first song.
    const double beat = 60.0 / song.tempo;
    // Progressions of four bars or fewer are played twice and longer ones once: four chords give
    // eight bars, and the eight-chord song also gives eight.
    const std::size_t bars = song.chords.size() * (song.chords.size() > 4 ? 1 : 2);
    // Four beats a bar; eight bars at tempo 72 make about 26.7 s.
    Track track(double(bars) * 4 * beat, kMusicRate);
    // All melody and drum draws come from this one generator in order, so adding or reordering a
    // draw changes every later note of the song.
    Random random{song.seed};
    // Index into the chord of the melody's current tone, walked between 1 and 3.
    int previous = 2;
    for (std::size_t bar = 0; bar < bars; ++bar) {
        const auto& chord = song.chords[bar % song.chords.size()];
        const double start = double(bar) * 4 * beat;
        // Pads: the three upper tones are held a whole bar with a slow attack, panned 0, 0.4 and
        // 0.8.
        for (int tone = 1; tone < 4; ++tone)
            track.Note(start, 4 * beat, chord[std::size_t(tone)], 0.10, -0.4 + 0.4 * tone, {1, 0.3, 0.1}, 0.4, 0.6);
        // Bass: the root an octave down, struck on beats one and three.
        track.Note(start, 2 * beat, chord[0] - 12, 0.22, 0, {1, 0.5, 0.2}, 0.02, 0.2);
        track.Note(start + 2 * beat, 2 * beat, chord[0] - 12, 0.18, 0, {1, 0.5, 0.2}, 0.02, 0.2);
        for (int step = 0; step < 8; ++step) {
            // The arpeggio cycles tones 1, 2, 3, 1, 2, 3, 1, 2 over eight eighths, an octave above
            // the chord.
            const int tone = 1 + (step % 3);
            track.Note(start + step * beat / 2, beat / 2, chord[std::size_t(tone)] + 12, 0.05, 0.5, {1, 0.2}, 0.005,
                0.15, 0.4);
        }
        for (int step = 0; step < 4; ++step) {
            // About a quarter of the beats rest.
            if (random.Unit() < 0.25)
                continue;
            // Steps one chord tone up or down, clamped, so from 3 a step up stays at 3.
            previous = std::clamp(previous + (random.Unit() < 0.5 ? -1 : 1), 1, 3);
            // Roughly three notes in ten last two beats; each is cut to 90 % so that consecutive
            // notes separate.
            const double length = random.Unit() < 0.3 ? 2 * beat : beat;
            track.Note(start + step * beat, length * 0.9, chord[std::size_t(previous)] + song.melodyOctave, 0.12,
                -0.2, {1, 0.35, 0.15, 0.05}, 0.02, 0.25, 1.2);
        }
        if (song.drums) {
            for (int eighth = 0; eighth < 8; ++eighth) {
                // Hit positions in frames; at 120 bpm they fall 11025 frames apart.
                const std::size_t at = std::size_t((start + eighth * beat / 2) * kMusicRate);
                // On-beat hits are louder than off-beat ones.
                const double level = eighth % 2 ? 0.02 : 0.035;
                // Each hit is 0.04 s (1764 frames) of noise decaying with a 0.008 s time constant.
                for (std::size_t i = 0; i < std::size_t(0.04 * kMusicRate); ++i) {
                    const double v = random.Signed() * level * std::exp(-double(i) / (0.008 * kMusicRate));
                    track.Add(at + i, v, v);
                }
            }
        }
    }
    // Normalised to the default 0.7 peak.
    return track.Samples();
}

// --- effects ------------------------------------------------------------------------

std::vector<std::int16_t> Mono(const std::vector<std::int16_t>& stereo)
{
    // Halves the sample count of interleaved input; an odd trailing sample is dropped.
    std::vector<std::int16_t> out(stereo.size() / 2);
    // The pair is summed in int so two full-scale samples cannot overflow before halving.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>((int(stereo[i * 2]) + int(stereo[i * 2 + 1])) / 2);
    return out;
}

// Noise through a one-pole low-pass, shaped by `envelope(t)`.
std::vector<std::int16_t> ShapedNoise(double seconds, double smoothing, std::uint32_t seed,
    const std::function<double(double)>& envelope)
{
    Track track(seconds, kEffectRate);
    Random random{seed};
    // Low-pass state: each frame moves it the fraction smoothing towards fresh noise, so 0.3 keeps
    // more hiss and 0.04 leaves a duller rumble.
    double state = 0;
    for (std::size_t i = 0; i < track.Frames(); ++i) {
        state += (random.Signed() - state) * smoothing;
        // The envelope receives time in seconds.
        const double v = state * envelope(double(i) / kEffectRate);
        track.Add(i, v, v);
    }
    // Both channels are equal, so Mono returns the normalised channel unchanged.
    return Mono(track.Samples(0.5));
}

std::vector<std::int16_t> Bells(const std::vector<std::pair<double, int>>& notes, double seconds, double decay)
{
    Track track(seconds, kEffectRate);
    // Each (start, MIDI) pair rings from its start to the end of the clip, with decay as its
    // exponential time constant; the 0.05 s release past the end wraps to the start through
    // Track::Add.
    for (const auto& [start, midi] : notes)
        track.Note(start, seconds - start, midi, 0.3, 0, {1, 0.6, 0.25, 0.15, 0.08}, 0.003, 0.05, decay);
    return Mono(track.Samples(0.6));
}

std::vector<DemoFile> Effects()
{
    // Encodes a mono clip at the effect rate with the 0.3f setting that every encode in this file
    // passes.
    const auto ogg = [](const std::vector<std::int16_t>& mono) {
        return sound::testing::EncodeOggForTest(mono, 1, kEffectRate, 0.3f);
    };
    std::vector<DemoFile> files;
    // MIDI 76 then 72, 0.6 s apart, ringing for 2.2 s.
    files.push_back({u"se/CHIME.ogg", ogg(Bells({{0, 76}, {0.6, 72}}, 2.2, 0.8))});
    files.push_back({u"se/BELL.ogg", ogg(Bells({{0, 76}, {0.5, 72}, {1.0, 74}, {1.5, 67}}, 3.5, 0.9))});
    files.push_back({u"se/INS02.ogg", ogg(Bells({{0, 84}, {0.12, 88}}, 0.7, 0.2))});
    // Waves: a swell every 3 s; wind: two slow swells over 6 s.
    files.push_back({u"se/WAVE.ogg", ogg(ShapedNoise(6, 0.25, 11,
                                          [](double t) { return 0.3 + 0.7 * std::pow(std::sin(kPi * t / 3), 2); }))});
    // Smoothing of 0.04 against the waves' 0.25 makes the wind duller, and its floor is 0.4 rather
    // than 0.3.
    files.push_back({u"se/WIND.ogg", ogg(ShapedNoise(6, 0.04, 12,
                                          [](double t) { return 0.4 + 0.6 * std::pow(std::sin(kPi * t / 3), 2); }))});
    // The train: a rumble with the joints of the rails twice a second.
    files.push_back({u"se/TRAIN.ogg", ogg(ShapedNoise(4, 0.08, 13,
                                           [](double t) {
                                               // Position within each half second; for the first
                                               // 0.06 s the gain adds 1.2, falling linearly to
                                               // zero, so it runs from 1.7 down to the 0.5 floor.
                                               const double joint = std::fmod(t, 0.5);
                                               return 0.5 + (joint < 0.06 ? 1.2 * (1 - joint / 0.06) : 0.0);
                                           }))});
    files.push_back({u"se/STEP.ogg", ogg(ShapedNoise(1.6, 0.3, 14,
                                          [](double t) {
                                              // A footstep every 0.4 s, so four in 1.6 s: a 0.02 s
                                              // exponential fall, cut to silence after 0.08 s.
                                              const double step = std::fmod(t, 0.4);
                                              return step < 0.08 ? std::exp(-step / 0.02) : 0.0;
                                          }))});
    return files;
}

// --- voices --------------------------------------------------------------------------

// A WAVE file's 16-bit mono samples and rate, or nothing.
bool ReadWave(const fs::path& file, std::vector<std::int16_t>& samples, int& rate)
{
    // An unreadable file yields an empty string, which then fails the header check.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto u32 = [&](std::size_t at) {
        // Little-endian 32-bit read; each caller has already checked that four bytes exist at that
        // position.
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    // RIFF, a size and WAVE take the first 12 bytes; the chunks follow.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    std::size_t at = 12;
    int channels = 0, bits = 0;
    // Walks chunk headers made of an id and a 32-bit size; the fmt chunk must come before data for
    // the format check to pass.
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            // Channel count, sample rate and bits per sample sit at offsets 2, 4 and 14 of the fmt
            // body; only the low byte of the two 16-bit fields is read.
            channels = std::uint8_t(bytes[body + 2]);
            rate = static_cast<int>(u32(body + 4));
            bits = std::uint8_t(bytes[body + 14]);
        } else if (id == "data") {
            // Only 16-bit mono is accepted; stereo or 8-bit data returns false.
            if (channels != 1 || bits != 16)
                return false;
            // espeak-ng writes an open-ended size when it streams; take what is there.
            const std::size_t end = std::min(bytes.size(), size == 0xFFFFFFFF ? bytes.size() : body + size);
            // Reads little-endian pairs up to end; a trailing odd byte is ignored.
            for (std::size_t i = body; i + 1 < end; i += 2)
                samples.push_back(static_cast<std::int16_t>(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8));
            // rate may already have been set from the fmt chunk even when false is returned.
            return !samples.empty();
        }
        // Chunks are padded to an even length, so an odd size skips one byte more.
        at = body + size + (size & 1);
    }
    // No data chunk was found.
    return false;
}

// Wraps text in single quotes for a POSIX shell and turns each ' into '\'', which ends the quote,
// adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::int16_t> Speak(const std::string& program, const fs::path& folder, const VoiceLine& line, int& rate)
{
    // The WAVE goes into folder under the line's name, e.g. A0001.wav.
    const fs::path file = folder / (Utf16ToUtf8(line.name) + ".wav");
    // Akari speaks higher than Minato.
    const bool girl = !line.name.empty() && (line.name[0] == u'A' || line.name[0] == u'V');
    // Voice, pitch and speed are chosen from the name; the WAVE path follows -w, and all console
    // output is discarded.
    const std::string command = Quote(program) + " -v " + (girl ? "ja+f3 -p 70" : "ja+m3 -p 40") + " -s 150 -w " +
                                Quote(file.string()) + " " + Quote(line.reading) + " > /dev/null 2>&1";
    std::vector<std::int16_t> samples;
    // A nonzero exit leaves samples empty, and so does a file that ReadWave rejects; either way
    // the caller falls back to Murmur.
    if (std::system(command.c_str()) == 0)
        ReadWave(file, samples, rate);
    // The scratch file is removed whether or not speaking worked; removing a file that was never
    // written just returns false.
    fs::remove(file);
    return samples;
}

// Without a speech program: a murmur that rises and falls a syllable a kana.
std::vector<std::int16_t> Murmur(const VoiceLine& line)
{
    // Length counts the UTF-16 units of the reading, one syllable each.
    const std::u16string kana = Utf8ToUtf16(line.reading);
    const double syllable = 0.13;
    // 0.13 s per kana plus 0.3 s of tail, and at least 0.5 s: ten kana give 1.6 s.
    Track track(std::max(0.5, double(kana.size()) * syllable + 0.3), kEffectRate);
    // Lines starting with A get a pitch base of MIDI 69; all others get 57.
    const bool girl = !line.name.empty() && line.name[0] == u'A';
    const int base = girl ? 69 : 57;
    // Seeded from the length and the voice, so the same line always murmurs the same way.
    Random random{static_cast<std::uint32_t>(kana.size() * 131 + (girl ? 7 : 3))};
    for (std::size_t i = 0; i < kana.size(); ++i) {
        // Punctuation keeps its time slot but stays silent.
        if (kana[i] == u'、' || kana[i] == u'。' || kana[i] == u'！' || kana[i] == u'？')
            continue;
        // Each tone has a random pitch 0 to 4 semitones above the base.
        track.Note(double(i) * syllable, syllable * 0.8, base + int(random.Unit() * 5), 0.3, 0, {1, 0.5, 0.3, 0.2},
            0.02, 0.04);
    }
    return Mono(track.Samples(0.6));
}

} // namespace

std::vector<VoiceLine> ReadVoiceTable(const fs::path& file)
{
    // The reading is everything after the first tab, further tabs included.
    std::ifstream in(file);
    // A missing table is an error, unlike a missing speech program.
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::vector<VoiceLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        const std::size_t tab = text.find('\t');
        // Any other line without a tab stops the read and reports the offending text.
        if (tab == std::string::npos)
            throw std::runtime_error(file.string() + ": a line without a tab: " + text);
        lines.push_back({Utf8ToUtf16(text.substr(0, tab)), text.substr(tab + 1)});
    }
    return lines;
}

std::string FindSpeech()
{
    // Splits PATH on ':' and returns the first espeak-ng that is a regular file with the owner
    // execute bit set; an unset PATH yields empty.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / "espeak-ng";
        // Errors go into error rather than being thrown, so an unreadable folder just fails the
        // test.
        std::error_code error;
        const fs::perms perms = fs::status(candidate, error).permissions();
        // Empty PATH entries are skipped rather than taken as the current folder.
        if (!folder.empty() && fs::is_regular_file(candidate, error) && (perms & fs::perms::owner_exec) != fs::perms::none)
            return candidate.string();
    }
    // Empty tells SoundFiles to use the murmur for every line.
    return {};
}

std::vector<DemoFile> SoundFiles(const std::vector<VoiceLine>& voices, const std::string& speech,
    const fs::path& scratch)
{
    std::vector<DemoFile> files;
    // Music comes first, then effects, then voices.
    for (const Song& song : Songs())
        files.push_back({u"bgm/" + std::u16string(song.name) + u".ogg",
            sound::testing::EncodeOggForTest(MakeSong(song), 2, kMusicRate, 0.3f)});
    for (DemoFile& effect : Effects())
        files.push_back(std::move(effect));
    std::vector<VoiceLine> all = voices;
    // A V_TEST line is appended to every table.
    all.push_back({u"V_TEST", "ぼいすてすとです。"});
    for (const VoiceLine& line : all) {
        // Speak overwrites rate with the WAVE file's own rate when it reads one.
        int rate = kEffectRate;
        std::vector<std::int16_t> samples;
        if (!speech.empty())
            samples = Speak(speech, scratch, line, rate);
        if (samples.empty()) {
            samples = Murmur(line);
            // Reset because a failed Speak may still have taken a rate from the fmt chunk, while
            // the murmur is always made at kEffectRate.
            rate = kEffectRate;
        }
        // Stored as voice/NAME.ogg, at whichever rate the samples came in.
        files.push_back({u"voice/" + line.name + u".ogg", sound::testing::EncodeOggForTest(samples, 1, rate, 0.3f)});
    }
    return files;
}

std::vector<DemoFile> SystemSounds()
{
    const auto wave = [](const std::vector<std::int16_t>& samples) {
        // A 44-byte RIFF/WAVE header, then the samples as little-endian 16-bit values.
        std::vector<std::uint8_t> out(44 + samples.size() * 2);
        const auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[at + std::size_t(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        std::copy_n("RIFF", 4, out.begin());
        // The RIFF size counts everything after its first eight bytes.
        put32(4, static_cast<std::uint32_t>(out.size() - 8));
        std::copy_n("WAVEfmt ", 8, out.begin() + 8);
        // The fmt chunk is 16 bytes: format, channels, rate, byte rate, block align and bits.
        put32(16, 16);
        out[20] = 1;  // PCM
        out[22] = 1;  // mono
        put32(24, kEffectRate);
        // Byte rate is rate × 2 and block align is 2 for one 16-bit channel.
        put32(28, kEffectRate * 2);
        out[32] = 2;
        out[34] = 16;
        std::copy_n("data", 4, out.begin() + 36);
        // The data size in bytes.
        put32(40, static_cast<std::uint32_t>(samples.size() * 2));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            out[44 + i * 2] = static_cast<std::uint8_t>(samples[i]);
            out[45 + i * 2] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) >> 8);
        }
        return out;
    };
    // Short two-note bells of 0.4 s each: 81 rising to 88 for SUBMIT, 76 falling to 69 for CANCEL.
    return {{u"SUBMIT.WAV", wave(Bells({{0, 81}, {0.07, 88}}, 0.4, 0.12))},
        {u"CANCEL.WAV", wave(Bells({{0, 76}, {0.07, 69}}, 0.4, 0.12))}};
}

} // namespace kestrel::demo
