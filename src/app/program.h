// The program from start to exit: one instance, the user data folder, the
// settings and the command line, the window, the devices in their order, the
// game cycles, the teardown in reverse and the settings written back.
#pragma once

#include "app/win_app.h"
#include "platform/platform.h"
#include "shell/command_line.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr std::u16string_view kWindowTitle = u"Marblegate";
inline constexpr std::int32_t kGameWidth = 800;
inline constexpr std::int32_t kGameHeight = 600;

// Exit codes.
inline constexpr int kExitDone = 0;    // ended normally (or by the player's quit)
inline constexpr int kExitFailed = 1;  // could not start or ended by an error
inline constexpr int kExitUsage = 2;   // a usage error on the command line

struct ProgramHooks {
    // The menu commands of the game's dialogs (null: none yet).
    GameCommands* commands = nullptr;
};

// Runs the whole program on a platform with the process's arguments (the
// program path first); returns the exit code. The platform is the one chosen
// by the process entry; the options the entry has already applied to it
// (--headless, --input ...) are accepted and ignored here.
int RunProgram(platform::Platform& platform, const std::vector<std::u16string>& arguments,
    const ProgramHooks& hooks = {});

// The driver selection dialog (dialog 102): the chosen display, or -1.
std::int32_t SelectDriver(platform::Platform& platform, const std::vector<std::u16string>& drivers);

// The lock file that keeps a second game on the same user data folder from
// starting.
std::filesystem::path InstanceLockFile(const std::filesystem::path& runtimeFolder,
    const std::filesystem::path& userFolder);

// The user data folder under a home: home/quillmoor/kestrel_trial.
std::filesystem::path UserDataFolder(const std::filesystem::path& home);

// Creates every missing level of a folder; false when a level cannot be
// created or names something that is not a folder.
bool CreateFolderLevels(const std::filesystem::path& folder);

std::string_view ProgramVersion();

// Applies the volume settings: the master volume, and the music, voice and
// effect channels at their levels (0 where switched off).
void ApplySoundSettings();

} // namespace kestrel
