// The game's script group and node: a run builds the game screen, rebuilds
// the scene from the scene records and plays the scenario with the game's
// command set (pictures and their transitions, text and page waits, music,
// voices and effects, menus of choices, the turn screen, the endings).
#pragma once

#include "game/game_screen.h"
#include "game/game_services.h"
#include "game/game_state.h"
#include "script/node.h"

#include <cstdint>
#include <memory>

namespace TextScript {

class ScriptStateGroup_App;

class ScriptStateNode_App : public ScriptStateNode {
public:
    ScriptStateNode* Execute() override;

    ScriptStateGroup_App& Group() const;
    std::u16string_view Text(int argument) const { return Argument(argument).value_or(std::u16string_view()); }
};

class ScriptStateGroup_App : public ScriptStateGroup {
public:
    explicit ScriptStateGroup_App(const GameResources& resources);
    ~ScriptStateGroup_App() override;

    ScriptStateNode* CreateNode() override;
    // Builds the screen, rebuilds the scene, runs, and takes the screen down
    // on every way out. Going back runs again from the page asked for, as
    // often as the player asks. Results: 0 the end, 1 back to the title, the
    // load slot + 2 for a load.
    std::int32_t Run(std::int32_t startPage) override;
    // Keeps the first page for going back.
    void RunStarted() override;

    const GameResources& Resources() const { return m_resources; }
    // The screen while a run lasts (null outside Run).
    GameScreen* Screen() const { return m_screen.get(); }
    GameScreen& ScreenOfRun() const;
    // The scenes SFS recorded (upper case, no duplicates).
    NameList& SceneList() { return m_scenes; }
    const NameList& SceneList() const { return m_scenes; }

private:
    // One run from the start page; `wentBack` when it follows a go-back.
    std::int32_t RunOnce(std::int32_t startPage, bool wentBack);
    void RebuildScene();

    GameResources m_resources;
    NameList m_scenes;
    std::unique_ptr<GameScreen> m_screen;
};

// Effects are on unless transitions are switched off or the text is skipped.
bool EffectsOn();

} // namespace TextScript
