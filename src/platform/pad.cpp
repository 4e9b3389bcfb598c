/*
 * Maps PadButton and PadAxis values to and from their script names through two tables indexed by
 * the enum's value. Each table's order must therefore match its enum.
 */
#include "platform/pad.h"

#include "platform/dik.h"

#include <array>

namespace kestrel::platform {

namespace {

constexpr std::array<std::string_view, kPadButtons> kButtonNames = {"A", "B", "X", "Y", "START", "BACK",
    "LEFTSHOULDER", "RIGHTSHOULDER", "DPUP", "DPDOWN", "DPLEFT", "DPRIGHT"};
constexpr std::array<std::string_view, kPadAxes> kAxisNames = {"LEFTX", "LEFTY", "RIGHTTRIGGER"};

} // namespace

std::string_view PadButtonName(PadButton button)
{
    const auto i = static_cast<std::size_t>(button);
    // A value past the table gives an empty name rather than reading beyond it.
    return i < kButtonNames.size() ? kButtonNames[i] : std::string_view();
}

std::optional<PadButton> PadButtonFromName(std::string_view name)
{
    for (std::size_t i = 0; i < kButtonNames.size(); ++i) {
        // A linear search, in which the index found is the enum value.
        if (SameKeyName(name, kButtonNames[i]))
            return static_cast<PadButton>(i);
    }
    return std::nullopt;
}

std::optional<PadAxis> PadAxisFromName(std::string_view name)
{
    for (std::size_t i = 0; i < kAxisNames.size(); ++i) {
        if (SameKeyName(name, kAxisNames[i]))
            return static_cast<PadAxis>(i);
    }
    return std::nullopt;
}

} // namespace kestrel::platform
