// The frame window of the program: what the game does with each window
// event. TWindow binds the object to the platform's window, DxFrame adds the
// behaviour of a window showing the display (painting, activation, the menu
// bar in full screen, the full-screen toggle), and WinApp the game's own: the
// close question, the menu commands and the typed characters.
#pragma once

#include "platform/platform.h"
#include "shell/display_device.h"
#include "shell/frame.h"

#include <cstdint>
#include <optional>

namespace DxDraw {
class DxScreenSurface32;
}

namespace kestrel {

// The menu commands that open the game's dialogs and screens. The program
// runs without them (they do nothing) until the game library provides them.
class GameCommands {
public:
    virtual ~GameCommands() = default;
    // 40010: the save dialog (and the notice after a save).
    virtual void SaveDialog() {}
    // 40011: the load dialog; the chosen slot, if any.
    virtual std::optional<std::int32_t> LoadDialog() { return std::nullopt; }
    virtual void DebugWindow() {}    // 40013
    virtual void SoundSettings() {}  // 40027
    virtual void SystemSettings() {} // 40028
    virtual void HeroName() {}       // 40029
    virtual void Manual() {}         // 40030
};

class TWindow : public WindowProcedure {
public:
    explicit TWindow(platform::Window& window) : m_window(window) {}
    void HandleEvent(const platform::Event& event) override { WndProc(event); }
    virtual void WndProc(const platform::Event& /*event*/) {}

    platform::Window& Window() { return m_window; }

private:
    platform::Window& m_window;
};

class DxFrame : public TWindow {
public:
    explicit DxFrame(platform::Window& window) : TWindow(window) {}

    void WndProc(const platform::Event& event) override;

    // Set once the device and the screen exist.
    void SetDisplay(DisplayDevice* device, DxDraw::DxScreenSurface32* screen);
    // The menu the window shows while windowed (null: none).
    void SetMenu(const platform::MenuModel* menu);
    void ToggleFullScreen();
    // Takes the menu bar away while keeping the menu (full screen shows it
    // again at the top edge).
    void HideMenuBar() { ShowMenuBar(false); }

    bool IsActive() const { return m_active; }
    bool MenuBarShown() const { return m_menuShown; }
    DisplayDevice* Device() const { return m_device; }

protected:
    void ShowMenuBar(bool shown);

    DisplayDevice* m_device = nullptr;
    DxDraw::DxScreenSurface32* m_screen = nullptr;
    const platform::MenuModel* m_menu = nullptr;
    bool m_menuShown = false;
    bool m_active = true;
};

class WinApp : public DxFrame {
public:
    explicit WinApp(platform::Window& window) : DxFrame(window) {}

    void WndProc(const platform::Event& event) override;
    void SetGameCommands(GameCommands* commands) { m_commands = commands; }
    GameCommands* Commands() const { return m_commands; }

private:
    void OnCommand(std::int32_t id);
    void SetFrameSkip(std::int32_t id, std::int32_t skipFrame, std::int32_t skip);

    GameCommands* m_commands = nullptr;
};

} // namespace kestrel
