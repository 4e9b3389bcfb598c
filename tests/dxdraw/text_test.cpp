/*
 * Tests for the text layer: font face lookup, the font object's settings and glyph buffer,
 * measuring, placing characters in a style's area, the callback's events, compositing glyphs onto
 * 32-bit surfaces, and golden pictures. Most tests build a surface, a font from NewFont and a
 * TextStyle, then call DrawChar, which moves the style's cursor (relative to the area's top-left)
 * and composites the glyph the font drew into its 8-bit glyph buffer. The compositing tests read
 * that buffer after drawing and recompute every pixel, so they need the buffer to still hold the
 * glyph just drawn. Surface pixels are the bytes B, G, R, T, where T is 255 minus alpha.
 */
#include "dxdraw/text.h"

#include "dxdraw/font/face_resolver.h"
#include "dxdraw/font/scaled_font.h"
#include "platform/headless/headless_platform.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace DxDraw {
namespace {

// The name a new DxFont reports as its face (see DefaultsAndSetFace), and the face most tests draw
// with.
constexpr std::u16string_view kMincho = u"ＭＳ 明朝";
// Resolving this name must give a face whose family mentions gothic in Japanese or Latin.
constexpr std::u16string_view kGothic = u"ＭＳ ゴシック";

// Every test surface has 32 bits per pixel, so PixelAt and FrameOf read four bytes per pixel. A
// fresh surface reads as all-zero pixels, which the tests treat as opaque black (T 0). EXPECT_TRUE
// is used because gtest's ASSERT macros only work in functions returning void.
SurfacePtr MakeSurface(std::int32_t width, std::int32_t height)
{
    SurfacePtr surface(CreateSurface(32));
    EXPECT_TRUE(surface->Create(width, height));
    return surface;
}

// Reads the bytes B, G, R, T as one value, so on a little-endian host T is the top byte:
// 0xFF000000 is fully transparent black and 0x00F0F0F0 opaque light grey.
std::uint32_t PixelAt(const DxImage& image, std::int32_t x, std::int32_t y)
{
    std::uint32_t v;
    std::memcpy(&v, image.PixelAddress(x, y), 4);
    return v;
}

// The surface as top-down rows, for comparing whole pictures.
kestrel::test::Frame FrameOf(const DxImage& image)
{
    // Copies row by row through PixelAddress, so the frame is packed at width x 4 bytes per row
    // and ordered top-down, whatever the surface's own row layout.
    kestrel::test::Frame frame { image.Width(), image.AbsHeight(), {} };
    frame.pixels.resize(std::size_t(frame.width) * std::size_t(frame.height) * 4);
    for (std::int32_t y = 0; y < frame.height; ++y)
        std::memcpy(&frame.pixels[std::size_t(y) * std::size_t(frame.width) * 4], image.PixelAddress(0, y),
            std::size_t(frame.width) * 4);
    return frame;
}

// Opens the face at 16 pixels; a face that fails to open counts as having no kana.
bool HasKana(const font::FaceFile& face)
{
    const std::unique_ptr<font::ScaledFont> scaled = font::ScaledFont::Open(face, 16);
    return scaled && scaled->HasGlyph(font::kKanaProbe) && scaled->HasGlyph(U'ア');
}

// Families may be reported in Japanese or in Latin spelling, so either one counts as a match.
bool Mentions(const std::u16string& family, std::u16string_view japanese, std::u16string_view latin)
{
    return family.find(japanese) != std::u16string::npos || family.find(latin) != std::u16string::npos;
}

// A style over the area, begun on the surface for as long as it lives.
struct BegunStyle {
    // Init comes first so the fields set after it are not reset, and Begin comes last so it sees
    // the font, flags and area. Copying is deleted so End runs exactly once per Begin.
    BegunStyle(DxFont* font, DxSurface* surface, std::uint32_t flags, Rect area = { 0, 0, 320, 48 })
        : surface(surface)
    {
        style.Init();
        style.pFont = font;
        style.flags = flags;
        style.area = area;
        style.Begin(surface);
    }
    ~BegunStyle() { style.End(); }
    BegunStyle(const BegunStyle&) = delete;
    BegunStyle& operator=(const BegunStyle&) = delete;

    DxSurface* surface;
    TextStyle style;
};

// --- faces --------------------------------------------------------------------

TEST(FontFaces, MinchoNameFindsAJapaneseMinchoFace)
{
    // The face must carry kana and be the fixed-pitch Mincho, not the proportional one.
    const std::optional<font::FaceFile> face = font::ResolveFace(kMincho);
    ASSERT_TRUE(face.has_value());
    EXPECT_TRUE(HasKana(*face)) << face->path;
    EXPECT_TRUE(Mentions(face->family, u"明朝", u"Mincho")) << face->path;
    // The fixed-pitch face, as the name it stands for.
    EXPECT_FALSE(Mentions(face->family, u"P明朝", u"PMincho")) << face->path;
}

TEST(FontFaces, GothicNameFindsAJapaneseGothicFace)
{
    const std::optional<font::FaceFile> face = font::ResolveFace(kGothic);
    ASSERT_TRUE(face.has_value());
    EXPECT_TRUE(HasKana(*face)) << face->path;
    EXPECT_TRUE(Mentions(face->family, u"ゴシック", u"Gothic")) << face->path;
}

TEST(FontFaces, ProportionalNamesFindProportionalFaces)
{
    // The proportional name must still give a gothic face with kana, and its letters must differ
    // in width: at 32 pixels, 'i' measures narrower than 'W'.
    const std::optional<font::FaceFile> face = font::ResolveFace(u"ＭＳ Ｐゴシック");
    ASSERT_TRUE(face.has_value());
    EXPECT_TRUE(HasKana(*face));
    EXPECT_TRUE(Mentions(face->family, u"ゴシック", u"Gothic"));
    const std::unique_ptr<font::ScaledFont> proportional = font::ScaledFont::Open(*face, 32);
    ASSERT_TRUE(proportional);
    EXPECT_LT(proportional->TextExtent(U'i'), proportional->TextExtent(U'W'));
}

TEST(FontFaces, UnknownNamesFallBackToAFaceWithKana)
{
    // Includes the empty name and a Latin-only face name; each must still resolve to a face that
    // can draw kana.
    for (std::u16string_view name : { std::u16string_view(u"No Such Face"), std::u16string_view(u"存在しない書体"),
             std::u16string_view(u""), std::u16string_view(u"DejaVu Sans") }) {
        const std::optional<font::FaceFile> face = font::ResolveFace(name);
        ASSERT_TRUE(face.has_value());
        EXPECT_TRUE(HasKana(*face)) << face->path;
    }
}

TEST(FontFaces, FontListHoldsJapaneseFixedPitchFacesThatResolveToThemselves)
{
    // Each listed name must resolve to a face of exactly that family, so the list can be offered
    // as a choice without any name switching faces.
    const std::vector<std::u16string> names = font::JapaneseFixedPitchFaces();
    ASSERT_FALSE(names.empty());
    for (const std::u16string& name : names) {
        EXPECT_NE(name.front(), u'@');
        const std::optional<font::FaceFile> face = font::ResolveFace(name);
        ASSERT_TRUE(face.has_value());
        EXPECT_EQ(face->family, name);
        EXPECT_TRUE(HasKana(*face));
    }
}

TEST(FontFaces, CellHeightAndAscentFollowTheRequestedHeight)
{
    const std::optional<font::FaceFile> face = font::ResolveFace(kMincho);
    ASSERT_TRUE(face.has_value());
    // For height 16, for example, CellHeight must be 16, the ascent between 9 and 16, and 'あ' 16
    // pixels wide.
    for (std::int32_t height : { 12, 16, 24, 64 }) {
        const std::unique_ptr<font::ScaledFont> scaled = font::ScaledFont::Open(*face, height);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->CellHeight(), height);
        EXPECT_GT(scaled->Ascent(), height / 2);
        EXPECT_LE(scaled->Ascent(), height);
        // A full-width character of a Japanese face is one cell wide.
        EXPECT_EQ(scaled->TextExtent(U'あ'), height);
    }
}

// --- the font object ------------------------------------------------------------

TEST(TextFont, DefaultsAndSetFace)
{
    // A fresh font is created with default settings before any face is set.
    FontPtr font(new DxFont);
    EXPECT_TRUE(font->Create());
    const LogFont& lf = font->Logical();
    EXPECT_EQ(lf.height, 16);
    EXPECT_EQ(lf.weight, 400);
    EXPECT_EQ(lf.charSet, 1);
    EXPECT_EQ(lf.pitchAndFamily, 1);
    EXPECT_EQ(lf.Face(), kMincho);
    EXPECT_TRUE(font->HasFace());
    // The glyph buffer is 8 bits per pixel with a grey colour table. It is four times the cell in
    // each direction (anti-aliased glyphs use 4 x 4 buffer pixels per surface pixel), with room
    // for one and a half cells across: at height 16 that is 96 x 64.
    ASSERT_NE(font->GlyphBuffer(), nullptr);
    EXPECT_EQ(font->GlyphBuffer()->BitDepth(), 8);
    EXPECT_EQ(font->GlyphBuffer()->Width(), (16 + 8) * 4);
    EXPECT_EQ(font->GlyphBuffer()->AbsHeight(), 16 * 4);
    // A grey ramp: index 15 is the grey 15.
    EXPECT_EQ(font->GlyphBuffer()->ColourTable()[15 * 4], 15);

    // A 40-character name is cut to its first 31 characters, and at height 24 the buffer widens to
    // (24 + 12) x 4 = 144.
    const std::u16string longName(40, u'書');
    EXPECT_TRUE(font->SetFace(longName, 24));
    EXPECT_EQ(font->Logical().height, 24);
    EXPECT_EQ(font->Logical().pitchAndFamily, 0);
    EXPECT_EQ(font->Logical().Face(), std::u16string(31, u'書'));
    EXPECT_TRUE(font->HasFace()); // an unknown name still draws Japanese
    EXPECT_EQ(font->GlyphBuffer()->Width(), (24 + 12) * 4);
    // The FontPtr holds one reference, so AddRef returns 2 and Release returns to 1.
    EXPECT_EQ(font->AddRef(), 2);
    EXPECT_EQ(font->Release(), 1);
}

TEST(TextFont, ProgrammingErrorsAreReported)
{
    // Message boxes are answered Ignore and logged, so each assertion the code raises can be
    // checked and the test goes on past it.
    kestrel::platform::HeadlessPlatform headless;
    headless.SetMessageBoxPolicy(kestrel::platform::HeadlessPlatform::AlwaysAnswer(kestrel::MessageBoxAnswer::Ignore));
    kestrel::platform::ScopedMessageBoxHost host(headless);
    // True when any logged message box text starts with the given prefix.
    const auto reported = [&](std::u16string_view text) {
        for (const auto& record : headless.MessageBoxLog()) {
            if (record.request.text.starts_with(text))
                return true;
        }
        return false;
    };
    SurfacePtr surface = MakeSurface(32, 32);
    FontPtr font = NewFont(kMincho, 16);

    TextStyle style;
    style.Init();
    style.pFont = font.get();
    // Measuring without a Begin and without a device context raises an assertion.
    style.CharSize(U'あ');
    EXPECT_TRUE(reported(u"Assert(hdc!=NULL || m_BeginCount!=0);\nFile dxdraw/dxdraw"));
    // End without a matching Begin raises an assertion.
    style.End();
    EXPECT_TRUE(reported(u"Assert(m_BeginCount);\nFile dxdraw/dxdraw"));

    // While a style is begun on the font, SetFace returns false and leaves the face and its loaded
    // state unchanged.
    style.Begin(surface.get());
    EXPECT_FALSE(font->SetFace(kGothic, 16)); // refused while begun
    EXPECT_TRUE(reported(u"Assert(m_nBeginCount == 0);\nFile dxdraw/dxdraw"));
    EXPECT_EQ(font->Logical().Face(), kMincho);
    EXPECT_TRUE(font->HasFace());
    style.End();
    // The style's End brings the font back to zero, so the extra font End below raises an
    // assertion.
    EXPECT_EQ(font->BeginCount(), 0);
    FontBeginRecord record;
    font->End(record);
    EXPECT_TRUE(reported(u"Assert(m_nBeginCount);\nFile dxdraw/dxdraw"));

    // With no font, DrawChar reports the assertion, draws nothing (returns 0) and does not leave
    // the style begun.
    style.pFont = nullptr;
    EXPECT_EQ(surface->DrawChar(style, U'あ'), 0);
    EXPECT_TRUE(reported(u"Assert(pData->pFont);\nFile dxdraw/dxsurface"));
    EXPECT_EQ(style.m_BeginCount, 0);
}

// --- measuring ------------------------------------------------------------------

TEST(TextLayout, FixedWidthsAreHalfOrFullHeight)
{
    SurfacePtr surface = MakeSurface(8, 8);
    FontPtr font = NewFont(kMincho, 16);
    BegunStyle begun(font.get(), surface.get(), 0);
    TextStyle& style = begun.style;
    // At height 16, codes up to 0xFF are half width (8) and codes from 0x100 on are full width
    // (16), including code 0.
    EXPECT_EQ(style.CharSize(U'A'), (CharacterSize { 8, 16 }));
    EXPECT_EQ(style.CharSize(0), (CharacterSize { 8, 16 }));
    EXPECT_EQ(style.CharSize(0xFF), (CharacterSize { 8, 16 }));
    EXPECT_EQ(style.CharSize(0x100), (CharacterSize { 16, 16 }));
    EXPECT_EQ(style.CharSize(U'あ'), (CharacterSize { 16, 16 }));
    // Half-width katakana, and the forms on either side of them.
    EXPECT_EQ(style.CharSize(0xFF61), (CharacterSize { 8, 16 }));
    EXPECT_EQ(style.CharSize(U'ｱ'), (CharacterSize { 8, 16 }));
    EXPECT_EQ(style.CharSize(0xFF9F), (CharacterSize { 8, 16 }));
    EXPECT_EQ(style.CharSize(0xFF60), (CharacterSize { 16, 16 }));
    EXPECT_EQ(style.CharSize(0xFFA0), (CharacterSize { 16, 16 }));
    EXPECT_EQ(style.CharSize(0x20000), (CharacterSize { 16, 16 }));
    // The supplementary character is a surrogate pair in UTF-16 and is measured once as full
    // width: 8 + 16 + 8 + 16 = 48.
    EXPECT_EQ(style.TextWidth(u"aあｱ\U00020000"), 8 + 16 + 8 + 16);
    // A length of -1 measures the whole string (3 x 8 = 24); a length of 2 measures only the first
    // two units (16).
    EXPECT_EQ(style.TextWidth(u"ｱｲｳ", -1), 24);
    EXPECT_EQ(style.TextWidth(u"ｱｲｳ", 2), 16);
}

TEST(TextLayout, ProportionalWidthsAreTextExtentsInBothForms)
{
    SurfacePtr surface = MakeSurface(8, 8);
    FontPtr font = NewFont(u"ＭＳ Ｐ明朝", 32);
    std::int32_t normal[2] = {};
    std::int32_t antiAliased[2] = {};
    {
        // With kTextProportional each character is as wide as the font's text extent, while the
        // height is still the cell height.
        BegunStyle begun(font.get(), surface.get(), kTextProportional);
        normal[0] = begun.style.CharSize(U'i').width;
        normal[1] = begun.style.CharSize(U'W').width;
        EXPECT_EQ(begun.style.CharSize(U'あ').height, 32);
        EXPECT_EQ(begun.style.TextWidth(u"iW"), normal[0] + normal[1]);
    }
    {
        // The same characters measured with anti-aliasing may differ from the normal widths by at
        // most one pixel.
        BegunStyle begun(font.get(), surface.get(), kTextProportional | kTextAntiAliased);
        antiAliased[0] = begun.style.CharSize(U'i').width;
        antiAliased[1] = begun.style.CharSize(U'W').width;
    }
    EXPECT_LT(normal[0], normal[1]);
    EXPECT_GT(normal[0], 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(antiAliased[i], normal[i], 1) << i;
}

// --- placing characters -----------------------------------------------------------

struct EventLog {
    // Each event the style raises, with the character it came with, in order.
    std::vector<std::pair<TextEvent, std::uint32_t>> events;
    // Returned for ScrollNeeded; nonzero means the callback takes the scroll, and the engine then
    // moves no pixels.
    int scrollAnswer = 0;
    // Returned for BeforeCharacter; nonzero makes DrawChar skip the character and return 0.
    int beforeAnswer = 0;

    TextEventCallback Callback()
    {
        // Captures this, so the log must outlive every style it has been given to.
        return [this](TextStyle&, DxSurface&, TextEvent event, std::uint32_t character) {
            events.emplace_back(event, character);
            if (event == TextEvent::ScrollNeeded)
                return scrollAnswer;
            if (event == TextEvent::BeforeCharacter)
                return beforeAnswer;
            return 0;
        };
    }
    int Count(TextEvent event) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.first == event;
        return n;
    }
};

// Returns a style that has not been begun; DrawChar works on it without a Begin, and the cursor
// starts at the area's top-left.
TextStyle StyleFor(DxFont* font, Rect area, std::uint32_t flags = 0)
{
    TextStyle style;
    style.Init();
    style.pFont = font;
    style.area = area;
    style.flags = flags;
    return style;
}

// The area is 48 wide, exactly three full cells of 16. The third 'あ' ends at 48 and does not wrap;
// only the fourth one wraps, is drawn at the start of line two, and leaves the cursor at 16, 16.
TEST(TextLayout, ACharacterEndingAtTheRightEdgeDoesNotWrap)
{
    SurfacePtr surface = MakeSurface(64, 64);
    FontPtr font = NewFont(kMincho, 16);
    EventLog log;
    TextStyle style = StyleFor(font.get(), { 0, 0, 48, 64 });
    style.callback = log.Callback();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(surface->DrawChar(style, U'あ'), 1);
    EXPECT_EQ(style.cursorX, 48);
    EXPECT_EQ(style.cursorY, 0);
    EXPECT_EQ(log.Count(TextEvent::LineWrapped), 0);
    surface->DrawChar(style, U'い');
    EXPECT_EQ(style.cursorX, 16);
    EXPECT_EQ(style.cursorY, 16);
    EXPECT_EQ(log.Count(TextEvent::LineWrapped), 1);

    // One pixel narrower: the third character wraps.
    TextStyle narrow = StyleFor(font.get(), { 0, 0, 47, 64 });
    narrow.callback = log.Callback();
    log.events.clear();
    for (int i = 0; i < 3; ++i)
        surface->DrawChar(narrow, U'あ');
    EXPECT_EQ(narrow.cursorX, 16);
    EXPECT_EQ(narrow.cursorY, 16);
    EXPECT_EQ(log.Count(TextEvent::LineWrapped), 1);

    // A half-width character fits the half cell that is left.
    TextStyle half = StyleFor(font.get(), { 0, 0, 40, 64 });
    surface->DrawChar(half, U'あ');
    surface->DrawChar(half, U'あ');
    surface->DrawChar(half, U'a');
    EXPECT_EQ(half.cursorX, 40);
    EXPECT_EQ(half.cursorY, 0);
}

TEST(TextLayout, ALineFeedAtTheLastLineScrollsOnTheNextCharacter)
{
    SurfacePtr surface = MakeSurface(64, 40);
    FontPtr font = NewFont(kMincho, 16);
    EventLog log;
    // The area is 32 high, two lines at height 16; the fill outside it must survive the scroll.
    TextStyle style = StyleFor(font.get(), { 4, 4, 52, 36 }); // two lines of 16
    style.callback = log.Callback();
    surface->Fill(nullptr, 0x336699, 255);

    surface->DrawChar(style, U'あ');
    surface->DrawChar(style, U'\n');
    EXPECT_EQ(style.cursorX, 0);
    EXPECT_EQ(style.cursorY, 16);
    surface->DrawChar(style, U'い');
    const kestrel::test::Frame beforeFeed = FrameOf(*surface);
    // The line feed on the last line moves the cursor to y 32, below the area, but the scroll is
    // left for the next character to draw.
    surface->DrawChar(style, U'\n');
    EXPECT_EQ(style.cursorY, 32);
    EXPECT_EQ(log.Count(TextEvent::LineFeed), 2);
    EXPECT_EQ(log.Count(TextEvent::ScrollNeeded), 0);
    // The line feed itself draws and scrolls nothing.
    EXPECT_EQ(FrameOf(*surface).pixels, beforeFeed.pixels);

    // What the second line held, to find it on the first line after the scroll.
    std::vector<std::uint32_t> secondLine;
    // Line two of the area occupies surface rows 20 to 35 (area top 4 plus 16) and columns 4 to
    // 51.
    for (std::int32_t y = 20; y < 36; ++y)
        for (std::int32_t x = 4; x < 52; ++x)
            secondLine.push_back(PixelAt(*surface, x, y));

    // Clearing first means the dirty rectangle checked below covers only the scroll and the new
    // character.
    surface->ClearDirty();
    // Drawing here scrolls the area up one line, puts the cursor back on line two (y 16), draws
    // 'う' at x 0 and advances the cursor to 16.
    surface->DrawChar(style, U'う');
    EXPECT_EQ(log.Count(TextEvent::ScrollNeeded), 1);
    EXPECT_EQ(style.cursorY, 16);
    EXPECT_EQ(style.cursorX, 16);
    std::size_t i = 0;
    for (std::int32_t y = 4; y < 20; ++y)
        for (std::int32_t x = 4; x < 52; ++x, ++i)
            ASSERT_EQ(PixelAt(*surface, x, y), secondLine[i]) << x << "," << y;
    // The freed strip is transparent black where the new character is not.
    EXPECT_EQ(PixelAt(*surface, 51, 35), 0xFF000000u);
    EXPECT_EQ(PixelAt(*surface, 30, 35), 0xFF000000u);
    // Outside the area nothing moved.
    EXPECT_EQ(PixelAt(*surface, 2, 30), 0x00336699u);
    EXPECT_EQ(PixelAt(*surface, 60, 10), 0x00336699u);
    // The scroll rewrote the whole area, so the dirty rectangle is the area itself.
    EXPECT_EQ(surface->DirtyRect(), (Rect { 4, 4, 52, 36 }));
}

TEST(TextLayout, TheCallbackCanSkipCharactersAndSuppressTheScroll)
{
    // The area holds one line of two full-width cells.
    SurfacePtr surface = MakeSurface(32, 16);
    FontPtr font = NewFont(kMincho, 16);
    EventLog log;
    TextStyle style = StyleFor(font.get(), { 0, 0, 32, 16 });
    style.callback = log.Callback();

    log.beforeAnswer = 1;
    // A skipped character returns 0, moves no cursor, marks nothing dirty and leaves the font not
    // begun.
    EXPECT_EQ(surface->DrawChar(style, U'あ'), 0);
    EXPECT_EQ(style.cursorX, 0);
    EXPECT_TRUE(surface->DirtyRect().Empty());
    EXPECT_EQ(font->BeginCount(), 0);

    log.beforeAnswer = 0;
    log.events.clear();
    surface->DrawChar(style, U'あ');
    // A normal draw raises exactly BeforeCharacter and then AfterCharacter, both carrying the
    // character.
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], std::make_pair(TextEvent::BeforeCharacter, std::uint32_t { U'あ' }));
    EXPECT_EQ(log.events[1], std::make_pair(TextEvent::AfterCharacter, std::uint32_t { U'あ' }));

    log.scrollAnswer = 1;
    // 'い' fills the line to x 32, so 'う' wraps to y 16, which is below the area, and asks for a
    // scroll. Because the callback answers 1, the engine does not scroll and the cursor stays on
    // that line below the area, after 'う', at 16, 16.
    surface->DrawChar(style, U'い');
    surface->DrawChar(style, U'う'); // wraps below the area; the callback takes the scroll
    EXPECT_EQ(log.Count(TextEvent::LineWrapped), 1);
    EXPECT_EQ(log.Count(TextEvent::ScrollNeeded), 1);
    EXPECT_EQ(style.cursorY, 16);
    EXPECT_EQ(style.cursorX, 16);
}

TEST(TextLayout, DirtyRectangleCoversTheStrokes)
{
    SurfacePtr surface = MakeSurface(64, 64);
    FontPtr font = NewFont(kMincho, 16);
    TextStyle style = StyleFor(font.get(), { 10, 10, 60, 60 }, kTextShadow | kTextEdge | kTextBold);
    surface->DrawChar(style, U'あ');
    // The strokes reach past the 16 x 16 cell at (10, 10): the edge one pixel up and left (9, 9),
    // the shadow block two pixels down and, with bold, three right, giving right 10 + 16 + 3 = 29
    // and bottom 10 + 16 + 2 = 28.
    EXPECT_EQ(surface->DirtyRect(), (Rect { 9, 9, 10 + 16 + 1 + 1 + 1, 10 + 16 + 1 + 1 }));
    surface->ClearDirty();
    TextStyle plain = StyleFor(font.get(), { 10, 10, 60, 60 });
    surface->DrawChar(plain, U'a');
    // A plain half-width 'a' covers only its 8 x 16 cell.
    EXPECT_EQ(surface->DirtyRect(), (Rect { 10, 10, 18, 26 }));
}

// --- compositing --------------------------------------------------------------------

// Every pixel of a glyph drawn once, against the formulas computed from the
// glyph buffer the font left behind.
void ExpectCompositeFormulas(GlyphForm form)
{
    // T 0x60 keeps some alpha in play. The pattern adds the same 0 to 63 to blue, green and red,
    // which stays below 256 for each byte of 0x123456, so no byte carries into the next.
    const std::uint32_t background = 0x60123456; // T 0x60
    const std::uint32_t colour = 0x00CDAB89; // 0x00BBGGRR
    SurfacePtr surface = MakeSurface(40, 40);
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 40; ++x) {
            const std::uint32_t v = background + std::uint32_t((x * 3 + y * 5) & 0x3F) * 0x010101u;
            std::memcpy(surface->PixelAddress(x, y), &v, 4);
        }
    const kestrel::test::Frame before = FrameOf(*surface);
    FontPtr font = NewFont(kMincho, 24);
    // The glyph's 24 x 24 cell starts at (5, 7), the area's top-left, which is why gx and gy below
    // subtract 5 and 7.
    TextStyle style = StyleFor(font.get(), { 5, 7, 40, 40 });
    style.textColour = colour;
    if (form == GlyphForm::AntiAliased)
        style.flags |= kTextAntiAliased;
    ASSERT_EQ(surface->DrawChar(style, U'鬱'), 1);

    const DxImage& buffer = *font->GlyphBuffer();
    const unsigned ink[3] = { 0xCD, 0xAB, 0x89 }; // blue, green, red
    int covered = 0;
    int partial = 0;
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 40; ++x) {
            const std::uint8_t* old = &before.pixels[(std::size_t(y) * 40 + std::size_t(x)) * 4];
            std::uint8_t expected[4] = { old[0], old[1], old[2], old[3] };
            const std::int32_t gx = x - 5;
            const std::int32_t gy = y - 7;
            // Pixels outside the cell must be unchanged.
            if (gx >= 0 && gx < 24 && gy >= 0 && gy < 24) {
                const unsigned alpha = 255u - old[3];
                if (form == GlyphForm::Normal) {
                    // Normal glyph pixels are 0 or 15 in the buffer, so c is 0 or 240. Worked
                    // example: blue 0x12 with ink 0xCD gives (18 x 15 + 205 x 240) / 255 = 194,
                    // and T 0x60 (alpha 159) gives alpha (240 x 255 + 159 x 15) / 255 = 249, so T
                    // 6.
                    const unsigned c = *buffer.PixelAddress(gx, gy) * 16u;
                    EXPECT_TRUE(c == 0 || c == 240);
                    if (c > 0) {
                        ++covered;
                        for (int i = 0; i < 3; ++i)
                            expected[i] = static_cast<std::uint8_t>((old[i] * (255 - c) + ink[i] * c) / 255);
                        expected[3] = static_cast<std::uint8_t>(255 - (c * 255 + alpha * (255 - c)) / 255);
                    }
                } else {
                    // b sums the 16 buffer pixels behind one surface pixel, at most 16 x 15 = 240.
                    // g adds the old T, so over transparent pixels the ink is taken whole.
                    unsigned b = 0;
                    for (int k = 0; k < 4; ++k)
                        for (int j = 0; j < 4; ++j)
                            b += *buffer.PixelAddress(gx * 4 + j, gy * 4 + k);
                    if (b > 0) {
                        ++covered;
                        // Pixels with b below 240 are only partly covered, which only an edge of
                        // an anti-aliased glyph produces.
                        partial += b < 240;
                        const unsigned g = std::min(255u, b + old[3]);
                        for (int i = 0; i < 3; ++i)
                            expected[i] = static_cast<std::uint8_t>((ink[i] * g + old[i] * (255 - g)) / 255);
                        expected[3] = static_cast<std::uint8_t>(255 - (b * 255 + alpha * (255 - b)) / 255);
                    }
                }
            }
            std::uint32_t want;
            std::memcpy(&want, expected, 4);
            ASSERT_EQ(PixelAt(*surface, x, y), want) << x << "," << y;
        }
    EXPECT_GT(covered, 50);
    if (form == GlyphForm::AntiAliased) {
        EXPECT_GT(partial, 10);
    }
}

TEST(TextGlyphs, NormalCompositeFollowsTheFormula)
{
    ExpectCompositeFormulas(GlyphForm::Normal);
}

TEST(TextGlyphs, AntiAliasedCompositeFollowsTheFormula)
{
    ExpectCompositeFormulas(GlyphForm::AntiAliased);
}

TEST(TextGlyphs, AFullNormalGlyphPixelWeighs240)
{
    // With the default ink, opaque black gives (255 x 240) / 255 = 240 per colour byte and alpha
    // (240 x 255 + 255 x 15) / 255 = 255, so T 0: 0x00F0F0F0.
    SurfacePtr surface = MakeSurface(32, 32); // opaque black
    FontPtr font = NewFont(kGothic, 24);
    TextStyle style = StyleFor(font.get(), { 0, 0, 32, 32 });
    surface->DrawChar(style, U'■');
    EXPECT_EQ(PixelAt(*surface, 12, 12), 0x00F0F0F0u);
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 32; ++x) {
            const std::uint32_t v = PixelAt(*surface, x, y);
            EXPECT_TRUE(v == 0 || v == 0x00F0F0F0u) << x << "," << y;
        }
}

TEST(TextGlyphs, AntiAliasedWhiteOnTransparentKeepsThePureColour)
{
    SurfacePtr surface = MakeSurface(64, 32);
    // After this fill each pixel reads 0xFF000000, fully transparent black.
    surface->Fill(nullptr, 0, 0);
    FontPtr font = NewFont(kMincho, 24);
    TextStyle style = StyleFor(font.get(), { 0, 0, 64, 32 }, kTextAntiAliased);
    surface->DrawChar(style, U'永');
    surface->DrawChar(style, U'あ');
    int partial = 0;
    int drawn = 0;
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 64; ++x) {
            // On a transparent pixel g is min(255, b + 255) = 255, so the colour is the pure ink,
            // and alpha is b, so T is 255 - b.
            const std::uint32_t v = PixelAt(*surface, x, y);
            if (v == 0xFF000000u)
                continue;
            ++drawn;
            EXPECT_EQ(v & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
            const std::uint32_t t = v >> 24;
            // T between 16 and 254 means b between 1 and 239, that is, a partly covered pixel.
            partial += t > 255 - 240 && t < 255;
        }
    EXPECT_GT(drawn, 50);
    EXPECT_GT(partial, 20); // alpha varies along the edges
}

TEST(TextGlyphs, NormalGlyphsOnTransparentReach240)
{
    // On transparent black, c = 240 gives colour 240 per byte and alpha (240 x 255 + 0) / 255 =
    // 240, so T 15: 0x0FF0F0F0.
    SurfacePtr surface = MakeSurface(32, 32);
    surface->Fill(nullptr, 0, 0);
    FontPtr font = NewFont(kGothic, 24);
    TextStyle style = StyleFor(font.get(), { 0, 0, 32, 32 });
    surface->DrawChar(style, U'■');
    // Alpha 240 (T 15), and the colour 240 of the way from black to white.
    EXPECT_EQ(PixelAt(*surface, 12, 12), 0x0FF0F0F0u);
}

TEST(TextGlyphs, EdgeOnlyDrawsTheOutlineWithoutTheFace)
{
    FontPtr font = NewFont(kMincho, 24);
    for (std::uint32_t flags : { kTextEdgeOnly, kTextEdgeOnly | kTextAntiAliased, kTextEdgeOnly | kTextBold }) {
        SurfacePtr surface = MakeSurface(40, 40);
        TextStyle style = StyleFor(font.get(), { 4, 4, 36, 36 }, flags);
        // Colours are 0x00BBGGRR; in a PixelAt value red is the third byte (0x00FF0000) and blue
        // the lowest (0xFF).
        style.textColour = 0x0000FF; // red
        style.edgeColour = 0xFF0000; // blue
        surface->DrawChar(style, U'永');
        int blue = 0;
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x) {
                const std::uint32_t v = PixelAt(*surface, x, y);
                // Edge-only must draw no face at all, so no red, and nothing here produces green.
                EXPECT_EQ(v & 0x00FFFF00u, 0u) << x << "," << y; // no red, no green
                blue += (v & 0xFF) != 0;
            }
        EXPECT_GT(blue, 50) << flags;

        // With the face the red is there.
        SurfacePtr faced = MakeSurface(40, 40);
        // The same flags with a full edge instead of edge-only must bring back the red face.
        style = StyleFor(font.get(), { 4, 4, 36, 36 }, (flags & ~kTextEdgeOnly) | kTextEdge);
        style.textColour = 0x0000FF;
        faced->DrawChar(style, U'永');
        int red = 0;
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                red += (PixelAt(*faced, x, y) & 0x00FF0000u) != 0;
        EXPECT_GT(red, 20) << flags;
    }
}

TEST(TextGlyphs, BoldAddsAColumnToTheRight)
{
    FontPtr font = NewFont(kMincho, 16);
    SurfacePtr plain = MakeSurface(24, 24);
    SurfacePtr bold = MakeSurface(24, 24);
    TextStyle a = StyleFor(font.get(), { 2, 2, 24, 24 });
    TextStyle b = StyleFor(font.get(), { 2, 2, 24, 24 }, kTextBold);
    // '一' is a horizontal bar, so bold's extra column to the right shows on every row the bar
    // covers.
    plain->DrawChar(a, U'一');
    bold->DrawChar(b, U'一');
    // Every plain pixel is drawn in bold, and so is its right neighbour.
    int extra = 0;
    for (std::int32_t y = 0; y < 24; ++y)
        for (std::int32_t x = 0; x + 1 < 24; ++x) {
            if (PixelAt(*plain, x, y) != 0) {
                EXPECT_NE(PixelAt(*bold, x, y), 0u);
                EXPECT_NE(PixelAt(*bold, x + 1, y), 0u);
            }
            extra += PixelAt(*plain, x, y) == 0 && PixelAt(*bold, x, y) != 0;
        }
    EXPECT_GT(extra, 0);
}

TEST(TextGlyphs, DrawGlyphClipsToTheTarget)
{
    SurfacePtr surface = MakeSurface(20, 20);
    FontPtr font = NewFont(kMincho, 16);
    FontBeginRecord record;
    // DrawGlyph is driven directly through a begin record, without a style.
    font->Begin(record, surface.get(), GlyphForm::Normal);
    Rect out { 1, 2, 3, 4 };
    // A 16 x 16 glyph at (12, -6) on a 20 x 20 surface is clipped to x 12 to 20 and y 0 to 10, and
    // the old value of out is replaced.
    font->DrawGlyph(record, 12, -6, U'あ', 0xFFFFFF, { 16, 16 }, &out);
    EXPECT_EQ(out, (Rect { 12, 0, 20, 10 }));
    EXPECT_EQ(record.lastCharacter, std::uint32_t { U'あ' });
    // A glyph starting past the right edge draws nothing and reports an empty rectangle.
    font->DrawGlyph(record, 30, 0, U'あ', 0xFFFFFF, { 16, 16 }, &out);
    EXPECT_TRUE(out.Empty());
    // End clears the record: the last character and the device context are both reset.
    font->End(record);
    EXPECT_EQ(record.lastCharacter, 0u);
    EXPECT_EQ(record.dc, nullptr);
}

// --- strokes, computed from the glyph buffer ------------------------------------

// The glyph composite written out from the buffer the font drew the glyph
// into: `pixels` is the surface as top-down rows of B, G, R, T; `buffer` the
// glyph buffer's rows (`bufferWidth` bytes each, 0 or 15 per pixel); the glyph's
// cell is `cell` pixels of the surface, four times as many of the buffer when
// anti-aliased. Pixels off the surface are left out. Normal glyphs: c = 16 x
// buffer value; where c > 0, d = (d (255 - c) + ink c) / 255 per colour byte
// and alpha = (255 c + alpha (255 - c)) / 255. Anti-aliased: b = the sum of
// the 4 x 4 buffer values; where b > 0, g = min(255, b + T), d = (ink g +
// d (255 - g)) / 255 and alpha = (255 b + alpha (255 - b)) / 255. T = 255 - alpha.
void CompositeModel(std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
    const std::vector<std::uint8_t>& buffer, std::int32_t bufferWidth, GlyphForm form, CharacterSize cell,
    std::int32_t x, std::int32_t y, std::uint32_t colour)
{
    // The colour is 0x00BBGGRR, so shifting by 16 gives blue, matching byte 0 of a pixel.
    const unsigned ink[3] = { (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF }; // 0x00BBGGRR
    for (std::int32_t gy = 0; gy < cell.height; ++gy)
        for (std::int32_t gx = 0; gx < cell.width; ++gx) {
            // Skipping pixels off the surface lets the corner case drop the edge's left column and
            // top row.
            if (x + gx < 0 || x + gx >= width || y + gy < 0 || y + gy >= height)
                continue;
            std::uint8_t* p = &pixels[(std::size_t(y + gy) * std::size_t(width) + std::size_t(x + gx)) * 4];
            const unsigned alpha = 255u - p[3];
            if (form == GlyphForm::Normal) {
                const unsigned c = buffer[std::size_t(gy) * std::size_t(bufferWidth) + std::size_t(gx)] * 16u;
                if (c == 0)
                    continue;
                for (int i = 0; i < 3; ++i)
                    p[i] = static_cast<std::uint8_t>((p[i] * (255 - c) + ink[i] * c) / 255);
                p[3] = static_cast<std::uint8_t>(255 - (c * 255 + alpha * (255 - c)) / 255);
            } else {
                unsigned b = 0;
                for (int k = 0; k < 4; ++k)
                    for (int j = 0; j < 4; ++j)
                        b += buffer[std::size_t(gy * 4 + k) * std::size_t(bufferWidth) + std::size_t(gx * 4 + j)];
                if (b == 0)
                    continue;
                // p[3] is T, so over a transparent pixel (T 255) g is 255 and the pixel takes the
                // pure ink.
                const unsigned g = std::min(255u, b + p[3]);
                for (int i = 0; i < 3; ++i)
                    p[i] = static_cast<std::uint8_t>((ink[i] * g + p[i] * (255 - g)) / 255);
                p[3] = static_cast<std::uint8_t>(255 - (b * 255 + alpha * (255 - b)) / 255);
            }
        }
}

TEST(TextGlyphs, StrokesCompositeTheGlyphAtTheirOffsetsInOrder)
{
    // The surface is just big enough for the 12 x 12 cell at (4, 3) plus every stroke offset: 4 +
    // 3 + 12 = 19 < 22 and 3 + 2 + 12 = 17 < 19.
    constexpr std::int32_t kWidth = 22, kHeight = 19;
    struct Case {
        const char* what;
        std::uint32_t flags;
        Rect area;
    };
    const Case cases[] = {
        { "shadow, edge, bold", kTextShadow | kTextEdge | kTextBold, { 4, 3, 22, 19 } },
        { "shadow, edge", kTextShadow | kTextEdge, { 4, 3, 22, 19 } },
        { "shadow, bold", kTextShadow | kTextBold, { 4, 3, 22, 19 } },
        { "edge, bold", kTextEdge | kTextBold, { 4, 3, 22, 19 } },
        { "edge only, shadow, bold", kTextEdgeOnly | kTextShadow | kTextBold, { 4, 3, 22, 19 } },
        // In the corner the edge's left column and top row fall off the surface.
        { "shadow, edge, bold in the corner", kTextShadow | kTextEdge | kTextBold, { 0, 0, 22, 19 } },
    };
    const std::uint32_t textColour = 0xE0C0A0, shadowColour = 0x302010, edgeColour = 0x4080C0;
    FontPtr font = NewFont(kGothic, 12);
    ASSERT_TRUE(font->HasFace());
    const std::uint32_t character = U'あ';

    for (GlyphForm form : { GlyphForm::Normal, GlyphForm::AntiAliased }) {
        const std::uint32_t formFlag = form == GlyphForm::AntiAliased ? kTextAntiAliased : 0;
        // The glyph as the font draws it into its buffer: the input of the model.
        SurfacePtr scratch = MakeSurface(kWidth, kHeight);
        TextStyle plain = StyleFor(font.get(), { 0, 0, kWidth, kHeight }, formFlag);
        ASSERT_EQ(scratch->DrawChar(plain, character), 1);
        const DxImage& bufferImage = *font->GlyphBuffer();
        const std::int32_t bufferWidth = bufferImage.Width();
        std::vector<std::uint8_t> buffer;
        for (std::int32_t row = 0; row < bufferImage.AbsHeight(); ++row)
            buffer.insert(
                buffer.end(), bufferImage.PixelAddress(0, row), bufferImage.PixelAddress(0, row) + bufferWidth);
        int inked = 0;
        for (std::uint8_t v : buffer) {
            // The buffer holds only 0 and kGlyphInk, and enough ink that a wrong composite would
            // show.
            ASSERT_TRUE(v == 0 || v == kGlyphInk);
            inked += v != 0;
        }
        ASSERT_GT(inked, 20);
        // All the cases below draw 'あ' at this cell size.
        const CharacterSize cell { 12, 12 }; // a full-width character of a font 12 high

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (form == GlyphForm::AntiAliased ? ", anti-aliased" : ", normal"));
            SurfacePtr surface = MakeSurface(kWidth, kHeight);
            // Colours and every kind of transparency: opaque, partial, fully transparent.
            for (std::int32_t y = 0; y < kHeight; ++y)
                for (std::int32_t x = 0; x < kWidth; ++x) {
                    std::uint8_t* p = surface->PixelAddress(x, y);
                    p[0] = static_cast<std::uint8_t>(x * 11);
                    p[1] = static_cast<std::uint8_t>(y * 13);
                    p[2] = static_cast<std::uint8_t>((x + y) * 7);
                    // T cycles through 0, 85, 170 and 255 across the pattern, so every case meets
                    // opaque, partial and transparent pixels.
                    p[3] = static_cast<std::uint8_t>((x * 3 + y * 5) % 4 * 85);
                }
            const kestrel::test::Frame before = FrameOf(*surface);
            TextStyle style = StyleFor(font.get(), c.area, c.flags | formFlag);
            style.textColour = textColour;
            style.shadowColour = shadowColour;
            style.edgeColour = edgeColour;
            ASSERT_EQ(surface->DrawChar(style, character), 1);

            std::vector<std::uint8_t> expected = before.pixels;
            const auto stroke = [&](std::int32_t px, std::int32_t py, std::uint32_t colour) {
                CompositeModel(expected, kWidth, kHeight, buffer, bufferWidth, form, cell, px, py, colour);
            };
            const std::int32_t x = c.area.left;
            const std::int32_t y = c.area.top;
            const bool bold = c.flags & kTextBold;
            const bool shadow = c.flags & kTextShadow;
            const bool edge = c.flags & (kTextEdge | kTextEdgeOnly);
            // Shadow first, then edge, then face. Two choices are the engine's:
            // within the 3 x 3 shadow block and the 8 edge neighbours it goes
            // row by row, left to right (with anti-aliasing the order of the
            // strokes of one colour can change a pixel by rounding), and the
            // plain shadow's position (x + 1, y + 1) is not drawn again on top
            // of the block, whose centre it is.
            if (shadow) {
                // With an edge the shadow covers the edge's whole 3 x 3 block shifted down and
                // right by one, so offsets 0 to 2, plus a column at 3 when bold.
                if (edge) {
                    for (std::int32_t dy = 0; dy <= 2; ++dy)
                        for (std::int32_t dx = 0; dx <= 2; ++dx)
                            stroke(x + dx, y + dy, shadowColour);
                    if (bold) {
                        for (std::int32_t dy = 0; dy <= 2; ++dy)
                            stroke(x + 3, y + dy, shadowColour);
                    }
                } else {
                    // Without an edge the shadow is one copy at (1, 1), and a second at (2, 1)
                    // when bold.
                    stroke(x + 1, y + 1, shadowColour);
                    if (bold)
                        stroke(x + 2, y + 1, shadowColour);
                }
            }
            if (edge) {
                // The edge is the glyph at its eight neighbours, plus the column at x + 2 when
                // bold, so that bold's extra face column is outlined too.
                for (std::int32_t dy = -1; dy <= 1; ++dy)
                    for (std::int32_t dx = -1; dx <= 1; ++dx)
                        if (dx != 0 || dy != 0)
                            stroke(x + dx, y + dy, edgeColour);
                if (bold) {
                    for (std::int32_t dy = -1; dy <= 1; ++dy)
                        stroke(x + 2, y + dy, edgeColour);
                }
            }
            // The face is drawn last, at the area's origin and one pixel right when bold, and is
            // left out for edge-only.
            if (!(c.flags & kTextEdgeOnly)) {
                stroke(x, y, textColour);
                if (bold)
                    stroke(x + 1, y, textColour);
            }

            // The strokes drew the same glyph the model read.
            for (std::int32_t row = 0; row < bufferImage.AbsHeight(); ++row)
                ASSERT_EQ(std::memcmp(bufferImage.PixelAddress(0, row),
                              &buffer[std::size_t(row) * std::size_t(bufferWidth)], std::size_t(bufferWidth)),
                    0)
                    << "buffer row " << row;
            const kestrel::test::Frame after = FrameOf(*surface);
            int wrong = 0;
            for (std::int32_t y2 = 0; y2 < kHeight; ++y2)
                for (std::int32_t x2 = 0; x2 < kWidth; ++x2) {
                    const std::size_t at = (std::size_t(y2) * kWidth + std::size_t(x2)) * 4;
                    std::uint32_t got, want;
                    std::memcpy(&got, &after.pixels[at], 4);
                    std::memcpy(&want, &expected[at], 4);
                    // Only the first five wrong pixels are reported, to keep a failing case
                    // readable.
                    if (got != want && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x2 << "," << y2 << std::hex << ": 0x" << got << " instead of 0x"
                                      << want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// --- golden pictures --------------------------------------------------------------------

constexpr std::u16string_view kGoldenText = u"吾輩は猫である。ｶﾀｶﾅ、ABC\n名前はまだ無い。";

// Two lines of Japanese text (full-width, half-width katakana, Latin, a line
// feed) with shadow and edge, white on a dark blue edge, in a 320 x 48 surface.
kestrel::test::Frame DrawGoldenText(GlyphForm form, bool transparent)
{
    // Opaque means a gradient with T 0 in every pixel; transparent means filled with transparent
    // black.
    SurfacePtr surface = MakeSurface(320, 48);
    if (transparent) {
        surface->Fill(nullptr, 0, 0);
    } else {
        for (std::int32_t y = 0; y < 48; ++y)
            for (std::int32_t x = 0; x < 320; ++x) {
                std::uint8_t* p = surface->PixelAddress(x, y);
                p[0] = static_cast<std::uint8_t>(120 + y * 2);
                p[1] = static_cast<std::uint8_t>(150 + x / 8);
                p[2] = static_cast<std::uint8_t>(200 - x / 4);
                p[3] = 0;
            }
    }
    FontPtr font = NewFont(kMincho, 20);
    // At height 20 the area, 44 pixels high, takes the two lines of the text.
    TextStyle style = StyleFor(font.get(), { 3, 2, 317, 46 }, kTextShadow | kTextEdge);
    if (form == GlyphForm::AntiAliased)
        style.flags |= kTextAntiAliased;
    style.edgeColour = 0x602010;
    style.shadowColour = 0x000000;
    // Each UTF-16 unit goes to DrawChar on its own; the text has no surrogate pairs, and its line
    // feed moves to the second line.
    for (char16_t c : kGoldenText)
        surface->DrawChar(style, c);
    return FrameOf(*surface);
}

TEST(TextGolden, NormalGlyphsOnOpaque)
{
    // MatchesGolden compares the frame with the stored picture of the same name.
    EXPECT_TRUE(
        kestrel::test::MatchesGolden("dxdraw/golden/text_normal_opaque.png", DrawGoldenText(GlyphForm::Normal, false)));
}

TEST(TextGolden, AntiAliasedGlyphsOnOpaque)
{
    EXPECT_TRUE(kestrel::test::MatchesGolden(
        "dxdraw/golden/text_antialiased_opaque.png", DrawGoldenText(GlyphForm::AntiAliased, false)));
}

TEST(TextGolden, NormalGlyphsOnTransparent)
{
    EXPECT_TRUE(kestrel::test::MatchesGolden(
        "dxdraw/golden/text_normal_transparent.png", DrawGoldenText(GlyphForm::Normal, true)));
}

TEST(TextGolden, AntiAliasedGlyphsOnTransparent)
{
    EXPECT_TRUE(kestrel::test::MatchesGolden(
        "dxdraw/golden/text_antialiased_transparent.png", DrawGoldenText(GlyphForm::AntiAliased, true)));
}

TEST(TextDrawing, IsTheSameEveryTime)
{
    // Drawing the same text twice from fresh surfaces and fonts must give identical pixels.
    EXPECT_EQ(DrawGoldenText(GlyphForm::AntiAliased, true).pixels, DrawGoldenText(GlyphForm::AntiAliased, true).pixels);
    EXPECT_EQ(DrawGoldenText(GlyphForm::Normal, false).pixels, DrawGoldenText(GlyphForm::Normal, false).pixels);
}

TEST(TextDrawing, TwoStylesSharingAFontKeepTheirOwnGlyphs)
{
    FontPtr font = NewFont(kMincho, 20);
    // Draws the same character twice on a fresh surface with the shared font, as the reference for
    // each style.
    const auto alone = [&](char16_t c) {
        SurfacePtr surface = MakeSurface(64, 32);
        TextStyle style = StyleFor(font.get(), {0, 0, 64, 32});
        surface->DrawChar(style, c);
        surface->DrawChar(style, c);
        return FrameOf(*surface).pixels;
    };
    const auto first = alone(u'吾');
    const auto second = alone(u'輩');

    // Both begun at once on one font: each surface gets its own glyphs, even
    // though the font's glyph buffer is shared between them.
    SurfacePtr a = MakeSurface(64, 32);
    SurfacePtr b = MakeSurface(64, 32);
    TextStyle styleA = StyleFor(font.get(), {0, 0, 64, 32});
    TextStyle styleB = StyleFor(font.get(), {0, 0, 64, 32});
    // Both styles are begun before either draws, so each draw comes right after the other style
    // drew a different character into the shared buffer.
    styleA.Begin(a.get());
    styleB.Begin(b.get());
    for (int i = 0; i < 2; ++i) {
        a->DrawChar(styleA, u'吾');
        b->DrawChar(styleB, u'輩');
    }
    // The styles are ended in the reverse order of their Begin calls.
    styleB.End();
    styleA.End();
    // Each surface must match the picture drawn with its style alone.
    EXPECT_EQ(FrameOf(*a).pixels, first);
    EXPECT_EQ(FrameOf(*b).pixels, second);
}

} // namespace
} // namespace DxDraw
