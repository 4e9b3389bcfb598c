// The screens between runs: the maker's logo, the title menu with its
// settings and extras submenus, the paged manual, the CG album with its
// picture viewer, scene replay, and the ending credits.
#pragma once

#include "archive/archive.h"
#include "game/game_config.h"
#include "game/game_saves.h"

#include <cstdint>
#include <string_view>

namespace TextScript {

class ScriptStateGroup;

// The settings dialogs the title's settings submenu opens.
class SettingsDialogs {
public:
    virtual ~SettingsDialogs() = default;
    virtual void SystemSettings() = 0;
    virtual void SoundSettings() = 0;
    virtual void HeroName() = 0;
};

struct ScreenContext {
    kestrel::IArchive* data = nullptr;
    kestrel::IArchive* sound = nullptr;
    const GameConfig* config = nullptr;
    GameSaves* saves = nullptr;                // the load dialog (none: the title cannot load)
    SettingsDialogs* settings = nullptr;       // none: the settings submenu does nothing
};

// The logo: fades in, waits five seconds (a click shortens each step), fades out.
void ShowBrandLogo(const ScreenContext& context);

// 0 quit, -1 the title again, 1 a new game, n >= 2 load slot n - 1.
std::int32_t RunTitleScreen(const ScreenContext& context);

void ShowManual(const ScreenContext& context);
void ShowCgAlbum(const ScreenContext& context);
// The full picture of an album entry; false when the player right-clicks.
bool ShowAlbumPicture(const ScreenContext& context, std::u16string_view name);
// The replay menu; the run result of a replay that asked to load (> 1), else 0.
std::int32_t ShowSceneReplay(const ScreenContext& context, ScriptStateGroup& group);
void ShowEndingCredits(const ScreenContext& context);

inline constexpr std::u16string_view kSkipPrologueQuestion = u"プロローグをスキップしますか？";
inline constexpr std::u16string_view kReturnToTitleLabel = u"タイトルに戻る(&X)";
inline constexpr std::u16string_view kReturnToReplayLabel = u"再生メニューに戻る(&X)";

} // namespace TextScript
