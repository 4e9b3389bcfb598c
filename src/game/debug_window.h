// The debug window (dialog 117) for scenario writers: where the script
// stands (the line, what is shown and playing), a variable's value to read
// and change, the lists of variables and scenes, and a jump to a label at
// the next page break or menu.
#pragma once

#include "platform/dialog_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TextScript {

class ScriptStateGroup_App;

namespace debug_window {
inline constexpr std::int32_t kDialogId = 117;
inline constexpr std::int32_t kListDialogId = 118;
inline constexpr std::int32_t kVariableName = 1063;
inline constexpr std::int32_t kValue = 1064;
inline constexpr std::int32_t kShow = 1065;
inline constexpr std::int32_t kChange = 1066;
inline constexpr std::int32_t kLabel = 1067;
inline constexpr std::int32_t kJump = 1068;
inline constexpr std::int32_t kChr = 1069;
inline constexpr std::int32_t kGrp = 1070;
inline constexpr std::int32_t kWav = 1071;
inline constexpr std::int32_t kS1 = 1072;
inline constexpr std::int32_t kS2 = 1073;
inline constexpr std::int32_t kVariableList = 1074;
inline constexpr std::int32_t kChl = 1075;
inline constexpr std::int32_t kSceneList = 1076;
inline constexpr std::int32_t kLine = 1077;
inline constexpr std::int32_t kList = 1071; // in the list dialog
} // namespace debug_window

// What the window shows in one of its page-information fields.
std::u16string DebugLabel(ScriptStateGroup_App& group, std::int32_t id);

// The lines of the two list dialogs: every variable in table order as
// "%8s : %d", and every name of the scene list.
std::vector<std::u16string> VariableListLines();
std::vector<std::u16string> SceneListLines(ScriptStateGroup_App& group);

class DebugWindow final : public kestrel::platform::Dialog {
public:
    explicit DebugWindow(ScriptStateGroup_App& group);
    void OnInit() override;
    void OnCommand(std::int32_t id, kestrel::platform::Notification notification) override;

private:
    ScriptStateGroup_App& m_group;
};

// Over the running game in debug mode; nothing otherwise.
void ShowDebugWindow();

} // namespace TextScript
