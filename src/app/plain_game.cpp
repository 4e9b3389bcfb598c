#include "app/plain_game.h"

#include "shell/frame.h"
#include "shell/menu.h"

namespace kestrel {

TextScript::ScriptStateNode* PlainNode::Execute()
{
    if (m_kind == TextScript::kNodePage)
        WaitInput(0, 1);
    return ScriptStateNode::Execute();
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
