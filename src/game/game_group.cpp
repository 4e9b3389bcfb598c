#include "game/game_group.h"

#include "core/exception.h"
#include "dxdraw/screen.h"
#include "game/commands.h"
#include "game/game_sound.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/stream.h"

#include <algorithm>

namespace TextScript {

bool EffectsOn()
{
    return kestrel::Settings().DisplaySpeed != 1 && Game().play.skip == SkipMode::Off;
}

void EnableWaitItems()
{
    kestrel::EnableMenuItem(kestrel::command::DebugWindow, true);
    if (!Globals().replayMode)
        kestrel::EnableMenuItem(kestrel::command::Save, true);
}

void GreyWaitItems()
{
    kestrel::EnableMenuItem(kestrel::command::Save, false);
    kestrel::EnableMenuItem(kestrel::command::DebugWindow, false);
}

// --- the node ----------------------------------------------------------------

ScriptStateGroup_App& ScriptStateNode_App::Group() const
{
    return *static_cast<ScriptStateGroup_App*>(Owner());
}

ScriptStateNode* ScriptStateNode_App::Execute()
{
    switch (m_kind) {
    case kNodeText:
        return ExecuteText(*this);
    case kNodeGrp:
        return ExecuteGrp(*this);
    case kNodeChr:
    case kNodeChl:
        return ExecuteCharacter(*this);
    case kNodeWav:
    case kNodeVoi:
        return ExecuteMusicOrVoice(*this);
    case kNodeS1a:
    case kNodeS1b:
    case kNodeS1m:
    case kNodeS2a:
    case kNodeS2b:
    case kNodeS2m:
        return ExecuteEffect(*this);
    case kNodeSel:
        return ExecuteSelect(*this);
    case kNodeSfs:
        return ExecuteSceneFlag(*this);
    case kNodeTof:
        return ExecuteWindowOff(*this);
    case kNodeSsl:
        return ExecuteTurnScreen(*this);
    case kNodeEndCommand:
    case kNodeEnd1:
    case kNodeEnd2:
        return ExecuteEnding(*this);
    case kNodeSed:
        if (!Globals().replayMode)
            return Next();
        return ExecutePage(*this);
    case kNodePage:
        return ExecutePage(*this);
    case kNodeFls:
        return ExecuteFlash(*this);
    default:
        return ScriptStateNode::Execute();
    }
}

// --- the group -----------------------------------------------------------------

ScriptStateGroup_App::ScriptStateGroup_App(const GameResources& resources) : m_resources(resources) {}

ScriptStateGroup_App::~ScriptStateGroup_App() = default;

ScriptStateNode* ScriptStateGroup_App::CreateNode()
{
    auto* node = new ScriptStateNode_App;
    node->m_line = Reader().Line();
    node->m_page = 0;
    return node;
}

GameScreen& ScriptStateGroup_App::ScreenOfRun() const
{
    if (!m_screen)
        kestrel::ThrowException(u"script/scr_gui", u"%s: a game command ran outside a game run", FileName());
    return *m_screen;
}

std::int32_t ScriptStateGroup_App::Run(std::int32_t startPage)
{
    // Pages kept never cross a load, a new game or a replay.
    PageRing& pages = Game().pages;
    pages.Reset(static_cast<std::size_t>(std::clamp(kestrel::Settings().GoBackPages, 0, kestrel::kMostGoBackPages)));
    // ... and nothing is kept once the run is over.
    struct Forget {
        PageRing& pages;
        ~Forget() { pages.Reset(0); }
    } forget{pages};
    std::int32_t result = RunOnce(startPage, false);
    while (result == kRunGoBack) {
        if (!pages.ResumeRequested())
            return kRunReturnToTitle;
        result = RunOnce(Globals().startPage, true);
    }
    switch (result) {
    case kRunEnded:
    case kRunReturnToTitle:
        return result;
    case kRunLoad:
        return Globals().loadSlot + 2;
    default:
        return 0;
    }
}

void ScriptStateGroup_App::RunStarted()
{
    Game().pages.Take(m_screen && m_screen->Window().IsVisible());
}

std::int32_t ScriptStateGroup_App::RunOnce(std::int32_t startPage, bool wentBack)
{
    PlayState& play = Game().play;
    play = PlayState{};
    // The Ctrl of Ctrl+Z may still be down: it skips only once pressed again.
    play.ctrlHeldAgain = wentBack;
    // The wait that was left by going back lit its items; they light again
    // at the next wait.
    GreyWaitItems();

    DxDraw::DxDrawGroup* parent = kestrel::App().screen;
    if (!parent)
        kestrel::ThrowException(u"script/scr_gui", u"%s: no screen to play on", FileName());

    // The screen and the sound go on every way out; going back keeps the
    // music, which the page it returns to plays on or changes.
    struct TakeDown {
        ScriptStateGroup_App& group;
        bool keepMusic = false;
        ~TakeDown()
        {
            group.m_screen.reset();
            for (std::int32_t channel = 0; channel < kestrel::sound::kStreamChannels; ++channel) {
                if (!(keepMusic && channel == kMusicChannel))
                    StopSoundChannel(channel);
            }
        }
    };
    std::int32_t result = 0;
    {
        TakeDown takeDown{*this};
        if (wentBack && Game().scenes.music.kind != 1)
            StopSoundChannel(kMusicChannel);
        m_screen = std::make_unique<GameScreen>(*parent, m_resources.system);
        m_screen->pending = kPendingFromFlat;
        RebuildScene();
        if (wentBack) {
            // The page gone back to shows at once as it began, without the
            // fade a run starts with.
            m_screen->ShowPendingPicture(false);
            if (Game().pages.ResumedWindowShown())
                m_screen->ShowWindowNow();
        }
        // A save before the first page break keeps the variables the run
        // starts with, not those a page of an earlier run left.
        Snapshot();
        result = ScriptStateGroup::Run(startPage);
        takeDown.keepMusic = result == kRunGoBack;
    }
    // The frame that shows the screen gone; going back shows the page it
    // returns to instead.
    if (result != kRunGoBack)
        kestrel::StepFrame();
    return result;
}

void ScriptStateGroup_App::RebuildScene()
{
    const SceneRecordSet scenes = Game().scenes;
    if (scenes.music.kind == 1)
        PlaySound(m_resources.sound, kMusicChannel, scenes.music.name, true);
    if (scenes.effect1.kind == kEffectLooping)
        PlayEffect(m_resources.sound, kEffectChannel1, scenes.effect1.name, true);
    if (scenes.effect2.kind == kEffectLooping)
        PlayEffect(m_resources.sound, kEffectChannel2, scenes.effect2.name, true);

    GameScreen& screen = *m_screen;
    switch (scenes.screen.kind) {
    case kScreenBlack:
        screen.FillAndPresent(0x000000);
        break;
    case kScreenWhite:
        screen.FillAndPresent(0xFFFFFF);
        break;
    case kScreenGrp:
        ComposeGrp(*this, scenes.screen.name);
        screen.pending |= kPendingComposed;
        break;
    case kScreenChr:
        ComposeCharacter(*this, scenes.screen.name, false);
        screen.pending |= kPendingComposed;
        break;
    default:
        break;
    }
    if (scenes.overlay.kind == 1) {
        ComposeCharacter(*this, scenes.overlay.name, true);
        screen.pending |= kPendingComposed;
    }
}

} // namespace TextScript
