/*
 * Holds a dialog's controls in memory and changes them as user input would, reporting each change
 * through OnCommand. Each input method finds its control with Control, which skips Text controls.
 * It refuses the input when the control is disabled, hidden or of the wrong kind, and otherwise
 * updates its value or text and sends one notification. A click from kIdOk or kIdCancel ends the
 * dialog with that id as the result. Labels are found only through Label, so a label may share an
 * id with another control.
 */
#include "platform/dialog_model.h"

#include <algorithm>

namespace kestrel::platform {

Dialog::Dialog(std::int32_t resourceId, std::u16string caption) : m_resourceId(resourceId), m_caption(std::move(caption))
{
}

// Only clicks on OK or Cancel end the dialog; other notifications and ids do nothing here.
void Dialog::OnCommand(std::int32_t controlId, Notification notification)
{
    if (notification != Notification::Clicked)
        return;
    if (controlId == kIdOk || controlId == kIdCancel)
        EndDialog(controlId);
}

void Dialog::EndDialog(std::int32_t result)
{
    m_ended = true;
    m_result = result;
}

DialogControl& Dialog::Add(DialogControl control)
{
    // The returned reference points into the vector and holds only until a later Add reallocates
    // it.
    m_controls.push_back(std::move(control));
    return m_controls.back();
}

DialogControl* Dialog::Control(std::int32_t id)
{
    // Returns the first non-text control with that id, in add order; labels are skipped, so they
    // may reuse an id.
    const auto found = std::find_if(m_controls.begin(), m_controls.end(), [&](const DialogControl& c) {
        return c.id == id && c.kind != ControlKind::Text;
    });
    return found == m_controls.end() ? nullptr : &*found;
}

const DialogControl* Dialog::Control(std::int32_t id) const
{
    // Reuses the non-const search and hands the result back as const.
    return const_cast<Dialog*>(this)->Control(id);
}

DialogControl MakeControl(std::int32_t id, ControlKind kind, std::u16string label, bool sameLine)
{
    DialogControl control;
    control.id = id;
    control.kind = kind;
    control.label = std::move(label);
    control.sameLine = sameLine;
    return control;
}

DialogControl* Dialog::Label(std::int32_t id)
{
    // Id 0 never finds a label, even if one carries it.
    if (id == 0)
        return nullptr;
    const auto found = std::find_if(m_controls.begin(), m_controls.end(),
        [&](const DialogControl& c) { return c.id == id && c.kind == ControlKind::Text; });
    return found == m_controls.end() ? nullptr : &*found;
}

const DialogControl* Dialog::Label(std::int32_t id) const
{
    return const_cast<Dialog*>(this)->Label(id);
}

bool Dialog::Press(std::int32_t id)
{
    DialogControl* control = Control(id);
    // Disabled or hidden controls take no input and send nothing.
    if (!control || !control->enabled || !control->visible)
        return false;
    switch (control->kind) {
    case ControlKind::Button:
        break;
    case ControlKind::CheckBox:
        // Any nonzero value counts as checked and becomes 0.
        control->value = control->value ? 0 : 1;
        break;
    case ControlKind::Radio:
        // Clears every radio in the group, the pressed one included, so exactly one of them ends
        // set.
        for (DialogControl& other : m_controls) {
            if (other.kind == ControlKind::Radio && other.group == control->group)
                other.value = 0;
        }
        control->value = 1;
        break;
    default:
        return false;
    }
    // Buttons, check boxes and radios all notify Clicked after their change; other kinds already
    // returned false.
    OnCommand(id, Notification::Clicked);
    return true;
}

bool Dialog::Select(std::int32_t id, std::int32_t index)
{
    DialogControl* control = Control(id);
    // Index -1, meaning no selection, is accepted: with 3 items the range is -1 to 2.
    if (!control || !control->enabled || !control->visible ||
        (control->kind != ControlKind::ComboBox && control->kind != ControlKind::ListBox) || index < -1 ||
        index >= static_cast<std::int32_t>(control->items.size()))
        return false;
    control->value = index;
    OnCommand(id, Notification::SelectionChanged);
    return true;
}

bool Dialog::SetText(std::int32_t id, std::u16string_view text)
{
    DialogControl* control = Control(id);
    if (!control || !control->enabled || !control->visible || control->kind != ControlKind::Edit)
        return false;
    // A positive maxLength truncates in UTF-16 code units, so a limit of 8 keeps the first 8 of
    // 10; 0 or less means no limit.
    if (control->maxLength > 0 && text.size() > static_cast<std::size_t>(control->maxLength))
        text = text.substr(0, static_cast<std::size_t>(control->maxLength));
    control->text = text;
    OnCommand(id, Notification::TextChanged);
    return true;
}

bool Dialog::SetValue(std::int32_t id, std::int32_t value)
{
    DialogControl* control = Control(id);
    if (!control || !control->enabled || !control->visible ||
        (control->kind != ControlKind::Slider && control->kind != ControlKind::Spin))
        return false;
    // std::clamp requires minimum not to exceed maximum.
    control->value = std::clamp(value, control->minimum, control->maximum);
    OnCommand(id, Notification::ValueChanged);
    return true;
}

bool Dialog::Scroll(std::int32_t id, ScrollStep step)
{
    DialogControl* control = Control(id);
    if (!control || !control->enabled || !control->visible || control->kind != ControlKind::Slider)
        return false;
    std::int32_t value = control->value;
    // A step not listed leaves the value as is, and the value is still clamped and notified when
    // unchanged. For example, 5 with a page of 10 in 0..100 pages down to -5 and clamps to 0.
    switch (step) {
    case ScrollStep::Decrease:
        value -= 1;
        break;
    case ScrollStep::Increase:
        value += 1;
        break;
    case ScrollStep::PageDecrease:
        value -= control->pageSize;
        break;
    case ScrollStep::PageIncrease:
        value += control->pageSize;
        break;
    case ScrollStep::Minimum:
        value = control->minimum;
        break;
    case ScrollStep::Maximum:
        value = control->maximum;
        break;
    }
    control->value = std::clamp(value, control->minimum, control->maximum);
    OnCommand(id, Notification::ValueChanged);
    return true;
}

bool Dialog::DoubleClick(std::int32_t id)
{
    DialogControl* control = Control(id);
    // Needs a list box that has a selection.
    if (!control || !control->enabled || !control->visible || control->kind != ControlKind::ListBox ||
        control->value < 0)
        return false;
    OnCommand(id, Notification::DoubleClicked);
    return true;
}

bool Dialog::Focus(std::int32_t id, bool gained)
{
    DialogControl* control = Control(id);
    if (!control || !control->enabled || !control->visible || control->kind != ControlKind::Edit)
        return false;
    OnCommand(id, gained ? Notification::FocusGained : Notification::FocusLost);
    return true;
}

bool Dialog::SetPicture(std::int32_t id, std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels)
{
    DialogControl* control = Control(id);
    // Pixels must be exactly 4 bytes each, so 16 x 16 needs 1024. Unlike the input methods, this
    // ignores enabled and visible and sends no notification.
    if (!control || control->kind != ControlKind::Picture || width < 0 || height < 0 ||
        pixels.size() != std::size_t(width) * std::size_t(height) * 4)
        return false;
    control->pictureWidth = width;
    control->pictureHeight = height;
    control->pixels = std::move(pixels);
    // Counts each accepted picture.
    ++control->pictureRevision;
    return true;
}

std::int32_t Dialog::DefaultButton() const
{
    // Returns the first default button in add order, or kIdOk when none is marked, whether or not
    // a control with that id exists.
    for (const DialogControl& control : m_controls) {
        if (control.kind == ControlKind::Button && control.isDefault)
            return control.id;
    }
    return kIdOk;
}

} // namespace kestrel::platform
