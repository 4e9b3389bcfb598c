// What a game run needs around the scenario, in the form it has until the
// title menu exists: every run starts a new game at once (or loads the slot
// asked for) and the run after an ending ends the program. The global data
// goes through the save store when the resources have one, else it stays in
// memory (Game().global).
#pragma once

#include "game/game_services.h"
#include "script/run_game.h"

namespace TextScript {

class GameHost final : public GroupFactory,
                       public TitleMenu,
                       public SaveStore,
                       public SceneRecords,
                       public RunLists,
                       public MenuItems {
public:
    GameHost(kestrel::IArchive& data, const GameResources& resources);

    GameRunHost& RunHost() { return m_host; }

    std::unique_ptr<ScriptStateGroup> CreateGroup() override;
    void ClearSceneList(ScriptStateGroup& group) override;
    // A new game the first time, the end of the program after that.
    std::int32_t Show() override;
    void LoadGlobals() override;
    void SaveGlobals() override;
    void LoadGame(std::int32_t slot) override;
    void SetGlobalFlag(std::int32_t flag) override;
    void MarkEmpty() override;
    void Create() override;
    void Free() override;
    void Enable(std::int32_t commandId) override;

private:
    GameResources m_resources;
    GameRunHost m_host;
    bool m_played = false;
};

} // namespace TextScript
