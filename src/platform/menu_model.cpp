/*
 * Keeps the menu tree as nested MenuItem values and changes it by command id. Lookups walk the
 * tree depth-first through popups, so the first command item carrying an id wins. Each change
 * bumps m_revision so a back-end can tell when to redraw.
 */
#include "platform/menu_model.h"

namespace kestrel::platform {

namespace {

// Both Find overloads share this search, and auto* follows the constness of Items. Only command
// items match, so a popup or separator whose id equals the one sought is passed over.
template <class Items>
auto* FindIn(Items& items, std::int32_t id)
{
    for (auto& item : items) {
        if (item.kind == MenuItem::Kind::Command && item.id == id)
            return &item;
        if (item.kind == MenuItem::Kind::Popup) {
            if (auto* found = FindIn(item.children, id))
                return found;
        }
    }
    return static_cast<decltype(&items.front())>(nullptr);
}

template <class Items, class F>
void ForEachCommand(Items& items, F&& f)
{
    for (auto& item : items) {
        if (item.kind == MenuItem::Kind::Command)
            f(item);
        else if (item.kind == MenuItem::Kind::Popup)
            ForEachCommand(item.children, f);
    }
}

} // namespace

MenuItem MenuItem::Command(std::int32_t id, std::u16string_view label)
{
    MenuItem item;
    item.kind = Kind::Command;
    item.id = id;
    item.label = label;
    return item;
}

MenuItem MenuItem::Radio(std::int32_t id, std::u16string_view label)
{
    MenuItem item = Command(id, label);
    item.radio = true;
    return item;
}

MenuItem MenuItem::Popup(std::u16string_view label, std::vector<MenuItem> children)
{
    MenuItem item;
    item.kind = Kind::Popup;
    item.label = label;
    item.children = std::move(children);
    return item;
}

MenuItem MenuItem::Separator()
{
    MenuItem item;
    item.kind = Kind::Separator;
    return item;
}

// An index past the end changes nothing and leaves the revision as it is.
bool MenuModel::RemovePopup(std::size_t position)
{
    if (position >= m_popups.size())
        return false;
    m_popups.erase(m_popups.begin() + static_cast<std::ptrdiff_t>(position));
    ++m_revision;
    return true;
}

MenuItem* MenuModel::Find(std::int32_t id)
{
    return FindIn(m_popups, id);
}

const MenuItem* MenuModel::Find(std::int32_t id) const
{
    return FindIn(m_popups, id);
}

bool MenuModel::Enable(std::int32_t id, bool enabled)
{
    MenuItem* item = Find(id);
    if (!item)
        return false;
    // Only a real change bumps the revision, so repeating the same call causes no redraw.
    if (item->enabled != enabled) {
        item->enabled = enabled;
        ++m_revision;
    }
    return true;
}

bool MenuModel::IsEnabled(std::int32_t id) const
{
    const MenuItem* item = Find(id);
    return item && item->enabled;
}

bool MenuModel::SetLabel(std::int32_t id, std::u16string_view label)
{
    MenuItem* item = Find(id);
    if (!item)
        return false;
    item->label = label;
    ++m_revision;
    return true;
}

// Every command item in the tree whose id lies in first..last is set or cleared. With 10..12 and
// id 11, items 10 and 12 are cleared and 11 is checked. The revision rises even when nothing
// changed.
void MenuModel::CheckRadio(std::int32_t first, std::int32_t last, std::int32_t id)
{
    ForEachCommand(m_popups, [&](MenuItem& item) {
        if (item.id >= first && item.id <= last)
            item.checked = item.id == id;
    });
    ++m_revision;
}

bool MenuModel::IsChecked(std::int32_t id) const
{
    const MenuItem* item = Find(id);
    return item && item->checked;
}

// An '&' takes the next character literally, and a trailing '&' is dropped. For example, "Save &As
// && Exit&" becomes "Save As & Exit".
std::u16string MenuModel::DisplayLabel(std::u16string_view label)
{
    std::u16string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == u'&' && i + 1 < label.size()) {
            ++i;
            shown += label[i];
            continue;
        }
        if (label[i] != u'&')
            shown += label[i];
    }
    return shown;
}

} // namespace kestrel::platform
