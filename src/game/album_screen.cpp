// The CG album, its picture viewer, scene replay and the ending credits.
#include "core/exception.h"
#include "dxdraw/screen.h"
#include "core/format.h"
#include "dxdraw/blend.h"
#include "game/compose.h"
#include "game/game_group.h"
#include "game/game_sound.h"
#include "game/menu_screen.h"
#include "game/title_screen.h"
#include "script/runtime.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/stream.h"

#include <functional>

namespace TextScript {

using DxDraw::MakeView;
using DxDraw::ViewPtr;

namespace {

enum PageItem : std::int32_t { kExit = 0, kPrev = 1, kNext = 2, kFirstEntry = 3 };

// One page of the album or of the replay menu: its picture as the background
// and as the source of the three buttons, and a thumbnail per entry.
class AlbumPageView {
public:
    // Builds the page as a group on the screen: the page picture full size, then the exit, prev
    // and next buttons cut from that picture, then one thumbnail per entry cut from the sheet, so
    // Items() lines up with PageItem.
    AlbumPageView(const ScreenContext& context, const AlbumLayout& layout, std::size_t page,
        std::u16string_view pageFormat, std::u16string_view sheetName,
        const std::function<bool(const AlbumEntry&)>& unlocked)
    {
        m_group = MakeView<DxDraw::DxDrawGroup>();
        if (DxDraw::DxDrawGroup* screen = kestrel::App().screen)
            screen->AddChild(m_group.get());
        // Page numbers in the file name start at 1, so page 0 formats pageFormat with 1.
        m_page = LoadRequiredPicture(*context.data, kestrel::Format(pageFormat, static_cast<std::int32_t>(page + 1)));
        m_sheet = LoadRequiredPicture(*context.data, sheetName);
        m_background = MakeView<DxDraw::DxSprite>(0);
        m_background->SetSurface(m_page.get());
        m_background->SetCell(&m_fullPage);
        m_group->AddChild(m_background.get());

        // Prev is hidden on the first page and next on the last; AddItem disables any hidden item,
        // so neither can be chosen there, while exit is always shown.
        const bool first = page == 0;
        const bool last = page + 1 == layout.pages.size();
        for (const auto& [button, shown] :
            {std::pair{&layout.exit, true}, std::pair{&layout.prev, !first}, std::pair{&layout.next, !last}}) {
            const PageButton& b = *button;
            AddItem(m_page.get(), CellOf(b.normalLeft, b.normalTop, b.normalLeft + b.width, b.normalTop + b.height),
                CellOf(b.litLeft, b.litTop, b.litLeft + b.width, b.litTop + b.height), b.x, b.y, b.width, b.height,
                shown, true);
        }

        // before counts the entries on earlier pages and total those on all pages, giving each
        // entry a global index g: with pages of 6, 6 and 4 entries, page 2 has before 12 and total
        // 16, and its second entry has g 13.
        std::int32_t total = 0;
        std::int32_t before = 0;
        for (std::size_t p = 0; p < layout.pages.size(); ++p) {
            if (p < page)
                before += static_cast<std::int32_t>(layout.pages[p].size());
            total += static_cast<std::int32_t>(layout.pages[p].size());
        }
        const std::int32_t w = layout.width;
        const std::int32_t h = layout.height;
        const std::vector<AlbumEntry>& entries = layout.pages[page];
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const AlbumEntry& entry = entries[k];
            const std::int32_t g = before + static_cast<std::int32_t>(k);
            const bool open = unlocked(entry);
            // The sheet has one row per global index, pitch pixels apart, with a placeholder row
            // at index total after them. A locked entry shows the placeholder and is disabled.
            const std::int32_t row = open ? g : total; // locked entries show the placeholder row
            AddItem(m_sheet.get(), CellOf(0, row * layout.pitch, w, row * layout.pitch + h),
                CellOf(layout.litOffset, g * layout.pitch, layout.litOffset + w, g * layout.pitch + h), entry.x,
                entry.y, w, h, true, open);
        }
    }

    std::vector<MenuItem>& Items() { return m_items; }

    void Show(bool shown)
    {
        if (shown)
            m_group->Show();
        else
            m_group->Hide();
    }

private:
    // The sprite starts with the normal cell at x, y in the page group; the hit box is the same
    // width by height, and the item is enabled only when both shown and enabled.
    void AddItem(DxDraw::DxSurface* picture, const DxDraw::AnimCell& normal, const DxDraw::AnimCell& lit,
        std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool shown, bool enabled)
    {
        m_sprites.push_back(CellSprite(picture, normal, x, y, *m_group));
        if (!shown)
            m_sprites.back()->Hide();
        MenuItem item;
        item.hit = {x, y, x + width, y + height};
        item.sprite = m_sprites.back().get();
        item.normal = normal;
        item.lit = lit;
        item.enabled = shown && enabled;
        m_items.push_back(item);
    }

    // Declared before the views, whose members are destroyed in reverse order: the sprites and
    // background are deleted, each leaving the group, before the group itself, and the pictures
    // outlive every view showing them. If the group went first, its Detach would Delete children
    // these pointers still hold.
    DxDraw::AnimCell m_fullPage = CellOf(0, 0, 800, 600);
    DxDraw::SurfacePtr m_page;
    DxDraw::SurfacePtr m_sheet;
    ViewPtr<DxDraw::DxDrawGroup> m_group;
    ViewPtr<DxDraw::DxSprite> m_background;
    std::vector<ViewPtr<DxDraw::DxSprite>> m_sprites;
    std::vector<MenuItem> m_items;
};

// Where the page moves for prev and next; false for the other choices.
bool TurnPage(std::int32_t chosen, std::size_t& page, std::size_t pages)
{
    if (chosen == kPrev && page > 0) {
        --page;
        return true;
    }
    if (chosen == kNext && page + 1 < pages) {
        ++page;
        return true;
    }
    return chosen == kPrev || chosen == kNext;
}

// Keeps empty parts: "a,,b" gives "a", "", "b"; an empty text gives one empty string, and a
// trailing comma a trailing empty part.
std::vector<std::u16string> SplitAtCommas(std::u16string_view text)
{
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(u',', start);
        parts.emplace_back(text.substr(start, comma == std::u16string_view::npos ? comma : comma - start));
        if (comma == std::u16string_view::npos)
            return parts;
        start = comma + 1;
    }
}

void StartMusic(const ScreenContext& context, const std::u16string& name)
{
    if (!name.empty())
        PlaySound(context.sound, kMusicChannel, name, true);
}

} // namespace

// Each pass builds the current page, runs its menu and destroys the page when the pass ends. An
// entry shows its comma-separated pictures one by one until one is left with a right click, then
// the page is built again.
void ShowCgAlbum(const ScreenContext& context)
{
    const AlbumLayout& layout = context.config->album;
    StartMusic(context, context.config->albumMusic);
    const auto unlocked = [](const AlbumEntry& entry) { return Game().album.Contains(entry.flag); };
    std::size_t page = 0;
    for (;;) {
        AlbumPageView view(context, layout, page, u"title/cg_p%d", u"title/cg_thumb1", unlocked);
        const std::int32_t chosen = RunMenu(view.Items(), RightClick::Back);
        if (chosen == kMenuBack || chosen == kExit)
            return;
        if (TurnPage(chosen, page, layout.pages.size()))
            continue;
        const AlbumEntry& entry = layout.pages[page][static_cast<std::size_t>(chosen - kFirstEntry)];
        // Hidden rather than destroyed: the view lives to the end of the pass while the pictures
        // are shown.
        view.Show(false);
        for (const std::u16string& name : SplitAtCommas(entry.pictures)) {
            if (!ShowAlbumPicture(context, name))
                break;
        }
    }
}

// Composes the named layers onto a fresh 800 by 600 canvas, shows it and waits frame by frame for
// a mouse press. Answers true for a left press and false for a right one; with both in one frame
// left wins. The sprite, declared after the canvas, is deleted first.
bool ShowAlbumPicture(const ScreenContext& context, std::u16string_view name)
{
    DxDraw::SurfacePtr canvas(DxDraw::CreateSurface(32));
    if (!canvas || !canvas->Create(800, 600))
        throw std::bad_alloc();
    canvas->Fill(nullptr, 0, 255);
    ComposePictures(*canvas, *context.data, GrpLayers(name), u"CG-MODE");
    auto sprite = MakeView<DxDraw::DxSprite>(0);
    sprite->SetSurface(canvas.get());
    sprite->SetCell(nullptr);
    if (DxDraw::DxDrawGroup* screen = kestrel::App().screen)
        screen->AddChild(sprite.get());
    for (;;) {
        kestrel::StepFrame();
        const std::uint32_t pressed = kestrel::Input().pressed;
        if (pressed & (kestrel::IN_MOUSE_L | kestrel::IN_MOUSE_R)) {
            WaitMouseRelease(kestrel::IN_MOUSE_L | kestrel::IN_MOUSE_R);
            return (pressed & kestrel::IN_MOUSE_L) != 0;
        }
    }
}

// Only a ScriptStateGroup_App can replay; any other group answers 0 at once. A scene answering 0
// or 1 returns to the menu; anything greater ends the replay and is passed up.
std::int32_t ShowSceneReplay(const ScreenContext& context, ScriptStateGroup& group)
{
    auto* game = dynamic_cast<ScriptStateGroup_App*>(&group);
    if (!game)
        return 0;
    const AlbumLayout& layout = context.config->scenes;
    const auto unlocked = [&](const AlbumEntry& entry) { return game->SceneList().Contains(entry.flag); };
    std::size_t page = 0;
    for (;;) {
        StartMusic(context, context.config->titleMusic);
        AlbumPageView view(context, layout, page, u"title/s_p%d", u"title/s_thumb1", unlocked);
        const std::int32_t chosen = RunMenu(view.Items(), RightClick::Back);
        if (chosen == kMenuBack || chosen == kExit)
            return 0;
        if (TurnPage(chosen, page, layout.pages.size()))
            continue;
        const AlbumEntry& entry = layout.pages[page][static_cast<std::size_t>(chosen - kFirstEntry)];
        // The entry's flag is also the label the scene starts at; a missing label is a script
        // error.
        const ScriptStateNode* start = group.FindLabel(entry.flag);
        if (!start)
            throw kestrel::ScriptError2(0, kestrel::Format(kLabelNotFound, entry.flag));
        view.Show(false);
        // The Replay guard below restores the title label and clears replayMode however the pass
        // ends: by return, the next pass or an exception.
        kestrel::EnableMenuItem(kestrel::command::ReturnToTitle, true);
        kestrel::EnableMenuItem(kestrel::command::Load, true);
        kestrel::MainMenu().SetLabel(kestrel::command::ReturnToTitle, kReturnToReplayLabel);
        struct Replay {
            ~Replay()
            {
                Globals().replayMode = false;
                kestrel::MainMenu().SetLabel(kestrel::command::ReturnToTitle, kReturnToTitleLabel);
            }
        } replay;
        Globals().replayMode = true;
        // The title's music goes on into the scene until the scene plays
        // its own; the page rebuilt afterwards starts it again.
        Game().scenes = SceneRecordSet{};
        const std::int32_t result = group.Run(start->m_page);
        if (result > 1)
            return result;
    }
}

// Each picture ed01, ed02 and so on fades in through 0, 16, ... 240 and then 255, waits for input
// with a timeout of 5000, or 20000 on the last, and fades out through 255, 239, ... 15 and then 0.
// The music fades only after the last picture.
void ShowEndingCredits(const ScreenContext& context)
{
    const std::int32_t count = context.config->creditCount;
    for (std::int32_t i = 1; i <= count; ++i) {
        DxDraw::SurfacePtr picture = LoadRequiredPicture(*context.data, kestrel::Format(u"ed%02d", i));
        auto sprite = MakeView<DxDraw::DxSprite>(DxDraw::kOpOpacity);
        sprite->SetSurface(picture.get());
        sprite->SetCell(nullptr);
        sprite->SetBlendLevel(0);
        if (DxDraw::DxDrawGroup* screen = kestrel::App().screen)
            screen->AddChild(sprite.get());
        const std::vector<DxDraw::DxSprite*> one{sprite.get()};
        for (std::int32_t level = 0; level <= 240; level += 16)
            StepLevel(one, static_cast<std::int16_t>(level));
        StepLevel(one, 255);
        kestrel::WaitInputTimeout(i == count ? 20000 : 5000, 1);
        for (std::int32_t level = 255; level > 0; level -= 16)
            StepLevel(one, static_cast<std::int16_t>(level));
        StepLevel(one, 0);
    }
    // The starting level is 0 when music is off in the settings.
    if (count > 0 && IsChannelPlaying(kMusicChannel)) {
        // The music goes down in 40 even steps, at least 100 ms apart.
        const kestrel::AppSettings& settings = kestrel::Settings();
        const std::int32_t start = settings.EnableBgm ? kestrel::MusicOrEffectLevel(settings.BgmVolume) : 0;
        const std::int32_t key = kestrel::sound::ChannelKey(kMusicChannel);
        for (std::int32_t step = 1; step <= 40; ++step) {
            std::uint32_t since = 0;
            kestrel::StopwatchStart(since);
            do {
                kestrel::StepFrame();
            } while (!kestrel::StopwatchElapsed(since, 100));
            // Integer level start * (40 - step) / 40: from 80 it goes 78, 76, ... down to 0 at
            // step 40, after which the channel is stopped.
            kestrel::sound::SetStreamVolume(key, kestrel::VolumeToAttenuation(start * (40 - step) / 40));
        }
        StopSoundChannel(kMusicChannel);
    }
}

} // namespace TextScript
