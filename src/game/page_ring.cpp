/*
 * Keeps a bounded deque of encoded page snapshots and restores one of them. Take encodes the
 * current page together with the backlog length and choice count at that moment. ResumeRequested
 * decodes the requested snapshot, or the newest one, resumes from it, cuts the backlog back, and
 * drops that snapshot and every later one. A Request, as AskToGoBack makes, has to come before
 * ResumeRequested to pick an older page. After Reset, a Take that grows the ring and a successful
 * resume, the go-back menu item is enabled or disabled again.
 */
#include "game/page_ring.h"

#include "core/report.h"
#include "game/game_saves.h"
#include "game/game_state.h"
#include "save/save_data.h"
#include "shell/frame.h"
#include "shell/menu.h"

namespace TextScript {

void PageRing::Reset(std::size_t depth)
{
    m_pages.clear();
    m_depth = depth;
    m_choices = 0;
    m_request.reset();
    // Called after clearing, so the go-back item is disabled.
    LightMenuItem();
}

void PageRing::LightMenuItem() const
{
    kestrel::EnableMenuItem(kestrel::command::GoBack, CanGoBack());
}

void PageRing::Take(bool windowShown)
{
    // Depth 0 turns Take into a no-op and the ring stays empty.
    if (m_depth == 0)
        return;
    Page page{kestrel::save::EncodePage(CurrentPageHeader(), CurrentPageVariables()), Game().history.Added(),
        m_choices, windowShown};
    // The same message and choice counts as the last kept page mean the player saw nothing in
    // between, so the newer snapshot replaces it without growing the ring.
    if (!m_pages.empty() && m_pages.back().messages == page.messages && m_pages.back().choices == page.choices) {
        m_pages.back() = std::move(page);
        return;
    }
    m_pages.push_back(std::move(page));
    // The oldest pages go first: with depth 3 and 4 kept, the first is dropped.
    while (m_pages.size() > m_depth)
        m_pages.pop_front();
    LightMenuItem();
}

std::optional<std::size_t> PageRing::PageOfMessage(std::uint64_t message) const
{
    // The newest page is never returned, as it has no successor; a page matches only when the next
    // one began after that message.
    for (std::size_t i = 0; i + 1 < m_pages.size(); ++i) {
        if (m_pages[i].messages == message && m_pages[i + 1].messages > message)
            return i;
    }
    return std::nullopt;
}

bool PageRing::ResumeRequested()
{
    if (m_pages.empty())
        return false;
    // A request past the end is clamped to the newest page.
    const std::size_t index = std::min(m_request.value_or(m_pages.size() - 1), m_pages.size() - 1);
    m_request.reset();
    const Page& page = m_pages[index];
    const std::optional<kestrel::save::PageRecord> record = kestrel::save::DecodePage(page.record);
    // On a decode failure the request is already cleared, nothing is restored and the ring keeps
    // all its pages.
    if (!record)
        return false;
    kestrel::save::SlotHeader header;
    header.resumePage = record->resumePage;
    header.scenes = record->scenes;
    ResumePage(header, record->variables);
    Game().history.CutTo(page.messages);
    m_choices = page.choices;
    m_resumedWindowShown = page.windowShown;
    // The chosen page is erased as well, since the coming run keeps it again when it starts.
    m_pages.erase(m_pages.begin() + static_cast<std::ptrdiff_t>(index), m_pages.end());
    LightMenuItem();
    return true;
}

std::size_t PageRing::Bytes() const
{
    std::size_t bytes = 0;
    for (const Page& page : m_pages)
        bytes += sizeof(Page) + page.record.capacity();
    return bytes;
}

void AskToGoBack(std::size_t index)
{
    kestrel::MessageBoxRequest question;
    question.caption = u"確認";
    question.text = u"シナリオを少し戻ります。よろしいですか？";
    question.buttons = kestrel::MessageBoxButtons::YesNo;
    question.owner = kestrel::MessageBoxOwner::MainWindow;
    if (kestrel::ShowMessageBox(question) != kestrel::MessageBoxAnswer::Yes)
        return;
    // The index is stored before the pending request is set, so it is in place when the run
    // unwinds.
    Game().pages.Request(index);
    kestrel::SetPendingRequest(kestrel::PendingRequest::GoBack);
}

} // namespace TextScript
