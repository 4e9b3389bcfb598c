// The game's screens as they stand: the yes/no question and the notice drawn
// on the game screen, quick save and quick load through the save store; the
// backlog and the credits are still to come.
#pragma once

#include "game/game_saves.h"
#include "game/game_services.h"

namespace TextScript {

class PlayScreens final : public GameScreens {
public:
    explicit PlayScreens(GameSaves& saves) : m_saves(saves) {}

    void ShowBacklog() override;
    void ShowEndingCredits() override {}
    bool AskYesNo(std::u16string_view question) override;
    void ShowNotice(std::u16string_view text, std::uint32_t milliseconds) override;
    bool QuickSave() override;
    // The newest quick save when it can be loaded; -1 otherwise (a damaged
    // one is refused with a box).
    std::int32_t FindQuickSlot() override;

private:
    GameSaves& m_saves;
};

} // namespace TextScript
