// config.xml as the game reads it: ParseDocument in both text modes, then
// every query on every node of the tree, walked without recursion.
#include "quiet.h"
#include "xml/xml_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kestrel::fuzz::QuietReports();
    if (size == 0)
        return 0;
    const int flags = data[0] & 1 ? XML::kParseTrimmed : 0;
    const std::unique_ptr<XML::XmlNode> root = XML::ParseDocument(data + 1, size - 1, flags);
    if (!root)
        return 0;
    if (root->kind != XML::XmlNode::kElement || root->parent)
        __builtin_trap();
    std::vector<const XML::XmlNode*> stack{root.get()};
    while (!stack.empty()) {
        const XML::XmlNode* node = stack.back();
        stack.pop_back();
        node->GetText();
        for (const XML::Attribute& attribute : node->attributes) {
            if (node->FindAttribute(attribute.name) == nullptr)
                __builtin_trap();
        }
        for (const auto& child : node->children) {
            if (child->parent != node)
                __builtin_trap();
            if (child->kind == XML::XmlNode::kElement) {
                if (node->FindChild(child->name) == nullptr || node->FindChildren(child->name).empty())
                    __builtin_trap();
                stack.push_back(child.get());
            } else if (!child->children.empty()) {
                __builtin_trap(); // text nodes are leaves (an empty CDATA section gives an empty one)
            }
        }
    }
    return 0;
}
