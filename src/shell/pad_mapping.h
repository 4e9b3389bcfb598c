// What a game controller's buttons mean to the game, kept in kestrel.ini's
// section "engine" as PadA=RETURN, PadLeftShoulder=CTRL+Z and so on.
//
// A binding is a key by its DIK name (RETURN, ESCAPE, PRIOR, LCONTROL, ...)
// or a mouse button (MOUSELEFT, MOUSERIGHT, MOUSEMIDDLE): held while the
// button is held, so it reaches the game's input bits, edges and key repeat
// exactly as that key does. A chord (CTRL+Z, ALT+RETURN, SHIFT+...) is
// instead a key press sent to the accelerators (the menu command of that
// shortcut) when the button goes down. Empty: the button does nothing.
//
// The d-pad and the left stick share the four Dpad bindings (the stick
// counts past a dead zone); the right trigger counts past the same amount.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// The buttons (by platform::PadButton), then the right trigger.
inline constexpr std::size_t kPadRightTrigger = platform::kPadButtons;
inline constexpr std::size_t kPadBindings = platform::kPadButtons + 1;

// How far a stick or the trigger must go before it counts (of 32767).
inline constexpr std::int32_t kPadDeadZone = 8000;

struct PadBinding {
    std::int32_t code = -1;     // a key code of the input maps (0-258), -1 for none
    std::uint32_t modifiers = 0; // platform::kModifier*: a chord, sent as a key press
    bool Chord() const { return code >= 0 && modifiers != 0; }
    friend bool operator==(const PadBinding&, const PadBinding&) = default;
};

using PadMapping = std::array<PadBinding, kPadBindings>;

// The settings key of each binding: PadA ... PadDpadRight, PadRightTrigger.
std::u16string_view PadBindingKey(std::size_t index);
// A = RETURN, B = ESCAPE, X = MOUSERIGHT, Y = PRIOR (the backlog), START =
// ESCAPE, BACK none, LEFTSHOULDER = CTRL+Z (go back), RIGHTSHOULDER = A
// (automatic mode), the d-pad the arrow keys, the right trigger LCONTROL
// (skip).
PadMapping DefaultPadMapping();
// Nothing when the text names no key (an empty text is "no binding").
std::optional<PadBinding> ParsePadBinding(std::u16string_view text);
std::u16string PadBindingText(const PadBinding& binding);

} // namespace kestrel
