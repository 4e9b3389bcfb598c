// The backlog screen over the message history: 25 lines of 46 columns (a
// half-width character one, any other two) at a time over a dimmed screen, a face for every voiced message (a click plays
// the voice again), a go-back mark beside every message that began a page the
// player can go back to, a scroll bar with arrows, a thumb to drag, the wheel
// and the cursor keys; Left and Right focus a face or a mark and Enter acts
// on it; a right click or Escape closes it.
#pragma once

#include "game/game_state.h"
#include "game/title_screen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TextScript {

inline constexpr std::size_t kBacklogLineColumns = 46;
inline constexpr std::size_t kBacklogLineReserve = 512;

// A display line: a stretch of a message's text; the separator after each
// message has no text.
struct BacklogLine {
    const std::u16string* text = nullptr;
    std::size_t start = 0;
    std::size_t length = 0;
};

// Where a voiced message's face stands on the overlay (before scrolling).
struct BacklogFaceRecord {
    std::int32_t left = 24;
    std::int32_t top = 0;
    std::int32_t right = 72;
    std::int32_t bottom = 48;
    std::u16string voice;
};

// The display lines of the history, and when asked the face records of its
// voiced messages and the line each message begins on.
std::vector<BacklogLine> BacklogLines(const MessageHistory& history, std::vector<BacklogFaceRecord>* faces,
    std::vector<std::size_t>* firstLines = nullptr);

// Where a message that begins a page kept for going back shows its mark (the
// line it begins on, before scrolling), and that page.
struct BacklogGoBackMark {
    std::int32_t top = 0;
    std::size_t page = 0;
};
inline constexpr std::int32_t kGoBackMarkLeft = 86;
inline constexpr std::int32_t kGoBackMarkRight = 114;

void ShowBacklog(const ScreenContext& context);

} // namespace TextScript
