// Modal dialogs as data and a procedure, apart from how they are drawn.
//
// A dialog holds controls identified by the ids the game gives them, each
// with its label and value, and reacts to what the player does with them in
// the manner of a dialog procedure: OnInit once, then OnCommand each time a
// control is used, until it calls EndDialog. A back-end draws the controls
// (the windowed one as a modal window in a nested loop) or, headless, plays
// the answers of the input script; the logic lives only here and in the
// game's subclasses, so tests drive dialogs without either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// Standard button ids.
inline constexpr std::int32_t kIdOk = 1;
inline constexpr std::int32_t kIdCancel = 2;

enum class ControlKind {
    Text,     // a static label
    Button,   // pressing it sends OnCommand(id, Clicked)
    ComboBox, // a drop-down list: `items`, `value` is the selected index (-1 none)
    ListBox,  // a list shown open: `items`, `value` is the selected index (-1 none)
    Edit,     // a line of text: `text`, at most `maxLength` characters (0: no limit)
    CheckBox, // `value` 0 or 1
    Radio,    // one of a group (`group`): `value` 1 for the chosen one
    Slider,   // `value` in minimum..maximum
    Spin,     // a number field with up and down: `value` in minimum..maximum
    Picture,  // a still picture: `pixels`, `pictureWidth` x `pictureHeight` (red, green, blue, alpha), top row first
};

// A step of a slider: one unit, one page, or to an end (in value terms).
enum class ScrollStep { Decrease, Increase, PageDecrease, PageIncrease, Minimum, Maximum };

enum class Notification {
    Clicked,         // a button, check box or radio button was pressed
    SelectionChanged, // combo box or list box
    DoubleClicked,   // a list box entry
    TextChanged,     // edit
    ValueChanged,    // slider or spin
    FocusGained,     // an edit took the keyboard focus
    FocusLost,       // an edit gave it up
};

struct DialogControl;
// A control of that id and kind with its caption, optionally to the right of
// the previous one.
DialogControl MakeControl(std::int32_t id, ControlKind kind, std::u16string label = {}, bool sameLine = false);

struct DialogControl {
    std::int32_t id = 0;
    ControlKind kind = ControlKind::Text;
    std::u16string label{};
    std::vector<std::u16string> items{};
    std::int32_t value = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::u16string text{};
    std::int32_t maxLength = 0;
    std::int32_t group = 0;
    bool enabled = true;
    bool visible = true;
    bool sameLine = false; // placed to the right of the previous control
    // A label standing over the characters column .. column + columnSpan - 1
    // of the next list's lines (a column head); -1 where it just follows
    // the previous control.
    std::int32_t column = -1;
    std::int32_t columnSpan = 0;
    bool isDefault = false; // the button Enter presses
    std::int32_t pageSize = 1; // a slider's page step
    bool vertical = false;     // a slider standing upright, its maximum at the top
    std::vector<std::uint8_t> pixels{};
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
    std::uint32_t pictureRevision = 0; // changes with every new picture
};

class Dialog {
public:
    Dialog(std::int32_t resourceId, std::u16string caption);
    virtual ~Dialog() = default;
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    std::int32_t ResourceId() const { return m_resourceId; }
    const std::u16string& Caption() const { return m_caption; }
    void SetCaption(std::u16string_view caption) { m_caption = caption; }

    // Called once before the dialog is shown.
    virtual void OnInit() {}
    // A control was used. The default: OK ends with kIdOk, Cancel with kIdCancel.
    virtual void OnCommand(std::int32_t controlId, Notification notification);

    void EndDialog(std::int32_t result);
    bool Ended() const { return m_ended; }
    std::int32_t Result() const { return m_result; }

    std::vector<DialogControl>& Controls() { return m_controls; }
    const std::vector<DialogControl>& Controls() const { return m_controls; }
    DialogControl& Add(DialogControl control);
    // The control with that id, or null (labels are not controls).
    DialogControl* Control(std::int32_t id);
    const DialogControl* Control(std::int32_t id) const;
    // A label with an id of its own, or null.
    DialogControl* Label(std::int32_t id);
    const DialogControl* Label(std::int32_t id) const;

    // What a back-end does when the player acts; each updates the control
    // and then calls OnCommand. False when there is no such enabled control
    // or the value does not fit it.
    bool Press(std::int32_t id);
    bool Select(std::int32_t id, std::int32_t index);
    bool SetText(std::int32_t id, std::u16string_view text);
    bool SetValue(std::int32_t id, std::int32_t value);
    // A slider moved by a step, clamped to its range.
    bool Scroll(std::int32_t id, ScrollStep step);
    // The selected entry of a list box was double-clicked.
    bool DoubleClick(std::int32_t id);
    // An edit took (or gave up) the keyboard focus.
    bool Focus(std::int32_t id, bool gained);
    // Replaces a picture control's pixels (red, green, blue, alpha; top row first).
    bool SetPicture(std::int32_t id, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels);
    // The default button's id (kIdOk when none is marked).
    std::int32_t DefaultButton() const;

private:
    std::int32_t m_resourceId;
    std::u16string m_caption;
    std::vector<DialogControl> m_controls;
    bool m_ended = false;
    std::int32_t m_result = 0;
};

} // namespace kestrel::platform
