// The input script of headless runs: a text file of timed events that stands
// in for the player.
//
// One event per line: WHEN ACTION [ARGUMENTS]. WHEN is a frame number ("120":
// once 120 frames have been shown) or a time on the virtual clock ("1500ms",
// "2.5s"). Events that are due together happen in file order. Blank lines and
// lines starting with "#" are ignored. The actions (see docs/input-script.md):
//
//   key down NAME | key up NAME | key press NAME    keys by DIK name (RETURN, F12, LCONTROL, ...)
//   key tap NAME                                    down and up at once (inside one frame)
//   mouse move X Y                                  the pointer, in game pixels
//   mouse down left|right|middle | mouse up ... | mouse click ... | mouse tap ...
//   wheel N                                         N notches (120 units each), negative toward the player
//   pad down|up|press|tap BUTTON                    a game controller's button (A, B, START, DPUP, ...)
//   pad axis LEFTX|LEFTY|RIGHTTRIGGER VALUE         a controller's stick or trigger, -32768..32767
//   text CHARACTERS                                 typed characters, one character message each
//   command ID                                      a menu item chosen
//   close | quit                                    the close box; the end of the session (no question)
//   activate | deactivate                           another application takes or gives back the focus
//   paint                                           the window must be drawn again
//   capture NAME                                    the frame shown now, saved as NAME.png
//   box ok|cancel|yes|no|abort|retry|ignore         the answer to the next message box
//   dialog ID select CONTROL INDEX | dialog ID text CONTROL TEXT |
//   dialog ID value CONTROL N | dialog ID press CONTROL |
//   dialog ID double CONTROL INDEX | dialog ID focus|blur CONTROL |
//   dialog ID scroll CONTROL decrease|increase|pagedecrease|pageincrease|minimum|maximum
//                                                   what the player does in the next dialog ID
#pragma once

#include "core/report.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::platform {

struct ScriptEvent {
    enum class Kind {
        KeyDown,
        KeyUp,
        MouseMove,
        MouseDown,
        MouseUp,
        Wheel,
        PadDown,
        PadUp,
        PadAxis,
        Text,
        Command,
        Close,
        Quit,
        Activate,
        Deactivate,
        Paint,
        Capture,
        BoxAnswer,
        DialogSelect,
        DialogText,
        DialogValue,
        DialogPress,
        DialogDoubleClick,
        DialogFocus,
        DialogBlur,
        DialogScroll,
    };
    Kind kind = Kind::Paint;
    bool atFrame = true;       // WHEN is a frame number, else a time
    std::int64_t when = 0;     // frames, or milliseconds
    std::int32_t line = 0;     // in the script, for messages
    std::int32_t a = 0;        // key code, x, button, notches, command id, dialog id, pad button or axis
    std::int32_t b = 0;        // y, control id, axis value
    std::int32_t c = 0;        // index or value
    std::u16string text;       // typed text, capture name, dialog text
    MessageBoxAnswer answer = MessageBoxAnswer::Ok;
};

struct InputScript {
    std::vector<ScriptEvent> events; // in file order
};

struct ScriptProblem {
    std::int32_t line = 0;
    std::string message;
};

// Parses a script; the first problem when it is malformed.
std::optional<ScriptProblem> ParseInputScript(std::string_view text, InputScript& script);
std::optional<ScriptProblem> LoadInputScript(const std::filesystem::path& path, InputScript& script);

} // namespace kestrel::platform
