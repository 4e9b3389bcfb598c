/*
 * Reads the settings file into an AppSettings record and writes it back, and holds the
 * process-wide settings, speed state and change bits as function-local statics created on first
 * use. SettingsReader turns one key of the game's section into text, a number or a byte, each with
 * its own rule for empty and negative values. LoadSettings applies these key by key, then reads
 * the engine section directly. SaveSettings loads the existing file first, so keys it does not set
 * survive, then sets every key and replaces the file. The speed tables map menu indices to message
 * factors and automatic waits in both directions.
 */
#include "shell/settings.h"

#include "core/format.h"
#include "core/report.h"
#include "core/text.h"
#include "platform/durable_file.h"
#include "shell/ini_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace kestrel {

namespace {

constexpr std::u16string_view kDefaultFontName = u"ＭＳ 明朝";

// The cast goes through uint32 so a negative value keeps its two's-complement low bits: -1 gives
// 255, and 300 gives 44.
std::uint8_t Low8(std::int32_t value)
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}

// The profile lookup of one key of the game's section.
class SettingsReader {
public:
    explicit SettingsReader(const IniFile& file) : m_file(file) {}

    // A missing key yields `fallback`; a key present with an empty value yields empty text, which
    // the readers below treat separately.
    std::u16string Text(std::u16string_view key, std::u16string_view fallback) const
    {
        return m_file.GetString(kSettingsSection, key, fallback);
    }

    // A number; `empty` when the value was empty (0 characters read).
    std::int32_t Number(std::u16string_view key, std::u16string_view fallback, std::int32_t empty) const
    {
        const std::u16string text = Text(key, fallback);
        // The fallback is text, so a missing key parses the default text while an empty value
        // takes `empty`. Text with no digits parses to 0, not to `empty`.
        return text.empty() ? empty : ParseInteger(text);
    }

    // A number that falls back to `fallback` when empty or negative.
    std::int32_t NonNegative(std::u16string_view key, std::int32_t fallback) const
    {
        // For example, NonNegative(key, 4) gives 4 for a missing, empty or "-2" value, 7 for "7"
        // and 0 for "abc".
        const std::u16string defaultText = Format(u"%d", fallback);
        const std::int32_t value = Number(key, defaultText, fallback);
        return value < 0 ? fallback : value;
    }

    // A byte: negative -> 0, low 8 bits; `empty` for an empty value.
    std::uint8_t Byte(std::u16string_view key, std::u16string_view fallback, std::uint8_t empty) const
    {
        const std::u16string text = Text(key, fallback);
        if (text.empty())
            return empty;
        // The value is clamped before it is cut to a byte: "-3" gives 0, and "300" still gives 44.
        return Low8(std::max(ParseInteger(text), 0));
    }

    // A byte kept as its low 8 bits (negative values included).
    std::uint8_t RawByte(std::u16string_view key, std::u16string_view fallback, std::uint8_t empty) const
    {
        const std::u16string text = Text(key, fallback);
        return text.empty() ? empty : Low8(ParseInteger(text));
    }

private:
    const IniFile& m_file;
};

// "%d,%d,%d,%d": numbers missing from the value count as 0.
std::array<std::uint8_t, 4> ParseColour(std::u16string_view text)
{
    // For example, "10,20" gives {10,20,0,0}. "10 ,20" gives {10,0,0,0} because the comma must
    // follow the digits directly, and "10,x,30" also gives {10,0,0,0}.
    std::array<std::uint8_t, 4> colour{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < colour.size(); ++i) {
        // The scan stops at the first number that cannot be read.
        std::size_t digits = at;
        while (digits < text.size() && (text[digits] == u' ' || text[digits] == u'\t'))
            ++digits;
        if (digits < text.size() && (text[digits] == u'+' || text[digits] == u'-'))
            ++digits;
        if (digits >= text.size() || text[digits] < u'0' || text[digits] > u'9')
            break;
        // ParseInteger reads again from `at`, blanks and sign included; `digits` only finds where
        // the comma must be.
        colour[i] = Low8(ParseInteger(text.substr(at)));
        while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
            ++digits;
        if (digits >= text.size() || text[digits] != u',')
            break;
        at = digits + 1;
    }
    return colour;
}

ScaleMode ParseScale(std::u16string_view text, ScaleMode fallback)
{
    // The names match exactly and are case-sensitive; "Fit" or an empty value takes the fallback.
    if (text == u"fit")
        return ScaleMode::Fit;
    if (text == u"integer")
        return ScaleMode::Integer;
    if (text == u"stretch")
        return ScaleMode::Stretch;
    return fallback;
}

std::u16string_view ScaleName(ScaleMode mode)
{
    switch (mode) {
    case ScaleMode::Integer:
        return u"integer";
    case ScaleMode::Stretch:
        return u"stretch";
    case ScaleMode::Fit:
    // Any other mode value is written as "fit", which ParseScale reads back as Fit.
    default:
        return u"fit";
    }
}

} // namespace

std::u16string_view AppSettings::FontNameView() const
{
    // The view reads up to the first NUL, so it depends on FontName holding one.
    return std::u16string_view(FontName.data());
}

void AppSettings::SetFontName(std::u16string_view name)
{
    // Zeroing first clears the tail of a longer earlier name.
    FontName.fill(0);
    const std::u16string_view kept = TruncateUtf16(name, FontName.size());
    std::copy(kept.begin(), kept.end(), FontName.begin());
}

AppSettings& Settings()
{
    // The record is created on the first call and kept until the program exits; the flags and
    // speeds below work the same way.
    static AppSettings settings;
    return settings;
}

std::uint32_t& SettingsChangedFlags()
{
    static std::uint32_t flags = 0;
    return flags;
}

SpeedState& Speeds()
{
    static SpeedState speeds;
    return speeds;
}

void SetMessageSpeed(std::int32_t index)
{
    if (index < 0 || index >= static_cast<std::int32_t>(kMessageSpeedFactors.size()))
        index = 2;
    // An out-of-range index falls back to 2, which gives factor 200, the same as SpeedState's
    // default.
    Speeds().messageSpeedFactor = kMessageSpeedFactors[static_cast<std::size_t>(index)];
}

std::int32_t GetMessageSpeedIndex()
{
    const auto* found =
        std::find(kMessageSpeedFactors.begin(), kMessageSpeedFactors.end(), Speeds().messageSpeedFactor);
    // This is a reverse lookup: a factor set to a value outside the table reports index 2.
    return found == kMessageSpeedFactors.end() ? 2 : static_cast<std::int32_t>(found - kMessageSpeedFactors.begin());
}

void SetAutoSpeed(std::int32_t index)
{
    if (index < 0 || index >= static_cast<std::int32_t>(kAutoWaits.size()))
        index = 3;
    // An out-of-range index falls back to 3, which gives a 600 ms wait, SpeedState's default.
    Speeds().autoWait = kAutoWaits[static_cast<std::size_t>(index)];
}

std::int32_t GetAutoSpeedIndex()
{
    const auto* found = std::find(kAutoWaits.begin(), kAutoWaits.end(), Speeds().autoWait);
    // A wait that is not in the table reports index 3.
    return found == kAutoWaits.end() ? 3 : static_cast<std::int32_t>(found - kAutoWaits.begin());
}

std::int32_t ParseInteger(std::u16string_view text)
{
    std::size_t i = 0;
    // Blanks are space and tab through carriage return, the characters the C runtime's isspace
    // counts.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Capping at 2^31 keeps the 64-bit value from overflowing on a long run of digits and
        // still lets "-2147483648" come out exact. "99999999999" caps and then clamps to
        // 2147483647.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            value = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    }
    if (negative)
        value = -value;
    // With no digits the value stays 0, so "-" or "x" give 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max()));
}

std::u16string LoadSettings(const std::filesystem::path& path, AppSettings& settings, SettingsFile* state)
{
    IniFile file;
    const IniFile::LoadResult loaded = file.Load(path);
    // `state` is optional; a null pointer skips the report.
    if (state) {
        *state = loaded == IniFile::LoadResult::Loaded    ? SettingsFile::Read
            : loaded == IniFile::LoadResult::Missing ? SettingsFile::Missing
                                                     : SettingsFile::Damaged;
    }
    // Loading goes on after a damaged file, and every read below has a fallback.
    if (loaded == IniFile::LoadResult::Damaged)
        DebugOutput(Format(u"settings: %s cannot be read; the defaults are used and the file is rewritten at exit",
            path.u16string()));

    const SettingsReader read(file);
    // Only an exact "1" means full screen. The fallback "2" and any other value give 0, so a
    // missing key starts the game windowed.
    settings.FullScreen = read.Text(u"FullScreen", u"2") == u"1" ? 1 : 0;
    // These are raw bytes, so "-1" reads as 255, although SaveSettings writes these three back as
    // 0 or 1.
    settings.DisplaySpeed = read.RawByte(u"DisplaySpeed", u"0", 0);
    settings.TextSkip1 = read.RawByte(u"TextSkip1", u"1", 1);
    settings.TextSkip2 = read.RawByte(u"TextSkip2", u"1", 1);
    const std::u16string colour = read.Text(u"BaseColor", u"64,64,240,160");
    // An empty value takes the default colour; a malformed one gives ParseColour's partial result
    // with zeros.
    settings.BaseColor = colour.empty() ? std::array<std::uint8_t, 4>{64, 64, 240, 160} : ParseColour(colour);
    const std::u16string font = read.Text(u"FontName", kDefaultFontName);
    settings.SetFontName(font.empty() ? kDefaultFontName : std::u16string_view(font));
    settings.EnableVoice = read.Byte(u"EnableVoice", u"1", 1);
    settings.EnableBgm = read.Byte(u"EnableBgm", u"1", 1);
    settings.EnableSe = read.Byte(u"EnableSe", u"1", 1);
    settings.MainVolume = read.Byte(u"MainVolume", u"50", 50);
    settings.BgmVolume = read.Byte(u"BgmVolume", u"50", 50);
    settings.VoiceVolume = read.Byte(u"VoiceVolume", u"50", 50);
    settings.SeVolume = read.Byte(u"SeVolume", u"50", 50);
    settings.SkipFrame = read.NonNegative(u"SkipFrame", 1);
    settings.RefreshRate = read.NonNegative(u"RefreshRate", 0);
    settings.SoundFreq = read.NonNegative(u"SoundFreq", 0);
    settings.SoundPriority = read.NonNegative(u"SoundPriority", 0);
    // NonNegative runs first, so "-2" gives 4, while "0" gives 1 and "40" gives 16.
    settings.StreamSize = std::clamp(read.NonNegative(u"StreamSize", 4), kMinStreamSize, kMaxStreamSize);
    // These two are stored as indices into the speed tables; nothing here passes them to
    // SetMessageSpeed or SetAutoSpeed.
    settings.MessageWait = read.NonNegative(u"MessageWait", 2);
    settings.MessageSkip = read.NonNegative(u"MessageSkip", 3);
    settings.Scale = ParseScale(file.GetString(kEngineSection, u"Scale", u"fit"), ScaleMode::Fit);
    const std::u16string goBack = file.GetString(kEngineSection, u"GoBackPages", u"");
    // A missing or empty value gives 100. Anything else is clamped to 0 to 1000, so "abc" parses
    // to 0 and turns going back off.
    settings.GoBackPages = goBack.empty() ? kDefaultGoBackPages : std::clamp(ParseInteger(goBack), 0, kMostGoBackPages);
    const PadMapping padDefaults = DefaultPadMapping();
    for (std::size_t i = 0; i < kPadBindings; ++i) {
        // The fallback is the default binding's text, so a missing key gives the default. An
        // unreadable value also falls back through value_or, while an empty value parses to no
        // binding and unbinds the button.
        const std::u16string text = file.GetString(kEngineSection, PadBindingKey(i), PadBindingText(padDefaults[i]));
        settings.Pad[i] = ParsePadBinding(text).value_or(padDefaults[i]);
    }
    // Options is returned, not stored in the record; SaveSettings does not write it, so the file
    // on disk keeps it.
    return read.Text(u"Options", u"");
}

bool SaveSettings(const std::filesystem::path& path, const AppSettings& settings, bool fullScreen)
{
    IniFile file;
    // Loading first keeps the sections and keys that this function never sets.
    if (file.Load(path) == IniFile::LoadResult::Damaged) {
        // The damaged text is kept for whoever wants to look at it; the new
        // file holds the settings alone.
        std::filesystem::path kept = path;
        kept += ".damaged";
        std::error_code ignored;
        // A failed copy is ignored, and the save goes ahead either way.
        std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ignored);
        // Parsing empty text drops the damaged contents, so the new file holds only what is set
        // below.
        file.Parse("");
    }
    auto put = [&](std::u16string_view key, std::u16string_view value) { file.SetString(kSettingsSection, key, value); };
    auto number = [&](std::u16string_view key, std::int32_t value) { put(key, Format(u"%d", value)); };
    // Any non-zero byte is written as 1.
    auto flag = [&](std::u16string_view key, std::uint8_t value) { put(key, value ? u"1" : u"0"); };

    // The value comes from the parameter, not from settings.FullScreen.
    put(u"FullScreen", fullScreen ? u"1" : u"0");
    flag(u"DisplaySpeed", settings.DisplaySpeed);
    flag(u"TextSkip1", settings.TextSkip1);
    flag(u"TextSkip2", settings.TextSkip2);
    put(u"BaseColor", Format(u"%d,%d,%d,%d", settings.BaseColor[0], settings.BaseColor[1], settings.BaseColor[2],
                          settings.BaseColor[3]));
    put(u"FontName", settings.FontNameView());
    number(u"EnableVoice", settings.EnableVoice);
    number(u"EnableBgm", settings.EnableBgm);
    number(u"EnableSe", settings.EnableSe);
    number(u"MainVolume", settings.MainVolume);
    number(u"BgmVolume", settings.BgmVolume);
    number(u"VoiceVolume", settings.VoiceVolume);
    number(u"SeVolume", settings.SeVolume);
    number(u"SkipFrame", settings.SkipFrame);
    number(u"RefreshRate", settings.RefreshRate);
    number(u"SoundFreq", settings.SoundFreq);
    number(u"SoundPriority", settings.SoundPriority);
    number(u"StreamSize", settings.StreamSize);
    // These two keys come from the live speed state, not from settings.MessageWait and
    // settings.MessageSkip.
    number(u"MessageWait", GetMessageSpeedIndex());
    number(u"MessageSkip", GetAutoSpeedIndex());
    file.SetString(kEngineSection, u"Scale", ScaleName(settings.Scale));
    file.SetString(kEngineSection, u"GoBackPages", Format(u"%d", settings.GoBackPages));
    for (std::size_t i = 0; i < kPadBindings; ++i)
        file.SetString(kEngineSection, PadBindingKey(i), PadBindingText(settings.Pad[i]));
    // Told once while writes keep failing.
    static bool failureTold = false;
    std::string reason;
    if (!file.Save(path, &reason)) {
        const std::u16string why = Utf8ToUtf16(reason);
        DebugOutput(Format(u"settings: %s cannot be written (%s); the old file is kept", path.u16string(), why));
        if (!failureTold) {
            failureTold = true;
            MessageBoxRequest box;
            box.caption = u"設定";
            // Only the last step (flushing the folder) fails after the new
            // file took the old one's place.
            const bool replaced = reason.starts_with(ReplaceStepName(ReplaceStep::SyncFolder));
            // The text chosen tells the player whether the new file is already in place.
            box.text = Format(replaced ? u"設定は書き込みましたが、ディスクに残ったことを確かめられませんでした。\n%s\n(%s)"
                                       : u"設定を保存できませんでした。前の設定ファイルはそのまま残っています。\n%s\n(%s)",
                path.u16string(), why);
            box.icon = MessageBoxIcon::Warning;
            ShowMessageBox(box);
        }
        // A failure returns false whether or not the box was shown.
        return false;
    }
    // A success clears the flag, so the next failed write shows the box again.
    failureTold = false;
    return true;
}

std::int32_t VolumeToAttenuation(std::int32_t level)
{
    // Example: 128 gives 1000 x log10(0.502), about -299.3, truncated to -299. Level 1 gives about
    // -2406, so only 0 and below reach -10000.
    if (level <= 0)
        return -10000;
    if (level >= 255)
        return 0;
    return static_cast<std::int32_t>(1000.0 * std::log10(static_cast<double>(level) / 255.0));
}

std::int32_t MasterLevel(std::int32_t setting)
{
    // Integer division truncates: 50 gives 127, and 100 gives 255.
    return setting * 255 / 100;
}

std::int32_t VoiceLevel(std::int32_t setting)
{
    return setting * 255 / 100;
}

std::int32_t MusicOrEffectLevel(std::int32_t setting)
{
    // Each division truncates in turn: 50 gives 127 and then 12, and 100 gives 25, which
    // VolumeToAttenuation turns into -1008.
    return setting * 255 / 100 / 10;
}

} // namespace kestrel
