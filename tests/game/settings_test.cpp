// The settings dialogs and the debug window in a running game: each dialog
// is driven by the player's answers as the headless back-end plays them,
// opened at a page wait as the menu opens it, and judged by what the game
// does afterwards (the screen, the channels, the next page, the branch taken).
#include "game/game_fixture.h"

#include "dxdraw/font/face_resolver.h"
#include "game/debug_window.h"
#include "game/game_sound.h"
#include "game/settings_dialogs.h"
#include "core/text.h"
#include "message/message_view.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/settings.h"
#include "sound/sound_device.h"
#include "sound/stream.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace TextScript::testing {
namespace {

using kestrel::platform::ScrollStep;

// A point of the message window's background that no text or button covers.
constexpr std::int32_t kWindowX = 4;
constexpr std::int32_t kWindowY = 596;

// Packs the first three bytes of a colour array into a 0xRRGGBB value and leaves out the fourth
// byte, which the settings carry as the window's opacity.
constexpr std::uint32_t Rgb(const std::array<std::uint8_t, 4>& colour)
{
    return std::uint32_t(colour[0]) << 16 | std::uint32_t(colour[1]) << 8 | colour[2];
}

// Stands in for the real display. It counts each toggle and flips the windowed flag, so a test can
// check whether a dialog asked for a screen-mode change and how many times.
class FakeDisplay final : public DisplayControl {
public:
    bool IsWindowed() override { return windowed; }
    void ToggleFullScreen() override
    {
        ++toggles;
        windowed = !windowed;
    }
    // The display starts windowed. A test sets this flag to false to act as a full-screen display.
    bool windowed = true;
    // The number of ToggleFullScreen calls. Tests expect it to stay 0 unless the screen-mode
    // choice really changed.
    int toggles = 0;
};

class SettingsTest : public GameTest {
protected:
    // Each test starts from the settings file's font and the list of installed faces that the
    // system dialog is built with.
    void SetUp() override
    {
        GameTest::SetUp();
        // Sets the font name explicitly so that the font tests have a known setting to compare
        // against.
        kestrel::Settings().SetFontName(kDefaultFont); // as the settings file gives it
        m_fonts = DxDraw::font::JapaneseFixedPitchFaces();
    }

    // The level a channel plays at now.
    static std::int32_t ChannelVolume(std::int32_t channel) { return kestrel::sound::InspectChannel(channel).volume; }
    // Converts a volume level into the same units ChannelVolume reports, so tests compare a
    // channel against Attenuation(expected level).
    static std::int32_t Attenuation(std::int32_t level) { return kestrel::VolumeToAttenuation(level); }

    // Hands the running game's sound archive to the sound dialog, whose test buttons play sounds
    // from it.
    kestrel::IArchive* SoundArchive() const { return Running()->Resources().sound; }

    FakeDisplay m_display;
    // Japanese fixed-pitch faces found on this system. The font test needs at least one.
    std::vector<std::u16string> m_fonts;
};

// --- system settings ----------------------------------------------------------------

TEST_F(SettingsTest, SystemOkAppliesWhatChangedAndTheGameShowsIt)
{
    // Copies the settings before the dialog so that fields the answers never touch can be checked
    // as unchanged.
    const kestrel::AppSettings before = kestrel::Settings();
    std::uint32_t flags = 0;
    std::uint32_t windowBefore = 0;
    bool ok = false;
    // Stays -1 until the dialog has closed, so the frame hook below records nothing from the first
    // page.
    int framesAfter = -1;
    // A set rather than a list: a fade would add blended colours, so only two values may appear.
    std::set<std::uint32_t> pictureAfter;
    std::uint32_t windowAfter = 0;
    // Runs at the first page wait, the point where the menu would open the dialog.
    m_player.Then([&] {
        windowBefore = Pixel(kWindowX, kWindowY);
        // The headless back-end plays these answers in order to dialog 113. The final press of 1
        // is OK, which makes ShowSystemSettings return true.
        Answers("0 dialog 113 press 1036\n0 dialog 113 press 1031\n0 dialog 113 press 1043\n0 dialog 113 press 1\n");
        ok = ShowSystemSettings(m_display, m_fonts);
        flags = kestrel::SettingsChangedFlags();
        framesAfter = 0;
    });
    // Runs after every frame. Once the dialog is done it samples a picture point on each frame and
    // the window point on the second frame.
    EachFrame([&] {
        if (framesAfter < 0)
            return;
        pictureAfter.insert(Pixel(10, 10));
        // The second frame is the first one sampled after the next redraw, which is where the
        // window should already show the new colour.
        if (++framesAfter == 2)
            windowAfter = Pixel(kWindowX, kWindowY);
    });
    // Two pages: the dialog opens at the first page's wait, and the second page's .GRP shows
    // whether the picture change fades.
    EXPECT_EQ(Play(".GRP BLACK\n一ページ目\n\n.GRP XYZ0000\n二ページ目\n\n"), 0);
    ASSERT_TRUE(ok);

    const kestrel::AppSettings& now = kestrel::Settings();
    // 32, 32, 240 at opacity 160 is what the Default button (1036) sets, as the trackbar test
    // confirms.
    EXPECT_EQ(now.BaseColor, (std::array<std::uint8_t, 4>{32, 32, 240, 160}));
    EXPECT_EQ(now.DisplaySpeed, 1);
    // A press toggles the switch, so the expectation depends on the value it started from.
    EXPECT_EQ(now.TextSkip1, before.TextSkip1 ? 0 : 1);
    EXPECT_EQ(now.TextSkip2, before.TextSkip2);
    EXPECT_EQ(now.FontNameView(), before.FontNameView());
    // Only display speed and the first text-skip switch are flagged. The colour change is not
    // among these flags, yet it still reaches the window below.
    EXPECT_EQ(flags, kestrel::kChangedDisplaySpeed | kestrel::kChangedTextSkip1);
    EXPECT_EQ(m_display.toggles, 0);

    // The window's background took the new colour over black at once.
    EXPECT_EQ(windowBefore, Opacity(0x4040F0, 160, 0));
    // Before is 0x4040F0 and after is 0x2020F0, both at opacity 160 over black, so the red and
    // green bytes halve.
    EXPECT_EQ(windowAfter, Opacity(0x2020F0, 160, 0));
    // Graphics at "高速": the next picture came without a fade.
    EXPECT_EQ(pictureAfter, (std::set<std::uint32_t>{0, kWhitePicture}));
}

// Cancel (press 2) must throw away colour, screen mode, a trackbar moved to its maximum and a font
// choice alike.
TEST_F(SettingsTest, SystemCancelChangesNothing)
{
    const kestrel::AppSettings before = kestrel::Settings();
    std::uint32_t windowBefore = 0;
    std::uint32_t windowAfter = 0;
    int framesAfter = -1;
    bool ok = true;
    m_player.Then([&] {
        windowBefore = Pixel(kWindowX, kWindowY);
        // Changes several controls of different kinds before cancelling: buttons, a scrolled
        // colour bar and a font selection.
        Answers("0 dialog 113 press 1036\n0 dialog 113 press 1031\n0 dialog 113 press 1029\n"
                "0 dialog 113 scroll 1032 maximum\n0 dialog 113 select 1037 1\n0 dialog 113 press 2\n");
        // Starts as true so that the expectation proves Cancel made the call return false.
        ok = ShowSystemSettings(m_display, m_fonts);
        framesAfter = 0;
    });
    EachFrame([&] {
        // Samples the window point on the second frame after the dialog, as the OK test does, so a
        // redraw would have shown any colour change.
        if (framesAfter >= 0 && ++framesAfter == 2)
            windowAfter = Pixel(kWindowX, kWindowY);
    });
    EXPECT_EQ(Play(".GRP BLACK\n一ページ目\n\n二ページ目\n\n"), 0);
    EXPECT_FALSE(ok);
    const kestrel::AppSettings& now = kestrel::Settings();
    EXPECT_EQ(now.BaseColor, before.BaseColor);
    EXPECT_EQ(now.DisplaySpeed, before.DisplaySpeed);
    EXPECT_EQ(now.FullScreen, before.FullScreen);
    EXPECT_EQ(now.FontNameView(), before.FontNameView());
    // No flags at all: a cancelled dialog reports nothing changed.
    EXPECT_EQ(kestrel::SettingsChangedFlags(), 0u);
    EXPECT_EQ(m_display.toggles, 0);
    EXPECT_EQ(windowAfter, windowBefore);
}

// The dialog's screen-mode buttons follow the display, not the stored FullScreen value. Applying
// the dialog toggles the display only when the choice differs from the display's current mode.
TEST_F(SettingsTest, TheScreenModeComesFromTheDisplayAndAChangeTogglesIt)
{
    m_display.windowed = false;
    // The display says full screen while the setting says windowed; the dialog must believe the
    // display.
    kestrel::Settings().FullScreen = 0; // stale: the display is what counts
    kestrel::AppSettings copy = kestrel::Settings();
    copy.FullScreen = 1;
    SystemSettingsDialog dialog(copy, m_fonts);
    dialog.OnInit();
    // With the display full screen, 1029 is on and 1028 is off, even though the copy passed in
    // says FullScreen = 1.
    EXPECT_EQ(dialog.Control(1029)->value, 1);
    EXPECT_EQ(dialog.Control(1028)->value, 0);

    // Chooses 1028 (windowed) and confirms. That differs from the full-screen display, so exactly
    // one toggle happens.
    Answers("0 dialog 113 press 1028\n0 dialog 113 press 1\n");
    EXPECT_TRUE(ShowSystemSettings(m_display, m_fonts));
    EXPECT_EQ(m_display.toggles, 1);
    // The stored setting follows the applied choice: windowed, so 0.
    EXPECT_EQ(kestrel::Settings().FullScreen, 0);
    // Unchanged: no toggle.
    Answers("0 dialog 113 press 1\n");
    // OK with the choice left matching the display leaves the toggle count at 1.
    EXPECT_TRUE(ShowSystemSettings(m_display, m_fonts));
    EXPECT_EQ(m_display.toggles, 1);
}

// Each case sets a bar to start, applies one scroll step and expects the clamped result.
TEST_F(SettingsTest, TrackbarsMoveByTheirStepsWithinTheirRanges)
{
    // id is a control of either dialog; start may lie outside that control's range to check
    // clamping.
    struct Case {
        std::int32_t id;
        std::int32_t start;
        ScrollStep step;
        std::int32_t expected;
    };
    // System colour bars: 0 ... 255, page 16; sound volumes: 0 ... 100, page 10.
    const Case cases[] = {
        {1032, 100, ScrollStep::Increase, 101},
        {1032, 255, ScrollStep::Increase, 255},
        {1033, 0, ScrollStep::Decrease, 0},
        {1033, 100, ScrollStep::PageIncrease, 116},
        {1034, 240, ScrollStep::PageIncrease, 255},
        {1034, 15, ScrollStep::PageDecrease, 0},
        {1035, 77, ScrollStep::Maximum, 255},
        {1035, 77, ScrollStep::Minimum, 0},
        {1052, 50, ScrollStep::Minimum, 0},   // Home
        {1053, 50, ScrollStep::Maximum, 100}, // End
        {1054, 91, ScrollStep::PageIncrease, 100},
        {1055, 9, ScrollStep::PageDecrease, 0},
        {1055, 100, ScrollStep::Increase, 100},
        {1052, 0, ScrollStep::Decrease, 0},
        // Values typed out of range are clamped before the step.
        {1032, 300, ScrollStep::Decrease, 254},
        {1053, -5, ScrollStep::Increase, 1},
    };
    // Both dialogs work on one throwaway settings copy, so nothing here reaches the live settings.
    kestrel::AppSettings copy = kestrel::Settings();
    SystemSettingsDialog system(copy, m_fonts);
    system.OnInit();
    // The sound dialog is built without an archive, since only its trackbars are used here.
    SoundSettingsDialog sound(copy, nullptr);
    sound.OnInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.start);
        // Ids below 1046 are the system dialog's colour bars (1032 to 1035); the rest are the
        // sound volume bars (1052 to 1055).
        kestrel::platform::Dialog& dialog = c.id < 1046 ? static_cast<kestrel::platform::Dialog&>(system) : sound;
        ASSERT_TRUE(dialog.SetValue(c.id, c.start));
        // For example, {1032, 300, Decrease}: 300 is clamped to 255 first, then stepped down by
        // one to 254.
        ASSERT_TRUE(dialog.Scroll(c.id, c.step));
        EXPECT_EQ(dialog.Control(c.id)->value, c.expected);
    }
    // The colour bars stand upright; the preview shows the colour as the
    // message window draws it at its opacity L, over black (s * L / 256) in
    // its top-left square and over white (plus 255 * (256 - L) / 256) in the
    // next one.
    EXPECT_TRUE(system.Control(1032)->vertical);
    // Colour bars are vertical and volume bars are horizontal.
    EXPECT_FALSE(sound.Control(1052)->vertical);
    ASSERT_TRUE(system.SetValue(1032, 12));
    ASSERT_TRUE(system.SetValue(1033, 134));
    ASSERT_TRUE(system.SetValue(1034, 255));
    // Opacity 255 shows the colour nearly solid, 160 is the default, and 0 leaves only black or
    // white.
    for (const std::int32_t level : {255, 160, 0}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(system.SetValue(1035, level));
        const auto* preview = system.Control(1045);
        const auto pixel = [&](std::int32_t x, std::int32_t y) {
            // The preview is stored as rows of pictureWidth pixels with four bytes each (red,
            // green, blue, then an alpha of 255).
            const auto at = preview->pixels.begin() + (y * preview->pictureWidth + x) * 4;
            return std::vector<std::uint8_t>(at, at + 4);
        };
        // Worked example at level 160 and s = 134: 134 * 160 / 256 = 83.75, which truncates to 83.
        const auto onBlack = [&](std::int32_t s) { return static_cast<std::uint8_t>(s * level / 256); };
        // Worked example at level 160 and s = 134: 83 + 255 * 96 / 256 = 83 + 95 = 178, after
        // integer truncation.
        const auto onWhite = [&](std::int32_t s) {
            return static_cast<std::uint8_t>(s * level / 256 + 255 * (256 - level) / 256);
        };
        ASSERT_EQ(preview->pictureWidth, 48);
        EXPECT_EQ(pixel(0, 0), (std::vector<std::uint8_t>{onBlack(12), onBlack(134), onBlack(255), 255}));
        // The far corner matches the top-left square, so the over-black square appears at both
        // corners.
        EXPECT_EQ(pixel(47, 47), pixel(0, 0));
        // A point in the over-white square next to the top-left one.
        EXPECT_EQ(pixel(20, 5), (std::vector<std::uint8_t>{onWhite(12), onWhite(134), onWhite(255), 255}));
    }
    // "Default" puts the bars at the default colour.
    ASSERT_TRUE(system.Press(1036));
    // Default sets red to 32, blue to 240 and opacity to 160.
    EXPECT_EQ(system.Control(1032)->value, 32);
    EXPECT_EQ(system.Control(1034)->value, 240);
    EXPECT_EQ(system.Control(1035)->value, 160);
}

// The font list selects the current face, falls back to the default face when the stored one is
// not installed, and a newly chosen face redraws the shown page without adding to the history.
TEST_F(SettingsTest, TheFontListShowsTheSettingAndAnotherFaceRedrawsThePage)
{
    // Without an installed face, combo indexes and FontChoices would have nothing to check.
    ASSERT_FALSE(m_fonts.empty()) << "no Japanese fixed-pitch face is installed";
    {
        // The setting is selected; a face no longer installed selects the default.
        kestrel::AppSettings copy = kestrel::Settings();
        SystemSettingsDialog dialog(copy, m_fonts);
        dialog.OnInit();
        const auto* combo = dialog.Control(1037);
        // The combo's value is an index into its items; -1 would mean nothing is selected.
        ASSERT_GE(combo->value, 0);
        EXPECT_EQ(combo->items[std::size_t(combo->value)], kestrel::Settings().FontNameView());
        // A name absent from the installed list must not leave the combo empty.
        copy.SetFontName(u"Gone Font");
        SystemSettingsDialog gone(copy, m_fonts);
        gone.OnInit();
        EXPECT_EQ(gone.Control(1037)->items[std::size_t(gone.Control(1037)->value)], kDefaultFont);
    }
    // FontChoices puts ＭＳ 明朝 and ＭＳ ゴシック first, in that order, ahead of the installed faces.
    const std::vector<std::u16string> choices = FontChoices(m_fonts);
    EXPECT_EQ(choices[0], u"ＭＳ 明朝");
    EXPECT_EQ(choices[1], u"ＭＳ ゴシック");

    // Starts non-zero so the check proves that choosing the same face again reported no change.
    std::uint32_t sameFlags = 1;
    std::uint32_t otherFlags = 0;
    kestrel::test::Frame before;
    kestrel::test::Frame redrawn;
    int framesAfter = -1;
    std::u16string newest;
    // Runs two dialogs back to back at the page wait: first the current face again, then index 1,
    // ＭＳ ゴシック.
    m_player.Then([&] {
        Answers("0 dialog 113 select 1037 0\n0 dialog 113 press 1\n"); // the same face again
        ShowSystemSettings(m_display, m_fonts);
        sameFlags = kestrel::SettingsChangedFlags();
        // Captures the screen while the old face is still drawn, before the second dialog changes
        // it.
        before = PresentedTop(600);
        Answers("0 dialog 113 select 1037 1\n0 dialog 113 press 1\n"); // ＭＳ ゴシック
        ShowSystemSettings(m_display, m_fonts);
        otherFlags = kestrel::SettingsChangedFlags();
        framesAfter = 0;
    });
    // Queues a click after the dialogs so that the page wait is answered once they are done.
    m_player.Then(m_player.ClickHere());
    // Two frames after the second dialog the redrawn page is captured, together with the history's
    // newest entry.
    EachFrame([&] {
        if (framesAfter >= 0 && ++framesAfter == 2) {
            redrawn = PresentedTop(600);
            newest = Game().history.Newest()->text;
        }
    });
    EXPECT_EQ(Play(".GRP BLACK\nあいうえお漢字\n\n"), 0);
    EXPECT_EQ(sameFlags, 0u);
    // The new face alone is flagged.
    EXPECT_EQ(otherFlags, kestrel::kChangedFontName);
    EXPECT_EQ(kestrel::Settings().FontNameView(), u"ＭＳ ゴシック");
    // The page's text is drawn again in the other face; the rest stays.
    ASSERT_EQ(redrawn.pixels.size(), before.pixels.size());
    // Redrawing changed the text pixels.
    EXPECT_NE(redrawn.pixels, before.pixels);
    EXPECT_EQ(newest, u"あいうえお漢字");
    // Indexes a frame 800 pixels wide with four bytes per pixel. Only the first byte at the window
    // point is compared: the background must not have changed.
    EXPECT_EQ(redrawn.pixels[(std::size_t(kWindowY) * 800 + kWindowX) * 4],
        before.pixels[(std::size_t(kWindowY) * 800 + kWindowX) * 4]);
}

// --- sound settings ---------------------------------------------------------------

TEST_F(SettingsTest, SoundTrackbarsTakeEffectAtOnceAndCancelRestoresTheLevels)
{
    // Known starting volumes give an exact music level to compare against.
    kestrel::Settings().BgmVolume = 80;
    kestrel::Settings().SeVolume = 60;
    // The music channel's expected level at BgmVolume 80, both before the dialog and after Cancel.
    const std::int32_t music = Attenuation(kestrel::MusicOrEffectLevel(80));
    std::vector<std::int32_t> live;
    std::int32_t afterCancel = 0;
    std::int32_t masterAfterCancel = 1;
    m_player.Then([&] {
        live.push_back(ChannelVolume(kMusicChannel));
        {
            // A dialog on a copy, never confirmed: each scroll must change the channels
            // immediately, without OK.
            kestrel::AppSettings copy = kestrel::Settings();
            SoundSettingsDialog dialog(copy, SoundArchive());
            dialog.OnInit();
            // Bar 1053 drives the music channel; its minimum silences it to Attenuation(0).
            dialog.Scroll(1053, ScrollStep::Minimum);
            live.push_back(ChannelVolume(kMusicChannel));
            // A page step from 0 moves by 10, so music plays at level 10.
            dialog.Scroll(1053, ScrollStep::PageIncrease);
            live.push_back(ChannelVolume(kMusicChannel));
            dialog.Scroll(1055, ScrollStep::Maximum);
            live.push_back(ChannelVolume(kEffectChannel1));
            // Bar 1052 drives the mixer's master volume, not a single channel.
            dialog.Scroll(1052, ScrollStep::Minimum);
            live.push_back(kestrel::sound::SoundMixer()->MasterVolume());
        }
        // The same changes, then Cancel (press 2) through the real dialog: the levels at the start
        // must come back.
        Answers("0 dialog 115 scroll 1053 minimum\n0 dialog 115 scroll 1052 minimum\n0 dialog 115 press 2\n");
        // ShowSoundSettings returns false on Cancel.
        EXPECT_FALSE(ShowSoundSettings(SoundArchive()));
        afterCancel = ChannelVolume(kMusicChannel);
        masterAfterCancel = kestrel::sound::SoundMixer()->MasterVolume();
    });
    EXPECT_EQ(Play(".WAV SONG\n.S1B CHIME\n一ページ目\n\n"), 0);
    ASSERT_EQ(live.size(), 5u);
    EXPECT_EQ(live[0], music);
    EXPECT_EQ(live[1], Attenuation(0));
    EXPECT_EQ(live[2], Attenuation(kestrel::MusicOrEffectLevel(10)));
    EXPECT_EQ(live[3], Attenuation(kestrel::MusicOrEffectLevel(100)));
    EXPECT_EQ(live[4], Attenuation(0));
    // After Cancel, music is back at the level for BgmVolume 80.
    EXPECT_EQ(afterCancel, music);
    // The master volume also returns to the level derived from the stored MainVolume.
    EXPECT_EQ(masterAfterCancel, Attenuation(kestrel::MasterLevel(kestrel::Settings().MainVolume)));
    EXPECT_EQ(kestrel::Settings().BgmVolume, 80);
}

// On OK the sound dialog stores its switches and volumes and applies them to the playing channels
// at once.
TEST_F(SettingsTest, SoundOkStoresTheSwitchesAndVolumesAndAppliesThem)
{
    std::int32_t music = 0;
    std::int32_t voice = 0;
    m_player.Then([&] {
        // Presses 1049, types 30 into the voice bar 1054, then presses OK.
        Answers("0 dialog 115 press 1049\n0 dialog 115 value 1054 30\n0 dialog 115 press 1\n");
        EXPECT_TRUE(ShowSoundSettings(SoundArchive()));
        music = ChannelVolume(kMusicChannel);
        voice = ChannelVolume(kVoiceChannel);
    });
    EXPECT_EQ(Play(".WAV SONG\n@V001\n一ページ目\n\n"), 0);
    const kestrel::AppSettings& now = kestrel::Settings();
    // Pressing 1049 leaves EnableBgm at 0, and the music below is silenced to match.
    EXPECT_EQ(now.EnableBgm, 0);
    EXPECT_EQ(now.EnableVoice, 1);
    EXPECT_EQ(now.VoiceVolume, 30);
    // Music that keeps playing with its switch off is set to Attenuation(0) rather than stopped.
    EXPECT_EQ(music, Attenuation(0));
    EXPECT_EQ(voice, Attenuation(kestrel::VoiceLevel(30)));
}

// The test buttons play a fixed voice and effect so that the player can judge the levels, whatever
// the switches say.
TEST_F(SettingsTest, TheTestButtonsPlayTheTestVoiceAndTheTestEffect)
{
    // Voice is switched off, yet the voice test button is expected to play anyway.
    kestrel::Settings().EnableVoice = 0; // the test voice plays all the same
    std::vector<std::u16string> names;
    std::vector<bool> playing;
    m_player.Then([&] {
        kestrel::AppSettings copy = kestrel::Settings();
        SoundSettingsDialog dialog(copy, SoundArchive());
        dialog.OnInit();
        // The test voice uses the bar's unconfirmed value of 40, not the stored volume.
        dialog.SetValue(1054, 40);
        // Button 1056 plays V_TEST on the voice channel.
        dialog.Press(1056);
        names.push_back(Game().channels[kVoiceChannel].name);
        playing.push_back(IsChannelPlaying(kVoiceChannel));
        EXPECT_EQ(ChannelVolume(kVoiceChannel), Attenuation(kestrel::VoiceLevel(40)));
        // Effect channel 1 loops: the test effect goes to channel 2.
        dialog.Press(1057);
        // The looping CHIME from .S1B holds effect channel 1, so INS02 from button 1057 appears on
        // channel 2.
        names.push_back(Game().channels[kEffectChannel2].name);
        playing.push_back(IsChannelPlaying(kEffectChannel2));
        // Channel 1 still names CHIME, so the test effect did not replace the loop.
        names.push_back(Game().channels[kEffectChannel1].name);
    });
    EXPECT_EQ(Play(".S1B CHIME\n一ページ目\n\n"), 0);
    // Expected channel names in the order recorded: voice, effect channel 2, effect channel 1.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"V_TEST", u"INS02", u"CHIME"}));
    EXPECT_EQ(playing, (std::vector<bool>{true, true}));
}

// --- the hero's name ------------------------------------------------------------------

TEST_F(SettingsTest, ANewNameAppearsInTheNextMessage)
{
    // Holds the name fields as the dialog first fills them, before any typing.
    std::vector<std::u16string> fieldsAtStart;
    m_player.Then([&] {
        // Shows that the dialog prefills its fields from the current hero names.
        NameDialog dialog;
        dialog.OnInit();
        fieldsAtStart = {dialog.Control(1061)->text, dialog.Control(1062)->text};
        // Longer than the field: cut to its eight characters.
        Answers("0 dialog 116 text 1061 ケン\n0 dialog 116 text 1062 アイウエオカキクケコ\n0 dialog 116 press 1\n");
        // ShowNameDialog returns 1 on OK.
        EXPECT_EQ(ShowNameDialog(), 1);
    });
    // #1 is replaced by the family name from field 1061 and #2 by the given name from field 1062.
    EXPECT_EQ(Play("「#1と#2。」\n\n「#2、#1。」\n\n"), 0);
    EXPECT_EQ(fieldsAtStart, (std::vector<std::u16string>{u"ユウ", u"アオイ"}));
    ASSERT_GE(m_player.WaitTexts().size(), 2u);
    // The first message was already laid out when the dialog ran, so it keeps the old names.
    EXPECT_EQ(m_player.WaitTexts()[0], u"「ユウとアオイ。」");
    // The given name typed with ten characters is kept as its first eight.
    EXPECT_EQ(m_player.WaitTexts()[1], u"「アイウエオカキク、ケン。」");
}

// The name dialog refuses an empty name and a name the message face cannot draw, leaving the hero
// names as they were.
TEST_F(SettingsTest, TheNameDialogRefusesEmptyAndUndrawableNames)
{
    const std::array<std::u16string, 2> names = DxDraw::Messages().heroNames;
    // An empty field: OK does nothing (the unanswered dialog then gets
    // Cancel).
    Answers("0 dialog 116 text 1062 \n0 dialog 116 press 1\n");
    // -1 is the result when the dialog ends with Cancel.
    EXPECT_EQ(ShowNameDialog(), -1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(DxDraw::Messages().heroNames, names);

    // A character the message face cannot draw: the player is told which.
    Answers("0 dialog 116 text 1061 \xF0\x9F\x98\x80\n0 dialog 116 press 1\n0 box ok\n0 dialog 116 press 2\n");
    // After the box is acknowledged the dialog is still open; Cancel closes it.
    EXPECT_EQ(ShowNameDialog(), -1);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"名前変更: 「😀」には表示できない文字があります。(U+1F600)"}));
    EXPECT_EQ(DxDraw::Messages().heroNames, names);

    // A character the face can draw is accepted.
    Answers("0 dialog 116 text 1061 森\n0 dialog 116 press 1\n");
    EXPECT_EQ(ShowNameDialog(), 1);
    EXPECT_EQ(DxDraw::Messages().heroNames[0], u"森");
    // Only field 1061 was edited, so the given name is untouched.
    EXPECT_EQ(DxDraw::Messages().heroNames[1], names[1]);
}

// The eight-character limit applies only to typed text; longer names that come from elsewhere stay
// whole.
TEST_F(SettingsTest, TheNameFieldsLimitOnlyWhatThePlayerTypes)
{
    // Names from a save or the script may be longer than the fields' eight
    // characters: they stay whole until the player edits them.
    const std::u16string family = u"アイウエオカキクケコ", given = u"サシスセソタチツテトナ";
    // Ten and eleven characters, both over the field's limit.
    DxDraw::Messages().heroNames = {family, given};
    {
        NameDialog dialog;
        dialog.OnInit();
        EXPECT_EQ(dialog.Control(1061)->text, family);
        EXPECT_EQ(dialog.Control(1062)->text, given);
    }
    // OK with no edits stores both long names unchanged.
    Answers("0 dialog 116 press 1\n");
    EXPECT_EQ(ShowNameDialog(), 1);
    EXPECT_EQ(DxDraw::Messages().heroNames, (std::array<std::u16string, 2>{family, given}));

    // Typed text is cut at eight; the untouched field keeps its long name.
    Answers("0 dialog 116 text 1061 マミムメモヤユヨラリ\n0 dialog 116 press 1\n");
    // The edited field is cut to eight characters; the other field keeps all eleven.
    EXPECT_EQ(ShowNameDialog(), 1);
    EXPECT_EQ(DxDraw::Messages().heroNames, (std::array<std::u16string, 2>{u"マミムメモヤユヨ", given}));
}

// --- the debug window -------------------------------------------------------------------

class DebugWindowTest : public SettingsTest {
protected:
    // Every debug window test starts from the base fixture with the game's debugLevel set to 1.
    void SetUp() override
    {
        SettingsTest::SetUp();
        Game().debugLevel = 1;
    }

    // Builds a debug window on the running game and reads its page labels into a map keyed by
    // short names, so whole snapshots can be compared at once.
    static std::map<std::string, std::u16string> Fields()
    {
        // A fresh window per call, so each snapshot reflects the game's state at that moment.
        DebugWindow window(*Running());
        window.OnInit();
        std::map<std::string, std::u16string> fields;
        // The map keys are the strings the expectations use; the ids are the debug window's label
        // constants.
        for (const auto& [name, id] : {std::pair{"line", debug_window::kLine}, {"CHR", debug_window::kChr},
                 {"GRP", debug_window::kGrp}, {"CHL", debug_window::kChl}, {"WAV", debug_window::kWav},
                 {"S1", debug_window::kS1}, {"S2", debug_window::kS2}})
            fields[name] = window.Label(id)->label;
        return fields;
    }
};

TEST_F(DebugWindowTest, ThePageFieldsShowWhatIsDisplayedAndPlaying)
{
    std::vector<std::map<std::string, std::u16string>> seen;
    for (int i = 0; i < 4; ++i)
        m_player.Then([&] {
            // Each of the four callbacks runs at one page wait, takes a snapshot and clicks on to
            // the next page.
            seen.push_back(Fields());
            // ClickHere returns a callable; calling it answers the current page wait.
            m_player.ClickHere()();
        });
    // The comments give the script lines each page spans; the line field shows the last of them,
    // where the wait happens.
    EXPECT_EQ(Play(".GRP BLACK\n一\n\n"                                     // lines 1-3
                   ".GRP ABC0000\n.S1B CHIME\n.WAV SONG\n二\n\n"             // lines 4-8
                   ".CHR A101020\n.CHL B000030\n.S1A CHIME\n.S2B CHIME\n三\n\n" // lines 9-14
                   ".GRP WHITE\n.S2M\n.WAV 00\n四\n\n"),
        0);
    ASSERT_EQ(seen.size(), 4u);
    using F = std::map<std::string, std::u16string>;
    // "-----" marks a field with nothing displayed or playing.
    EXPECT_EQ(seen[0], (F{{"line", u"3"}, {"CHR", u"-----"}, {"GRP", u"Black"}, {"CHL", u"-----"}, {"WAV", u"-----"},
                           {"S1", u"-----"}, {"S2", u"-----"}}));
    EXPECT_EQ(seen[1], (F{{"line", u"8"}, {"CHR", u"-----"}, {"GRP", u"ABC0000"}, {"CHL", u"-----"},
                           {"WAV", u"SONG"}, {"S1", u"CHIME (Loop)"}, {"S2", u"-----"}}));
    // After the third page's commands, CHR and CHL show names, GRP shows "-----" and S2 shows the
    // loop. S1 shows "-----".
    EXPECT_EQ(seen[2], (F{{"line", u"14"}, {"CHR", u"A101020"}, {"GRP", u"-----"}, {"CHL", u"B000030"},
                           {"WAV", u"SONG"}, {"S1", u"-----"}, {"S2", u"CHIME (Loop)"}}));
    // After the fourth page, GRP shows White and every sound field is empty.
    EXPECT_EQ(seen[3], (F{{"line", u"19"}, {"CHR", u"-----"}, {"GRP", u"White"}, {"CHL", u"-----"},
                           {"WAV", u"-----"}, {"S1", u"-----"}, {"S2", u"-----"}}));
}

// A page, then a branch on A: 五 when A is 5, ほか otherwise; both end at 終わり.
constexpr const char* kBranch = ".PST A = 1\n一\n\n.PJP A = 5 FIVE\nほか\n\n.JMP DONE\n\n.LAB FIVE\n五\n\n"
                                ".LAB DONE\n終わり\n\n";

// A variable read and changed through the debug window steers a later .PJP branch.
TEST_F(DebugWindowTest, AVariableReadAndChangedSteersTheScript)
{
    std::u16string shown;
    m_player.Then([&] {
        DebugWindow window(*Running());
        window.OnInit();
        // Show reads the named variable into the value field.
        window.SetText(debug_window::kVariableName, u"A");
        window.Press(debug_window::kShow);
        shown = window.Control(debug_window::kValue)->text;
        // Change writes the typed value and confirms it with a box.
        window.SetText(debug_window::kValue, u"5");
        window.Press(debug_window::kChange);
    });
    // The script sets A to 1 before the first page wait, so Show reads 1.
    EXPECT_EQ(Play(kBranch), 0);
    EXPECT_EQ(shown, u"1");
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"変数: 変更しました"}));
    // With A at 5 the branch goes to FIVE, so ほか is never shown.
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"五", u"終わり"}));
}

// A requested jump takes effect at the next page; an unknown label only produces an error box.
TEST_F(DebugWindowTest, TheJumpIsTakenAtTheNextPageAndAMissingLabelIsReported)
{
    m_player.Then([&] {
        // NOPE is refused with a box; "done" reaches the DONE label, so the label lookup ignores
        // case here.
        Answers("0 dialog 117 text 1067 NOPE\n0 dialog 117 press 1068\n0 box ok\n"
                "0 dialog 117 text 1067 done\n0 dialog 117 press 1068\n");
        // Runs the debug window as a dialog at the first page wait.
        ShowDebugWindow();
    });
    EXPECT_EQ(Play(kBranch), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"エラー: 指定したラベルがありません"}));
    // The debug window dialog (117) closed with result 0 after the jump.
    EXPECT_EQ(m_platform.DialogLog().back(), std::make_pair(117, 0));
    // The jump skipped the branch, so ほか and 五 never appear.
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"終わり"}));
}

// Each case runs Change on a fresh window and checks both the boxes shown and the variable
// afterwards.
TEST_F(DebugWindowTest, ChangingVariablesAnswersEveryCase)
{
    // An empty table with one variable, so that "missing" and "known" cases are certain.
    Variables().Clear();
    Variables().SetOrCreate(u"KNOWN", 3);
    struct Case {
        const char16_t* name;
        const char16_t* value;
        const char* answer; // the box's answer, if one asks
        std::vector<std::u16string> boxes;
        std::optional<std::int32_t> result; // the variable afterwards
    };
    // An empty value leaves the value unchanged. Unknown names ask before adding them. Text is
    // read as a leading signed number after leading spaces, with trailing characters ignored, and
    // text with no number gives 0.
    const Case cases[] = {
        {u"", u"1", nullptr, {u"エラー: 変数名を入力してください"}, std::nullopt},
        {u"KNOWN", u"", nullptr, {u"エラー: 数値を入力してください"}, 3},
        {u"NEWA", u"12", "no", {u"エラー: 変数がありません。新たに現在の数値で追加しますか？"}, std::nullopt},
        {u"NEWB", u"12", "yes", {u"エラー: 変数がありません。新たに現在の数値で追加しますか？", u"変数: 変更しました"}, 12},
        {u"KNOWN", u"abc", nullptr, {u"変数: 変更しました"}, 0},
        {u"KNOWN", u" -42x", nullptr, {u"変数: 変更しました"}, -42},
        {u"KNOWN", u"+7", nullptr, {u"変数: 変更しました"}, 7},
    };
    for (const Case& c : cases) {
        // Labels each case as name=value in the failure output.
        SCOPED_TRACE(kestrel::Utf16ToUtf8(std::u16string(c.name) + u"=" + c.value));
        // Clears the box log so each case sees only its own boxes.
        m_platform.ClearMessageBoxLog();
        if (c.answer)
            Answers(std::string("0 box ") + c.answer + "\n");
        // A state group built from empty resources is enough for the window, since only the
        // variable table is used.
        auto group = std::make_unique<ScriptStateGroup_App>(GameResources{});
        DebugWindow window(*group);
        window.SetText(debug_window::kVariableName, c.name);
        window.SetText(debug_window::kValue, c.value);
        window.Press(debug_window::kChange);
        EXPECT_EQ(Boxes(), c.boxes);
        // Find is only asked for a non-empty name; the empty-name case expects no entry.
        const VariableEntry* entry = *c.name ? Variables().Find(0, c.name) : nullptr;
        if (c.result) {
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->value, *c.result);
        } else {
            EXPECT_FALSE(entry);
        }
    }
    // Showing: an empty or missing name is reported, the value is left as it was.
    for (const auto& [name, box] : {std::pair{u"", u"エラー: 変数名を入力してください"},
             std::pair{u"MISSING", u"エラー: 変数がありません"}}) {
        m_platform.ClearMessageBoxLog();
        // The Show cases also use a fresh window built on empty resources.
        auto group = std::make_unique<ScriptStateGroup_App>(GameResources{});
        DebugWindow window(*group);
        window.SetText(debug_window::kVariableName, name);
        window.SetText(debug_window::kValue, u"9");
        window.Press(debug_window::kShow);
        EXPECT_EQ(Boxes(), (std::vector<std::u16string>{box}));
        // After an error the value field keeps the 9 typed into it.
        EXPECT_EQ(window.Control(debug_window::kValue)->text, u"9");
    }
}

// The list dialogs show the variables and the scenes reached, and each list closes back to the
// debug window.
TEST_F(DebugWindowTest, TheListsShowTheVariablesAndTheReachedScenes)
{
    std::vector<std::u16string> variables;
    std::vector<std::u16string> scenes;
    m_player.Then([&] {
        // Gathered at the page wait, after the script has set both variables and reached both
        // scenes.
        variables = VariableListLines();
        scenes = SceneListLines(*Running());
        // Opens the variable list (1074), then the scene list (1076), closing each with 1, then
        // presses 2 in the debug window.
        Answers("0 dialog 117 press 1074\n0 dialog 118 press 1\n0 dialog 117 press 1076\n0 dialog 118 press 1\n"
                "0 dialog 117 press 2\n");
        ShowDebugWindow();
    });
    // The script sets SCORE to 120 and B to -5, then reaches scenes S01 and S02.
    EXPECT_EQ(Play(".PST SCORE = 120\n.PST B - 5\n.SFS S01\n.SFS S02\n一\n\n"), 0);
    // In the table's order, as the list shows them (B's key comes first).
    EXPECT_EQ(variables, (std::vector<std::u16string>{u"       B : -5", u"   SCORE : 120"}));
    EXPECT_EQ(scenes, (std::vector<std::u16string>{u"S01", u"S02"}));
    using Entry = std::pair<std::int32_t, std::int32_t>;
    // The log pairs each dialog id with its result: the two lists (118) closed with 1, then the
    // debug window (117) with -1.
    EXPECT_EQ(m_platform.DialogLog(), (std::vector<Entry>{{118, 1}, {118, 1}, {117, -1}}));
}

} // namespace
} // namespace TextScript::testing
