/*
 * Backs the game run's interfaces with one object. It makes the game's script groups and decides
 * what the title step returns. It also moves the global scene and album lists between the running
 * group, the save store and the in-memory Game().global copy.
 */
#include "game/game_host.h"

#include "core/format.h"
#include "core/report.h"
#include "game/game_group.h"
#include "game/game_saves.h"
#include "game/title_screen.h"
#include "script/runtime.h"
#include "shell/menu.h"

namespace TextScript {

namespace {

ScriptStateGroup_App* RunningGameGroup()
{
    // Null when nothing runs or when the running group is not a game group.
    return dynamic_cast<ScriptStateGroup_App*>(Globals().runningGroup);
}

} // namespace

GameHost::GameHost(kestrel::IArchive& data, const GameResources& resources)
    : m_resources(resources), m_host{data, *this, *this, *this, *this, *this, *this}
{
}

std::unique_ptr<ScriptStateGroup> GameHost::CreateGroup()
{
    return std::make_unique<ScriptStateGroup_App>(m_resources);
}

void GameHost::ClearSceneList(ScriptStateGroup& group)
{
    if (auto* game = dynamic_cast<ScriptStateGroup_App*>(&group))
        game->SceneList().Clear();
}

std::int32_t GameHost::Show()
{
    // Without title resources, the first call returns 1 and every later call returns 0.
    if (m_resources.title)
        return RunTitleScreen(*m_resources.title);
    if (m_played)
        return 0;
    m_played = true;
    return 1;
}

void GameHost::LoadGlobals()
{
    ScriptStateGroup_App* group = RunningGameGroup();
    // Only a store together with a running group uses the store. Otherwise the lists come from
    // memory, and the album list is restored even when no group runs.
    if (m_resources.saves && group) {
        m_resources.saves->LoadGlobals(group->SceneList());
        return;
    }
    if (group)
        group->SceneList().Assign(Game().global.scenes);
    Game().album.Assign(Game().global.album);
}

void GameHost::SaveGlobals()
{
    ScriptStateGroup_App* group = RunningGameGroup();
    if (m_resources.saves && group) {
        m_resources.saves->SaveGlobals(group->SceneList());
        return;
    }
    if (group)
        Game().global.scenes = group->SceneList().Names();
    Game().global.album = Game().album.Names();
}

void GameHost::LoadGame(std::int32_t slot)
{
    if (m_resources.saves) {
        m_resources.saves->LoadGame(slot);
        return;
    }
    kestrel::DebugOutput(kestrel::Format(u"load: no save store for slot %d; starting from the beginning", slot));
    // With no store, a load starts the scenario from its beginning.
    Globals().startPage = -1;
}

void GameHost::SetGlobalFlag(std::int32_t flag)
{
    Game().global.flags.Set(flag);
}

void GameHost::MarkEmpty()
{
    Game().scenes = SceneRecordSet{};
}

void GameHost::Create()
{
    // Create and Free do the same thing: both clear the history and the album list.
    Game().history.Clear();
    Game().album.Clear();
}

void GameHost::Free()
{
    Game().history.Clear();
    Game().album.Clear();
}

void GameHost::Enable(std::int32_t commandId)
{
    kestrel::EnableMenuItem(commandId, true);
}

} // namespace TextScript
