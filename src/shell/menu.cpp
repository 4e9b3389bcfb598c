/*
 * Builds the main menu model and its accelerator table, and keeps one shared menu that the enable,
 * check and grey calls all act on by command id. MainMenu builds that menu on its first call, so
 * any of the other calls may come first. FrameSkipItem turns a SkipFrame setting into the radio
 * item the menu should show checked.
 */
#include "shell/menu.h"

#include "platform/dik.h"

namespace kestrel {

using platform::MenuItem;

// The top-level order of system, scenario and debug must stay as it is, since kDebugPopupPosition
// names the debug popup by its position 2.
platform::MenuModel BuildMainMenu()
{
    // The six frame-skip radio items carry consecutive ids 40004 to 40009, so one
    // CheckMenuRadioItem call over that range checks one item and clears the rest.
    std::vector<MenuItem> system = {
        MenuItem::Command(command::SystemSettings, u"システム設定"),
        MenuItem::Command(command::SoundSettings, u"サウンド設定"),
        MenuItem::Popup(u"描画速度",
            {
                MenuItem::Radio(command::SkipNormal, u"通常"),
                MenuItem::Radio(command::Skip2, u"２倍速"),
                MenuItem::Radio(command::Skip4, u"４倍速"),
                MenuItem::Radio(command::Skip8, u"８倍速"),
                MenuItem::Radio(command::Skip16, u"１６倍速"),
                MenuItem::Radio(command::SkipAuto, u"自動"),
            }),
        MenuItem::Separator(),
        MenuItem::Command(command::Quit, u"終了(&X)"),
    };
    // The message-speed ids run 40017 to 40020 and the automatic-speed ids 40022 to 40025, each a
    // consecutive range for CheckMenuRadioItem.
    std::vector<MenuItem> scenario = {
        MenuItem::Command(command::Save, u"セーブする(&S)"),
        MenuItem::Command(command::Load, u"ロードする(&L)"),
        MenuItem::Command(command::GoBack, u"少し戻る(&Z)"),
        MenuItem::Separator(),
        MenuItem::Popup(u"メッセージ",
            {
                MenuItem::Popup(u"表示",
                    {
                        MenuItem::Radio(command::MessageSlow, u"遅い"),
                        MenuItem::Radio(command::MessageNormal, u"普通"),
                        MenuItem::Radio(command::MessageFast, u"速い"),
                        MenuItem::Radio(command::MessageFastest, u"最速"),
                    }),
                MenuItem::Popup(u"オート速度",
                    {
                        MenuItem::Radio(command::AutoSlow, u"遅い"),
                        MenuItem::Radio(command::AutoNormal, u"普通"),
                        MenuItem::Radio(command::AutoFast, u"速い"),
                        MenuItem::Radio(command::AutoFastest, u"最速"),
                    }),
            }),
        MenuItem::Command(command::HeroName, u"名前変更"),
        MenuItem::Command(command::Manual, u"マニュアル"),
        MenuItem::Separator(),
        MenuItem::Command(command::ReturnToTitle, u"タイトルに戻る(&X)"),
    };
    std::vector<MenuItem> debug = {
        MenuItem::Command(command::DebugWindow, u"変数表示"),
    };
    return platform::MenuModel({
        MenuItem::Popup(u"システム", std::move(system)),
        MenuItem::Popup(u"シナリオ", std::move(scenario)),
        MenuItem::Popup(u"デバッグ", std::move(debug)),
    });
}

// Alt with either Enter key toggles full screen, and Ctrl+Z sends the same GoBack command as the
// scenario item.
std::vector<Accelerator> MainAccelerators()
{
    return {
        {platform::dik::F10, 0, command::F10},
        {platform::dik::Return, platform::kModifierAlt, command::ToggleFullScreen},
        {platform::dik::NumpadEnter, platform::kModifierAlt, command::ToggleFullScreen},
        {platform::dik::Z, platform::kModifierCtrl, command::GoBack},
    };
}

platform::MenuModel& MainMenu()
{
    // Built once on the first call and kept for the rest of the run.
    static platform::MenuModel menu = BuildMainMenu();
    return menu;
}

void EnableMenuItem(std::int32_t id, bool enabled)
{
    MainMenu().Enable(id, enabled);
}

void CheckMenuRadioItem(std::int32_t first, std::int32_t last, std::int32_t id)
{
    MainMenu().CheckRadio(first, last, id);
}

void GreyPlayTimeItems()
{
    // This only disables the items; enabling them again takes EnableMenuItem with true.
    for (std::int32_t id : {command::ReturnToTitle, command::Save, command::Load, command::DebugWindow, command::GoBack})
        EnableMenuItem(id, false);
}

std::int32_t FrameSkipItem(std::int32_t skipFrame)
{
    // For example the default SkipFrame 1, or an unlisted 3, gives SkipNormal; only 0 picks
    // SkipAuto.
    switch (skipFrame) {
    case 0:
        return command::SkipAuto;
    case 2:
        return command::Skip2;
    case 4:
        return command::Skip4;
    case 8:
        return command::Skip8;
    case 16:
        return command::Skip16;
    default:
        return command::SkipNormal;
    }
}

} // namespace kestrel
