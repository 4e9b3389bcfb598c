// The game's commands, one function per node kind (or family); each returns
// the node to continue at. Used by ScriptStateNode_App::Execute.
#pragma once

#include "game/game_group.h"

namespace TextScript {

// Pictures.
ScriptStateNode* ExecuteGrp(ScriptStateNode_App& node);
ScriptStateNode* ExecuteCharacter(ScriptStateNode_App& node); // CHR and CHL
// Sound.
ScriptStateNode* ExecuteMusicOrVoice(ScriptStateNode_App& node); // WAV, VOI and "@"
ScriptStateNode* ExecuteEffect(ScriptStateNode_App& node);       // S1A ... S2M
// Screen and lists.
ScriptStateNode* ExecuteWindowOff(ScriptStateNode_App& node);    // TOF
ScriptStateNode* ExecuteFlash(ScriptStateNode_App& node);        // FLS
ScriptStateNode* ExecuteSceneFlag(ScriptStateNode_App& node);    // SFS
ScriptStateNode* ExecuteEnding(ScriptStateNode_App& node);       // END, END1, END2
// Text and pages.
ScriptStateNode* ExecuteText(ScriptStateNode_App& node);
ScriptStateNode* ExecutePage(ScriptStateNode_App& node);         // page breaks, and SED in replay
// Branches.
ScriptStateNode* ExecuteSelect(ScriptStateNode_App& node);       // SEL
ScriptStateNode* ExecuteTurnScreen(ScriptStateNode_App& node);   // SSL

// Composes the picture of a GRP name, a CHR name or a CHL name into the back
// buffer (used by the commands and by the scene rebuild).
void ComposeGrp(ScriptStateGroup_App& group, std::u16string_view name);
void ComposeCharacter(ScriptStateGroup_App& group, std::u16string_view name, bool overlay);

// The debug window's jump: when debug mode is on and a jump was asked for,
// the screen goes black at once and the run continues at the label's page.
ScriptStateNode* TakeDebugJump(ScriptStateGroup_App& group);

// What a menu does to skip and auto mode with TextSkip2 on: skipping stops,
// or else the automatic advance, and that button of the window is dimmed.
void CancelRushForMenu(GameScreen& screen);

// The font setting changed: the message window takes the new face at once
// and draws the message it shows again in it (the caller clears the flag).
void ApplyWindowFont(GameScreen& screen);

// Columns of a text in half-width cells: 1 for characters 1-255 and the
// half-width katakana, 2 for any other.
std::int32_t DisplayWidth(std::u16string_view text);

// The menu items that are enabled while a page or a menu waits.
void EnableWaitItems();
void GreyWaitItems();

} // namespace TextScript
