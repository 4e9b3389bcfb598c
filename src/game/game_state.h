// What the game keeps about a play beside the script's variables: the five
// scene records a save rebuilds the scene from, the play state (skip, auto,
// whether the page showed text, the debug jump), the message history of the
// backlog, the album list, the global data (read-page flags and the lists
// that outlive a play), the character position tables, what each sound
// channel last played and the pages going back can return to.
//
// Main thread only.
#pragma once

#include "game/page_ring.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TextScript {

// Kinds of the screen record.
inline constexpr std::uint8_t kScreenBlack = 0;
inline constexpr std::uint8_t kScreenWhite = 1;
inline constexpr std::uint8_t kScreenGrp = 2;
inline constexpr std::uint8_t kScreenChr = 3;
// Kinds of the effect records.
inline constexpr std::uint8_t kEffectNone = 0;
inline constexpr std::uint8_t kEffectOnce = 1;
inline constexpr std::uint8_t kEffectLooping = 2;

struct SceneRecord {
    std::uint8_t kind = 0;
    std::u16string name;

    bool operator==(const SceneRecord&) const = default;
};

// What is on screen and in the speakers.
struct SceneRecordSet {
    SceneRecord screen;   // 0 black, 1 white, 2 GRP picture, 3 CHR picture
    SceneRecord overlay;  // 0 none, 1 a CHL picture
    SceneRecord music;    // 0 none, 1 playing
    SceneRecord effect1;  // 0 none, 1 once, 2 looping
    SceneRecord effect2;

    bool operator==(const SceneRecordSet&) const = default;
};

enum class SkipMode : std::int32_t {
    Off = 0,
    Button = 1, // turned on by the skip button; lasts until something stops it
    Ctrl = 2,   // lasts while a Ctrl key is held
};

// What the game waits for the player to do, if anything: for the debug
// output and for whatever drives the game from outside (tests, replays).
enum class PlayerWait : std::int32_t {
    None,
    Page,     // the page wait
    Menu,     // a menu of choices
    Turn,     // the turn screen
    Title,    // the title's own buttons
    Screen,   // another screen of buttons: a submenu, the manual, the album, scene replay
    Question, // the yes/no question
    Notice,   // a notice that goes by itself (or with a click)
};

struct PlayState {
    SkipMode skip = SkipMode::Off;
    PlayerWait waiting = PlayerWait::None;
    bool autoMode = false;
    bool textShown = false; // a page break waits only after text
    bool ctrlHeldAgain = false; // a held Ctrl skips only once let go and pressed again
    bool debugJumpRequested = false;
    std::u16string debugJumpLabel;
};

// Marks a wait for the player for as long as it lives.
class PlayerWaitScope {
public:
    explicit PlayerWaitScope(PlayerWait kind);
    ~PlayerWaitScope();
    PlayerWaitScope(const PlayerWaitScope&) = delete;
    PlayerWaitScope& operator=(const PlayerWaitScope&) = delete;

private:
    PlayerWait m_previous;
};

struct HistoryEntry {
    std::u16string text;
    std::optional<std::u16string> voice; // upper case
};

// The read-page flags: bit n is page n; byte n / 8, mask 0x80 >> (n % 8).
class PageFlags {
public:
    static constexpr std::int32_t kCount = 16384;
    // Set when a run ends with REPR non-zero; pages never use it.
    static constexpr std::int32_t kReplayUnlocked = kCount - 1;

    bool Test(std::int32_t flag) const;
    void Set(std::int32_t flag);
    void Clear() { m_bytes.fill(0); }
    const std::array<std::uint8_t, kCount / 8>& Bytes() const { return m_bytes; }
    std::array<std::uint8_t, kCount / 8>& Bytes() { return m_bytes; }

private:
    std::array<std::uint8_t, kCount / 8> m_bytes{};
};

// Whether page n can carry a read flag: page numbers from 16383 on would
// reach the replay flag, so those pages are never marked and count as unread.
bool PageHasFlag(std::int32_t page);

// A list of names without duplicates (compared ignoring case), in insertion
// order.
class NameList {
public:
    // Adds the name unless it is there; true when it was added.
    bool Add(std::u16string_view name);
    bool Contains(std::u16string_view name) const;
    void Clear() { m_names.clear(); }
    const std::vector<std::u16string>& Names() const { return m_names; }
    void Assign(std::vector<std::u16string> names) { m_names = std::move(names); }

private:
    std::vector<std::u16string> m_names;
};

inline constexpr std::size_t kHistoryLimit = 60;

class MessageHistory {
public:
    void Add(HistoryEntry entry);
    void Clear()
    {
        m_entries.clear();
        m_added = 0;
    }
    const std::deque<HistoryEntry>& Entries() const { return m_entries; }
    const HistoryEntry* Newest() const { return m_entries.empty() ? nullptr : &m_entries.back(); }
    // How many messages were added since the last Clear, the ones the limit
    // dropped included: entry i of Entries() is message Added() - size + i.
    std::uint64_t Added() const { return m_added; }
    // Forgets the messages added after the first `added` (going back).
    void CutTo(std::uint64_t added);

private:
    std::deque<HistoryEntry> m_entries;
    std::uint64_t m_added = 0;
};

// A (letter, x offset) table of character positions; "*" matches every letter.
struct PositionEntry {
    char16_t letter = 0;
    std::int32_t x = 0;
};
using PositionTable = std::vector<PositionEntry>;
// The x offset of the first entry for the letter (upper-cased) or "*"; 0 when none.
std::int32_t LookUpPosition(const PositionTable& table, char16_t letter);

// What the command layer last started on a sound channel.
struct ChannelRecord {
    std::u16string name;
    std::int32_t volume = 0;
};

// The global data that outlives a play: kept here until the save store writes
// it (last saved slot, read-page flags; the scene and album lists as they were
// last saved).
struct GlobalData {
    std::int32_t lastSavedSlot = -1;
    PageFlags flags;
    std::vector<std::u16string> scenes;
    std::vector<std::u16string> album;
};

struct GameState {
    SceneRecordSet scenes;
    PlayState play;
    MessageHistory history;
    NameList album;
    GlobalData global;
    PositionTable chrPositions;
    PositionTable chlPositions;
    std::array<ChannelRecord, 4> channels;
    PageRing pages; // the pages going back can return to
    std::int32_t debugLevel = 0; // the -D option: debug jumps are honoured when non-zero
};

GameState& Game();

// Names compared as the script compares them: ASCII letters ignoring case.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b);

} // namespace TextScript
