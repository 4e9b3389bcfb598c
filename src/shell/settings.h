// The player's settings: the record every part of the game reads, the
// settings file it is read from and written back to, and the tables of the
// message and automatic-advance speeds.
//
// The file is kestrel.ini in the user data folder; the game's keys live in
// section "kestrel", read once before the window exists and written once at
// the end of a normal run. Keys of this engine's own (the scaling of the
// window) live in section "engine", so the game's section keeps exactly its
// own keys in its own order.
#pragma once

#include "platform/platform.h"
#include "shell/pad_mapping.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::u16string_view kSettingsSection = u"kestrel";
inline constexpr std::u16string_view kEngineSection = u"engine";
inline constexpr std::u16string_view kSettingsFileName = u"kestrel.ini";

using platform::ScaleMode;

// GoBackPages: its value when the key is missing, and its most. A kept page
// costs about a kilobyte.
inline constexpr std::int32_t kDefaultGoBackPages = 100;
inline constexpr std::int32_t kMostGoBackPages = 1000;

struct AppSettings {
    // The first block is copied as one unit by the system settings dialog.
    std::uint8_t FullScreen = 0;
    std::uint8_t DisplaySpeed = 0;
    std::uint8_t TextSkip1 = 1;
    std::uint8_t TextSkip2 = 1;
    std::array<std::uint8_t, 4> BaseColor{64, 64, 240, 160}; // red, green, blue, opacity
    std::array<char16_t, 32> FontName{};                     // NUL-terminated, at most 31 characters
    std::uint8_t EnableVoice = 1;
    std::uint8_t EnableBgm = 1;
    std::uint8_t EnableSe = 1;
    std::uint8_t MainVolume = 50;
    std::uint8_t BgmVolume = 50;
    std::uint8_t VoiceVolume = 50;
    std::uint8_t SeVolume = 50;

    std::int32_t MessageWait = 2;
    std::int32_t MessageSkip = 3;
    // Seconds of sound a stream's buffer holds, kMinStreamSize to
    // kMaxStreamSize (negative: 4).
    std::int32_t StreamSize = 4;
    std::int32_t SkipFrame = 1;
    std::int32_t RefreshRate = 0;
    std::int32_t SoundFreq = 0;
    std::int32_t SoundPriority = 0;

    // The engine's own (section "engine").
    ScaleMode Scale = ScaleMode::Fit;
    // How many pages the player can go back (0: going back is off).
    std::int32_t GoBackPages = kDefaultGoBackPages;
    // What the game controller's buttons mean (PadA=RETURN ...).
    PadMapping Pad = DefaultPadMapping();

    std::u16string_view FontNameView() const;
    void SetFontName(std::u16string_view name); // cut to 31 characters
};

// StreamSize's range. A buffer of 0 seconds never plays; past 16 a stream
// costs megabytes a channel (at 44.1 kHz stereo, 176 KB a second, times four
// channels) and starts later, for nothing a player hears.
inline constexpr std::int32_t kMinStreamSize = 1;
inline constexpr std::int32_t kMaxStreamSize = 16;

// The process-wide record (main thread).
AppSettings& Settings();

// Run-time values derived from the speed indices (not stored under keys).
struct SpeedState {
    std::int32_t messageSpeedFactor = 200; // percent of the text's own timing
    std::int32_t autoWait = 600;           // milliseconds before the next page in automatic mode
};
SpeedState& Speeds();

// The message speed table: index 0-3 -> factor, and the menu items.
inline constexpr std::array<std::int32_t, 4> kMessageSpeedFactors{0, 50, 200, 400};
inline constexpr std::array<std::int32_t, 4> kMessageSpeedMenuItems{40020, 40019, 40018, 40017};
// The automatic-advance table: index 0-4 -> wait, and the menu items.
inline constexpr std::array<std::int32_t, 5> kAutoWaits{0, 1, 100, 600, 1000};
inline constexpr std::array<std::int32_t, 5> kAutoSpeedMenuItems{40021, 40025, 40024, 40023, 40022};

// What the settings dialogs changed, for the drawing and message code: a
// process-wide set of bits that each reader clears once it has acted.
inline constexpr std::uint32_t kChangedDisplaySpeed = 0x02;
inline constexpr std::uint32_t kChangedTextSkip1 = 0x04;
inline constexpr std::uint32_t kChangedTextSkip2 = 0x08;
inline constexpr std::uint32_t kChangedFontName = 0x10; // all text must be drawn again
std::uint32_t& SettingsChangedFlags();

// Index outside the table: the default entry (2 and 3).
void SetMessageSpeed(std::int32_t index);
std::int32_t GetMessageSpeedIndex();
void SetAutoSpeed(std::int32_t index);
std::int32_t GetAutoSpeedIndex();

// Whether the file could be used; a damaged one is replaced whole at exit.
enum class SettingsFile { Read, Missing, Damaged };

// Reads every key into the record (defaults for what is missing) and
// returns the Options value (empty when there is none). `state` tells what
// was found.
std::u16string LoadSettings(const std::filesystem::path& path, AppSettings& settings, SettingsFile* state = nullptr);
// Writes every key but Options, in the order of the game, keeping the rest
// of the file. `fullScreen` is how the display ended the run. A damaged file
// is replaced whole, its old contents kept beside it as kestrel.ini.damaged.
// The file is replaced durably: a failure or a crash leaves the old file or
// the new one. A failure is told to the player in a box once, until a write
// works again; false then.
bool SaveSettings(const std::filesystem::path& path, const AppSettings& settings, bool fullScreen);

// A volume level 0-255 as an attenuation in 1/100 dB: 0 and below give
// -10000 (silence), 255 and above 0; otherwise 1000 x log10(level / 255),
// truncated toward zero.
std::int32_t VolumeToAttenuation(std::int32_t level);
// The level of a 0-100 setting: master and voice setting x 255 / 100, music
// and effects a tenth of that.
std::int32_t MasterLevel(std::int32_t setting);
std::int32_t VoiceLevel(std::int32_t setting);
std::int32_t MusicOrEffectLevel(std::int32_t setting);

// The C runtime's wide integer conversion: leading blanks, a sign, digits;
// the rest ignored; no digits give 0. Values beyond 32 bits saturate.
std::int32_t ParseInteger(std::u16string_view text);

} // namespace kestrel
