// A whole scenario played headless, in this process: a generated game of 200
// pages (a picture change every ten pages, music under it) skipped through
// with Ctrl held, in frames per second; and the time from the start of a game
// run (tables, script, screen) to its first page waiting for the player, on
// the wall clock and on the game clock.
#include "archive/archive.h"
#include "core/combase.h"
#include "dxdraw/act/act.h"
#include "dxdraw/picture/picture.h"
#include "dxdraw/screen.h"
#include "fixture-data/game_data.h"
#include "game/game_config.h"
#include "game/game_host.h"
#include "game/title_screen.h"
#include "game/game_state.h"
#include "message/message_view.h"
#include "platform/dik.h"
#include "platform/headless/headless_platform.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/sound_device.h"
#include "support/frame_hook.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using kestrel::platform::HeadlessPlatform;

constexpr int kPages = 200;

std::string Scenario()
{
    std::string script = ".WAV SONG\n";
    for (int page = 0; page < kPages; ++page) {
        if (page % 10 == 0)
            script += page % 20 == 0 ? ".GRP ABC1020\n" : ".GRP ABC0000\n";
        script += "ページ" + std::to_string(page) + "の文章です。風の強い夜でした。\n\n";
    }
    return script;
}

// The game's data, written once into a temporary folder.
const fs::path& GameTree()
{
    // Built once per process on first call; any folder left at this fixed temporary path is
    // removed first, so every run writes the data afresh and every later fixture reads the same
    // tree.
    static const fs::path root = [] {
        const fs::path path = fs::temp_directory_path() / "kestrel_bench_game";
        fs::remove_all(path);
        kestrel::test::GameDataOptions options;
        options.script = Scenario();
        options.dataFiles = {
            {u"ABC0000.png", kestrel::test::PicturePng(800, 600, 0xFF204060)},
            {u"ABC1000.png", kestrel::test::PicturePng(800, 600, 0, {{100, 100, 300, 300, 0x80FF0000}})},
            {u"ABC0020.png", kestrel::test::PicturePng(800, 600, 0, {{200, 200, 400, 400, 0xFF00FF00}})},
        };
        options.soundFiles = {{u"bgm/SONG.ogg", kestrel::test::ToneOgg(4.0, 330, 44100)}};
        kestrel::test::WriteGameData(path, options);
        return path;
    }();
    return root;
}

// The program's bring-up around a game run, as the engine does it.
struct GameFixture {
    // Every global the run reads is reset to a fresh value, so each fixture starts from the same
    // state whatever a previous one left. The platform is stored in App before input and sound
    // start on it, and the screen gets its back buffer and joins the root group before App is
    // pointed at them.
    GameFixture()
    {
        kestrel::App() = kestrel::AppState{};
        kestrel::App().platform = &platform;
        kestrel::Settings() = kestrel::AppSettings{};
        // Zero here, the same value the demo play writes into its settings so that Ctrl also skips
        // unread pages.
        kestrel::Settings().TextSkip1 = 0;
        kestrel::Speeds() = kestrel::SpeedState{};
        kestrel::SettingsChangedFlags() = 0;
        kestrel::MainMenu() = kestrel::BuildMainMenu();
        kestrel::GreyPlayTimeItems();
        TextScript::Game() = TextScript::GameState{};
        TextScript::Globals() = TextScript::RunGlobals{};
        DxDraw::InitTasks();
        kestrel::InputStartup(platform);
        kestrel::sound::SoundStartup(platform.Audio(), {});
        screen = new DxDraw::DxScreenSurface32(platform.GetDisplay());
        screen->CreateBackBuffer(800, 600);
        root->AddChild(screen);
        kestrel::App().root = root.get();
        kestrel::App().screen = screen;
        const fs::path& tree = GameTree();
        data = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(tree / "script" / "data"));
        sound = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(tree / "script" / "sound"));
        // Only the picture is kept: the archive holding system.saf goes out of scope when the
        // constructor returns, while the SYSTEM surface it yielded lives on in the fixture's
        // system member.
        auto systemArchive = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::OpenSafArchive(tree / "system.saf"));
        system.reset(DxDraw::LoadPicture(*systemArchive, u"SYSTEM", DxDraw::MissingPicture::NotAllowed));
        DxDraw::Messages().iconSurface = system.get();
    }
    ~GameFixture()
    {
        // Cleared before the members are destroyed after this body, so the message view is not
        // left pointing at the freed system surface.
        DxDraw::Messages().iconSurface = nullptr;
        kestrel::App() = kestrel::AppState{};
        // App is reset first so it no longer refers to the screen, then the tree is dropped before
        // the task lists are freed.
        root.reset();
        DxDraw::FreeAllTasks();
        kestrel::sound::SoundShutdown();
        kestrel::InputShutdown();
    }

    std::int32_t Run()
    {
        // Resources and host are built anew on each call, pointing at the fixture's archives,
        // system picture and screens; the script starts at _start.txt and the call returns what
        // RunGame returns.
        TextScript::GameResources resources{data.get(), sound.get(), system.get(), &screens};
        TextScript::GameHost host(*data, resources);
        return TextScript::RunGame(host.RunHost(), u"_start.txt", 0);
    }

    HeadlessPlatform platform;
    DxDraw::ViewPtr<DxDraw::DxDrawGroup> root = DxDraw::MakeView<DxDraw::DxDrawGroup>();
    DxDraw::DxScreenSurface32* screen = nullptr;
    kestrel::ComPtr<kestrel::IArchive> data;
    kestrel::ComPtr<kestrel::IArchive> sound;
    DxDraw::SurfacePtr system;
    TextScript::PlainGameScreens screens;
};

void BM_SkipThrough200Pages(benchmark::State& state)
{
    double frames = 0;
    double pages = 0;
    for (auto _ : state) {
        // A fresh fixture each iteration, and timing is not paused, so the bring-up is part of the
        // measured time.
        GameFixture fixture;
        // Ctrl held from the start: the first page break starts skipping.
        fixture.platform.SetKey(kestrel::platform::dik::LControl, true);
        fixture.Run();
        frames += static_cast<double>(kestrel::App().frames);
        // The full kPages is credited only when the flag at index kPages - 1 (199) is set after
        // the run; a run that does not set it adds zero to pages.
        pages += static_cast<double>(TextScript::Game().global.flags.Test(kPages - 1) ? kPages : 0);
    }
    // kIsRate divides the totals summed over all iterations by the elapsed time, giving frames and
    // pages per second.
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkipThrough200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToFirstPage(benchmark::State& state)
{
    double gameMilliseconds = 0;
    for (auto _ : state) {
        GameFixture fixture;
        const std::uint32_t start = fixture.platform.GetClock().Milliseconds();
        std::uint32_t shown = 0;
        kestrel::test::FrameHook hook([&] {
            // The DebugWindow menu item turning on marks the first page waiting for the player;
            // the shown == 0 test keeps only its first appearance.
            if (shown == 0 && kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow)) {
                shown = fixture.platform.GetClock().Milliseconds();
                // Back to the title: the next frame ends the run.
                kestrel::SetPendingRequest(kestrel::PendingRequest::ReturnToTitle);
            }
        });
        fixture.Run();
        // Game-clock milliseconds from the fixture's start to that page; kAvgIterations below
        // divides the sum by the number of iterations.
        gameMilliseconds += shown - start;
    }
    state.counters["game_ms"] = benchmark::Counter(gameMilliseconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the album being asked for to its first page on the screen (the page
// picture, the thumbnail sheet and the buttons loaded and drawn).
void BM_OpenAlbum(benchmark::State& state)
{
    // One fixture and one album entry serve every iteration; only the album itself is opened and
    // closed in the loop.
    GameFixture fixture;
    const TextScript::GameConfig config = TextScript::ReadGameConfig(*fixture.data);
    TextScript::Game().album.Add(u"ABC");
    const TextScript::ScreenContext context{fixture.data.get(), fixture.sound.get(), &config, nullptr, nullptr};
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool shown = false;
        kestrel::test::FrameHook hook([&] {
            // The presented frame has 800 pixels of 4 bytes a row, so pixel (10, 10) starts at (10
            // * 800 + 10) * 4 = 32040; bytes 2, 1, 0 are taken as red, green, blue, and the fourth
            // byte is ignored.
            const std::uint8_t* p = &fixture.platform.PresentedFrame()[(10 * 800 + 10) * 4];
            const std::uint32_t pixel = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            if (!shown && pixel == kestrel::test::AlbumPageColour(0)) {
                shown = true;
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // Button 1 is pressed on the frame the first page shows and released on the next,
                // so each open ends with a single click back.
                fixture.platform.SetMouseButton(1, true); // back
            } else if (shown) {
                fixture.platform.SetMouseButton(1, false);
            }
        });
        TextScript::ShowCgAlbum(context);
    }
    // Seconds are turned into milliseconds, averaged over iterations.
    state.counters["open_ms"] = benchmark::Counter(seconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenAlbum)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
