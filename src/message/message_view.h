// The text view of the message window: a sprite that is its own surface,
// into which scenario text is drawn one character at a time, with a delay
// between characters that runs frames (so each character shows as it is
// drawn and a click shortens the wait), inline changes of colour, boldness,
// shadow, edge and speed, wrapping and scrolling, and the animated wait icon
// that waits for the player, for the automatic advance or for a voice.
//
// DxMessBase is the interface in its slot order; DxMessView2 implements it.
// Main thread only; every wait runs the frame step.
#pragma once

#include "dxdraw/act/act.h"
#include "dxdraw/sprite.h"
#include "dxdraw/text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DxDraw {

// Items of a message: a kind and a value; a list ends with kItemEnd.
enum CharItemKind : std::int32_t {
    kItemEnd = 0,
    kItemChar = 1,         // one UTF-16 code unit
    kItemDelay = 2,        // the per-character delay in milliseconds
    kItemColour = 4,       // the text colour, 0x00BBGGRR
    kItemBold = 5,         // 0 off, otherwise on
    kItemDelayEnabled = 6, // 0 off, otherwise on
    kItemShadow = 8,
    kItemEdge = 9,
};

struct CharItem {
    std::int32_t kind = kItemEnd;
    std::uint32_t value = 0;
};

// The most items a message holds, the end item included.
inline constexpr std::size_t kMaxMessageItems = 1024;

// Called before each per-character wait (it may throw to interrupt).
using CharCallback = void (*)(void* userData);

// What the wait icon asks of the sound slots (a voice playing, stopping it).
class VoiceSlots {
public:
    virtual ~VoiceSlots() = default;
    virtual bool IsPlaying(std::int32_t slot) = 0;
    virtual void Stop(std::int32_t slot) = 0;
};

// What the message code shares with the rest of the game.
struct MessageShared {
    DxSurface* iconSurface = nullptr; // the "SYSTEM" picture (borrowed)
    VoiceSlots* voices = nullptr;
    std::array<std::u16string, 2> heroNames; // "#1" and "#2"
    bool noWait = false; // no per-character waits at all
};
MessageShared& Messages();

// The size "SYSTEM" needs for the wait icons' cells.
inline constexpr std::int32_t kIconSheetWidth = 128;
inline constexpr std::int32_t kIconSheetHeight = 32;
inline constexpr std::int32_t kIconCells = 4;
// The four 16 x 16 cells of wait icon 0 or 1.
std::array<AnimCell, kIconCells> WaitIconCells(std::int32_t iconIndex);

// The items of a message text: one item a code unit, "#1" and "#2" replaced
// by the hero names, at most kMaxMessageItems with the end item.
// Whether "#1" and "#2" become the hero names (Keep: the text has had them
// replaced already, and a name is never read as a marker).
enum class HeroNames { Replace, Keep };
std::vector<CharItem> BuildMessageItems(std::u16string_view text, HeroNames heroNames = HeroNames::Replace);

class DxMessBase {
public:
    virtual ~DxMessBase() = default;                                // 0
    virtual void ClearText(std::uint32_t colour) = 0;               // 1
    virtual void SetCursor(std::int32_t x, std::int32_t y) = 0;     // 2
    virtual Point GetCursor() const = 0;                            // 3
    // Font height + character spacing, font height + line spacing.
    virtual CharacterSize GetCellSize() const = 0;                  // 4
    virtual std::uint32_t GetTextColour() const = 0;                // 5
    virtual std::uint32_t GetEdgeColour() const = 0;                // 6
    virtual std::uint32_t GetShadowColour() const = 0;              // 7
    virtual void SetTextColour(std::uint32_t colour) = 0;           // 8 (0x00BBGGRR)
    virtual void SetEdgeColour(std::uint32_t colour) = 0;           // 9
    virtual void SetShadowColour(std::uint32_t colour) = 0;         // 10
    // A null face means "ＭＳ ゴシック"; character spacing becomes 0.
    virtual bool SetFont(std::int32_t height, std::int32_t lineSpacing, const char16_t* faceName) = 0; // 11
    virtual std::uint32_t GetStyleWord() const = 0;                 // 12
    virtual std::int32_t TextAreaWidth() const = 0;                 // 13
    virtual std::int32_t TextAreaHeight() const = 0;                // 14
    virtual void HideText() = 0;                                    // 15
    virtual void ShowText() = 0;                                    // 16
    // `colour` is 0x00RRGGBB; the delay is enabled.
    virtual void DrawText(std::uint32_t tag, std::uint32_t colour, std::uint32_t delay, const CharItem* items,
        CharCallback callback, void* userData) = 0;                 // 17
    // The text's items, then DrawText.
    virtual void ShowMessage(std::uint32_t tag, std::uint32_t colour, std::uint32_t delay, std::u16string_view text,
        CharCallback callback, void* userData);                     // 18
    virtual void DrawItems(std::uint32_t tag, const CharItem* items) = 0; // 19
    // Runs the wait icon to its end; its result (the input that ended it).
    virtual std::uint32_t WaitWithIcon(std::int32_t iconIndex, std::int32_t voiceSlot) = 0; // 20
    virtual void SetStyleFlags(std::uint32_t flags) = 0;            // 21
    virtual std::uint32_t GetStyleFlags() const = 0;                // 22
    // A free-standing task; the caller runs and frees it.
    virtual ACT* CreateWaitIcon(std::int32_t iconIndex, std::int32_t voiceSlot) = 0; // 23
};

class DxMessView2 : public DxMessBase, public DxSurfaceSprite32 {
public:
    // A transparent text surface of that size drawn with source alpha; style
    // bold and shadow, white text, black shadow and edge, no font yet.
    DxMessView2(std::int32_t width, std::int32_t height);

    void ClearText(std::uint32_t colour) override;
    void SetCursor(std::int32_t x, std::int32_t y) override;
    Point GetCursor() const override;
    CharacterSize GetCellSize() const override;
    std::uint32_t GetTextColour() const override { return m_style.textColour; }
    std::uint32_t GetEdgeColour() const override { return m_style.edgeColour; }
    std::uint32_t GetShadowColour() const override { return m_style.shadowColour; }
    void SetTextColour(std::uint32_t colour) override { m_style.textColour = colour; }
    void SetEdgeColour(std::uint32_t colour) override { m_style.edgeColour = colour; }
    void SetShadowColour(std::uint32_t colour) override { m_style.shadowColour = colour; }
    bool SetFont(std::int32_t height, std::int32_t lineSpacing, const char16_t* faceName) override;
    std::uint32_t GetStyleWord() const override { return m_styleWord; }
    std::int32_t TextAreaWidth() const override { return Width(); }
    std::int32_t TextAreaHeight() const override { return AbsHeight(); }
    void HideText() override;
    void ShowText() override;
    void DrawText(std::uint32_t tag, std::uint32_t colour, std::uint32_t delay, const CharItem* items,
        CharCallback callback, void* userData) override;
    void DrawItems(std::uint32_t tag, const CharItem* items) override;
    std::uint32_t WaitWithIcon(std::int32_t iconIndex, std::int32_t voiceSlot) override;
    void SetStyleFlags(std::uint32_t flags) override { m_style.flags = flags; }
    std::uint32_t GetStyleFlags() const override { return m_style.flags; }
    ACT* CreateWaitIcon(std::int32_t iconIndex, std::int32_t voiceSlot) override;

    void SetCharacterCallback(CharCallback callback, void* userData);
    void SetDelay(std::uint32_t milliseconds) { m_delay = milliseconds; }
    std::uint32_t Delay() const { return m_delay; }
    void EnableDelay(bool enabled) { m_delayEnabled = enabled; }
    bool DelayEnabled() const { return m_delayEnabled; }
    // The wait icon's automatic advance (0: none).
    void SetAutoDelay(std::uint32_t milliseconds) { m_autoDelay = milliseconds; }
    std::uint32_t AutoDelay() const { return m_autoDelay; }
    TextStyle& Style() { return m_style; }
    DxFont* Font() const { return m_font.get(); }

protected:
    ~DxMessView2() override;

private:
    void DrawUnit(char16_t unit);
    void DrawCode(std::uint32_t code);

    CharCallback m_callback = nullptr;
    void* m_userData = nullptr;
    std::uint32_t m_delay = 0;
    bool m_delayEnabled = true;
    std::uint32_t m_autoDelay = 0;
    TextStyle m_style;
    FontPtr m_font;
    char16_t m_pendingHigh = 0;
    std::uint32_t m_styleWord = 0;
};

} // namespace DxDraw
