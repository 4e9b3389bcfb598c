// The backlog: the message history over a dimmed screen, 25 lines at a
// time, with a face beside every voiced message that plays its voice again,
// a mark to go back to every page kept for it, and a scroll bar.
#include "game/backlog.h"

#include "core/report.h"
#include "dxdraw/blend.h"
#include "dxdraw/screen.h"
#include "game/commands.h"
#include "game/game_sound.h"
#include "game/menu_screen.h"
#include "message/message_window.h"
#include "shell/frame.h"
#include "shell/input.h"
#include "shell/settings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace TextScript {

using DxDraw::MakeView;
using DxDraw::ViewPtr;

// Wraps each kept history entry into display lines without copying text: a line is a pointer into
// the entry's text with a start and length, and each entry ends with an empty separator. faces
// gets a 48 by 48 box at x 24 to 72 for each voiced entry, its top 24 pixels per line before it;
// firstLines gets the index of each entry's first line. A 50-column entry with no break takes
// lines of 46 and 4 columns plus the separator.
std::vector<BacklogLine> BacklogLines(const MessageHistory& history, std::vector<BacklogFaceRecord>* faces,
    std::vector<std::size_t>* firstLines)
{
    std::vector<BacklogLine> lines;
    lines.reserve(kBacklogLineReserve);
    for (const HistoryEntry& entry : history.Entries()) {
        if (firstLines)
            firstLines->push_back(lines.size());
        if (faces && entry.voice) {
            const auto top = static_cast<std::int32_t>(24 * lines.size());
            faces->push_back({24, top, 72, top + 48, *entry.voice});
        }
        const std::u16string& text = entry.text;
        std::size_t start = 0;
        for (;;) {
            // A line holds 46 columns: a half-width character takes one, any
            // other two (46 bytes of the game's code page).
            std::size_t end = start;
            std::size_t columns = 0;
            while (end < text.size() && text[end] != u'\n') {
                const std::size_t width = DisplayWidth(std::u16string_view(&text[end], 1));
                if (columns + width > kBacklogLineColumns)
                    break;
                columns += width;
                ++end;
            }
            lines.push_back({&entry.text, start, end - start});
            // When the width limit stopped the scan, start becomes end, so the character that did
            // not fit begins the next line.
            if (end < text.size() && text[end] == u'\n')
                start = end + 1; // a line break ends the line; a text ending in one gets an empty line
            else if (end < text.size())
                start = end;
            else
                break;
        }
        lines.push_back({}); // the separator
    }
    return lines;
}

namespace {

constexpr std::int32_t kVisibleLines = 25;
constexpr std::int32_t kLineHeight = 24;
// Faces stand beside the first 24 of the 25 lines only: a 48-pixel face
// that began on the last line would run off the screen.
constexpr std::int32_t kFaceRange = 24 * kLineHeight;
// The thumb's y runs from 36 with the history at its top to 532 at its end, mapped linearly onto 0
// to MaxTop().
constexpr std::int32_t kThumbTop = 36;
constexpr std::int32_t kThumbBottom = 532;
constexpr std::int32_t kThumbRange = kThumbBottom - kThumbTop; // 496
const kestrel::Rect kUpArrow{688, 16, 720, 36};
const kestrel::Rect kDownArrow{688, 564, 720, 584};

class Backlog {
public:
    // Builds the lines, faces, go-back marks and one face cell per face number, then a group on
    // the screen with an 800 by 600 overlay blended at level 192, the message view, the track and,
    // only with more than 25 lines, the thumb. It opens scrolled to the end, on the newest lines.
    Backlog(const ScreenContext& context) : m_context(context)
    {
        std::vector<std::size_t> firstLines;
        m_lines = BacklogLines(Game().history, &m_faces, &firstLines);
        FindGoBackMarks(firstLines);
        if (context.data)
            m_faceSheet = LoadRequiredPicture(*context.data, u"title/backlogface");
        // Face numbers 0 to 5 give six cells side by side on the sheet, cell i spanning x 48i to
        // 48i + 48.
        std::int32_t cells = 0;
        for (const BacklogFace& face : context.config->faces)
            cells = std::max(cells, face.number + 1);
        for (std::int32_t i = 0; i < cells; ++i)
            m_faceCells.push_back(CellOf(48 * i, 0, 48 * i + 48, 48));

        DxDraw::DxDrawGroup* screen = kestrel::App().screen;
        m_group = MakeView<DxDraw::DxDrawGroup>();
        if (screen)
            screen->AddChild(m_group.get());
        m_overlay = MakeView<DxDraw::DxSurfaceSprite32>(800, 600);
        m_overlay->SetBlendFlags(DxDraw::kOpOpacity);
        m_overlay->SetBlendLevel(192);
        m_group->AddChild(m_overlay.get());
        m_view = ViewPtr<DxDraw::DxMessView2>(DxDraw::CreateBacklogView(nullptr, nullptr));
        m_group->AddChild(m_view.get());
        DxDraw::DxSurface* system = DxDraw::Messages().iconSurface;
        m_track = CellSprite(system, m_trackCell, 688, 16, *m_group);
        const auto count = static_cast<std::int32_t>(m_lines.size());
        if (count > kVisibleLines) {
            m_thumb = CellSprite(system, m_thumbCell, 692, kThumbBottom, *m_group);
            m_top = count - kVisibleLines;
        }
        m_thumbY = kThumbBottom;
        Redraw();
    }

    // Run clears the font-changed flag when it handles it; it is set again here so whatever
    // follows still sees the change.
    ~Backlog()
    {
        StopSoundChannel(kVoiceChannel);
        if (m_fontConsumed)
            kestrel::SettingsChangedFlags() |= kestrel::kChangedFontName;
    }

    // Each frame handles a font change, then leaves on right click or Escape, else scrolls, drags,
    // clicks and moves the keyboard focus, in that order.
    void Run()
    {
        const PlayerWaitScope waiting(PlayerWait::Screen);
        for (;;) {
            kestrel::StepFrame();
            std::uint32_t& changed = kestrel::SettingsChangedFlags();
            if (changed & kestrel::kChangedFontName) {
                changed &= ~kestrel::kChangedFontName;
                m_fontConsumed = true;
                DxDraw::ApplyBacklogFont(*m_view);
                Redraw();
            }
            const kestrel::InputState& input = kestrel::Input();
            if (input.pressed & (kestrel::IN_MOUSE_R | kestrel::IN_ESCAPE))
                return;
            Scroll(input);
            Drag(input);
            Click(input);
            MoveFocus(input);
        }
    }

private:
    std::int32_t Count() const { return static_cast<std::int32_t>(m_lines.size()); }
    std::int32_t MaxTop() const { return std::max(0, Count() - kVisibleLines); }

    // Redraws everything from m_top: the shown lines into the message view, then onto the refilled
    // overlay the faces, marks and focus outline, shifted up by 24 pixels per line scrolled.
    void Redraw()
    {
        m_view->ClearText(0);
        m_view->SetCursor(0, 0);
        m_overlay->Fill(nullptr, 0, 255);
        for (std::int32_t i = m_top; i < std::min(Count(), m_top + kVisibleLines); ++i) {
            const BacklogLine& line = m_lines[static_cast<std::size_t>(i)];
            std::u16string text = line.text ? line.text->substr(line.start, line.length) : std::u16string();
            text += u'\n';
            const auto items = DxDraw::BuildMessageItems(text, DxDraw::HeroNames::Keep);
            m_view->DrawText(0, 0xFFFFFF, 0, items.data(), nullptr, nullptr);
        }
        const std::int32_t shownTop = kLineHeight * m_top;
        for (const BacklogFaceRecord& face : m_faces) {
            if (!FaceShown(face))
                continue;
            const DxDraw::AnimCell* cell = FaceCell(face.voice);
            if (!cell) {
                // A voice whose first character matches no configured face with a usable number is
                // reported and drawn without a face.
                kestrel::AssertReport("BackLog", "game/backlog", __LINE__, "ボイス番号が規定外です");
                continue;
            }
            const DxDraw::BlendParams alpha{DxDraw::kBlendSourceAlpha, 0, 0, nullptr};
            m_overlay->BltCell(face.left, face.top - shownTop, m_faceSheet.get(), *cell, nullptr, &alpha);
        }
        for (const BacklogGoBackMark& mark : m_marks) {
            if (LineShown(mark.top))
                DrawGoBackMark(mark.top - shownTop);
        }
        DrawFocus();
    }

    // The messages that began a page the player can go back to.
    void FindGoBackMarks(const std::vector<std::size_t>& firstLines)
    {
        // Added() less the entries kept numbers the oldest kept message: with 120 added and 100
        // kept, entry i is message 20 + i. Only messages that pages maps to a page get a mark, on
        // their first line.
        const MessageHistory& history = Game().history;
        const std::uint64_t first = history.Added() - history.Entries().size();
        for (std::size_t i = 0; i < firstLines.size(); ++i) {
            if (const std::optional<std::size_t> page = Game().pages.PageOfMessage(first + i))
                m_marks.push_back({static_cast<std::int32_t>(kLineHeight * firstLines[i]), *page});
        }
    }

    bool LineShown(std::int32_t top) const
    {
        // top is in pixels and the window is 600 pixels tall: with m_top 10 it shows tops from 240
        // to 839.
        const std::int32_t shownTop = kLineHeight * m_top;
        return top >= shownTop && top < shownTop + kVisibleLines * kLineHeight;
    }

    // A left arrow on the message's first line.
    void DrawGoBackMark(std::int32_t top)
    {
        // Fifteen rows from 90 + |d| to x 100 form a triangle 10 pixels wide in the middle and 3
        // at the ends, pointing left, with a 10 by 6 stem to its right.
        constexpr std::uint32_t kMarkColour = 0xE0E0E0;
        const std::int32_t middle = top + kLineHeight / 2;
        for (std::int32_t d = -7; d <= 7; ++d) {
            const std::int32_t left = 90 + std::abs(d);
            const kestrel::Rect row{left, middle + d, 100, middle + d + 1};
            m_overlay->Fill(&row, kMarkColour, 255);
        }
        const kestrel::Rect stem{100, middle - 3, 110, middle + 3};
        m_overlay->Fill(&stem, kMarkColour, 255);
    }

    bool FaceShown(const BacklogFaceRecord& face) const
    {
        // Faces count only on the first 24 shown lines, for drawing and clicks alike: with m_top
        // 0, a face at 576 is not shown.
        const std::int32_t shownTop = kLineHeight * m_top;
        return face.top >= shownTop && face.top < shownTop + kFaceRange;
    }

    const DxDraw::AnimCell* FaceCell(const std::u16string& voice) const
    {
        // Takes the first configured face whose key is the voice's first character and whose
        // number has a cell; null for an empty voice or without a face sheet.
        if (voice.empty() || !m_faceSheet)
            return nullptr;
        for (const BacklogFace& face : m_context.config->faces) {
            if (face.key == voice[0] && face.number >= 0 && face.number < static_cast<std::int32_t>(m_faceCells.size()))
                return &m_faceCells[static_cast<std::size_t>(face.number)];
        }
        return nullptr;
    }

    void MoveThumb(std::int32_t y)
    {
        m_thumbY = y;
        if (m_thumb)
            m_thumb->SetPosition(692, y);
    }

    void Scroll(const kestrel::InputState& input)
    {
        // Up wins when both are asked for, and the view moves at most one line per frame.
        const bool leftPress = (input.pressed & kestrel::IN_MOUSE_L) != 0;
        const bool up = (input.repeat & kestrel::IN_UP) || (leftPress && kUpArrow.Contains(input.x, input.y)) ||
                        input.wheel > 0;
        const bool down = (input.repeat & kestrel::IN_DOWN) ||
                          (leftPress && kDownArrow.Contains(input.x, input.y)) || input.wheel < 0;
        std::int32_t top = m_top;
        if (up && top > 0)
            --top;
        else if (down && top + kVisibleLines < Count())
            ++top;
        if (top == m_top)
            return;
        m_top = top;
        // With 125 lines MaxTop is 100, and m_top 50 puts the thumb at 36 + 496 * 50 / 100 = 284.
        MoveThumb(kThumbTop + kThumbRange * m_top / std::max(1, MaxTop()));
        Redraw();
    }

    void Drag(const kestrel::InputState& input)
    {
        if (!m_thumb)
            return;
        // The thumb's hit box is its 24 by 32 cell at x 692.
        const kestrel::Rect thumb{692, m_thumbY, 716, m_thumbY + 32};
        if (!m_dragging && (input.pressed & kestrel::IN_MOUSE_L) && thumb.Contains(input.x, input.y)) {
            m_dragging = true;
            // The offset keeps the grabbed point of the thumb under the pointer while it moves.
            m_dragOffset = input.y - m_thumbY;
        }
        if (!m_dragging)
            return;
        if (!(input.held & kestrel::IN_MOUSE_L)) {
            m_dragging = false;
            return;
        }
        // The reverse of Scroll's mapping, truncated: y 284 with MaxTop 100 gives (284 - 36) * 100
        // / 496 = 50.
        const std::int32_t y = std::clamp(input.y - m_dragOffset, kThumbTop, kThumbBottom);
        const std::int32_t top = (y - kThumbTop) * MaxTop() / kThumbRange;
        MoveThumb(y);
        if (top != m_top) {
            m_top = top;
            Redraw();
        }
    }

    // A left press on a shown mark asks to go back to its page, on a shown face replays its voice,
    // and anywhere else stops the voice; marks are tested first.
    void Click(const kestrel::InputState& input)
    {
        if (!(input.pressed & kestrel::IN_MOUSE_L))
            return;
        const std::int32_t shownTop = kLineHeight * m_top;
        for (const BacklogGoBackMark& mark : m_marks) {
            // A mark's hit box covers its whole line between kGoBackMarkLeft and kGoBackMarkRight.
            const kestrel::Rect hit{kGoBackMarkLeft, mark.top - shownTop, kGoBackMarkRight,
                mark.top - shownTop + kLineHeight};
            if (LineShown(mark.top) && hit.Contains(input.x, input.y)) {
                StopSoundChannel(kVoiceChannel);
                AskToGoBack(mark.page);
                return;
            }
        }
        for (const BacklogFaceRecord& face : m_faces) {
            if (!FaceShown(face) || !FaceCell(face.voice))
                continue;
            const kestrel::Rect hit{face.left, face.top - shownTop, face.right, face.bottom - shownTop};
            if (hit.Contains(input.x, input.y)) {
                Replay(face.voice);
                return;
            }
        }
        StopSoundChannel(kVoiceChannel);
    }

    // What the keyboard can reach on the lines shown: each message's face
    // and go-back mark, top to bottom, the face first. Left and Right move
    // the focus among them (wrapping), Enter acts as a click on it; the
    // pointer moving takes over again.
    struct Target {
        kestrel::Rect rect; // before scrolling
        const BacklogFaceRecord* face = nullptr;
        const BacklogGoBackMark* mark = nullptr;
    };

    std::vector<Target> VisibleTargets() const
    {
        std::vector<Target> targets;
        for (const BacklogFaceRecord& face : m_faces) {
            if (FaceShown(face) && FaceCell(face.voice))
                targets.push_back({{face.left, face.top, face.right, face.bottom}, &face, nullptr});
        }
        for (const BacklogGoBackMark& mark : m_marks) {
            if (LineShown(mark.top))
                targets.push_back({{kGoBackMarkLeft, mark.top, kGoBackMarkRight, mark.top + kLineHeight}, nullptr, &mark});
        }
        // Sorted by top, then left, so the order runs down the screen; stable_sort keeps insertion
        // order for equal rectangles.
        std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
            return a.rect.top != b.rect.top ? a.rect.top < b.rect.top : a.rect.left < b.rect.left;
        });
        return targets;
    }

    void MoveFocus(const kestrel::InputState& input)
    {
        // The pointer starts at -1, -1, so the first frame always counts as movement.
        if (input.x != m_pointerX || input.y != m_pointerY) {
            m_pointerX = input.x;
            m_pointerY = input.y;
            if (m_focus) {
                m_focus.reset();
                Redraw();
            }
        }
        const std::vector<Target> targets = VisibleTargets();
        if (targets.empty())
            return;
        const auto count = static_cast<std::int32_t>(targets.size());
        std::int32_t step = 0;
        if (input.repeat & kestrel::IN_RIGHT)
            step = 1;
        else if (input.repeat & kestrel::IN_LEFT)
            step = -1;
        if (step != 0) {
            std::int32_t at = FocusedIndex(targets);
            // Without a focus Right picks the first target and Left the last; otherwise the focus
            // wraps: with 3 targets, Left from 0 gives (0 - 1 + 3) % 3 = 2.
            at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
            // Stored as the unscrolled rectangle, so the focus stays on the same face or mark
            // while it remains in view.
            m_focus = targets[static_cast<std::size_t>(at)].rect;
            Redraw();
            return;
        }
        const std::int32_t at = FocusedIndex(targets);
        if (at < 0 || !(input.pressed & kestrel::IN_ENTER))
            return;
        const Target& target = targets[static_cast<std::size_t>(at)];
        if (target.mark) {
            StopSoundChannel(kVoiceChannel);
            AskToGoBack(target.mark->page);
        } else if (target.face) {
            Replay(target.face->voice);
        }
    }

    std::int32_t FocusedIndex(const std::vector<Target>& targets) const
    {
        // Minus one when nothing is focused or the focused rectangle is no longer among the
        // visible targets.
        for (std::size_t i = 0; m_focus && i < targets.size(); ++i) {
            if (targets[i].rect == *m_focus)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    // A two-pixel outline around the focused face or mark.
    void DrawFocus()
    {
        // Nothing is drawn once the focus has scrolled off; the outline is the target grown by 2
        // pixels a side, drawn as four 2-pixel bars.
        if (!m_focus || !LineShown(m_focus->top))
            return;
        constexpr std::uint32_t kFocusColour = 0xFFD040;
        const std::int32_t shownTop = kLineHeight * m_top;
        const kestrel::Rect r{m_focus->left - 2, m_focus->top - shownTop - 2, m_focus->right + 2,
            m_focus->bottom - shownTop + 2};
        const kestrel::Rect edges[] = {{r.left, r.top, r.right, r.top + 2}, {r.left, r.bottom - 2, r.right, r.bottom},
            {r.left, r.top, r.left + 2, r.bottom}, {r.right - 2, r.top, r.right, r.bottom}};
        for (const kestrel::Rect& edge : edges)
            m_overlay->Fill(&edge, kFocusColour, 255);
    }

    void Replay(const std::u16string& voice)
    {
        // Nothing plays while voices are off, while skipping or while kHoldSet input is held.
        if (!kestrel::Settings().EnableVoice)
            return;
        if (Game().play.skip != SkipMode::Off || (kestrel::Input().held & kestrel::kHoldSet))
            return;
        // The same voice playing goes on; another is replaced.
        PlaySound(m_context.sound, kVoiceChannel, voice, true);
    }

    const ScreenContext& m_context;
    std::vector<BacklogLine> m_lines;
    std::vector<BacklogFaceRecord> m_faces;
    std::vector<BacklogGoBackMark> m_marks;
    std::optional<kestrel::Rect> m_focus; // the focused face or mark, before scrolling
    std::int32_t m_pointerX = -1;
    std::int32_t m_pointerY = -1;
    DxDraw::SurfacePtr m_faceSheet;
    std::vector<DxDraw::AnimCell> m_faceCells;
    // Cells on the icon surface: the track 32 by 568 pixels and the thumb 24 by 32, matching
    // Drag's hit box.
    const DxDraw::AnimCell m_trackCell = CellOf(0, 240, 32, 808);
    const DxDraw::AnimCell m_thumbCell = CellOf(32, 240, 56, 272);
    // Destroyed in reverse order: the thumb, track, message view and overlay each leave the group
    // before it is deleted, and the face sheet outlives them all.
    ViewPtr<DxDraw::DxDrawGroup> m_group;
    ViewPtr<DxDraw::DxSurfaceSprite32> m_overlay;
    ViewPtr<DxDraw::DxMessView2> m_view;
    ViewPtr<DxDraw::DxSprite> m_track;
    ViewPtr<DxDraw::DxSprite> m_thumb;
    // The index of the first shown line, 0 to MaxTop().
    std::int32_t m_top = 0;
    std::int32_t m_thumbY = kThumbBottom;
    bool m_dragging = false;
    std::int32_t m_dragOffset = 0;
    bool m_fontConsumed = false;
};

} // namespace

// Blocks until the player leaves; the backlog's views are removed when it goes out of scope.
void ShowBacklog(const ScreenContext& context)
{
    Backlog backlog(context);
    backlog.Run();
}

} // namespace TextScript
