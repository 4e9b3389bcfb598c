// Picture files: the PNG, JPEG and TIFF decoders, the bitmaps they hand over
// as LoadDib sees them, and the loader's extension order and error texts.
//
// The files are written at test time by the writers in picture_testing.h
// (libpng, libjpeg and libtiff themselves), so every fixture says in code what
// it holds.
#include "archive/archive.h"
#include "core/combase.h"
#include "core/exception.h"
#include "core/report.h"
#include "dxdraw/blend.h"
#include "dxdraw/dib.h"
#include "dxdraw/picture/decoders.h"
#include "dxdraw/picture/picture.h"
#include "dxdraw/picture/picture_testing.h"
#include "dxdraw/surface.h"
#include "platform/headless/headless_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace DxDraw {
namespace {

namespace fs = std::filesystem;
using testing::PngColour;
using testing::PngPicture;
using testing::TiffPicture;
using Bytes = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>; // blue, green, red, T (255 - alpha)

// Quiets and records what the decoders report: boxes are logged and answered
// by the headless back-end, debug lines are captured.
class PictureTest : public ::testing::Test {
protected:
    // Headless back-end that answers every message box and records it; tests read what the
    // decoders showed through MessageBoxLog().
    kestrel::platform::HeadlessPlatform m_platform;
    // Routes message boxes to m_platform for the fixture's lifetime; it must be declared after
    // m_platform, because members are built in declaration order and its initialiser takes
    // m_platform.
    kestrel::platform::ScopedMessageBoxHost m_host{m_platform};
    // Collects the debug-output lines written during the test; the PNG warning test and the
    // missing-picture test read them through lines().
    kestrel::test::DebugCapture m_debug;
};

using PicturePng = PictureTest;
using PictureJpeg = PictureTest;
using PictureTiff = PictureTest;

// The reference "bitmap path": a fresh 32-bit surface loaded from the whole bitmap block. It uses
// EXPECT rather than ASSERT, so a failed load is reported but the surface is still returned to the
// caller.
SurfacePtr LoadIntoSurface(DibBlock& dib)
{
    // 32 bits a pixel, so At() can read four bytes per pixel from any surface made here.
    SurfacePtr surface(CreateSurface(32));
    EXPECT_TRUE(surface->LoadDib(dib.bytes(), std::nullopt));
    return surface;
}

// Reads one stored pixel as its four raw bytes, in the blue, green, red, T order of the Pixel
// alias; only meaningful for the 32-bit surfaces the tests create.
Pixel At(const DxImage& image, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = image.PixelAddress(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Opaque pixel of the given colour as the surface stores it.
Pixel Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha = 255)
{
    // Alpha is stored inverted: alpha 255 gives T 0, alpha 128 gives T 127, and alpha 0 gives T
    // 255.
    return {b, g, r, static_cast<std::uint8_t>(255 - alpha)};
}

// Each colour-table entry takes four bytes, so entry i starts at byte i * 4 (entry 1 is bytes 4 to
// 7). The expected values below show the order is blue, green, red, then a zero byte.
std::array<std::uint8_t, 4> TableEntry(DibBlock& dib, std::size_t i)
{
    const auto table = dib.colours();
    return {table[i * 4], table[i * 4 + 1], table[i * 4 + 2], table[i * 4 + 3]};
}

// Colour channels may drift by the tolerance because JPEG is lossy, but the transparency byte has
// no such excuse and must match exactly.
void ExpectNear(const Pixel& actual, const Pixel& expected, int tolerance, const char* where)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << where << ", channel " << c;
    EXPECT_EQ(actual[3], expected[3]) << where << ", transparency";
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    // Standard reflected CRC-32 as PNG chunk trailers use it: start with all ones, and invert at
    // the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t v)
{
    // Most significant byte first, as PNG stores integers: 100000 (0x000186A0) becomes 00 01 86
    // A0.
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// --- PNG --------------------------------------------------------------------

// Three colours in a 3 x 2 picture; row 1 reverses row 0.
PngPicture PalettePicture()
{
    PngPicture p;
    p.width = 3;
    p.height = 2;
    p.colour = PngColour::Palette;
    p.bitDepth = 8;
    // Palette indices 0, 1 and 2, each given as red, green, blue.
    p.palette = {{{200, 10, 20}}, {{0, 128, 255}}, {{7, 8, 9}}};
    // Row 0 is 0 1 2 and row 1 is 2 1 0, so every index appears in both rows and in reverse order.
    p.pixels = {0, 1, 2, 2, 1, 0};
    return p;
}

// Both surfaces row by row, byte for byte.
void ExpectSameSurface(const DxSurface& a, const DxSurface& b)
{
    // An ASSERT inside a helper returns only from the helper; the calling test carries on but is
    // already marked failed.
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.AbsHeight(), b.AbsHeight());
    for (std::int32_t y = 0; y < a.AbsHeight(); ++y)
        ASSERT_EQ(std::memcmp(a.PixelAddress(0, y), b.PixelAddress(0, y), std::size_t(a.Width()) * 4), 0) << "row " << y;
}

// The loader decodes colour pictures straight into the surface; every kind
// must give the pixels of the bitmap path, byte for byte.
TEST_F(PicturePng, StraightIntoTheSurfaceGivesTheBitmapPathsPixels)
{
    // Fixed seed, so every run encodes the same random pixels.
    std::mt19937 random(9);
    // Builds a picture of random bytes for a colour type, depth and width; height is always 9, so
    // interlacing spreads the rows over several passes.
    const auto picture = [&](PngColour colour, int depth, bool interlaced, std::uint32_t width = 11) {
        PngPicture p;
        p.width = width;
        p.height = 9;
        p.colour = colour;
        p.bitDepth = depth;
        p.interlaced = interlaced;
        // Samples per pixel: 3 for RGB, 4 for RGBA, 2 for grey with alpha, 1 otherwise.
        const int channels = colour == PngColour::Rgb ? 3 : colour == PngColour::Rgba ? 4
                           : colour == PngColour::GreyAlpha ? 2 : 1;
        // Bits rounded up to whole bytes: width 11 RGB at 16 bits gives (11 * 3 * 16 + 7) / 8 = 66
        // bytes; grey at 8 bits gives 11.
        const std::size_t rowBytes = (std::size_t{p.width} * std::size_t(channels) * std::size_t(depth) + 7) / 8;
        p.pixels.resize(rowBytes * p.height);
        for (auto& b : p.pixels)
            b = static_cast<std::uint8_t>(random());
        return p;
    };
    std::vector<std::pair<std::string, PngPicture>> cases;
    // Each kind is tried both progressive and interlaced, with the tag telling them apart in the
    // trace.
    for (const bool interlaced : {false, true}) {
        const std::string tag = interlaced ? " interlaced" : "";
        cases.emplace_back("rgb" + tag, picture(PngColour::Rgb, 8, interlaced));
        // Rows converted a few pixels at a time: widths around each step.
        for (const std::uint32_t width : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u})
            cases.emplace_back("rgb width " + std::to_string(width) + tag, picture(PngColour::Rgb, 8, interlaced, width));
        cases.emplace_back("rgba" + tag, picture(PngColour::Rgba, 8, interlaced));
        cases.emplace_back("rgb16" + tag, picture(PngColour::Rgb, 16, interlaced));
        cases.emplace_back("rgba16" + tag, picture(PngColour::Rgba, 16, interlaced));
        cases.emplace_back("grey+alpha" + tag, picture(PngColour::GreyAlpha, 8, interlaced));
        cases.emplace_back("grey" + tag, picture(PngColour::Grey, 8, interlaced));
        PngPicture keyed = picture(PngColour::Rgb, 8, interlaced);
        // The first pixel is set to the key colour so at least one pixel is keyed out; the commas
        // just chain three assignments.
        keyed.pixels[0] = 1, keyed.pixels[1] = 2, keyed.pixels[2] = 3;
        keyed.transparentColour = std::array<std::uint16_t, 3>{1, 2, 3};
        cases.emplace_back("rgb+tRNS" + tag, keyed);
        PngPicture greyKeyed = picture(PngColour::Grey, 8, interlaced);
        // For grey only the first key value is set, taken from the first pixel, so that pixel is
        // transparent.
        greyKeyed.transparentColour = std::array<std::uint16_t, 3>{greyKeyed.pixels[0], 0, 0};
        cases.emplace_back("grey+tRNS" + tag, greyKeyed);
        PngPicture palette = PalettePicture();
        palette.interlaced = interlaced;
        cases.emplace_back("palette" + tag, palette);
        // Opaque, fully transparent and half-transparent entries; this case reuses the palette
        // picture pushed just above, with transparency added.
        palette.paletteAlpha = {255, 0, 128};
        cases.emplace_back("palette+tRNS" + tag, palette);
    }
    // With the vector row conversions where the processor has them, and without.
    for (const bool plain : {false, true}) {
        ForcePerPixelKernels(plain);
        for (const auto& [what, p] : cases) {
            SCOPED_TRACE(what + (plain ? " (plain rows)" : ""));
            const Bytes file = testing::EncodePngForTest(p);
            ASSERT_FALSE(file.empty());
            // The bitmap-path decode is the reference that the direct decode is compared against.
            std::optional<DibBlock> dib = DecodePng(file);
            ASSERT_TRUE(dib);
            SurfacePtr viaBitmap = LoadIntoSurface(*dib);
            SurfacePtr direct(CreateSurface(32));
            // Decodes the same file straight into a fresh surface, without an intermediate bitmap.
            ASSERT_TRUE(DecodePngInto(file, *direct));
            ExpectSameSurface(*direct, *viaBitmap);
        }
    }
    // Sets the switch back to false, the setting of the first pass, so tests that follow do not
    // run with plain rows forced.
    ForcePerPixelKernels(false);
    // A file the bitmap path refuses is refused.
    Bytes cut = testing::EncodePngForTest(cases[0].second);
    cut.resize(cut.size() / 2);
    SurfacePtr direct(CreateSurface(32));
    // Both paths must give the same answer, whichever it is, rather than the direct path being
    // held to a fixed result.
    EXPECT_EQ(DecodePngInto(cut, *direct), DecodePng(cut).has_value());
}

TEST_F(PicturePng, PaletteWithoutTransparencyIsAnOpaque8BitBitmap)
{
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(PalettePicture()));
    ASSERT_TRUE(dib);
    // Eight bits per pixel with a three-entry table: the palette size, not 256.
    EXPECT_EQ(dib->header().bitCount, 8);
    EXPECT_EQ(dib->header().width, 3);
    EXPECT_EQ(dib->header().height, 2);
    EXPECT_EQ(dib->header().clrUsed, 3u);
    ASSERT_EQ(dib->colours().size(), 12u);
    // Palette entry 0 (red 200, green 10, blue 20) comes back blue first with a zero fourth byte.
    EXPECT_EQ(TableEntry(*dib, 0), (std::array<std::uint8_t, 4>{20, 10, 200, 0}));
    EXPECT_EQ(TableEntry(*dib, 1), (std::array<std::uint8_t, 4>{255, 128, 0, 0}));
    // Bottom-up: the picture's first row is the bitmap's last.
    EXPECT_EQ(dib->row(1)[0], 0);
    EXPECT_EQ(dib->row(0)[0], 2);

    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(200, 10, 20));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(0, 128, 255));
    EXPECT_EQ(At(*surface, 2, 0), Rgb(7, 8, 9));
    EXPECT_EQ(At(*surface, 0, 1), Rgb(7, 8, 9));
    EXPECT_EQ(At(*surface, 2, 1), Rgb(200, 10, 20));
    // A clean file shows no message box.
    EXPECT_TRUE(m_platform.MessageBoxLog().empty());
}

TEST_F(PicturePng, PaletteWithTransparencyGivesPerPixelAlpha)
{
    PngPicture p = PalettePicture();
    p.paletteAlpha = {255, 128, 0};
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    // Per-entry transparency cannot live in a colour table, so the bitmap becomes 32-bit with no
    // table at all.
    EXPECT_EQ(dib->header().bitCount, 32);
    EXPECT_TRUE(dib->colours().empty());
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(200, 10, 20, 255));
    // Alpha 128 is stored as T 127 on the surface.
    EXPECT_EQ(At(*surface, 1, 0), Rgb(0, 128, 255, 128));
    EXPECT_EQ(At(*surface, 2, 0), Rgb(7, 8, 9, 0));
    EXPECT_EQ(At(*surface, 0, 1), Rgb(7, 8, 9, 0));
}

TEST_F(PicturePng, TwoBitPaletteIsUnpackedTo8Bits)
{
    PngPicture p = PalettePicture();
    p.bitDepth = 2;
    p.width = 5;
    p.height = 1;
    // 2 bits a pixel, most significant first: 00 01 10 00 | 01, which gives indices 0 1 2 0 1. The
    // five pixels need 10 bits, so two bytes.
    p.pixels = {0b00011000, 0b01000000}; // 0 1 2 0 1
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    // There is no 2-bit bitmap, so the pixels are widened to one byte each while the table keeps
    // its three entries.
    EXPECT_EQ(dib->header().bitCount, 8);
    EXPECT_EQ(dib->header().clrUsed, 3u);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(200, 10, 20));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(0, 128, 255));
    EXPECT_EQ(At(*surface, 2, 0), Rgb(7, 8, 9));
    EXPECT_EQ(At(*surface, 3, 0), Rgb(200, 10, 20));
    EXPECT_EQ(At(*surface, 4, 0), Rgb(0, 128, 255));
}

TEST_F(PicturePng, FourBitPaletteKeepsItsDepth)
{
    PngPicture p = PalettePicture();
    p.bitDepth = 4;
    p.width = 3;
    p.height = 1;
    // High nibble first: 0x21 holds pixels 2 and 1, and the high nibble of 0x00 is pixel 0; the
    // low nibble is padding.
    p.pixels = {0x21, 0x00}; // 2 1 0
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 4);
    // At 4 bits the row bytes are copied unchanged.
    EXPECT_EQ(dib->row(0)[0], 0x21);
    EXPECT_EQ(dib->row(0)[1], 0x00);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(7, 8, 9));
    EXPECT_EQ(At(*surface, 2, 0), Rgb(200, 10, 20));
}

TEST_F(PicturePng, Grey8BitHasAFullGreyRamp)
{
    PngPicture p;
    p.width = 4;
    p.height = 1;
    p.colour = PngColour::Grey;
    p.pixels = {0, 1, 128, 255};
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 8);
    // The ramp always has 256 entries, however few grey values the picture uses; entry 200 is grey
    // 200.
    EXPECT_EQ(dib->header().clrUsed, 256u);
    EXPECT_EQ(TableEntry(*dib, 200), (std::array<std::uint8_t, 4>{200, 200, 200, 0}));
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(1, 1, 1));
    EXPECT_EQ(At(*surface, 2, 0), Rgb(128, 128, 128));
    EXPECT_EQ(At(*surface, 3, 0), Rgb(255, 255, 255));
}

TEST_F(PicturePng, GreyBelow8BitsGetsARampOfItsOwnDepth)
{
    struct Case {
        int depth;
        std::uint8_t packed;
        std::uint16_t bitCount;
        std::vector<std::uint8_t> expected; // the grey of pixels 0 and 1
    };
    // Depth 1: bits 1,0 give white and black. Depth 2: values 3 and 1 of a 4-entry ramp give 255
    // and 255 / 3 = 85. Depth 4: values 15 and 5 of 16 give 255 and 5 * 255 / 15 = 85.
    const std::vector<Case> cases = {
        {1, 0b10000000, 1, {255, 0}},
        {2, 0b11010000, 8, {255, 85}}, // unpacked to one byte a pixel, 4-entry ramp
        {4, 0xF5, 4, {255, 85}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        PngPicture p;
        p.width = 2;
        p.height = 1;
        p.colour = PngColour::Grey;
        p.bitDepth = c.depth;
        p.pixels = {c.packed};
        std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->header().bitCount, c.bitCount);
        // A ramp of 2, 4 or 16 entries, from black at entry 0 to white at the last.
        const std::uint32_t entries = 1u << c.depth;
        EXPECT_EQ(dib->header().clrUsed, entries);
        EXPECT_EQ(TableEntry(*dib, entries - 1), (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
        EXPECT_EQ(TableEntry(*dib, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
        const SurfacePtr surface = LoadIntoSurface(*dib);
        EXPECT_EQ(At(*surface, 0, 0), Rgb(c.expected[0], c.expected[0], c.expected[0]));
        EXPECT_EQ(At(*surface, 1, 0), Rgb(c.expected[1], c.expected[1], c.expected[1]));
    }
}

TEST_F(PicturePng, GreyWithTransparencyOrAlphaBecomesColourWithAlpha)
{
    PngPicture keyed;
    keyed.width = 2;
    keyed.height = 1;
    keyed.colour = PngColour::Grey;
    keyed.pixels = {7, 90};
    // Only the grey value 7 is keyed; the other two slots are left at zero.
    keyed.transparentColour = std::array<std::uint16_t, 3>{7, 0, 0};
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(keyed));
    ASSERT_TRUE(dib);
    // A keyed grey picture cannot keep a grey table, so it becomes 32-bit colour with alpha.
    EXPECT_EQ(dib->header().bitCount, 32);
    SurfacePtr surface = LoadIntoSurface(*dib);
    // The keyed pixel is fully transparent, so T is 255.
    EXPECT_EQ(At(*surface, 0, 0), Rgb(7, 7, 7, 0));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(90, 90, 90, 255));

    PngPicture withAlpha;
    withAlpha.width = 2;
    withAlpha.height = 1;
    withAlpha.colour = PngColour::GreyAlpha;
    // Grey and alpha pairs: grey 60 with alpha 200, then grey 250 fully opaque.
    withAlpha.pixels = {60, 200, 250, 255};
    dib = DecodePng(testing::EncodePngForTest(withAlpha));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 32);
    surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(60, 60, 60, 200));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(250, 250, 250, 255));
}

TEST_F(PicturePng, RgbIs24BitAndRgbWithTransparencyIs32Bit)
{
    PngPicture p;
    p.width = 2;
    p.height = 2;
    p.colour = PngColour::Rgb;
    p.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 24);
    // A 24-bit bitmap has no colour table.
    EXPECT_EQ(dib->header().clrUsed, 0u);
    // Blue first, bottom-up, rows padded to 8 bytes.
    EXPECT_EQ(dib->rowBytes(), 8u);
    // row(1) is the picture's top row: pixels (1,2,3) and (4,5,6) reversed to blue first, then two
    // zero padding bytes.
    EXPECT_EQ(Bytes(dib->row(1), dib->row(1) + 8), (Bytes{3, 2, 1, 6, 5, 4, 0, 0}));
    SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(1, 2, 3));
    EXPECT_EQ(At(*surface, 1, 1), Rgb(10, 11, 12));

    // The key matches the second pixel of the top row, so only that pixel turns transparent.
    p.transparentColour = std::array<std::uint16_t, 3>{4, 5, 6};
    dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 32);
    surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(1, 2, 3, 255));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(4, 5, 6, 0));
}

TEST_F(PicturePng, RgbaKeepsItsAlpha)
{
    PngPicture p;
    p.width = 2;
    p.height = 1;
    p.colour = PngColour::Rgba;
    p.pixels = {10, 20, 30, 0, 40, 50, 60, 255};
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 32);
    // The bitmap keeps real alpha in the fourth byte (0 and 255 here); the surface stores it
    // inverted, as T.
    EXPECT_EQ(Bytes(dib->row(0), dib->row(0) + 8), (Bytes{30, 20, 10, 0, 60, 50, 40, 255}));
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(10, 20, 30, 0));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(40, 50, 60, 255));
}

TEST_F(PicturePng, SixteenBitChannelsKeepTheirHighByte)
{
    PngPicture p;
    p.width = 1;
    p.height = 1;
    p.colour = PngColour::Rgb;
    p.bitDepth = 16;
    // Each 16-bit channel is two bytes, high byte first; the kept high bytes are 0x12, 0xAB and
    // 0xFF.
    p.pixels = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x80};
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 24);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(0x12, 0xAB, 0xFF));
}

TEST_F(PicturePng, InterlacedReadsLikeProgressive)
{
    PngPicture p;
    p.width = 9;
    p.height = 7;
    p.colour = PngColour::Rgb;
    // Fixed seed; a 9 x 7 picture leaves partial blocks in every interlace pass.
    std::mt19937 random(7);
    for (std::uint32_t i = 0; i < p.width * p.height * 3; ++i)
        p.pixels.push_back(static_cast<std::uint8_t>(random()));
    std::optional<DibBlock> plain = DecodePng(testing::EncodePngForTest(p));
    p.interlaced = true;
    std::optional<DibBlock> interlaced = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(plain && interlaced);
    // The whole block is compared, header and any table included, not just the pixels.
    EXPECT_EQ(Bytes(plain->bytes().begin(), plain->bytes().end()),
        Bytes(interlaced->bytes().begin(), interlaced->bytes().end()));
}

TEST_F(PicturePng, OneBitRowsKeepTheirLastPixel)
{
    // 33 pixels of 1 bit: 5 bytes of each 8-byte bitmap row hold pixels.
    PngPicture p;
    p.width = 33;
    p.height = 3;
    p.colour = PngColour::Grey;
    p.bitDepth = 1;
    // 0xAA on every byte alternates 1,0 across each byte: pixel 31 (the last bit of byte 3) is 0,
    // and pixel 32 (the top bit of byte 4) is 1.
    p.pixels.assign(5 * 3, 0xAA);
    std::optional<DibBlock> dib = DecodePng(testing::EncodePngForTest(p));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 1);
    EXPECT_EQ(dib->rowBytes(), 8u);
    EXPECT_EQ(dib->row(0)[0], 0xAA);
    // The 33rd pixel, alone in the fifth byte, survives the copy.
    EXPECT_EQ(dib->row(0)[4] & 0x80, 0x80);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    // In a 1-bit grey picture 0 is black and 1 is white; surface row 2 is the bottom row, bitmap
    // row 0.
    EXPECT_EQ(At(*surface, 31, 2), Rgb(0, 0, 0));
    EXPECT_EQ(At(*surface, 32, 2), Rgb(255, 255, 255));
}

TEST_F(PicturePng, WarningsGoToTheDebugOutputNotABox)
{
    PngPicture p = PalettePicture();
    Bytes file = testing::EncodePngForTest(p);
    // An ancillary chunk with a wrong CRC after IHDR (8 + 25 bytes in).
    const Bytes chunk = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 0xDE, 0xAD, 0xBE, 0xEF};
    // A damaged ancillary chunk should only give a warning, so the decode below must still
    // succeed.
    file.insert(file.begin() + 33, chunk.begin(), chunk.end());
    ASSERT_TRUE(DecodePng(file));
    EXPECT_TRUE(m_platform.MessageBoxLog().empty());
    bool warned = false;
    for (const std::u16string& line : m_debug.lines())
        warned = warned || line.rfind(u"libpng warning: ", 0) == 0;
    EXPECT_TRUE(warned);
}

TEST_F(PicturePng, ErrorsShowTheLibraryBoxAndGiveNothing)
{
    Bytes file = testing::EncodePngForTest(PalettePicture());
    // After the 33 bytes of signature and IHDR come PLTE's length (33 to 36) and type (37 to 40);
    // byte 42 is the second byte of palette data.
    file[42] ^= 0xFF; // inside PLTE: its CRC no longer matches
    EXPECT_FALSE(DecodePng(file));
    ASSERT_EQ(m_platform.MessageBoxLog().size(), 1u);
    // One box with the library's caption, an error icon and some text; the text itself is not
    // fixed.
    const kestrel::MessageBoxRequest& box = m_platform.MessageBoxLog()[0].request;
    EXPECT_EQ(box.caption, u"libpng error");
    EXPECT_EQ(box.icon, kestrel::MessageBoxIcon::Error);
    EXPECT_FALSE(box.text.empty());
}

TEST_F(PicturePng, OversizedHeaderIsRefused)
{
    Bytes file = testing::EncodePngForTest(PalettePicture());
    // IHDR data starts at byte 16 (8 signature, 4 length, 4 type), and the width is its first
    // field.
    PutBigEndian32(&file[16], 100000); // IHDR width
    // The CRC covers the type and the 13 data bytes, bytes 12 to 28; it is recomputed so that the
    // refusal comes from the size, not from a bad checksum.
    PutBigEndian32(&file[29], Crc32(&file[12], 17));
    EXPECT_FALSE(DecodePng(file));
    ASSERT_EQ(m_platform.MessageBoxLog().size(), 1u);
    EXPECT_EQ(m_platform.MessageBoxLog()[0].request.caption, u"libpng error");
}

TEST_F(PicturePng, CutAnywhereNeverCrashes)
{
    PngPicture p;
    p.width = 6;
    p.height = 5;
    p.colour = PngColour::Rgba;
    p.interlaced = true;
    p.pixels.assign(6 * 5 * 4, 0x5A);
    const Bytes file = testing::EncodePngForTest(p);
    // Every strict prefix, from empty to one byte short, must be refused; only the whole file
    // decodes.
    for (std::size_t size = 0; size < file.size(); ++size) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(DecodePng(cut)) << size;
    }
    EXPECT_TRUE(DecodePng(file));
}

// --- JPEG -------------------------------------------------------------------

// A 16 x 16 picture in four flat quadrants: red, green / blue, white.
Bytes QuadrantPixels()
{
    Bytes rgb;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool right = x >= 8;
            const bool bottom = y >= 8;
            // Top half: red left, green right. Bottom half: blue left, white right. Each quadrant
            // is one 8 x 8 block.
            const std::array<std::uint8_t, 3> colour = !bottom ? (right ? std::array<std::uint8_t, 3>{0, 255, 0}
                                                                        : std::array<std::uint8_t, 3>{255, 0, 0})
                : right                                    ? std::array<std::uint8_t, 3>{255, 255, 255}
                                                           : std::array<std::uint8_t, 3>{0, 0, 255};
            rgb.insert(rgb.end(), colour.begin(), colour.end());
        }
    }
    return rgb;
}

// Per-channel allowance for JPEG loss at the qualities used here.
constexpr int kJpegTolerance = 16;

// Where the entropy-coded data starts: after the start-of-scan header.
std::size_t ScanStart(const Bytes& file)
{
    // Finds the first FF DA (start of scan). The two-byte big-endian length after the marker
    // counts itself and the rest of the header, so the data begins at i + 2 + length. With no
    // marker it returns the file size.
    for (std::size_t i = 0; i + 3 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA)
            return i + 2 + (std::size_t{file[i + 2]} << 8 | file[i + 3]);
    }
    return file.size();
}

TEST_F(PictureJpeg, DecodesTo24BitWithApproximatelyTheColours)
{
    const Bytes file = testing::EncodeJpegForTest(16, 16, 3, QuadrantPixels(), 95);
    ASSERT_FALSE(file.empty());
    std::optional<DibBlock> dib = DecodeJpeg(file);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 24);
    EXPECT_EQ(dib->header().width, 16);
    EXPECT_EQ(dib->header().height, 16);
    // 16 pixels * 3 bytes = 48, already a multiple of 4, so 768 bytes with no padding.
    EXPECT_EQ(dib->header().sizeImage, 48u * 16);
    EXPECT_EQ(dib->header().clrUsed, 0u);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    // Points at 3 and 12 sit well inside their quadrants, away from the colour edges at 8, where
    // compression smears colours.
    ExpectNear(At(*surface, 3, 3), Rgb(255, 0, 0), kJpegTolerance, "top left");
    ExpectNear(At(*surface, 12, 3), Rgb(0, 255, 0), kJpegTolerance, "top right");
    ExpectNear(At(*surface, 3, 12), Rgb(0, 0, 255), kJpegTolerance, "bottom left");
    ExpectNear(At(*surface, 12, 12), Rgb(255, 255, 255), kJpegTolerance, "bottom right");
}

TEST_F(PictureJpeg, RowPaddingIsZero)
{
    const Bytes rgb(5 * 3 * 3, 0xC8);
    std::optional<DibBlock> dib = DecodeJpeg(testing::EncodeJpegForTest(5, 3, 3, rgb, 90));
    ASSERT_TRUE(dib);
    // Five pixels take 15 bytes, padded to 16.
    ASSERT_EQ(dib->rowBytes(), 16u);
    for (std::int32_t row = 0; row < 3; ++row) {
        // The padding byte must be written as zero, while byte 14, the last channel of the last
        // pixel, holds the colour.
        EXPECT_EQ(dib->row(row)[15], 0) << row;
        EXPECT_NEAR(dib->row(row)[14], 0xC8, kJpegTolerance) << row;
    }
}

TEST_F(PictureJpeg, GreyComesOutAsGreyColour)
{
    Bytes grey(8 * 8, 100);
    // The top four rows are 220 and the bottom four are 100.
    std::fill(grey.begin(), grey.begin() + 8 * 4, 220); // top half lighter
    std::optional<DibBlock> dib = DecodeJpeg(testing::EncodeJpegForTest(8, 8, 1, grey, 95));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 24);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    ExpectNear(At(*surface, 4, 1), Rgb(220, 220, 220), kJpegTolerance, "top");
    ExpectNear(At(*surface, 4, 6), Rgb(100, 100, 100), kJpegTolerance, "bottom");
    const Pixel p = At(*surface, 4, 6);
    // A grey source must give exactly equal channels, not merely near ones.
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
}

TEST_F(PictureJpeg, ThatEndsEarlyEndsThePicture)
{
    const Bytes file = testing::EncodeJpegForTest(16, 16, 3, QuadrantPixels(), 95);
    const std::size_t scan = ScanStart(file);
    // Makes sure there is scan data to cut inside.
    ASSERT_LT(scan, file.size() - 4);
    // Without the end-of-image marker, and cut inside the scan: both still
    // give a whole picture, ended where the data ends.
    for (const std::size_t cut : {file.size() - 2, (scan + file.size()) / 2}) {
        std::optional<DibBlock> dib = DecodeJpeg(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_TRUE(dib) << cut;
        EXPECT_EQ(dib->header().width, 16);
        EXPECT_EQ(dib->header().height, 16);
    }
    // Cut inside the headers: nothing to show.
    EXPECT_FALSE(DecodeJpeg(Bytes(file.begin(), file.begin() + 100)));
    // JPEG failures, unlike PNG errors, show no box.
    EXPECT_TRUE(m_platform.MessageBoxLog().empty());
}

TEST_F(PictureJpeg, CutAnywhereOrDamagedNeverCrashes)
{
    const Bytes file = testing::EncodeJpegForTest(16, 16, 3, QuadrantPixels(), 75);
    for (std::size_t size = 0; size < file.size(); ++size) {
        std::optional<DibBlock> dib = DecodeJpeg(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
        if (dib) {
            // Any picture from a prefix must be complete: a 40-byte header plus 48 * 16 pixel
            // bytes, with no colour table.
            EXPECT_EQ(dib->bytes().size(), 40u + 48 * 16);
        }
    }
    // Damage in the entropy-coded data (headers are the fuzzer's business).
    const std::size_t scan = ScanStart(file);
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = file;
        for (int k = 0; k < 4; ++k)
            damaged[scan + random() % (damaged.size() - scan)] = static_cast<std::uint8_t>(random());
        // The result is ignored; the round only has to return without crashing.
        DecodeJpeg(damaged);
    }
    EXPECT_FALSE(DecodeJpeg(Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}));
    // Random text and an empty buffer are both refused.
    EXPECT_FALSE(DecodeJpeg({}));
}

// The loader decodes straight into the surface; the pixels must be those of
// the bitmap path, byte for byte, for colour, grey, odd sizes and pictures
// cut short, and a file the bitmap path refuses is refused too.
TEST_F(PictureJpeg, StraightIntoTheSurfaceGivesTheBitmapPathsPixels)
{
    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back("colour", testing::EncodeJpegForTest(16, 16, 3, QuadrantPixels(), 95));
    Bytes grey(13 * 7);
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(i * 5);
    files.emplace_back("grey 13x7", testing::EncodeJpegForTest(13, 7, 1, grey, 80));
    Bytes noisy(37 * 29 * 3);
    std::mt19937 random(5);
    for (auto& b : noisy)
        b = static_cast<std::uint8_t>(random());
    // 37 x 29 is not a multiple of the 8 x 8 block size in either direction.
    files.emplace_back("noisy 37x29", testing::EncodeJpegForTest(37, 29, 3, noisy, 70));
    const Bytes& whole = files[0].second;
    // Two thirds of the colour file: the scan is cut off, which the earlier test showed still
    // decodes.
    files.emplace_back("cut", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3)));
    // Headers only; both paths are expected to refuse it.
    files.emplace_back("headers only", Bytes(whole.begin(), whole.begin() + 100));
    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        std::optional<DibBlock> dib = DecodeJpeg(file);
        SurfacePtr direct(CreateSurface(32));
        const bool decoded = DecodeJpegInto(file, *direct);
        // Both paths must agree on success before their pixels are compared.
        ASSERT_EQ(decoded, dib.has_value());
        if (!dib)
            continue;
        SurfacePtr viaBitmap = LoadIntoSurface(*dib);
        ASSERT_EQ(direct->Width(), viaBitmap->Width());
        ASSERT_EQ(direct->AbsHeight(), viaBitmap->AbsHeight());
        for (std::int32_t y = 0; y < direct->AbsHeight(); ++y) {
            ASSERT_EQ(std::memcmp(direct->PixelAddress(0, y), viaBitmap->PixelAddress(0, y),
                          std::size_t(direct->Width()) * 4),
                0)
                << "row " << y;
        }
    }
}

TEST_F(PictureJpeg, OversizedHeaderIsRefused)
{
    Bytes file = testing::EncodeJpegForTest(16, 16, 3, QuadrantPixels(), 75);
    // The frame header: FF C0, length, precision, height, width.
    std::size_t sof = 0;
    // Finds FF C0, a baseline frame header. Its fields are: marker (0, 1), length (2, 3),
    // precision (4), height (5, 6) and width (7, 8), all big-endian.
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    }
    // Offset 0 holds the start-of-image marker, so 0 here means no frame header was found.
    ASSERT_NE(sof, 0u);
    // Width set to 40000, beyond the side limit this test expects the decoder to enforce.
    file[sof + 7] = 40000 >> 8;
    file[sof + 8] = 40000 & 0xFF;
    EXPECT_FALSE(DecodeJpeg(file));
    // Within the side limit, but far more pixels than a file this small can
    // hold: refused before a gigabyte is allocated.
    for (int i : {5, 7}) {
        // Height and width both become 16384, overwriting the 40000: that is 268435456 pixels from
        // a few hundred bytes of file.
        file[sof + i] = 16384 >> 8;
        file[sof + i + 1] = 16384 & 0xFF;
    }
    EXPECT_FALSE(DecodeJpeg(file));
}

// --- TIFF -------------------------------------------------------------------

TiffPicture PaletteTiff(std::vector<std::uint16_t> red, std::vector<std::uint16_t> green,
    std::vector<std::uint16_t> blue)
{
    TiffPicture t;
    t.width = 3;
    t.height = 2;
    t.bitsPerSample = 8;
    t.samplesPerPixel = 1;
    // Photometric 3 is palette colour, with the pixels as indices into the three maps.
    t.photometric = 3;
    t.pixels = {0, 1, 2, 2, 1, 0};
    // Each map is padded with zeros to 256 entries, one per possible 8-bit index.
    red.resize(256), green.resize(256), blue.resize(256);
    t.red = std::move(red), t.green = std::move(green), t.blue = std::move(blue);
    return t;
}

TEST_F(PictureTiff, PaletteBelow256IsUsedAsItIs)
{
    const TiffPicture t = PaletteTiff({10, 40, 255}, {20, 50, 0}, {30, 60, 128});
    std::optional<DibBlock> dib = DecodeTiff(testing::EncodeTiffForTest(t));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 8);
    // clrUsed 0 with a full 256-entry table, where the PNG decoder gives the real count.
    EXPECT_EQ(dib->header().clrUsed, 0u);
    EXPECT_EQ(dib->header().xPelsPerMeter, 2834);
    EXPECT_EQ(dib->header().yPelsPerMeter, 2834);
    // Expects 6: width * bits * height / 8, without the row padding that would make it 8.
    EXPECT_EQ(dib->header().sizeImage, 3u * 8 * 2 / 8);
    ASSERT_EQ(dib->colours().size(), 256u * 4);
    // Entry 1 is red 40, green 50, blue 60, stored blue first.
    EXPECT_EQ(TableEntry(*dib, 1), (std::array<std::uint8_t, 4>{60, 50, 40, 0}));
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(10, 20, 30));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(40, 50, 60));
    EXPECT_EQ(At(*surface, 2, 0), Rgb(255, 0, 128));
    EXPECT_EQ(At(*surface, 0, 1), Rgb(255, 0, 128));
}

TEST_F(PictureTiff, PaletteWithAValueOf256OrMoreIsScaled)
{
    // One value of 256 makes the whole map 16-bit: v * 255 / 65535, rounded down.
    const TiffPicture t = PaletteTiff({65535, 32768, 0}, {256, 65535, 255}, {0, 257, 65280});
    std::optional<DibBlock> dib = DecodeTiff(testing::EncodeTiffForTest(t));
    ASSERT_TRUE(dib);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(127, 255, 1));
    EXPECT_EQ(At(*surface, 2, 0), Rgb(0, 0, 254));
}

TEST_F(PictureTiff, StripsFillTheBitmapFromTheBottomUp)
{
    TiffPicture t;
    t.width = 2;
    t.height = 5;
    // Pixel i is (i * 10, i * 10 + 1, i * 10 + 2), so every byte tells where it came from.
    for (std::uint8_t i = 0; i < 2 * 5; ++i) {
        const std::uint8_t v = static_cast<std::uint8_t>(i * 10);
        t.pixels.insert(t.pixels.end(), {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2)});
    }
    // One row a strip, two (the last strip holds only one row), and all five rows in one strip.
    for (const std::uint32_t rowsPerStrip : {1u, 2u, 5u}) {
        SCOPED_TRACE(rowsPerStrip);
        t.rowsPerStrip = rowsPerStrip;
        std::optional<DibBlock> dib = DecodeTiff(testing::EncodeTiffForTest(t));
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->header().bitCount, 24);
        // row(4) is the top scanline; its first pixel (0, 1, 2) is stored blue first, so 2 then 0
        // at byte 2.
        EXPECT_EQ(dib->row(4)[0], 2); // first scanline, blue first
        EXPECT_EQ(dib->row(4)[2], 0);
        const SurfacePtr surface = LoadIntoSurface(*dib);
        for (std::int32_t y = 0; y < 5; ++y) {
            for (std::int32_t x = 0; x < 2; ++x) {
                const auto v = static_cast<std::uint8_t>((y * 2 + x) * 10);
                EXPECT_EQ(At(*surface, x, y), Rgb(v, v + 1, v + 2)) << x << "," << y;
            }
        }
    }
}

TEST_F(PictureTiff, RgbaKeepsItsAlpha)
{
    TiffPicture t;
    t.width = 2;
    t.height = 1;
    t.samplesPerPixel = 4;
    // The fourth sample is marked as alpha, which makes the bitmap 32-bit.
    t.alpha = true;
    t.pixels = {1, 2, 3, 255, 4, 5, 6, 0};
    std::optional<DibBlock> dib = DecodeTiff(testing::EncodeTiffForTest(t));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header().bitCount, 32);
    const SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(1, 2, 3, 255));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(4, 5, 6, 0));
}

TEST_F(PictureTiff, GreyGetsAGreyRamp)
{
    TiffPicture t;
    t.width = 2;
    t.height = 1;
    t.samplesPerPixel = 1;
    t.photometric = 1; // black is zero
    t.pixels = {0, 77};
    std::optional<DibBlock> dib = DecodeTiff(testing::EncodeTiffForTest(t));
    ASSERT_TRUE(dib);
    SurfacePtr surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(At(*surface, 1, 0), Rgb(77, 77, 77));

    t.photometric = 0; // white is zero
    dib = DecodeTiff(testing::EncodeTiffForTest(t));
    ASSERT_TRUE(dib);
    surface = LoadIntoSurface(*dib);
    EXPECT_EQ(At(*surface, 0, 0), Rgb(255, 255, 255));
    // With white as zero, the values are inverted: 255 - 77 = 178, and 0 becomes white.
    EXPECT_EQ(At(*surface, 1, 0), Rgb(178, 178, 178));
}

// Rewrites one tag of the first directory as a LONG holding `value`.
void PatchTiffTag(Bytes& file, std::uint16_t tag, std::uint32_t value)
{
    // Little-endian reads and writes, matching the 'I' byte order checked below.
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8)); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Only little-endian files are handled; a big-endian file fails here.
    ASSERT_EQ(file[0], 'I');
    // Bytes 4 to 7 hold the offset of the first directory.
    const std::size_t directory = file[4] | (file[5] << 8) | (file[6] << 16) | (std::size_t{file[7]} << 24);
    const std::uint16_t count = u16(directory);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Each directory entry is 12 bytes: tag, type, count, then the value or its offset; they
        // follow a 2-byte entry count.
        const std::size_t entry = directory + 2 + 12 * std::size_t{i};
        if (u16(entry) == tag) {
            // The type becomes 4 (LONG) with a count of 1, so the value fits inline in the last
            // four bytes.
            file[entry + 2] = 4, file[entry + 3] = 0; // LONG
            put32(entry + 4, 1);
            put32(entry + 8, value);
            return;
        }
    }
    // FAIL returns from this helper only; the calling test goes on after the failure is recorded.
    FAIL() << "no tag " << tag;
}

TEST_F(PictureTiff, OversizedHeaderIsRefused)
{
    TiffPicture t;
    t.width = 2;
    t.height = 2;
    // Two by two pixels at three samples each is 12 bytes.
    t.pixels.assign(12, 9);
    Bytes file = testing::EncodeTiffForTest(t);
    PatchTiffTag(file, 256, 100000); // image width
    EXPECT_FALSE(DecodeTiff(file));
    // Each patch starts from a freshly written file, so only one tag is wrong at a time.
    file = testing::EncodeTiffForTest(t);
    PatchTiffTag(file, 257, 100000); // image length
    EXPECT_FALSE(DecodeTiff(file));
    // Within the side limit, but a dozen stored bytes cannot hold 16384 x 16384.
    file = testing::EncodeTiffForTest(t);
    // Both sides are within the limit, but their product far exceeds the 12 bytes of strip data.
    PatchTiffTag(file, 256, 16384);
    PatchTiffTag(file, 257, 16384);
    EXPECT_FALSE(DecodeTiff(file));
}

TEST_F(PictureTiff, CutAnywhereOrDamagedNeverCrashes)
{
    const TiffPicture t = PaletteTiff({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    const Bytes file = testing::EncodeTiffForTest(t);
    for (std::size_t size = 0; size < file.size(); ++size)
        DecodeTiff(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = file;
        for (int k = 0; k < 3; ++k)
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        DecodeTiff(damaged);
    }
    // The header alone, with no directory offset, is refused.
    EXPECT_FALSE(DecodeTiff(Bytes{'I', 'I', 42, 0}));
    // The undamaged file must still decode after all the damaged attempts.
    EXPECT_TRUE(DecodeTiff(file));
}

// --- The loader -------------------------------------------------------------

// A 24-bit BMP file of one colour.
Bytes BmpFile(std::int32_t width, std::int32_t height, std::array<std::uint8_t, 3> rgb)
{
    // A BMP file: file header, 40-byte info header written by WriteInfoHeader, then rows at offset
    // 54. Only the signature and the data offset are set in the file header; its other fields stay
    // zero.
    BitmapInfoHeader header;
    header.width = width;
    header.height = height;
    header.bitCount = 24;
    const std::uint32_t rowBytes = DibRowBytes(width, 24);
    // Zero-filled, so any row padding bytes stay zero.
    Bytes file(kFileHeaderSize + kInfoHeaderSize + std::size_t{rowBytes} * height, 0);
    file[0] = 'B', file[1] = 'M';
    // The offset 54 assumes the two headers together take 14 + 40 bytes.
    file[10] = 54;
    WriteInfoHeader(header, file.data() + kFileHeaderSize);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = file.data() + 54 + std::size_t(y) * rowBytes + std::size_t(x) * 3;
            // BMP pixels are blue, green, red.
            p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
        }
    }
    return file;
}

Bytes SolidPng(std::array<std::uint8_t, 3> rgb)
{
    PngPicture p;
    // 4 x 4, so a PNG loaded by the loader can be told from the 8 x 8 JPEG by its width.
    p.width = 4;
    p.height = 4;
    p.colour = PngColour::Rgb;
    for (int i = 0; i < 16; ++i)
        p.pixels.insert(p.pixels.end(), rgb.begin(), rgb.end());
    return testing::EncodePngForTest(p);
}

Bytes SolidJpeg(std::array<std::uint8_t, 3> rgb)
{
    Bytes pixels;
    for (int i = 0; i < 64; ++i)
        pixels.insert(pixels.end(), rgb.begin(), rgb.end());
    // Exactly one 8 x 8 block; quality 95 keeps the colour within kJpegTolerance.
    return testing::EncodeJpegForTest(8, 8, 3, pixels, 95);
}

Bytes SolidTiff(std::array<std::uint8_t, 3> rgb)
{
    TiffPicture t;
    t.width = 4;
    t.height = 4;
    for (int i = 0; i < 16; ++i)
        t.pixels.insert(t.pixels.end(), rgb.begin(), rgb.end());
    return testing::EncodeTiffForTest(t);
}

class PictureLoad : public PictureTest {
protected:
    void SetUp() override
    {
        // A random number and the test name make the folder unique, so runs and tests do not share
        // files.
        m_folder = fs::temp_directory_path() /
            ("kestrel-picture-" + std::to_string(std::random_device()()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left at that path before the folder is created again.
        fs::remove_all(m_folder);
        // The bg subfolder lets pictures be named with a path, as in "bg/sky".
        fs::create_directories(m_folder / "bg");
        // Adopt takes over the reference the factory returns, so the archive is released when
        // m_archive is.
        m_archive = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(m_folder));
        ASSERT_TRUE(m_archive);
    }
    void TearDown() override
    {
        // The archive is released before its folder is deleted.
        m_archive = nullptr;
        fs::remove_all(m_folder);
    }

    void Write(const std::string& name, const Bytes& bytes)
    {
        // Writes a binary file in the test folder; the name may include the bg subfolder.
        std::ofstream out(m_folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    SurfacePtr Load(std::u16string_view name, MissingPicture missing = MissingPicture::NotAllowed)
    {
        // A null result, possible only with MissingPicture::Allowed, becomes an empty SurfacePtr.
        return SurfacePtr(LoadPicture(*m_archive, name, missing));
    }

    // The error a load throws; fails the test when it does not throw.
    kestrel::ExceptionHandle LoadError(std::u16string_view name)
    {
        try {
            Load(name);
        } catch (const kestrel::ExceptionHandle& e) {
            return e;
        }
        ADD_FAILURE() << "no error thrown";
        // An empty handle is returned after a failure is recorded, so callers can still inspect
        // it.
        return {};
    }

    fs::path m_folder;
    kestrel::ComPtr<kestrel::IArchive> m_archive;
};

// 250 rather than 255 keeps the JPEG's tolerance check from running into the top of the range.
const std::array<std::uint8_t, 3> kRed = {250, 0, 0};
const std::array<std::uint8_t, 3> kGreen = {0, 250, 0};
const std::array<std::uint8_t, 3> kBlue = {0, 0, 250};
const std::array<std::uint8_t, 3> kGrey = {90, 90, 90};

TEST_F(PictureLoad, JpegIsChosenBeforeTheOthers)
{
    Write("bg/sky.jpg", SolidJpeg(kRed));
    Write("bg/sky.tif", SolidTiff(kGreen));
    Write("bg/sky.png", SolidPng(kBlue));
    Write("bg/sky.bmp", BmpFile(4, 4, kGrey));
    // The name has no extension; the loader tries the extensions in its own order.
    const SurfacePtr surface = Load(u"bg/sky");
    ASSERT_TRUE(surface);
    // Width 8 can only be the JPEG, since the other three files are 4 x 4.
    EXPECT_EQ(surface->Width(), 8);
    // The returned pointer holds the only reference to the surface.
    EXPECT_EQ(surface->RefCount(), 1);
    ExpectNear(At(*surface, 4, 4), Rgb(250, 0, 0), kJpegTolerance, "jpeg");
}

TEST_F(PictureLoad, OrderIsTifThenPngThenBmp)
{
    Write("a.tif", SolidTiff(kGreen));
    Write("a.png", SolidPng(kBlue));
    Write("a.bmp", BmpFile(4, 4, kGrey));
    // TIFF beats PNG and BMP; the match is exact because TIFF is lossless.
    EXPECT_EQ(At(*Load(u"a"), 1, 1), Rgb(0, 250, 0));

    Write("b.png", SolidPng(kBlue));
    Write("b.bmp", BmpFile(4, 4, kGrey));
    // Without a TIFF, PNG beats BMP.
    EXPECT_EQ(At(*Load(u"b"), 1, 1), Rgb(0, 0, 250));

    Write("c.bmp", BmpFile(3, 2, kGrey));
    const SurfacePtr bmp = Load(u"c");
    EXPECT_EQ(bmp->Width(), 3);
    EXPECT_EQ(bmp->AbsHeight(), 2);
    // A BMP alone loads with its own size, 3 x 2.
    EXPECT_EQ(At(*bmp, 2, 1), Rgb(90, 90, 90));
    EXPECT_TRUE(m_platform.MessageBoxLog().empty());
}

TEST_F(PictureLoad, MissingAllowedGivesNullWithoutAnyMessage)
{
    EXPECT_EQ(Load(u"nothing", MissingPicture::Allowed), nullptr);
    EXPECT_TRUE(m_platform.MessageBoxLog().empty());
    // A missing picture that is allowed leaves no box and no debug line.
    EXPECT_TRUE(m_debug.lines().empty());
}

TEST_F(PictureLoad, MissingNotAllowedIsAScriptError)
{
    const kestrel::ExceptionHandle e = LoadError(u"nothing");
    EXPECT_EQ(e.Source(), u"script/scr_gui");
    // Not found is reported with the requested name, without any extension.
    EXPECT_EQ(e.Message(), u"Script Error: file not found 'nothing'.");
    // The error carries a line number above zero.
    EXPECT_GT(e.Line(), 0);
}

TEST_F(PictureLoad, BadJpegIsADecodeError)
{
    // A start-of-image marker followed by junk.
    Write("bad.jpg", Bytes{0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3});
    // This PNG would load, but the loader stops at the bad JPEG instead of falling back.
    Write("bad.png", SolidPng(kBlue)); // never tried
    const kestrel::ExceptionHandle e = LoadError(u"bad");
    EXPECT_EQ(e.Source(), u"script/scr_gui");
    // A JPEG failure names the requested name, without an extension.
    EXPECT_EQ(e.Message(), u"Script Error: JPEG decode error 'bad'.");
}

TEST_F(PictureLoad, BadTiffNamesTheTifFile)
{
    // A little-endian header whose directory at offset 8 has zero entries.
    Write("bad.tif", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
    const kestrel::ExceptionHandle e = LoadError(u"bad");
    EXPECT_EQ(e.Source(), u"script/scr_gui");
    // A bad TIFF is reported as "file not found", naming the .tif file.
    EXPECT_EQ(e.Message(), u"Script Error: file not found 'bad.tif'.");
}

TEST_F(PictureLoad, BadPngShowsTheLibraryBoxThenFileNotFound)
{
    Bytes png = SolidPng(kBlue);
    png.resize(png.size() / 2);
    Write("bad.png", png);
    const kestrel::ExceptionHandle e = LoadError(u"bad");
    EXPECT_EQ(e.Source(), u"dxdraw/dxdraw");
    // A PNG failure comes from a different source than the others and its message ends in a
    // newline.
    EXPECT_EQ(e.Message(), u"LoadSurfaceArchive_Dx: file not found 'bad.png'.\n");
    ASSERT_EQ(m_platform.MessageBoxLog().size(), 1u);
    EXPECT_EQ(m_platform.MessageBoxLog()[0].request.caption, u"libpng error");
    // The cut file gives the library's "Read Error" box before the exception is thrown.
    EXPECT_EQ(m_platform.MessageBoxLog()[0].request.text, u"Read Error");
    EXPECT_EQ(m_platform.MessageBoxLog()[0].request.icon, kestrel::MessageBoxIcon::Error);
}

TEST_F(PictureLoad, BmpThatPromisesMoreThanItHoldsIsRefused)
{
    Bytes bmp = BmpFile(4, 4, kGrey);
    // The header still promises four rows, but the last 10 bytes are missing.
    bmp.resize(bmp.size() - 10);
    Write("short.bmp", bmp);
    const kestrel::ExceptionHandle e = LoadError(u"short");
    EXPECT_EQ(e.Source(), u"script/scr_gui");
    EXPECT_EQ(e.Message(), u"Script Error: file not found 'short.bmp'.");
}

TEST_F(PictureLoad, FilesCutAnywhereGiveAPictureOrAnErrorNeverACrash)
{
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"cut.jpg", SolidJpeg(kRed)},
        {"cut.tif", SolidTiff(kGreen)},
        {"cut.png", SolidPng(kBlue)},
        {"cut.bmp", BmpFile(3, 2, kGrey)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        // Every prefix, including the whole file and the empty file.
        for (std::size_t size = 0; size <= file.size(); ++size) {
            Write(name, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
            try {
                const SurfacePtr surface = Load(u"cut");
                // A load either gives a surface with pixels or throws an error with a message.
                EXPECT_TRUE(surface && surface->HasPixels()) << size;
            } catch (const kestrel::ExceptionHandle& e) {
                EXPECT_FALSE(e.Message().empty());
            }
        }
        // The file is removed before the next format, because an earlier extension in the loader's
        // order would hide the later ones.
        fs::remove(m_folder / name);
    }
}

TEST_F(PictureLoad, SurfaceArchiveReadsBmpAndPngBySignature)
{
    Write("p.dat", SolidPng(kGreen));
    Write("b.dat", BmpFile(2, 2, kRed));
    // The .dat names carry no format, so the decoder is chosen from the file's leading bytes.
    const SurfacePtr png(LoadSurfaceArchive_Dx(*m_archive, u"p.dat"));
    EXPECT_EQ(At(*png, 0, 0), Rgb(0, 250, 0));
    const SurfacePtr bmp(LoadSurfaceArchive_Dx(*m_archive, u"b.dat"));
    EXPECT_EQ(At(*bmp, 1, 1), Rgb(250, 0, 0));
    try {
        // A missing file throws from the dxdraw source, with the same message form as the failed
        // PNG load.
        SurfacePtr(LoadSurfaceArchive_Dx(*m_archive, u"missing.png"));
        ADD_FAILURE() << "no error thrown";
    } catch (const kestrel::ExceptionHandle& e) {
        EXPECT_EQ(e.Source(), u"dxdraw/dxdraw");
        EXPECT_EQ(e.Message(), u"LoadSurfaceArchive_Dx: file not found 'missing.png'.\n");
    }
}

} // namespace
} // namespace DxDraw
