// The game's screens: the backlog and the ending credits, the yes/no
// question and the notice drawn on the game screen, quick save and quick
// load through the save store.
#pragma once

#include "game/game_saves.h"
#include "game/game_services.h"
#include "game/title_screen.h"

namespace TextScript {

class PlayScreens final : public GameScreens {
public:
    // Without a context (no config.xml) there is no backlog and no credits.
    PlayScreens(GameSaves& saves, const ScreenContext* context = nullptr) : m_saves(saves), m_context(context) {}

    void ShowBacklog() override;
    void ShowEndingCredits() override;
    bool AskYesNo(std::u16string_view question) override;
    void ShowNotice(std::u16string_view text, std::uint32_t milliseconds) override;
    bool QuickSave() override;
    // The newest quick save when it can be loaded; -1 otherwise (a damaged
    // one is refused with a box).
    std::int32_t FindQuickSlot() override;

private:
    GameSaves& m_saves;
    const ScreenContext* m_context;
};

} // namespace TextScript
