// Key codes as the game reads them: the scan codes of the Windows direct
// input keyboard (DIK values), by number and by name ("RETURN", "NUMPAD7").
// Back-ends translate their own key codes to these; input scripts name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel::platform {

namespace dik {
inline constexpr std::uint8_t Escape = 0x01;
inline constexpr std::uint8_t Return = 0x1C;
inline constexpr std::uint8_t LControl = 0x1D;
inline constexpr std::uint8_t LShift = 0x2A;
inline constexpr std::uint8_t RShift = 0x36;
inline constexpr std::uint8_t LMenu = 0x38; // left Alt
inline constexpr std::uint8_t Space = 0x39;
inline constexpr std::uint8_t F10 = 0x44;
inline constexpr std::uint8_t Numpad7 = 0x47;
inline constexpr std::uint8_t Numpad8 = 0x48;
inline constexpr std::uint8_t Numpad9 = 0x49;
inline constexpr std::uint8_t Numpad4 = 0x4B;
inline constexpr std::uint8_t Numpad6 = 0x4D;
inline constexpr std::uint8_t Numpad1 = 0x4F;
inline constexpr std::uint8_t Numpad2 = 0x50;
inline constexpr std::uint8_t Numpad3 = 0x51;
inline constexpr std::uint8_t Numpad0 = 0x52;
inline constexpr std::uint8_t F12 = 0x58;
inline constexpr std::uint8_t Z = 0x2C;
inline constexpr std::uint8_t NumpadEnter = 0x9C;
inline constexpr std::uint8_t RControl = 0x9D;
inline constexpr std::uint8_t RMenu = 0xB8; // right Alt
inline constexpr std::uint8_t Home = 0xC7;
inline constexpr std::uint8_t Up = 0xC8;
inline constexpr std::uint8_t Prior = 0xC9; // Page Up
inline constexpr std::uint8_t Left = 0xCB;
inline constexpr std::uint8_t Right = 0xCD;
inline constexpr std::uint8_t End = 0xCF;
inline constexpr std::uint8_t Down = 0xD0;
inline constexpr std::uint8_t Next = 0xD1; // Page Down
} // namespace dik

// The code of a key name (without the "DIK_" prefix, any case; the prefix
// is accepted too), or nothing for an unknown name.
std::optional<std::uint8_t> DikFromName(std::string_view name);
// Whether `text` is the upper-case `name` in any case (key and pad names).
bool SameKeyName(std::string_view text, std::string_view name);
// The name of a code, or an empty view for a code no key has.
std::string_view DikName(std::uint8_t code);

} // namespace kestrel::platform
