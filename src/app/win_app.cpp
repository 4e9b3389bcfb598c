/*
 * Turns platform window events into game actions for the frame window. DxFrame keeps the device
 * and screen pointers that SetDisplay supplies and the menu that SetMenu supplies; its WndProc
 * passes activation to the device and input, repaints through the screen surface, and shows the
 * menu bar in full screen. WinApp::WndProc handles closing, activation, typed characters and menu
 * commands itself and passes every other event down to DxFrame. OnCommand maps each menu id to a
 * setting, a pending request or a GameCommands hook, and each hook is skipped while no commands
 * object is set. Until SetDisplay runs, the events that need the display are ignored.
 */
#include "app/win_app.h"

#include "core/report.h"
#include "dxdraw/screen.h"
#include "game/game_state.h"
#include "script/node.h"
#include "script/runtime.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace kestrel {

using platform::EventType;

// --- DxFrame ----------------------------------------------------------------

void DxFrame::SetDisplay(DisplayDevice* device, DxDraw::DxScreenSurface32* screen)
{
    m_device = device;
    m_screen = screen;
}

void DxFrame::SetMenu(const platform::MenuModel* menu)
{
    m_menu = menu;
    ShowMenuBar(menu != nullptr);
}

void DxFrame::ShowMenuBar(bool shown)
{
    // The bar counts as shown only when a menu exists, so ShowMenuBar(true) with no menu still
    // passes null to the window.
    m_menuShown = shown && m_menu;
    Window().SetMenu(m_menuShown ? m_menu : nullptr);
}

void DxFrame::WndProc(const platform::Event& event)
{
    switch (event.type) {
    case EventType::ActivateApp:
        m_active = true;
        if (m_device)
            m_device->SetActive(true);
        // Input is reacquired after m_active changes, in both directions, so it sees the new
        // state.
        InputReacquire();
        return;
    case EventType::DeactivateApp:
        if (m_device)
            m_device->SetActive(false);
        m_active = false;
        InputReacquire();
        return;
    case EventType::Paint:
        if (m_device && m_screen) {
            const Rect rect = event.rect;
            // The rect is passed by address, so it must be a local copy that lives through the
            // Handle call.
            const auto present = m_device->PresentByCopy() ? DxDraw::PresentMode::Copy : DxDraw::PresentMode::None;
            m_screen->Handle(DxDraw::DX_PAINTNOW, DxDraw::ToParam(&rect), static_cast<DxDraw::MsgParam>(present));
        }
        return;
    case EventType::MouseMove:
        // In full screen the menu bar shows while the pointer is in the top
        // two rows, and goes again when it moves back into the picture.
        if (m_device && !m_device->IsWindowed() && m_menu) {
            // While the bar is hidden it appears only when the pointer is in rows 0 and 1. While
            // it is shown, any mouse move hides it.
            if (!m_menuShown && event.y < 2)
                ShowMenuBar(true);
            else if (m_menuShown)
                ShowMenuBar(false);
        }
        return;
    default:
        return;
    }
}

void DxFrame::ToggleFullScreen()
{
    if (!m_device)
        return;
    if (m_device->IsWindowed()) {
        // The bar is hidden before the switch. If the device is still windowed afterwards, the
        // switch did not take effect, and the bar comes back.
        ShowMenuBar(false);
        m_device->SetFullScreen(true);
        if (m_device->IsWindowed() && m_menu)
            ShowMenuBar(true);
    } else {
        // When leaving full screen, the menu bar is put back first, so the window comes back with
        // its menu.
        if (m_menu)
            ShowMenuBar(true);
        m_device->SetFullScreen(false);
    }
}

// --- WinApp -----------------------------------------------------------------

namespace {

bool ScenarioRunning()
{
    // With no running group the scenario counts as not running.
    const TextScript::ScriptStateGroup* group = TextScript::Globals().runningGroup;
    return group && group->Executing();
}

} // namespace

void WinApp::WndProc(const platform::Event& event)
{
    switch (event.type) {
    case EventType::Close: {
        MessageBoxRequest question;
        question.caption = u"終了";
        question.text = u"終了してもよろしいですか？";
        question.buttons = MessageBoxButtons::YesNo;
        question.icon = MessageBoxIcon::Question;
        question.defaultButton = 1; // No
        question.owner = MessageBoxOwner::MainWindow;
        // Any answer other than Yes, including closing the box, leaves the program running.
        if (ShowMessageBox(question) == MessageBoxAnswer::Yes)
            SetQuitFlag();
        return;
    }
    case EventType::ActivateApp:
    case EventType::DeactivateApp:
        DxFrame::WndProc(event);
        // After DxFrame has updated m_active, the value is copied to App().active so the rest of
        // the game sees it.
        App().active = m_active;
        return;
    case EventType::Char:
        NoteTypedCharacter(event.character, event.charData);
        return;
    case EventType::Command:
        OnCommand(event.command);
        return;
    default:
        DxFrame::WndProc(event);
        return;
    }
}

void WinApp::SetFrameSkip(std::int32_t id, std::int32_t skipFrame, std::int32_t skip)
{
    // The setting stores the frame count, and the screen gets one less for both of its values. For
    // example, Skip4 stores 4 and passes 3. SkipAuto stores 0 and passes 0. The screen is updated
    // only once it exists, but the setting and the radio check always change.
    Settings().SkipFrame = skipFrame;
    if (m_screen)
        m_screen->SetSkip(skip, skip);
    CheckMenuRadioItem(command::SkipNormal, command::SkipAuto, id);
}

void WinApp::OnCommand(std::int32_t id)
{
    switch (id) {
    case command::Quit: {
        platform::Event close;
        close.type = EventType::Close;
        // Quit goes through the Close case, so the player gets the same confirmation question.
        WndProc(close);
        return;
    }
    case command::ToggleFullScreen:
        ToggleFullScreen();
        return;
    // F10 is taken here and has no effect.
    case command::F10:
        return;
    case command::ReturnToTitle:
        SetPendingRequest(PendingRequest::ReturnToTitle);
        return;
    case command::SkipNormal:
        SetFrameSkip(id, 1, 0);
        return;
    case command::Skip2:
        SetFrameSkip(id, 2, 1);
        return;
    case command::Skip4:
        SetFrameSkip(id, 4, 3);
        return;
    case command::Skip8:
        SetFrameSkip(id, 8, 7);
        return;
    case command::Skip16:
        SetFrameSkip(id, 16, 15);
        return;
    case command::SkipAuto:
        SetFrameSkip(id, 0, 0);
        return;
    case command::Save:
        if (m_commands)
            m_commands->SaveDialog();
        return;
    case command::Load:
        if (m_commands) {
            // A cancelled dialog returns no slot and leaves loadSlot and the pending request
            // unchanged. A chosen slot is stored before the load request is made.
            if (const std::optional<std::int32_t> slot = m_commands->LoadDialog()) {
                TextScript::Globals().loadSlot = *slot;
                SetPendingRequest(PendingRequest::LoadGame);
            }
        }
        return;
    case command::GoBack: {
        // Going back means something only while the scenario runs and has a
        // page before the one being read: on the logo, the title and its
        // screens, and on a first page, the request is dropped unasked.
        const TextScript::PageRing& pages = TextScript::Game().pages;
        if (ScenarioRunning() && pages.CanGoBack())
            TextScript::AskToGoBack(pages.Previous());
        return;
    }
    case command::DebugWindow:
        if (m_commands)
            m_commands->DebugWindow();
        return;
    case command::MessageSlow:
    case command::MessageNormal:
    case command::MessageFast:
    case command::MessageFastest:
        SetMessageSpeed(command::MessageFastest - id); // 40017 -> 3 ... 40020 -> 0
        CheckMenuRadioItem(command::MessageSlow, command::MessageFastest, id);
        return;
    case command::AutoNone:
        // AutoNone lies outside the formula below and gives speed 0. The other four give 1 to 4.
        SetAutoSpeed(0);
        CheckMenuRadioItem(command::AutoNone, command::AutoFastest, id);
        return;
    case command::AutoSlow:
    case command::AutoNormal:
    case command::AutoFast:
    case command::AutoFastest:
        SetAutoSpeed(command::AutoFastest + 1 - id); // 40022 -> 4 ... 40025 -> 1
        CheckMenuRadioItem(command::AutoNone, command::AutoFastest, id);
        return;
    case command::SoundSettings:
        if (m_commands)
            m_commands->SoundSettings();
        return;
    case command::SystemSettings:
        if (m_commands)
            m_commands->SystemSettings();
        return;
    case command::HeroName:
        if (m_commands)
            m_commands->HeroName();
        return;
    case command::Manual:
        if (m_commands)
            m_commands->Manual();
        return;
    default:
        return;
    }
}

} // namespace kestrel
