// Saving and loading in the game: the save and load dialog (driven as the
// player's answers drive it, on the headless back-end), quick save and load
// through the window's buttons and the prompts, thumbnails, the global data
// across plays, and the faults a player must be told about.
#include "game/game_fixture.h"

#include "core/cp932.h"
#include "core/exception.h"
#include "core/text.h"
#include "game/game_saves.h"
#include "game/prompts.h"
#include "game/save_dialog.h"
#include "platform/dik.h"
#include "platform/input_script.h"
#include "platform/posix/file_modes_testing.h"
#include "save/save_data.h"
#include "save/sqlite/sqlite_db.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/menu.h"
#include "support/store_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace TextScript::testing {
namespace {

namespace save = kestrel::save;
namespace fs = std::filesystem;

// The x the tests click for a window button: 520, then 56 for each button before it, then 24 more,
// so button 2 is clicked at 520 + 112 + 24 = 656. The same formula is written out by hand for the
// save button where no helper is shared.
constexpr std::int32_t ButtonX(std::int32_t button)
{
    return 520 + button * 56 + 24;
}
// The y of the window's button row; every ButtonX click uses it.
constexpr std::int32_t kButtonRowY = 420;
// The prompt's はい answer is clicked at (320, 210); the tests answer いいえ with x 400 or 410 at the
// same y.
constexpr std::int32_t kYesX = 320;
constexpr std::int32_t kAnswerY = 210;

// Each test gets a store that already has its schema and global rows. Helpers save slots from a
// made-up state, read a slot's header straight from the store, and damage the file through a
// separate SQLite connection.
class SaveGameTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        UseStore();
        // As the first run makes it: the schema and the global rows.
        NameList scenes;
        // The scene list that LoadGlobals fills is thrown away; only what the call leaves in the
        // store matters here.
        Saves().LoadGlobals(scenes);
    }

    // The store's view of the game, as a dialog sees it.
    GameSaves Saves() { return GameSaves(*m_store, nullptr); }

    // An input script's time `frames` from now.
    std::string At(std::uint64_t frames) const { return std::to_string(m_platform.FramesShown() + frames); }

    // A slot saved from a made-up state: page, comment, one variable.
    void SaveSlot(std::int32_t slot, std::int32_t page, std::u16string_view comment, std::int32_t value)
    {
        // The GameSaves is made before the state is changed; the slot is written from the page,
        // variables and snapshot set below.
        GameSaves saves = Saves();
        // This page becomes the header's resumePage: SaveSlot(2, 10, ...) later reads back as
        // Header(2)->resumePage == 10.
        Globals().currentPage = page;
        // Cleared so the slot holds only X, and no variable from an earlier SaveSlot call leaks
        // into it.
        Variables().Clear();
        Variables().SetOrCreate(u"X", value);
        Snapshot();
        // An ASSERT in a void helper only returns from the helper, so the calling test goes on
        // after a failed save unless it checks again.
        ASSERT_TRUE(saves.SaveGame(slot, comment));
    }

    // Returns nullopt for a slot the store does not have, so a free or deleted slot reads as empty
    // rather than failing to decode.
    std::optional<save::SlotHeader> Header(std::int32_t slot)
    {
        save::StoreSession session(*m_store);
        std::optional<save::SlotHeader> header;
        if (m_store->SlotExists(slot))
            header = save::DecodeHeader(m_store->ReadHeader(slot));
        // The session is closed before the header is returned, so the store is not left in a
        // session when the next call uses it.
        session.Close();
        return header;
    }

    // Writes raw SQL through a connection of its own, not through the store, so a test can damage
    // rows the store then has to read.
    void Corrupt(const char* sql)
    {
        auto db = kestrel::ComPtr<save::SQLite3>::Adopt(new save::SQLite3);
        ASSERT_EQ(db->Open(m_store->File()), save::kSqliteOk);
        ASSERT_EQ(db->Execute(sql), save::kSqliteOk);
    }
};

// --- the dialog ---------------------------------------------------------------

TEST_F(SaveGameTest, WithNoSavesEveryLineIsFreeAndNothingIsSelected)
{
    // A dialog over a fresh store, with -1 as the last saved slot, so nothing is marked and
    // nothing is chosen.
    GameSaves saves = Saves();
    SaveLoadDialog dialog(SaveDialogMode::Load, saves, -1);
    dialog.OnInit();
    const auto* list = dialog.Control(save_dialog::kList);
    // One row for each of the 99 slots; free rows show dashes where the date, time and comment go.
    ASSERT_EQ(list->items.size(), 99u);
    EXPECT_EQ(list->items[0], u" 01 ----/--/-- --:--:-- --------------------------------");
    EXPECT_EQ(list->items[98], u" 99 ----/--/-- --:--:-- --------------------------------");
    // A list value of -1 means no row is selected.
    EXPECT_EQ(list->value, -1);
    EXPECT_EQ(dialog.Caption(), u"ロード");
    // The thumbnail starts grey.
    const auto* picture = dialog.Control(save_dialog::kThumbnail);
    // The thumbnail holds 140 × 105 pixels of 4 bytes each.
    ASSERT_EQ(picture->pixels.size(), 140u * 105u * 4u);
    EXPECT_EQ(picture->pixels[0], 0x80);
}

TEST_F(SaveGameTest, SavingThroughTheDialogMarksTheRowTheNextTimeItOpens)
{
    // The page and variable are set, then Snapshot runs, before the dialog saves.
    Globals().currentPage = 3;
    Variables().SetOrCreate(u"A010", 7);
    Snapshot();
    Game().scenes.music = {1, u"SONG"};
    GameSaves saves = Saves();
    Answers("0 dialog 110 select 1021 4\n0 dialog 110 text 1023 森の入口\n0 dialog 110 press 1\n");
    // The answers select row 4, type the comment and press the dialog's button; the dialog returns
    // the chosen row, and that row becomes the last saved slot.
    EXPECT_EQ(ShowSaveLoadDialog(SaveDialogMode::Save, saves), 4);
    EXPECT_EQ(Game().global.lastSavedSlot, 4);

    // Rows count from 0 and slots from 1, so row 4 is slot 5, which the row's text " 05" also
    // shows.
    const std::optional<save::SlotHeader> header = Header(5);
    ASSERT_TRUE(header);
    EXPECT_EQ(kestrel::Cp932ToUtf16(header->comment), u"森の入口");
    EXPECT_EQ(header->resumePage, 3);
    // The header's scene record at index 2 carries the music set on the game above.
    EXPECT_EQ(header->scenes[2], (save::SceneRecordData{1, u"SONG"}));
    // The time is taken when the slot is saved, so only a lower bound on the year is checked.
    EXPECT_GE(header->time.year, 2024);

    // Opened with the last saved slot, the dialog selects that row and marks it with '>' in its
    // first column.
    SaveLoadDialog again(SaveDialogMode::Save, saves, Game().global.lastSavedSlot);
    again.OnInit();
    const auto* list = again.Control(save_dialog::kList);
    EXPECT_EQ(list->value, 4);
    EXPECT_EQ(list->items[4].substr(0, 4), u">05 ");
    // The comment column starts at 24: " 05 " is 4 characters, the date 10, a space, the time 8
    // and another space, so 4 + 10 + 1 + 8 + 1 = 24. The comment is padded with spaces after it.
    EXPECT_EQ(list->items[4].substr(24), u"森の入口                           ");
    EXPECT_EQ(list->items[3][0], u' ');
    EXPECT_EQ(again.Control(save_dialog::kComment)->text, u"森の入口");
    // Save mode has no 修正 button and names its OK button セーブ.
    EXPECT_EQ(again.Control(save_dialog::kRewrite), nullptr);
    EXPECT_EQ(again.Control(kestrel::platform::kIdOk)->label, u"セーブ");
}

TEST_F(SaveGameTest, WithoutALastSaveARowIsChosenAndATypedCommentOutlivesTheChoice)
{
    // Two saves with different comments and values; slot 2 between them stays free.
    SaveSlot(1, 5, u"古い", 1);
    SaveSlot(3, 6, u"新しい", 2);
    // Slot 3 is the newest save, a year after slot 1.
    {
        // The header is rewritten straight in the store to make slot 3 the newer one by a year.
        save::StoreSession session(*m_store);
        save::SlotHeader header = *save::DecodeHeader(m_store->ReadHeader(3));
        ++header.time.year;
        m_store->WriteHeader(3, save::EncodeHeader(header));
        session.Close();
    }
    GameSaves saves = Saves();
    struct Case {
        SaveDialogMode mode;
        std::int32_t selected; // without a last save
        std::u16string_view shown;
    };
    // In Save mode row 1 (slot 2, free, hence the empty comment) is chosen; in Load mode row 2,
    // slot 3, the newer save.
    for (const Case& c : {Case{SaveDialogMode::Save, 1, u""}, Case{SaveDialogMode::Load, 2, u"新しい"}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SaveLoadDialog dialog(c.mode, saves, -1);
        dialog.OnInit();
        EXPECT_EQ(dialog.Control(save_dialog::kList)->value, c.selected);
        EXPECT_EQ(dialog.Control(save_dialog::kComment)->text, c.shown);
        // No row carries the last save's marker.
        for (const std::u16string& line : dialog.Control(save_dialog::kList)->items)
            EXPECT_EQ(line[0], u' ');
        // A comment typed first is kept when the slot is chosen after it.
        ASSERT_TRUE(dialog.SetText(save_dialog::kComment, u"森の入口"));
        // Choosing a slot after typing keeps the typed comment instead of the slot's own.
        ASSERT_TRUE(dialog.Select(save_dialog::kList, 0));
        EXPECT_EQ(dialog.Control(save_dialog::kComment)->text, u"森の入口");
        // Emptied, the edit follows the selection again.
        ASSERT_TRUE(dialog.SetText(save_dialog::kComment, u""));
        // Once the edit is empty, choosing row 0 shows slot 1's comment again.
        ASSERT_TRUE(dialog.Select(save_dialog::kList, 0));
        EXPECT_EQ(dialog.Control(save_dialog::kComment)->text, u"古い");
    }
}

TEST_F(SaveGameTest, OverwritingAsksFirstAndNoKeepsTheDialogOpen)
{
    SaveSlot(2, 10, u"前のセーブ", 1);
    GameSaves saves = Saves();
    // Every message box is answered No, so the overwrite question is refused.
    m_platform.SetMessageBoxPolicy(HeadlessPlatform::AlwaysAnswer(kestrel::MessageBoxAnswer::No));
    SaveLoadDialog dialog(SaveDialogMode::Save, saves, -1);
    dialog.OnInit();
    // Row 1 is slot 2, which the question names as 2番.
    dialog.Select(save_dialog::kList, 1);
    dialog.Press(kestrel::platform::kIdOk);
    EXPECT_FALSE(dialog.Ended());
    ASSERT_FALSE(m_platform.MessageBoxLog().empty());
    EXPECT_EQ(m_platform.MessageBoxLog().back().request.caption, u"上書き");
    EXPECT_EQ(m_platform.MessageBoxLog().back().request.text, u"2番のデータに上書きしてもよろしいですか？");
    // The refused overwrite left the slot as it was, still at page 10.
    EXPECT_EQ(Header(2)->resumePage, 10);

    m_platform.SetMessageBoxPolicy(HeadlessPlatform::AlwaysAnswer(kestrel::MessageBoxAnswer::Yes));
    // The page changes with no new Snapshot, and the slot is written with page 11 once Yes is
    // given.
    Globals().currentPage = 11;
    dialog.Press(kestrel::platform::kIdOk);
    EXPECT_TRUE(dialog.Ended());
    // Chosen is the row, 1, not the slot number 2.
    EXPECT_EQ(dialog.Chosen(), 1);
    EXPECT_EQ(Header(2)->resumePage, 11);
}

TEST_F(SaveGameTest, InLoadModeOnlySavedSlotsLoadAndEnterWhileTypingRewritesTheComment)
{
    SaveSlot(3, 5, u"三番", 1);
    GameSaves saves = Saves();
    SaveLoadDialog dialog(SaveDialogMode::Load, saves, -1);
    dialog.OnInit();
    // A free slot: OK, 修正 and 削除 are off; a double click does nothing.
    dialog.Select(save_dialog::kList, 0);
    // A free slot cannot be loaded: OK is disabled, and pressing it returns false.
    EXPECT_FALSE(dialog.Control(kestrel::platform::kIdOk)->enabled);
    EXPECT_FALSE(dialog.Press(kestrel::platform::kIdOk));
    dialog.DoubleClick(save_dialog::kList);
    EXPECT_FALSE(dialog.Ended());

    // The saved slot: Enter in the comment rewrites it and does not load.
    dialog.Select(save_dialog::kList, 2);
    EXPECT_TRUE(dialog.Control(kestrel::platform::kIdOk)->enabled);
    EXPECT_EQ(dialog.Control(save_dialog::kComment)->text, u"三番");
    // With focus in the comment edit, the press below acts as Enter there: it rewrites the comment
    // and does not load.
    dialog.Focus(save_dialog::kComment, true);
    dialog.SetText(save_dialog::kComment, u"新しいコメント");
    dialog.Press(kestrel::platform::kIdOk);
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(kestrel::Cp932ToUtf16(Header(3)->comment), u"新しいコメント");
    // After the rewrite the same row is still selected.
    EXPECT_EQ(dialog.Control(save_dialog::kList)->value, 2);
    // Then OK loads.
    dialog.Press(kestrel::platform::kIdOk);
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Chosen(), 2);
}

TEST_F(SaveGameTest, ADoubleClickLoadsASavedSlotInLoadModeOnly)
{
    SaveSlot(4, 5, u"", 1);
    GameSaves saves = Saves();
    // The same saved slot with each mode; a double click ends the dialog only in Load mode.
    for (const SaveDialogMode mode : {SaveDialogMode::Save, SaveDialogMode::Load}) {
        SaveLoadDialog dialog(mode, saves, -1);
        dialog.OnInit();
        dialog.Select(save_dialog::kList, 3);
        dialog.DoubleClick(save_dialog::kList);
        EXPECT_EQ(dialog.Ended(), mode == SaveDialogMode::Load);
    }
}

TEST_F(SaveGameTest, DeletingAsksThenLeavesNoRowSelected)
{
    SaveSlot(6, 5, u"消す", 1);
    GameSaves saves = Saves();
    // Yes to every box, so the delete question is accepted.
    m_platform.SetMessageBoxPolicy(HeadlessPlatform::AlwaysAnswer(kestrel::MessageBoxAnswer::Yes));
    SaveLoadDialog dialog(SaveDialogMode::Load, saves, -1);
    dialog.OnInit();
    dialog.Select(save_dialog::kList, 5);
    dialog.Press(save_dialog::kDelete);
    EXPECT_EQ(m_platform.MessageBoxLog().back().request.text, u"6番のデータを削除してもよろしいですか？");
    EXPECT_EQ(m_platform.MessageBoxLog().back().request.caption, u"削除");
    // The deleted slot no longer exists in the store, and Header returns nullopt.
    EXPECT_FALSE(Header(6));
    EXPECT_EQ(dialog.Control(save_dialog::kList)->value, -1);
    // Index 4 is the first character of the date field after " 06 "; a dash there is the free
    // row's form.
    EXPECT_EQ(dialog.Control(save_dialog::kList)->items[5][4], u'-');
    // The comment edit keeps what it showed.
    EXPECT_EQ(dialog.Control(save_dialog::kComment)->text, u"消す");
}

TEST_F(SaveGameTest, AFailedRewriteOrDeleteSaysWhatFailedAndKeepsTheSlot)
{
    // A store with options of its own, built on the same file the fixture uses.
    m_store = std::make_unique<save::SaveStore>(m_scratch.path() / "save.dat", save::StoreOptions{50});
    SaveSlot(6, 5, u"残す", 1);
    m_platform.SetMessageBoxPolicy(HeadlessPlatform::AlwaysAnswer(kestrel::MessageBoxAnswer::Yes));
    struct Case {
        std::int32_t button;
        std::u16string_view told;
    };
    // One case for each button; both failures name slot 6 and end with "(" and a reason, and only
    // the part before it is checked.
    for (const Case& c : {Case{save_dialog::kRewrite, u"エラー: 6番のデータのコメントを変更できませんでした。\n("},
             Case{save_dialog::kDelete, u"エラー: 6番のデータを削除できませんでした。\n("}}) {
        m_platform.ClearMessageBoxLog();
        GameSaves saves = Saves();
        SaveLoadDialog dialog(SaveDialogMode::Load, saves, -1);
        dialog.OnInit();
        dialog.Select(save_dialog::kList, 5);
        const std::u16string line = dialog.Control(save_dialog::kList)->items[5];
        dialog.SetText(save_dialog::kComment, u"新しい");
        // Another program holds the file for writing.
        auto blocker = kestrel::ComPtr<save::SQLite3>::Adopt(new save::SQLite3);
        ASSERT_EQ(blocker->Open(m_store->File()), save::kSqliteOk);
        ASSERT_EQ(blocker->Execute("BEGIN IMMEDIATE;"), save::kSqliteOk);
        dialog.Press(c.button);
        blocker->Execute("ROLLBACK;");
        // (削除 asks its question first.)
        ASSERT_FALSE(Boxes().empty());
        // Delete asks its question first and then reports the failure, two boxes; a rewrite shows
        // only the failure.
        EXPECT_EQ(Boxes().size(), c.button == save_dialog::kDelete ? 2u : 1u);
        EXPECT_TRUE(Boxes().back().starts_with(c.told)) << kestrel::Utf16ToUtf8(Boxes().back());
        // The slot as it was: stored, listed and selected; the typed comment
        // is still there to try again.
        ASSERT_TRUE(Header(6));
        EXPECT_EQ(kestrel::Cp932ToUtf16(Header(6)->comment), u"残す");
        // The row's text is the same as before the failed press.
        EXPECT_EQ(dialog.Control(save_dialog::kList)->items[5], line);
        EXPECT_EQ(dialog.Control(save_dialog::kList)->value, 5);
        EXPECT_TRUE(dialog.Control(save_dialog::kDelete)->enabled);
        EXPECT_EQ(dialog.Control(save_dialog::kComment)->text, u"新しい");
    }
}

TEST_F(SaveGameTest, ADamagedSlotIsListedAndRefusedWithAMessageWhileTheOthersLoad)
{
    SaveSlot(1, 5, u"無事", 1);
    SaveSlot(2, 6, u"壊れる", 2);
    // Slot 2's header is replaced by one byte, so its header no longer decodes.
    Corrupt("UPDATE entry SET header=x'00' WHERE number=2;");
    SaveSlot(3, 7, u"中身が壊れる", 3);
    // Slot 3 keeps its header but its value data is replaced, so it is listed normally and fails
    // only when it is loaded.
    Corrupt("UPDATE entry SET value_data=x'4142' WHERE number=3;");
    GameSaves saves = Saves();
    SaveLoadDialog dialog(SaveDialogMode::Load, saves, -1);
    dialog.OnInit();
    EXPECT_EQ(dialog.Control(save_dialog::kList)->items[1], u" 02 ???\?/?\?/?? ??:??:?? 壊れたデータ");
    // Rows 1 and 2 are slots 2 and 3; each is refused with a box naming index + 1.
    for (const std::int32_t index : {1, 2}) {
        dialog.Select(save_dialog::kList, index);
        dialog.Press(kestrel::platform::kIdOk);
        EXPECT_FALSE(dialog.Ended());
        EXPECT_EQ(m_platform.MessageBoxLog().back().request.text,
            kestrel::Format(u"%d番のデータは壊れているため、ロードできません。", index + 1));
    }
    dialog.Select(save_dialog::kList, 0);
    dialog.Press(kestrel::platform::kIdOk);
    // The sound slot still loads after the two refusals.
    EXPECT_EQ(dialog.Chosen(), 0);
}

TEST_F(SaveGameTest, TheSelectedSlotsThumbnailIsShown)
{
    // A slot saved in play has the screen's picture; one saved without a
    // screen has none and shows grey.
    SaveSlot(9, 1, u"絵なし", 1);
    std::vector<std::uint8_t> expected;
    // At the first wait, slot 8 is saved while a screen is running, so it gets a thumbnail; slot 9
    // was saved before any screen existed.
    EachFrame([&] {
        if (m_player.WaitTexts().size() == 1 && expected.empty()) {
            GameSaves saves(*m_store, nullptr);
            ASSERT_TRUE(saves.SaveGame(8, u"絵あり"));
            expected = saves.Thumbnail(8);
        }
    });
    EXPECT_EQ(Play(".GRP ABC0000\n一\n\n"), 0);
    // Only the size of the saved thumbnail is checked here; its colours are checked through the
    // dialog below.
    ASSERT_EQ(expected.size(), 140u * 105u * 4u);
    GameSaves saves = Saves();
    SaveLoadDialog dialog(SaveDialogMode::Load, saves, -1);
    dialog.OnInit();
    // Row 7 is slot 8, the one with a picture; row 8 is slot 9, the one without.
    dialog.Select(save_dialog::kList, 7);
    const auto* picture = dialog.Control(save_dialog::kThumbnail);
    // Red, green, blue of the base colour, opaque.
    EXPECT_EQ(picture->pixels[0], (kBaseColour >> 16) & 0xFF);
    EXPECT_EQ(picture->pixels[1], (kBaseColour >> 8) & 0xFF);
    EXPECT_EQ(picture->pixels[2], kBaseColour & 0xFF);
    EXPECT_EQ(picture->pixels[3], 0xFF);
    dialog.Select(save_dialog::kList, 8);
    // Choosing the slot without a picture sets the thumbnail back to grey.
    EXPECT_EQ(picture->pixels[0], 0x80);
}

// --- in play ------------------------------------------------------------------------

TEST_F(SaveGameTest, TheThumbnailIsTheScreenScaledOrTheThumbPicture)
{
    // Four quadrants of their own colours.
    Data().dataFiles.push_back({u"QUA0000.png",
        kestrel::test::PicturePng(800, 600, 0xFF102030,
            {{400, 0, 800, 300, 0xFF405060}, {0, 300, 400, 600, 0xFF708090}, {400, 300, 800, 600, 0xFFA0B0C0}})});
    // fromScreen is made with no archive, so it comes from the screen; fromThumb is made with the
    // data folder as its archive.
    std::vector<std::uint8_t> fromScreen, fromThumb;
    EachFrame([&] {
        // Taken once, at the first wait, when the picture is on screen.
        if (m_player.WaitTexts().size() == 1 && fromScreen.empty())
            fromScreen = MakeThumbnail(nullptr, RunningScreen());
    });
    EXPECT_EQ(Play(".GRP QUA0000\n一\n\n"), 0);
    ASSERT_EQ(fromScreen.size(), 140u * 105u * 4u);
    auto pixel = [](const std::vector<std::uint8_t>& p, int x, int y) {
        // Rows are 140 pixels of 4 bytes each.
        const std::size_t at = (std::size_t(y) * 140 + std::size_t(x)) * 4;
        // Byte 2 becomes the highest of the three, so a picture painted 0xFF102030 reads back as
        // 0x102030.
        return std::uint32_t(p[at + 2]) << 16 | std::uint32_t(p[at + 1]) << 8 | p[at];
    };
    // Away from the edges, each quarter of the thumbnail is its quadrant.
    EXPECT_EQ(pixel(fromScreen, 35, 26), 0x102030u);
    EXPECT_EQ(pixel(fromScreen, 105, 26), 0x405060u);
    EXPECT_EQ(pixel(fromScreen, 35, 78), 0x708090u);
    EXPECT_EQ(pixel(fromScreen, 105, 78), 0xA0B0C0u);

    // With a thumb/ picture for the GRP name's first three letters, it is used.
    Data().dataFiles.push_back({u"thumb/QUA.png", kestrel::test::PicturePng(280, 210, 0xFFE01020)});
    // The first run's watchers are dropped so they do not run in the second run.
    m_watchers.clear();
    m_player.Reset();
    EachFrame([&] {
        if (m_player.WaitTexts().size() == 1 && fromThumb.empty()) {
            // The archive is the folder the data files are written to, where thumb/QUA.png now
            // lies.
            auto data = kestrel::ComPtr<kestrel::IArchive>::Adopt(
                kestrel::NewDirArchive(m_scratch.path() / "game" / "script" / "data"));
            fromThumb = MakeThumbnail(data.get(), RunningScreen());
        }
    });
    EXPECT_EQ(Play(".GRP QUA0000\n一\n\n"), 0);
    ASSERT_EQ(fromThumb.size(), 140u * 105u * 4u);
    EXPECT_EQ(pixel(fromThumb, 70, 50), 0xE01020u);
}

TEST_F(SaveGameTest, QuickSaveAndQuickLoadThroughTheWindowsButtonsAndPrompts)
{
    bool noticeShown = false;
    bool questionShown = false;
    EachFrame([&] {
        // The prompts' frames, half strength over the black screen.
        if (Pixel(110, 345) != 0 && Pixel(110, 345) != Pixel(110, 330))
            noticeShown = true;
        if (Pixel(110, 150) != 0)
            questionShown = true;
    });
    // The actions run one per wait, in this order.
    m_player.Then(m_player.ClickHere());                                // 一
    m_player.Then(m_player.Click(ButtonX(kButtonSave), kButtonRowY));    // quick save at 二
    m_player.Then(m_player.ClickHere());                                // the notice goes
    m_player.Then(m_player.Click(ButtonX(kButtonLoad), kButtonRowY));    // quick load
    m_player.Then(m_player.Click(kYesX, kAnswerY));                      // はい
    const std::string script = ".PST X = 1\n一\n\n.PST X = 2\n二\n\n.PST X = 3\n三\n\n";
    m_options.script = script;
    // The run ends with the value that asks for the quick save to be loaded, and the next
    // PlayWritten call is given that value.
    EXPECT_EQ(PlayWritten(), 90 + 2);
    EXPECT_TRUE(noticeShown);
    EXPECT_TRUE(questionShown);
    // The quick save was made at 二, page 1; the first page is page 0.
    EXPECT_EQ(Header(91)->resumePage, 1);

    // The next run loads slot 91: 二 again, with X as it was at its start.
    m_player.Reset();
    std::optional<std::int32_t> xAtFirstWait;
    m_watchers.clear();
    // Checked once, at the first wait of the loaded run.
    EachFrame([&] {
        if (m_player.WaitTexts().size() == 1 && !xAtFirstWait)
            xAtFirstWait = Variables().Value(u"X", 0);
    });
    EXPECT_EQ(PlayWritten(90 + 2), 0);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"二", u"三"}));
    EXPECT_EQ(xAtFirstWait, 2);
}

TEST_F(SaveGameTest, TheQuestionAnswersByKeysAndEscapeIsNo)
{
    namespace dik = kestrel::platform::dik;
    // Right lights はい, Enter takes it: the quick save loads. Escape is No.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        m_player.Reset();
        // Each round saves slot 91 again, so there is always a quick save to load.
        SaveSlot(91, 0, u"", 1);
        m_player.Then(m_player.Click(ButtonX(kButtonLoad), kButtonRowY));
        if (yes) {
            m_player.Then(m_player.Press(dik::Right));
            m_player.Then(m_player.Press(dik::Return));
        } else {
            m_player.Then(m_player.Press(dik::Escape));
            m_player.Then(m_player.MoveTo(400, 300));
        }
        // With Yes the run ends to load the quick save; with No it plays on to its end.
        EXPECT_EQ(Play("一\n\n"), yes ? 90 + 2 : 0);
    }
}

TEST_F(SaveGameTest, NoToTheLoadQuestionOrNoQuickSaveGoesOn)
{
    for (const bool saved : {false, true}) {
        m_player.Reset();
        m_player.Then(m_player.Click(ButtonX(kButtonLoad), kButtonRowY));
        // With no save yet, はい finds nothing to load; with the save, いいえ is clicked at x 400.
        m_player.Then(m_player.Click(saved ? 400 : kYesX, kAnswerY)); // いいえ, or はい with nothing to load
        m_player.Then(m_player.Click(400, 300));
        // The slot is saved after the actions are queued but before the run, so only the second
        // round has a quick save.
        if (saved)
            SaveSlot(91, 0, u"", 1);
        EXPECT_EQ(Play("一\n\n"), 0);
        EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一"}));
    }
}

TEST_F(SaveGameTest, ASaveOnTheFirstPageLoadsFromTheBeginning)
{
    m_player.Then(m_player.Click(ButtonX(kButtonSave), kButtonRowY));
    m_player.Then(m_player.Click(400, 300)); // the notice goes; later clicks go on
    EXPECT_EQ(Play(".PST X = 5\n最初\n\n二\n\n"), 0);
    EXPECT_EQ(Header(91)->resumePage, 0);
    m_player.Reset();
    // Cleared, so X can be 5 below only because the loaded run played the first page's .PST again.
    Variables().Clear();
    EXPECT_EQ(PlayWritten(90 + 2), 0);
    EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"最初", u"二"}));
    EXPECT_EQ(Variables().Value(u"X", 0), 5);
}

TEST_F(SaveGameTest, GlobalDataIsKeptAcrossPlays)
{
    EXPECT_EQ(Play(".SFS OPENING\n.GRP ABC0000\n一\n\n二\n\n"), 0);
    // A new program: nothing in memory.
    Game() = GameState{};
    m_player.Reset();
    std::vector<bool> skipShown;
    std::size_t seen = 0;
    EachFrame([&] {
        // Noted once for each new wait, with whether the skip button is shown then.
        if (m_player.WaitTexts().size() != seen) {
            seen = m_player.WaitTexts().size();
            skipShown.push_back(RunningScreen()->Buttons().IsShown(kButtonSkip));
        }
    });
    EXPECT_EQ(Play(".GRP XYZ0000\n一\n\n二\n\n三\n\n"), 0);
    // Pages 0 and 1 were read in the first play: the page after the first
    // break was read before, the later ones were not.
    EXPECT_EQ(skipShown, (std::vector<bool>{true, false, false}));
    save::StoreSession session(*m_store);
    EXPECT_EQ(save::DecodeNameList(m_store->ReadSceneList()), std::vector<std::u16string>{u"OPENING"});
    EXPECT_EQ(save::DecodeNameList(m_store->ReadAlbumList()), (std::vector<std::u16string>{u"ABC", u"XYZ"}));
    const save::CommonData common = save::DecodeCommon(m_store->ReadCommon(), save::CommonData{});
    session.Close();
    // Each page has one bit, from the top bit of each byte: page 0 is 0x80, page 1 0x40 and page 2
    // 0x20, together 0xE0. The same rule makes flag 9 byte 1's 0x40 later.
    EXPECT_EQ(common.flags[0], 0xE0); // pages 0, 1 and 2
    EXPECT_EQ(common.heroNames, DxDraw::Messages().heroNames);
}

TEST_F(SaveGameTest, ADamagedSaveFileIsKeptAsideOnceAndTheGamePlays)
{
    {
        // The file is replaced with text, so it can no longer be opened as a database.
        std::ofstream(m_store->File()) << "this is not a database";
    }
    EXPECT_EQ(Play("一\n\n"), 0);
    // The second play does not set the file aside again: only one box in all.
    EXPECT_EQ(Play("二\n\n"), 0);
    std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"セーブデータが壊れていたため、新しく作り直しました。"), std::u16string::npos);
    fs::path aside;
    // The damaged file is renamed with the prefix "save.dat.damaged-" and a suffix of its own, so
    // it is found by its prefix.
    for (const auto& entry : fs::directory_iterator(m_scratch.path())) {
        if (entry.path().filename().string().starts_with("save.dat.damaged-"))
            aside = entry.path();
    }
    ASSERT_FALSE(aside.empty());
    // The box says where the old file went, and SQLite's reason after it.
    EXPECT_NE(boxes[0].find(u"壊れたファイルは " + aside.u16string() + u" として残してあります。\n("),
        std::u16string::npos) << kestrel::Utf16ToUtf8(boxes[0]);
    EXPECT_EQ(kestrel::test::FileBytes(aside), "this is not a database");
    // The store's new file checks sound afterwards.
    EXPECT_EQ(m_store->CheckFile().state, save::FileState::Sound);
}

TEST_F(SaveGameTest, AHealthySaveFileThatCannotBeReadIsLeftAloneAndSavingIsOff)
{
    const fs::path file = m_scratch.path() / "save.dat";
    // A store with options of its own on the fixture's file, used for every case.
    m_store = std::make_unique<save::SaveStore>(file, save::StoreOptions{50});
    struct Case {
        const char* name;
        // Makes save.dat unreadable for the time of the returned objects.
        std::function<std::vector<std::shared_ptr<void>>()> block;
    };
    // Each case blocks the file in another way; the objects it returns hold the block, and it ends
    // when the last of them is destroyed.
    const Case cases[] = {
        {"locked by another program",
            [&] {
                auto other = std::make_shared<kestrel::ComPtr<save::SQLite3>>(
                    kestrel::ComPtr<save::SQLite3>::Adopt(new save::SQLite3));
                EXPECT_EQ((*other)->Open(file), save::kSqliteOk);
                // An exclusive transaction with a write in it holds the file's lock, so the store
                // cannot read it either.
                EXPECT_EQ((*other)->Execute("BEGIN EXCLUSIVE;"), save::kSqliteOk);
                EXPECT_EQ((*other)->Execute("UPDATE global SET value_text='x' WHERE id=1;"), save::kSqliteOk);
                return std::vector<std::shared_ptr<void>>{other};
            }},
        {"without permission to read it",
            [&] {
                // Root passes over file modes; this thread does not, meanwhile.
                auto binds = std::make_shared<kestrel::platform::posix::FileModesBind>();
                EXPECT_TRUE(binds->Holds());
                // The file's modes are set to none while modes lives, and the line after confirms
                // the file can no longer be opened.
                auto modes = std::make_shared<kestrel::test::ScopedModes>(file, fs::perms::none);
                EXPECT_FALSE(std::ifstream(file).is_open()) << "save.dat can still be read";
                return std::vector<std::shared_ptr<void>>{binds, modes};
            }},
        {"a folder in its place",
            [&] {
                const fs::path kept = m_scratch.path() / "kept";
                fs::rename(file, kept);
                fs::create_directory(file);
                // A shared_ptr holding null with a deleter: the deleter still runs when the last
                // copy goes, removing the folder and moving the file back.
                return std::vector<std::shared_ptr<void>>{std::shared_ptr<void>(nullptr, [=](void*) {
                    fs::remove(file);
                    fs::rename(kept, file);
                })};
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_platform.ClearMessageBoxLog();
        // Each case saves slot 3 while the file is not blocked, and it must read back unchanged at
        // the end.
        SaveSlot(3, 5, u"三番", 1);
        // The store's files as they were, to compare after the block ends.
        const kestrel::test::StoreFiles before = kestrel::test::ReadStoreFiles(file);
        {
            const std::vector<std::shared_ptr<void>> blocked = c.block();
            const kestrel::test::StoreFiles whileBlocked = kestrel::test::ReadStoreFiles(file);
            // The game plays on; a quick save is refused, saying why.
            m_player.Reset();
            m_player.Then(m_player.Click(ButtonX(kButtonSave), kButtonRowY));
            m_player.Then(m_player.Click(400, 300));
            EXPECT_EQ(Play("一\n\n二\n\n"), 0);
            EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"一", u"二"}));
            // So does the save dialog, which does not open.
            GameSaves saves = Saves();
            NameList scenes;
            saves.LoadGlobals(scenes);
            // Returns -1 without opening a dialog, as the empty dialog log shows.
            EXPECT_EQ(ShowSaveLoadDialog(SaveDialogMode::Save, saves), -1);
            EXPECT_TRUE(m_platform.DialogLog().empty());

            const std::vector<std::u16string> boxes = Boxes();
            // The boxes come in pairs: 0 and 2 say the file could not be opened and play goes on
            // without saving; 1 and 3 say a save could not be made.
            ASSERT_EQ(boxes.size(), 4u);
            for (const std::size_t at : {0u, 2u}) {
                EXPECT_TRUE(boxes[at].starts_with(u"セーブデータ: セーブデータを開けませんでした。(")) << at;
                EXPECT_TRUE(boxes[at].ends_with(u")\nファイルはそのままにして、今回はセーブせずにゲームを続けます。"));
                EXPECT_EQ(boxes[at].find(u"()"), std::u16string::npos); // a reason is given
            }
            for (const std::size_t at : {1u, 3u})
                EXPECT_TRUE(boxes[at].starts_with(u"エラー: セーブできませんでした。\nセーブデータを開けませんでした。("))
                    << kestrel::Utf16ToUtf8(boxes[at]);
            // Nothing was written to the file while it was blocked.
            EXPECT_EQ(kestrel::test::ReadStoreFiles(file), whileBlocked);
        }
        EXPECT_EQ(kestrel::test::ReadStoreFiles(file), before);
        // Only save.dat and game/ are in the scratch folder: no damaged copy was set aside.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_scratch.path()), fs::directory_iterator()), 2); // and game/
        EXPECT_EQ(Header(3)->resumePage, 5);
    }
}

TEST_F(SaveGameTest, ASlotLoadsAndPlaysFromAStoreThatCannotBeWritten)
{
    const fs::path folder = m_scratch.path() / "user";
    fs::create_directories(folder);
    // A store in a folder of its own, so the folder itself can be made read-only.
    m_store = std::make_unique<save::SaveStore>(folder / "save.dat");
    NameList scenes;
    Saves().LoadGlobals(scenes);
    SaveSlot(91, 1, u"", 5);
    Variables().Clear();
    m_options.script = "一\n\n二\n\n三\n\n";
    for (const bool readOnlyFolder : {false, true}) {
        SCOPED_TRACE(readOnlyFolder ? "a read-only folder" : "a read-only file");
        m_platform.ClearMessageBoxLog();
        const kestrel::test::StoreFiles before = kestrel::test::ReadStoreFiles(m_store->File());
        {
            kestrel::platform::posix::FileModesBind binds;
            ASSERT_TRUE(binds.Holds());
            // Either the file or its folder becomes read-only; the folder keeps execute so the
            // file can still be reached and read.
            kestrel::test::ScopedModes modes(readOnlyFolder ? folder : m_store->File(),
                readOnlyFolder ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
            // A write is attempted to confirm the store really cannot be written in this case.
            ASSERT_FALSE(std::ofstream(readOnlyFolder ? folder / "probe" : m_store->File(), std::ios::app).is_open())
                << "the store can still be written";

            // Quick load at the first page: the run ends to load slot 91, and
            // the global data it cannot write does not end the game.
            m_player.Reset();
            m_player.Then(m_player.Click(ButtonX(kButtonLoad), kButtonRowY));
            m_player.Then(m_player.Click(kYesX, kAnswerY));
            // The first run ends with the quick-load value even though its global data cannot be
            // written.
            EXPECT_EQ(PlayWritten(), 90 + 2);
            // The next run plays the slot: 二 and 三, with X as it was saved.
            m_player.Reset();
            EXPECT_EQ(PlayWritten(90 + 2), 0);
            EXPECT_EQ(m_player.WaitTexts(), (std::vector<std::u16string>{u"二", u"三"}));
            EXPECT_EQ(Variables().Value(u"X", 0), 5);
        }
        const std::vector<std::u16string> boxes = Boxes();
        // Two runs, so two boxes about the global data that could not be written.
        ASSERT_EQ(boxes.size(), 2u); // one for each run's end
        for (const std::u16string& box : boxes)
            EXPECT_TRUE(box.starts_with(u"エラー: セーブできませんでした。\n既読ページとシーン・CGの記録は、"
                                        u"次に書き込むときにもう一度書き込みます。\n("))
                << kestrel::Utf16ToUtf8(box);
        // The failed writes left the store's files as they were.
        EXPECT_EQ(kestrel::test::ReadStoreFiles(m_store->File()), before);
    }
}

TEST_F(SaveGameTest, GlobalDataThatCouldNotBeWrittenStaysInTheGameAndIsWrittenNextTime)
{
    // A store with options of its own on the fixture's file.
    m_store = std::make_unique<save::SaveStore>(m_scratch.path() / "save.dat", save::StoreOptions{50});
    GameSaves saves = Saves();
    NameList scenes;
    saves.LoadGlobals(scenes);
    auto blocker = kestrel::ComPtr<save::SQLite3>::Adopt(new save::SQLite3);
    ASSERT_EQ(blocker->Open(m_store->File()), save::kSqliteOk);
    // The lock is held from here until the ROLLBACK below, so each global write before it fails.
    ASSERT_EQ(blocker->Execute("BEGIN IMMEDIATE;"), save::kSqliteOk);

    // A run ends: the write fails, the player is told, the game goes on.
    Game().global.flags.Set(9);
    scenes.Add(u"FIRST");
    Game().album.Add(u"ABC");
    saves.SaveGlobals(scenes);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].starts_with(u"エラー: セーブできませんでした。\n既読ページとシーン・CGの記録は、"));
    // The next run starts from what the game holds, not from the file.
    NameList next;
    // The album in memory is cleared, yet loading brings ABC back: the loaded data comes from what
    // failed to be written, not from the file.
    Game().album.Clear();
    saves.LoadGlobals(next);
    EXPECT_EQ(next.Names(), std::vector<std::u16string>{u"FIRST"});
    EXPECT_EQ(Game().album.Names(), std::vector<std::u16string>{u"ABC"});
    EXPECT_TRUE(Game().global.flags.Test(9));
    // Still locked at its end: tried again, not told again.
    next.Add(u"SECOND");
    saves.SaveGlobals(next);
    // The second failure gives no new box: still one.
    EXPECT_EQ(Boxes().size(), 1u);

    // Once the file can be written, the next write puts it all there.
    blocker->Execute("ROLLBACK;");
    // With the lock gone, this write stores the scenes, album and flags held since the first
    // failure.
    saves.SaveGlobals(next);
    EXPECT_EQ(Boxes().size(), 1u);
    save::StoreSession session(*m_store);
    EXPECT_EQ(save::DecodeNameList(m_store->ReadSceneList()), (std::vector<std::u16string>{u"FIRST", u"SECOND"}));
    EXPECT_EQ(save::DecodeNameList(m_store->ReadAlbumList()), std::vector<std::u16string>{u"ABC"});
    EXPECT_EQ(save::DecodeCommon(m_store->ReadCommon(), save::CommonData{}).flags[1], 0x40);
    session.Close();
}

TEST_F(SaveGameTest, ASaveThatCannotBeWrittenTellsThePlayerAndChangesNothing)
{
    m_store = std::make_unique<save::SaveStore>(m_scratch.path() / "save.dat", save::StoreOptions{50});
    SaveSlot(91, 4, u"前のセーブ", 1);
    auto blocker = kestrel::ComPtr<save::SQLite3>::Adopt(new save::SQLite3);
    bool locked = false;
    EachFrame([&] {
        // Locked once, at the first wait, before the quick save is clicked.
        if (!locked && m_player.WaitTexts().size() == 1) {
            locked = true;
            ASSERT_EQ(blocker->Open(m_store->File()), save::kSqliteOk);
            ASSERT_EQ(blocker->Execute("BEGIN IMMEDIATE;"), save::kSqliteOk);
        }
    });
    m_player.Then(m_player.Click(ButtonX(kButtonSave), kButtonRowY));
    m_player.Then(m_player.Click(400, 300));
    // The store is locked from the first wait on; the end of the run cannot
    // write the global data either: the player is told, and the game goes on.
    EXPECT_EQ(Play("一\n\n"), 0);
    blocker->Execute("ROLLBACK;");
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].starts_with(u"エラー: セーブできませんでした。\n(")) << kestrel::Utf16ToUtf8(boxes[0]);
    EXPECT_TRUE(boxes[1].starts_with(u"エラー: セーブできませんでした。\n既読ページとシーン・CGの記録は、"))
        << kestrel::Utf16ToUtf8(boxes[1]);
    // The earlier quick save was left at page 4.
    EXPECT_EQ(Header(91)->resumePage, 4);
    // The failed save wrote to no other slot.
    EXPECT_FALSE(Header(92));
}

// --- the prompts -----------------------------------------------------------------

TEST_F(SaveGameTest, TheYesNoPromptAnswersWithTheMouseAndLeavesNothingBehind)
{
    LoadSystemArt();
    for (const auto& [x, expected] : {std::pair{kYesX, true}, {410, false}}) {
        const std::uint64_t start = kestrel::App().frames;
        // At 5 frames the mouse moves away from the answers and clicks at 6; at 8 it moves to the
        // answer and clicks at 10. x 320 is はい, and 410 answers no.
        Answers(At(5) + " mouse move 500 500\n" + At(6) + " mouse click left\n" + At(8) + " mouse move " +
                std::to_string(x) + " 210\n" + At(10) + " mouse click left\n");
        EXPECT_EQ(AskYesNo(u"ロードしてもよろしいですか？"), expected);
        // A click away from the answers did not count.
        EXPECT_GT(kestrel::App().frames - start, 8u);
        // The prompt removed everything it added to the screen.
        EXPECT_EQ(m_screen->ChildCount(), 0);
    }
}

TEST_F(SaveGameTest, TheNoticeLastsItsTimeOrUntilAClick)
{
    LoadSystemArt();
    std::uint64_t start = kestrel::App().frames;
    // A length of 1000 lasts exactly 60 frames when nothing clicks.
    ShowNotice(u"セーブしました", 1000);
    EXPECT_EQ(kestrel::App().frames - start, 60u);
    EXPECT_EQ(m_screen->ChildCount(), 0);

    start = kestrel::App().frames;
    // A click 10 frames in ends a notice of 2000 within 12 frames.
    Answers(At(10) + " mouse click left\n");
    ShowNotice(u"セーブしました", 2000);
    EXPECT_LE(kestrel::App().frames - start, 12u);
}

} // namespace
} // namespace TextScript::testing
