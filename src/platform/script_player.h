// Playing an input script: the scripted player of headless runs, and of
// windowed runs that replay a recorded session (the window comparison
// tests). The owner says how far the run is (frames shown, clock), and the
// events that are due are handed to it in file order.
#pragma once

#include "platform/input_script.h"
#include "platform/platform.h"

#include <deque>
#include <optional>
#include <vector>

namespace kestrel::platform {

// What a played event does; implemented by the back-end.
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    virtual void ScriptKey(std::uint8_t code, bool down) = 0;
    virtual void ScriptMouseMove(std::int32_t x, std::int32_t y) = 0;
    virtual void ScriptMouseButton(std::int32_t button, bool down) = 0;
    virtual void ScriptWheel(std::int32_t units) = 0;
    // A game controller's button, or its axis moved to `value`.
    virtual void ScriptPadButton(PadButton button, bool down) = 0;
    virtual void ScriptPadAxis(PadAxis axis, std::int16_t value) = 0;
    // A window event (characters, commands, close, quit, activation, paint).
    virtual void ScriptWindowEvent(const Event& event) = 0;
    virtual void ScriptCapture(std::u16string_view name) = 0;
};

class ScriptPlayer {
public:
    // Answers (box and dialog lines) are taken out at once: they are used in
    // order by the boxes and dialogs as they open, whatever their time.
    void SetScript(InputScript script);

    // Plays the events due once `frames` frames have been shown and the clock
    // reads `milliseconds`.
    void PlayDue(std::uint64_t frames, std::uint64_t milliseconds, ScriptTarget& target);
    // Plays the next event that is not due yet, whatever its time, and
    // returns the time it was due at (frame events: at 60 frames a second).
    // Nothing when the script has ended.
    std::optional<std::uint64_t> PlayNext(ScriptTarget& target);
    bool Ended() const;

    // The next scripted answer if it fits the box (one is used up either way).
    std::optional<MessageBoxAnswer> TakeBoxAnswer(const MessageBoxRequest& request);
    // Does in the dialog what the script says for the next dialog of its id;
    // the actions are logged. Leaves ending it to the caller.
    void PlayDialog(Dialog& dialog);

private:
    void Play(const ScriptEvent& event, ScriptTarget& target);

    InputScript m_script;
    std::vector<bool> m_played;
    std::size_t m_firstPending = 0;
    std::deque<MessageBoxAnswer> m_boxAnswers;
    std::deque<ScriptEvent> m_dialogActions;
};

// Ends a dialog the way a player who only presses Enter would: its default
// button, or Cancel when that does not end it. Logged.
void FinishDialog(Dialog& dialog);

} // namespace kestrel::platform
