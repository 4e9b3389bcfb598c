// The settings dialogs: system (screen mode, graphics speed, the text
// background's colour and opacity, the font, the skip rules), sound (three
// switches, four volumes, two test sounds) and the hero's name. Each edits a
// copy of the settings; OK applies what changed and keeps the copy, Cancel
// changes nothing (the sound dialog's live volume changes are undone).
#pragma once

#include "archive/archive.h"
#include "game/title_screen.h"
#include "platform/dialog_model.h"
#include "shell/settings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TextScript {

// What the system dialog asks of the program's display.
class DisplayControl {
public:
    virtual ~DisplayControl() = default;
    virtual bool IsWindowed() = 0;
    // As the menu command that switches between the window and full screen.
    virtual void ToggleFullScreen() = 0;
};

// The sound levels of the volume rule: a switch that is off gives level 0.
void ApplyVoiceSwitch(bool on);
void ApplyMusicSwitch(bool on);
void ApplyEffectSwitch(bool on);
void ApplyMasterVolume();
// Every level from the settings as they are.
void ApplyAllSoundSettings();

inline constexpr std::int32_t kSystemDialogId = 113;
inline constexpr std::int32_t kSoundDialogId = 115;
inline constexpr std::int32_t kNameDialogId = 116;
inline constexpr std::u16string_view kDefaultFont = u"ＭＳ 明朝";

// The system dialog's font list: "ＭＳ 明朝" and "ＭＳ ゴシック" (which stand for
// the installed Mincho and Gothic faces), then the installed faces.
std::vector<std::u16string> FontChoices(const std::vector<std::u16string>& installed);

class SystemSettingsDialog final : public kestrel::platform::Dialog {
public:
    SystemSettingsDialog(kestrel::AppSettings& copy, const std::vector<std::u16string>& fonts);
    void OnInit() override;
    void OnCommand(std::int32_t id, kestrel::platform::Notification notification) override;

private:
    void FillPreview();
    std::array<std::uint8_t, 4> Colour() const;

    kestrel::AppSettings& m_copy;
    std::vector<std::u16string> m_fonts;
};

class SoundSettingsDialog final : public kestrel::platform::Dialog {
public:
    SoundSettingsDialog(kestrel::AppSettings& copy, kestrel::IArchive* sound);
    void OnInit() override;
    void OnCommand(std::int32_t id, kestrel::platform::Notification notification) override;

private:
    void ApplyLevel(std::int32_t slider);

    kestrel::AppSettings& m_copy;
    kestrel::IArchive* m_sound;
};

class NameDialog final : public kestrel::platform::Dialog {
public:
    NameDialog();
    void OnInit() override;
    void OnCommand(std::int32_t id, kestrel::platform::Notification notification) override;
};

// Each runs its dialog over the game and applies the result; true on OK.
bool ShowSystemSettings(DisplayControl& display, const std::vector<std::u16string>& fonts);
bool ShowSoundSettings(kestrel::IArchive* sound);
// 1 on OK, -1 on Cancel.
std::int32_t ShowNameDialog();

// The three dialogs for the title's settings submenu and the menu bar.
class GameSettingsDialogs final : public SettingsDialogs {
public:
    GameSettingsDialogs(DisplayControl& display, std::vector<std::u16string> fonts, kestrel::IArchive* sound)
        : m_display(display), m_fonts(std::move(fonts)), m_sound(sound)
    {
    }
    void SystemSettings() override { ShowSystemSettings(m_display, m_fonts); }
    void SoundSettings() override { ShowSoundSettings(m_sound); }
    void HeroName() override { ShowNameDialog(); }

private:
    DisplayControl& m_display;
    std::vector<std::u16string> m_fonts;
    kestrel::IArchive* m_sound;
};

} // namespace TextScript
