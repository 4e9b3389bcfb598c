/*
 * Forwards the GameScreens calls to the backlog, credits, prompt and save functions; the backlog
 * and credits do nothing without a context.
 */
#include "game/play_screens.h"

#include "core/exception.h"
#include "core/report.h"
#include "game/backlog.h"
#include "game/prompts.h"

namespace TextScript {

void PlayScreens::ShowBacklog()
{
    if (m_context)
        TextScript::ShowBacklog(*m_context);
}

void PlayScreens::ShowEndingCredits()
{
    if (m_context)
        TextScript::ShowEndingCredits(*m_context);
}

bool PlayScreens::AskYesNo(std::u16string_view question)
{
    return TextScript::AskYesNo(question);
}

void PlayScreens::ShowNotice(std::u16string_view text, std::uint32_t milliseconds)
{
    TextScript::ShowNotice(text, milliseconds);
}

bool PlayScreens::QuickSave()
{
    return m_saves.QuickSave();
}

std::int32_t PlayScreens::FindQuickSlot()
{
    try {
        const std::int32_t index = m_saves.FindQuickSlot();
        // CheckLoadable takes the slot number one above the index; a quick save that cannot be
        // loaded is reported as none.
        if (index >= 0 && !m_saves.CheckLoadable(index + 1))
            return -1;
        return index;
    } catch (const kestrel::ExceptionHandle& error) {
        kestrel::DebugOutput(kestrel::Format(u"quick load: %s", error.Message()));
        return -1;
    }
}

} // namespace TextScript
