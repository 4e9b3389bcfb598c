// The commands that change what is seen and heard: pictures, music, voices,
// effects, the flash, the window's closing, the scene flags and the endings.
#include "core/exception.h"
#include "dxdraw/act/act.h"
#include "game/commands.h"
#include "game/compose.h"
#include "game/game_sound.h"
#include "script/variables.h"
#include "shell/frame.h"

namespace TextScript {

using DxDraw::MakeView;

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// A null neighbour counts as not text, so a voice at either end of the node list is played by its
// own command.
bool IsTextNode(const ScriptStateNode* node)
{
    return node && node->m_kind == kNodeText;
}

// Builds a scene record from a kind and an optional name, which defaults to empty.
SceneRecord Record(std::uint8_t kind, std::u16string_view name = {})
{
    return {kind, std::u16string(name)};
}

// Returns a screen-sized sprite filled opaque with the given colour; callers set its visibility
// and blending before adding it to a layer.
DxDraw::ViewPtr<DxDraw::DxSurfaceSprite32> FullScreenSprite(std::uint32_t colour)
{
    auto sprite = MakeView<DxDraw::DxSurfaceSprite32>(kScreenWidth, kScreenHeight);
    sprite->Fill(nullptr, colour, 255);
    return sprite;
}

} // namespace

void ComposeGrp(ScriptStateGroup_App& group, std::u16string_view name)
{
    // The GRP name becomes layers composed onto the back buffer; they reach the screen later, when
    // the pending flag is acted on.
    ComposePictures(group.ScreenOfRun().BackBuffer(), *group.Resources().data, GrpLayers(name), u"GRP");
}

void ComposeCharacter(ScriptStateGroup_App& group, std::u16string_view name, bool overlay)
{
    // CHL pictures use the overlay position table, CHR pictures the main one.
    const PositionTable& positions = overlay ? Game().chlPositions : Game().chrPositions;
    ComposePictures(group.ScreenOfRun().BackBuffer(), *group.Resources().data, CharacterLayers(name, positions),
        overlay ? u"CHL" : u"CHR");
}

// --- pictures --------------------------------------------------------------

ScriptStateNode* ExecuteGrp(ScriptStateNode_App& node)
{
    ScriptStateGroup_App& group = node.Group();
    GameScreen& screen = group.ScreenOfRun();
    SceneRecordSet& scenes = Game().scenes;
    const std::u16string_view name = node.Text(0);
    // BLACK and WHITE, in any letter case, fade to a flat colour instead of composing a picture,
    // and they never enter the album.
    if (SameIgnoringCase(name, u"BLACK")) {
        screen.FadeToBlack(EffectsOn());
        screen.pending |= kPendingFromFlat;
        scenes.screen = Record(kScreenBlack);
    } else if (SameIgnoringCase(name, u"WHITE")) {
        screen.FadeToWhite(EffectsOn());
        screen.pending |= kPendingFromFlat;
        scenes.screen = Record(kScreenWhite);
    } else {
        scenes.screen = Record(kScreenGrp, name);
        // The album is keyed by the first three characters of the picture name.
        Game().album.Add(name.substr(0, 3));
        ComposeGrp(group, name);
        screen.pending |= kPendingComposed;
    }
    // Every GRP command, flat colour or picture, clears the overlay record.
    scenes.overlay = Record(0);
    return node.Next();
}

ScriptStateNode* ExecuteCharacter(ScriptStateNode_App& node)
{
    ScriptStateGroup_App& group = node.Group();
    const std::u16string_view name = node.Text(0);
    // A CHL replaces only the overlay record; a CHR replaces the screen record and also clears the
    // overlay.
    const bool overlay = node.m_kind == kNodeChl;
    SceneRecordSet& scenes = Game().scenes;
    if (overlay) {
        scenes.overlay = Record(1, name);
    } else {
        scenes.screen = Record(kScreenChr, name);
        scenes.overlay = Record(0);
    }
    ComposeCharacter(group, name, overlay);
    group.ScreenOfRun().pending |= kPendingComposed;
    return node.Next();
}

// --- sound --------------------------------------------------------------------

ScriptStateNode* ExecuteMusicOrVoice(ScriptStateNode_App& node)
{
    const bool voice = node.m_kind == kNodeVoi;
    // A voice beside a text is the text's to play, when the text starts.
    if (voice && (IsTextNode(node.Prev()) || IsTextNode(node.Next())))
        return node.Next();
    const std::int32_t channel = voice ? kVoiceChannel : kMusicChannel;
    const std::u16string_view name = node.Text(0);
    SceneRecordSet& scenes = Game().scenes;
    // "00" in any letter case stops the channel. Only music is written to the scene records, so
    // voices are never part of them.
    if (SameIgnoringCase(name, u"00")) {
        StopSoundChannel(channel);
        if (!voice)
            scenes.music = Record(0);
    } else {
        PlaySound(node.Group().Resources().sound, channel, name, false);
        if (!voice)
            scenes.music = Record(1, name);
    }
    return node.Next();
}

ScriptStateNode* ExecuteEffect(ScriptStateNode_App& node)
{
    // S1 kinds use the first effect channel and record, S2 kinds the second. The a kinds play
    // once, the b kinds loop, and any other kind stops the channel.
    const bool first = node.m_kind == kNodeS1a || node.m_kind == kNodeS1b || node.m_kind == kNodeS1m;
    const std::int32_t channel = first ? kEffectChannel1 : kEffectChannel2;
    SceneRecord& record = first ? Game().scenes.effect1 : Game().scenes.effect2;
    const std::u16string_view name = node.Text(0);
    switch (node.m_kind) {
    case kNodeS1a:
    case kNodeS2a:
        PlayEffect(node.Group().Resources().sound, channel, name, false);
        record = Record(kEffectOnce, name);
        break;
    case kNodeS1b:
    case kNodeS2b:
        PlayEffect(node.Group().Resources().sound, channel, name, true);
        record = Record(kEffectLooping, name);
        break;
    default:
        StopSoundChannel(channel);
        record = Record(kEffectNone);
        break;
    }
    return node.Next();
}

// --- the screen ---------------------------------------------------------------

ScriptStateNode* ExecuteWindowOff(ScriptStateNode_App& node)
{
    GameScreen& screen = node.Group().ScreenOfRun();
    if (screen.Window().IsVisible())
        screen.CloseWindow();
    Game().play.textShown = false;
    return node.Next();
}

ScriptStateNode* ExecuteFlash(ScriptStateNode_App& node)
{
    GameScreen& screen = node.Group().ScreenOfRun();
    // The count is the named variable's value, 0 when unset. For example, 3 gives three 100 ms
    // flashes with two 100 ms gaps, and 0 goes straight to the white screen.
    const std::int32_t count = Variables().Value(node.Text(0), 0);
    auto flash = FullScreenSprite(kWhite);
    flash->Hide();
    // Above everything the screen holds.
    screen.Parent().AddChild(flash.get());
    for (std::int32_t i = 0; i < count; ++i) {
        flash->Show();
        kestrel::WaitInputTimeout(100, 0);
        flash->Hide();
        if (i + 1 < count)
            kestrel::WaitInputTimeout(100, 0);
    }
    // The screen ends filled white, and the pending flag makes the next picture start from a flat
    // colour.
    screen.FillAndPresent(kWhite);
    screen.pending |= kPendingFromFlat;
    return node.Next();
}

ScriptStateNode* ExecuteSceneFlag(ScriptStateNode_App& node)
{
    // Scene names are stored upper-cased.
    node.Group().SceneList().Add(VariableTable::UpperCase(node.Text(0)));
    return node.Next();
}

ScriptStateNode* ExecuteEnding(ScriptStateNode_App& node)
{
    ScriptStateGroup_App& group = node.Group();
    GameScreen& screen = group.ScreenOfRun();
    {
        auto black = FullScreenSprite(kBlack);
        black->SetBlendFlags(kBlendOpacity);
        black->SetBlendLevel(0);
        screen.Layer(kTopLayer).AddChild(black.get());
        // The black sprite is set to each level ForEachFadeLevel yields from 0 to 5, one frame
        // each, darkening the screen before the window is hidden.
        ForEachFadeLevel(0, 5, [&](std::int16_t level) {
            black->SetBlendLevel(level);
            kestrel::StepFrame();
        });
        screen.Window().Hide();
        Game().play.textShown = false;
        kestrel::StepFrame();
        // Waits up to 3000 ms, passing 0 as the second argument.
        kestrel::WaitInputTimeout(3000, 0);
        // The End1 kind skips the credits, as does a group without a screens resource.
        if (node.m_kind != kNodeEnd1 && group.Resources().screens)
            group.Resources().screens->ShowEndingCredits();
    }
    // The ending never returns to the script. The inner block has already released the black
    // sprite's pointer, and the exception unwinds the run back to the title.
    throw kestrel::ScriptException(kestrel::ScriptException::ReturnToTitle);
}

} // namespace TextScript
