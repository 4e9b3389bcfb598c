// The menu bar as data: popups and items with their command ids, labels and
// states. The game fills and changes it; a back-end draws it and reports a
// chosen item as a command event. Labels are stored exactly as the game
// gives them, "&" mnemonics included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

struct MenuItem {
    enum class Kind { Command, Popup, Separator };
    Kind kind = Kind::Command;
    std::int32_t id = 0; // the command id of a command item
    std::u16string label;
    bool enabled = true;
    bool checked = false;
    bool radio = false; // checked as one of a group (a dot, not a tick)
    std::vector<MenuItem> children; // of a popup

    static MenuItem Command(std::int32_t id, std::u16string_view label);
    static MenuItem Radio(std::int32_t id, std::u16string_view label);
    static MenuItem Popup(std::u16string_view label, std::vector<MenuItem> children);
    static MenuItem Separator();
};

class MenuModel {
public:
    MenuModel() = default;
    explicit MenuModel(std::vector<MenuItem> popups) : m_popups(std::move(popups)) {}

    const std::vector<MenuItem>& Popups() const { return m_popups; }
    // Removes the top-level popup at `position` (false when there is none).
    bool RemovePopup(std::size_t position);

    // The command item with that id anywhere in the tree, or null.
    MenuItem* Find(std::int32_t id);
    const MenuItem* Find(std::int32_t id) const;
    // False when there is no such item.
    bool Enable(std::int32_t id, bool enabled);
    bool IsEnabled(std::int32_t id) const;
    bool SetLabel(std::int32_t id, std::u16string_view label);
    // Checks `id` and clears every other item whose id lies in first..last.
    void CheckRadio(std::int32_t first, std::int32_t last, std::int32_t id);
    bool IsChecked(std::int32_t id) const;

    // Increases on every change, so a back-end knows when to redraw.
    std::uint64_t Revision() const { return m_revision; }

    // The label as shown: "&X" becomes "X", "&&" an ampersand.
    static std::u16string DisplayLabel(std::u16string_view label);

private:
    std::vector<MenuItem> m_popups;
    std::uint64_t m_revision = 0;
};

} // namespace kestrel::platform
