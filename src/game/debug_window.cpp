/*
 * A modal debug dialog for the running script group. When it opens, read-only labels show the
 * current line and the scene records. Its buttons look up and change variables of type 0 by name,
 * show variables or scene flags in a list dialog, and ask for a jump to a label. A jump does not
 * happen here: the dialog only stores the flag and label in Game().play and closes, and
 * TakeDebugJump acts on them later. ShowDebugWindow opens it only in debug mode and only when the
 * running group is a ScriptStateGroup_App.
 */
#include "game/debug_window.h"

#include "core/exception.h"
#include "core/format.h"
#include "core/report.h"
#include "game/game_group.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "shell/frame.h"
#include "shell/settings.h"

namespace TextScript {

using kestrel::platform::ControlKind;
using kestrel::platform::DialogControl;
using kestrel::platform::MakeControl;
using kestrel::platform::Notification;
namespace platform = kestrel::platform;
namespace ids = debug_window;

namespace {

// Variable names and labels are cut to this many UTF-16 units before use; shorter text is kept
// whole.
constexpr std::size_t kNameUnits = 29;
// Shown in a label whose record is empty or of a kind that is not shown.
constexpr std::u16string_view kNone = u"-----";

// Every error and confirmation from the dialog goes through here, owned by the main window.
void Box(std::u16string_view caption, std::u16string_view text)
{
    kestrel::MessageBoxRequest box;
    box.caption = caption;
    box.text = text;
    box.owner = kestrel::MessageBoxOwner::MainWindow;
    kestrel::ShowMessageBox(box);
}

// The list dialog (118).
class ListDialog final : public platform::Dialog {
public:
    // The lines are moved into the list box, and OK is the default button.
    ListDialog(std::u16string title, std::vector<std::u16string> lines) : Dialog(ids::kListDialogId, std::move(title))
    {
        DialogControl list = MakeControl(ids::kList, ControlKind::ListBox);
        list.items = std::move(lines);
        list.value = -1;
        Add(list);
        DialogControl ok = MakeControl(platform::kIdOk, ControlKind::Button, u"OK");
        ok.isDefault = true;
        Add(ok);
    }
};

// The value typed into "数値": optional blanks and sign, then decimal
// digits up to the first other character; no digits at all read as 0.
std::int32_t ParseValueText(std::u16string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    // Negating in unsigned arithmetic avoids signed overflow. "-12" gives 12, then 0u - 12 =
    // 4294967284, which converts back to -12. A typed 2147483648 with a minus sign becomes
    // INT32_MIN.
    const std::uint32_t magnitude = static_cast<std::uint32_t>(ParseDecimal(text.substr(at)));
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

} // namespace

std::u16string DebugLabel(ScriptStateGroup_App& group, std::int32_t id)
{
    const SceneRecordSet& scenes = Game().scenes;
    const auto named = [](const SceneRecord& record) {
        return record.kind != 0 ? record.name : std::u16string(kNone);
    };
    switch (id) {
    case ids::kLine: {
        const ScriptStateNode* node = group.Executing();
        // m_line is shown minus one: a node at m_line 10 shows "9". With no node executing the
        // label shows the none mark.
        return node ? kestrel::Format(u"%d", node->m_line - 1) : std::u16string(kNone);
    }
    case ids::kGrp:
        // Black and white screens show a word, a GRP screen shows its name, and a CHR screen or
        // any other kind shows the none mark here.
        switch (scenes.screen.kind) {
        case kScreenBlack:
            return u"Black";
        case kScreenWhite:
            return u"White";
        case kScreenGrp:
            return scenes.screen.name;
        default:
            return std::u16string(kNone);
        }
    case ids::kChr:
        return scenes.screen.kind == kScreenChr ? scenes.screen.name : std::u16string(kNone);
    case ids::kChl:
        // An overlay or music record of kind 0 counts as empty.
        return named(scenes.overlay);
    case ids::kWav:
        return named(scenes.music);
    case ids::kS1:
    case ids::kS2: {
        const SceneRecord& effect = id == ids::kS1 ? scenes.effect1 : scenes.effect2;
        // Only a looping effect is named, with " (Loop)" after it; any other kind shows the none
        // mark.
        return effect.kind == kEffectLooping ? effect.name + u" (Loop)" : std::u16string(kNone);
    }
    default:
        return std::u16string(kNone);
    }
}

std::vector<std::u16string> VariableListLines()
{
    std::vector<std::u16string> lines;
    Variables().ForEach([&](const VariableEntry& entry) {
        // Only type-0 variables are listed, which is the same type that Show and Change look up.
        // They appear in the order ForEach visits them.
        if (entry.type == 0)
            lines.push_back(kestrel::Format(u"%8s : %d", entry.name, entry.value));
    });
    return lines;
}

std::vector<std::u16string> SceneListLines(ScriptStateGroup_App& group)
{
    return group.SceneList().Names();
}

DebugWindow::DebugWindow(ScriptStateGroup_App& group) : Dialog(ids::kDialogId, u"デバッグウィンドウ"), m_group(group)
{
    Add(MakeControl(ids::kVariableName, ControlKind::Edit, u"変数名"));
    Add(MakeControl(ids::kValue, ControlKind::Edit, u"数値", true));
    Add(MakeControl(ids::kShow, ControlKind::Button, u"表示"));
    Add(MakeControl(ids::kChange, ControlKind::Button, u"変更", true));
    Add(MakeControl(ids::kVariableList, ControlKind::Button, u"変数一覧", true));
    Add(MakeControl(ids::kSceneList, ControlKind::Button, u"シーン再生フラグ", true));
    Add(MakeControl(ids::kLabel, ControlKind::Edit, u"ラベル名"));
    Add(MakeControl(ids::kJump, ControlKind::Button, u"ジャンプ", true));
    for (const auto& [id, caption] : {std::pair{ids::kLine, u"行番号"}, std::pair{ids::kChr, u".CHR"},
             std::pair{ids::kGrp, u".GRP"}, std::pair{ids::kChl, u".CHL"}, std::pair{ids::kWav, u".WAV"},
             std::pair{ids::kS1, u".S1"}, std::pair{ids::kS2, u".S2"}}) {
        // Each read-only label follows a caption text of id 0, so the captions never take part in
        // commands.
        Add(MakeControl(0, ControlKind::Text, caption));
        Add(MakeControl(id, ControlKind::Text, {}, true));
    }
    Add(MakeControl(platform::kIdCancel, ControlKind::Button, u"閉じる"));
}

void DebugWindow::OnInit()
{
    for (std::int32_t id : {ids::kLine, ids::kChr, ids::kGrp, ids::kChl, ids::kWav, ids::kS1, ids::kS2})
        Label(id)->label = DebugLabel(m_group, id);
}

void DebugWindow::OnCommand(std::int32_t id, Notification notification)
{
    // Edit changes and other notifications are ignored; only button clicks act.
    if (notification != Notification::Clicked)
        return;
    VariableTable& variables = Variables();
    switch (id) {
    case ids::kShow: {
        const std::u16string name = Control(ids::kVariableName)->text.substr(0, kNameUnits);
        if (name.empty()) {
            Box(u"エラー", u"変数名を入力してください");
            return;
        }
        const VariableEntry* entry = variables.Find(0, name);
        if (!entry) {
            Box(u"エラー", u"変数がありません");
            return;
        }
        // The value field's text is replaced with the stored value in decimal.
        Control(ids::kValue)->text = kestrel::Format(u"%d", entry->value);
        return;
    }
    case ids::kChange: {
        const std::u16string name = Control(ids::kVariableName)->text.substr(0, kNameUnits);
        const std::u16string& value = Control(ids::kValue)->text;
        if (name.empty()) {
            Box(u"エラー", u"変数名を入力してください");
            return;
        }
        // Only empty text is refused; text without digits is stored as 0.
        if (value.empty()) {
            Box(u"エラー", u"数値を入力してください");
            return;
        }
        if (!variables.Find(0, name)) {
            kestrel::MessageBoxRequest question;
            question.caption = u"エラー";
            question.text = u"変数がありません。新たに現在の数値で追加しますか？";
            question.buttons = kestrel::MessageBoxButtons::YesNo;
            question.owner = kestrel::MessageBoxOwner::MainWindow;
            if (kestrel::ShowMessageBox(question) != kestrel::MessageBoxAnswer::Yes)
                return;
            // On Yes the variable is created with 0 and then set to the parsed value just below;
            // on No nothing changes.
            variables.SetOrCreate(name, 0);
        }
        variables.SetOrCreate(name, ParseValueText(value));
        Box(u"変数", u"変更しました");
        return;
    }
    case ids::kVariableList: {
        ListDialog list(u"変数一覧", VariableListLines());
        kestrel::RunDialog(list);
        return;
    }
    case ids::kSceneList: {
        ListDialog list(u"シーン再生フラグ一覧", SceneListLines(m_group));
        kestrel::RunDialog(list);
        return;
    }
    case ids::kJump: {
        const std::u16string label = Control(ids::kLabel)->text.substr(0, kNameUnits);
        if (label.empty()) {
            Box(u"エラー", u"ラベル名を入力してください");
            return;
        }
        bool found = false;
        try {
            // A null result means the label is absent.
            found = m_group.FindLabel(label) != nullptr;
        } catch (const kestrel::ScriptError2&) {
            found = true; // it exists; the jump reports what is wrong with it
        }
        if (!found) {
            Box(u"エラー", u"指定したラベルがありません");
            return;
        }
        // Both fields are set before the dialog ends, and TakeDebugJump reads them afterwards.
        // Ending with 0 tells this case apart from closing.
        Game().play.debugJumpRequested = true;
        Game().play.debugJumpLabel = label;
        EndDialog(0);
        return;
    }
    case platform::kIdCancel:
        // Closing with -1 leaves the jump request untouched.
        EndDialog(-1);
        return;
    default:
        return;
    }
}

void ShowDebugWindow()
{
    // Only in debug mode: without its menu the command may still come from
    // elsewhere (an input script, a stray key binding).
    if (Game().debugLevel == 0)
        return;
    // The running group may be of another type or null; either case gives no window.
    auto* group = dynamic_cast<ScriptStateGroup_App*>(Globals().runningGroup);
    if (!group)
        return;
    DebugWindow window(*group);
    // Blocks until the dialog ends, through Jump or the close button.
    kestrel::RunDialog(window);
}

} // namespace TextScript
