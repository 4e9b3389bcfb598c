// The message window on the headless back-end and its virtual clock: pacing,
// clicks and skipping, wrapping, the wait icon and its ends, the opening and
// closing animations, the items and their edge cases, the font-change
// restart, and golden pictures of an open window.
#include "core/exception.h"
#include "dxdraw/act/act.h"
#include "dxdraw/screen.h"
#include "message/message_window.h"
#include "message/stream_voices.h"
#include "sound/sound_device.h"
#include "sound/stream.h"
#include "sound/vorbis/ogg_testing.h"
#include "support/test_support.h"
#include "platform/dik.h"
#include "platform/headless/headless_platform.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"
#include "support/frame_hook.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace DxDraw {
namespace {

using kestrel::App;
using kestrel::platform::HeadlessPlatform;

constexpr std::uint32_t kBackdrop = 0x00406080; // red 0x40, green 0x60, blue 0x80

// The icon sheet: 128 x 32, each 16 x 16 cell of the second row its own grey.
DxSurface* IconSheet()
{
    DxSurface* sheet = CreateSurface(32);
    sheet->Create(kIconSheetWidth, kIconSheetHeight);
    sheet->Fill(nullptr, 0x102030, 255);
    for (std::int32_t cell = 0; cell < 8; ++cell) {
        const Rect r{cell * 16, 16, cell * 16 + 16, 32};
        const auto grey = static_cast<std::uint32_t>(40 + cell * 25);
        sheet->Fill(&r, (grey << 16) | (grey << 8) | grey, 255);
    }
    return sheet;
}

std::uint32_t PixelOf(const HeadlessPlatform& platform, std::int32_t x, std::int32_t y)
{
    std::uint32_t value;
    std::memcpy(&value, &platform.PresentedFrame()[(std::size_t(y) * 800 + std::size_t(x)) * 4], 4);
    return value & 0xFFFFFF;
}

using FrameHook = kestrel::test::FrameHook;

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App() = kestrel::AppState{};
        App().platform = &m_platform;
        kestrel::Settings() = kestrel::AppSettings{};
        kestrel::Speeds() = kestrel::SpeedState{};
        kestrel::SettingsChangedFlags() = 0;
        InitTasks();
        kestrel::InputStartup(m_platform);
        m_screen = new DxScreenSurface32(m_platform.GetDisplay());
        m_screen->CreateBackBuffer(800, 600);
        m_root->AddChild(m_screen);
        auto* backdrop = new DxSurfaceSprite32(800, 600);
        backdrop->Fill(nullptr, kBackdrop, 255);
        m_screen->AddChild(backdrop);
        App().root = m_root.get();
        App().screen = m_screen;
        m_sheet.reset(IconSheet());
        Messages() = MessageShared{};
        Messages().iconSurface = m_sheet.get();
        Messages().heroNames = {u"ユウ", u"アオイ"};
        m_window = CreateGameMessageWindow();
        m_screen->AddChild(m_window);
    }
    void TearDown() override
    {
        App() = kestrel::AppState{};
        m_root.reset();
        FreeAllTasks();
        kestrel::InputShutdown();
        Messages() = MessageShared{};
    }

    DxMessView2& View() { return *m_window->View(); }

    void Script(const char* text)
    {
        kestrel::platform::InputScript script;
        const auto problem = kestrel::platform::ParseInputScript(text, script);
        ASSERT_FALSE(problem) << problem->message;
        m_platform.SetInputScript(script);
    }

    // Frames shown so far.
    std::uint64_t Frames() const { return App().frames; }

    HeadlessPlatform m_platform;
    kestrel::platform::ScopedMessageBoxHost m_boxes{m_platform};
    ViewPtr<DxDrawGroup> m_root = MakeView<DxDrawGroup>();
    DxScreenSurface32* m_screen = nullptr;
    SurfacePtr m_sheet;
    MessageWindow* m_window = nullptr;
};

// Records the frame at which each character's wait begins.
std::vector<std::uint64_t> g_waitFrames;
void RecordWait(void*)
{
    g_waitFrames.push_back(App().frames);
}

TEST_F(MessageTest, EachCharacterWaitsItsDelayAtThePlayersSpeed)
{
    // A base delay of 10 ms at the normal speed (200 %) is 20 ms: two frames.
    g_waitFrames.clear();
    const std::vector<CharItem> items = BuildMessageItems(u"あいうえお");
    View().SetDelay(10 * kestrel::Speeds().messageSpeedFactor / 100);
    View().EnableDelay(true);
    View().SetCharacterCallback(&RecordWait, nullptr);
    View().DrawItems(0, items.data());
    EXPECT_EQ(g_waitFrames, (std::vector<std::uint64_t>{0, 2, 4, 6, 8}));
    EXPECT_EQ(Frames(), 10u);

    // A delay of 0, or a disabled one, draws everything without a frame.
    View().SetDelay(0);
    View().DrawItems(0, items.data());
    View().SetDelay(20);
    View().EnableDelay(false);
    View().DrawItems(0, items.data());
    EXPECT_EQ(Frames(), 10u);
}

TEST_F(MessageTest, APacedMessageWaitsTheBaseDelayScaledByTheSpeedSetting)
{
    // Through the page's own path: base delay 10 ms, each speed setting's
    // factor applied by the message display. Five full-width characters.
    View().SetStyleFlags(View().GetStyleFlags() & ~kTextProportional);
    struct Case {
        std::int32_t speed; // the setting's index
        std::uint64_t framesEach;
    };
    const Case cases[] = {
        {0, 0}, // factor 0: no wait at all
        {1, 1}, // 5 ms: the wait ends on its first frame
        {2, 2}, // 20 ms at the normal speed
        {3, 3}, // 40 ms
    };
    for (const Case& c : cases) {
        kestrel::SetMessageSpeed(c.speed);
        View().ClearText(0);
        View().SetCursor(0, 0);
        std::vector<std::int32_t> cursor; // after each frame
        const std::uint64_t start = Frames();
        {
            FrameHook hook([&] { cursor.push_back(View().GetCursor().x); });
            ShowPacedMessage(View(), u"", u"あいうえお", 0xFFFFFF, 10, false, &ApplyGameFont);
        }
        EXPECT_EQ(Frames() - start, 5 * c.framesEach) << c.speed;
        ASSERT_EQ(cursor.size(), 5 * c.framesEach) << c.speed;
        // The n-th character is drawn, then its wait runs: during it the
        // cursor stands after n characters.
        for (std::size_t f = 0; f < cursor.size(); ++f)
            EXPECT_EQ(cursor[f], std::int32_t(f / c.framesEach + 1) * 32) << c.speed << " frame " << f;
        EXPECT_EQ(View().GetCursor().x, 5 * 32) << c.speed;
    }
    kestrel::SetMessageSpeed(2);
}

TEST_F(MessageTest, AClickShortensOnlyTheCurrentWait)
{
    // 200 ms a character is twelve frames; a click in the first wait ends
    // that wait, the next one is whole again.
    Script("3 mouse click left\n");
    g_waitFrames.clear();
    View().ShowMessage(0, 0xFFFFFF, 200, u"あいう", &RecordWait, nullptr);
    EXPECT_EQ(g_waitFrames, (std::vector<std::uint64_t>{0, 4, 16}));
    EXPECT_EQ(Frames(), 28u);
}

TEST_F(MessageTest, SkippingDrawsAPageWithoutAFrameAndHoldingCtrlRushesIt)
{
    ShowPacedMessage(View(), u"", u"スキップ中のページはすぐに全部出る。", 0xFFFFFF, 10, true, &ApplyGameFont);
    EXPECT_EQ(Frames(), 0u);
    EXPECT_GT(View().GetCursor().x, 0);

    // Holding Ctrl (the skip state) ends every wait at its first frame.
    View().ClearText(0);
    View().SetCursor(0, 0);
    m_platform.SetKey(kestrel::platform::dik::LControl, true);
    ShowPacedMessage(View(), u"", u"あいうえお", 0xFFFFFF, 200, false, &ApplyGameFont);
    EXPECT_EQ(Frames(), 5u);
}

TEST_F(MessageTest, LongTextWrapsAndScrolls)
{
    const CharacterSize cell = View().GetCellSize();
    ASSERT_EQ(cell.height, 35); // 32 pixels and 3 between lines
    std::u16string text;
    for (int i = 0; i < 60; ++i)
        text += u'国';
    View().ShowMessage(0, 0xFFFFFF, 0, text, nullptr, nullptr);
    // 768 pixels hold 24 characters of 32: 60 of them end on the third line.
    EXPECT_EQ(View().GetCursor().y, 2 * cell.height);
    EXPECT_EQ(View().GetCursor().x, 12 * 32);

    // Five lines do not fit 140 pixels (four of 35 do): the text scrolls up
    // a line and the cursor stays on the last line the area holds.
    View().ClearText(0);
    View().SetCursor(0, 0);
    View().ShowMessage(0, 0xFFFFFF, 0, text + text, nullptr, nullptr);
    EXPECT_EQ(View().GetCursor().y, 3 * cell.height);
    EXPECT_EQ(View().GetCursor().x, 24 * 32);
}

TEST_F(MessageTest, ItemsReplaceHeroNamesKeepOtherMarksAndStopAtTheCap)
{
    auto text = [](const std::vector<CharItem>& items) {
        std::u16string out;
        for (const CharItem& item : items) {
            if (item.kind == kItemChar)
                out += static_cast<char16_t>(item.value);
        }
        return out;
    };
    EXPECT_EQ(text(BuildMessageItems(u"#1と#2、#3と#")), u"ユウとアオイ、#3と#");
    const std::vector<CharItem> long_ = BuildMessageItems(std::u16string(2000, u'あ'));
    EXPECT_EQ(long_.size(), kMaxMessageItems);
    EXPECT_EQ(long_.back().kind, kItemEnd);
    Messages().heroNames[0] = std::u16string(2000, u'名');
    EXPECT_EQ(BuildMessageItems(u"#1").size(), kMaxMessageItems);
}

TEST_F(MessageTest, SurrogatesPairAndLoneOnesShowTheReplacementCharacter)
{
    // One pair (U+20BB7), a lone low, a high followed by a letter, and a
    // high at the end: four replacement characters and a letter besides.
    const std::u16string text = u"\xD842\xDFB7" u"\xDC00" u"\xD800" u"A" u"\xD801";
    std::vector<std::uint32_t> drawn;
    View().Style().callback = nullptr;
    View().SetStyleFlags(View().GetStyleFlags() & ~kTextProportional); // fixed widths: count by width
    View().ShowMessage(0, 0xFFFFFF, 0, text, nullptr, nullptr);
    // Full width for the pair and the three replacements, half for "A".
    EXPECT_EQ(View().GetCursor().x, 4 * 32 + 16);

    // The same items drawn again with a recorder: the code points that reach
    // the glyph drawing, in order.
    View().Style().callback = [&](DxDraw::TextStyle&, DxDraw::DxSurface&, DxDraw::TextEvent event,
                                  std::uint32_t character) {
        if (event == DxDraw::TextEvent::AfterCharacter)
            drawn.push_back(character);
        return 0;
    };
    const std::vector<CharItem> items = BuildMessageItems(text);
    View().DrawItems(0, items.data());
    View().Style().callback = nullptr;
    EXPECT_EQ(drawn, (std::vector<std::uint32_t>{0x20BB7, 0xFFFD, 0xFFFD, u'A', 0xFFFD}));
}

TEST_F(MessageTest, ACharacterTheFaceLacksStillTakesItsPlace)
{
    View().SetStyleFlags(View().GetStyleFlags() & ~kTextProportional);
    View().ShowMessage(0, 0xFFFFFF, 0, u"\U0001F600x", nullptr, nullptr); // no emoji in the Japanese faces
    EXPECT_EQ(View().GetCursor().x, 32 + 16);
}

TEST_F(MessageTest, TheWaitIconCyclesEveryHundredMillisecondsAndEndsOnAClick)
{
    Script("40 mouse click left\n");
    std::vector<std::int32_t> cells;
    std::vector<std::pair<std::int32_t, std::int32_t>> places;
    FrameHook hook([&] {
        auto* icon = dynamic_cast<DxSprite*>(m_window->LastChild());
        if (icon && icon != static_cast<DxSprite*>(&View())) {
            cells.push_back(icon->Cell().source.left);
            places.emplace_back(static_cast<std::int32_t>(icon->X()), static_cast<std::int32_t>(icon->Y()));
        }
    });
    const std::uint32_t result = View().WaitWithIcon(0, -1);
    EXPECT_EQ(result, kestrel::IN_MOUSE_L);
    // A new cell every six frames (100 ms), 0, 16, 32, 48, 0, ...
    ASSERT_GE(cells.size(), 30u);
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(cells[i], static_cast<std::int32_t>((i / 6 % 4) * 16)) << i;
    // The icon sits at the text area's bottom-right corner (the view at
    // (8, 44) in the window, its area 768 x 140), and goes.
    ASSERT_EQ(View().TextAreaWidth(), 768);
    ASSERT_EQ(View().TextAreaHeight(), 140);
    for (const auto& place : places)
        EXPECT_EQ(place, std::make_pair(8 + 768, 44 + 140));
    EXPECT_EQ(m_window->LastChild(), static_cast<ssView*>(m_window->View()));
}

TEST_F(MessageTest, WhileThePlayerWaitsOnlyTheIconsCellIsPresented)
{
    View().ShowMessage(0, 0xFFFFFF, 0, u"待っています。", nullptr, nullptr);
    kestrel::StepFrame();
    Script("60 mouse click left\n");
    std::vector<std::uint64_t> pixels;
    FrameHook hook([&] {
        pixels.push_back(m_platform.PresentedPixels());
        m_platform.ResetPresentCounters();
    });
    View().WaitWithIcon(0, -1);
    ASSERT_GT(pixels.size(), 30u);
    // The first frame shows the icon; then a cell changes every six frames
    // and nothing else is drawn again.
    std::size_t changes = 0;
    for (std::size_t i = 1; i + 1 < pixels.size(); ++i) {
        EXPECT_TRUE(pixels[i] == 0 || pixels[i] == 256) << i << ": " << pixels[i];
        changes += pixels[i] == 256 ? 1 : 0;
    }
    EXPECT_GE(changes, pixels.size() / 6 - 1);
}

class FakeVoices : public VoiceSlots {
public:
    bool IsPlaying(std::int32_t slot) override { return slot == 3 && App().frames < endsAt && !stopped; }
    void Stop(std::int32_t slot) override { stopped = stopped || slot == 3; }
    std::uint64_t endsAt = 30;
    bool stopped = false;
};

TEST_F(MessageTest, AVoiceEndingEndsTheWaitAndAClickStopsTheVoice)
{
    FakeVoices voices;
    Messages().voices = &voices;
    EXPECT_EQ(View().WaitWithIcon(0, 3), 0u);
    // The voice ended at frame 30; the next step ends the wait, and every
    // step, the last one too, runs a frame.
    EXPECT_EQ(Frames(), 32u);
    voices.stopped = false;

    voices.endsAt = 1000;
    Script("50 mouse click left\n");
    EXPECT_EQ(View().WaitWithIcon(1, 3), kestrel::IN_MOUSE_L);
    EXPECT_TRUE(voices.stopped);
}

TEST_F(MessageTest, TheEndOfAVoiceStreamEndsTheWait)
{
    // A 0.3-second voice on the voice channel: its channel is freed once its
    // (half-second) block has been heard, and the wait sees it.
    kestrel::test::ScratchFolder folder("kestrel_voice_");
    std::vector<std::int16_t> tone(13230 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>((i / 2) % 100 < 50 ? 3000 : -3000);
    const std::vector<std::uint8_t> ogg = kestrel::sound::testing::EncodeOggForTest(tone, 2, 44100);
    std::filesystem::create_directories(folder.path() / "voice");
    std::ofstream(folder.path() / "voice" / "hello.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
    auto archive = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(folder.path()));

    ASSERT_EQ(kestrel::sound::SoundStartup(m_platform.Audio(), {}), 0);
    StreamVoices voices;
    Messages().voices = &voices;
    const std::int32_t key =
        kestrel::sound::PlayStream(archive.get(), u"voice/hello.ogg", 3, false, kestrel::sound::kNormalPitch, 0, 0);
    ASSERT_GE(key, 0);
    EXPECT_EQ(View().WaitWithIcon(0, key), 0u);
    EXPECT_GE(Frames(), 30u); // half a second
    EXPECT_LE(Frames(), 33u);
    EXPECT_EQ(kestrel::sound::IsStreamPlaying(key), 0);
    Messages().voices = nullptr;
    kestrel::sound::SoundShutdown();
}

TEST_F(MessageTest, AutomaticAdvanceWaitsItsDelayOnceTheAutoStateIsOn)
{
    // Without an automatic-advance delay the auto state is ignored.
    m_platform.SetKey(kestrel::platform::dik::LControl, true);
    Script("20 key up LCONTROL\n30 mouse click left\n");
    EXPECT_EQ(View().WaitWithIcon(0, -1), kestrel::IN_MOUSE_L);
    const std::uint64_t start = Frames();

    View().SetAutoDelay(500);
    m_platform.SetKey(kestrel::platform::dik::LControl, true);
    EXPECT_EQ(View().WaitWithIcon(0, -1), 0u);
    const std::uint64_t waited = Frames() - start;
    EXPECT_GE(waited, 31u); // 500 ms is 30 frames, after the step that saw Ctrl
    EXPECT_LE(waited, 33u);
}

// Steps an animation task until it ends, recording `probe` after each step.
template <class Probe>
auto StepToEnd(ACT* task, Probe probe)
{
    std::vector<decltype(probe())> seen;
    for (int i = 0; i < 1000 && task->status != kActFinished; ++i) {
        RunTask(task);
        seen.push_back(probe());
    }
    return seen;
}

TEST_F(MessageTest, TheFadeReachesTheWindowsLevelOnItsSixtyFifthStep)
{
    m_window->SetOpacity(128);
    m_window->SetAppearance(Appearance::Fade);
    m_window->Hide();
    ActPtr open(m_window->Open());
    const auto levels = StepToEnd(open.get(), [&] { return m_window->Background()->Blend().level; });
    ASSERT_EQ(levels.size(), 65u);
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_EQ(levels[i], static_cast<std::int16_t>(2 * i)) << i;
    EXPECT_TRUE(m_window->IsVisible());
    EXPECT_TRUE(View().IsVisible());

    ActPtr close(m_window->Close());
    const auto down = StepToEnd(close.get(), [&] { return m_window->Background()->Blend().level; });
    EXPECT_EQ(down.size(), 64u);
    EXPECT_FALSE(m_window->IsVisible());
    EXPECT_EQ(m_window->Background()->Blend().level, 128); // ready for the next opening
}

TEST_F(MessageTest, WipesGrowFromTheCentreToTheWholeWindow)
{
    struct Case {
        Appearance appearance;
        std::size_t steps;
        std::int32_t firstWidth;
    };
    // 800 wide: 2, 18, ... 786, 800 (clamped); 200 high: 2, 18, ... 194, 200.
    for (const Case& c : {Case{Appearance::HorizontalWipe, 51, 2}, Case{Appearance::VerticalWipe, 14, 2}}) {
        m_window->SetAppearance(c.appearance);
        m_window->Hide();
        ActPtr open(m_window->Open());
        const auto sizes = StepToEnd(open.get(), [&] {
            const Rect source = m_window->Background()->Cell().source;
            return std::make_pair(source.Width(), source.Height());
        });
        ASSERT_EQ(sizes.size(), c.steps);
        const bool horizontal = c.appearance == Appearance::HorizontalWipe;
        EXPECT_EQ(horizontal ? sizes[0].first : sizes[0].second, c.firstWidth);
        EXPECT_EQ(horizontal ? sizes[1].first : sizes[1].second, c.firstWidth + 16);
        EXPECT_EQ(sizes.back(), std::make_pair(800, 200));
        EXPECT_EQ(m_window->Background()->X(), 0);
        EXPECT_TRUE(View().IsVisible());
    }
}

TEST_F(MessageTest, OpeningWhileClosingAndClosingWhileOpeningEndRight)
{
    m_window->SetOpacity(128);
    m_window->SetAppearance(Appearance::Fade);
    ActPtr close(m_window->Close());
    for (int i = 0; i < 10; ++i)
        RunTask(close.get());
    EXPECT_EQ(m_window->Background()->Blend().level, 108);
    ActPtr open(m_window->Open()); // ends the closing, goes on from 108
    EXPECT_EQ(m_window->Animation(), open.get());
    close.release(); // freed by the opening
    const auto up = StepToEnd(open.get(), [&] { return m_window->Background()->Blend().level; });
    EXPECT_EQ(up.front(), 108);
    EXPECT_EQ(up.back(), 128);
    EXPECT_TRUE(m_window->IsVisible());
    EXPECT_TRUE(View().IsVisible());

    m_window->Hide();
    ActPtr again(m_window->Open());
    for (int i = 0; i < 10; ++i)
        RunTask(again.get());
    ActPtr down(m_window->Close());
    again.release();
    StepToEnd(down.get(), [] { return 0; });
    EXPECT_FALSE(m_window->IsVisible());
    EXPECT_FALSE(View().IsVisible());
    EXPECT_EQ(m_window->Background()->Blend().level, 128);

    // CloseAndWait runs frames until it is closed.
    m_window->ShowNow();
    m_window->CloseAndWait();
    EXPECT_FALSE(m_window->IsVisible());
    EXPECT_GE(Frames(), 64u);
}

std::int32_t g_fontsApplied = 0;
void CountingApplyFont(DxMessView2& view)
{
    ++g_fontsApplied;
    ApplyGameFont(view);
}

TEST_F(MessageTest, AFontChangeDrawsTheMessageAgainFromItsStart)
{
    // Where the whole message ends when drawn once.
    View().ShowMessage(0, 0xFFFFFF, 0, u"あいうえお", nullptr, nullptr);
    const std::int32_t whole = View().GetCursor().x;
    View().ClearText(0);
    View().SetCursor(0, 0);

    g_fontsApplied = 0;
    FrameHook hook([] {
        if (App().frames == 3)
            kestrel::SettingsChangedFlags() |= kestrel::kChangedFontName;
    });
    ShowPacedMessage(View(), u"", u"あいうえお", 0xFFFFFF, 10, false, &CountingApplyFont);
    EXPECT_EQ(g_fontsApplied, 1);
    EXPECT_EQ(kestrel::SettingsChangedFlags() & kestrel::kChangedFontName, 0u);
    EXPECT_EQ(View().GetCursor().x, whole); // drawn once, from the start, after the restart
    EXPECT_EQ(Frames(), 4u + 10u);          // two characters' waits, then all five again
}

// The presented frame of the whole screen as a golden frame.
kestrel::test::Frame Presented(const HeadlessPlatform& platform)
{
    return {platform.FrameWidth(), platform.FrameHeight(), platform.PresentedFrame()};
}

TEST_F(MessageTest, GoldenWindowsWithShadowAndEdgeInBothForms)
{
    struct Case {
        const char* golden;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"message/golden/shadow_normal.png", kTextBold | kTextShadow | kTextProportional},
        {"message/golden/shadow_antialiased.png", kTextBold | kTextShadow | kTextProportional | kTextAntiAliased},
        {"message/golden/edge_normal.png", kTextEdge | kTextProportional},
        {"message/golden/edge_antialiased.png", kTextEdge | kTextProportional | kTextAntiAliased},
    };
    for (const Case& c : cases) {
        View().ClearText(0);
        View().SetCursor(0, 0);
        View().SetStyleFlags(c.flags);
        View().ShowMessage(0, 0xFFFFC0, 0, u"「風の強い夜でした。」\n二行目の文字です。", nullptr, nullptr);
        kestrel::StepFrame();
        EXPECT_TRUE(kestrel::test::MatchesGolden(c.golden, Presented(m_platform))) << c.golden;

        // Independent checks: above the window the backdrop as it is; in the
        // window's margin the settings' default colour (64, 64, 240) at their
        // default opacity (level 160) over the backdrop.
        EXPECT_EQ(PixelOf(m_platform, 10, 10), kBackdrop);
        const std::uint32_t level = 160;
        const std::uint32_t r = 64 * level / 256 + 0x40 * (256 - level) / 256;
        const std::uint32_t g = 64 * level / 256 + 0x60 * (256 - level) / 256;
        const std::uint32_t b = 240 * level / 256 + 0x80 * (256 - level) / 256;
        EXPECT_EQ(PixelOf(m_platform, 2, 402), (r << 16) | (g << 8) | b);
        // Where the text view holds no glyph the window's colour shows through.
        EXPECT_EQ(PixelOf(m_platform, 8 + 700, 400 + 44 + 130), (r << 16) | (g << 8) | b);
    }
}

} // namespace
} // namespace DxDraw
