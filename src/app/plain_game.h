// What a game run needs from the game's screens, in plain form until those
// screens exist: no title menu (every run starts a new game at once), no
// save store, and a scenario whose page breaks wait for a click.
#pragma once

#include "script/node.h"
#include "script/run_game.h"

namespace kestrel {

// A node that runs the generic commands and waits for a click (a decision
// press and its release) at every page break.
class PlainNode : public TextScript::ScriptStateNode {
public:
    TextScript::ScriptStateNode* Execute() override;
};

class PlainGroup : public TextScript::ScriptStateGroup {
public:
    TextScript::ScriptStateNode* CreateNode() override;
};

class PlainGameServices final : public TextScript::GroupFactory,
                                public TextScript::TitleMenu,
                                public TextScript::SaveStore,
                                public TextScript::SceneRecords,
                                public TextScript::RunLists,
                                public TextScript::MenuItems {
public:
    std::unique_ptr<TextScript::ScriptStateGroup> CreateGroup() override;
    void ClearSceneList(TextScript::ScriptStateGroup&) override {}
    std::int32_t Show() override { return 1; } // a new game
    void LoadGlobals() override {}
    void SaveGlobals() override {}
    void LoadGame(std::int32_t) override {}
    void SetGlobalFlag(std::int32_t) override {}
    void MarkEmpty() override {}
    void Create() override {}
    void Free() override {}
    void Enable(std::int32_t commandId) override;
};

} // namespace kestrel
