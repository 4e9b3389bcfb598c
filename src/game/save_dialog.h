// The save and load dialog (dialog 110): the 99 slots with their date, time
// and comment, the thumbnail of the selected slot, the comment edit, and the
// questions before overwriting or deleting.
#pragma once

#include "game/game_saves.h"
#include "platform/dialog_model.h"

#include <cstdint>
#include <string>

namespace TextScript {

enum class SaveDialogMode : std::int32_t { Save = 0, Load = 1 };

inline constexpr std::int32_t kSaveDialogId = 110;
namespace save_dialog {
inline constexpr std::int32_t kList = 1021;
inline constexpr std::int32_t kComment = 1023;
inline constexpr std::int32_t kRewrite = 1024;
inline constexpr std::int32_t kDelete = 1025;
inline constexpr std::int32_t kThumbnail = 1058;
} // namespace save_dialog

// One line of the list: marker, slot number, time stamp and comment, or the
// free (or damaged) form.
std::u16string SlotLine(std::int32_t slot, const SlotListing& listing, bool marked);

class SaveLoadDialog final : public kestrel::platform::Dialog {
public:
    SaveLoadDialog(SaveDialogMode mode, GameSaves& saves, std::int32_t preselected);

    void OnInit() override;
    void OnCommand(std::int32_t controlId, kestrel::platform::Notification notification) override;

    // The chosen index (slot - 1), or -1.
    std::int32_t Chosen() const { return Result() == kestrel::platform::kIdOk ? m_chosen : -1; }

private:
    void Fill();
    void SelectionChanged();
    std::int32_t FirstChoice() const;
    std::int32_t Selected() const;
    SlotState StateOf(std::int32_t index) const;
    std::string CommentBytes() const;
    void Rewrite();
    void Accept();
    void Finish(std::int32_t index);
    void ShowThumbnail(std::int32_t slot);

    SaveDialogMode m_mode;
    GameSaves& m_saves;
    std::int32_t m_preselected;
    std::vector<SlotListing> m_slots;
    bool m_editFocus = false;
    bool m_typed = false; // the comment edit holds what the player typed
    std::int32_t m_chosen = -1;
};

// Runs the dialog over the game; the chosen index or -1. A save made through
// it becomes the last saved slot. When the store cannot be used this run, a
// box says why and the dialog does not open.
std::int32_t ShowSaveLoadDialog(SaveDialogMode mode, GameSaves& saves);

} // namespace TextScript
