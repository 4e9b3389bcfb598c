// The message window: characters per second drawn through DrawItems without
// delays (skip mode), and the cost of a frame in which only the wait icon
// turns (what such a frame presents is reported: at most its 16 x 16 cell).
#include "dxdraw/act/act.h"
#include "dxdraw/screen.h"
#include "message/message_window.h"
#include "platform/headless/headless_platform.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

#include <benchmark/benchmark.h>

namespace {

using namespace DxDraw;

// Sets up the global state a message window needs, in this order: App and Settings are reset, the
// headless platform is set before InputStartup, and an 800 x 600 back buffer is hung under root. A
// grey, opaque icon sheet goes into Messages().iconSurface before CreateGameMessageWindow runs.
// One StepFrame then runs with root and screen handed to App.
struct MessageFixture {
    MessageFixture()
    {
        kestrel::App() = kestrel::AppState{};
        kestrel::App().platform = &platform;
        kestrel::Settings() = kestrel::AppSettings{};
        InitTasks();
        kestrel::InputStartup(platform);
        screen = new DxScreenSurface32(platform.GetDisplay());
        screen->CreateBackBuffer(800, 600);
        root->AddChild(screen);
        sheet.reset(CreateSurface(32));
        sheet->Create(kIconSheetWidth, kIconSheetHeight);
        sheet->Fill(nullptr, 0x808080, 255);
        Messages().iconSurface = sheet.get();
        window = CreateGameMessageWindow();
        screen->AddChild(window);
        kestrel::App().root = root.get();
        kestrel::App().screen = screen;
        kestrel::StepFrame();
    }
    // Resets App and Messages to fresh values so the next benchmark's fixture starts from nothing,
    // then releases root before FreeAllTasks, with InputShutdown last.
    ~MessageFixture()
    {
        kestrel::App() = kestrel::AppState{};
        Messages() = MessageShared{};
        root.reset();
        FreeAllTasks();
        kestrel::InputShutdown();
    }

    kestrel::platform::HeadlessPlatform platform;
    ViewPtr<DxDrawGroup> root = MakeView<DxDrawGroup>();
    DxScreenSurface32* screen = nullptr;
    SurfacePtr sheet;
    MessageWindow* window = nullptr;
};

void BM_DrawItemsWithoutDelay(benchmark::State& state)
{
    MessageFixture fixture;
    DxMessView2& view = *fixture.window->View();
    // An argument of 1 keeps the window's style flags as they are; 0 clears only the
    // kTextAntiAliased bit, giving the "normal" run.
    view.SetStyleFlags(state.range(0) ? view.GetStyleFlags() : (view.GetStyleFlags() & ~kTextAntiAliased));
    const std::vector<CharItem> items =
        BuildMessageItems(u"風の強い夜でした。窓の外では木々が揺れ、遠くで鐘の音が響いています。");
    view.SetDelay(0);
    std::int64_t characters = 0;
    for (auto _ : state) {
        // Each pass clears the text and puts the cursor back at 0, 0, so every iteration draws the
        // same text from the same origin.
        view.ClearText(0);
        view.SetCursor(0, 0);
        view.DrawItems(0, items.data());
        // One entry of the item list is not counted as a character; for example, 36 items add 35
        // to the count on each pass.
        characters += static_cast<std::int64_t>(items.size() - 1);
    }
    state.SetItemsProcessed(characters);
    state.SetLabel(state.range(0) ? "anti-aliased" : "normal");
}
BENCHMARK(BM_DrawItemsWithoutDelay)->Arg(1)->Arg(0);

void BM_IdleFrameWithTheWaitIcon(benchmark::State& state)
{
    MessageFixture fixture;
    // The icon runs once and one frame is stepped before the counters are reset, so the frames
    // that first show the icon stay out of the per-frame figure.
    ActPtr icon(fixture.window->View()->CreateWaitIcon(0, -1));
    RunTask(icon.get());
    kestrel::StepFrame();
    fixture.platform.ResetPresentCounters();
    std::int64_t frames = 0;
    for (auto _ : state) {
        RunTask(icon.get());
        kestrel::StepFrame();
        ++frames;
    }
    state.SetItemsProcessed(frames);
    // Pixels presented since the reset, divided by timed frames; a figure of 256 would mean one 16
    // x 16 cell per frame.
    state.counters["presented_px_per_frame"] =
        static_cast<double>(fixture.platform.PresentedPixels()) / static_cast<double>(frames);
}
BENCHMARK(BM_IdleFrameWithTheWaitIcon);

} // namespace
