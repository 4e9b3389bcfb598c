// What a game run needs from the game's screens, in plain form until those
// screens exist: no title menu (every run starts a new game at once), no
// save store, and a scenario whose text shows in the message window at the
// player's speed and whose page breaks wait for a click with the wait icon.
#pragma once

#include "script/node.h"
#include "script/run_game.h"

namespace DxDraw {
class MessageWindow;
}

namespace kestrel {

// A node that runs the generic commands, shows text in the message window
// and waits for the player at a page break after text.
class PlainNode : public TextScript::ScriptStateNode {
public:
    TextScript::ScriptStateNode* Execute() override;
};

class PlainGroup : public TextScript::ScriptStateGroup {
public:
    TextScript::ScriptStateNode* CreateNode() override;
    // Puts the message window on the screen for the run and takes it away
    // on every way out.
    std::int32_t Run(std::int32_t startPage) override;

    DxDraw::MessageWindow* Window() const { return m_window; }
    bool textShown = false;

private:
    DxDraw::MessageWindow* m_window = nullptr;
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
