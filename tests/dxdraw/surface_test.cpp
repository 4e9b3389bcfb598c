#include "core/file.h"
#include "dxdraw/surface.h"
#include "platform/headless/headless_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace DxDraw {
namespace {

std::uint32_t PixelAt(const DxImage& image, std::int32_t x, std::int32_t y)
{
    std::uint32_t v;
    std::memcpy(&v, image.PixelAddress(x, y), 4);
    return v;
}

void SetPixel(DxImage& image, std::int32_t x, std::int32_t y, std::uint32_t v)
{
    std::memcpy(image.PixelAddress(x, y), &v, 4);
}

SurfacePtr MakeSurface(std::int32_t width, std::int32_t height)
{
    SurfacePtr surface(CreateSurface(32));
    EXPECT_TRUE(surface->Create(width, height));
    return surface;
}

// A source whose pixel (x, y) holds x + 16 * y in blue and 0x40 in T.
SurfacePtr Numbered(std::int32_t width, std::int32_t height)
{
    SurfacePtr surface = MakeSurface(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            SetPixel(*surface, x, y, 0x40000000u | std::uint32_t(x + 16 * y));
    return surface;
}

std::filesystem::path TempPath(const std::string& name)
{
    return std::filesystem::temp_directory_path() /
        ("kestrel_surface_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + name);
}

TEST(Surface, NewSurfacesAreOpaqueBlackInBothRowOrders)
{
    for (std::int32_t height : {3, -3}) {
        SurfacePtr s = MakeSurface(5, height);
        EXPECT_EQ(s->Pitch(), height > 0 ? -20 : 20);
        EXPECT_EQ(s->RowBytes(), 20u);
        EXPECT_EQ(s->ClipRect(), (Rect{0, 0, 5, 3}));
        EXPECT_TRUE(s->DirtyRect().Empty());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(PixelAt(*s, x, y), 0u);
        // Row 0 is the top row: the last stored row of a bottom-up image.
        const std::ptrdiff_t topRow = s->PixelAddress(0, 0) - s->Bits();
        EXPECT_EQ(topRow, height > 0 ? 40 : 0);
        EXPECT_EQ(s->PixelAddress(1, 1) - s->PixelAddress(0, 0), s->Pitch() + 4);
    }
    SurfacePtr s(CreateSurface(32));
    EXPECT_FALSE(s->Create(0, 5));
    EXPECT_FALSE(s->Create(20000, 5));
}

TEST(Surface, FillAndSetAlpha)
{
    SurfacePtr s = MakeSurface(4, 4);
    s->Fill(nullptr, 0x123456, 255);
    const std::uint8_t* p = s->PixelAddress(3, 2);
    EXPECT_EQ(p[0], 0x56);
    EXPECT_EQ(p[1], 0x34);
    EXPECT_EQ(p[2], 0x12);
    EXPECT_EQ(p[3], 0x00);
    EXPECT_EQ(s->DirtyRect(), (Rect{0, 0, 4, 4}));

    s->ClearDirty();
    s->FillBox(1, 1, 2, 2, 0xABCDEF12u, 0); // the top byte of the colour is not used
    EXPECT_EQ(PixelAt(*s, 1, 1), 0xFFCDEF12u);
    EXPECT_EQ(PixelAt(*s, 0, 0), 0x00123456u);
    EXPECT_EQ(s->DirtyRect(), (Rect{1, 1, 3, 3}));

    const Rect right{2, 0, 4, 4};
    s->SetAlpha(&right, 0x40);
    EXPECT_EQ(PixelAt(*s, 3, 0), 0xBF123456u);
    EXPECT_EQ(PixelAt(*s, 2, 1), 0xBFCDEF12u);
    EXPECT_EQ(PixelAt(*s, 1, 1), 0xFFCDEF12u);

    const Rect past{3, 3, 10, 10}; // cut to the surface, never written past it
    s->Fill(&past, 0x010203, 255);
    EXPECT_EQ(PixelAt(*s, 3, 3), 0x00010203u);
}

TEST(Surface, BltClipsAndMovesTheSourceOrigin)
{
    SurfacePtr source = Numbered(10, 10);
    SurfacePtr dest = MakeSurface(100, 100);
    const Rect clip{0, 0, 100, 100};
    ASSERT_TRUE(dest->Blt(-3, -4, source.get(), nullptr, &clip, nullptr));
    EXPECT_EQ(PixelAt(*dest, 0, 0), 0x40000000u | (3 + 16 * 4));
    EXPECT_EQ(PixelAt(*dest, 6, 5), 0x40000000u | (9 + 16 * 9));
    EXPECT_EQ(PixelAt(*dest, 7, 5), 0u);
    EXPECT_EQ(PixelAt(*dest, 6, 6), 0u);
    EXPECT_EQ(dest->DirtyRect(), (Rect{0, 0, 7, 6}));

    // Entirely outside the clip: success, nothing drawn, dirty unchanged.
    dest->ClearDirty();
    EXPECT_TRUE(dest->Blt(200, 200, source.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(dest->DirtyRect().Empty());

    // No source, or a source rectangle outside the source's clip: failure.
    EXPECT_FALSE(dest->Blt(0, 0, nullptr, nullptr, nullptr, nullptr));
    const Rect away{20, 20, 30, 30};
    EXPECT_FALSE(dest->Blt(0, 0, source.get(), &away, nullptr, nullptr));

    // A source rectangle reaching past the picture is cut to it.
    const Rect overhang{8, 8, 12, 12};
    dest->Fill(nullptr, 0, 255);
    EXPECT_TRUE(dest->Blt(50, 50, source.get(), &overhang, nullptr, nullptr));
    EXPECT_EQ(PixelAt(*dest, 51, 51), 0x40000000u | (9 + 16 * 9));
    EXPECT_EQ(PixelAt(*dest, 52, 52), 0u);

    // The drawing origin moves where pixels land.
    dest->Fill(nullptr, 0, 255);
    dest->SetOrigin(10, 20);
    const Rect one{0, 0, 1, 1};
    EXPECT_TRUE(dest->Blt(0, 0, source.get(), &one, nullptr, nullptr));
    EXPECT_EQ(PixelAt(*dest, 10, 20), 0x40000000u);
    dest->SetOrigin(95, 95); // and never outside the surface
    EXPECT_TRUE(dest->Blt(0, 0, source.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(PixelAt(*dest, 99, 99), 0x40000000u | (4 + 16 * 4));
}

TEST(Surface, BltModesAndShortcuts)
{
    SurfacePtr source = Numbered(4, 4);
    SurfacePtr dest = MakeSurface(4, 4);
    struct Case {
        std::uint32_t flags;
        std::int16_t level;
        bool result;
        std::uint32_t pixel11; // destination pixel (1, 1) afterwards, starting from 0x00808080
    };
    const Case cases[] = {
        {kOpOpacity, 0, true, 0x00808080u},                      // level 0 draws nothing
        {kOpOpacity, 256, true, 0x40000000u | 17},               // level 256 is an exact copy, T included
        {kOpOpacity | kBlendNoShortcuts, 0, true, 0x40000000u | 0x808080u}, // no shortcut: T copied, colour kept
        {6, 128, false, 0x00808080u},                             // operation 6 has no kernel
        {0x40, 0, false, 0x00808080u},                            // nor do modes from 64 on
        // A mode without a kernel fails before the opacity shortcuts: mode
        // 0x42 looks like operation 2 in its low bits.
        {0x42, 0, false, 0x00808080u},
        {0x42, 256, false, 0x00808080u},
        {0x42 | kBlendSourceAlpha, 0, false, 0x00808080u},
        // The shortcuts hold for operation 2 under every rule.
        {kOpOpacity | 0x30, 0, true, 0x00808080u},
        {kOpOpacity | 0x30, 256, true, 17},                       // rule 3 keeps the destination T
        {kOpOpacity | 0x10, 0, true, 0x00808080u},
    };
    for (const Case& c : cases) {
        dest->Fill(nullptr, 0x808080, 255);
        BlendParams params;
        params.flags = c.flags;
        params.level = c.level;
        EXPECT_EQ(dest->Blt(0, 0, source.get(), nullptr, nullptr, &params), c.result) << c.flags;
        EXPECT_EQ(PixelAt(*dest, 1, 1), c.pixel11) << std::hex << c.flags << " " << c.level;
    }
    // The rule transition needs its mask under the whole source area.
    BlendParams rule;
    rule.flags = kOpRule;
    rule.level = 256;
    EXPECT_FALSE(dest->Blt(0, 0, source.get(), nullptr, nullptr, &rule));
    SurfacePtr mask = MakeSurface(2, 2);
    rule.mask = mask.get();
    EXPECT_FALSE(dest->Blt(0, 0, source.get(), nullptr, nullptr, &rule));
    SurfacePtr fullMask = MakeSurface(4, 4);
    fullMask->Fill(nullptr, 0xFFFFFF, 255); // mask 255 at level 256 shows the source
    rule.mask = fullMask.get();
    EXPECT_TRUE(dest->Blt(0, 0, source.get(), nullptr, nullptr, &rule));
    EXPECT_EQ(PixelAt(*dest, 1, 1) & 0xFFFFFFu, 17u);
}

TEST(Surface, BltCellUsesTheHotSpot)
{
    SurfacePtr source = Numbered(8, 8);
    SurfacePtr dest = MakeSurface(8, 8);
    const AnimCell cell{2, 2, 1, 1, {4, 4, 6, 6}};
    EXPECT_TRUE(dest->BltCell(3, 3, source.get(), cell, nullptr, nullptr));
    EXPECT_EQ(PixelAt(*dest, 2, 2), 0x40000000u | (4 + 16 * 4));
    EXPECT_EQ(PixelAt(*dest, 3, 3), 0x40000000u | (5 + 16 * 5));
}

TEST(Surface, MarkDirtyUnitesAndClips)
{
    SurfacePtr s = MakeSurface(50, 50);
    s->SetClipRect({0, 0, 40, 40});
    const Rect a{5, 5, 10, 10}, b{30, 2, 60, 8};
    s->MarkDirty(&a);
    s->MarkDirty(&b);
    EXPECT_EQ(s->DirtyRect(), (Rect{5, 2, 40, 10}));
    s->MarkDirty(nullptr);
    EXPECT_EQ(s->DirtyRect(), (Rect{0, 0, 50, 50}));
}

TEST(Surface, CloneKinds)
{
    SurfacePtr source = Numbered(6, 5);
    DxSurface* same = source->Clone(0, nullptr);
    EXPECT_EQ(same, source.get());
    EXPECT_EQ(source->RefCount(), 2);
    same->Release();

    SurfacePtr blank(source->Clone(1, nullptr));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Width(), 6);
    EXPECT_EQ(blank->Height(), 5);
    EXPECT_EQ(PixelAt(*blank, 2, 2), 0u);

    const Rect part{1, 2, 4, 5};
    SurfacePtr copy(source->Clone(2, &part));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Width(), 3);
    EXPECT_EQ(copy->AbsHeight(), 3);
    EXPECT_EQ(PixelAt(*copy, 0, 0), PixelAt(*source, 1, 2)); // transparency bytes included
    EXPECT_EQ(PixelAt(*copy, 2, 2), PixelAt(*source, 3, 4));

    EXPECT_EQ(source->Clone(3, nullptr), nullptr);
}

TEST(Surface, StretchAveragesWhenNarrowerAndRepeatsWhenWider)
{
    SurfacePtr source = MakeSurface(4, 1);
    const std::uint32_t values[] = {0x10203040u, 0x30405060u, 0x00000000u, 0xFF0000FFu};
    for (int x = 0; x < 4; ++x)
        SetPixel(*source, x, 0, values[x]);
    SurfacePtr narrow = MakeSurface(2, 1);
    narrow->StretchBlt({0, 0, 2, 1}, source.get(), {0, 0, 4, 1});
    EXPECT_EQ(PixelAt(*narrow, 0, 0), 0x20304050u);
    EXPECT_EQ(PixelAt(*narrow, 1, 0), 0x7F00007Fu); // each byte truncated

    SurfacePtr wide = MakeSurface(4, 2);
    wide->StretchBlt({0, 0, 4, 2}, narrow.get(), {0, 0, 2, 1});
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(PixelAt(*wide, 0, y), 0x20304050u);
        EXPECT_EQ(PixelAt(*wide, 1, y), 0x20304050u);
        EXPECT_EQ(PixelAt(*wide, 2, y), 0x7F00007Fu);
        EXPECT_EQ(PixelAt(*wide, 3, y), 0x7F00007Fu);
    }
}

// Four different bytes per pixel, transparency byte included, each varying
// with both x and y so that every source line differs from its neighbours.
std::uint32_t PatternPixel(std::int32_t x, std::int32_t y)
{
    const std::uint32_t b = std::uint32_t(x * 37 + y * 3) & 0xFF;
    const std::uint32_t g = std::uint32_t(y * 53 + x * 5) & 0xFF;
    const std::uint32_t r = std::uint32_t(x * y + x * 11) & 0xFF;
    const std::uint32_t t = std::uint32_t(x * 13 + y * 29 + (x ^ y)) & 0xFF;
    return b | g << 8 | r << 16 | t << 24;
}

// One pass of the two-pass stretch, along one axis. `lines` are the source
// lines across that axis (columns for the horizontal pass, rows for the
// vertical one), starting with the source rectangle's first. Output line j of
// `outLength` is line floor(j * in / out) when the output is longer (the
// nearest line, no filtering); when it is shorter, the average of lines
// floor(j * in / out) up to but excluding floor((j + 1) * in / out), each of
// the four bytes on its own, truncated.
std::vector<std::vector<std::uint32_t>> ScaleLines(
    const std::vector<std::vector<std::uint32_t>>& lines, std::int32_t outLength)
{
    const std::int32_t inLength = std::int32_t(lines.size());
    std::vector<std::vector<std::uint32_t>> out(static_cast<std::size_t>(outLength));
    for (std::int32_t j = 0; j < outLength; ++j) {
        std::int32_t from = j * inLength / outLength;
        std::int32_t to = (j + 1) * inLength / outLength;
        if (outLength >= inLength)
            to = from + 1;
        for (std::size_t k = 0; k < lines[0].size(); ++k) {
            std::uint32_t pixel = 0;
            for (int byte = 0; byte < 4; ++byte) {
                std::uint32_t sum = 0;
                for (std::int32_t i = from; i < to; ++i)
                    sum += lines[std::size_t(i)][k] >> (8 * byte) & 0xFF;
                pixel |= sum / std::uint32_t(to - from) << (8 * byte);
            }
            out[std::size_t(j)].push_back(pixel);
        }
    }
    return out;
}

TEST(Surface, StretchScalesInTwoIndependentPasses)
{
    struct Case {
        const char* what;
        std::int32_t sourceWidth, sourceHeight;
        Rect sourceRect;
        std::int32_t destWidth, destHeight;
        Rect destRect;
    };
    const Case cases[] = {
        {"save thumbnail", 800, 600, {0, 0, 800, 600}, 140, 105, {0, 0, 140, 105}},
        // Part of the source, placed inside a larger destination.
        {"thumbnail of a part", 300, 200, {37, 11, 237, 161}, 60, 50, {7, 4, 51, 42}},
        // Wider and shorter at once: columns repeat, rows average.
        {"wider, shorter", 40, 90, {5, 20, 18, 83}, 64, 20, {3, 2, 62, 13}},
        // Narrower and taller at once; equal sizes leave an axis alone.
        {"narrower, taller", 90, 40, {20, 5, 83, 18}, 30, 60, {1, 1, 24, 51}},
        {"same width", 50, 50, {3, 4, 33, 44}, 40, 30, {2, 3, 32, 20}},
        {"same height", 50, 50, {3, 4, 33, 44}, 40, 45, {2, 3, 19, 43}},
    };
    const std::uint32_t background = 0x5A3C1E0Fu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr source = MakeSurface(c.sourceWidth, c.sourceHeight);
        for (std::int32_t y = 0; y < c.sourceHeight; ++y)
            for (std::int32_t x = 0; x < c.sourceWidth; ++x)
                SetPixel(*source, x, y, PatternPixel(x, y));
        SurfacePtr dest = MakeSurface(c.destWidth, c.destHeight);
        for (std::int32_t y = 0; y < c.destHeight; ++y)
            for (std::int32_t x = 0; x < c.destWidth; ++x)
                SetPixel(*dest, x, y, background);

        dest->StretchBlt(c.destRect, source.get(), c.sourceRect);

        // Horizontal pass: the source columns, scaled to the destination width.
        std::vector<std::vector<std::uint32_t>> columns;
        for (std::int32_t x = c.sourceRect.left; x < c.sourceRect.right; ++x) {
            columns.emplace_back();
            for (std::int32_t y = c.sourceRect.top; y < c.sourceRect.bottom; ++y)
                columns.back().push_back(PatternPixel(x, y));
        }
        const auto wide = ScaleLines(columns, c.destRect.Width()); // wide[x][y]
        // Vertical pass on its result: its rows, scaled to the destination height.
        std::vector<std::vector<std::uint32_t>> rows(std::size_t(c.sourceRect.Height()));
        for (const auto& column : wide)
            for (std::size_t y = 0; y < column.size(); ++y)
                rows[y].push_back(column[y]);
        const auto expected = ScaleLines(rows, c.destRect.Height()); // expected[y][x]

        for (std::int32_t y = 0; y < c.destHeight; ++y)
            for (std::int32_t x = 0; x < c.destWidth; ++x) {
                const bool inside = c.destRect.Contains(x, y);
                const std::uint32_t want = inside
                    ? expected[std::size_t(y - c.destRect.top)][std::size_t(x - c.destRect.left)]
                    : background;
                ASSERT_EQ(PixelAt(*dest, x, y), want) << std::hex << x << "," << y;
            }
    }
}

std::vector<std::uint8_t> BmpFile(std::int32_t width, std::int32_t height, std::uint16_t bits,
    const std::vector<std::uint8_t>& colours, const std::vector<std::uint8_t>& pixels, std::uint32_t headerSize = 40)
{
    std::vector<std::uint8_t> out(14 + headerSize, 0);
    out[0] = 'B', out[1] = 'M';
    BitmapInfoHeader header;
    header.size = headerSize;
    header.width = width;
    header.height = height;
    header.bitCount = bits;
    header.clrUsed = static_cast<std::uint32_t>(colours.size() / 4);
    WriteInfoHeader(header, &out[14]);
    out.insert(out.end(), colours.begin(), colours.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

TEST(Surface, LoadDibConvertsEveryDepth)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint32_t top;    // pixel (0, 0)
        std::uint32_t bottom; // pixel (1, 1)
    };
    const std::vector<std::uint8_t> palette = {1, 2, 3, 0, 10, 20, 30, 0, 100, 110, 120, 0};
    const Case cases[] = {
        // Stored rows are bottom-up: the first row in the file is the bottom one.
        {"32-bit with alpha", BmpFile(2, 2, 32, {}, {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255}),
            0xFF090807u, 0x7F060504u},
        {"24-bit", BmpFile(2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), 0x00090807u,
            0x00060504u},
        {"8-bit palette", BmpFile(2, 2, 8, palette, {0, 1, 0, 0, 2, 0, 0, 0}), 0x00786E64u, 0x001E140Au},
        {"4-bit palette", BmpFile(2, 2, 4, palette, {0x01, 0, 0, 0, 0x20, 0, 0, 0}), 0x00786E64u, 0x001E140Au},
        {"1-bit palette", BmpFile(2, 2, 1, {0, 0, 0, 0, 255, 255, 255, 0}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
            0x00FFFFFFu, 0x00FFFFFFu},
        {"16-bit 5-5-5 with bit 15", BmpFile(2, 2, 16, {}, {0, 0, 0x1F, 0x80, 0xE0, 0x03, 0, 0}), 0x0000FF00u,
            0x010000FFu},
        {"header of 124 bytes", BmpFile(2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}, 124),
            0x00090807u, 0x00060504u},
        {"negative height still read bottom-up", BmpFile(2, -2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
            0x00090807u, 0x00060504u},
    };
    for (const Case& c : cases) {
        SurfacePtr s(CreateSurface(32));
        ASSERT_TRUE(s->LoadDib(std::span(c.file).subspan(14), std::nullopt)) << c.what;
        EXPECT_EQ(s->Width(), 2) << c.what;
        EXPECT_EQ(s->Height(), 2) << c.what;
        EXPECT_EQ(PixelAt(*s, 0, 0), c.top) << c.what << std::hex << " " << PixelAt(*s, 0, 0);
        EXPECT_EQ(PixelAt(*s, 1, 1), c.bottom) << c.what << std::hex << " " << PixelAt(*s, 1, 1);
    }
}

TEST(Surface, LoadDibRefusesBitmapsLargerThanTheirBytes)
{
    SurfacePtr s = MakeSurface(3, 3);
    SetPixel(*s, 0, 0, 0x11223344u);
    auto file = BmpFile(2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0});
    EXPECT_FALSE(s->LoadDib(std::span(file).subspan(14), std::nullopt)); // one row of two
    EXPECT_EQ(PixelAt(*s, 0, 0), 0x11223344u); // the old picture is kept
    auto huge = BmpFile(100000, 1, 24, {}, {});
    EXPECT_FALSE(s->LoadDib(std::span(huge).subspan(14), std::nullopt));
    const std::vector<std::uint8_t> shortHeader(20, 0);
    EXPECT_FALSE(s->LoadDib(shortHeader, std::nullopt));
    auto palette = BmpFile(1, 1, 8, std::vector<std::uint8_t>(4 * 300, 0), {0, 0, 0, 0});
    EXPECT_FALSE(s->LoadDib(std::span(palette).subspan(14), std::nullopt)); // more colours than an 8-bit table
}

TEST(Surface, BmpSaveAndLoadRoundTrips)
{
    SurfacePtr s = MakeSurface(3, 2);
    SetPixel(*s, 0, 0, 0x00010203u); // opaque
    SetPixel(*s, 2, 1, 0xFF040506u); // transparent
    SetPixel(*s, 1, 0, 0x80070809u);
    const auto path32 = TempPath("32.bmp");
    ASSERT_TRUE(s->SaveBmp32(path32));
    const auto bytes = kestrel::ReadWholeFile(path32);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 54u + 3 * 2 * 4);
    EXPECT_EQ((*bytes)[54 + 12 + 3], 255); // pixel (0, 0) is in the last stored row; alpha 255
    SurfacePtr back(CreateSurface(32));
    ASSERT_TRUE(back->LoadFile(nullptr, path32.u16string()));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(*back, x, y), PixelAt(*s, x, y));

    const auto path24 = TempPath("24.bmp");
    ASSERT_TRUE(s->SaveBmp24(path24));
    const auto bytes24 = kestrel::ReadWholeFile(path24);
    EXPECT_EQ(bytes24->size(), 54u + 2 * 12); // rows of 9 bytes padded to 12
    SurfacePtr back24(CreateSurface(32));
    ASSERT_TRUE(back24->LoadFile(nullptr, path24.u16string()));
    EXPECT_EQ(PixelAt(*back24, 2, 1), 0x00040506u); // colour kept, opaque
    std::filesystem::remove(path32);
    std::filesystem::remove(path24);

    EXPECT_FALSE(back->LoadFile(nullptr, TempPath("missing.bmp").u16string()));
    EXPECT_FALSE(back->SaveBmp32(TempPath("/no/such/folder/x.bmp")));
}

TEST(Surface, ReferencesAndDrawingContexts)
{
    DxSurface* s = CreateSurface(32);
    ASSERT_TRUE(s->Create(2, 2));
    EXPECT_EQ(s->AddRef(), 2);
    EXPECT_EQ(s->Release(), 1);

    DrawingContext* dc = s->GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->image, s);
    EXPECT_EQ(s->GetDC(), dc);
    EXPECT_EQ(s->ReleaseDC(), 1);
    EXPECT_EQ(s->ReleaseDC(), 0);
    EXPECT_EQ(s->ReleaseDC(), 0);
    EXPECT_EQ(s->Release(), 0);

    kestrel::platform::HeadlessPlatform headless;
    headless.SetMessageBoxPolicy(kestrel::platform::HeadlessPlatform::AlwaysAnswer(kestrel::MessageBoxAnswer::Ignore));
    kestrel::platform::ScopedMessageBoxHost host(headless);
    kestrel::test::DebugCapture capture;
    EXPECT_EQ(CreateSurface(16), nullptr);
    ASSERT_EQ(headless.MessageBoxLog().size(), 1u);
    EXPECT_EQ(headless.MessageBoxLog()[0].request.text.rfind(u"Assert(bpp != 16);\nFile dxdraw/dxsurface", 0), 0u);
    EXPECT_EQ(CreateSurface(24), nullptr);
    EXPECT_EQ(headless.MessageBoxLog().size(), 1u);
}

TEST(Surface, MappedQuadsAndTriangles)
{
    SurfacePtr source = Numbered(8, 8);
    SurfacePtr dest = MakeSurface(20, 20);
    // An axis-aligned quad onto the same size maps pixels one to one.
    const DxPoint square[] = {{2, 3}, {9, 3}, {9, 10}, {2, 10}};
    const DxPoint whole[] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
    ASSERT_TRUE(dest->DrawQuad(square, source.get(), whole, nullptr, nullptr));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(PixelAt(*dest, 2 + x, 3 + y), PixelAt(*source, x, y)) << x << "," << y;
    EXPECT_EQ(PixelAt(*dest, 10, 3), 0u);
    EXPECT_EQ(dest->DirtyRect(), (Rect{2, 3, 10, 11}));

    // A triangle covers the pixels on one side of its diagonal only.
    SurfacePtr tri = MakeSurface(20, 20);
    const DxPoint corner[] = {{0, 0}, {7, 0}, {0, 7}};
    const DxPoint sourceCorner[] = {{0, 0}, {7, 0}, {0, 7}};
    ASSERT_TRUE(tri->DrawTriangle(corner, source.get(), sourceCorner, nullptr, nullptr));
    EXPECT_EQ(PixelAt(*tri, 0, 0), PixelAt(*source, 0, 0));
    EXPECT_EQ(PixelAt(*tri, 6, 0), PixelAt(*source, 6, 0));
    EXPECT_EQ(PixelAt(*tri, 6, 6), 0u);

    // Clipped, and never read outside the source.
    const Rect clip{0, 0, 5, 5};
    const DxPoint big[] = {{-5, -5}, {30, -5}, {30, 30}, {-5, 30}};
    SurfacePtr clipped = MakeSurface(20, 20);
    EXPECT_TRUE(clipped->DrawQuad(big, source.get(), whole, &clip, nullptr));
    EXPECT_EQ(PixelAt(*clipped, 5, 5), 0u);
    BlendParams none;
    none.flags = 7;
    EXPECT_FALSE(clipped->DrawTriangle(corner, source.get(), sourceCorner, nullptr, &none));
}

// --- mapped polygons, computed step by step -----------------------------------
//
// The model below walks a convex polygon the way the mapping is described:
// the two vertex chains from the topmost to the bottommost vertex (for a
// triangle the long edge on one side and the upper and lower halves' edges
// on the other), every scanline from the top vertex to the bottom one inside
// the clip, the crossings with the two active edges and the source
// coordinates interpolated along the source edges, and 16.16 fixed-point
// steps across the span. Crossings are exact here; the engine finds them in
// floating point, which agrees on the edges of these cases (an edge whose
// crossing is a whole number can come out just below it in floating point).
// Where the description leaves a choice open, the model makes the engine's
// choice, marked "(engine's choice)".

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) // b > 0
{
    return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

// a / b to the nearest integer, halves away from zero (b > 0).
std::int64_t RoundDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = ((a < 0 ? -a : a) * 2 + b) / (2 * b);
    return a < 0 ? -q : q;
}

// Where an edge meets a scanline: x, u, v each as a numerator over the
// edge's height.
struct Crossing {
    std::int64_t x, u, v, den;
};

// Each scanline's span: the crossings of the chain that walks forward from the
// top vertex and of the one that walks backward, both ending at the bottom one.
struct ScanModel {
    const DxPoint* dst;
    const DxPoint* src;
    int count;

    int Top() const
    {
        int top = 0;
        for (int i = 1; i < count; ++i)
            top = dst[i].y < dst[top].y ? i : top;
        return top;
    }
    int Bottom() const
    {
        int bottom = 0;
        for (int i = 1; i < count; ++i)
            bottom = dst[i].y > dst[bottom].y ? i : bottom;
        return bottom;
    }
    // The crossing of scanline y with the chain walking in `step` (+1 or -1):
    // the first edge of the chain that is not horizontal and spans y. At a
    // vertex shared by two such edges both give the vertex itself.
    Crossing Cross(int step, std::int32_t y) const
    {
        const int bottom = Bottom();
        for (int i = Top(); i != bottom;) {
            const int j = (i + step + count) % count;
            const DxPoint& a = dst[i];
            const DxPoint& b = dst[j];
            if (a.y < b.y && a.y <= y && y <= b.y) {
                const std::int64_t den = b.y - a.y;
                const std::int64_t t = y - a.y; // t / den of the way from a to b
                return {a.x * den + t * (b.x - a.x), src[i].x * den + t * (src[j].x - src[i].x),
                    src[i].y * den + t * (src[j].y - src[i].y), den};
            }
            i = j;
        }
        ADD_FAILURE() << "no edge of the chain spans scanline " << y;
        return {0, 0, 0, 1};
    }

    // Calls pixel(x, y, sourceX, sourceY) for every pixel drawn.
    template <class Pixel>
    void Walk(const Rect& clip, Pixel&& pixel) const
    {
        const std::int32_t top = std::max<std::int32_t>(dst[Top()].y, clip.top);
        const std::int32_t bottom = std::min<std::int32_t>(dst[Bottom()].y, clip.bottom - 1);
        for (std::int32_t y = top; y <= bottom; ++y) {
            Crossing left = Cross(+1, y);
            Crossing right = Cross(-1, y);
            if (left.x * right.den > right.x * left.den)
                std::swap(left, right);
            // The span's ends are the pixels holding the crossings, both drawn
            // (engine's choice).
            const std::int64_t x0 = FloorDiv(left.x, left.den);
            const std::int64_t x1 = FloorDiv(right.x, right.den);
            const std::int64_t length = std::max<std::int64_t>(x1 - x0, 1);
            // 16.16: the start rounded to the nearest 1/65536, the step the
            // rounded difference over the span length, truncated (engine's choice).
            std::int64_t u = RoundDiv(left.u * 65536, left.den);
            std::int64_t v = RoundDiv(left.v * 65536, left.den);
            const std::int64_t du
                = RoundDiv((right.u * left.den - left.u * right.den) * 65536, left.den * right.den) / length;
            const std::int64_t dv
                = RoundDiv((right.v * left.den - left.v * right.den) * 65536, left.den * right.den) / length;
            for (std::int64_t x = x0; x <= x1; ++x, u += du, v += dv) {
                if (x >= clip.left && x < clip.right)
                    pixel(std::int32_t(x), y, std::int32_t(FloorDiv(u, 65536)), std::int32_t(FloorDiv(v, 65536)));
            }
        }
    }
};

// Unique per pixel: x, y and two bytes derived from them, transparency included.
std::uint32_t SourcePixel(std::int32_t x, std::int32_t y)
{
    return std::uint32_t(x) | std::uint32_t(y) << 8 | (std::uint32_t(x * y * 7 + 3) & 0xFF) << 16
        | (std::uint32_t(0x20 + x * 9 + y * 5) & 0xFF) << 24;
}

std::uint32_t DestinationPixel(std::int32_t x, std::int32_t y)
{
    return 0x10000000u | (std::uint32_t(x * 5) & 0xFF) | (std::uint32_t(y * 3) & 0xFF) << 8 | 0x00C00000u;
}

// Blue carries the weight; the other bytes are there to be ignored.
std::uint32_t MaskPixel(std::int32_t x, std::int32_t y)
{
    return (std::uint32_t(x * 23 + y * 41) & 0xFF) | 0x7F55AA00u;
}

// Operation 5 (rule transition), rule 0, no source alpha: each colour byte
// M(s, w) + M(d, 255 - w) with w = clamp(m + L - 256, 0, 255), M(v, k) =
// floor(v * k / 255); the source T is copied.
std::uint32_t RuleTransition(std::uint32_t s, std::uint32_t d, std::uint32_t m, std::int32_t level)
{
    const std::int32_t w = std::clamp<std::int32_t>(std::int32_t(m & 0xFF) + level - 256, 0, 255);
    std::uint32_t out = s & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t sb = s >> shift & 0xFF;
        const std::uint32_t db = d >> shift & 0xFF;
        out |= (sb * std::uint32_t(w) / 255 + db * std::uint32_t(255 - w) / 255) << shift;
    }
    return out;
}

TEST(Surface, MappedPolygonsFollowTheEdgeWalkAndFixedPointSteps)
{
    constexpr std::int32_t kSourceWidth = 16, kSourceHeight = 12, kSize = 48;
    const Rect whole{0, 0, kSize, kSize};
    struct Case {
        const char* what;
        int count;
        DxPoint dst[4];
        DxPoint src[4];
        Rect clip;
        std::int16_t ruleLevel; // 0: a plain copy; otherwise operation 5 at this level
    };
    const Case cases[] = {
        {"scaled up", 4, {{4, 5}, {35, 5}, {35, 28}, {4, 28}}, {{0, 0}, {15, 0}, {15, 11}, {0, 11}}, whole, 0},
        {"scaled down", 4, {{10, 10}, {17, 10}, {17, 15}, {10, 15}}, {{0, 0}, {15, 0}, {15, 11}, {0, 11}}, whole, 0},
        {"scaled up, other winding", 4, {{4, 5}, {4, 28}, {35, 28}, {35, 5}}, {{0, 0}, {0, 11}, {15, 11}, {15, 0}},
            whole, 0},
        {"mirrored", 4, {{2, 30}, {33, 30}, {33, 40}, {2, 40}}, {{15, 0}, {0, 0}, {0, 11}, {15, 11}}, whole, 0},
        // On scanline 12 the span starts at source x 2/3 and steps 1/3: the
        // second pixel lands on source x 1 only with the start rounded.
        {"sheared", 4, {{10, 10}, {13, 10}, {13, 13}, {10, 13}}, {{0, 0}, {1, 0}, {2, 3}, {1, 3}}, whole, 0},
        {"quarter turn", 4, {{30, 4}, {30, 19}, {19, 19}, {19, 4}}, {{0, 0}, {15, 0}, {15, 11}, {0, 11}}, whole, 0},
        {"turned and scaled", 4, {{20, 2}, {40, 10}, {32, 30}, {12, 22}}, {{0, 0}, {15, 0}, {15, 11}, {0, 11}},
            whole, 0},
        {"eighth turn", 4, {{24, 3}, {38, 17}, {24, 31}, {10, 17}}, {{0, 0}, {11, 0}, {11, 11}, {0, 11}}, whole, 0},
        {"turned, clipped", 4, {{20, 2}, {40, 10}, {32, 30}, {12, 22}}, {{0, 0}, {15, 0}, {15, 11}, {0, 11}},
            {15, 8, 33, 26}, 0},
        {"triangle, turned", 3, {{5, 40}, {40, 30}, {20, 5}}, {{0, 11}, {15, 11}, {8, 0}}, whole, 0},
        {"triangle, flat top", 3, {{3, 3}, {30, 3}, {12, 25}}, {{0, 0}, {15, 0}, {0, 11}}, whole, 0},
        // A 45-degree edge whose crossings are whole numbers: a crossing
        // computed through a rounded fraction of the edge lost pixel (15, 17).
        {"triangle, diagonal edge", 3, {{0, 2}, {22, 24}, {0, 24}}, {{0, 0}, {11, 11}, {0, 11}}, whole, 0},
        {"triangle, flat bottom, clipped", 3, {{25, 4}, {44, 37}, {2, 37}}, {{7, 0}, {15, 11}, {0, 11}},
            {0, 10, 40, 30}, 0},
        {"rule mask, turned", 4, {{20, 2}, {40, 10}, {32, 30}, {12, 22}}, {{0, 0}, {15, 0}, {15, 11}, {0, 11}},
            whole, 300},
        {"rule mask, triangle", 3, {{5, 40}, {40, 30}, {20, 5}}, {{0, 11}, {15, 11}, {8, 0}}, whole, 200},
    };

    SurfacePtr source = MakeSurface(kSourceWidth, kSourceHeight);
    SurfacePtr mask = MakeSurface(kSourceWidth, kSourceHeight);
    for (std::int32_t y = 0; y < kSourceHeight; ++y)
        for (std::int32_t x = 0; x < kSourceWidth; ++x) {
            SetPixel(*source, x, y, SourcePixel(x, y));
            SetPixel(*mask, x, y, MaskPixel(x, y));
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr dest = MakeSurface(kSize, kSize);
        std::vector<std::uint32_t> expected(kSize * kSize);
        for (std::int32_t y = 0; y < kSize; ++y)
            for (std::int32_t x = 0; x < kSize; ++x)
                SetPixel(*dest, x, y, expected[std::size_t(y * kSize + x)] = DestinationPixel(x, y));

        int drawn = 0;
        const ScanModel model{c.dst, c.src, c.count};
        model.Walk(c.clip, [&](std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy) {
            // The cases keep every mapping inside the source.
            ASSERT_TRUE(sx >= 0 && sx < kSourceWidth && sy >= 0 && sy < kSourceHeight) << sx << "," << sy;
            std::uint32_t& out = expected[std::size_t(y * kSize + x)];
            out = c.ruleLevel ? RuleTransition(SourcePixel(sx, sy), out, MaskPixel(sx, sy), c.ruleLevel)
                              : SourcePixel(sx, sy);
            ++drawn;
        });
        ASSERT_GE(drawn, 16);

        BlendParams params;
        params.flags = kOpRule;
        params.level = c.ruleLevel;
        params.mask = mask.get();
        const Rect* clip = c.clip == whole ? nullptr : &c.clip;
        const BlendParams* blend = c.ruleLevel ? &params : nullptr;
        dest->ClearDirty();
        ASSERT_TRUE(c.count == 4 ? dest->DrawQuad(c.dst, source.get(), c.src, clip, blend)
                                 : dest->DrawTriangle(c.dst, source.get(), c.src, clip, blend));
        int wrong = 0;
        for (std::int32_t y = 0; y < kSize; ++y)
            for (std::int32_t x = 0; x < kSize; ++x) {
                const std::uint32_t want = expected[std::size_t(y * kSize + x)];
                if (PixelAt(*dest, x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": 0x" << PixelAt(*dest, x, y)
                                  << " instead of 0x" << want;
            }
        EXPECT_EQ(wrong, 0);

        // The destination points' bounding box (right and bottom + 1), clipped.
        Rect box{c.dst[0].x, c.dst[0].y, c.dst[0].x + 1, c.dst[0].y + 1};
        for (int i = 1; i < c.count; ++i) {
            box.left = std::min<std::int32_t>(box.left, c.dst[i].x);
            box.top = std::min<std::int32_t>(box.top, c.dst[i].y);
            box.right = std::max<std::int32_t>(box.right, c.dst[i].x + 1);
            box.bottom = std::max<std::int32_t>(box.bottom, c.dst[i].y + 1);
        }
        const Rect dirty{std::max(box.left, c.clip.left), std::max(box.top, c.clip.top),
            std::min(box.right, c.clip.right), std::min(box.bottom, c.clip.bottom)};
        EXPECT_EQ(dest->DirtyRect(), dirty);
    }
}

TEST(DibSection, CreatesHeaderTableAndBits)
{
    DibSection dib;
    ASSERT_TRUE(dib.Create(10, 4, 8));
    EXPECT_EQ(dib.RowBytes(), 12u);
    EXPECT_EQ(dib.ImageBytes(), 48u);
    EXPECT_EQ(dib.ColourTable().size(), 256u * 4);
    EXPECT_EQ(dib.Info().bitCount, 8);
    ASSERT_TRUE(dib.Create(3, 3, 24));
    EXPECT_EQ(dib.RowBytes(), 12u);
    EXPECT_TRUE(dib.ColourTable().empty());
    EXPECT_FALSE(dib.Create(0, 3, 24));
}

} // namespace
} // namespace DxDraw
