/*
 * Runs the plain scenario. PlainGroup::Run puts a hidden, fading message window on the screen when
 * there is one and takes it away on every way out. CreateNode makes PlainNodes stamped with the
 * reader's line, and each node's Execute shows text in the group's window. The group's textShown
 * flag, shared by its nodes, makes a page break wait only after text.
 */
#include "app/plain_game.h"

#include "message/message_window.h"
#include "shell/frame.h"
#include "shell/menu.h"

#include "dxdraw/screen.h"

namespace kestrel {

namespace {

// Milliseconds a character at the normal speed factor of 100.
constexpr std::uint32_t kBaseDelay = 10;

} // namespace

// A text node opens a hidden window first, clears it and shows its first argument (empty when
// absent) paced; every node then runs the generic command.
TextScript::ScriptStateNode* PlainNode::Execute()
{
    auto* group = static_cast<PlainGroup*>(Owner());
    DxDraw::MessageWindow* window = group->Window();
    if (window && m_kind == TextScript::kNodeText) {
        if (!window->IsVisible())
            DxDraw::WaitForTask(window->Open(), [] { StepFrame(); });
        DxDraw::DxMessView2& view = *window->View();
        view.ClearText(0);
        StepFrame();
        view.SetCursor(0, 0);
        const std::u16string_view text = Argument(0).value_or(u"");
        // Narration starts on the second line, a speaker's line on the first.
        if (!text.starts_with(u"【"))
            view.ShowMessage(0, 0xFFFFFF, 0, u"\n", nullptr, nullptr);
        DxDraw::ShowPacedMessage(view, text, 0xFFFFFF, kBaseDelay, false, &DxDraw::ApplyGameFont);
        group->textShown = true;
    } else if (window && m_kind == TextScript::kNodePage && group->textShown) {
        // The flag is cleared so that a second page break without new text passes at once.
        window->View()->WaitWithIcon(0, -1);
        group->textShown = false;
    }
    return ScriptStateNode::Execute();
}

std::int32_t PlainGroup::Run(std::int32_t startPage)
{
    // Its destructor runs on return and on a throw alike, leaving Window() null.
    struct Take {
        PlainGroup& group;
        ~Take()
        {
            if (group.m_window)
                group.m_window->Delete();
            group.m_window = nullptr;
        }
    } take{*this};
    // Without a screen no window is made, and nodes then show nothing.
    if (App().screen) {
        m_window = DxDraw::CreateGameMessageWindow();
        m_window->SetAppearance(DxDraw::Appearance::Fade);
        m_window->Hide();
        App().screen->AddChild(m_window);
    }
    return ScriptStateGroup::Run(startPage);
}

TextScript::ScriptStateNode* PlainGroup::CreateNode()
{
    auto* node = new PlainNode;
    node->m_line = Reader().Line();
    node->m_page = 0;
    return node;
}

std::unique_ptr<TextScript::ScriptStateGroup> PlainGameServices::CreateGroup()
{
    return std::make_unique<PlainGroup>();
}

void PlainGameServices::Enable(std::int32_t commandId)
{
    EnableMenuItem(commandId, true);
}

} // namespace kestrel
