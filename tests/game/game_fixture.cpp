/*
 * Drives a headless game run for tests and scripts the player's input. Each Player action is a
 * closure that sets mouse or key state on the platform and may queue a timed release. GameTest's
 * frame hook calls Player::Frame and the extra watchers once per frame. Player::Frame acts only
 * while the game waits with its debug menu item enabled and neither skip nor auto mode running.
 * SetUp rebuilds every global the game reads and TearDown clears them again. Play and RunGroup
 * then write the fixture data to a scratch folder, open it as archives and run it, either as the
 * whole game or as one script group.
 */
#include "game/game_fixture.h"

#include "dxdraw/act/act.h"
#include "dxdraw/picture/picture.h"
#include "message/message_view.h"
#include "message/stream_voices.h"
#include "game/play_screens.h"
#include "game/title_screen.h"
#include "platform/input_script.h"
#include "support/headless_run.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/sound_device.h"

#include <algorithm>
#include <cstring>

namespace TextScript::testing {

// --- the player --------------------------------------------------------------------

PlayerAction Player::Click(std::int32_t x, std::int32_t y, std::int32_t button)
{
    return [this, x, y, button] {
        m_x = x;
        m_y = y;
        m_platform.SetMouse(x, y);
        m_platform.SetMouseButton(button, true);
        // frames is 1 and an action runs after that frame's release pass, so the button stays down
        // through one frame and is released on the next Frame call.
        m_releases.push_back({1, nullptr, [this, button] { m_platform.SetMouseButton(button, false); }});
    };
}

void Player::Reset()
{
    // Pending releases are left alone, so a key or button held by an earlier action is still
    // released.
    m_actions.clear();
    m_waitTexts.clear();
    m_waitFrames = 0;
    m_acted = 0;
    m_clickWhenIdle = true;
}

PlayerAction Player::ClickHere()
{
    // m_x and m_y are read when the action runs, so the click lands wherever an earlier MoveTo or
    // Click last put the pointer.
    return [this] { Click(m_x, m_y)(); };
}

PlayerAction Player::Press(std::uint8_t key)
{
    return [this, key] {
        m_platform.SetKey(key, true);
        m_releases.push_back({1, nullptr, [this, key] { m_platform.SetKey(key, false); }});
    };
}

PlayerAction Player::MoveTo(std::int32_t x, std::int32_t y)
{
    return [this, x, y] {
        m_x = x;
        m_y = y;
        m_platform.SetMouse(x, y);
    };
}

PlayerAction Player::HoldUntil(std::uint8_t key, std::function<bool()> done)
{
    return [this, key, done] {
        m_platform.SetKey(key, true);
        // With a done predicate, the frame count is ignored and the key stays down until done
        // returns true on some later frame.
        m_releases.push_back({0, done, [this, key] { m_platform.SetKey(key, false); }});
    };
}

PlayerAction Player::Nothing()
{
    return [] {};
}

void Player::Frame()
{
    for (auto it = m_releases.begin(); it != m_releases.end();) {
        // Counted entries are released once their count drops to 0 or below.
        const bool due = it->done ? it->done() : --it->frames <= 0;
        if (due) {
            it->release();
            it = m_releases.erase(it);
        } else {
            ++it;
        }
    }
    // A page or a menu waits with these items enabled; a page that skips
    // or advances by itself pauses with them too, but not for the player.
    const PlayState& play = Game().play;
    const bool waiting = kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow) &&
                         play.skip == SkipMode::Off && !play.autoMode;
    if (!waiting) {
        m_waitFrames = 0;
        return;
    }
    ++m_waitFrames;
    // The player acts on the 3rd waiting frame and then on every 10th after it: 3, 13, 23, and so
    // on. Frames 1–2 and 4–12 pass without input, so a slow screen gets time to settle.
    if (m_waitFrames != 3 && (m_waitFrames < 3 || (m_waitFrames - 3) % 10 != 0))
        return;
    if (m_waitFrames == 3) {
        // The newest history text is recorded once per wait, at its first action, and an empty
        // entry is added when there is no history yet.
        const HistoryEntry* newest = Game().history.Newest();
        m_waitTexts.push_back(newest ? newest->text : u"");
    }
    if (m_actions.empty()) {
        // An empty queue means a click at the current position unless m_clickWhenIdle was turned
        // off; m_acted counts these clicks too.
        if (m_clickWhenIdle) {
            ++m_acted;
            ClickHere()();
        }
        return;
    }
    ++m_acted;
    PlayerAction action = std::move(m_actions.front());
    m_actions.pop_front();
    action();
}

// --- the game --------------------------------------------------------------------

HeadlessPlatform::Options GameTest::Options()
{
    HeadlessPlatform::Options options;
    // The 20000-frame limit matches the check after RunGame, which flags a game that never ended.
    options.frameLimit = 20000;
    return options;
}

void GameTest::SetUp()
{
    // Every global the game reads is reset here, so state left by one test cannot leak into the
    // next.
    kestrel::App() = kestrel::AppState{};
    kestrel::App().platform = &m_platform;
    kestrel::Settings() = kestrel::AppSettings{};
    kestrel::Speeds() = kestrel::SpeedState{};
    // Text appears at once unless a test wants the pacing.
    kestrel::Speeds().messageSpeedFactor = 0;
    kestrel::SettingsChangedFlags() = 0;
    kestrel::MainMenu() = kestrel::BuildMainMenu();
    kestrel::GreyPlayTimeItems();
    Game() = GameState{};
    Globals() = RunGlobals{};
    Variables().Clear();
    ResetRandom();
    DxDraw::InitTasks();
    kestrel::InputStartup(m_platform);
    kestrel::sound::SoundParameters sound;
    sound.rate = 22050;
    // ASSERT inside SetUp stops the test when sound cannot start.
    ASSERT_EQ(kestrel::sound::SoundStartup(m_platform.Audio(), sound), 0);
    // Static, so the voices stay valid as long as Messages points at them; TearDown resets
    // Messages.
    static DxDraw::StreamVoices voices;
    DxDraw::Messages() = DxDraw::MessageShared{};
    DxDraw::Messages().voices = &voices;
    DxDraw::Messages().heroNames = {u"ユウ", u"アオイ"};

    m_screen = new DxDraw::DxScreenSurface32(m_platform.GetDisplay());
    // 800×600 matches the fixed row stride that Pixel and PresentedTop use.
    m_screen->CreateBackBuffer(800, 600);
    m_root->AddChild(m_screen);
    kestrel::App().root = m_root.get();
    kestrel::App().screen = m_screen;

    m_options.folders = true;
    m_options.dataFiles = kestrel::test::sampler::Pictures();
    m_options.soundFiles = kestrel::test::sampler::Sounds();
    Game().chrPositions = {{u'A', 300}, {u'*', 50}};
    Game().chlPositions = {{u'B', 500}};
}

void GameTest::TearDown()
{
    m_store.reset();
    // App is cleared before m_root is freed, so App no longer refers to the root or the screen
    // when they go.
    kestrel::App() = kestrel::AppState{};
    m_root.reset();
    DxDraw::FreeAllTasks();
    kestrel::sound::SoundShutdown();
    kestrel::InputShutdown();
    DxDraw::Messages() = DxDraw::MessageShared{};
    Globals() = RunGlobals{};
}

std::int32_t GameTest::Play(const std::string& script)
{
    m_options.script = script;
    return PlayWritten();
}

GameTest::Archives GameTest::WriteAndOpen()
{
    const auto root = m_scratch.path() / "game";
    // Clears earlier output so each run sees only the data the current options describe.
    std::filesystem::remove_all(root);
    kestrel::test::WriteGameData(root, m_options);
    Archives archives{kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(root / "script" / "data")),
        kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(root / "script" / "sound"))};
    auto system = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::OpenSafArchive(root / "system.saf"));
    EXPECT_TRUE(archives.data && archives.sound && system);
    // NotAllowed means the SYSTEM picture must be present; it also serves as the message icon
    // surface.
    m_system.reset(DxDraw::LoadPicture(*system, u"SYSTEM", DxDraw::MissingPicture::NotAllowed));
    DxDraw::Messages().iconSurface = m_system.get();
    return archives;
}

std::function<void()> GameTest::FrameWatch()
{
    return [this] {
        m_player.Frame();
        for (auto& watcher : m_watchers)
            watcher();
    };
}

std::int32_t GameTest::PlayWritten(std::int32_t previous)
{
    const Archives archives = WriteAndOpen();
    // With a store, the game's own screens and saves; else the recording ones.
    std::optional<GameSaves> saves;
    std::optional<PlayScreens> screens;
    std::optional<GameConfig> config;
    std::optional<ScreenContext> context;
    if (m_withTitle) {
        config = ReadGameConfig(*archives.data);
        // The saves pointer starts null and is filled in below only when a store is in use.
        context = ScreenContext{archives.data.get(), archives.sound.get(), &*config, nullptr, nullptr};
    }
    if (m_store) {
        saves.emplace(*m_store, archives.data.get());
        if (context)
            context->saves = &*saves;
        screens.emplace(*saves, context ? &*context : nullptr);
    }
    // Without a store, the recording screens in m_screens stand in for the game's own screens.
    GameResources resources{archives.data.get(), archives.sound.get(), m_system.get(),
        screens ? static_cast<GameScreens*>(&*screens) : &m_screens, saves ? &*saves : nullptr,
        context ? &*context : nullptr};
    m_context = context ? &*context : nullptr;
    // Clears m_context on every exit, throws included, because the context it points at lives only
    // in this function.
    struct Forget {
        const ScreenContext*& context;
        ~Forget() { context = nullptr; }
    } forget{m_context};
    GameHost host(*archives.data, resources);
    kestrel::test::FrameHook hook(FrameWatch());
    // As the game cycles do between runs.
    kestrel::GreyPlayTimeItems();
    const std::uint64_t start = kestrel::App().frames;
    const std::int32_t result = RunGame(host.RunHost(), u"_start.txt", previous);
    EXPECT_LT(kestrel::App().frames - start, 20000u) << "the game did not end by itself";
    DxDraw::Messages().iconSurface = nullptr;
    return result;
}

void GameTest::UseStore()
{
    m_store = std::make_unique<kestrel::save::SaveStore>(m_scratch.path() / "save.dat");
}

std::int32_t GameTest::RunGroup(const std::string& script, std::int32_t startPage)
{
    m_options.script = script;
    const Archives archives = WriteAndOpen();
    GameResources resources{archives.data.get(), archives.sound.get(), m_system.get(), &m_screens};
    ScriptStateGroup_App group(resources);
    group.Compile(LoadScriptFile(*archives.data, u"_start.txt"), u"_start.txt");
    Globals().runningGroup = &group;
    kestrel::test::FrameHook hook(FrameWatch());
    std::int32_t result = 0;
    try {
        result = group.Run(startPage);
    } catch (...) {
        Globals().runningGroup = nullptr;
        throw;
    }
    Globals().runningGroup = nullptr;
    // A group that returned normally should have closed any screen it opened.
    EXPECT_EQ(group.Screen(), nullptr);
    DxDraw::Messages().iconSurface = nullptr;
    return result;
}

ScriptStateGroup_App* GameTest::Running()
{
    // Null when no group is running or when the running one is of another type.
    return dynamic_cast<ScriptStateGroup_App*>(Globals().runningGroup);
}

GameScreen* GameTest::RunningScreen()
{
    ScriptStateGroup_App* group = Running();
    return group ? group->Screen() : nullptr;
}

std::uint32_t GameTest::Pixel(std::int32_t x, std::int32_t y) const
{
    std::uint32_t value;
    // Four bytes per pixel at an 800-pixel stride; the mask keeps the low three bytes.
    std::memcpy(&value, &m_platform.PresentedFrame()[(std::size_t(y) * 800 + std::size_t(x)) * 4], 4);
    return value & 0xFFFFFF;
}

kestrel::test::Frame GameTest::PresentedTop(std::int32_t rows) const
{
    kestrel::test::Frame frame;
    frame.width = 800;
    frame.height = rows;
    const auto& presented = m_platform.PresentedFrame();
    frame.pixels.assign(presented.begin(), presented.begin() + std::ptrdiff_t(800) * rows * 4);
    // The transparency byte depends on how the layers were drawn, not on
    // what is seen.
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4)
        frame.pixels[i] = 0;
    return frame;
}

void GameTest::Answers(const std::string& lines)
{
    kestrel::platform::InputScript script;
    const auto problem = kestrel::platform::ParseInputScript(lines, script);
    // On failure ASSERT returns from Answers only, and problem is dereferenced only in that case.
    ASSERT_FALSE(problem) << problem->message;
    m_platform.SetInputScript(script);
}

bool GameTest::Logged(std::u16string_view text) const
{
    // True when any logged line contains the text anywhere within it.
    return std::any_of(m_debug.lines().begin(), m_debug.lines().end(),
        [&](const std::u16string& line) { return line.find(text) != std::u16string::npos; });
}

std::vector<std::u16string> GameTest::Boxes() const
{
    return kestrel::test::BoxTexts(m_platform);
}

} // namespace TextScript::testing
