// The game's command set end to end on the headless back-end: layered
// pictures and their transitions, music, voices and effects, text, page
// waits with skipping, automatic advance and the window's buttons, menus of
// choices, the turn screen, flashes, endings, and what a run leaves behind.
#include "game/game_fixture.h"

#include "core/exception.h"
#include "core/format.h"
#include "core/text.h"
#include "dxdraw/picture/picture.h"
#include "dxdraw/picture/picture_testing.h"
#include "game/compose.h"
#include "game/debug_window.h"
#include "game/game_saves.h"
#include "game/game_sound.h"
#include "platform/dik.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/stream.h"
#include "support/golden.h"
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>

namespace TextScript::testing {
namespace {

namespace dik = kestrel::platform::dik;

// Whether `values` holds `run` as consecutive entries.
bool HasRun(const std::vector<std::uint32_t>& values, const std::vector<std::uint32_t>& run)
{
    // std::search returns the end only when `run` never appears as a contiguous block. An empty
    // `run` matches at the start, so it always counts as found; FadeRun gives an empty list when
    // `first` lies outside 0..255.
    return std::search(values.begin(), values.end(), run.begin(), run.end()) != values.end();
}

// Builds the colours a fade should show from `from` to `to`. It applies Opacity at each level from
// `first`, stepping by `step`. Level 0 gives `from` exactly, because s*0/256 + d*256/256 = d.
// Example: first 0, step 16 gives levels 0, 16, …, 240, which is 16 colours, since 256 fails the
// bound. First 255, step -2 gives 255, 253, …, 1, which is 128 colours.
std::vector<std::uint32_t> FadeRun(std::uint32_t to, std::uint32_t from, std::int32_t first, std::int32_t step)
{
    std::vector<std::uint32_t> run;
    // Both bounds are checked so the loop stops for either sign of `step`. A rising fade stops
    // before 256 and a falling one stops before -1, so Opacity never gets a level outside 0..255.
    for (std::int32_t level = first; level >= 0 && level <= 255; level += step)
        run.push_back(Opacity(to, level, from));
    return run;
}

// Where the message window's buttons are on screen.
constexpr std::int32_t ButtonX(std::int32_t button)
{
    // Buttons sit 56 pixels apart starting at x 520, and the extra 24 moves the click inside the
    // button. Example: button 0 gives 544, button 2 gives 520 + 112 + 24 = 656, and button 4 gives
    // 768.
    return 520 + button * 56 + 24;
}
// The single y at which every click or pointer move aimed at a window button lands.
constexpr std::int32_t kButtonRowY = 420;

// --- composition -------------------------------------------------------------

TEST(GameCompose, GrpNamesPickTheBaseAndTheLayersOfTheirDigits)
{
    using V = std::vector<PlacedPicture>;
    // When every digit is zero only the base picture is placed, with no layers added.
    EXPECT_EQ(GrpLayers(u"ABC0000"), (V{{u"ABC0000", 0}}));
    // Each non-zero digit adds one layer named with that digit alone and the others zeroed. The
    // base comes first. ABC1020 therefore gives ABC0000, then ABC1000 for the '1', then ABC0020
    // for the '2'. The zero digits add nothing.
    EXPECT_EQ(GrpLayers(u"ABC1020"), (V{{u"ABC0000", 0}, {u"ABC1000", 0}, {u"ABC0020", 0}}));
    // Nine-character names (three letters and six digits) are split the same way as
    // seven-character ones.
    EXPECT_EQ(GrpLayers(u"ABC000012"), (V{{u"ABC000000", 0}, {u"ABC000010", 0}, {u"ABC000002", 0}}));
    // Any character other than '0' counts as a layer digit, so 'x' and 'a' produce layers just as
    // '9' does.
    EXPECT_EQ(GrpLayers(u"XYZ9x0a"), (V{{u"XYZ0000", 0}, {u"XYZ9000", 0}, {u"XYZ0x00", 0}, {u"XYZ000a", 0}}));
    // Names of other lengths, including four and eight characters and the empty name, give no
    // pictures at all.
    EXPECT_TRUE(GrpLayers(u"ABCD").empty());
    EXPECT_TRUE(GrpLayers(u"ABC00000").empty());
    EXPECT_TRUE(GrpLayers(u"").empty());
}

TEST(GameCompose, CharacterNamesPlaceTheirLayersByTheLettersTable)
{
    using V = std::vector<PlacedPicture>;
    // Maps letters to x offsets. The '*' entry and a conflicting 'B' entry together show which
    // lookup wins.
    const PositionTable table{{u'A', 300}, {u'*', 50}, {u'B', 999}};
    // The digits after the letter are read in pairs. A non-zero first pair becomes a layer named H
    // plus that pair, placed at 0. Each later non-zero pair becomes a layer of the named letter at
    // the table's offset. A101020 has pairs 10, 10 and 20, giving H100000, A001000 and A000020.
    EXPECT_EQ(CharacterLayers(u"A101020", table), (V{{u"H100000", 0}, {u"A001000", 300}, {u"A000020", 300}}));
    // The letter is looked up upper-cased and named as written.
    EXPECT_EQ(CharacterLayers(u"a000120", table), (V{{u"a000100", 300}, {u"a000020", 300}}));
    // "*" comes first for B; a table without the letter or "*" gives 0.
    EXPECT_EQ(CharacterLayers(u"B001100", table), (V{{u"B001100", 50}}));
    // With neither 'Q' nor '*' in the table the offset falls back to 0.
    EXPECT_EQ(CharacterLayers(u"Q001100", PositionTable{{u'A', 300}}), (V{{u"Q001100", 0}}));
    // All-zero pairs place nothing. Names of five or nine characters are rejected outright, so
    // only seven characters are accepted here.
    EXPECT_TRUE(CharacterLayers(u"A000000", table).empty());
    EXPECT_TRUE(CharacterLayers(u"A1010", table).empty());
    EXPECT_TRUE(CharacterLayers(u"A10102030", table).empty());
}

TEST_F(GameTest, LayeredGrpPictureComposesWithAlphaAndMatchesItsGolden)
{
    // Holds the top 400 rows as presented at the first page wait, captured once for the golden
    // comparison.
    std::optional<kestrel::test::Frame> atWait;
    std::uint32_t at150 = 0, at250 = 0, at350 = 0, at50 = 0;
    EachFrame([&] {
        // A wait is taken as the moment the DebugWindow menu item is enabled. Actions() == 0
        // limits the capture to before the robot has done anything, and !atWait makes it happen
        // only once.
        if (!atWait && m_player.Actions() == 0 && kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow)) {
            atWait = PresentedTop(400);
            at150 = Pixel(150, 150), at250 = Pixel(250, 250), at350 = Pixel(350, 350), at50 = Pixel(50, 50);
        }
    });
    // A script that ends without an END command makes RunGame return 0. The tests below that end
    // with END, END1 or END2 expect 1.
    EXPECT_EQ(Play(".GRP ABC1020\n重ねた絵\n\n"), 0);
    ASSERT_TRUE(atWait);
    EXPECT_EQ(at50, kBaseColour);
    // At alpha 128 each channel is s*128/255 + d*127/255, using the two floored terms of
    // AlphaOver.
    EXPECT_EQ(at150, AlphaOver(kLayerRed, 128, kBaseColour));
    // Both points show green unmixed, so the green layer is opaque wherever it covers.
    EXPECT_EQ(at250, kLayerGreen);
    EXPECT_EQ(at350, kLayerGreen);
    // Every file ABC1020 names exists, so no error box may appear.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(kestrel::test::MatchesGolden("game/golden/grp_abc1020.png", *atWait));
}

TEST_F(GameTest, CharacterPicturesStandAtTheirTablesOffsetsAndMatchTheirGolden)
{
    std::optional<kestrel::test::Frame> atWait;
    std::vector<std::uint32_t> pixels;
    EachFrame([&] {
        if (!atWait && m_player.Actions() == 0 && kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow)) {
            atWait = PresentedTop(400);
            // Samples one point of each kind: the background, the CHR body, its face, the CHL
            // overlay's face, and a spot the character leaves uncovered.
            for (auto [x, y] : {std::pair{10, 10}, {310, 300}, {350, 150}, {550, 150}, {250, 150}})
                pixels.push_back(Pixel(x, y));
        }
    });
    // CHR sets the main character picture and CHL adds B000030 over it. Pair 5-6 of B000030 is
    // "30", so B's layer is placed at B's table offset.
    EXPECT_EQ(Play(".CHR A101020\n.CHL B000030\n立ち絵\n\n"), 0);
    ASSERT_TRUE(atWait);
    // The order follows the sample points above. (550,150) showing kOverlayFace shows the CHL
    // layer is drawn over the CHR picture.
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{kCharacterBackground, kBodyColour, kFaceColour, kOverlayFace,
                          kCharacterBackground}));
    EXPECT_TRUE(kestrel::test::MatchesGolden("game/golden/chr_a101020_chl_b000030.png", *atWait));
}

TEST_F(GameTest, MissingLayersShowTheirBoxAndTheRestIsStillDrawn)
{
    std::uint32_t green = 0;
    EachFrame([&] {
        // Overwritten at every frame the condition holds, so it keeps the value from the last such
        // frame.
        if (m_player.Actions() == 0 && kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow))
            green = Pixel(350, 350);
    });
    // ABC1320 asks for ABC0300, which is missing. A909000 asks for H900000 and A009000, both
    // missing. C000012 asks for itself and is missing too.
    EXPECT_EQ(Play(".GRP ABC1320\n一\n\n.CHR A909000\n二\n\n.CHL C000012\n三\n\n"), 0);
    // ABC1320's green layer ABC0020 still shows despite the missing ABC0300 beside it.
    EXPECT_EQ(green, kLayerGreen);
    // One box per missing file, in the order the script reaches them, each prefixed with its
    // command's name.
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"エラー: GRP:画像ファイル ABC0300 がありません。",
                           u"エラー: CHR:画像ファイル H900000 がありません。",
                           u"エラー: CHR:画像ファイル A009000 がありません。",
                           u"エラー: CHL:画像ファイル C000012 がありません。"}));
}

TEST_F(GameTest, ScreenRecordsFollowWhatIsShown)
{
    std::vector<SceneRecordSet> atWaits;
    std::size_t seen = 0;
    EachFrame([&] {
        // A new entry in WaitTexts marks the start of a new wait, so the records are copied once
        // per wait.
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            // Copied by value, so later changes to the records do not alter what was seen at this
            // wait.
            atWaits.push_back(Game().scenes);
        }
    });
    // GRP ABCD is recorded even though its name yields no layers. The CHL before GRP BLACK is
    // recorded and then cleared by the black screen.
    EXPECT_EQ(Play(".GRP ABCD\n一\n\n.CHR A101020\n.CHL B000030\n二\n\n.GRP WHITE\n三\n\n"
                   ".CHL B000030\n.GRP BLACK\n四\n\n"),
        0);
    ASSERT_EQ(atWaits.size(), 4u);
    // The screen record keeps the name exactly as the script gave it.
    EXPECT_EQ(atWaits[0].screen, (SceneRecord{kScreenGrp, u"ABCD"}));
    EXPECT_EQ(atWaits[1].screen, (SceneRecord{kScreenChr, u"A101020"}));
    EXPECT_EQ(atWaits[1].overlay, (SceneRecord{1, u"B000030"}));
    // WHITE and BLACK store only their kind with an empty name, and they clear the CHL overlay.
    EXPECT_EQ(atWaits[2].screen, (SceneRecord{kScreenWhite, u""}));
    EXPECT_EQ(atWaits[2].overlay.kind, 0);
    EXPECT_EQ(atWaits[3].screen, (SceneRecord{kScreenBlack, u""}));
    EXPECT_EQ(atWaits[3].overlay.kind, 0);
    // RunGame empties the records after the run.
    EXPECT_EQ(Game().scenes, SceneRecordSet{});
}

// --- transitions ----------------------------------------------------------

TEST_F(GameTest, FadesStepTheirLevelsAFrameAtATime)
{
    std::vector<std::uint32_t> red;
    std::vector<std::uint32_t> whole;
    EachFrame([&] {
        red.push_back(Pixel(10, 10) >> 16);
        // Every frame's colour at (10,10) is recorded. The HasRun checks below then look for each
        // expected fade sequence anywhere in this list.
        whole.push_back(Pixel(10, 10));
    });
    // The last page runs XYZ0000, WHITE and ABC0000 back to back. This makes the run from white to
    // ABC0000 use the slower 2-level step.
    EXPECT_EQ(Play(".GRP XYZ0000\n白\n\n.GRP ABC0000\n青\n\n.GRP BLACK\n黒\n\n.GRP XYZ0000\n.GRP WHITE\n.GRP ABC0000\n白から\n\n"),
        0);
    // From black (the run starts black) to the white picture: 2 levels a frame.
    EXPECT_TRUE(HasRun(whole, FadeRun(kWhitePicture, 0, 0, 2)));
    // From one picture to the next: 16 levels a frame.
    EXPECT_TRUE(HasRun(whole, FadeRun(kBaseColour, kWhitePicture, 0, 16)));
    // BLACK: the screen fades out from 255, 2 levels a frame, over nothing.
    EXPECT_TRUE(HasRun(whole, FadeRun(kBaseColour, 0, 255, -2)));
    // WHITE: the white sprite fades in over what is shown; then, coming from
    // white, the next picture fades in 2 levels a frame.
    EXPECT_TRUE(HasRun(whole, FadeRun(kWhitePicture, 0, 0, 2)));
    // A 2-level step from white rather than 16 is what tells the fade after WHITE apart from an
    // ordinary picture change.
    EXPECT_TRUE(HasRun(whole, FadeRun(kBaseColour, kWhitePicture, 0, 2)));
}

TEST_F(GameTest, WithoutEffectsPicturesChangeAtOnce)
{
    // Sets DisplaySpeed to 1. Under that setting the test expects no intermediate colour at all.
    kestrel::Settings().DisplaySpeed = 1;
    std::set<std::uint32_t> seen;
    // A set keeps only distinct colours. Equality with exactly three colours means no blended fade
    // colour was ever presented.
    EachFrame([&] { seen.insert(Pixel(10, 10)); });
    EXPECT_EQ(Play(".GRP XYZ0000\n一\n\n.GRP BLACK\n.GRP ABC0000\n二\n\n"), 0);
    // The BLACK at the start of page two is replaced at once by ABC0000. Black (0) is here because
    // the run starts black.
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, kWhitePicture, kBaseColour}));
}

TEST_F(GameTest, FlashesShowTheWhiteSpriteCountTimesAndLeaveTheScreenWhite)
{
    // Each pair is a FLS count and the number of white flashes expected. Count 0 shows no flash.
    for (const auto& [count, flashes] : {std::pair{3, 3}, {0, 0}}) {
        SCOPED_TRACE(count);
        std::vector<bool> white;
        std::uint32_t afterwards = 0;
        // The previous iteration's watcher captures `white` and `afterwards` by reference. Those
        // locals end with the iteration, so the watcher must go before the next play.
        m_watchers.clear();
        m_player.Reset();
        EachFrame([&] {
            // (10,500) is taken as a message-window point: only a flash turns it white, while the
            // white screen left afterwards does not.
            white.push_back(Pixel(10, 500) == 0xFFFFFF);
            // At the second wait, (10,10) is read once; afterwards stays at 0 until then.
            if (m_player.WaitTexts().size() == 2 && afterwards == 0)
                afterwards = Pixel(10, 10);
        });
        EXPECT_EQ(Play(".GRP ABC0000\n一\n\n.FLS " + std::to_string(count) + "\n二\n\n"), 0);
        // Flashes cover the message window too; the white screen does not.
        int rises = 0;
        // Counts rising edges, where a white frame follows a non-white one. This gives one per
        // flash however many frames each flash lasts.
        for (std::size_t i = 1; i < white.size(); ++i)
            rises += white[i] && !white[i - 1];
        EXPECT_EQ(rises, flashes);
        // Even with zero flashes the screen ends white.
        EXPECT_EQ(afterwards, 0xFFFFFFu);
    }
}

// --- sound ---------------------------------------------------------------

TEST_F(GameTest, AVoiceBesideItsTextStartsWithItAndBetweenTwoTextsWithNeither)
{
    std::set<std::u16string> voices;
    EachFrame([&] {
        // Every voice name heard while the voice channel plays is collected. The set ignores how
        // long it plays.
        if (IsChannelPlaying(kVoiceChannel))
            voices.insert(Game().channels[kVoiceChannel].name);
    });
    std::vector<std::optional<std::u16string>> historyVoices;
    // The credits of END come before RunGame empties the records, so the history's voices are
    // copied there.
    m_screens.onCredits = [&] {
        for (const HistoryEntry& entry : Game().history.Entries())
            historyVoices.push_back(entry.voice);
    };
    // .END makes the run return 1. V002 stands between 前の文 and 後の文 on one page, which the test
    // name says starts with neither.
    EXPECT_EQ(Play("\n@V001\n声のある文\n\n前の文\n@V002\n後の文\n\n.END\n"), 1);
    // V002 never reaches the voice channel, though the history still names it.
    EXPECT_EQ(voices, (std::set<std::u16string>{u"V001"}));
    // The history names the voice beside each text, the one before first.
    EXPECT_EQ(historyVoices, (std::vector<std::optional<std::u16string>>{u"V001", u"V002", u"V002"}));
}

TEST_F(GameTest, AVoiceAfterItsTextAlsoStartsWithIt)
{
    std::set<std::u16string> voices;
    EachFrame([&] {
        if (IsChannelPlaying(kVoiceChannel))
            voices.insert(Game().channels[kVoiceChannel].name);
    });
    // Words of the script are upper case.
    EXPECT_EQ(Play("後に声\n@v002\n\n"), 0);
    // The lower-case `@v002` is heard as V002 and is not a separate name.
    EXPECT_EQ(voices, (std::set<std::u16string>{u"V002"}));
}

TEST_F(GameTest, MusicGoesOnUnderTheSameNameAndStopsWithZeroZero)
{
    std::vector<std::pair<std::int32_t, bool>> atWaits;
    std::vector<SceneRecord> records;
    std::size_t seen = 0;
    EachFrame([&] {
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            // ChannelKey tells one stream from another, so an equal key at two waits means the
            // music was not restarted.
            atWaits.emplace_back(kestrel::sound::ChannelKey(kMusicChannel), IsChannelPlaying(kMusicChannel));
            records.push_back(Game().scenes.music);
        }
    });
    // `.WAV song` matches SONG case-insensitively, `.WAV OTHER` starts a new stream, and `.WAV 00`
    // stops the music.
    EXPECT_EQ(Play(".WAV SONG\n一\n\n.WAV song\n二\n\n.WAV OTHER\n三\n\n.WAV 00\n四\n\n"), 0);
    ASSERT_EQ(atWaits.size(), 4u);
    EXPECT_TRUE(atWaits[0].second);
    EXPECT_EQ(atWaits[1], atWaits[0]);   // not restarted
    EXPECT_TRUE(atWaits[2].second);
    EXPECT_NE(atWaits[2].first, atWaits[0].first); // a new stream
    EXPECT_FALSE(atWaits[3].second);
    EXPECT_EQ(records[0], (SceneRecord{1, u"SONG"}));
    EXPECT_EQ(records[2], (SceneRecord{1, u"OTHER"}));
    // Stopping clears the music record to kind 0 with an empty name.
    EXPECT_EQ(records[3], (SceneRecord{0, u""}));
    // The music channel's attenuation is derived from the BgmVolume setting through
    // MusicOrEffectLevel.
    EXPECT_EQ(Game().channels[kMusicChannel].volume,
        kestrel::VolumeToAttenuation(kestrel::MusicOrEffectLevel(kestrel::Settings().BgmVolume)));
}

TEST_F(GameTest, EffectsPlayOnceOrLoopOnTheirChannelsAndKeepTheirRecords)
{
    std::vector<std::pair<SceneRecord, SceneRecord>> records;
    std::vector<std::pair<bool, bool>> playing;
    std::size_t seen = 0;
    EachFrame([&] {
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            records.emplace_back(Game().scenes.effect1, Game().scenes.effect2);
            playing.emplace_back(IsChannelPlaying(kEffectChannel1), IsChannelPlaying(kEffectChannel2));
        }
    });
    // S1A and S2B both play CHIME, on channel 1 and channel 2, and S2M clears channel 2 later. The
    // records show S1A as once and S2B as looping.
    EXPECT_EQ(Play(".S1A CHIME\n.S2B CHIME\n一\n\n.S2M\n二\n\n"), 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, (SceneRecord{kEffectOnce, u"CHIME"}));
    EXPECT_EQ(records[0].second, (SceneRecord{kEffectLooping, u"CHIME"}));
    // After S2M, channel 2's record is kEffectNone with no name.
    EXPECT_EQ(records[1].second, (SceneRecord{kEffectNone, u""}));
    // The one-shot chime (0.3 s) ended during the first wait's three frames?
    // No: it is still playing then; the looping one plays until stopped.
    EXPECT_TRUE(playing[0].second);
    // S2M stopped the looping effect by the second wait.
    EXPECT_FALSE(playing[1].second);
}

TEST_F(GameTest, VoicesSwitchedOffOnlyStop)
{
    // With voices switched off an @ command starts no voice.
    kestrel::Settings().EnableVoice = 0;
    bool played = false;
    // Latches to true at the first frame the voice channel plays.
    EachFrame([&] { played = played || IsChannelPlaying(kVoiceChannel); });
    EXPECT_EQ(Play("@V001\n声\n\n"), 0);
    EXPECT_FALSE(played);
}

TEST_F(GameTest, AMissingSoundIsSilenceAndItsFileIsNamedInTheDebugOutput)
{
    EXPECT_EQ(Play(".WAV NOSUCH\n@NOVOICE\n一\n\n"), 0);
    EXPECT_TRUE(Boxes().empty());
    // A sound that cannot be played is reported only in the debug output, naming its folder, its
    // .ogg file and its channel. Music is channel 0 and voice is channel 3.
    EXPECT_TRUE(Logged(u"sound: cannot play bgm/NOSUCH.ogg on channel 0"));
    EXPECT_TRUE(Logged(u"sound: cannot play voice/NOVOICE.ogg on channel 3"));
    // The missing voice does not hold up the page: exactly one wait happens, for its text.
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一"}));
}

// --- pages --------------------------------------------------------------

TEST_F(GameTest, APageWithoutTextDoesNotWait)
{
    // Each page holds only a command, so the run ends without one page wait.
    EXPECT_EQ(Play(".GRP ABC0000\n\n.S1A CHIME\n\n.WAV SONG\n\n"), 0);
    // The robot never acted, and the whole run took fewer than 20 frames.
    EXPECT_EQ(m_player.Actions(), 0u);
    EXPECT_LT(kestrel::App().frames, 20u);
}

TEST_F(GameTest, TextShowsHeroNamesAndNarrationStartsOnTheSecondLine)
{
    std::vector<DxDraw::Point> cursors;
    std::size_t seen = 0;
    EachFrame([&] {
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            // The message view's cursor is recorded at each wait, after the page's text has been
            // laid out.
            cursors.push_back(RunningScreen()->Window().View()->GetCursor());
        }
    });
    // #1 and #2 are replaced by the hero names, while #3 stays as written.
    EXPECT_EQ(Play("名前は#1と#2と#3\n\n【#1】「はい」\n\n"), 0);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"名前はユウとアオイと#3", u"【ユウ】「はい」"}));
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_GT(cursors[0].y, 0);  // narration on the second line
    EXPECT_EQ(cursors[1].y, 0);  // a speaker's line on the first
}

TEST_F(GameTest, ReadPagesAreFlaggedAndSkippingStopsInFrontOfAnUnreadOne)
{
    // Marks pages 0-2 as read before the run. Page 3 (四) stays unread.
    for (std::int32_t page : {0, 1, 2})
        Game().global.flags.Set(page);
    std::vector<SkipMode> skipAtWaits;
    std::size_t seen = 0;
    EachFrame([&] {
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            skipAtWaits.push_back(Game().play.skip);
        }
    });
    // The first action turns skipping on at 一. The second click ends the wait at 三, and an idle
    // click ends the wait at 四.
    m_player.Then(m_player.Click(ButtonX(kButtonSkip), kButtonRowY));
    m_player.Then(m_player.Click(400, 300));
    EXPECT_EQ(Play("一\n\n二\n\n三\n\n四\n\n"), 0);
    // 二 is skipped; skipping stops at the page break in front of 四 (page 3).
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"三", u"四"}));
    // Skipping was already off at the wait for 三, the page before the unread one.
    EXPECT_EQ(skipAtWaits[1], SkipMode::Off);
    // Pages 0-3 are flagged read after the run, and page 4 was never reached.
    for (std::int32_t page : {0, 1, 2, 3})
        EXPECT_TRUE(Game().global.flags.Test(page)) << page;
    EXPECT_FALSE(Game().global.flags.Test(4));
}

TEST_F(GameTest, WithoutTextSkip1SkippingRunsToTheEndAndTheSkipButtonStaysShown)
{
    // With TextSkip1 at 0 skipping ignores whether pages were read, so nothing stops it before the
    // end.
    kestrel::Settings().TextSkip1 = 0;
    bool skipShown = false;
    EachFrame([&] {
        // RunningScreen is null outside a run, so the last value seen during the run is kept.
        if (GameScreen* screen = RunningScreen())
            skipShown = screen->Buttons().IsShown(kButtonSkip);
    });
    m_player.Then(m_player.Click(ButtonX(kButtonSkip), kButtonRowY));
    EXPECT_EQ(Play("一\n\n二\n\n三\n\n四\n\n"), 0);
    // Skipping started at the first wait and passed every later one.
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一"}));
    EXPECT_TRUE(skipShown);
}

TEST_F(GameTest, TheSkipButtonIsHiddenInFrontOfAnUnreadPage)
{
    std::vector<bool> shown;
    std::size_t seen = 0;
    EachFrame([&] {
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            shown.push_back(RunningScreen()->Buttons().IsShown(kButtonSkip));
        }
    });
    // Only page 1 (二) is read. The skip button is shown at a wait only when the next page is read:
    // true at 一 (the next page, 二, is read), false at 二 (三 is unread), and false at 三 (no page
    // follows).
    Game().global.flags.Set(1);
    // A click where the hidden button is ends the wait like any click.
    m_player.Then(m_player.Click(ButtonX(kButtonSkip), kButtonRowY));
    m_player.Then(m_player.Click(ButtonX(kButtonSkip), kButtonRowY));
    EXPECT_EQ(Play("一\n\n二\n\n三\n\n"), 0);
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"二", u"三"}));
}

TEST_F(GameTest, HoldingCtrlSkipsUntilItIsLetGo)
{
    kestrel::Settings().TextSkip1 = 0;
    // Ctrl is held until the history has three entries, which is while 三 is shown. It is then
    // released.
    m_player.Then(m_player.HoldUntil(dik::LControl, [] { return Game().history.Entries().size() >= 3; }));
    EXPECT_EQ(Play("一\n\n二\n\n三\n\n四\n\n五\n\n"), 0);
    ASSERT_EQ(m_player.WaitTexts().size(), 3u);
    EXPECT_EQ(m_player.WaitTexts()[0], u"一");
    // Let go while 三 was shown: the page break after the next text waits.
    EXPECT_EQ(m_player.WaitTexts()[1], u"四");
    EXPECT_EQ(m_player.WaitTexts()[2], u"五");
}

TEST_F(GameTest, CtrlSkipsReadPagesOnlyAndStopsAtTheFirstUnreadOneWhenThatRuleIsOn)
{
    struct Case {
        std::int32_t skipReadOnly;  // TextSkip1
        std::function<bool()> letGo; // when Ctrl is let go
        std::vector<std::u16string> waits;
    };
    const Case cases[] = {
        // Pages 0-2 read: Ctrl held from the first wait passes 二 and stops in
        // front of 四, the first unread page, though Ctrl is still held
        // (until the player has clicked there).
        {1, [this] { return m_player.WaitTexts().size() >= 2; }, {u"一", u"三", u"四"}},
        // Without the rule it runs on until Ctrl is let go (as 三 shows; the
        // page after it waits, as in the test above).
        {0, [] { return Game().history.Entries().size() >= 3; }, {u"一", u"四"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipReadOnly);
        m_player.Reset();
        // Clears the flags from the previous case so each case starts with exactly pages 0-2 read.
        Game().global.flags = {};
        for (std::int32_t page : {0, 1, 2})
            Game().global.flags.Set(page);
        // Selects the rule under test: 1 stops at the first unread page, 0 lets Ctrl run on.
        kestrel::Settings().TextSkip1 = c.skipReadOnly;
        m_player.Then(m_player.HoldUntil(dik::LControl, c.letGo));
        EXPECT_EQ(Play("一\n\n二\n\n三\n\n四\n\n"), 0);
        EXPECT_EQ(m_player.WaitTexts(), c.waits);
    }
}

TEST_F(GameTest, AutomaticAdvanceWaitsForTheVoiceThenTwiceTheAutoWait)
{
    std::vector<std::uint64_t> shownAt;
    EachFrame([&] {
        // The frame is recorded when each new history entry appears, which is when its text
        // starts.
        if (Game().history.Entries().size() > shownAt.size())
            shownAt.push_back(kestrel::App().frames);
    });
    // Only the first wait gets an action, which turns automatic advance on. .TOF at the end closes
    // the window after 三.
    m_player.Then(m_player.Click(ButtonX(kButtonAuto), kButtonRowY));
    EXPECT_EQ(Play("一\n\n@V001\n二\n\n三\n\n.TOF\n"), 0);
    // The other pages were advanced by the automatic mode and not by the robot.
    EXPECT_EQ(m_player.Actions(), 1u);
    ASSERT_EQ(shownAt.size(), 3u);
    // 1.2 s after the text without a voice; the 1 s voice comes first.
    const std::uint64_t withVoice = shownAt[2] - shownAt[1];
    // 600 ms, doubled and converted to frames at 60 a second: 2 * 600 * 60 / 1000 = 72 frames.
    const std::uint64_t autoWait = 2 * 600 * 60 / 1000;
    // 60 frames stand for the one-second voice, so the gap between 二 and 三 must be between 132 and
    // 142 frames.
    EXPECT_GE(withVoice, 60 + autoWait);
    EXPECT_LE(withVoice, 60 + autoWait + 10);
}

TEST_F(GameTest, AClickTurnsTheAutomaticAdvanceOff)
{
    m_player.Then(m_player.Click(ButtonX(kButtonAuto), kButtonRowY));
    // The wait at 二 gets a no-op as its first action, so the watcher's click, not the robot's, is
    // what interrupts it.
    m_player.Then(m_player.Nothing());
    bool autoOffAtSecondWait = false;
    std::size_t seen = 0;
    EachFrame([&] {
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            if (seen == 2)
                autoOffAtSecondWait = !Game().play.autoMode;
        }
        // Click during the voice of 二.
        if (Game().history.Entries().size() == 2 && Game().play.autoMode && IsChannelPlaying(kVoiceChannel))
            m_player.Click(400, 300)();
    });
    EXPECT_EQ(Play("一\n\n@V001\n二\n\n三\n\n"), 0);
    EXPECT_TRUE(autoOffAtSecondWait);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"二", u"三"}));
}

TEST_F(GameTest, TheWindowsButtonsLightUnderTheMouseAndActOnTheirScreens)
{
    // QuickSave reports success, so the game shows its saved notice.
    m_screens.quickSaveWorks = true;
    std::vector<std::int16_t> levels;
    std::vector<bool> visibleDuringBacklog;
    // Records whether the message window is visible at the moment the backlog is asked for.
    m_screens.onBacklog = [&] { visibleDuringBacklog.push_back(RunningScreen()->Window().IsVisible()); };
    EachFrame([&] {
        if (GameScreen* screen = RunningScreen()) {
            // The levels as the pointer rests over the backlog button.
            if (kestrel::Input().x == ButtonX(kButtonBacklog) && m_screens.backlogs == 0) {
                levels.clear();
                for (std::int32_t b = 0; b < 5; ++b)
                    levels.push_back(screen->Buttons().Level(b));
            }
        }
    });
    // The pointer first rests over the backlog button so its light can be seen before the click
    // opens the backlog.
    m_player.Then(m_player.MoveTo(ButtonX(kButtonBacklog), kButtonRowY));
    m_player.Then(m_player.Click(ButtonX(kButtonBacklog), kButtonRowY));
    m_player.Then(m_player.Click(ButtonX(kButtonSave), kButtonRowY));
    m_player.Then(m_player.Click(400, 300));
    EXPECT_EQ(Play("一\n\n"), 0);
    // The window is hidden while the backlog shows.
    EXPECT_EQ(visibleDuringBacklog, (std::vector<bool>{false}));
    // Only the first of the five buttons is at full level (255); the rest are at 128.
    EXPECT_EQ(levels, (std::vector<std::int16_t>{255, 128, 128, 128, 128}));
    EXPECT_EQ(m_screens.backlogs, 1);
    EXPECT_EQ(m_screens.quickSaves, 1);
    // A successful quick save shows this notice for 2000 ms.
    EXPECT_EQ(m_screens.notices, (std::vector<std::u16string>{u"セーブしました"}));
    EXPECT_EQ(m_screens.noticeTimes, (std::vector<std::uint32_t>{2000}));
}

TEST_F(GameTest, QuickLoadAsksFindsTheSlotAndEndsTheRunWithItsResult)
{
    // FindQuickSlot reports slot 4, so the load button finds a slot to load.
    m_screens.quickSlot = 4;
    m_player.Then(m_player.Click(ButtonX(kButtonLoad), kButtonRowY));
    // RunGame returns the slot plus 2 (4 + 2 = 6). The fixture reads results of 2 or more as a
    // slot to load.
    EXPECT_EQ(Play("一\n\n二\n\n"), 4 + 2);
    EXPECT_EQ(m_screens.questions, (std::vector<std::u16string>{u"ロードしてもよろしいですか？"}));
    // The chosen slot is also left in the globals for the next run.
    EXPECT_EQ(Globals().loadSlot, 4);
    // The load ended the run at the first wait, so 二 was never shown.
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一"}));
}

TEST_F(GameTest, QuickLoadWithoutASlotOrAnAnswerGoesOn)
{
    // With the answer no, nothing loads. With yes, quickSlot is still -1, so no slot is found.
    // Either way the run goes on to its end.
    for (const bool answer : {false, true}) {
        m_screens.answerYes = answer;
        m_player.Then(m_player.Click(ButtonX(kButtonLoad), kButtonRowY));
        m_player.Then(m_player.Click(400, 300));
        EXPECT_EQ(Play("一\n\n"), 0);
    }
    // The question was asked in both plays, even the one where no slot could be found.
    EXPECT_EQ(m_screens.questions.size(), 2u);
}

TEST_F(GameTest, PageUpOrTheWheelTurnedAwayOpensTheBacklogAtAPageWait)
{
    m_player.Then(m_player.Press(kestrel::platform::dik::Prior));
    // One wheel notch (120) is added through the platform.
    m_player.Then([this] { m_platform.AddWheel(120); });
    m_player.Then(m_player.ClickHere());
    EXPECT_EQ(Play("一\n\n"), 0);
    // PageUp and the wheel each opened the backlog once; the final click ends the page.
    EXPECT_EQ(m_screens.backlogs, 2);
}

TEST_F(GameTest, ARightClickHidesTheWindowUntilTheNextClick)
{
    std::vector<bool> visible;
    EachFrame([&] {
        if (GameScreen* screen = RunningScreen())
            visible.push_back(screen->Window().IsVisible());
    });
    // Button 1 is the right button.
    m_player.Then(m_player.Click(400, 300, 1));
    // The hidden window gets a wait's turn before the robot's idle click.
    m_player.Then(m_player.Nothing());
    EXPECT_EQ(Play("一\n\n"), 0);
    // Opened, hidden by the right click, shown again by the next click.
    const auto hidden = std::find(visible.begin(), visible.end(), false);
    // Some frame had the window hidden, and a later frame had it visible again.
    ASSERT_NE(hidden, visible.end());
    EXPECT_NE(std::find(hidden, visible.end(), true), visible.end());
    // Hiding and showing the window did not count as a new wait.
    EXPECT_EQ(m_player.WaitTexts().size(), 1u);
}

// --- menus ----------------------------------------------------------------------

constexpr const char* kThreeChoices = "選んで\n"
                                      ".SEL L1 ひとつめ\n"
                                      ".SEL L2 ふたつめ\n"
                                      ".SEL L3 みっつめ\n"
                                      "\n.LAB L1\n一を選んだ\n\n.END1\n"
                                      "\n.LAB L2\n二を選んだ\n\n.END1\n"
                                      "\n.LAB L3\n三を選んだ\n\n.END1\n";

// Choice rows are 42 pixels apart from y 148, and the extra 20 aims inside the row. Row 0 is 168,
// row 1 is 210 and row 2 is 252.
std::int32_t ChoiceY(std::int32_t row)
{
    return 148 + 42 * row + 20;
}

TEST_F(GameTest, MenusOfOneTwoAndThreeChoicesByMouse)
{
    struct Case {
        const char* script;
        std::int32_t row;
        const char16_t* result;
    };
    // The third case lists L2 before L1, so row 1 picks L1: rows follow the order of the SEL
    // lines, not their labels. The fourth case has a single choice followed by more text.
    const Case cases[] = {
        {kThreeChoices, 2, u"三を選んだ"},
        {kThreeChoices, 0, u"一を選んだ"},
        {"選んで\n.SEL L2 ふたつめ\n.SEL L1 ひとつめ\n\n.LAB L1\n一を選んだ\n\n.END1\n\n.LAB L2\n二を選んだ\n\n.END1\n", 1,
            u"一を選んだ"},
        {"選んで\n.SEL L2 これだけ\n選択肢のあとの文\n\n.LAB L2\n二を選んだ\n\n.END1\n", 0, u"二を選んだ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        m_player.Reset();
        m_player.Then(m_player.Nothing()); // the text before the menu
        m_player.Then(m_player.Click(400, ChoiceY(c.row)));
        m_player.Then(m_player.Click(400, 300));
        // Every branch ends with .END1, which makes the run return 1.
        EXPECT_EQ(Play(c.script), 1);
        ASSERT_FALSE(m_player.WaitTexts().empty());
        // The last wait's text tells which label the choice jumped to.
        EXPECT_EQ(m_player.WaitTexts().back(), c.result);
    }
}

TEST_F(GameTest, MenusChooseByKeyboard)
{
    m_player.Then(m_player.ClickHere());       // the text before the menu
    m_player.Then(m_player.Press(dik::Down));  // the first choice
    m_player.Then(m_player.Press(dik::Down));  // the second
    m_player.Then(m_player.Press(dik::Return));
    EXPECT_EQ(Play(kThreeChoices), 1);
    // Two Downs from no focus land on the second choice.
    EXPECT_EQ(m_player.WaitTexts().back(), u"二を選んだ");

    m_player.Reset();
    m_player.Then(m_player.ClickHere());
    m_player.Then(m_player.Press(dik::Up));    // from none up: the last choice
    m_player.Then(m_player.Press(dik::Return));
    EXPECT_EQ(Play(kThreeChoices), 1);
    EXPECT_EQ(m_player.WaitTexts().back(), u"三を選んだ");
}

TEST_F(GameTest, EnterTakesOnlyTheFocusedChoiceAndOnlyWithAPressMadeAfterTheMenuOpened)
{
    // Runs two actions in the same turn, for example moving and pressing together.
    const auto both = [](PlayerAction a, PlayerAction b) { return [a, b] { a(); b(); }; };
    int menuFrames = 0;
    // Counts consecutive frames of a menu wait and resets to 0 on any other frame.
    EachFrame([&] { menuFrames = Game().play.waiting == PlayerWait::Menu ? menuFrames + 1 : 0; });
    struct Case {
        const char* what;
        std::vector<PlayerAction> actions; // from the page before the menu on
        const char16_t* result;
    };
    const std::vector<Case> cases = {
        {"Enter ends the page with the pointer resting on the second choice; Enter again chooses nothing",
            {both(m_player.MoveTo(400, ChoiceY(1)), m_player.Press(dik::Return)), m_player.Press(dik::Return),
                m_player.Press(dik::Down), m_player.Press(dik::Return)},
            u"一を選んだ"},
        {"Enter held from the page into the menu, then let go, chooses nothing",
            {both(m_player.MoveTo(400, ChoiceY(1)),
                 m_player.HoldUntil(dik::Return, [&] { return menuFrames >= 8; })),
                m_player.Press(dik::Down), m_player.Press(dik::Return)},
            u"一を選んだ"},
        {"the mouse moving over a choice gives it the focus",
            {m_player.ClickHere(), m_player.MoveTo(400, ChoiceY(2)), m_player.Press(dik::Return)}, u"三を選んだ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_player.Reset();
        for (const PlayerAction& action : c.actions)
            m_player.Then(action);
        // The extra page 一 lets each case act at the page before the menu opens.
        EXPECT_EQ(Play("一\n\n" + std::string(kThreeChoices)), 1);
        ASSERT_FALSE(m_player.WaitTexts().empty());
        // In the first two cases Enter chose nothing, so the Down and Return pressed afterwards
        // picked the first choice.
        EXPECT_EQ(m_player.WaitTexts().back(), c.result);
    }
}

TEST_F(GameTest, TheMenuFrameFitsItsChoicesAndTheChoiceUnderTheMouseIsRed)
{
    std::vector<std::uint32_t> inside, below;
    bool red = false;
    EachFrame([&] {
        // Samples only while a run shows a wait with both DebugWindow and Save enabled.
        if (!Running() || !kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow) ||
            !kestrel::MainMenu().IsEnabled(kestrel::command::Save))
            return;
        // Only while the menu is up (one history entry so far) and the pointer is on row 1.
        if (Game().history.Entries().size() == 1 && kestrel::Input().y == ChoiceY(1)) {
            // For three rows the frame ends at 148 + 40 + 42*2 = 272. So y 270 lies just inside it
            // and y 274 just below.
            inside.push_back(Pixel(130, 148 + 40 + 42 * 2 - 2));
            below.push_back(Pixel(130, 148 + 40 + 42 * 2 + 2));
            // Looks along row 1 for a strongly red pixel, with red above 0xC0 and green below
            // 0x40.
            for (std::int32_t x = 300; x < 500 && !red; ++x) {
                const std::uint32_t p = Pixel(x, ChoiceY(1));
                red = (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x40;
            }
        }
    });
    m_player.Then(m_player.ClickHere());
    m_player.Then(m_player.MoveTo(400, ChoiceY(1)));
    m_player.Then(m_player.Nothing());
    m_player.Then(m_player.Click(400, ChoiceY(1)));
    // XYZ0000 puts the white picture under the menu, so the frame's colour can be told apart from
    // it.
    EXPECT_EQ(Play(".GRP XYZ0000\n" + std::string(kThreeChoices)), 1);
    ASSERT_FALSE(inside.empty());
    // The frame: the border colour at half strength over the white picture.
    EXPECT_NE(inside.front(), kWhitePicture);
    // White just below the bottom edge shows the frame ends at three rows.
    EXPECT_EQ(below.front(), kWhitePicture);
    EXPECT_TRUE(red);
}

TEST_F(GameTest, MoreThanThreeChoicesIsARunTimeErrorWithItsLine)
{
    try {
        // Four SEL lines make the fourth one fail while the menu is built.
        Play("選んで\n.SEL A いち\n.SEL B に\n.SEL C さん\n.SEL D よん\n\n.LAB A\n");
        ADD_FAILURE() << "no error";
    } catch (const kestrel::ExceptionHandle& error) {
        EXPECT_EQ(error.Line(), 3); // a command's line is the one after it, as in every runtime error
        EXPECT_EQ(error.Message(), u"SEL: 選択肢は３つまでです。");
    }
    // The debug output names the script file and the same line.
    EXPECT_TRUE(Logged(u"_start.txt(3): Runtime Error: SEL: 選択肢は３つまでです。"));
}

TEST_F(GameTest, AChoiceWhoseLabelIsMissingIsNamedByTheLineItIsWrittenOn)
{
    struct Case {
        const char* script;
        std::int32_t row;  // the choice clicked
        std::int32_t line; // where its ".SEL" is written
    };
    const Case cases[] = {
        {"選んで\n.SEL NONE いち\n.SEL B に\n.SEL C さん\n\n.LAB B\n\n.LAB C\n", 0, 2},
        {"選んで\n.SEL A いち\n.SEL B に\n.SEL NONE さん\n\n.LAB A\n\n.LAB B\n", 2, 4},
        // A choice's text may run over two lines; the line is its first.
        {"選んで\n.SEL A いち\n.SEL NONE にの\n続き\n.SEL C さん\n\n.LAB A\n\n.LAB C\n", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        m_player.Reset();
        m_player.Then(m_player.Click(400, ChoiceY(c.row)));
        try {
            Play(c.script);
            ADD_FAILURE() << "no error";
        } catch (const kestrel::ExceptionHandle& error) {
            EXPECT_EQ(error.Line(), c.line);
            EXPECT_EQ(error.Message(), u"ラベルが見つかりません。[NONE]");
        }
        // The debug line carries the same line number as the error.
        EXPECT_TRUE(Logged(kestrel::Format(u"_start.txt(%d): Runtime Error: ラベルが見つかりません。[NONE]", c.line)));
    }
}

TEST_F(GameTest, TextSkip2EndsSkippingAtAMenu)
{
    // TextSkip1 is off, so skipping would not stop for unread pages. Only the menu can end it.
    kestrel::Settings().TextSkip1 = 0;
    std::vector<SkipMode> atMenu;
    EachFrame([&] {
        // Captures the skip mode at the menu wait, which comes when the history holds 一 and 選んで.
        if (kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow) && Game().history.Entries().size() == 2)
            atMenu.push_back(Game().play.skip);
    });
    m_player.Then(m_player.Click(ButtonX(kButtonSkip), kButtonRowY));
    m_player.Then(m_player.Click(400, ChoiceY(0)));
    EXPECT_EQ(Play("一\n\n" + std::string(kThreeChoices)), 1);
    ASSERT_FALSE(atMenu.empty());
    // Skipping was already off at the menu's first waiting frame.
    EXPECT_EQ(atMenu.front(), SkipMode::Off);
    EXPECT_EQ(m_player.WaitTexts().back(), u"一を選んだ");
}

// --- the turn screen ------------------------------------------------------

std::string TurnScript(const std::string& settings)
{
    // TURN is set to 2, then .SSL X opens the turn screen. Labels J1-J6 follow, each setting HIT
    // to its own number and ending with .END1. So HIT afterwards names the label the turn screen
    // jumped to.
    std::string script = settings + ".PST TURN = 2\n.SSL X\n";
    for (int key = 1; key <= 6; ++key) {
        script += "\n.LAB J" + std::to_string(key) + "\n.PST HIT = " + std::to_string(key) + "\n終わり\n\n.END1\n";
    }
    return script;
}

TEST_F(GameTest, TheTurnScreensFourLayoutsAndTheKeysTheyLookUp)
{
    struct Case {
        const char* settings;
        std::int32_t x;       // where the player clicks
        std::int32_t key;     // the key that button looks up
        const char16_t* button;
    };
    // A010 with D010 gives two buttons, AB and CD, looking up keys 5 and 6. B010 gives C and D
    // (keys 3 and 4). C010 gives A and B (keys 1 and 2). Without settings there are four buttons,
    // A to D, for keys 1-4.
    const Case cases[] = {
        {".PST A010 = 1\n.PST D010 = 1\n", 500, 6, u"CD"},
        {".PST A010 = 1\n.PST D010 = 1\n", 100, 5, u"AB"},
        {".PST B010 = 3\n", 490, 3, u"C"},
        {".PST B010 = 3\n", 700, 4, u"D"},
        {".PST C010 = 1\n", 100, 1, u"A"},
        {".PST C010 = 1\n", 300, 2, u"B"},
        {"", 700, 4, u"D"},
        {"", 300, 2, u"B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.settings);
        m_player.Reset();
        m_player.Then(m_player.MoveTo(c.x, 300));
        // Idle clicks are off so that nothing but the watcher's click, made once the button
        // lights, can choose.
        m_player.SetClickWhenIdle(false);
        bool lit = false;
        m_watchers.clear();
        EachFrame([&] {
            // Clicks only after the button under the pointer is drawn in its lit colour. Idle
            // clicks then resume for the page after the jump.
            if (!lit && Pixel(c.x, 300) == TurnButtonColour(c.button, true)) {
                lit = true;
                m_player.Click(c.x, 300)();
                m_player.SetClickWhenIdle(true);
            }
        });
        EXPECT_EQ(Play(TurnScript(c.settings)), 1);
        EXPECT_TRUE(lit);
        // The key the clicked button looks up decides which J label ran.
        EXPECT_EQ(Variables().Value(u"HIT", 0), c.key);
    }
}

TEST_F(GameTest, TheTurnScreenJudgesBeforeTheJumpTableAndShowsItsCaption)
{
    std::string iv;
    // Twenty jump-table lines, J0 to J19, followed by an entry for key 3 naming J6 under the
    // condition TURN == 2.
    for (int i = 0; i < 20; ++i)
        iv += "J" + std::to_string(i) + "\n";
    iv += "#3\nJ6\nTURN == 2\n";
    Data().ivText = iv;
    bool captionDrawn = false;
    EachFrame([&] {
        // White text over the grey band of turnbg, centred at y 284-316.
        for (std::int32_t x = 336; x < 464 && !captionDrawn; ++x) {
            const std::uint32_t p = Pixel(x, 300);
            // A pixel counts as caption text when all three channels are above 0xC0.
            captionDrawn = (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p >> 16) > 0xC0;
        }
        // Button C lit means the buttons are ready, so it is clicked.
        if (Pixel(490, 300) == TurnButtonColour(u"C", true)) {
            m_player.Click(490, 300)();
            m_player.SetClickWhenIdle(true);
        }
    });
    m_player.Then(m_player.MoveTo(490, 300));
    m_player.SetClickWhenIdle(false);
    EXPECT_EQ(Play(TurnScript("")), 1);
    EXPECT_TRUE(captionDrawn);
    // Key 3 with TURN == 2 holds: J6, not the jump table's J3.
    EXPECT_EQ(Variables().Value(u"HIT", 0), 6);
}


// Under Ctrl the pages race by and the turn screen opens with the key still
// held; one quick tap (down and up between two frames) on a lit button must
// take, as the first click of a player does.
TEST_F(GameTest, OneTapTakesALitTurnButtonWhileCtrlIsHeld)
{
    kestrel::Settings().TextSkip1 = 0;
    m_player.SetClickWhenIdle(false);
    // Ctrl stays down through the pages and into the turn screen, and is released only once HIT is
    // set.
    m_player.Then(m_player.HoldUntil(dik::LControl, [] { return Variables().Value(u"HIT", 0) != 0; }));
    m_player.Then(m_player.MoveTo(700, 300));
    int taps = 0;
    int framesSinceTap = 0;
    EachFrame([&] {
        // A tap reads as down one frame later, so the next tries are spaced.
        if (Pixel(700, 300) == TurnButtonColour(u"D", true) && taps < 5 && ++framesSinceTap > 3) {
            ++taps;
            framesSinceTap = 0;
            m_platform.SetMouse(700, 300);
            // Down and up within one frame, so the button is never seen held across two frames.
            m_platform.SetMouseButton(0, true);
            m_platform.SetMouseButton(0, false);
        }
        if (Variables().Value(u"HIT", 0) != 0)
            m_player.SetClickWhenIdle(true);
    });
    EXPECT_EQ(Play("一\n\n二\n\n三\n\n" + TurnScript("")), 1);
    // The first tap on the lit button already chose.
    EXPECT_EQ(taps, 1);
    // Button D looks up key 4.
    EXPECT_EQ(Variables().Value(u"HIT", 0), 4);
}

TEST_F(GameTest, TheTurnScreenByKeysLightsAButtonAndEnterTakesIt)
{
    // Without A010 ... D010 the buttons are A, B, C, D from the left: Right
    // from none lights A, Left wraps to D, Left again lights C.
    std::optional<kestrel::test::Frame> lit;
    m_player.SetClickWhenIdle(false);
    m_player.Then(m_player.MoveTo(10, 10));
    namespace dik = kestrel::platform::dik;
    const std::uint8_t keys[] = {dik::Right, dik::Left, dik::Left, dik::Return};
    int frames = 0;
    std::size_t next = 0;
    EachFrame([&] {
        // Outside the turn wait the last key is released. Idle clicks return once HIT is set, so
        // the page after the jump ends.
        if (Game().play.waiting != PlayerWait::Turn) {
            if (next > 0)
                m_platform.SetKey(keys[next - 1], false);
            if (Variables().Value(u"HIT", 0) != 0)
                m_player.SetClickWhenIdle(true);
            return;
        }
        // A key pressed for a frame, every fourth frame while the buttons wait.
        if (next > 0)
            m_platform.SetKey(keys[next - 1], false);
        // Presses the next key only on every fourth turn-wait frame. Each key is released on the
        // following frame.
        if (++frames % 4 != 0 || next >= std::size(keys))
            return;
        if (keys[next] == dik::Return)
            lit = PresentedTop(600);
        m_platform.SetKey(keys[next++], true);
    });
    EXPECT_EQ(Play(TurnScript("")), 1);
    // Right lit A, Left wrapped to D, and Left again lit C, so Return took key 3.
    EXPECT_EQ(Variables().Value(u"HIT", 0), 3);
    ASSERT_TRUE(lit);
    // C lit, its neighbours not.
    EXPECT_EQ(kestrel::test::PixelOf(*lit, 700, 300), TurnButtonColour(u"D", false));
    EXPECT_EQ(kestrel::test::PixelOf(*lit, 300, 300), TurnButtonColour(u"B", false));
}

TEST_F(GameTest, AMissingTurnPictureEndsTheRunWithTheLoadersError)
{
    auto& files = Data().dataFiles;
    // The erase-remove idiom drops turnbg.png from the tree before it is written.
    files.erase(std::remove_if(files.begin(), files.end(),
                    [](const kestrel::test::FixtureFile& f) { return f.name == u"turnbg.png"; }),
        files.end());
    // The run ends with 0 and not the 1 of the .END1 branches.
    EXPECT_EQ(Play(TurnScript("")), 0);
    EXPECT_TRUE(Logged(u"turnbg")) << "no error names the picture";
    // No group remains running after the failure.
    EXPECT_TRUE(Running() == nullptr);
}

TEST_F(GameTest, AMenuRequestDuringAnyWaitEndsTheRunAndLeavesNothingOnScreen)
{
    // Return to the title at a frame inside each kind of wait (counted from
    // the run's start; -1: as soon as the player is asked): a picture's fade,
    // the fade to black, the turn screen's caption and its buttons, a menu
    // of choices, a flash, an ending.
    const std::pair<const char*, std::int64_t> cases[] = {
        {".GRP XYZ0000\n一\n\n", 40},
        {".GRP BLACK\n一\n\n", 40},
        {".SSL X\n\n.LAB J1\n", 160},
        {".SSL X\n\n.LAB J1\n", 400},
        {"選んで\n.SEL A いち\n.SEL B に\n\n.LAB A\n\n.LAB B\n", -1},
        {".FLS 5\n一\n\n", 10},
        {".END\n", 20},
    };
    for (const auto& [script, at] : cases) {
        SCOPED_TRACE(script);
        m_watchers.clear();
        m_player.Reset();
        m_player.SetClickWhenIdle(false);
        // Frames are counted from this play's start, since App().frames runs on across plays.
        const std::uint64_t start = kestrel::App().frames;
        bool asked = false;
        EachFrame([&, at = at] {
            // A negative `at` asks as soon as a wait enables DebugWindow. Otherwise it asks at
            // exactly that frame.
            const bool now = at < 0 ? kestrel::MainMenu().IsEnabled(kestrel::command::DebugWindow)
                                    : static_cast<std::int64_t>(kestrel::App().frames - start) == at;
            if (!asked && Running() && now) {
                asked = true;
                // Only requests a return to the title; the running wait must see the request and
                // end the run.
                kestrel::SetPendingRequest(kestrel::PendingRequest::ReturnToTitle);
            }
        });
        // The request makes RunGame return 1 from every kind of wait.
        EXPECT_EQ(Play(script), 1);
        EXPECT_TRUE(asked);
        EXPECT_LT(kestrel::App().frames - start, 1000u);
        // The screen surface keeps no children and the music is stopped after the run.
        EXPECT_EQ(m_screen->ChildCount(), 0);
        EXPECT_FALSE(IsChannelPlaying(kMusicChannel));
    }
}

// --- endings and what a run leaves ------------------------------------------

TEST_F(GameTest, EndingsFadeToBlackAndOnlyEndAndEnd2ShowTheCredits)
{
    for (const auto& [command, credits] : {std::pair{".END", 1}, {".END1", 0}, {".END2", 1}}) {
        SCOPED_TRACE(command);
        // Reset per command because m_screens is shared across the loop's plays.
        m_screens.credits = 0;
        std::vector<std::uint32_t> red;
        m_watchers.clear();
        EachFrame([&] { red.push_back(Pixel(10, 10)); });
        EXPECT_EQ(Play(".GRP XYZ0000\n最後\n\n" + std::string(command) + "\n"), 1);
        EXPECT_EQ(m_screens.credits, credits);
        // A fade from the white picture to black, 5 levels a frame: levels 0, 5, …, 255, which is
        // 52 colours.
        EXPECT_TRUE(HasRun(red, FadeRun(0, kWhitePicture, 0, 5)));
    }
}

TEST_F(GameTest, ARunLeavesItsScenesAlbumAndReadPagesInTheGlobalData)
{
    EXPECT_EQ(Play(".SFS scene_a\n.SFS SCENE_A\n.SFS b\n.GRP ABC0000\n一\n\n.GRP abc1000\n.GRP XYZ0000\n二\n\n"
                   ".GRP BLACK\n三\n\n.END\n"),
        1);
    // SFS names are upper-cased and repeats ignored, kept in the order first reached.
    EXPECT_EQ(Game().global.scenes, (std::vector<std::u16string>{u"SCENE_A", u"B"}));
    // The album keeps each GRP picture's three-letter prefix once. abc1000 counts as ABC, and
    // BLACK adds nothing.
    EXPECT_EQ(Game().global.album, (std::vector<std::u16string>{u"ABC", u"XYZ"}));
    for (std::int32_t page : {0, 1, 2})
        EXPECT_TRUE(Game().global.flags.Test(page)) << page;
    EXPECT_FALSE(Game().global.flags.Test(3));
    // Page 0 is the top bit of byte 0, so pages 0-2 give 0x80 | 0x40 | 0x20 = 0xE0.
    EXPECT_EQ(Game().global.flags.Bytes()[0], 0xE0);
}

TEST_F(GameTest, ReplayFlagIsSetWhenARunEndsWithReprAndPagesNeverReachIt)
{
    // With REPR set to 1 at the run's end, the replay flag is set in the global data.
    EXPECT_EQ(Play(".PST REPR = 1\n一\n\n"), 0);
    EXPECT_TRUE(Game().global.flags.Test(PageFlags::kReplayUnlocked));
    // PageHasFlag says no page number can be the replay flag itself, while the number just below
    // it can.
    EXPECT_FALSE(PageHasFlag(PageFlags::kReplayUnlocked));
    EXPECT_TRUE(PageHasFlag(PageFlags::kReplayUnlocked - 1));
    // In numbers: the replay flag is bit 16383, the last bit of byte 2047,
    // and the run set nothing else up there (page 0 is in byte 0).
    EXPECT_EQ(PageFlags::kReplayUnlocked, 16383);
    EXPECT_TRUE(Game().global.flags.Test(16383));
    EXPECT_EQ(Game().global.flags.Bytes().size(), 2048u);
    EXPECT_EQ(Game().global.flags.Bytes()[2047], 0x01);
    // Page 0 read during the run is the only bit in byte 0.
    EXPECT_EQ(Game().global.flags.Bytes()[0], 0x80);
}

TEST(PageFlags, TheTopOfTheRangeAndItsBoundary)
{
    // Pages up to 16382 carry their flag; 16383 is the replay flag; 16384
    // and beyond are outside the 2048 bytes and are never set or seen.
    struct Case {
        std::int32_t flag;
        std::size_t byte;     // where it lands, or 2048 for nowhere
        std::uint8_t mask;
        bool page;            // whether a page with this number is flagged
    };
    // Flag n lands in byte n / 8 under mask 0x80 >> (n % 8). For 16375: byte 2046, bit 7, mask
    // 0x01. For 16376: byte 2047, mask 0x80. For 16382: byte 2047, mask 0x02. 16384 and -1 fall
    // outside the 2048 bytes.
    const Case cases[] = {
        {0, 0, 0x80, true},
        {16375, 2046, 0x01, true},
        {16376, 2047, 0x80, true},
        {16382, 2047, 0x02, true},
        {16383, 2047, 0x01, false},
        {16384, 2048, 0, false},
        {16391, 2048, 0, false},
        {-1, 2048, 0, false},
    };
    for (const Case& c : cases) {
        PageFlags flags;
        flags.Set(c.flag);
        // All zero except the one expected bit. A flag out of range must leave every byte
        // untouched.
        std::array<std::uint8_t, 2048> expected{};
        if (c.byte < expected.size())
            expected[c.byte] = c.mask;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flags.Bytes().begin(), flags.Bytes().end()))
            << c.flag;
        // Test is true after Set only for flags inside the 2048 bytes.
        EXPECT_EQ(flags.Test(c.flag), c.byte < 2048) << c.flag;
        EXPECT_EQ(PageHasFlag(c.flag), c.page) << c.flag;
        // Every bit set: the flags beyond the range still read as clear.
        flags.Bytes().fill(0xFF);
        EXPECT_EQ(flags.Test(c.flag), c.byte < 2048) << c.flag;
    }
}

TEST_F(GameTest, AWindowClosedByTofOpensAgainForTheNextText)
{
    std::vector<bool> visibleAtWaits;
    std::size_t seen = 0;
    bool closedBetween = false;
    EachFrame([&] {
        GameScreen* screen = RunningScreen();
        if (!screen)
            return;
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            visibleAtWaits.push_back(screen->Window().IsVisible());
        }
        // Once the first wait has passed, any frame with the window hidden shows that .TOF closed
        // it.
        if (seen == 1 && !screen->Window().IsVisible())
            closedBetween = true;
    });
    EXPECT_EQ(Play("一\n\n.TOF\n.GRP ABC0000\n二\n\n"), 0);
    // The window was open at both waits: the text after .TOF opened it again.
    EXPECT_EQ(visibleAtWaits, (std::vector<bool>{true, true}));
    EXPECT_TRUE(closedBetween);
}

TEST_F(GameTest, DebugJumpsAreHonouredOnlyInDebugMode)
{
    for (const std::int32_t level : {0, 1}) {
        // Debug level 0 and 1 are played in turn over the same script.
        Game().debugLevel = level;
        m_player.Reset();
        m_player.Then([&] {
            // Asks for a jump to THERE during the first wait, then clicks to end that wait.
            Game().play.debugJumpRequested = true;
            Game().play.debugJumpLabel = u"THERE";
            m_player.ClickHere()();
        });
        EXPECT_EQ(Play("一\n\n二\n\n.LAB THERE\n三\n\n"), 0);
        const std::vector<std::u16string> expected =
            level ? std::vector<std::u16string>{u"一", u"三"} : std::vector<std::u16string>{u"一", u"二", u"三"};
        // Only in debug mode does the jump skip 二.
        EXPECT_EQ(m_player.WaitTexts(), expected);
    }
}

TEST_F(GameTest, TheSceneIsRebuiltFromItsRecordsWhenARunStarts)
{
    // As a loaded save leaves them: the group's Run reads the records.
    Game().scenes.screen = {kScreenGrp, u"ABC1020"};
    Game().scenes.overlay = {1, u"B000030"};
    Game().scenes.music = {1, u"SONG"};
    Game().scenes.effect1 = {kEffectLooping, u"CHIME"};
    Game().scenes.effect2 = {kEffectOnce, u"CHIME"};
    std::uint32_t green = 0, face = 0;
    bool music = false, loop = false, once = false;
    EachFrame([&] {
        // Samples once, at the first wait, using `music` as the done mark.
        if (m_player.WaitTexts().size() == 1 && !music) {
            green = Pixel(350, 350);
            face = Pixel(550, 150);
            music = IsChannelPlaying(kMusicChannel);
            loop = IsChannelPlaying(kEffectChannel1);
            once = IsChannelPlaying(kEffectChannel2);
        }
    });
    // RunGroup runs the script without RunGame, so the records above are what the run starts from.
    EXPECT_EQ(RunGroup("続き\n\n"), 0);
    EXPECT_EQ(green, kLayerGreen);
    EXPECT_EQ(face, kOverlayFace);
    EXPECT_TRUE(music);
    EXPECT_TRUE(loop);
    EXPECT_FALSE(once); // a sound played once is not played again
    // The run took everything away: nothing plays any more.
    EXPECT_FALSE(IsChannelPlaying(kMusicChannel));
    EXPECT_FALSE(IsChannelPlaying(kEffectChannel1));
}

TEST_F(GameTest, InReplaySedEndsTheSceneAfterItsPageAndTheSaveButtonIsHidden)
{
    bool saveShown = true;
    EachFrame([&] {
        // Samples only at waits, since the save button matters only when the player is asked.
        if (GameScreen* screen = RunningScreen(); screen && !m_player.WaitTexts().empty())
            saveShown = screen->Buttons().IsShown(kButtonSave);
    });
    // In replay mode the page ends at .SED, so その先 is never shown.
    Globals().replayMode = true;
    EXPECT_EQ(RunGroup("場面の文\n.SED\nその先\n\n"), 0);
    // The wait's newest message is 場面の文, so the page ended before その先.
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"場面の文"}));
    EXPECT_FALSE(saveShown);

    // Outside the replay SED is passed over.
    m_player.Reset();
    Globals().replayMode = false;
    EXPECT_EQ(RunGroup("場面の文\n.SED\nその先\n\n"), 0);
    // Without replay, .SED is ignored and both lines share one page; その先 is the newest message at
    // its wait.
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"その先"}));
}

TEST_F(GameTest, AFontChangeDuringThePageWaitRedrawsTheMessage)
{
    // The text's row as the face draws it, before and after the change.
    auto row = [&] {
        std::vector<std::uint32_t> pixels;
        // Samples x 8-299 across the second text row, y 479 to 511 every third line, where
        // narration is drawn.
        for (std::int32_t x = 8; x < 300; ++x) {
            for (std::int32_t y = 444 + 35; y < 444 + 70; y += 3)
                pixels.push_back(Pixel(x, y));
        }
        return pixels;
    };
    std::vector<std::uint32_t> before, after;
    int framesSinceChange = -1;
    EachFrame([&] {
        if (m_player.WaitTexts().size() != 1)
            return;
        // At the first frame of the wait: sample, switch the font and raise the changed flag.
        if (framesSinceChange < 0) {
            before = row();
            kestrel::Settings().SetFontName(u"ＭＳ 明朝");
            kestrel::SettingsChangedFlags() |= kestrel::kChangedFontName;
            framesSinceChange = 0;
        } else if (++framesSinceChange == 3) {
            EXPECT_FALSE(kestrel::SettingsChangedFlags() & kestrel::kChangedFontName);
            after = row();
        }
    });
    m_player.Then(m_player.Nothing());
    EXPECT_EQ(Play("文字の形が変わる\n\n"), 0);
    ASSERT_FALSE(after.empty());
    // The redrawn row differs from the old one. More than two colours means text is there, not an
    // empty window.
    EXPECT_NE(before, after);
    // Still text on its second line, not an empty window.
    EXPECT_GT(std::set<std::uint32_t>(after.begin(), after.end()).size(), 2u);
}

// The message window's text rows on screen: the first (a speaker's line) and
// the second (where narration starts), sampled every third pixel.
std::vector<std::uint32_t> WindowRow(std::int32_t row, const std::function<std::uint32_t(std::int32_t, std::int32_t)>& pixel)
{
    std::vector<std::uint32_t> pixels;
    // Row 0 covers y 444-478 and row 1 covers 479-513, sampled every third pixel across x 8-399.
    const std::int32_t top = 444 + 35 * row;
    for (std::int32_t y = top; y < top + 35; y += 3) {
        for (std::int32_t x = 8; x < 400; x += 3)
            pixels.push_back(pixel(x, y));
    }
    return pixels;
}

std::size_t Colours(const std::vector<std::uint32_t>& pixels)
{
    // Counts distinct colours. 1 means a plain area and more than 2 means text is drawn.
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

TEST_F(GameTest, AFontChangeWhileNarrationIsDrawnStartsItAgainOnItsSecondLine)
{
    // One character a frame, so the font can change partway through drawing.
    kestrel::Speeds().messageSpeedFactor = 100; // a character a frame
    const auto pixel = [this](std::int32_t x, std::int32_t y) { return Pixel(x, y); };
    bool changed = false;
    std::vector<std::uint32_t> firstRow, secondRow;
    DxDraw::Point cursor{};
    EachFrame([&] {
        GameScreen* screen = RunningScreen();
        if (!screen)
            return;
        // Switches the font once, while the first text is still being drawn and the cursor is past
        // x 64.
        if (!changed && Game().history.Entries().size() == 1 && screen->Window().View()->GetCursor().x > 64) {
            kestrel::Settings().SetFontName(u"ＭＳ 明朝");
            kestrel::SettingsChangedFlags() |= kestrel::kChangedFontName;
            changed = true;
        }
        // Captured once, at the first frame of the wait.
        if (m_player.WaitTexts().size() == 1 && firstRow.empty()) {
            cursor = screen->Window().View()->GetCursor();
            firstRow = WindowRow(0, pixel);
            secondRow = WindowRow(1, pixel);
        }
    });
    m_player.Then(m_player.Nothing());
    EXPECT_EQ(Play("文字の形が途中で変わる語り\n\n"), 0);
    ASSERT_TRUE(changed);
    ASSERT_FALSE(firstRow.empty());
    // The cursor is still on the second line: narration began again where it starts.
    EXPECT_GT(cursor.y, 0);
    // A single colour in row 0 means it is empty. Text in row 1 shows the restart drew on the
    // second line.
    EXPECT_EQ(Colours(firstRow), 1u) << "the first line holds text";
    EXPECT_GT(Colours(secondRow), 2u) << "the second line is empty";
}

TEST_F(GameTest, AFontChangeWhileAMenuIsOpenRedrawsTheMessageUnderIt)
{
    const auto pixel = [this](std::int32_t x, std::int32_t y) { return Pixel(x, y); };
    std::vector<std::uint32_t> before, after;
    int menuFrames = 0;
    EachFrame([&] {
        if (Game().play.waiting != PlayerWait::Menu)
            return;
        ++menuFrames;
        // Samples the narration row at the menu's fourth frame, then switches the font. At the
        // eighth frame the flag must be consumed and the row redrawn.
        if (menuFrames == 4) {
            before = WindowRow(1, pixel);
            kestrel::Settings().SetFontName(u"ＭＳ 明朝");
            kestrel::SettingsChangedFlags() |= kestrel::kChangedFontName;
        } else if (menuFrames == 8) {
            EXPECT_FALSE(kestrel::SettingsChangedFlags() & kestrel::kChangedFontName);
            after = WindowRow(1, pixel);
        }
    });
    m_player.Then(m_player.Nothing());
    m_player.Then(m_player.Nothing());
    m_player.Then(m_player.Click(400, ChoiceY(0)));
    EXPECT_EQ(Play(kThreeChoices), 1);
    ASSERT_FALSE(after.empty());
    EXPECT_GT(Colours(after), 2u) << "the message is gone";
    EXPECT_NE(before, after) << "the message keeps its old face";
    EXPECT_EQ(m_player.WaitTexts().back(), u"一を選んだ");
}

TEST_F(GameTest, TheSamplerPlaysToItsEnd)
{
    // Replaces the options with the sampler's data tree. PlayWritten then plays it without writing
    // a script.
    m_options = kestrel::test::sampler::Game();
    // Clicks through the four pages before the choice.
    for (int page = 0; page < 4; ++page)
        m_player.Then(m_player.ClickHere());
    m_player.Then(m_player.Click(400, ChoiceY(0)));   // 左の道
    m_player.Then(m_player.ClickHere());              // the question again
    m_player.Then(m_player.ClickHere());              // 左の道を選びました。
    m_player.Then(m_player.MoveTo(490, 300));         // over button C of the turn screen
    // The sampler ends with an END command, which returns 1. The idle click takes the lit C
    // button.
    EXPECT_EQ(PlayWritten(), 1);
    EXPECT_TRUE(Boxes().empty());
    ASSERT_FALSE(m_player.WaitTexts().empty());
    EXPECT_EQ(m_player.WaitTexts().back(), u"見本はここまでです。");
    EXPECT_NE(std::find(m_player.WaitTexts().begin(), m_player.WaitTexts().end(),
                  u"ボタンを選ぶと、表に従って話が分かれます。"),
        m_player.WaitTexts().end());
}

// A picture whose every pixel differs: blue the column's low byte, green the
// row's, red their high bits.
std::uint32_t Distinct(std::uint32_t x, std::uint32_t y)
{
    // Blue is x's low byte, green is y's low byte, red holds x's and y's high bits as two nibbles.
    // Example: (300, 260) gives red 0x11, green 0x04, blue 0x2C. Pixels differ while both
    // coordinates stay below 4096.
    return ((x >> 8) << 4 | (y >> 8)) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
}

std::vector<std::uint8_t> DistinctPng(std::uint32_t width, std::uint32_t height)
{
    DxDraw::testing::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = DxDraw::testing::PngColour::Rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t c = Distinct(x, y);
            // Each pixel is written as red, green, blue, then an opaque alpha byte.
            picture.pixels.insert(picture.pixels.end(),
                {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(0xFF)});
        }
    }
    return DxDraw::testing::EncodePngForTest(picture);
}

// The thumbnail pixel (j, i) of a width x height Distinct picture scaled to
// 140 x 105: columns averaged byte by byte, then rows, truncating each time.
std::uint32_t ScaledDistinct(std::uint32_t width, std::uint32_t height, std::uint32_t j, std::uint32_t i)
{
    // The source box of thumbnail pixel (j, i), with floored edges. For 800 x 600: j 0 covers x
    // 0-4 and j 139 covers 794-799; i 104 covers y 594-599. For 280 x 210 every box is exactly 2 x
    // 2.
    const std::uint32_t x0 = j * width / 140, x1 = (j + 1) * width / 140;
    const std::uint32_t y0 = i * height / 105, y1 = (i + 1) * height / 105;
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        std::uint32_t rows = 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::uint32_t columns = 0;
            for (std::uint32_t x = x0; x < x1; ++x)
                columns += (Distinct(x, y) >> shift) & 0xFF;
            // Each row's column sum is divided first. The row averages are then averaged, so
            // truncation happens twice, as the thumbnail does it.
            rows += columns / (x1 - x0);
        }
        out |= rows / (y1 - y0) << shift;
    }
    return out;
}

TEST_F(GameTest, TheThumbnailScalesEveryPixelOfTheScreenOrTheThumbPictureTopRowFirst)
{
    // DIF0000 fills the screen with Distinct pixels. thumb/DIG is a Distinct 280 x 210 picture,
    // while DIG0000 is one flat colour. So the second thumbnail can only match Distinct if it was
    // scaled from thumb/DIG.
    Data().dataFiles.push_back({u"DIF0000.png", DistinctPng(800, 600)});
    Data().dataFiles.push_back({u"thumb/DIG.png", DistinctPng(280, 210)});
    Data().dataFiles.push_back({u"DIG0000.png", kestrel::test::PicturePng(800, 600, 0xFF102030)});
    std::vector<std::uint8_t> fromScreen, fromThumb;
    EachFrame([&] {
        if (m_player.WaitTexts().empty())
            return;
        // Opens the written data folder each frame and hands it to MakeThumbnail.
        auto data = kestrel::ComPtr<kestrel::IArchive>::Adopt(
            kestrel::NewDirArchive(m_scratch.path() / "game" / "script" / "data"));
        // Thumbnails are taken once at each of the two waits.
        if (m_player.WaitTexts().size() == 1 && fromScreen.empty())
            fromScreen = MakeThumbnail(data.get(), RunningScreen());
        if (m_player.WaitTexts().size() == 2 && fromThumb.empty())
            fromThumb = MakeThumbnail(data.get(), RunningScreen());
    });
    EXPECT_EQ(Play(".GRP DIF0000\n一\n\n.GRP DIG0000\n二\n\n"), 0);
    const auto pixel = [](const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y) {
        // The thumbnail holds 4 bytes a pixel, 140 a row, top row first, read here as blue, green,
        // red.
        const std::size_t at = (std::size_t(y) * 140 + x) * 4;
        return std::uint32_t(p[at + 2]) << 16 | std::uint32_t(p[at + 1]) << 8 | p[at];
    };
    const std::pair<std::uint32_t, std::uint32_t> points[] = {{0, 0}, {139, 0}, {0, 104}, {139, 104}, {70, 52},
        {13, 97}, {101, 8}, {44, 45}, {45, 44}};
    for (const auto& [name, thumb, width, height] :
        {std::tuple{"screen", &fromScreen, 800u, 600u}, std::tuple{"thumb/DIG", &fromThumb, 280u, 210u}}) {
        // 140 * 105 * 4 = 58800 bytes.
        ASSERT_EQ(thumb->size(), 140u * 105u * 4u) << name;
        for (const auto& [x, y] : points)
            EXPECT_EQ(pixel(*thumb, x, y), ScaledDistinct(width, height, x, y)) << name << " " << x << "," << y;
    }
    // Each scales its own picture: the two differ wherever the scales differ.
    EXPECT_NE(pixel(fromScreen, 139, 104), pixel(fromThumb, 139, 104));
}

TEST_F(GameTest, TheDebugListsShowVariablesInTableOrderAndScenesAsReached)
{
    // The table orders by the name's key (for letters, the first letter's
    // byte times 0x12345678, as unsigned), equal keys by insertion: Z, B, then
    // the two S names as they came. Neither insertion nor alphabetical order.
    std::vector<std::u16string> variables;
    std::vector<std::u16string> scenes;
    m_player.Then([&] {
        // Both lists are read at the first wait, while the run is live.
        variables = VariableListLines();
        scenes = SceneListLines(*Running());
    });
    // B starts unset, so `.PST B - 5` leaves it at -5. s01 is stored upper-cased and the second
    // S02 is a repeat.
    EXPECT_EQ(Play(".PST SCORE = 120\n.PST B - 5\n.PST ZED = 3\n.PST SUM = 7\n"
                   ".SFS S02\n.SFS s01\n.SFS S02\n一\n\n"),
        0);
    EXPECT_EQ(variables,
        (std::vector<std::u16string>{u"     ZED : 3", u"       B : -5", u"   SCORE : 120", u"     SUM : 7"}));
    // Scenes are listed upper-cased, each once, in the order reached.
    EXPECT_EQ(scenes, (std::vector<std::u16string>{u"S02", u"S01"}));
}

} // namespace
} // namespace TextScript::testing
