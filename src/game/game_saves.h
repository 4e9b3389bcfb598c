// The game's side of the save store: what a slot holds is taken from the
// game (the resume page, the scene records, a thumbnail of the screen, the
// page snapshot of the variables) and given back to it; the global data
// (read-page flags, hero names, the last saved slot, the scene and album
// lists) is read when a run starts and written when it ends.
//
// A save that cannot be written tells the player so and changes nothing; a
// damaged slot is listed as damaged and refused with a message; a save.dat
// the database proves damaged is kept aside once and a fresh store begins.
// A save.dat that cannot be read (locked, no permission, an I/O error) is
// left as it is: the player is told once, and saving and loading are off
// until the program ends. The global data never ends the game: a write that
// fails is reported, memory keeps the data, and the next write tries again.
#pragma once

#include "archive/archive.h"
#include "game/game_state.h"
#include "save/save_data.h"
#include "save/save_store.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TextScript {

class GameScreen;

enum class SlotState { Free, Saved, Damaged };

struct SlotListing {
    SlotState state = SlotState::Free;
    kestrel::save::SlotSummary summary;
};

class GameSaves {
public:
    GameSaves(kestrel::save::SaveStore& store, kestrel::IArchive* data);

    // At the start of a run: checks the file once, then reads the global
    // data into the game (creating the store and writing the current values
    // when there is none). When the file cannot be used, or the last write
    // did not reach it, the data the game holds stays. Never throws.
    void LoadGlobals(NameList& scenes);
    // At the end of a run; a failure is told once (until a write works
    // again) and the game goes on. Never throws.
    void SaveGlobals(const NameList& scenes);

    // Whether the store can be used in this program run.
    bool Available() const { return m_unavailable.empty(); }
    // When the store cannot be used: tells the player why `failed` (what
    // could not be done) and returns true.
    bool RefuseWhenUnavailable(std::u16string_view failed);

    // The current page into a slot (1-99) with its comment; false, after a
    // box telling the player, when it could not be written.
    bool SaveGame(std::int32_t slot, std::u16string_view comment);
    bool QuickSave();
    // The index (slot - 1) of the newest quick save, or -1.
    std::int32_t FindQuickSlot();
    // Whether the slot can be loaded; a damaged one is refused with a box.
    bool CheckLoadable(std::int32_t slot);
    // Puts the slot's page, scene records and variables in place for the
    // coming run; throws kestrel::ExceptionHandle when it cannot.
    void LoadGame(std::int32_t slot);

    // What the save and load dialog shows.
    std::vector<SlotListing> ListSlots();
    // The slot's thumbnail, 140 x 105 pixels (blue, green, red, T) top row
    // first, or empty.
    std::vector<std::uint8_t> Thumbnail(std::int32_t slot);
    // Code page 932, cut to 32 bytes; false after a box when it failed.
    bool SetComment(std::int32_t slot, std::string_view comment);
    bool DeleteSlot(std::int32_t slot);

    kestrel::save::SaveStore& Store() { return m_store; }

    // The header a save of the current state would write (for tests).
    kestrel::save::SlotHeader CurrentHeader(std::u16string_view comment);

private:
    // `what` for the debug output, `sentence` for the player.
    void ReportFailure(std::u16string_view what, std::u16string_view sentence, std::u16string_view reason);
    void CheckStore();
    // Saving and loading off for the rest of the program run.
    void TurnOff(std::u16string_view sentence, std::u16string_view reason);
    void ReadGlobals(NameList& scenes);
    // The scene and album lists the game holds between runs.
    void KeepGlobals(const NameList& scenes);
    void RestoreGlobals(NameList& scenes);

    kestrel::save::SaveStore& m_store;
    kestrel::IArchive* m_data;
    bool m_checked = false;
    // Why the store cannot be used (a Japanese sentence and the database's
    // reason), or empty.
    std::u16string m_unavailable;
    // The last write of the global data failed: the game's copy is newer.
    bool m_globalsUnwritten = false;
};

// The page a save keeps, shared by the slots on disk and the go-back ring:
// the resume page and the scene records (a header without comment, time or
// thumbnail), and the variables as the page began, encoded.
kestrel::save::SlotHeader CurrentPageHeader();
std::vector<std::uint8_t> CurrentPageVariables();
// Puts a page taken from a slot or from the ring in place for the coming run:
// its resume page, scene records and variables.
void ResumePage(const kestrel::save::SlotHeader& header, const std::vector<kestrel::save::VariableRecord>& variables);

// The thumbnail of a save: the "thumb/" picture of a GRP screen when the data
// has one, else the screen sprite's picture, scaled to 140 x 105; empty when
// there is neither.
std::vector<std::uint8_t> MakeThumbnail(kestrel::IArchive* data, const GameScreen* screen);

inline constexpr std::u16string_view kSaveFailed = u"セーブできませんでした。";
inline constexpr std::u16string_view kLoadFailed = u"ロードできませんでした。";
// The slot number, for a failed 修正 and 削除 in the save dialog.
inline constexpr std::u16string_view kCommentNotChanged = u"%d番のデータのコメントを変更できませんでした。";
inline constexpr std::u16string_view kSlotNotDeleted = u"%d番のデータを削除できませんでした。";

} // namespace TextScript
