/*
 * Turns key names into direct-input keyboard scan codes and back, using two constant tables: the
 * main list gives each code its standard name, and a short list of extra names maps further words
 * onto codes already in it. Matching ignores the case of the caller's text but expects the table
 * names in upper case. Name lookup tries the main list before the extra names, while code lookup
 * searches only the main list, so a code always comes back under its standard name.
 */
#include "platform/dik.h"

#include <array>
#include <cctype>

namespace kestrel::platform {

namespace {

// One table entry; the name views point at string literals, so the tables can be constexpr and
// need no storage of their own.
struct NamedKey {
    std::uint8_t code;
    std::string_view name;
};

// Every key the direct input keyboard defines.
constexpr NamedKey kKeys[] = {
    {0x01, "ESCAPE"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"}, {0x07, "6"}, {0x08, "7"},
    {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "MINUS"}, {0x0D, "EQUALS"}, {0x0E, "BACK"}, {0x0F, "TAB"},
    {0x10, "Q"}, {0x11, "W"}, {0x12, "E"}, {0x13, "R"}, {0x14, "T"}, {0x15, "Y"}, {0x16, "U"}, {0x17, "I"},
    {0x18, "O"}, {0x19, "P"}, {0x1A, "LBRACKET"}, {0x1B, "RBRACKET"}, {0x1C, "RETURN"}, {0x1D, "LCONTROL"},
    {0x1E, "A"}, {0x1F, "S"}, {0x20, "D"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x24, "J"}, {0x25, "K"},
    {0x26, "L"}, {0x27, "SEMICOLON"}, {0x28, "APOSTROPHE"}, {0x29, "GRAVE"}, {0x2A, "LSHIFT"},
    {0x2B, "BACKSLASH"}, {0x2C, "Z"}, {0x2D, "X"}, {0x2E, "C"}, {0x2F, "V"}, {0x30, "B"}, {0x31, "N"},
    {0x32, "M"}, {0x33, "COMMA"}, {0x34, "PERIOD"}, {0x35, "SLASH"}, {0x36, "RSHIFT"}, {0x37, "MULTIPLY"},
    {0x38, "LMENU"}, {0x39, "SPACE"}, {0x3A, "CAPITAL"}, {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"},
    {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"}, {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"},
    {0x45, "NUMLOCK"}, {0x46, "SCROLL"}, {0x47, "NUMPAD7"}, {0x48, "NUMPAD8"}, {0x49, "NUMPAD9"},
    {0x4A, "SUBTRACT"}, {0x4B, "NUMPAD4"}, {0x4C, "NUMPAD5"}, {0x4D, "NUMPAD6"}, {0x4E, "ADD"},
    {0x4F, "NUMPAD1"}, {0x50, "NUMPAD2"}, {0x51, "NUMPAD3"}, {0x52, "NUMPAD0"}, {0x53, "DECIMAL"},
    {0x56, "OEM_102"}, {0x57, "F11"}, {0x58, "F12"}, {0x64, "F13"}, {0x65, "F14"}, {0x66, "F15"},
    {0x70, "KANA"}, {0x73, "ABNT_C1"}, {0x79, "CONVERT"}, {0x7B, "NOCONVERT"}, {0x7D, "YEN"},
    {0x7E, "ABNT_C2"}, {0x8D, "NUMPADEQUALS"}, {0x90, "PREVTRACK"}, {0x91, "AT"}, {0x92, "COLON"},
    {0x93, "UNDERLINE"}, {0x94, "KANJI"}, {0x95, "STOP"}, {0x96, "AX"}, {0x97, "UNLABELED"},
    {0x99, "NEXTTRACK"}, {0x9C, "NUMPADENTER"}, {0x9D, "RCONTROL"}, {0xA0, "MUTE"}, {0xA1, "CALCULATOR"},
    {0xA2, "PLAYPAUSE"}, {0xA4, "MEDIASTOP"}, {0xAE, "VOLUMEDOWN"}, {0xB0, "VOLUMEUP"}, {0xB2, "WEBHOME"},
    {0xB3, "NUMPADCOMMA"}, {0xB5, "DIVIDE"}, {0xB7, "SYSRQ"}, {0xB8, "RMENU"}, {0xC5, "PAUSE"},
    {0xC7, "HOME"}, {0xC8, "UP"}, {0xC9, "PRIOR"}, {0xCB, "LEFT"}, {0xCD, "RIGHT"}, {0xCF, "END"},
    {0xD0, "DOWN"}, {0xD1, "NEXT"}, {0xD2, "INSERT"}, {0xD3, "DELETE"}, {0xDB, "LWIN"}, {0xDC, "RWIN"},
    {0xDD, "APPS"}, {0xDE, "POWER"}, {0xDF, "SLEEP"}, {0xE3, "WAKE"}, {0xE5, "WEBSEARCH"},
    {0xE6, "WEBFAVORITES"}, {0xE7, "WEBREFRESH"}, {0xE8, "WEBSTOP"}, {0xE9, "WEBFORWARD"}, {0xEA, "WEBBACK"},
    {0xEB, "MYCOMPUTER"}, {0xEC, "MAIL"}, {0xED, "MEDIASELECT"},
};

// Other names players and writers know these keys by.
constexpr NamedKey kAliases[] = {
    {0x1C, "ENTER"}, {0x0E, "BACKSPACE"}, {0x1D, "LCTRL"}, {0x9D, "RCTRL"}, {0x38, "LALT"}, {0xB8, "RALT"},
    {0xC9, "PGUP"}, {0xD1, "PGDN"}, {0x3A, "CAPSLOCK"},
};

} // namespace

// The caller's text is upper-cased character by character, but `name` is compared as it is, so a
// table name with a lower-case letter would never match. Text of a different length fails at once.
bool SameKeyName(std::string_view text, std::string_view name)
{
    if (text.size() != name.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char keeps bytes above 127 out of the negative range that
        // std::toupper does not accept.
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(name[i]))
            return false;
    }
    return true;
}

std::optional<std::uint8_t> DikFromName(std::string_view name)
{
    // The prefix is stripped only when something follows it: "dik_return" becomes "return" and
    // matches RETURN, while a bare "DIK_" is left whole and matches nothing.
    if (name.size() > 4 && SameKeyName(name.substr(0, 4), "DIK_"))
        name.remove_prefix(4);
    for (const NamedKey& key : kKeys) {
        if (SameKeyName(name, key.name))
            return key.code;
    }
    // Extra names are tried only after every standard name, so "enter" and "return" both give the
    // same code.
    for (const NamedKey& key : kAliases) {
        if (SameKeyName(name, key.name))
            return key.code;
    }
    return std::nullopt;
}

// A linear search of the main list only, so a code with an extra name is still returned under its
// standard name.
std::string_view DikName(std::uint8_t code)
{
    for (const NamedKey& key : kKeys) {
        if (key.code == code)
            return key.name;
    }
    // An empty view for any code the main list lacks.
    return {};
}

} // namespace kestrel::platform
