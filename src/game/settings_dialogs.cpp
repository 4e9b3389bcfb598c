/*
 * Provides three modal dialogs that edit a copy of the application settings (display and text
 * options, sound switches and volumes, and the hero's name), plus the functions that push sound
 * settings to the streams. Each Show function copies the global settings, runs its dialog, and on
 * result 1 writes the copy back. It then raises change flags, toggles the display, or re-applies
 * only the sound levels that differ. The sound dialog changes levels while its sliders move, so a
 * cancel re-applies the stored settings. The name dialog writes straight to the hero names, and
 * only after both parts are non-empty and drawable in the current font.
 */
#include "game/settings_dialogs.h"

#include "core/format.h"
#include "core/report.h"
#include "dxdraw/text.h"
#include "game/game_group.h"
#include "game/game_sound.h"
#include "message/message_view.h"
#include "script/runtime.h"
#include "shell/frame.h"
#include "sound/sound_device.h"
#include "sound/stream.h"

#include <algorithm>

namespace TextScript {

using kestrel::platform::ControlKind;
using kestrel::platform::DialogControl;
using kestrel::platform::MakeControl;
using kestrel::platform::Notification;
namespace platform = kestrel::platform;

namespace {

// System dialog (113).
constexpr std::int32_t kWindowed = 1028;
constexpr std::int32_t kFullScreen = 1029;
constexpr std::int32_t kNormalSpeed = 1030;
constexpr std::int32_t kFastSpeed = 1031;
constexpr std::int32_t kRed = 1032;
// kRed through kOpacity are four consecutive ids, 1032 to 1035, for red, green, blue and opacity;
// loops address them as kRed + i.
constexpr std::int32_t kOpacity = 1035;
constexpr std::int32_t kDefaultColour = 1036;
constexpr std::int32_t kFont = 1037;
constexpr std::int32_t kSkipUnread = 1043;
constexpr std::int32_t kStopAtMenus = 1044;
constexpr std::int32_t kPreview = 1045;
constexpr std::int32_t kPreviewSize = 48;
constexpr std::int32_t kPreviewSquare = 12; // the black and white squares behind the colour
// Sound dialog (115).
constexpr std::int32_t kVoiceOn = 1046;
// Each switch has two radio ids, on at kVoiceOn + 2i and off at the next id, which is why music
// and effects start at 1048 and 1050.
constexpr std::int32_t kMusicOn = 1048;
constexpr std::int32_t kEffectsOn = 1050;
// The volume sliders run from 1052 to 1055 in the order master, music, voice, effect, matching the
// field array in SoundSettingsDialog::OnCommand.
constexpr std::int32_t kMasterVolume = 1052;
constexpr std::int32_t kMusicVolume = 1053;
constexpr std::int32_t kVoiceVolume = 1054;
constexpr std::int32_t kEffectVolume = 1055;
constexpr std::int32_t kVoiceTest = 1056;
constexpr std::int32_t kEffectTest = 1057;
// Name dialog (116).
constexpr std::int32_t kFamilyName = 1061;
constexpr std::int32_t kGivenName = 1062;
// Accepted names are cut to 63 UTF-16 units.
constexpr std::size_t kNameUnits = 63;

// Radios with the same group number form one exclusive set.
DialogControl Radio(std::int32_t id, std::u16string label, std::int32_t group, bool sameLine)
{
    DialogControl control = MakeControl(id, ControlKind::Radio, std::move(label), sameLine);
    control.group = group;
    return control;
}

DialogControl Slider(std::int32_t id, std::u16string label, std::int32_t maximum, std::int32_t page, bool vertical,
    bool sameLine)
{
    DialogControl control = MakeControl(id, ControlKind::Slider, std::move(label), sameLine);
    control.maximum = maximum;
    control.pageSize = page;
    control.vertical = vertical;
    return control;
}

void AddOkCancel(platform::Dialog& dialog)
{
    DialogControl ok = MakeControl(platform::kIdOk, ControlKind::Button, u"OK");
    ok.isDefault = true;
    dialog.Add(ok);
    dialog.Add(MakeControl(platform::kIdCancel, ControlKind::Button, u"ｷｬﾝｾﾙ", true));
}

// Converts a level to attenuation and applies it to the stream keyed by the channel.
void SetStream(std::int32_t channel, std::int32_t level)
{
    kestrel::sound::SetStreamVolume(kestrel::sound::ChannelKey(channel), kestrel::VolumeToAttenuation(level));
}

// Each level is 0 when its switch is off in the given settings, so a moving slider stays silent
// for a sound that is switched off.
std::int32_t MusicLevel(const kestrel::AppSettings& s)
{
    return s.EnableBgm ? kestrel::MusicOrEffectLevel(s.BgmVolume) : 0;
}
std::int32_t VoiceLevelOf(const kestrel::AppSettings& s)
{
    return s.EnableVoice ? kestrel::VoiceLevel(s.VoiceVolume) : 0;
}
std::int32_t EffectLevel(const kestrel::AppSettings& s)
{
    return s.EnableSe ? kestrel::MusicOrEffectLevel(s.SeVolume) : 0;
}

} // namespace

// --- levels ---------------------------------------------------------------

void ApplyVoiceSwitch(bool on)
{
    // The switch functions read volumes from the global settings, so callers must store new
    // settings before calling them.
    SetStream(kVoiceChannel, on ? kestrel::VoiceLevel(kestrel::Settings().VoiceVolume) : 0);
}

void ApplyMusicSwitch(bool on)
{
    SetStream(kMusicChannel, on ? kestrel::MusicOrEffectLevel(kestrel::Settings().BgmVolume) : 0);
}

void ApplyEffectSwitch(bool on)
{
    // Both effect channels always share one level.
    const std::int32_t level = on ? kestrel::MusicOrEffectLevel(kestrel::Settings().SeVolume) : 0;
    SetStream(kEffectChannel1, level);
    SetStream(kEffectChannel2, level);
}

void ApplyMasterVolume()
{
    kestrel::sound::SetMasterVolume(kestrel::VolumeToAttenuation(kestrel::MasterLevel(kestrel::Settings().MainVolume)));
}

void ApplyAllSoundSettings()
{
    // Sets the master volume and every stream back to the stored settings.
    const kestrel::AppSettings& s = kestrel::Settings();
    ApplyMasterVolume();
    ApplyMusicSwitch(s.EnableBgm != 0);
    ApplyVoiceSwitch(s.EnableVoice != 0);
    ApplyEffectSwitch(s.EnableSe != 0);
}

// --- system ----------------------------------------------------------------

std::vector<std::u16string> FontChoices(const std::vector<std::u16string>& installed)
{
    // The two names games are written with come first: they stand for the
    // installed Mincho and Gothic faces.
    std::vector<std::u16string> choices{std::u16string(kDefaultFont), u"ＭＳ ゴシック"};
    // Installed faces are appended in their own order, skipping any name already listed, so the
    // two written names appear once and kDefaultFont is always at index 0.
    for (const std::u16string& face : installed) {
        if (std::find(choices.begin(), choices.end(), face) == choices.end())
            choices.push_back(face);
    }
    return choices;
}

SystemSettingsDialog::SystemSettingsDialog(kestrel::AppSettings& copy, const std::vector<std::u16string>& fonts)
    : Dialog(kSystemDialogId, u"システム設定"), m_copy(copy), m_fonts(FontChoices(fonts))
{
    Add(MakeControl(0, ControlKind::Text, u"画面モード"));
    // Groups 1 and 2 keep the screen-mode radios apart from the speed radios.
    Add(Radio(kWindowed, u"ウィンドウ", 1, false));
    Add(Radio(kFullScreen, u"フルスクリーン", 1, true));
    Add(MakeControl(0, ControlKind::Text, u"描画速度"));
    Add(Radio(kNormalSpeed, u"通常", 2, false));
    Add(Radio(kFastSpeed, u"高速", 2, true));
    Add(MakeControl(0, ControlKind::Text, u"文字背景色"));
    const char16_t* names[] = {u"R", u"G", u"B", u"透過"};
    for (std::int32_t i = 0; i < 4; ++i)
        Add(Slider(kRed + i, names[i], 255, 16, true, i > 0));
    Add(MakeControl(kPreview, ControlKind::Picture, {}, true));
    Add(MakeControl(kDefaultColour, ControlKind::Button, u"Default"));
    Add(MakeControl(0, ControlKind::Text, u"フォント"));
    Add(MakeControl(kFont, ControlKind::ComboBox));
    Add(MakeControl(kSkipUnread, ControlKind::CheckBox, u"未読でスキップ等を止める"));
    Add(MakeControl(kStopAtMenus, ControlKind::CheckBox, u"選択時にスキップ等を解除"));
    AddOkCancel(*this);
}

void SystemSettingsDialog::OnInit()
{
    Control(kWindowed)->value = m_copy.FullScreen == 0;
    Control(kFullScreen)->value = m_copy.FullScreen != 0;
    // Any speed value other than 1 shows as normal.
    Control(kNormalSpeed)->value = m_copy.DisplaySpeed != 1;
    Control(kFastSpeed)->value = m_copy.DisplaySpeed == 1;
    Control(kSkipUnread)->value = m_copy.TextSkip1 != 0;
    Control(kStopAtMenus)->value = m_copy.TextSkip2 != 0;
    for (std::int32_t i = 0; i < 4; ++i)
        Control(kRed + i)->value = m_copy.BaseColor[static_cast<std::size_t>(i)];
    FillPreview();
    DialogControl* font = Control(kFont);
    font->items = m_fonts;
    // A stored font that is not listed falls back to kDefaultFont, which FontChoices always
    // includes, so the index never points past the end.
    auto found = std::find(m_fonts.begin(), m_fonts.end(), m_copy.FontNameView());
    if (found == m_fonts.end())
        found = std::find(m_fonts.begin(), m_fonts.end(), kDefaultFont);
    font->value = static_cast<std::int32_t>(found - m_fonts.begin());
}

std::array<std::uint8_t, 4> SystemSettingsDialog::Colour() const
{
    std::array<std::uint8_t, 4> colour{};
    for (std::int32_t i = 0; i < 4; ++i)
        colour[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Control(kRed + i)->value);
    return colour;
}

void SystemSettingsDialog::FillPreview()
{
    // The colour as the message window shows it over the game: at its
    // opacity L, over squares of black and white, each channel
    // s * L / 256 + d * (256 - L) / 256 as the window's blend makes it.
    const std::array<std::uint8_t, 4> c = Colour();
    const std::int32_t level = c[3];
    const auto over = [&](std::uint8_t s, std::int32_t d) {
        // Integer mixing at opacity 160, for example: a channel of 32 over white gives 32*160/256
        // + 255*96/256 = 20 + 95 = 115, and over black gives 20.
        return static_cast<std::uint8_t>(s * level / 256 + d * (256 - level) / 256);
    };
    std::vector<std::uint8_t> pixels(std::size_t(kPreviewSize) * kPreviewSize * 4);
    for (std::int32_t y = 0; y < kPreviewSize; ++y) {
        for (std::int32_t x = 0; x < kPreviewSize; ++x) {
            // The squares alternate every 12 pixels, so the 48-pixel preview is a 4 by 4 board;
            // ground 0 or 255 is the black or white under the colour.
            const std::int32_t ground = ((x / kPreviewSquare + y / kPreviewSquare) % 2) ? 255 : 0;
            std::uint8_t* p = &pixels[(std::size_t(y) * kPreviewSize + std::size_t(x)) * 4];
            // Each preview pixel is fully opaque; the opacity slider is already mixed into the
            // colour channels.
            p[0] = over(c[0], ground), p[1] = over(c[1], ground), p[2] = over(c[2], ground), p[3] = 0xFF;
        }
    }
    SetPicture(kPreview, kPreviewSize, kPreviewSize, std::move(pixels));
}

void SystemSettingsDialog::OnCommand(std::int32_t id, Notification notification)
{
    // Moving any of the four colour sliders redraws the preview; the settings copy is written only
    // on OK.
    if (id >= kRed && id <= kOpacity && notification == Notification::ValueChanged) {
        FillPreview();
        return;
    }
    if (notification != Notification::Clicked)
        return;
    switch (id) {
    case kDefaultColour: {
        // The default colour is red 32, green 32, blue 240, opacity 160.
        const std::array<std::int32_t, 4> defaults{32, 32, 240, 160};
        for (std::int32_t i = 0; i < 4; ++i)
            Control(kRed + i)->value = defaults[static_cast<std::size_t>(i)];
        FillPreview();
        return;
    }
    case platform::kIdOk: {
        m_copy.FullScreen = Control(kWindowed)->value ? 0 : 1;
        m_copy.DisplaySpeed = Control(kNormalSpeed)->value ? 0 : 1;
        m_copy.TextSkip1 = Control(kSkipUnread)->value ? 1 : 0;
        m_copy.TextSkip2 = Control(kStopAtMenus)->value ? 1 : 0;
        m_copy.BaseColor = Colour();
        const DialogControl* font = Control(kFont);
        // An invalid combo selection stores kDefaultFont.
        m_copy.SetFontName(font->value >= 0 && font->value < static_cast<std::int32_t>(font->items.size())
                ? std::u16string_view(font->items[static_cast<std::size_t>(font->value)])
                : kDefaultFont);
        // Result 1 marks acceptance; ShowSystemSettings applies the copy only for that result.
        EndDialog(1);
        return;
    }
    case platform::kIdCancel:
        EndDialog(-1);
        return;
    default:
        return;
    }
}

bool ShowSystemSettings(DisplayControl& display, const std::vector<std::u16string>& fonts)
{
    kestrel::AppSettings& settings = kestrel::Settings();
    // The stored mode is first made to match the real window, so the toggle below fires only when
    // the player chose a different mode.
    settings.FullScreen = display.IsWindowed() ? 0 : 1;
    kestrel::AppSettings copy = settings;
    SystemSettingsDialog dialog(copy, fonts);
    if (kestrel::RunDialog(dialog) != 1)
        return false;
    // These flags are read and cleared elsewhere; the choice menu, for one, redraws with the new
    // font when kChangedFontName is set.
    std::uint32_t& changed = kestrel::SettingsChangedFlags();
    if (copy.DisplaySpeed != settings.DisplaySpeed)
        changed |= kestrel::kChangedDisplaySpeed;
    if (copy.TextSkip1 != settings.TextSkip1)
        changed |= kestrel::kChangedTextSkip1;
    if (copy.TextSkip2 != settings.TextSkip2)
        changed |= kestrel::kChangedTextSkip2;
    if (copy.FontNameView() != settings.FontNameView())
        changed |= kestrel::kChangedFontName;
    // Both differences are measured before the copy replaces the settings.
    const bool toggle = copy.FullScreen != settings.FullScreen;
    const bool colour = copy.BaseColor != settings.BaseColor;
    settings = copy;
    if (toggle)
        display.ToggleFullScreen();
    if (colour) {
        // The new colour is applied at once only to a running game group that has a screen.
        if (auto* group = dynamic_cast<ScriptStateGroup_App*>(Globals().runningGroup); group && group->Screen())
            group->Screen()->Window().ApplyBaseColour();
    }
    return true;
}

// --- sound -------------------------------------------------------------------

SoundSettingsDialog::SoundSettingsDialog(kestrel::AppSettings& copy, kestrel::IArchive* sound)
    : Dialog(kSoundDialogId, u"サウンド設定"), m_copy(copy), m_sound(sound)
{
    const char16_t* switches[] = {u"ボイス", u"BGM", u"効果音"};
    for (std::int32_t i = 0; i < 3; ++i) {
        Add(MakeControl(0, ControlKind::Text, switches[i]));
        // Each switch gets an on/off radio pair as its own group, numbered 1 to 3.
        Add(Radio(kVoiceOn + 2 * i, u"あり", i + 1, true));
        Add(Radio(kVoiceOn + 2 * i + 1, u"なし", i + 1, true));
    }
    const char16_t* volumes[] = {u"全体音量", u"BGM", u"ボイス", u"効果音"};
    for (std::int32_t i = 0; i < 4; ++i)
        Add(Slider(kMasterVolume + i, volumes[i], 100, 10, false, false));
    Add(MakeControl(kVoiceTest, ControlKind::Button, u"ボイス"));
    Add(MakeControl(kEffectTest, ControlKind::Button, u"効果音", true));
    AddOkCancel(*this);
}

void SoundSettingsDialog::OnInit()
{
    // The order voice, music, effects matches the order of the radio id pairs.
    const std::uint8_t on[3] = {m_copy.EnableVoice, m_copy.EnableBgm, m_copy.EnableSe};
    for (std::int32_t i = 0; i < 3; ++i) {
        Control(kVoiceOn + 2 * i)->value = on[i] != 0;
        Control(kVoiceOn + 2 * i + 1)->value = on[i] == 0;
    }
    Control(kMasterVolume)->value = m_copy.MainVolume;
    Control(kMusicVolume)->value = m_copy.BgmVolume;
    Control(kVoiceVolume)->value = m_copy.VoiceVolume;
    Control(kEffectVolume)->value = m_copy.SeVolume;
}

// Applies levels from the copy while the slider moves. The copy's switch flags still hold the
// stored values, because the radios are read only on OK.
void SoundSettingsDialog::ApplyLevel(std::int32_t slider)
{
    switch (slider) {
    case kMasterVolume:
        kestrel::sound::SetMasterVolume(kestrel::VolumeToAttenuation(kestrel::MasterLevel(m_copy.MainVolume)));
        break;
    case kMusicVolume:
        SetStream(kMusicChannel, MusicLevel(m_copy));
        break;
    case kVoiceVolume:
        SetStream(kVoiceChannel, VoiceLevelOf(m_copy));
        break;
    // The effect volume slider is handled here and sets both effect channels.
    default:
        SetStream(kEffectChannel1, EffectLevel(m_copy));
        SetStream(kEffectChannel2, EffectLevel(m_copy));
        break;
    }
}

void SoundSettingsDialog::OnCommand(std::int32_t id, Notification notification)
{
    if (id >= kMasterVolume && id <= kEffectVolume && notification == Notification::ValueChanged) {
        const auto value = static_cast<std::uint8_t>(Control(id)->value);
        // The slider id minus kMasterVolume indexes this array; for example, 1054 gives 2, the
        // voice volume.
        std::uint8_t* fields[] = {&m_copy.MainVolume, &m_copy.BgmVolume, &m_copy.VoiceVolume, &m_copy.SeVolume};
        *fields[id - kMasterVolume] = value;
        ApplyLevel(id);
        return;
    }
    if (notification != Notification::Clicked)
        return;
    switch (id) {
    case kVoiceTest: {
        StopSoundChannel(kVoiceChannel);
        if (!(IsChannelPlaying(kVoiceChannel) && Game().channels[kVoiceChannel].name == u"V_TEST")) {
            // As if voices were on, at the stored volume.
            const std::int32_t volume =
                kestrel::VolumeToAttenuation(kestrel::VoiceLevel(kestrel::Settings().VoiceVolume));
            // The test voice starts at the stored voice volume, and the stream is then set to the
            // slider's level from the copy.
            kestrel::sound::PlayStream(m_sound, u"voice/V_TEST.ogg", kVoiceChannel, false, kestrel::sound::kNormalPitch,
                volume, 0);
            // The channel table records the test voice's name and volume as the sound on the voice
            // channel.
            Game().channels[kVoiceChannel] = {u"V_TEST", volume};
        }
        SetStream(kVoiceChannel, kestrel::VoiceLevel(m_copy.VoiceVolume));
        return;
    }
    case kEffectTest: {
        // While effect 1 loops, the test plays on the second channel so the loop keeps playing.
        const std::int32_t channel = Game().scenes.effect1.kind == kEffectLooping ? kEffectChannel2 : kEffectChannel1;
        PlayEffect(m_sound, channel, u"INS02", false);
        SetStream(channel, EffectLevel(m_copy));
        return;
    }
    case platform::kIdOk:
        // Only the "on" radio of each pair is read; its partner is its complement in the same
        // group.
        m_copy.EnableVoice = Control(kVoiceOn)->value ? 1 : 0;
        m_copy.EnableBgm = Control(kMusicOn)->value ? 1 : 0;
        m_copy.EnableSe = Control(kEffectsOn)->value ? 1 : 0;
        EndDialog(1);
        return;
    case platform::kIdCancel:
        EndDialog(-1);
        return;
    default:
        return;
    }
}

bool ShowSoundSettings(kestrel::IArchive* sound)
{
    kestrel::AppSettings& settings = kestrel::Settings();
    kestrel::AppSettings copy = settings;
    SoundSettingsDialog dialog(copy, sound);
    if (kestrel::RunDialog(dialog) != 1) {
        // The trackbars changed the levels as they moved: back to the settings.
        ApplyAllSoundSettings();
        return false;
    }
    const kestrel::AppSettings old = settings;
    // The settings are replaced before the apply functions run, because those functions read the
    // global settings.
    settings = copy;
    // Each sound is re-applied only when its switch or its volume changed.
    if (copy.EnableVoice != old.EnableVoice || copy.VoiceVolume != old.VoiceVolume)
        ApplyVoiceSwitch(copy.EnableVoice != 0);
    if (copy.EnableBgm != old.EnableBgm || copy.BgmVolume != old.BgmVolume)
        ApplyMusicSwitch(copy.EnableBgm != 0);
    if (copy.EnableSe != old.EnableSe || copy.SeVolume != old.SeVolume)
        ApplyEffectSwitch(copy.EnableSe != 0);
    if (copy.MainVolume != old.MainVolume)
        ApplyMasterVolume();
    return true;
}

// --- the hero's name ------------------------------------------------------------

NameDialog::NameDialog() : Dialog(kNameDialogId, u"名前変更")
{
    DialogControl family = MakeControl(kFamilyName, ControlKind::Edit, u"姓");
    family.maxLength = 8;
    Add(family);
    DialogControl given = MakeControl(kGivenName, ControlKind::Edit, u"名", true);
    given.maxLength = 8;
    Add(given);
    AddOkCancel(*this);
}

void NameDialog::OnInit()
{
    // The eight-character limit is for typing: a longer name from a save
    // or the script is shown whole and kept unless the player edits it.
    const auto& names = DxDraw::Messages().heroNames;
    Control(kFamilyName)->text = names[0];
    Control(kGivenName)->text = names[1];
}

namespace {

// The first character the message face cannot draw, or 0.
char32_t Undrawable(std::u16string_view name)
{
    // The local Release guard releases the font on every return path.
    DxDraw::DxFont* font = new DxDraw::DxFont;
    struct Release {
        DxDraw::DxFont* font;
        ~Release() { font->Release(); }
    } release{font};
    // When the face cannot be set, no character is reported and the name is accepted.
    if (!font->SetFace(kestrel::Settings().FontNameView(), 32) || !font->HasFace())
        return 0; // nothing to ask
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t code = name[i];
        // Joins a surrogate pair into one code point; for example, 0xD83D followed by 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is checked as it stands.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (name[++i] - 0xDC00);
        if (!font->HasGlyph(code))
            return code;
    }
    return 0;
}

} // namespace

void NameDialog::OnCommand(std::int32_t id, Notification notification)
{
    if (notification != Notification::Clicked)
        return;
    if (id == platform::kIdCancel) {
        EndDialog(-1);
        return;
    }
    if (id != platform::kIdOk)
        return;
    // Each part is cut to 63 units; an empty part keeps the dialog open without any message.
    const std::u16string family = Control(kFamilyName)->text.substr(0, kNameUnits);
    const std::u16string given = Control(kGivenName)->text.substr(0, kNameUnits);
    if (family.empty() || given.empty())
        return;
    for (const std::u16string& name : {family, given}) {
        // Only the first undrawable character of the first failing part is reported, and the
        // dialog stays open.
        if (const char32_t bad = Undrawable(name)) {
            kestrel::MessageBoxRequest box;
            box.caption = u"名前変更";
            box.text = kestrel::Format(u"「%s」には表示できない文字があります。(U+%04X)", name, static_cast<std::uint32_t>(bad));
            box.icon = kestrel::MessageBoxIcon::Warning;
            box.owner = kestrel::MessageBoxOwner::MainWindow;
            kestrel::ShowMessageBox(box);
            return;
        }
    }
    // The names are stored only when both parts are non-empty and drawable.
    DxDraw::Messages().heroNames = {family, given};
    EndDialog(1);
}

std::int32_t ShowNameDialog()
{
    NameDialog dialog;
    // Any result other than 1 reads as -1.
    return kestrel::RunDialog(dialog) == 1 ? 1 : -1;
}

} // namespace TextScript
