// Going back a little: the pages the player has read in this run, each kept
// as it began, the way a save slot keeps a page (resume page, scene records,
// variables) but in memory and without the thumbnail, with the length the
// backlog had. Going back puts one of them in place and runs the scenario
// again from there, as a load does; the pages after it are forgotten, so a
// different choice there makes a new future.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace TextScript {

class PageRing {
public:
    // Forgets every page (a run starts or ends: a new game, a load, a
    // replay) and keeps at most `depth` from now on; 0 keeps none.
    void Reset(std::size_t depth);

    // At the start of every page: keeps the page as it begins, with whether
    // the message window is open then. A page that showed the player
    // nothing since the last one kept (no message, no choice) takes that
    // one's place, as going back to it would only run on to where the
    // player already is.
    void Take(bool windowShown);
    // A menu or the turn screen asked the player to choose.
    void NoteChoice() { ++m_choices; }

    std::size_t Count() const { return m_pages.size(); }
    // Whether there is a page before the one being read.
    bool CanGoBack() const { return m_pages.size() >= 2; }
    // The page before the one being read.
    std::size_t Previous() const { return m_pages.size() - 2; }
    // The page whose first message is the backlog's message number
    // `message` (numbered as MessageHistory::Added counts), when one is kept
    // and it is not the page being read.
    std::optional<std::size_t> PageOfMessage(std::uint64_t message) const;

    // Going back to page `index` (of Count()) is asked for; the run unwinds.
    void Request(std::size_t index) { m_request = index; }
    // Puts the asked-for page in place for the coming run (resume page, scene
    // records, variables) and cuts the backlog back to its length; that page
    // and every newer one are forgotten (the run keeps it again as it
    // starts). Without a request, the page being read starts again. False
    // when no page is kept.
    bool ResumeRequested();
    // Whether the message window was open as the page put in place began.
    bool ResumedWindowShown() const { return m_resumedWindowShown; }

    // The memory the kept pages hold, in bytes.
    std::size_t Bytes() const;

private:
    // The menu's item is enabled while there is a page to go back to.
    void LightMenuItem() const;

    struct Page {
        std::vector<std::uint8_t> record; // a save slot's page encoding
        std::uint64_t messages = 0;       // the backlog's length as the page began
        std::uint64_t choices = 0;
        bool windowShown = false;
    };

    std::deque<Page> m_pages;
    std::size_t m_depth = 0;
    std::uint64_t m_choices = 0;
    std::optional<std::size_t> m_request;
    bool m_resumedWindowShown = false;
};

// Asks the player "シナリオを少し戻ります。よろしいですか？"; on Yes, requests
// going back to page `index` of the ring and the pending menu request that
// unwinds the run.
void AskToGoBack(std::size_t index);

} // namespace TextScript
