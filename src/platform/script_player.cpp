/*
 * Plays an input script against a ScriptTarget. SetScript splits the script: message box answers
 * and dialog actions go into queues and are marked played. Only timed input then remains for
 * PlayDue, which plays everything due by frame count or milliseconds, and PlayNext, which plays
 * the next event whatever its time. Message boxes and dialogs draw on the queues through
 * TakeBoxAnswer and PlayDialog, and FinishDialog ends a dialog the script left open.
 * m_firstPending only moves past a leading run of played events.
 */
#include "platform/script_player.h"

#include "core/format.h"

namespace kestrel::platform {

namespace {

// The answer must be one of the buttons the box shows, so Ok fits only an Ok box.
bool AnswerFits(MessageBoxButtons buttons, MessageBoxAnswer answer)
{
    switch (buttons) {
    case MessageBoxButtons::Ok:
        return answer == MessageBoxAnswer::Ok;
    case MessageBoxButtons::OkCancel:
        return answer == MessageBoxAnswer::Ok || answer == MessageBoxAnswer::Cancel;
    case MessageBoxButtons::YesNo:
        return answer == MessageBoxAnswer::Yes || answer == MessageBoxAnswer::No;
    case MessageBoxButtons::YesNoCancel:
        return answer == MessageBoxAnswer::Yes || answer == MessageBoxAnswer::No ||
            answer == MessageBoxAnswer::Cancel;
    case MessageBoxButtons::AbortRetryIgnore:
        return answer == MessageBoxAnswer::Abort || answer == MessageBoxAnswer::Retry ||
            answer == MessageBoxAnswer::Ignore;
    }
    return false;
}

bool IsAnswer(ScriptEvent::Kind kind)
{
    // Relies on the enum's order: BoxAnswer and every kind from DialogSelect on count as answers.
    return kind == ScriptEvent::Kind::BoxAnswer || kind >= ScriptEvent::Kind::DialogSelect;
}

std::uint64_t DueMilliseconds(const ScriptEvent& event)
{
    const auto when = static_cast<std::uint64_t>(event.when);
    // Frames run at 60 per second, rounded up, so frame 1 is due at 17 ms and frame 3 at 50 ms.
    return event.atFrame ? (when * 1000 + 59) / 60 : when;
}

} // namespace

void ScriptPlayer::SetScript(InputScript script)
{
    m_script = std::move(script);
    m_played.assign(m_script.events.size(), false);
    m_firstPending = 0;
    m_boxAnswers.clear();
    m_dialogActions.clear();
    for (std::size_t i = 0; i < m_script.events.size(); ++i) {
        const ScriptEvent& event = m_script.events[i];
        if (!IsAnswer(event.kind))
            continue;
        if (event.kind == ScriptEvent::Kind::BoxAnswer)
            m_boxAnswers.push_back(event.answer);
        else
            m_dialogActions.push_back(event);
        m_played[i] = true;
    }
}

void ScriptPlayer::PlayDue(std::uint64_t frames, std::uint64_t milliseconds, ScriptTarget& target)
{
    // Skipping the played prefix keeps later calls from rescanning events already done.
    while (m_firstPending < m_played.size() && m_played[m_firstPending])
        ++m_firstPending;
    for (std::size_t i = m_firstPending; i < m_script.events.size(); ++i) {
        const ScriptEvent& event = m_script.events[i];
        const auto when = static_cast<std::uint64_t>(event.when);
        // Events need not be sorted. A later event that is due is played even when an earlier one
        // is still waiting, and the due events play in script order.
        if (m_played[i] || (event.atFrame ? frames < when : milliseconds < when))
            continue;
        m_played[i] = true;
        Play(event, target);
    }
}

std::optional<std::uint64_t> ScriptPlayer::PlayNext(ScriptTarget& target)
{
    while (m_firstPending < m_played.size() && m_played[m_firstPending])
        ++m_firstPending;
    if (m_firstPending >= m_played.size())
        return std::nullopt;
    // The event is played at once whatever its time. The returned due time lets the caller move
    // its clock on to it.
    const ScriptEvent event = m_script.events[m_firstPending];
    m_played[m_firstPending] = true;
    Play(event, target);
    return DueMilliseconds(event);
}

bool ScriptPlayer::Ended() const
{
    // Everything before m_firstPending has been played, so only the rest needs checking.
    for (std::size_t i = m_firstPending; i < m_played.size(); ++i) {
        if (!m_played[i])
            return false;
    }
    return true;
}

void ScriptPlayer::Play(const ScriptEvent& event, ScriptTarget& target)
{
    using Kind = ScriptEvent::Kind;
    Event out;
    switch (event.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp:
        target.ScriptKey(static_cast<std::uint8_t>(event.a), event.kind == Kind::KeyDown);
        return;
    case Kind::MouseMove:
        target.ScriptMouseMove(event.a, event.b);
        return;
    case Kind::MouseDown:
    case Kind::MouseUp:
        target.ScriptMouseButton(event.a, event.kind == Kind::MouseDown);
        return;
    case Kind::Wheel:
        // One notch is 120 wheel units, so a of 2 gives 240.
        target.ScriptWheel(event.a * 120);
        return;
    case Kind::PadDown:
    case Kind::PadUp:
        target.ScriptPadButton(static_cast<PadButton>(event.a), event.kind == Kind::PadDown);
        return;
    case Kind::PadAxis:
        target.ScriptPadAxis(static_cast<PadAxis>(event.a), static_cast<std::int16_t>(event.b));
        return;
    case Kind::Text:
        // Each UTF-16 unit is sent as a separate Char event with charData 1.
        for (char16_t c : event.text) {
            out.type = EventType::Char;
            out.character = c;
            out.charData = 1;
            target.ScriptWindowEvent(out);
        }
        return;
    case Kind::Command:
        out.type = EventType::Command;
        out.command = event.a;
        target.ScriptWindowEvent(out);
        return;
    case Kind::Close:
        out.type = EventType::Close;
        break;
    case Kind::Quit:
        out.type = EventType::Quit;
        break;
    case Kind::Activate:
        out.type = EventType::ActivateApp;
        break;
    case Kind::Deactivate:
        out.type = EventType::DeactivateApp;
        break;
    case Kind::Paint:
        out.type = EventType::Paint;
        // A scripted paint always asks for the whole 800 x 600 game area.
        out.rect = {0, 0, 800, 600};
        break;
    case Kind::Capture:
        target.ScriptCapture(event.text);
        return;
    // Kinds not listed above, such as the answers, send nothing.
    default:
        return;
    }
    target.ScriptWindowEvent(out);
}

std::optional<MessageBoxAnswer> ScriptPlayer::TakeBoxAnswer(const MessageBoxRequest& request)
{
    if (m_boxAnswers.empty())
        return std::nullopt;
    const MessageBoxAnswer answer = m_boxAnswers.front();
    // The answer is used up even when it does not fit, so the next box gets the next answer.
    m_boxAnswers.pop_front();
    if (AnswerFits(request.buttons, answer))
        return answer;
    DebugOutput(Format(u"input script: the answer %s does not fit this box", AnswerName(answer)));
    return std::nullopt;
}

void ScriptPlayer::PlayDialog(Dialog& dialog)
{
    using Kind = ScriptEvent::Kind;
    // Actions for other dialogs stay queued for them. This dialog's actions are taken in script
    // order until it ends, and any left after that stay queued.
    for (auto it = m_dialogActions.begin(); it != m_dialogActions.end() && !dialog.Ended();) {
        if (it->a != dialog.ResourceId()) {
            ++it;
            continue;
        }
        const ScriptEvent action = *it;
        it = m_dialogActions.erase(it);
        bool done = false;
        std::u16string what;
        switch (action.kind) {
        case Kind::DialogPress:
            done = dialog.Press(action.b);
            what = Format(u"press %d", action.b);
            break;
        case Kind::DialogSelect:
            done = dialog.Select(action.b, action.c);
            what = Format(u"select %d %d", action.b, action.c);
            break;
        case Kind::DialogValue:
            done = dialog.SetValue(action.b, action.c);
            what = Format(u"value %d %d", action.b, action.c);
            break;
        case Kind::DialogText:
            done = dialog.SetText(action.b, action.text);
            what = Format(u"text %d %s", action.b, action.text);
            break;
        case Kind::DialogDoubleClick:
            // The item is selected first, and the double click happens only when the selection was
            // accepted.
            done = dialog.Select(action.b, action.c) && dialog.DoubleClick(action.b);
            what = Format(u"double %d %d", action.b, action.c);
            break;
        case Kind::DialogScroll:
            done = dialog.Scroll(action.b, static_cast<ScrollStep>(action.c));
            what = Format(u"scroll %d %d", action.b, action.c);
            break;
        case Kind::DialogFocus:
        case Kind::DialogBlur:
            done = dialog.Focus(action.b, action.kind == Kind::DialogFocus);
            what = Format(action.kind == Kind::DialogFocus ? u"focus %d" : u"blur %d", action.b);
            break;
        default:
            break;
        }
        // Each action is logged, with "(refused)" added when the dialog rejected it.
        DebugOutput(Format(u"[dialog %d] %s%s", dialog.ResourceId(), what, done ? u"" : u" (refused)"));
    }
}

void FinishDialog(Dialog& dialog)
{
    if (!dialog.Ended()) {
        // A dialog the script did not end is closed as though its default button were pressed.
        const std::int32_t button = dialog.DefaultButton();
        DebugOutput(Format(u"[dialog %d] press %d (default)", dialog.ResourceId(), button));
        dialog.Press(button);
    }
    if (!dialog.Ended())
        dialog.EndDialog(kIdCancel);
    DebugOutput(Format(u"[dialog %d] ends with %d", dialog.ResourceId(), dialog.Result()));
}

} // namespace kestrel::platform
