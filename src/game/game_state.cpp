/*
 * Helpers behind the game state: bit tests on the read-page flags, the case-blind name list, the
 * capped backlog with its running count, the letter-to-offset lookup, the one GameState and the
 * scope that marks what the player is awaited for. Every helper that touches state goes through
 * the object Game() returns, so all callers on the thread share it.
 */
#include "game/game_state.h"

#include "script/variables.h"

#include <algorithm>

namespace TextScript {

bool PageFlags::Test(std::int32_t flag) const
{
    if (flag < 0 || flag >= kCount)
        return false;
    // The most significant bit comes first: flag 10 is byte 1, mask 0x80 >> 2 = 0x20.
    return (m_bytes[static_cast<std::size_t>(flag / 8)] & (0x80 >> (flag % 8))) != 0;
}

void PageFlags::Set(std::int32_t flag)
{
    if (flag < 0 || flag >= kCount)
        return;
    m_bytes[static_cast<std::size_t>(flag / 8)] |= static_cast<std::uint8_t>(0x80 >> (flag % 8));
}

bool PageHasFlag(std::int32_t page)
{
    return page >= 0 && page < PageFlags::kReplayUnlocked;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    // Names of unequal length are rejected before either is upper-cased.
    return a.size() == b.size() && VariableTable::UpperCase(a) == VariableTable::UpperCase(b);
}

bool NameList::Add(std::u16string_view name)
{
    if (Contains(name))
        return false;
    m_names.emplace_back(name);
    return true;
}

bool NameList::Contains(std::u16string_view name) const
{
    return std::any_of(m_names.begin(), m_names.end(),
        [&](const std::u16string& known) { return SameIgnoringCase(known, name); });
}

void MessageHistory::Add(HistoryEntry entry)
{
    m_entries.push_back(std::move(entry));
    ++m_added;
    // m_added keeps counting past the limit: after 61 adds the deque holds messages 1 to 60 and
    // Added() is 61.
    while (m_entries.size() > kHistoryLimit)
        m_entries.pop_front();
}

void MessageHistory::CutTo(std::uint64_t added)
{
    if (added >= m_added)
        return;
    // With 70 added and 60 kept, CutTo(65) drops 5; CutTo(5) would ask for 65, so the min stops at
    // the 60 that exist.
    const std::uint64_t drop = std::min<std::uint64_t>(m_added - added, m_entries.size());
    m_entries.erase(m_entries.end() - static_cast<std::ptrdiff_t>(drop), m_entries.end());
    m_added = added;
}

std::int32_t LookUpPosition(const PositionTable& table, char16_t letter)
{
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    for (const PositionEntry& entry : table) {
        // The first match wins, so a "*" entry placed before a letter's own entry shadows it.
        if (entry.letter == letter || entry.letter == u'*')
            return entry.x;
    }
    return 0;
}

GameState& Game()
{
    static GameState state;
    return state;
}

// Keeping the previous kind lets nested scopes restore it in reverse order.
PlayerWaitScope::PlayerWaitScope(PlayerWait kind) : m_previous(Game().play.waiting)
{
    Game().play.waiting = kind;
}

PlayerWaitScope::~PlayerWaitScope()
{
    Game().play.waiting = m_previous;
}

} // namespace TextScript
