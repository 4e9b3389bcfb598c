/*
 * Gives the plain GameScreens its behaviour. The backlog, the notice and the quick save only write
 * to the debug output, and the quick save returns false because nothing is saved. The yes/no
 * question is a real message box captioned 確認, owned by the main window.
 */
#include "game/game_services.h"

#include "core/format.h"
#include "core/report.h"

namespace TextScript {

void PlainGameScreens::ShowBacklog()
{
    kestrel::DebugOutput(u"backlog: not available yet");
}

bool PlainGameScreens::AskYesNo(std::u16string_view question)
{
    kestrel::MessageBoxRequest box;
    box.caption = u"確認";
    box.text = question;
    box.buttons = kestrel::MessageBoxButtons::YesNo;
    box.icon = kestrel::MessageBoxIcon::Question;
    box.owner = kestrel::MessageBoxOwner::MainWindow;
    // Any answer other than Yes gives false.
    return kestrel::ShowMessageBox(box) == kestrel::MessageBoxAnswer::Yes;
}

void PlainGameScreens::ShowNotice(std::u16string_view text, std::uint32_t milliseconds)
{
    kestrel::DebugOutput(kestrel::Format(u"notice (%d ms): %s", static_cast<std::int32_t>(milliseconds), text));
}

bool PlainGameScreens::QuickSave()
{
    kestrel::DebugOutput(u"quick save: no save store yet");
    return false;
}

} // namespace TextScript
