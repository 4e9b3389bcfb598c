// The dialog models as ImGui modal windows, run in a nested loop as modal
// dialogs are.
#include "platform/sdl/sdl_platform.h"

#include "core/format.h"
#include "core/text.h"
#include "platform/sdl/sdl_state.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace kestrel::platform {

namespace {

using sdl::EditBuffer;
using sdl::PictureTexture;
using sdl::Shown;
using sdl::Utf8;

} // namespace

// --- dialogs -----------------------------------------------------------------------

namespace {

// Draws one control; what the player did is recorded as an action.
struct DialogAction {
    enum class Kind { Press, Select, Text, Value, DoubleClick, Focus, Blur } kind;
    std::int32_t id;
    std::int32_t value = 0;
    std::u16string text{};
};

// The texture of a picture control, brought up to date.
SDL_Texture* PictureOf(const DialogControl& control, SDL_Renderer* renderer,
    std::map<std::int32_t, PictureTexture>& pictures)
{
    PictureTexture& picture = pictures[control.id];
    if (picture.texture && picture.revision == control.pictureRevision)
        return picture.texture;
    if (picture.texture)
        SDL_DestroyTexture(picture.texture);
    picture.texture = nullptr;
    picture.revision = control.pictureRevision;
    if (control.pictureWidth <= 0 || control.pictureHeight <= 0)
        return nullptr;
    picture.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
        control.pictureWidth, control.pictureHeight);
    if (picture.texture)
        SDL_UpdateTexture(picture.texture, nullptr, control.pixels.data(), control.pictureWidth * 4);
    return picture.texture;
}

// What drawing a dialog's controls needs, and the rectangles it gives them.
struct DialogDraw {
    std::map<std::int32_t, EditBuffer>& buffers;
    std::map<std::int32_t, PictureTexture>& pictures;
    SDL_Renderer* renderer;
    std::vector<DialogAction>& actions;
    // With KESTREL_DIALOG_LAYOUT set, where each control was drawn (window
    // pixels), for tests that check what lines up with what.
    std::vector<std::string>* layout = nullptr;
    // Where the controls after a row's label start (window x), so that the
    // rows line up; 0 when no row has a label.
    float labelColumn = 0;

    void Note(const DialogControl& control, const char* part, ImVec2 min, ImVec2 max, const std::string& extra = {})
    {
        if (!layout)
            return;
        char line[160];
        std::snprintf(line, sizeof line, "%d %s %s %d %d %d %d%s", static_cast<int>(control.id), KindName(control.kind), part,
            static_cast<int>(min.x), static_cast<int>(min.y), static_cast<int>(max.x - min.x),
            static_cast<int>(max.y - min.y), extra.c_str());
        layout->push_back(line + (" " + Utf8(control.label)));
    }
    void NoteItem(const DialogControl& control, const char* part)
    {
        Note(control, part, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    static const char* KindName(ControlKind kind)
    {
        constexpr const char* names[] = {"text", "button", "combo", "list", "edit", "check", "radio", "slider", "spin",
            "picture"};
        return names[static_cast<std::size_t>(kind)];
    }
};

// A list as wide as its widest line beside its scroll bar, twelve lines high.
ImVec2 ListSize(const DialogControl& control)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (const std::u16string& item : control.items)
        widest = std::max(widest, ImGui::CalcTextSize(Utf8(item).c_str()).x);
    return ImVec2(std::ceil(widest) + 2 * style.FramePadding.x + style.ScrollbarSize + 2,
        12 * ImGui::GetTextLineHeightWithSpacing() + 2 * style.FramePadding.y);
}

// A slider that has the keyboard's (or the controller's) focus moves by a
// step with the arrows along it (Left and Right for a level one, Up and Down
// for an upright one, up being more) and by a page with Page Up and Page
// Down; those keys then do not move the focus. The other arrows do.
void SteppedByKeys(const DialogControl& control, DialogDraw& draw)
{
    const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); };
    const auto navPressed = [](ImGuiNavInput input) { return ImGui::IsNavInputTest(input, ImGuiInputReadMode_Repeat); };
    std::int32_t step = 0;
    if (control.vertical) {
        if (pressed(ImGuiKey_UpArrow) || navPressed(ImGuiNavInput_DpadUp))
            step = 1;
        else if (pressed(ImGuiKey_DownArrow) || navPressed(ImGuiNavInput_DpadDown))
            step = -1;
    } else {
        if (pressed(ImGuiKey_RightArrow) || navPressed(ImGuiNavInput_DpadRight))
            step = 1;
        else if (pressed(ImGuiKey_LeftArrow) || navPressed(ImGuiNavInput_DpadLeft))
            step = -1;
    }
    if (pressed(ImGuiKey_PageUp))
        step = std::max(control.pageSize, 1);
    else if (pressed(ImGuiKey_PageDown))
        step = -std::max(control.pageSize, 1);
    if (step == 0)
        return;
    // Nor does the focus move (Page Up and Down would take it to the top or
    // the bottom of the dialog).
    ImGui::NavMoveRequestCancel();
    const std::int32_t value = std::clamp(control.value + step, control.minimum, control.maximum);
    if (value != control.value)
        draw.actions.push_back({DialogAction::Kind::Value, control.id, value});
}

// A slider with its number beside the frame, never over the handle: an
// upright one with its number and caption under it, a level one after its
// caption (in the label column) with its number to its right.
void DrawSlider(const DialogControl& control, const std::string& label, DialogDraw& draw)
{
    int value = control.value;
    const std::string number = std::to_string(control.value);
    bool moved = false;
    bool focused = false; // by the keyboard or the controller, not taken by the mouse
    if (control.vertical) {
        const float width = std::max(ImGui::CalcTextSize("255").x, ImGui::CalcTextSize(label.c_str()).x) +
            2 * ImGui::GetStyle().FramePadding.x;
        const float left = ImGui::GetCursorPosX();
        const auto centred = [&](const char* text) {
            ImGui::SetCursorPosX(left + (width - ImGui::CalcTextSize(text).x) / 2);
            ImGui::TextUnformatted(text);
        };
        ImGui::BeginGroup();
        moved = ImGui::VSliderInt("##slider", ImVec2(width, 128), &value, control.minimum, control.maximum, "");
        focused = ImGui::IsItemFocused() && !ImGui::IsItemActive();
        draw.NoteItem(control, "frame");
        centred(number.c_str());
        draw.NoteItem(control, "value");
        centred(label.c_str());
        ImGui::EndGroup();
    } else {
        ImGui::TextUnformatted(label.c_str());
        ImGui::SameLine(draw.labelColumn);
        ImGui::SetNextItemWidth(200);
        moved = ImGui::SliderInt("##slider", &value, control.minimum, control.maximum, "");
        focused = ImGui::IsItemFocused() && !ImGui::IsItemActive();
        draw.NoteItem(control, "frame");
        ImGui::SameLine();
        // Right-aligned in the room of the widest number.
        const float room = ImGui::CalcTextSize(std::to_string(control.maximum).c_str()).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - ImGui::CalcTextSize(number.c_str()).x);
        ImGui::TextUnformatted(number.c_str());
        draw.NoteItem(control, "value");
    }
    if (moved)
        draw.actions.push_back({DialogAction::Kind::Value, control.id, value});
    else if (focused)
        SteppedByKeys(control, draw);
}

// Where each control starts (window x; 0 where it just follows the one
// before), and the label column of the rows. Column heads stand centred over
// their columns of the list after them (not left of the column, nor over the
// head before); what follows a row's label starts in the label column.
std::vector<float> Placements(const std::vector<DialogControl>& controls, float& labelColumn)
{
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto width = [](std::u16string_view text) { return ImGui::CalcTextSize(Utf8(text).c_str()).x; };
    std::vector<float> at(controls.size(), 0.0f);
    const auto isRowLabel = [&](std::size_t i) {
        const DialogControl& c = controls[i];
        if (c.kind == ControlKind::Slider && !c.vertical)
            return true;
        return c.kind == ControlKind::Text && c.column < 0 && !c.sameLine && i + 1 < controls.size() &&
            controls[i + 1].sameLine && controls[i + 1].kind != ControlKind::Text;
    };
    float widestLabel = -1;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].visible && isRowLabel(i))
            widestLabel = std::max(widestLabel, width(controls[i].label));
    }
    labelColumn = widestLabel < 0 ? 0 : style.WindowPadding.x + widestLabel + style.ItemSpacing.x;
    float headEnd = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& c = controls[i];
        if (i > 0 && c.sameLine && isRowLabel(i - 1) && controls[i - 1].kind == ControlKind::Text)
            at[i] = labelColumn;
        if (c.kind != ControlKind::Text || c.column < 0)
            continue;
        const auto list = std::find_if(controls.begin() + std::ptrdiff_t(i), controls.end(),
            [](const DialogControl& d) { return d.kind == ControlKind::ListBox; });
        if (list == controls.end() || list->items.empty())
            continue;
        const std::u16string& line = list->items.front();
        const auto column = std::min(line.size(), static_cast<std::size_t>(c.column));
        const float left = style.WindowPadding.x + style.FramePadding.x + width(line.substr(0, column));
        const float span = width(line.substr(column, static_cast<std::size_t>(std::max(c.columnSpan, 0))));
        float x = std::max(left, left + (span - width(c.label)) / 2);
        if (headEnd > 0)
            x = std::max(x, headEnd + style.ItemSpacing.x);
        at[i] = std::floor(x);
        headEnd = at[i] + width(c.label);
    }
    return at;
}

// A list's frame, where its text starts, the width of one of its (fixed
// pitch) ASCII characters, its widest line and the right edge of the room
// its lines have beside the scroll bar.
void NoteList(const DialogControl& control, DialogDraw& draw)
{
    if (!draw.layout)
        return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    float widest = 0;
    for (const std::u16string& item : control.items)
        widest = std::max(widest, ImGui::CalcTextSize(Utf8(item).c_str()).x);
    char extra[96];
    std::snprintf(extra, sizeof extra, " text %d %g %d %d", static_cast<int>(min.x + style.FramePadding.x),
        static_cast<double>(ImGui::CalcTextSize("0").x), static_cast<int>(std::ceil(widest)),
        static_cast<int>(max.x - style.FramePadding.x - style.ScrollbarSize));
    draw.Note(control, "frame", min, max, extra);
}

void DrawControl(const DialogControl& control, float at, DialogDraw& draw)
{
    std::map<std::int32_t, EditBuffer>& buffers = draw.buffers;
    std::map<std::int32_t, PictureTexture>& pictures = draw.pictures;
    SDL_Renderer* renderer = draw.renderer;
    std::vector<DialogAction>& actions = draw.actions;
    if (!control.visible)
        return;
    if (control.sameLine)
        ImGui::SameLine(at);
    else if (at > 0)
        ImGui::SetCursorPosX(at);
    ImGui::PushID(control.id);
    ImGui::BeginDisabled(!control.enabled);
    const std::string label = Shown(control.label);
    switch (control.kind) {
    case ControlKind::Text:
        ImGui::TextWrapped("%s", label.c_str());
        draw.NoteItem(control, "item");
        break;
    case ControlKind::Button:
    {
        // At least the width of an OK button, and never narrower than its caption.
        const float width = std::max(80.0f, ImGui::CalcTextSize(label.c_str(), nullptr, true).x +
                                                2 * ImGui::GetStyle().FramePadding.x);
        if (ImGui::Button(label.empty() ? "##button" : label.c_str(), ImVec2(width, 0)))
            actions.push_back({DialogAction::Kind::Press, control.id});
        break;
    }
    case ControlKind::CheckBox: {
        bool checked = control.value != 0;
        if (ImGui::Checkbox(label.c_str(), &checked))
            actions.push_back({DialogAction::Kind::Press, control.id});
        break;
    }
    case ControlKind::Radio:
        if (ImGui::RadioButton(label.c_str(), control.value != 0))
            actions.push_back({DialogAction::Kind::Press, control.id});
        draw.NoteItem(control, "item");
        break;
    case ControlKind::ComboBox: {
        const std::string preview = control.value >= 0 && control.value < static_cast<std::int32_t>(control.items.size())
            ? Utf8(control.items[static_cast<std::size_t>(control.value)])
            : std::string();
        if (ImGui::BeginCombo(label.empty() ? "##combo" : label.c_str(), preview.c_str())) {
            for (std::size_t i = 0; i < control.items.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(Utf8(control.items[i]).c_str(), static_cast<std::int32_t>(i) == control.value))
                    actions.push_back({DialogAction::Kind::Select, control.id, static_cast<std::int32_t>(i)});
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case ControlKind::ListBox:
        if (ImGui::BeginListBox(label.empty() ? "##list" : label.c_str(), ListSize(control))) {
            for (std::size_t i = 0; i < control.items.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(Utf8(control.items[i]).c_str(), static_cast<std::int32_t>(i) == control.value,
                        ImGuiSelectableFlags_AllowDoubleClick)) {
                    actions.push_back({DialogAction::Kind::Select, control.id, static_cast<std::int32_t>(i)});
                    if (ImGui::IsMouseDoubleClicked(0))
                        actions.push_back({DialogAction::Kind::DoubleClick, control.id});
                }
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        NoteList(control, draw);
        break;
    case ControlKind::Edit: {
        EditBuffer& edit = buffers[control.id];
        // The program's own changes to the text reach the field.
        if (edit.known != control.text) {
            edit.known = control.text;
            std::snprintf(edit.bytes.data(), edit.bytes.size(), "%s", Utf8(control.text).c_str());
        }
        if (ImGui::InputText(label.empty() ? "##edit" : label.c_str(), edit.bytes.data(), edit.bytes.size())) {
            edit.known = Utf8ToUtf16(edit.bytes.data());
            actions.push_back({DialogAction::Kind::Text, control.id, 0, edit.known});
        }
        if (ImGui::IsItemActivated())
            actions.push_back({DialogAction::Kind::Focus, control.id});
        // Enter in the field presses the default button while the field
        // still has the focus, as the dialogs expect.
        if ((ImGui::IsItemActive() || ImGui::IsItemDeactivated()) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)))
            actions.push_back({DialogAction::Kind::Press, -1});
        if (ImGui::IsItemDeactivated())
            actions.push_back({DialogAction::Kind::Blur, control.id});
        break;
    }
    case ControlKind::Picture: {
        const ImVec2 size(static_cast<float>(control.pictureWidth), static_cast<float>(control.pictureHeight));
        if (SDL_Texture* texture = PictureOf(control, renderer, pictures))
            ImGui::Image(reinterpret_cast<ImTextureID>(texture), size);
        else
            ImGui::Dummy(size);
        break;
    }
    case ControlKind::Slider:
        DrawSlider(control, label, draw);
        break;
    case ControlKind::Spin: {
        int value = control.value;
        if (ImGui::InputInt(label.empty() ? "##spin" : label.c_str(), &value))
            actions.push_back({DialogAction::Kind::Value, control.id, value});
        break;
    }
    }
    ImGui::EndDisabled();
    ImGui::PopID();
}

} // namespace

std::int32_t SdlPlatform::RunModal(Dialog& dialog)
{
    Impl& d = *m_impl;
    static const bool logLayout = std::getenv("KESTREL_DIALOG_LAYOUT") != nullptr;
    // One frame of the window with the dialog over the game; what the player did in it.
    const auto drawFrame = [&](const std::string& title) {
        std::vector<DialogAction> actions;
        d.DrawWindow({}, [&] {
            ImGui::OpenPopup(title.c_str());
            const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
            // Centred on the window, as every dialog of the game is (also while it
            // sizes itself to its controls in its first frames).
            ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
            if (ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                std::vector<std::string> layout;
                DialogDraw draw{d.editBuffers, d.pictures, d.renderer, actions, logLayout ? &layout : nullptr};
                const std::vector<float> at = Placements(dialog.Controls(), draw.labelColumn);
                for (std::size_t i = 0; i < dialog.Controls().size(); ++i)
                    DrawControl(dialog.Controls()[i], at[i], draw);
                for (const std::string& line : layout)
                    DebugOutput(Format(u"[layout %d] %s", dialog.ResourceId(), Utf8ToUtf16(line)));
                if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && !ImGui::GetIO().WantTextInput)
                    actions.push_back({DialogAction::Kind::Press, dialog.DefaultButton()});
                if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
                    actions.push_back({DialogAction::Kind::Press, kIdCancel});
                ImGui::EndPopup();
            }
        });
        return actions;
    };
    DebugOutput(Format(u"[dialog %d] %s", dialog.ResourceId(), dialog.Caption()));
    dialog.OnInit();
    d.editBuffers.clear();
    const std::string title = Utf8(dialog.Caption()) + "###dialog";
    if (m_scripted || !d.imgui) {
        // Scripted answers; the window still shows the dialog as it opens
        // and as the answers leave it.
        if (d.imgui) {
            drawFrame(title);
            drawFrame(title);
        }
        m_player.PlayDialog(dialog);
        FinishDialog(dialog);
        if (d.imgui) {
            drawFrame(title);
            d.ForgetPictures();
            d.exposed = true;
        }
        return dialog.Result();
    }
    d.dialog = &dialog;
    // The dialog is played with the keyboard (the arrows move among its
    // controls and Tab among its fields, Space presses, Enter is the default
    // button, Escape Cancel) or a game controller (the d-pad and stick move, A presses, B
    // cancels), as well as with the mouse.
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiConfigFlags flagsBefore = io.ConfigFlags;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    int frame = 0;
    while (!dialog.Ended()) {
        bool padCancel = false;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 16)) {
            do {
                ImGui_ImplSDL2_ProcessEvent(&e);
                sdl::NoteModalEvent(d, e);
                if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_B)
                    padCancel = true;
                // The main window takes nothing while its dialog is open;
                // closing it waits until the dialog ends.
                if (e.type == SDL_QUIT) {
                    Event close;
                    close.type = EventType::Close;
                    d.events.push_back(close);
                }
            } while (SDL_PollEvent(&e));
        }
        // The focus starts on the first control, shown as the keys move it.
        if (frame++ < 2)
            ImGui::GetCurrentContext()->NavDisableHighlight = false;
        std::vector<DialogAction> actions = drawFrame(title);
        if (padCancel)
            actions.push_back({DialogAction::Kind::Press, kIdCancel});
        for (const DialogAction& action : actions) {
            if (dialog.Ended())
                break;
            switch (action.kind) {
            case DialogAction::Kind::Press: {
                const std::int32_t id = action.id < 0 ? dialog.DefaultButton() : action.id;
                if (!dialog.Press(id) && id == kIdCancel)
                    dialog.EndDialog(kIdCancel);
                break;
            }
            case DialogAction::Kind::Focus:
            case DialogAction::Kind::Blur:
                dialog.Focus(action.id, action.kind == DialogAction::Kind::Focus);
                break;
            case DialogAction::Kind::Select:
                dialog.Select(action.id, action.value);
                break;
            case DialogAction::Kind::Text:
                dialog.SetText(action.id, action.text);
                break;
            case DialogAction::Kind::Value:
                dialog.SetValue(action.id, action.value);
                break;
            case DialogAction::Kind::DoubleClick:
                dialog.DoubleClick(action.id);
                break;
            }
        }
    }
    io.ConfigFlags = flagsBefore;
    d.dialog = nullptr;
    d.ForgetPictures();
    d.exposed = true;
    d.settleFrames = 2;
    DebugOutput(Format(u"[dialog %d] ends with %d", dialog.ResourceId(), dialog.Result()));
    return dialog.Result();
}

} // namespace kestrel::platform
