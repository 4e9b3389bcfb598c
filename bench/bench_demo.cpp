// The demo game: generating it (the program the build runs), and playing all
// three endings headless in this process, from the title through every
// route with Ctrl held, as a player who has read nothing yet (unread pages
// are skipped too). Counters: frames shown, and game time against the wall.
// And keeping a page for going back, on the largest page state the demo
// reaches: the time a page takes, and the memory a ring of 100 holds.
#include "app/program.h"
#include "core/text.h"
#include "game/game_state.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "mkdemo/demo_player.h"
#include "platform/headless/headless_platform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path Scratch(const std::string& name)
{
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path folder = fs::temp_directory_path() / ("kestrel_bench_demo_" + std::to_string(stamp) + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A scratch folder for one play, whose settings let Ctrl skip unread pages
// and choosing not stop it; the platform's runtime folder is there too.
fs::path PlayFolder(const std::string& name)
{
    const fs::path root = Scratch(name);
    fs::create_directories(root / "user");
    std::ofstream(root / "user" / "kestrel.ini") << "[kestrel]\nTextSkip1=0\nTextSkip2=0\n";
    return root;
}

kestrel::platform::HeadlessPlatform::Options PlayOptions(const fs::path& root)
{
    kestrel::platform::HeadlessPlatform::Options options;
    options.runtimeFolder = root;
    options.frameLimit = 100000;
    return options;
}

// The program on the demo with the play's user folder; the working folder
// is put back afterwards.
int PlayDemo(kestrel::platform::HeadlessPlatform& platform, const fs::path& root)
{
    const fs::path start = fs::current_path();
    const int code = kestrel::RunProgram(platform, {u"kestrel", u"--data", fs::path(KESTREL_DEMO_DIR).u16string(),
                                                       u"--user-dir", (root / "user").u16string()});
    fs::current_path(start);
    return code;
}

void BM_GenerateDemo(benchmark::State& state)
{
    const fs::path out = Scratch("_generated");
    const std::string command = std::string("'") + KESTREL_MKDEMO + "' --source '" + KESTREL_DEMO_SOURCE +
                                "' --out '" + out.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("kestrel-mkdemo failed");
    }
    fs::remove_all(out);
}
BENCHMARK(BM_GenerateDemo)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_PlayAllEndingsSkipping(benchmark::State& state)
{
    std::uint64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = PlayFolder("_play");
        kestrel::platform::HeadlessPlatform platform(PlayOptions(root));
        kestrel::demo::DemoPlayer player(platform);
        for (int ending = 1; ending <= 3; ++ending) {
            player.NewGame();
            player.Skip(true);
            kestrel::demo::PlayToEnding(player, ending);
        }
        player.QuitAtTitle();
        platform.SetFrameObserver([&player] { player.Frame(); });
        state.ResumeTiming();

        const auto began = std::chrono::steady_clock::now();
        const int code = PlayDemo(platform, root);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

        state.PauseTiming();
        if (code != kestrel::kExitDone || !player.Finished())
            state.SkipWithError(("the play stopped at: " + player.Waiting()).c_str());
        frames += platform.FramesShown();
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
    state.counters["frames/s"] = benchmark::Counter(double(frames) / seconds);
    state.counters["game s per wall s"] = benchmark::Counter(double(frames) / 60.0 / seconds);
}
BENCHMARK(BM_PlayAllEndingsSkipping)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The demo's largest page state: the variables, scene records and page of
// the page with the most variables, met while Ctrl skips through route 1.
struct PageState {
    TextScript::VariableTable variables;
    TextScript::SceneRecordSet scenes;
    std::int32_t page = 0;
};

PageState LargestPageState()
{
    const fs::path root = PlayFolder("_largest");
    kestrel::platform::HeadlessPlatform platform(PlayOptions(root));
    kestrel::demo::DemoPlayer player(platform);
    player.NewGame();
    player.Skip(true);
    kestrel::demo::PlayToEnding(player, 1);
    player.QuitAtTitle();
    PageState largest;
    platform.SetFrameObserver([&] {
        player.Frame();
        if (TextScript::PageSnapshot().Size() > largest.variables.Size()) {
            largest.variables = TextScript::PageSnapshot();
            largest.scenes = TextScript::Game().scenes;
            largest.page = TextScript::Globals().currentPage;
        }
    });
    PlayDemo(platform, root);
    fs::remove_all(root);
    return largest;
}

void BM_KeepPageForGoingBack(benchmark::State& state)
{
    static const PageState largest = LargestPageState();
    TextScript::Variables() = largest.variables;
    // A larger game's state: as many more variables as the argument says.
    for (std::int64_t i = 0; i < state.range(0); ++i)
        TextScript::Variables().SetOrCreate(u"GAME" + kestrel::Utf8ToUtf16(std::to_string(i)), std::int32_t(i));
    TextScript::Snapshot();
    TextScript::Game().scenes = largest.scenes;
    TextScript::Globals().currentPage = largest.page;
    TextScript::Game().history.Clear();
    TextScript::PageRing& pages = TextScript::Game().pages;
    pages.Reset(100);
    for (auto _ : state) {
        // A message a page, so that each page is kept as a page of its own.
        TextScript::Game().history.Add({u"……", std::nullopt});
        pages.Take(true);
    }
    state.counters["variables"] = benchmark::Counter(double(TextScript::PageSnapshot().Size()));
    state.counters["pages kept"] = benchmark::Counter(double(pages.Count()));
    state.counters["ring KiB"] = benchmark::Counter(double(pages.Bytes()) / 1024.0);
    state.counters["bytes a page"] = benchmark::Counter(double(pages.Bytes()) / double(pages.Count()));
    pages.Reset(0);
}
BENCHMARK(BM_KeepPageForGoingBack)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
