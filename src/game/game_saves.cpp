/*
 * Connects the game to the save store, which holds the global data and numbered slots. The global
 * data is the flags, hero names, last slot and the scene and album lists; each slot holds a page
 * header and the page's variables. Each store access runs inside a StoreSession that is closed
 * before its results are used. If the file cannot be opened, read or created, GameSaves switches
 * saving off for the run, keeps the lists in Game().global and refuses saves with a box. A failed
 * write of the global data is retried on the next write instead. The file check happens only on
 * the first LoadGlobals.
 */
#include "game/game_saves.h"

#include "core/cp932.h"
#include "core/exception.h"
#include "core/format.h"
#include "core/report.h"
#include "dxdraw/picture/picture.h"
#include "game/game_group.h"
#include "message/message_view.h"
#include "script/runtime.h"
#include "script/variables.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace TextScript {

namespace save = kestrel::save;

namespace {

save::SlotTime LocalTime()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the local calendar fields. tm_year counts from 1900 and tm_mon from 0,
    // hence the corrections, while tm_wday stays 0 for Sunday.
    localtime_r(&seconds, &local);
    // The milliseconds are the remainder of the epoch count, from 0 to 999.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint16_t>(local.tm_mon + 1),
        static_cast<std::uint16_t>(local.tm_wday), static_cast<std::uint16_t>(local.tm_mday),
        static_cast<std::uint16_t>(local.tm_hour), static_cast<std::uint16_t>(local.tm_min),
        static_cast<std::uint16_t>(local.tm_sec), static_cast<std::uint16_t>(milliseconds)};
}

save::SceneRecordData ToData(const SceneRecord& record)
{
    return {record.kind, record.name};
}

SceneRecord FromData(const save::SceneRecordData& record)
{
    return {record.kind, record.name};
}

void ShowBox(std::u16string_view caption, std::u16string_view text)
{
    kestrel::MessageBoxRequest box;
    box.caption = caption;
    box.text = text;
    box.icon = kestrel::MessageBoxIcon::Warning;
    box.owner = kestrel::MessageBoxOwner::MainWindow;
    kestrel::ShowMessageBox(box);
}

const GameScreen* RunningScreen()
{
    // Null when no game group runs; the thumbnail then relies on a prepared picture alone.
    const auto* group = dynamic_cast<const ScriptStateGroup_App*>(Globals().runningGroup);
    return group ? group->Screen() : nullptr;
}

save::CommonData CurrentCommon()
{
    save::CommonData common;
    common.lastSavedSlot = Game().global.lastSavedSlot;
    common.heroNames = DxDraw::Messages().heroNames;
    common.flags = Game().global.flags.Bytes();
    return common;
}

} // namespace

std::vector<std::uint8_t> MakeThumbnail(kestrel::IArchive* data, const GameScreen* screen)
{
    DxDraw::SurfacePtr picture;
    const SceneRecord& shown = Game().scenes.screen;
    // A screen that shows a grp picture uses a prepared thumbnail named by the first three
    // characters of the picture's name; for example, "abc12" looks for thumb/abc.tif or
    // thumb/abc.png.
    if (data && shown.kind == kScreenGrp) {
        const std::u16string prefix = shown.name.substr(0, 3);
        if (data->Exists(u"thumb/" + prefix + u".tif") || data->Exists(u"thumb/" + prefix + u".png"))
            picture.reset(DxDraw::LoadPicture(*data, u"thumb/" + prefix, DxDraw::MissingPicture::Allowed));
    }
    DxDraw::DxImage* source = picture.get();
    // Without a prepared picture, the current screen sprite is shrunk instead.
    if (!source && screen)
        source = &screen->ScreenSprite();
    // No source, or a source without area, gives an empty thumbnail instead of failing the save.
    if (!source || source->Width() <= 0 || source->AbsHeight() <= 0)
        return {};
    DxDraw::SurfacePtr small(DxDraw::CreateSurface(32));
    if (!small || !small->Create(save::kThumbnailWidth, save::kThumbnailHeight))
        return {};
    // The whole source is stretched to the thumbnail size, whatever its aspect ratio.
    small->StretchBlt({0, 0, save::kThumbnailWidth, save::kThumbnailHeight}, source,
        {0, 0, source->Width(), source->AbsHeight()});
    std::vector<std::uint8_t> pixels(save::kThumbnailPixelBytes);
    const std::size_t row = std::size_t(save::kThumbnailWidth) * 4;
    // Rows are copied one at a time through PixelAddress, so the result is packed at width times 4
    // bytes per row, whatever row stride the surface uses.
    for (std::int32_t y = 0; y < save::kThumbnailHeight; ++y)
        std::memcpy(&pixels[std::size_t(y) * row], small->PixelAddress(0, y), row);
    return pixels;
}

GameSaves::GameSaves(save::SaveStore& store, kestrel::IArchive* data) : m_store(store), m_data(data) {}

void GameSaves::ReportFailure(std::u16string_view what, std::u16string_view sentence, std::u16string_view reason)
{
    // The debug line gets the English operation name; the player sees the sentence with the reason
    // in parentheses.
    kestrel::DebugOutput(kestrel::Format(u"save: %s failed: %s", what, reason));
    ShowBox(u"エラー", kestrel::Format(u"%s\n(%s)", sentence, reason));
}

// --- global data ----------------------------------------------------------------

void GameSaves::CheckStore()
{
    const save::FileCheck check = m_store.CheckFile();
    // A file that was moved aside is replaced by a new one, and saving goes on; only a file that
    // cannot be opened turns saving off.
    if (check.state == save::FileState::MovedAside) {
        ShowBox(u"セーブデータ",
            kestrel::Format(u"セーブデータが壊れていたため、新しく作り直しました。\n壊れたファイルは %s として残してあります。\n(%s)",
                check.movedTo.u16string(), check.reason));
    } else if (check.state == save::FileState::Unavailable) {
        TurnOff(u"セーブデータを開けませんでした。", check.reason);
    }
}

void GameSaves::TurnOff(std::u16string_view sentence, std::u16string_view reason)
{
    // The store's own texts end with a line break.
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u' '))
        reason.remove_suffix(1);
    // This text is what RefuseWhenUnavailable shows under each refused operation.
    m_unavailable = kestrel::Format(u"%s(%s)", sentence, reason);
    kestrel::DebugOutput(kestrel::Format(u"save: the store is off for this run: %s", reason));
    ShowBox(u"セーブデータ",
        kestrel::Format(u"%s\nファイルはそのままにして、今回はセーブせずにゲームを続けます。", m_unavailable));
}

bool GameSaves::RefuseWhenUnavailable(std::u16string_view failed)
{
    if (Available())
        return false;
    ShowBox(u"エラー", kestrel::Format(u"%s\n%s", failed, m_unavailable));
    return true;
}

void GameSaves::KeepGlobals(const NameList& scenes)
{
    Game().global.scenes = scenes.Names();
    Game().global.album = Game().album.Names();
}

void GameSaves::RestoreGlobals(NameList& scenes)
{
    scenes.Assign(Game().global.scenes);
    Game().album.Assign(Game().global.album);
}

void GameSaves::LoadGlobals(NameList& scenes)
{
    // The file check runs only on the first call.
    if (!m_checked) {
        m_checked = true;
        CheckStore();
    }
    // The flags, names and last slot stay in the game between runs; the
    // lists come back from the game's copy.
    if (!Available() || m_globalsUnwritten) {
        // After a failed global write the file is behind memory, so reading it back would lose the
        // newer lists; the in-memory copy is used instead.
        RestoreGlobals(scenes);
        return;
    }
    const bool exists = m_store.FileExists();
    try {
        if (exists) {
            ReadGlobals(scenes);
            return;
        }
        // A missing file gets its schema created in a session of its own. The SaveGlobals call
        // below then writes the current globals as its first contents.
        save::StoreSession session(m_store);
        m_store.CreateSchema();
        session.Close();
    } catch (const kestrel::ExceptionHandle& error) {
        // A failure here turns saving off for the whole run, with a sentence that tells a failed
        // read from a failed creation.
        TurnOff(exists ? u"セーブデータを読めませんでした。" : u"セーブデータを作れませんでした。", error.Message());
        RestoreGlobals(scenes);
        return;
    }
    SaveGlobals(scenes);
}

void GameSaves::ReadGlobals(NameList& scenes)
{
    save::StoreSession session(m_store);
    // DecodeCommon receives the game's current values along with the stored bytes.
    const save::CommonData common = save::DecodeCommon(m_store.ReadCommon(), CurrentCommon());
    std::vector<std::vector<std::u16string>> lists;
    // The braced list fixes the order: lists[0] is the scene list and lists[1] is the album list.
    for (const std::vector<std::uint8_t>& blob : {m_store.ReadSceneList(), m_store.ReadAlbumList()}) {
        std::optional<std::vector<std::u16string>> names = save::DecodeNameList(blob);
        // A damaged list does not fail the read. It is read as empty, and only a debug line
        // reports it.
        if (!names)
            kestrel::DebugOutput(u"save: a stored list is damaged; it is read as empty");
        lists.push_back(names ? std::move(*names) : std::vector<std::u16string>{});
    }
    session.Close();
    // Only a whole read reaches the game.
    Game().global.lastSavedSlot = common.lastSavedSlot;
    Game().global.flags.Bytes() = common.flags;
    DxDraw::Messages().heroNames = common.heroNames;
    // Names are added to whatever the lists already hold; nothing is cleared first.
    for (const std::u16string& name : lists[0])
        scenes.Add(name);
    for (const std::u16string& name : lists[1])
        Game().album.Add(name);
    // The in-memory copy is updated to the merged lists, so a later switch-off restores them.
    KeepGlobals(scenes);
}

void GameSaves::SaveGlobals(const NameList& scenes)
{
    // The in-memory copy is taken first, so it is current even when the store is off or the write
    // fails.
    KeepGlobals(scenes);
    // Off: the file is never written (it could not even be read).
    if (!Available())
        return;
    try {
        save::StoreSession session(m_store);
        m_store.WriteCommon(save::EncodeCommon(CurrentCommon()));
        m_store.WriteSceneList(save::EncodeNameList(scenes.Names()));
        m_store.WriteAlbumList(save::EncodeNameList(Game().album.Names()));
        session.Close();
        m_globalsUnwritten = false;
    } catch (const kestrel::ExceptionHandle& error) {
        // Told once; every later write tries again until one works.
        if (!m_globalsUnwritten) {
            kestrel::DebugOutput(kestrel::Format(u"save: writing the global data failed: %s", error.Message()));
            ShowBox(u"エラー",
                kestrel::Format(u"%s\n既読ページとシーン・CGの記録は、次に書き込むときにもう一度書き込みます。\n(%s)",
                    kSaveFailed, error.Message()));
        }
        m_globalsUnwritten = true;
    }
}

// --- slots ------------------------------------------------------------------------

save::SlotHeader CurrentPageHeader()
{
    save::SlotHeader header;
    // The header describes the current page: where to resume, and the five scene records in the
    // order ResumePage reads them back.
    header.resumePage = Globals().currentPage;
    const SceneRecordSet& scenes = Game().scenes;
    header.scenes = {ToData(scenes.screen), ToData(scenes.overlay), ToData(scenes.music), ToData(scenes.effect1),
        ToData(scenes.effect2)};
    return header;
}

std::vector<std::uint8_t> CurrentPageVariables()
{
    std::vector<save::VariableRecord> records;
    // Variables come from the page snapshot, not from the live table, so a slot holds the values
    // from the page's start. Only entries of type 0 are stored.
    PageSnapshot().ForEach([&](const VariableEntry& entry) {
        if (entry.type == 0)
            records.push_back({entry.name, entry.value});
    });
    return save::EncodeVariables(records);
}

void ResumePage(const save::SlotHeader& header, const std::vector<save::VariableRecord>& variables)
{
    // Page 0 is the one before the first page break: a save made there
    // starts from the beginning (no page node carries the number 0).
    Globals().startPage = header.resumePage == 0 ? -1 : header.resumePage;
    Game().scenes = {FromData(header.scenes[0]), FromData(header.scenes[1]), FromData(header.scenes[2]),
        FromData(header.scenes[3]), FromData(header.scenes[4])};
    VariableTable& table = Variables();
    // The live table is emptied first, so any variable missing from the slot is gone after a load.
    table.Clear();
    for (const save::VariableRecord& variable : variables)
        table.SetOrCreate(variable.name, variable.value);
    // Taking the snapshot again makes a save made right after the load store the loaded values.
    TextScript::Snapshot();
}

save::SlotHeader GameSaves::CurrentHeader(std::u16string_view comment)
{
    save::SlotHeader header = CurrentPageHeader();
    // The comment is stored as CP932 bytes.
    header.comment = kestrel::Utf16ToCp932(comment);
    header.time = LocalTime();
    header.thumbnail = MakeThumbnail(m_data, RunningScreen());
    return header;
}

bool GameSaves::SaveGame(std::int32_t slot, std::u16string_view comment)
{
    // While saving is off, the player gets the refusal box and the call returns false.
    if (RefuseWhenUnavailable(kSaveFailed))
        return false;
    try {
        m_store.WriteSlot(slot, save::EncodeHeader(CurrentHeader(comment)), CurrentPageVariables());
        return true;
    } catch (const kestrel::ExceptionHandle& error) {
        ReportFailure(u"saving", kSaveFailed, error.Message());
        return false;
    }
}

bool GameSaves::QuickSave()
{
    if (RefuseWhenUnavailable(kSaveFailed))
        return false;
    try {
        // A quick save carries an empty comment.
        m_store.QuickSave(save::EncodeHeader(CurrentHeader(u"")), CurrentPageVariables());
        return true;
    } catch (const kestrel::ExceptionHandle& error) {
        ReportFailure(u"quick saving", kSaveFailed, error.Message());
        return false;
    }
}

std::int32_t GameSaves::FindQuickSlot()
{
    // -1 means saving is off. Store errors here are not caught and reach the caller.
    if (RefuseWhenUnavailable(kLoadFailed))
        return -1;
    save::StoreSession session(m_store);
    const std::int32_t index = m_store.FindQuickSlot();
    session.Close();
    return index;
}

bool GameSaves::CheckLoadable(std::int32_t slot)
{
    bool sound = false;
    {
        save::StoreSession session(m_store);
        // A missing slot counts as damaged and gets the same box.
        if (m_store.SlotExists(slot)) {
            sound = save::DecodeHeader(m_store.ReadHeader(slot)).has_value() &&
                    save::DecodeVariables(m_store.ReadValueData(slot)).has_value();
        }
        // The session closes before the box appears, so the store is not held open while the box
        // waits for the player.
        session.Close();
    }
    if (!sound)
        ShowBox(u"ロード", kestrel::Format(u"%d番のデータは壊れているため、ロードできません。", slot));
    return sound;
}

void GameSaves::LoadGame(std::int32_t slot)
{
    save::StoreSession session(m_store);
    const std::optional<save::SlotHeader> header = save::DecodeHeader(m_store.ReadHeader(slot));
    // The variables are read only when the header decoded.
    const std::optional<std::vector<save::VariableRecord>> variables =
        header ? save::DecodeVariables(m_store.ReadValueData(slot)) : std::nullopt;
    session.Close();
    if (!header || !variables)
        kestrel::ThrowException(save::kErrorSource, u"%d番のデータは壊れているため、ロードできません。", slot);

    ResumePage(*header, *variables);
    // The history is cleared only after the page has resumed, so a throw from a damaged slot
    // leaves it untouched.
    Game().history.Clear();
}

// --- the dialog's operations -----------------------------------------------------

std::vector<SlotListing> GameSaves::ListSlots()
{
    std::vector<SlotListing> slots(save::kSlotCount);
    save::StoreSession session(m_store);
    // Slot numbers start at 1 and map to index slot - 1; a missing slot keeps its default listing.
    for (std::int32_t slot = 1; slot <= save::kSlotCount; ++slot) {
        SlotListing& listing = slots[static_cast<std::size_t>(slot - 1)];
        if (!m_store.SlotExists(slot))
            continue;
        const std::optional<save::SlotSummary> summary = save::DecodeSummary(m_store.ReadHeader(slot));
        // A slot whose header summary does not decode is listed as damaged.
        listing.state = summary ? SlotState::Saved : SlotState::Damaged;
        if (summary)
            listing.summary = *summary;
    }
    session.Close();
    return slots;
}

std::vector<std::uint8_t> GameSaves::Thumbnail(std::int32_t slot)
{
    save::StoreSession session(m_store);
    std::vector<std::uint8_t> pixels;
    // A missing slot gives an empty pixel vector.
    if (m_store.SlotExists(slot))
        pixels = save::DecodeThumbnail(m_store.ReadHeader(slot));
    session.Close();
    return pixels;
}

bool GameSaves::SetComment(std::int32_t slot, std::string_view comment)
{
    try {
        save::StoreSession session(m_store);
        m_store.SetComment(slot, comment);
        session.Close();
        return true;
    } catch (const kestrel::ExceptionHandle& error) {
        // The sentence is formatted with the slot number, and the store's message becomes the
        // reason.
        ReportFailure(u"changing a comment", kestrel::Format(kCommentNotChanged, slot), error.Message());
        return false;
    }
}

bool GameSaves::DeleteSlot(std::int32_t slot)
{
    try {
        save::StoreSession session(m_store);
        m_store.DeleteSlot(slot);
        session.Close();
        return true;
    } catch (const kestrel::ExceptionHandle& error) {
        // As with a comment change, a failed delete shows the slot's sentence and returns false
        // rather than throwing.
        ReportFailure(u"deleting", kestrel::Format(kSlotNotDeleted, slot), error.Message());
        return false;
    }
}

} // namespace TextScript
