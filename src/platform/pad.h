// The names of a game controller's buttons and axes, as input scripts and
// the settings file spell them (the names of SDL's controller mappings, in
// capitals): A, B, X, Y, START, BACK, LEFTSHOULDER, RIGHTSHOULDER, DPUP,
// DPDOWN, DPLEFT, DPRIGHT; the axes LEFTX, LEFTY, RIGHTTRIGGER.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string_view>

namespace kestrel::platform {

std::string_view PadButtonName(PadButton button);
// Any case; nothing for an unknown name.
std::optional<PadButton> PadButtonFromName(std::string_view name);
std::optional<PadAxis> PadAxisFromName(std::string_view name);

} // namespace kestrel::platform
