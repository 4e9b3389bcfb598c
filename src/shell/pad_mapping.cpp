/*
 * Turns controller bindings to and from their settings text and supplies the default bindings.
 * Text is upper-cased with blanks removed, then read as modifier names joined by '+' and a final
 * key or mouse name. Writing goes the other way through the same name tables, so written text uses
 * the names the parser accepts. Index i of the key table, of a PadMapping and of PadButton name
 * the same button, with the right trigger last.
 */
#include "shell/pad_mapping.h"

#include "core/text.h"
#include "platform/dik.h"
#include "shell/input.h"

#include <cctype>

namespace kestrel {

namespace {

// The keys follow the order of platform::PadButton, then the right trigger at kPadRightTrigger;
// PadBindingKey depends on that order.
constexpr std::array<std::u16string_view, kPadBindings> kKeys = {u"PadA", u"PadB", u"PadX", u"PadY", u"PadStart",
    u"PadBack", u"PadLeftShoulder", u"PadRightShoulder", u"PadDpadUp", u"PadDpadDown", u"PadDpadLeft",
    u"PadDpadRight", u"PadRightTrigger"};

struct Named {
    std::string_view name;
    std::int32_t code;
};
constexpr Named kMouse[] = {
    {"MOUSELEFT", kMouseLeftCode}, {"MOUSERIGHT", kMouseRightCode}, {"MOUSEMIDDLE", kMouseMiddleCode}};

struct Modifier {
    std::string_view name;
    std::uint32_t bit;
};
// This order is also the order in which PadBindingText writes modifiers: CTRL, SHIFT, ALT.
constexpr Modifier kModifiers[] = {
    {"CTRL", platform::kModifierCtrl}, {"SHIFT", platform::kModifierShift}, {"ALT", platform::kModifierAlt}};

// Example: " ctrl + z" becomes "CTRL+Z". The unsigned char cast keeps toupper defined for bytes
// above 127.
std::string Upper(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t')
            out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

} // namespace

std::u16string_view PadBindingKey(std::size_t index)
{
    // An index past the table gives an empty key.
    return index < kKeys.size() ? kKeys[index] : std::u16string_view();
}

PadMapping DefaultPadMapping()
{
    using platform::PadButton;
    namespace dik = platform::dik;
    // Value-initialized, so every entry starts as code -1 (no binding); Back keeps that.
    PadMapping map{};
    const auto set = [&](PadButton button, std::int32_t code, std::uint32_t modifiers = 0) {
        map[static_cast<std::size_t>(button)] = {code, modifiers};
    };
    set(PadButton::A, dik::Return);
    set(PadButton::B, dik::Escape);
    set(PadButton::X, kMouseRightCode);
    set(PadButton::Y, 0xC9); // PRIOR (Page Up): the backlog
    set(PadButton::Start, dik::Escape);
    set(PadButton::LeftShoulder, dik::Z, platform::kModifierCtrl);
    set(PadButton::RightShoulder, 0x1E); // A: automatic mode
    set(PadButton::DpadUp, dik::Up);
    set(PadButton::DpadDown, dik::Down);
    set(PadButton::DpadLeft, dik::Left);
    set(PadButton::DpadRight, dik::Right);
    // The right trigger is not a PadButton and takes the slot after them.
    map[kPadRightTrigger] = {dik::LControl, 0};
    return map;
}

std::optional<PadBinding> ParsePadBinding(std::u16string_view text)
{
    std::string rest = Upper(Utf16ToUtf8(text));
    PadBinding binding;
    // An empty text returns a binding with code -1 rather than nullopt, which means the button is
    // deliberately unbound.
    if (rest.empty())
        return binding;
    // Each pass takes the text before the next '+' as a modifier. Any unknown name rejects the
    // whole text, and a repeated name only sets its bit again. For example "CTRL+SHIFT+Z" leaves
    // "Z" with two bits set.
    for (;;) {
        const std::size_t plus = rest.find('+');
        if (plus == std::string::npos)
            break;
        const std::string_view head = std::string_view(rest).substr(0, plus);
        bool known = false;
        for (const Modifier& modifier : kModifiers) {
            if (head == modifier.name) {
                binding.modifiers |= modifier.bit;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
        rest.erase(0, plus + 1);
    }
    for (const Named& mouse : kMouse) {
        // A mouse name counts only without modifiers; with modifiers it goes on to the key-name
        // lookup below.
        if (rest == mouse.name && binding.modifiers == 0) {
            binding.code = mouse.code;
            return binding;
        }
    }
    const std::optional<std::uint8_t> key = platform::DikFromName(rest);
    if (!key)
        return std::nullopt;
    binding.code = *key;
    return binding;
}

std::u16string PadBindingText(const PadBinding& binding)
{
    // No binding is written as an empty text, which ParsePadBinding reads back as no binding.
    if (binding.code < 0)
        return {};
    std::string text;
    for (const Modifier& modifier : kModifiers) {
        if (binding.modifiers & modifier.bit)
            text += std::string(modifier.name) + "+";
    }
    // Mouse codes are matched before the key-name lookup, so they never reach the byte cast.
    for (const Named& mouse : kMouse) {
        if (binding.code == mouse.code)
            return Utf8ToUtf16(text + std::string(mouse.name));
    }
    return Utf8ToUtf16(text + std::string(platform::DikName(static_cast<std::uint8_t>(binding.code))));
}

} // namespace kestrel
