// Message boxes. Once the window exists a box is drawn in it with ImGui,
// whose font has the Japanese glyphs (the X server's own boxes show Japanese
// as garbage without X core fonts for it), centred over the game, in a loop
// of its own as a modal box is. Before the window exists (or from another
// thread) SDL's native box stands in, its text also written to standard
// error where the player can read it whatever the box shows.
#include "core/format.h"
#include "platform/sdl/sdl_state.h"

#include <imgui_impl_sdl.h>

#include <cctype>

namespace kestrel::platform {

namespace {

using sdl::Utf8;

// Win32 texts break lines with "\r\n".
std::string BoxText(std::u16string_view text)
{
    std::string out;
    for (char c : Utf8(text)) {
        if (c != '\r')
            out += c;
    }
    return out;
}

struct ButtonSpec {
    MessageBoxAnswer answer;
    const char16_t* label;
};

std::vector<ButtonSpec> ButtonsOf(MessageBoxButtons buttons)
{
    switch (buttons) {
    case MessageBoxButtons::OkCancel:
        return {{MessageBoxAnswer::Ok, u"OK"}, {MessageBoxAnswer::Cancel, u"キャンセル"}};
    case MessageBoxButtons::YesNo:
        return {{MessageBoxAnswer::Yes, u"はい(&Y)"}, {MessageBoxAnswer::No, u"いいえ(&N)"}};
    case MessageBoxButtons::YesNoCancel:
        return {{MessageBoxAnswer::Yes, u"はい(&Y)"}, {MessageBoxAnswer::No, u"いいえ(&N)"},
            {MessageBoxAnswer::Cancel, u"キャンセル"}};
    case MessageBoxButtons::AbortRetryIgnore:
        return {{MessageBoxAnswer::Abort, u"中止(&A)"}, {MessageBoxAnswer::Retry, u"再試行(&R)"},
            {MessageBoxAnswer::Ignore, u"無視(&I)"}};
    case MessageBoxButtons::Ok:
    default:
        return {{MessageBoxAnswer::Ok, u"OK"}};
    }
}

std::size_t DefaultIndex(const MessageBoxRequest& request, std::size_t buttons)
{
    return request.defaultButton >= 0 && static_cast<std::size_t>(request.defaultButton) < buttons
        ? static_cast<std::size_t>(request.defaultButton)
        : 0;
}

// What Escape means: Cancel where the box has it, OK in a box that has
// nothing else; nothing in the others (they must be answered).
std::optional<MessageBoxAnswer> EscapeAnswer(const std::vector<ButtonSpec>& specs)
{
    for (const ButtonSpec& button : specs) {
        if (button.answer == MessageBoxAnswer::Cancel)
            return button.answer;
    }
    if (specs.size() == 1)
        return specs.front().answer;
    return std::nullopt;
}

// The letter after a label's "&", upper case; 0 without one.
char MnemonicOf(std::u16string_view label)
{
    const std::size_t at = label.find(u'&');
    if (at == std::u16string_view::npos || at + 1 >= label.size() || label[at + 1] > 0x7F)
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(label[at + 1])));
}

// One box drawn with ImGui and the player's keys for it.
class WindowBox {
public:
    WindowBox(const MessageBoxRequest& request, std::vector<ButtonSpec> specs)
        : m_specs(std::move(specs)),
          m_focus(DefaultIndex(request, m_specs.size())),
          m_title(Utf8(request.caption) + "###message box"),
          m_text(BoxText(request.text))
    {
    }

    const std::optional<MessageBoxAnswer>& Answer() const { return m_answer; }

    // Enter and Space press the focused button (at first the default one),
    // Escape cancels where the box can be cancelled, the arrows and Tab move
    // the focus, a button's underlined letter presses it.
    void Key(const SDL_KeyboardEvent& key)
    {
        const SDL_Keycode sym = key.keysym.sym;
        if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER || sym == SDLK_SPACE) {
            m_answer = m_specs[m_focus].answer;
        } else if (sym == SDLK_ESCAPE) {
            m_answer = EscapeAnswer(m_specs);
        } else if (sym == SDLK_RIGHT || (sym == SDLK_TAB && !(key.keysym.mod & KMOD_SHIFT))) {
            m_focus = (m_focus + 1) % m_specs.size();
        } else if (sym == SDLK_LEFT || sym == SDLK_TAB) {
            m_focus = (m_focus + m_specs.size() - 1) % m_specs.size();
        } else if (sym >= SDLK_a && sym <= SDLK_z) {
            for (const ButtonSpec& button : m_specs) {
                if (MnemonicOf(button.label) == static_cast<char>('A' + (sym - SDLK_a)))
                    m_answer = button.answer;
            }
        }
    }

    // One ImGui frame of the box, centred in the window; `closing` draws
    // the frame in which it goes.
    void Draw(bool closing)
    {
        ImGui::OpenPopup(m_title.c_str());
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        const ImGuiWindowFlags flags =
            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
        if (!ImGui::BeginPopupModal(m_title.c_str(), nullptr, flags))
            return;
        const ImGuiStyle& style = ImGui::GetStyle();
        // Short texts keep their width; long ones wrap at most of the window.
        const float wrap = std::min(ImGui::CalcTextSize(m_text.c_str()).x + 1.0f, viewport->Size.x * 0.7f);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextUnformatted(m_text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0.0f, style.ItemSpacing.y));

        std::vector<std::string> labels;
        float row = 0.0f;
        for (const ButtonSpec& button : m_specs) {
            labels.push_back(sdl::Shown(button.label));
            row += ButtonWidth(labels.back()) + (labels.size() > 1 ? style.ItemSpacing.x : 0.0f);
        }
        const float width = std::max(ImGui::GetContentRegionAvail().x, row);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - row) / 2.0f);
        for (std::size_t i = 0; i < m_specs.size(); ++i) {
            if (i > 0)
                ImGui::SameLine();
            const bool focused = i == m_focus;
            if (focused) {
                ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonHovered]);
                ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
            }
            const std::string id = labels[i] + "##" + std::to_string(i);
            if (ImGui::Button(id.c_str(), ImVec2(ButtonWidth(labels[i]), 0.0f)) && !closing)
                m_answer = m_specs[i].answer;
            if (focused) {
                ImGui::PopStyleVar();
                ImGui::PopStyleColor();
            }
        }
        if (closing)
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

private:
    // The width of an OK button at least, and never narrower than the label.
    static float ButtonWidth(const std::string& label)
    {
        return std::max(80.0f, ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
    }

    std::vector<ButtonSpec> m_specs;
    std::size_t m_focus;
    std::string m_title;
    std::string m_text;
    std::optional<MessageBoxAnswer> m_answer;
};

MessageBoxAnswer NativeBox(const MessageBoxRequest& request, const std::vector<ButtonSpec>& specs, SDL_Window* owner)
{
    DebugOutput(Format(u"[message box] %s: %s", request.caption, request.text));
    std::vector<std::string> labels;
    for (const ButtonSpec& button : specs)
        labels.push_back(Utf8(button.label));
    const std::optional<MessageBoxAnswer> escape = EscapeAnswer(specs);
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        SDL_MessageBoxButtonData button{};
        button.buttonid = static_cast<int>(i);
        button.text = labels[i].c_str();
        if (i == DefaultIndex(request, specs.size()))
            button.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (escape && specs[i].answer == *escape)
            button.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back(button);
    }
    const std::string caption = Utf8(request.caption);
    const std::string text = BoxText(request.text);
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    if (request.icon == MessageBoxIcon::Error)
        data.flags |= SDL_MESSAGEBOX_ERROR;
    else if (request.icon == MessageBoxIcon::Warning)
        data.flags |= SDL_MESSAGEBOX_WARNING;
    else if (request.icon != MessageBoxIcon::None)
        data.flags |= SDL_MESSAGEBOX_INFORMATION;
    data.window = owner;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int hit = -1;
    if (SDL_ShowMessageBox(&data, &hit) == 0 && hit >= 0 && hit < static_cast<int>(specs.size()))
        return specs[static_cast<std::size_t>(hit)].answer;
    return DefaultAnswer(request);
}

} // namespace

// The box in the window, in a loop of its own until it is answered (by the
// player, or at once by the input script's answer after it was seen for two
// frames). The game stays where it was; its window keeps its picture and
// menu bar behind the box and is drawn again only when something changed.
MessageBoxAnswer SdlPlatform::RunWindowBox(const MessageBoxRequest& request, std::optional<MessageBoxAnswer> scripted)
{
    Impl& d = *m_impl;
    WindowBox box(request, ButtonsOf(request.buttons));
    d.boxOpen = true;
    int settle = 3; // ImGui lays a new window out over its first frames
    int shown = 0;
    while (!box.Answer() && !(scripted && shown >= 2)) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, settle > 0 ? 1 : 250)) {
            do {
                ImGui_ImplSDL2_ProcessEvent(&e);
                sdl::NoteModalEvent(d, e);
                // The window's close box does nothing while its box is open.
                if (e.type == SDL_KEYDOWN && !e.key.repeat && !scripted)
                    box.Key(e.key);
                settle = std::max(settle, 2);
            } while (!box.Answer() && SDL_PollEvent(&e));
        }
        if (box.Answer())
            break;
        if (settle > 0 || d.exposed) {
            d.DrawWindow({}, [&] { box.Draw(false); });
            --settle;
            ++shown;
        }
    }
    d.DrawWindow({}, [&] { box.Draw(true); });
    d.boxOpen = false;
    d.exposed = true;
    d.settleFrames = 2;
    return box.Answer() ? *box.Answer() : *scripted;
}

MessageBoxAnswer SdlPlatform::ShowMessageBox(const MessageBoxRequest& request)
{
    Impl& d = *m_impl;
    std::optional<MessageBoxAnswer> scripted;
    if (m_scripted)
        scripted = m_player.TakeBoxAnswer(request);
    MessageBoxAnswer answer = MessageBoxAnswer::Ok;
    if (d.imgui && std::this_thread::get_id() == d.windowThread && !d.boxOpen)
        answer = RunWindowBox(request, scripted);
    else if (scripted)
        answer = *scripted;
    else
        answer = NativeBox(request, ButtonsOf(request.buttons),
            request.owner == MessageBoxOwner::MainWindow ? d.window : nullptr);
    DebugOutput(Format(u"[message box] %s: %s -> %s", request.caption, request.text, AnswerName(answer)));
    d.exposed = true;
    return answer;
}

} // namespace kestrel::platform
