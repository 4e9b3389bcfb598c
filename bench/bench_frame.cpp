// Whole frame steps on the headless back-end: the cost of a frame in which
// nothing changes (a page waiting for the player) and of one in which the
// whole 800 x 600 screen fades (an opacity level changing every frame over a
// backdrop). Frames per second are reported as items per second.
#include "dxdraw/act/act.h"
#include "dxdraw/screen.h"
#include "dxdraw/sprite.h"
#include "platform/headless/headless_platform.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace DxDraw;

DxSurface* Picture(std::uint32_t seed)
{
    DxSurface* surface = CreateSurface(32);
    surface->Create(800, 600);
    for (std::int32_t y = 0; y < 600; ++y) {
        for (std::int32_t x = 0; x < 800; ++x) {
            const std::uint32_t v = (seed ^ static_cast<std::uint32_t>(x * 7 + y * 13)) & 0xFFFFFF;
            std::memcpy(surface->PixelAddress(x, y), &v, 4);
        }
    }
    return surface;
}

DxSprite* FullScreenSprite(DxScreenSurface32& screen, std::uint32_t seed, std::uint32_t flags)
{
    auto* sprite = new DxSprite(flags);
    sprite->SetSurface(Picture(seed), SurfaceOwnership::Owned);
    sprite->SetCell(nullptr);
    screen.AddChild(sprite);
    return sprite;
}

// The program's set-up around the frame step: a root group, the screen, a
// backdrop and a picture over it, input and the task lists.
struct FrameFixture {
    FrameFixture()
    {
        kestrel::App() = kestrel::AppState{};
        kestrel::App().platform = &platform;
        kestrel::Settings() = kestrel::AppSettings{};
        InitTasks();
        kestrel::InputStartup(platform);
        screen = new DxScreenSurface32(platform.GetDisplay());
        screen->CreateBackBuffer(800, 600);
        root->AddChild(screen);
        FullScreenSprite(*screen, 0x203040, 0);
        top = FullScreenSprite(*screen, 0xA0C0E0, kOpOpacity);
        top->SetBlendLevel(256);
        kestrel::App().root = root.get();
        kestrel::App().screen = screen;
        kestrel::StepFrame(); // the first frame paints everything
    }
    ~FrameFixture()
    {
        kestrel::App() = kestrel::AppState{};
        root.reset();
        FreeAllTasks();
        kestrel::InputShutdown();
    }

    kestrel::platform::HeadlessPlatform platform;
    ViewPtr<DxDrawGroup> root = MakeView<DxDrawGroup>();
    DxScreenSurface32* screen = nullptr;
    DxSprite* top = nullptr;
};

void BM_FrameStaticPage(benchmark::State& state)
{
    FrameFixture fixture;
    for (auto _ : state)
        kestrel::StepFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["presented_px_per_frame"] =
        static_cast<double>(fixture.platform.PresentedPixels()) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_FrameStaticPage);

void BM_FrameFullScreenFade(benchmark::State& state)
{
    FrameFixture fixture;
    std::int16_t level = 0;
    for (auto _ : state) {
        level = static_cast<std::int16_t>((level + 8) % 257);
        fixture.top->SetBlendLevel(level);
        kestrel::StepFrame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFullScreenFade);

} // namespace
