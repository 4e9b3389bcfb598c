// The logo, the title menu with its submenus, and the manual.
#include "game/title_screen.h"
#include "game/game_state.h"

#include "core/exception.h"
#include "core/format.h"
#include "dxdraw/blend.h"
#include "dxdraw/screen.h"
#include "game/game_screen.h"
#include "game/game_sound.h"
#include "game/menu_screen.h"
#include "game/prompts.h"
#include "game/save_dialog.h"
#include "script/runtime.h"
#include "shell/frame.h"
#include "shell/input.h"

#include <array>

namespace TextScript {

using DxDraw::MakeView;
using DxDraw::ViewPtr;

namespace {

// Runs the title screen's sprites and menus. TitleSprites loads the title sheet and puts a
// background and six column buttons into one group on the screen. It keeps every button sprite in
// one list, so its fades reach all of them. TitleMenu loops on RunMenu over those buttons and
// turns a choice into the value RunTitleScreen returns. The settings and extras choices open a
// SubmenuScope, which swaps the title's buttons for submenu buttons in the same column and puts
// them back when the scope ends, even when a script exception leaves the menu. ShowBrandLogo and
// ShowManual stand alone, each with its own sprites.
constexpr std::int32_t kButtonWidth = 248;
constexpr std::int32_t kButtonHeight = 40;
// The pitch is the button height plus an 8-pixel gap, both on screen and between the sheet's
// cells.
constexpr std::int32_t kRowPitch = 48;
constexpr std::uint32_t kBrightness = DxDraw::kOpBrightness;
constexpr std::uint32_t kBrightnessWithAlpha = DxDraw::kBlendSourceAlpha | DxDraw::kOpBrightness;

// Title button i on the sheet.
DxDraw::AnimCell TitleNormal(std::int32_t i)
{
    // Normal cells run down the sheet 48 apart from y 608, each 248 by 40 like the hit box; button
    // 2 takes (0, 704) to (248, 744). Lit cells use the same pitch from y 896.
    return CellOf(0, 608 + 48 * i, 248, 648 + 48 * i);
}
DxDraw::AnimCell TitleLit(std::int32_t i)
{
    return CellOf(0, 896 + 48 * i, 248, 936 + 48 * i);
}

// A submenu button: its column on the sheet and its row (5 for back).
struct SubButton {
    std::int32_t left;
    std::int32_t row;
};
// Listed in the order RunSettings numbers them: system, sound, hero name, then back. Row 5 puts
// back where the title's last button stands, leaving a gap after rows 0 to 2.
constexpr std::array<SubButton, 4> kSettingsButtons{{{256, 0}, {256, 1}, {256, 2}, {256, 5}}};
// The album, the replay menu, then back, taken from the sheet column at x 512.
constexpr std::array<SubButton, 3> kExtrasButtons{{{512, 0}, {512, 1}, {512, 5}}};

// The title's own sprites, in one group over the screen.
class TitleSprites {
public:
    // Keeps a reference to the context, which must outlive the object. The group joins the screen
    // only when the app has one; the sprites are built either way. The six buttons take rows 0 to
    // 5, matching the cases in TitleMenu.
    TitleSprites(const ScreenContext& context) : m_context(context)
    {
        m_sheet = LoadRequiredPicture(*context.data, u"title/title");
        m_group = MakeView<DxDraw::DxDrawGroup>();
        if (DxDraw::DxDrawGroup* screen = kestrel::App().screen)
            screen->AddChild(m_group.get());
        m_background = CellSprite(m_sheet.get(), CellOf(0, 0, 800, 600), 0, 0, *m_group, kBrightness);
        for (std::int32_t i = 0; i < 6; ++i)
            m_buttons.push_back(AddButton(TitleNormal(i), TitleLit(i), i));
    }

    // A button of the column at a row.
    MenuItem AddButton(const DxDraw::AnimCell& normal, const DxDraw::AnimCell& lit, std::int32_t row)
    {
        // The sprite goes into m_sprites, so item.sprite stays usable only while that entry is
        // there. The hit box sits at the row's place; row 5 is at menuY + 240.
        const std::int32_t x = m_context.config->menuX;
        const std::int32_t y = m_context.config->menuY + kRowPitch * row;
        m_sprites.push_back(CellSprite(m_sheet.get(), normal, x, y, *m_group, kBrightnessWithAlpha));
        MenuItem item;
        item.hit = {x, y, x + kButtonWidth, y + kButtonHeight};
        item.sprite = m_sprites.back().get();
        item.normal = normal;
        item.lit = lit;
        return item;
    }

    // Each button's sheet cells and its screen row come from the same row number. Each sprite is
    // given the flags FadeIn leaves on the column sprites, because it is added after the fade-in
    // has finished.
    template <std::size_t N>
    std::vector<MenuItem> Submenu(const std::array<SubButton, N>& buttons)
    {
        std::vector<MenuItem> items;
        for (const SubButton& b : buttons) {
            const std::int32_t top = 608 + 48 * b.row;
            const std::int32_t litTop = 896 + 48 * b.row;
            items.push_back(AddButton(CellOf(b.left, top, b.left + 248, top + 40),
                CellOf(b.left, litTop, b.left + 248, litTop + 40), b.row));
            items.back().sprite->SetBlendFlags(0x10000);
        }
        return items;
    }

    // Finds each item's sprite in m_sprites by pointer and erases the first match; an item whose
    // sprite is not found is skipped. Afterwards the removed items' sprite pointers must not be
    // used.
    void RemoveSubmenu(const std::vector<MenuItem>& items)
    {
        for (const MenuItem& item : items) {
            for (auto it = m_sprites.begin(); it != m_sprites.end(); ++it) {
                if (it->get() == item.sprite) {
                    m_sprites.erase(it);
                    break;
                }
            }
        }
    }

    std::vector<MenuItem>& Buttons() { return m_buttons; }
    DxDraw::DxSprite& Background() { return *m_background; }

    void ShowButtons(std::vector<MenuItem>& items, bool shown)
    {
        for (MenuItem& item : items) {
            if (shown)
                item.sprite->Show();
            else
                item.sprite->Hide();
        }
    }

    // Every visible sprite, for the fades.
    std::vector<DxDraw::DxSprite*> All()
    {
        // The background comes first, then every button sprite, including any submenu's that are
        // still in m_sprites.
        std::vector<DxDraw::DxSprite*> all{m_background.get()};
        for (auto& sprite : m_sprites)
            all.push_back(sprite.get());
        return all;
    }

    // From black, brightness 0, 17 ... 255; then the background as a copy.
    void FadeIn()
    {
        // The background gets brightness only, the buttons brightness with source alpha. The
        // levels run 0, 17, ... 255, sixteen steps since 255 is 15 times 17. Afterwards the flags
        // are switched to those for normal drawing at full level.
        const std::vector<DxDraw::DxSprite*> all = All();
        for (DxDraw::DxSprite* sprite : all)
            sprite->SetBlendFlags(sprite == m_background.get() ? kBrightness : kBrightnessWithAlpha);
        for (std::int32_t level = 0; level <= 255; level += 17)
            StepLevel(all, static_cast<std::int16_t>(level));
        m_background->SetBlendFlags(0);
        for (auto& sprite : m_sprites)
            sprite->SetBlendFlags(0x10000);
    }

    // To black, brightness 255, 238 ... 0.
    void FadeOut()
    {
        // Sets the fade flags again, because FadeIn cleared them. It runs sixteen levels from 255
        // down to 0 and leaves the sprites with the fade flags.
        const std::vector<DxDraw::DxSprite*> all = All();
        for (DxDraw::DxSprite* sprite : all)
            sprite->SetBlendFlags(sprite == m_background.get() ? kBrightness : kBrightnessWithAlpha);
        for (std::int32_t level = 255; level >= 0; level -= 17)
            StepLevel(all, static_cast<std::int16_t>(level));
    }

private:
    const ScreenContext& m_context;
    DxDraw::SurfacePtr m_sheet;
    ViewPtr<DxDraw::DxDrawGroup> m_group;
    ViewPtr<DxDraw::DxSprite> m_background;
    std::vector<ViewPtr<DxDraw::DxSprite>> m_sprites;
    // The title's six items; their sprites are owned through m_sprites.
    std::vector<MenuItem> m_buttons;
};

void StartTitleMusic(const ScreenContext& context)
{
    // An empty titleMusic plays nothing; the later StopSoundChannel then stops only a silent
    // channel.
    if (!context.config->titleMusic.empty())
        PlaySound(context.sound, kMusicChannel, context.config->titleMusic, true);
}

// A submenu in the title's column for the time of a scope: the title's
// buttons make room for it and come back, with the background, after it.
template <std::size_t N>
class SubmenuScope {
public:
    // Hides the title buttons before the submenu's sprites are added, so the two sets never show
    // at once in the shared column.
    SubmenuScope(TitleSprites& title, const std::array<SubButton, N>& buttons) : m_title(title)
    {
        m_title.ShowButtons(m_title.Buttons(), false);
        m_items = m_title.Submenu(buttons);
    }
    // The background is shown again because RunExtras hides it while a viewer runs, and an
    // exception thrown out of a viewer would otherwise leave it hidden.
    ~SubmenuScope()
    {
        m_title.RemoveSubmenu(m_items);
        m_title.ShowButtons(m_title.Buttons(), true);
        m_title.Background().Show();
    }
    SubmenuScope(const SubmenuScope&) = delete;
    SubmenuScope& operator=(const SubmenuScope&) = delete;

    std::vector<MenuItem>& Items() { return m_items; }

private:
    TitleSprites& m_title;
    std::vector<MenuItem> m_items;
};

void RunSettings(const ScreenContext& context, TitleSprites& title)
{
    SubmenuScope submenu(title, kSettingsButtons);
    for (;;) {
        // Index 3 is the back button at row 5. When there are no settings dialogs, the loop goes
        // on until back or a right-click.
        const std::int32_t chosen = RunMenu(submenu.Items(), RightClick::Back);
        if (chosen == kMenuBack || chosen == 3)
            return;
        if (!context.settings)
            continue;
        if (chosen == 0)
            context.settings->SystemSettings();
        else if (chosen == 1)
            context.settings->SoundSettings();
        else
            context.settings->HeroName();
    }
}

// The replay's load request, if one ended it; else 0.
std::int32_t RunExtras(const ScreenContext& context, TitleSprites& title)
{
    SubmenuScope submenu(title, kExtrasButtons);
    std::vector<MenuItem>& items = submenu.Items();
    for (;;) {
        // Index 0 opens the album, 1 the replay menu, 2 goes back.
        const std::int32_t chosen = RunMenu(items, RightClick::Back);
        if (chosen == kMenuBack || chosen == 2)
            return 0;
        // The submenu and background are hidden while the album or replay takes the screen, and
        // shown again after either.
        title.ShowButtons(items, false);
        title.Background().Hide();
        std::int32_t load = 0;
        if (chosen == 0) {
            ShowCgAlbum(context);
            StartTitleMusic(context);
        } else if (auto* group = Globals().runningGroup) {
            load = ShowSceneReplay(context, *group);
        }
        title.ShowButtons(items, true);
        title.Background().Show();
        // A load of 0 or 1 keeps the submenu open; only a value above 1 leaves it with a load
        // request.
        if (load > 1)
            return load;
    }
}

std::int32_t TitleMenu(const ScreenContext& context, TitleSprites& title)
{
    for (;;) {
        std::int32_t chosen = -1;
        {
            // The wait scope covers only RunMenu and ends before the choice is handled.
            const PlayerWaitScope waiting(PlayerWait::Title);
            chosen = RunMenu(title.Buttons(), RightClick::Ignored);
        }
        // The cases run manual, new game, load, settings, extras, quit. A right-click is ignored,
        // so the default case only repeats the menu.
        switch (chosen) {
        case 0:
            title.ShowButtons(title.Buttons(), false);
            ShowManual(context);
            title.ShowButtons(title.Buttons(), true);
            break;
        case 1: {
            bool skip = false;
            if (Game().global.flags.Test(PageFlags::kReplayUnlocked))
                skip = AskYesNo(kSkipPrologueQuestion);
            // True only when the replay flag is set and the player answers yes; otherwise false,
            // so a new game always sets the request.
            Globals().startLabelRequest = skip;
            return 1;
        }
        case 2:
            if (context.saves) {
                const std::int32_t index = ShowSaveLoadDialog(SaveDialogMode::Load, *context.saves);
                // Dialog index 0 returns 2, which the header documents as load slot 1; a cancelled
                // dialog (negative) stays on the title.
                if (index >= 0)
                    return index + 2;
            }
            break;
        case 3:
            RunSettings(context, title);
            break;
        case 4:
            // RunExtras returns 0 unless a replay asked to load, so only a value above 1 leaves
            // the title.
            if (const std::int32_t load = RunExtras(context, title); load > 1)
                return load;
            break;
        case 5:
            return 0;
        default:
            break;
        }
    }
}

} // namespace

void ShowBrandLogo(const ScreenContext& context)
{
    DxDraw::SurfacePtr brand = LoadRequiredPicture(*context.data, u"brand");
    auto sprite = MakeView<DxDraw::DxSprite>(DxDraw::kOpOpacity);
    sprite->SetSurface(brand.get());
    sprite->SetCell(nullptr);
    sprite->SetBlendLevel(0);
    if (DxDraw::DxDrawGroup* screen = kestrel::App().screen)
        screen->AddChild(sprite.get());
    // The level is clamped to `to` and that last level is still drawn. Fading in by 4 runs 0, 4,
    // ... 252, then 256 clamps to 255: 65 frames. Fading out runs 255, 251, ... 3, then -1 clamps
    // to 0.
    auto fade = [&](std::int32_t from, std::int32_t to, std::int32_t step) {
        for (std::int32_t level = from;; level += step) {
            if ((step > 0 && level >= to) || (step < 0 && level <= to))
                level = to;
            sprite->SetBlendLevel(static_cast<std::int16_t>(level));
            kestrel::StepFrame();
            if (level == to)
                return;
            // Input is checked only after a frame has been drawn, and never on the frame that
            // reaches `to`.
            if (kestrel::Input().pressed & (kestrel::IN_MOUSE_L | kestrel::IN_ENTER | kestrel::IN_ESCAPE)) {
                // A click (or Enter, Space, Escape) takes the fade to its end.
                sprite->SetBlendLevel(static_cast<std::int16_t>(to));
                kestrel::StepFrame();
                return;
            }
        }
    };
    fade(0, 255, 4);
    // The pause between the two fades; the sprite stays at full level during it.
    kestrel::WaitInputTimeout(5000, 1);
    fade(255, 0, -4);
}

std::int32_t RunTitleScreen(const ScreenContext& context)
{
    StartTitleMusic(context);
    TitleSprites title(context);
    std::int32_t result = -1;
    try {
        title.FadeIn();
        result = TitleMenu(context, title);
    } catch (const kestrel::ScriptException& request) {
        // A load chosen from the menu bar, or the title asked for again.
        result = request.Code() == kestrel::ScriptException::LoadSlot ? Globals().loadSlot + 2 : -1;
    }
    // Runs after a normal choice and after a caught request alike. The music is stopped only after
    // the fade, so it plays through it.
    title.FadeOut();
    StopSoundChannel(kMusicChannel);
    return result;
}

void ShowManual(const ScreenContext& context)
{
    DxDraw::DxDrawGroup* screen = kestrel::App().screen;
    auto group = MakeView<DxDraw::DxDrawGroup>();
    if (screen)
        screen->AddChild(group.get());
    // Pages run from 1 to 4, and each page is its own picture, title/rm_base1 to title/rm_base4.
    std::int32_t page = 1;
    DxDraw::SurfacePtr picture = LoadRequiredPicture(*context.data, kestrel::Format(u"title/rm_base%d", page));
    auto pageSprite = MakeView<DxDraw::DxSprite>(0);
    pageSprite->SetSurface(picture.get());
    pageSprite->SetCell(nullptr);
    group->AddChild(pageSprite.get());

    DxDraw::SurfacePtr parts = LoadRequiredPicture(*context.data, u"title/rm_parts");
    struct Button {
        std::int32_t x;
        DxDraw::AnimCell normal, lit;
    };
    // Previous, next and back, in the index order RunMenu returns. All three sit at y 533, with
    // hit boxes 48 pixels square from their x.
    const std::array<Button, 3> buttons{{{561, CellOf(0, 56, 50, 106), CellOf(56, 56, 106, 106)},
        {635, CellOf(0, 0, 50, 50), CellOf(56, 0, 106, 50)}, {709, CellOf(0, 112, 50, 162), CellOf(56, 112, 106, 162)}}};
    std::vector<ViewPtr<DxDraw::DxSprite>> sprites;
    std::vector<MenuItem> items;
    for (const Button& b : buttons) {
        sprites.push_back(CellSprite(parts.get(), b.normal, b.x, 533, *group));
        items.push_back({{b.x, 533, b.x + 48, 533 + 48}, sprites.back().get(), b.normal, b.lit});
    }
    for (;;) {
        const std::int32_t chosen = RunMenu(items, RightClick::Back);
        if (chosen == kMenuBack || chosen == 2)
            return;
        // Previous from page 1 wraps to 4, and next from page 4 wraps to 1; from page 2, previous
        // gives 1 and next gives 3.
        page = chosen == 0 ? (page == 1 ? 4 : page - 1) : (page == 4 ? 1 : page + 1);
        DxDraw::SurfacePtr next = LoadRequiredPicture(*context.data, kestrel::Format(u"title/rm_base%d", page));
        pageSprite->SetSurface(next.get());
        pageSprite->SetCell(nullptr);
        // The old page's surface is released only after the sprite points at the new one.
        picture = std::move(next);
    }
}

} // namespace TextScript
