// What the game's commands call beyond the screen and the sound: the
// backlog, the ending credits, the yes/no question and the notice, and the
// quick save and load of the save store. Plain implementations stand in
// until the screens and the save store exist.
#pragma once

#include "archive/archive.h"
#include "dxdraw/surface.h"

#include <cstdint>
#include <string_view>

namespace TextScript {

class GameScreens {
public:
    virtual ~GameScreens() = default;
    virtual void ShowBacklog() = 0;
    virtual void ShowEndingCredits() = 0;
    // True for "はい".
    virtual bool AskYesNo(std::u16string_view question) = 0;
    virtual void ShowNotice(std::u16string_view text, std::uint32_t milliseconds) = 0;
    // True when the quick save was written.
    virtual bool QuickSave() = 0;
    // The index of the newest quick save (slot - 1), or -1 when there is none.
    virtual std::int32_t FindQuickSlot() = 0;
};

// No backlog or credits yet, no store to save into; the question is a
// yes/no message box.
class PlainGameScreens : public GameScreens {
public:
    void ShowBacklog() override;
    void ShowEndingCredits() override {}
    bool AskYesNo(std::u16string_view question) override;
    void ShowNotice(std::u16string_view text, std::uint32_t milliseconds) override;
    bool QuickSave() override;
    std::int32_t FindQuickSlot() override { return -1; }
};

// What a game run draws and plays from.
class GameSaves;
struct ScreenContext;

struct GameResources {
    kestrel::IArchive* data = nullptr;     // pictures (and the scripts)
    kestrel::IArchive* sound = nullptr;    // bgm/, se/, voice/
    DxDraw::DxSurface* system = nullptr;   // the shared "SYSTEM" picture
    GameScreens* screens = nullptr;
    GameSaves* saves = nullptr;            // the save store (null: the global data stays in memory)
    // The title and the screens it opens (null: every run starts a new game
    // at once, and the run after an ending ends the program).
    const ScreenContext* title = nullptr;
};

} // namespace TextScript
