/*
 * Runs the modal dialog for saving into or loading from a slot, made of a slot list, a thumbnail,
 * a comment edit and buttons. m_slots holds a snapshot of the store. Fill refreshes that snapshot
 * and the list rows, and every action that changes the store (rewriting a comment, saving,
 * deleting) refills afterwards. The list's value is the selected row index, which is always the
 * slot number minus one. SelectionChanged updates the buttons, the comment edit and the thumbnail;
 * the edit follows the selection only while the player has not typed. ShowSaveLoadDialog runs the
 * dialog, returns the chosen index, and records a finished save as the last saved slot.
 */
#include "game/save_dialog.h"

#include "core/cp932.h"
#include "core/format.h"
#include "core/report.h"
#include "save/save_data.h"
#include "shell/frame.h"

#include <tuple>
#include <utility>

namespace TextScript {

using kestrel::platform::ControlKind;
using kestrel::platform::DialogControl;
using kestrel::platform::MakeControl;
using kestrel::platform::Notification;
namespace ids = save_dialog;

namespace {

// The thumbnail size comes from the save format, so ShowThumbnail rejects a stored picture of any
// other byte count.
constexpr std::int32_t kThumbnailWidth = kestrel::save::kThumbnailWidth;
constexpr std::int32_t kThumbnailHeight = kestrel::save::kThumbnailHeight;

// A thumbnail-sized RGBA picture of mid grey (0x80 in each colour channel) at full alpha, shown
// whenever a slot has no usable picture.
std::vector<std::uint8_t> Grey()
{
    std::vector<std::uint8_t> pixels(std::size_t(kThumbnailWidth) * kThumbnailHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 0x80, pixels[i + 3] = 0xFF;
    return pixels;
}

// Compares the fields from year down to milliseconds, because tuple comparison is lexicographic:
// month 2 day 1 counts as later than month 1 day 31, whatever the hours are.
bool Earlier(const kestrel::save::SlotTime& a, const kestrel::save::SlotTime& b)
{
    const auto key = [](const kestrel::save::SlotTime& t) {
        return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
    };
    return key(a) < key(b);
}

// Shows a modal Yes/No question box owned by the main window; only the Yes answer returns true.
bool AskYesNoBox(std::u16string_view caption, std::u16string text)
{
    kestrel::MessageBoxRequest box;
    box.caption = caption;
    box.text = std::move(text);
    box.buttons = kestrel::MessageBoxButtons::YesNo;
    box.icon = kestrel::MessageBoxIcon::Question;
    box.owner = kestrel::MessageBoxOwner::MainWindow;
    return kestrel::ShowMessageBox(box) == kestrel::MessageBoxAnswer::Yes;
}

} // namespace

// Builds a fixed-width row so the columns line up under the heads added in the constructor; the
// marker is '>' only for the row the caller marks.
std::u16string SlotLine(std::int32_t slot, const SlotListing& listing, bool marked)
{
    const char16_t marker = marked ? u'>' : u' ';
    switch (listing.state) {
    case SlotState::Saved: {
        const kestrel::save::SlotTime& t = listing.summary.time;
        std::u16string comment = kestrel::Cp932ToUtf16(listing.summary.comment);
        // Short comments are padded to 30 characters so every saved row has the same width; for
        // example, a 12-character comment gets 18 spaces. Longer comments are not cut here.
        if (comment.size() < 30)
            comment.append(30 - comment.size(), u' ');
        return kestrel::Format(u"%c%02d %04d/%02d/%02d %02d:%02d:%02d %s ", marker, slot, t.year, t.month, t.day,
            t.hour, t.minute, t.second, comment);
    }
    case SlotState::Damaged:
        return kestrel::Format(u"%c%02d ???\?/?\?/?? ??:??:?? 壊れたデータ", marker, slot);
    case SlotState::Free:
    // Any state other than Saved or Damaged is drawn as a free slot.
    default:
        return kestrel::Format(u"%c%02d ----/--/-- --:--:-- --------------------------------", marker, slot);
    }
}

SaveLoadDialog::SaveLoadDialog(SaveDialogMode mode, GameSaves& saves, std::int32_t preselected)
    : Dialog(kSaveDialogId, mode == SaveDialogMode::Save ? u"セーブ" : u"ロード"),
      m_mode(mode),
      m_saves(saves),
      m_preselected(preselected)
{
    // The column heads stand over the columns of the list's lines.
    // (">01", "2026/12/31 23:59:59" and the 30 characters of the comment).
    struct Head {
        const char16_t* label;
        std::int32_t column;
        std::int32_t span;
    };
    // Each head's column and span match the row text: the slot is 3 wide at column 0, the time 19
    // wide at column 4, and the comment 30 wide at column 24. Every head except the first goes on
    // the same line as the one before.
    for (const Head& head : {Head{u"スロット", 0, 3}, Head{u"更新日時", 4, 19}, Head{u"コメント", 24, 30}}) {
        DialogControl text = MakeControl(0, ControlKind::Text, head.label, head.column != 0);
        text.column = head.column;
        text.columnSpan = head.span;
        Add(text);
    }
    DialogControl list = MakeControl(ids::kList, ControlKind::ListBox);
    // -1 means no row is selected until OnInit picks one.
    list.value = -1;
    Add(list);
    DialogControl thumbnail = MakeControl(ids::kThumbnail, ControlKind::Picture);
    Add(thumbnail);
    Add(MakeControl(0, ControlKind::Text, u"コメント入力"));
    DialogControl comment = MakeControl(ids::kComment, ControlKind::Edit);
    // The edit accepts up to 32 characters; CommentBytes later cuts the CP932 bytes to the
    // dialog's own limit.
    comment.maxLength = 32;
    Add(comment);
    // Only the load dialog gets the rewrite button, so Control(ids::kRewrite) is null when saving,
    // and SelectionChanged checks for that.
    if (mode == SaveDialogMode::Load)
        Add(MakeControl(ids::kRewrite, ControlKind::Button, u"修正"));
    // The last argument places the delete button beside the rewrite button, which exists only when
    // loading.
    Add(MakeControl(ids::kDelete, ControlKind::Button, u"削除(&D)", mode == SaveDialogMode::Load));
    DialogControl ok = MakeControl(kestrel::platform::kIdOk, ControlKind::Button,
        mode == SaveDialogMode::Save ? u"セーブ" : u"&OK");
    // As the default button, OK also receives Enter, which routes through Accept.
    ok.isDefault = true;
    Add(ok);
    Add(MakeControl(kestrel::platform::kIdCancel, ControlKind::Button, u"ｷｬﾝｾﾙ", true));
}

void SaveLoadDialog::OnInit()
{
    // The list must be filled before the selection is set, because FirstChoice reads m_slots.
    Fill();
    SetPicture(ids::kThumbnail, kThumbnailWidth, kThumbnailHeight, Grey());
    // The last saved index is used only when it lies within the slot count. Otherwise FirstChoice
    // picks the row, and its -1 leaves the dialog with no selection.
    const bool preselect = m_preselected >= 0 && m_preselected < kestrel::save::kSlotCount;
    Control(ids::kList)->value = preselect ? m_preselected : FirstChoice();
    SelectionChanged();
    // Cleared after setup, whatever focus notifications arrived during it, so the first Enter in
    // the load dialog loads instead of rewriting.
    m_editFocus = false;
}

void SaveLoadDialog::Fill()
{
    // Reads the store again, so the rows reflect saves, deletions and comment changes made since
    // the last fill; row i is slot i + 1.
    m_slots = m_saves.ListSlots();
    std::vector<std::u16string> lines;
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(m_slots.size()); ++index)
        lines.push_back(SlotLine(index + 1, m_slots[static_cast<std::size_t>(index)], index == m_preselected));
    Control(ids::kList)->items = std::move(lines);
}

std::int32_t SaveLoadDialog::FirstChoice() const
{
    // Without a last save, the row a player most likely wants: the first
    // free slot to save into, the newest save to load (none when there is
    // nothing to load).
    std::int32_t choice = -1;
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(m_slots.size()); ++index) {
        const SlotListing& slot = m_slots[static_cast<std::size_t>(index)];
        if (m_mode == SaveDialogMode::Save && slot.state == SlotState::Free)
            return index;
        // In load mode the loop keeps the newest Saved slot. A tie keeps the earlier row, because
        // Earlier is strict, and Damaged rows are never picked. For example, with slots 2 and 5
        // saved and 5 newer, the result is index 4. In save mode the result is the first free row,
        // or -1 when every slot is used.
        if (m_mode == SaveDialogMode::Load && slot.state == SlotState::Saved &&
            (choice < 0 || Earlier(m_slots[static_cast<std::size_t>(choice)].summary.time, slot.summary.time)))
            choice = index;
    }
    return choice;
}

std::int32_t SaveLoadDialog::Selected() const
{
    const DialogControl* list = Control(ids::kList);
    // Any out-of-range value, including -1 for no selection, reads as -1, so callers only need to
    // test for a negative index.
    return list && list->value >= 0 && list->value < static_cast<std::int32_t>(m_slots.size()) ? list->value : -1;
}

SlotState SaveLoadDialog::StateOf(std::int32_t index) const
{
    // An index outside the list reads as Free, which every caller treats as nothing to act on.
    return index >= 0 && index < static_cast<std::int32_t>(m_slots.size()) ? m_slots[static_cast<std::size_t>(index)].state
                                                                            : SlotState::Free;
}

std::string SaveLoadDialog::CommentBytes() const
{
    // The edit's UTF-16 text is converted to CP932 and cut to the dialog limit, giving the byte
    // form in which the save format keeps comments.
    return kestrel::save::CutCp932(kestrel::Utf16ToCp932(Control(ids::kComment)->text),
        kestrel::save::kCommentDialogLimit);
}

void SaveLoadDialog::ShowThumbnail(std::int32_t slot)
{
    // Slot numbers start at 1. Passing 0 asks for no thumbnail and gets the grey picture, as does
    // stored data of the wrong size, for example an empty result.
    std::vector<std::uint8_t> stored = slot > 0 ? m_saves.Thumbnail(slot) : std::vector<std::uint8_t>{};
    if (stored.size() != std::size_t(kThumbnailWidth) * kThumbnailHeight * 4) {
        SetPicture(ids::kThumbnail, kThumbnailWidth, kThumbnailHeight, Grey());
        return;
    }
    // Blue, green, red and T become red, green, blue and an opaque alpha.
    for (std::size_t i = 0; i < stored.size(); i += 4) {
        // Swapping bytes 0 and 2 of each pixel turns the stored blue-first order into red-first;
        // the fourth byte becomes 0xFF whatever it held.
        std::swap(stored[i], stored[i + 2]);
        stored[i + 3] = 0xFF;
    }
    SetPicture(ids::kThumbnail, kThumbnailWidth, kThumbnailHeight, std::move(stored));
}

void SaveLoadDialog::SelectionChanged()
{
    const std::int32_t index = Selected();
    // With no selection nothing is updated: the buttons, the edit and the thumbnail keep their
    // last state.
    if (index < 0)
        return;
    const SlotState state = StateOf(index);
    const bool exists = state != SlotState::Free;
    const std::u16string comment = state == SlotState::Saved
        ? kestrel::Cp932ToUtf16(m_slots[static_cast<std::size_t>(index)].summary.comment)
        : std::u16string();
    if (m_mode == SaveDialogMode::Load) {
        // When loading, OK, rewrite and delete are enabled only for a saved or damaged slot; the
        // save dialog never changes their state here.
        for (std::int32_t id : {kestrel::platform::kIdOk, ids::kRewrite, ids::kDelete}) {
            if (DialogControl* control = Control(id))
                control->enabled = exists;
        }
    }
    // What the player typed stays until it is used; only an untouched edit
    // follows the selection.
    if (!m_typed)
        Control(ids::kComment)->text = comment;
    // Free slots show the grey picture; damaged slots still try their stored thumbnail.
    ShowThumbnail(exists ? index + 1 : 0);
}

void SaveLoadDialog::Rewrite()
{
    const std::int32_t index = Selected();
    if (index < 0)
        return;
    // After a failure the store is as it was, and so are the list and the
    // selection (the store may still be held by another program, so it is
    // not read again); the edit keeps what the player typed, to try again.
    if (!m_saves.SetComment(index + 1, CommentBytes()))
        return;
    // On success the store is read again and the same row reselected. m_typed is cleared so that
    // the edit follows the selection again and shows the comment just stored.
    Fill();
    Control(ids::kList)->value = index;
    m_typed = false;
    SelectionChanged();
}

void SaveLoadDialog::Finish(std::int32_t index)
{
    // The index is stored before the dialog ends; Chosen reports it only when the result is OK.
    m_chosen = index;
    EndDialog(kestrel::platform::kIdOk);
}

void SaveLoadDialog::Accept()
{
    const std::int32_t index = Selected();
    if (m_mode == SaveDialogMode::Load) {
        // m_editFocus is set only in load mode, so this branch is never taken when saving.
        if (m_editFocus) {
            // Enter while typing a comment keeps it, and does not load.
            Rewrite();
            m_editFocus = false;
            return;
        }
        // Loading needs a non-free slot that the store also reports as loadable; otherwise the
        // dialog stays open.
        if (index >= 0 && StateOf(index) != SlotState::Free && m_saves.CheckLoadable(index + 1))
            Finish(index);
        return;
    }
    if (index < 0)
        return;
    // Overwriting a saved or damaged slot needs a Yes; a free slot is saved without asking.
    if (StateOf(index) != SlotState::Free &&
        !AskYesNoBox(u"上書き", kestrel::Format(u"%d番のデータに上書きしてもよろしいですか？", index + 1)))
        return;
    // The comment goes back to UTF-16 after the CP932 cut, so what is saved matches what the list
    // will show.
    if (m_saves.SaveGame(index + 1, kestrel::Cp932ToUtf16(CommentBytes()))) {
        Finish(index);
        return;
    }
    // The save failed and said so; the list shows what the store holds.
    Fill();
    // The row is reselected after the refill. SelectionChanged is not called, so the edit keeps
    // the player's text.
    Control(ids::kList)->value = index;
}

void SaveLoadDialog::OnCommand(std::int32_t controlId, Notification notification)
{
    switch (controlId) {
    case ids::kList:
        if (notification == Notification::SelectionChanged) {
            SelectionChanged();
        } else if (notification == Notification::DoubleClicked && m_mode == SaveDialogMode::Load) {
            const std::int32_t index = Selected();
            if (index >= 0 && StateOf(index) != SlotState::Free && m_saves.CheckLoadable(index + 1))
                Finish(index);
        }
        return;
    case ids::kComment:
        if (notification == Notification::TextChanged)
            m_typed = !Control(ids::kComment)->text.empty();
        if (m_mode == SaveDialogMode::Load && notification == Notification::FocusGained)
            m_editFocus = true;
        else if (m_mode == SaveDialogMode::Load && notification == Notification::FocusLost)
            m_editFocus = false;
        return;
    case ids::kRewrite:
        if (notification == Notification::Clicked)
            Rewrite();
        return;
    case ids::kDelete: {
        const std::int32_t index = Selected();
        // Only a click on a selected, non-free slot goes on to the question.
        if (notification != Notification::Clicked || index < 0 || StateOf(index) == SlotState::Free)
            return;
        if (!AskYesNoBox(u"削除", kestrel::Format(u"%d番のデータを削除してもよろしいですか？", index + 1)))
            return;
        // A slot that could not be deleted stays listed and selected.
        if (!m_saves.DeleteSlot(index + 1))
            return;
        // After a deletion the list is refilled and left with no selection.
        Fill();
        Control(ids::kList)->value = -1;
        return;
    }
    case kestrel::platform::kIdOk:
        if (notification == Notification::Clicked)
            Accept();
        return;
    case kestrel::platform::kIdCancel:
        if (notification == Notification::Clicked) {
            // Cancel clears the choice; Chosen would report -1 anyway, because the result is not
            // OK.
            m_chosen = -1;
            EndDialog(kestrel::platform::kIdCancel);
        }
        return;
    default:
        return;
    }
}

std::int32_t ShowSaveLoadDialog(SaveDialogMode mode, GameSaves& saves)
{
    // Without a platform no dialog can be shown, and -1 reads as nothing chosen.
    if (!kestrel::App().platform)
        return -1;
    // A store that could not be read at the start lists nothing true: the
    // player is told why instead.
    if (saves.RefuseWhenUnavailable(mode == SaveDialogMode::Save ? kSaveFailed : kLoadFailed))
        return -1;
    // The last saved slot both preselects and marks its row; a negative or out-of-range value
    // leaves the pick to FirstChoice.
    SaveLoadDialog dialog(mode, saves, Game().global.lastSavedSlot);
    kestrel::RunDialog(dialog);
    const std::int32_t chosen = dialog.Chosen();
    // Only a finished save updates the last saved slot; a load leaves it unchanged.
    if (mode == SaveDialogMode::Save && chosen != -1)
        Game().global.lastSavedSlot = chosen;
    return chosen;
}

} // namespace TextScript
