// The program's menu (menu 110) and its keyboard accelerators (table 128),
// and the calls the game uses to grey, enable and check items.
#pragma once

#include "platform/menu_model.h"
#include "shell/frame.h"

#include <cstdint>
#include <vector>

namespace kestrel {

// Command ids.
namespace command {
inline constexpr std::int32_t Quit = 40000;
inline constexpr std::int32_t ToggleFullScreen = 40001;
inline constexpr std::int32_t F10 = 40002;
inline constexpr std::int32_t ReturnToTitle = 40003;
inline constexpr std::int32_t SkipNormal = 40004;
inline constexpr std::int32_t Skip2 = 40005;
inline constexpr std::int32_t Skip4 = 40006;
inline constexpr std::int32_t Skip8 = 40007;
inline constexpr std::int32_t Skip16 = 40008;
inline constexpr std::int32_t SkipAuto = 40009;
inline constexpr std::int32_t Save = 40010;
inline constexpr std::int32_t Load = 40011;
inline constexpr std::int32_t GoBack = 40012;
inline constexpr std::int32_t DebugWindow = 40013;
inline constexpr std::int32_t MessageSlow = 40017;
inline constexpr std::int32_t MessageNormal = 40018;
inline constexpr std::int32_t MessageFast = 40019;
inline constexpr std::int32_t MessageFastest = 40020;
inline constexpr std::int32_t AutoNone = 40021;
inline constexpr std::int32_t AutoSlow = 40022;
inline constexpr std::int32_t AutoNormal = 40023;
inline constexpr std::int32_t AutoFast = 40024;
inline constexpr std::int32_t AutoFastest = 40025;
inline constexpr std::int32_t SoundSettings = 40027;
inline constexpr std::int32_t SystemSettings = 40028;
inline constexpr std::int32_t HeroName = 40029;
inline constexpr std::int32_t Manual = 40030;
} // namespace command

// The top-level popups: "システム", "シナリオ" and "デバッグ" (position 2).
inline constexpr std::size_t kDebugPopupPosition = 2;

// Menu 110 as the resources describe it.
platform::MenuModel BuildMainMenu();
// Accelerator table 128: F10, Alt+Enter, Ctrl+Z.
std::vector<Accelerator> MainAccelerators();

// The menu of the running program (main thread).
platform::MenuModel& MainMenu();
void EnableMenuItem(std::int32_t id, bool enabled);
void CheckMenuRadioItem(std::int32_t first, std::int32_t last, std::int32_t id);

// The play-time items greyed between game runs: 40003, 40010, 40011, 40013
// and 40012, in this order.
void GreyPlayTimeItems();

// The frame-skip item for a SkipFrame value (0 -> 40009, 2 -> 40005, ...,
// anything else -> 40004).
std::int32_t FrameSkipItem(std::int32_t skipFrame);

} // namespace kestrel
