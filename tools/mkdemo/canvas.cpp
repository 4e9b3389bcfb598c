/*
 * A software canvas of floating-point RGBA pixels, stored without premultiplied alpha, that draws
 * the demo's pictures and encodes them as files. Each shape gives a per-pixel coverage function to
 * Cover, which samples it at pixel centres and passes the result to Blend for source-over
 * compositing. Text is drawn white on black into an offscreen DxDraw surface, which then serves as
 * the coverage mask. Crop, Scaled and Draw combine canvases. Rgba8 converts pixels to bytes for
 * the PNG, JPEG and TIFF encoders, while Bmp writes its own header and pixel rows.
 */
#include "mkdemo/canvas.h"

#include "dxdraw/picture/picture_testing.h"
#include "dxdraw/surface.h"
#include "dxdraw/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kestrel::demo {

namespace {

float Clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Coverage of a pixel by an edge at signed distance d (negative inside).
float EdgeCoverage(float d)
{
    // A linear ramp one pixel wide, centred on the edge: d = -0.5 gives 1, d = 0 gives 0.5, and d
    // = 0.5 gives 0.
    return Clamp01(0.5f - d);
}

std::uint8_t Byte(float v)
{
    // Clamps, then rounds to the nearest byte, so 0.5 becomes 127.5 and rounds to 128.
    return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// A fixed-sequence generator: the same pictures on every machine.
struct Random {
    // Holds the seed at first; the multiply-add below wraps modulo 2^32 through unsigned overflow.
    std::uint32_t state;
    std::uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, because the low bits of a power-of-two linear congruential
        // generator repeat with short periods.
        return state >> 8;
    }
    // Uses only the low 16 bits of Next, giving a value from 0 to 1 with both ends included.
    float Unit() { return static_cast<float>(Next() & 0xFFFF) / 65535.0f; }
};

} // namespace

Colour Rgb(std::uint32_t rgb, float alpha)
{
    // Splits 0xRRGGBB into channels of 0 to 1, so 0xFF8000 gives about (1, 0.502, 0).
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
        static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}

Colour Mix(Colour from, Colour to, float t)
{
    // t is not clamped: 0 gives from, 1 gives to, and values outside that range extrapolate.
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
        from.a + (to.a - from.a) * t};
}

Canvas::Canvas(int width, int height, Colour fill)
    : m_width(width), m_height(height), m_pixels(std::size_t(width) * std::size_t(height), fill)
{
}

// Straight-alpha source-over. For example, opaque white under red at alpha 0.5 gives a = 0.5, outA
// = 1, r = 1 and g = (0 + 1·1·0.5)/1 = 0.5. Pixels outside the canvas are ignored without any
// notice.
void Canvas::Blend(int x, int y, Colour colour, float coverage)
{
    if (!Inside(x, y))
        return;
    const float a = Clamp01(colour.a * coverage);
    if (a <= 0)
        return;
    Colour& d = m_pixels[Index(x, y)];
    const float outA = a + d.a * (1 - a);
    // Guards the divisions below against a zero result alpha.
    if (outA <= 0) {
        d = {0, 0, 0, 0};
        return;
    }
    d.r = (colour.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (colour.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (colour.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
}

void Canvas::VerticalGradient(const std::vector<Colour>& stops)
{
    VerticalGradient(0, m_height, stops);
}

void Canvas::VerticalGradient(int top, int bottom, const std::vector<Colour>& stops)
{
    if (stops.empty() || bottom <= top)
        return;
    for (int y = std::max(top, 0); y < std::min(bottom, m_height); ++y) {
        // t runs from 0 on row top to 1 on row bottom-1 of the whole band, even when rows are
        // clipped. With 3 stops over rows 0 to 100, row 75 gives at = 1.5, so i = 1 and the colour
        // is half way from stops[1] to stops[2]; a single stop is used flat.
        const float t = bottom - top > 1 ? float(y - top) / float(bottom - top - 1) : 0;
        const float at = t * float(stops.size() - 1);
        const std::size_t i = std::min(static_cast<std::size_t>(at), stops.size() - 1);
        const Colour c = i + 1 < stops.size() ? Mix(stops[i], stops[i + 1], at - float(i)) : stops[i];
        for (int x = 0; x < m_width; ++x)
            Blend(x, y, c, 1);
    }
}

void Canvas::Cover(float left, float top, float right, float bottom, Colour colour,
    const std::function<float(float, float)>& cover)
{
    // Adds a one-pixel margin so that anti-aliased edges that only partly cover pixels just
    // outside the bounds are still drawn.
    const int x0 = std::max(0, static_cast<int>(std::floor(left)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(top)) - 1);
    const int x1 = std::min(m_width, static_cast<int>(std::ceil(right)) + 1);
    const int y1 = std::min(m_height, static_cast<int>(std::ceil(bottom)) + 1);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float c = cover(float(x) + 0.5f, float(y) + 0.5f);
            if (c > 0)
                Blend(x, y, colour, c);
        }
    }
}

void Canvas::Rect(float left, float top, float right, float bottom, Colour colour)
{
    Cover(left, top, right, bottom, colour, [&](float px, float py) {
        // The exact area where the unit pixel square overlaps the rectangle; with left = 10.25,
        // pixel 10 (centre 10.5) gets 11 - 10.25 = 0.75.
        const float cx = Clamp01(std::min(px + 0.5f, right) - std::max(px - 0.5f, left));
        const float cy = Clamp01(std::min(py + 0.5f, bottom) - std::max(py - 0.5f, top));
        return cx * cy;
    });
}

void Canvas::RoundRect(float left, float top, float right, float bottom, float radius, Colour colour)
{
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    // hx and hy are the half-sizes of the inner box; the lambda measures signed distance to that
    // box, grown by radius.
    const float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    Cover(left, top, right, bottom, colour, [&](float px, float py) {
        const float qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        const float inside = std::min(std::max(qx, qy), 0.0f);
        return EdgeCoverage(outside + inside - radius);
    });
}

void Canvas::Ellipse(float cx, float cy, float rx, float ry, Colour colour)
{
    if (rx <= 0 || ry <= 0)
        return;
    // Normalised radial distance, scaled by the smaller radius, approximates the distance to the
    // edge; for a circle it is exact.
    const float scale = std::min(rx, ry);
    Cover(cx - rx, cy - ry, cx + rx, cy + ry, colour, [&](float px, float py) {
        const float nx = (px - cx) / rx, ny = (py - cy) / ry;
        return EdgeCoverage((std::sqrt(nx * nx + ny * ny) - 1) * scale);
    });
}

void Canvas::Ring(float cx, float cy, float r, float thickness, Colour colour)
{
    // Distance from the centre circle minus half the thickness, so thickness is the full width of
    // the band.
    Cover(cx - r - thickness, cy - r - thickness, cx + r + thickness, cy + r + thickness, colour,
        [&](float px, float py) { return EdgeCoverage(std::abs(std::hypot(px - cx, py - cy) - r) - thickness / 2); });
}

void Canvas::Glow(float cx, float cy, float r, Colour colour)
{
    Cover(cx - r, cy - r, cx + r, cy + r, colour, [&](float px, float py) {
        // Quadratic falloff: 1 at the centre and 0 at r, so half way out gives 0.25.
        const float t = Clamp01(1 - std::hypot(px - cx, py - cy) / r);
        return t * t;
    });
}

void Canvas::FillBelow(const std::function<float(float)>& top, float bottom, Colour colour)
{
    for (int x = 0; x < m_width; ++x) {
        // Starting one row above floor(edge), coverage is y + 1 - edge. With edge = 10.3, row 9
        // gets 0, row 10 gets 0.7 and lower rows get 1, down to bottom (exclusive).
        const float edge = top(float(x) + 0.5f);
        for (int y = std::max(0, static_cast<int>(std::floor(edge)) - 1); y < std::min(m_height, int(bottom)); ++y)
            Blend(x, y, colour, Clamp01(float(y) + 1 - edge));
    }
}

void Canvas::Polygon(const std::vector<std::pair<float, float>>& points, Colour colour)
{
    if (points.size() < 3)
        return;
    float left = points[0].first, right = left, top = points[0].second, bottom = top;
    for (const auto& [x, y] : points) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    const auto inside = [&](float px, float py) {
        // Even-odd crossing test: each edge whose y-span straddles py and crosses to the right of
        // px toggles the state. The division runs only when yi differs from yj, because of
        // short-circuiting.
        bool in = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    Cover(left, top, right, bottom, colour, [&](float px, float py) {
        int hits = 0;
        // 4×4 supersampling at offsets from -0.375 to 0.375 in steps of 0.25, so coverage is in
        // sixteenths.
        for (int sy = 0; sy < 4; ++sy) {
            for (int sx = 0; sx < 4; ++sx)
                hits += inside(px - 0.375f + 0.25f * float(sx), py - 0.375f + 0.25f * float(sy)) ? 1 : 0;
        }
        return float(hits) / 16.0f;
    });
}

void Canvas::Line(float x0, float y0, float x1, float y1, float width, Colour colour)
{
    const float dx = x1 - x0, dy = y1 - y0;
    // The floor keeps a zero-length line from dividing by zero; such a line draws a dot as wide as
    // width.
    const float length2 = std::max(dx * dx + dy * dy, 1e-6f);
    const float half = width / 2;
    Cover(std::min(x0, x1) - half, std::min(y0, y1) - half, std::max(x0, x1) + half, std::max(y0, y1) + half, colour,
        [&](float px, float py) {
            // Projects the pixel onto the segment, clamped to its ends, which gives round caps.
            const float t = Clamp01(((px - x0) * dx + (py - y0) * dy) / length2);
            return EdgeCoverage(std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)) - half);
        });
}

void Canvas::Arc(float cx, float cy, float r, float a0, float a1, float width, Colour colour)
{
    // Angles are in radians; there is about one chord per 3 pixels of arc length, with at least 8.
    // A half circle of r = 100 gives 314/3 = 104 chords.
    const int steps = std::max(8, static_cast<int>(std::abs(a1 - a0) * r / 3));
    float px = cx + r * std::cos(a0), py = cy + r * std::sin(a0);
    for (int i = 1; i <= steps; ++i) {
        const float a = a0 + (a1 - a0) * float(i) / float(steps);
        const float nx = cx + r * std::cos(a), ny = cy + r * std::sin(a);
        Line(px, py, nx, ny, width, colour);
        px = nx, py = ny;
    }
}

void Canvas::Stars(int count, std::uint32_t seed, float left, float top, float right, float bottom)
{
    // Each star uses four Unit calls in a fixed order, so a given seed always gives the same
    // field, and reordering the calls would change it. Stars with brightness above 0.93 get a glow
    // plus a larger dot.
    Random random{seed};
    for (int i = 0; i < count; ++i) {
        const float x = left + random.Unit() * (right - left);
        const float y = top + random.Unit() * (bottom - top);
        const float brightness = random.Unit();
        const float warmth = random.Unit();
        const Colour c = Mix(Rgb(0xCFDFFF), Rgb(0xFFF2D0), warmth);
        if (brightness > 0.93f) {
            Glow(x, y, 7, {c.r, c.g, c.b, 0.35f});
            Circle(x, y, 1.6f, c);
        } else {
            Circle(x, y, 0.6f + brightness * 0.7f, {c.r, c.g, c.b, 0.35f + 0.6f * brightness});
        }
    }
}

void Canvas::ScaleAlpha(float factor)
{
    // Changes only alpha, since colour is stored unpremultiplied; the clamp keeps factors above 1
    // from pushing alpha past 1.
    for (Colour& c : m_pixels)
        c.a = Clamp01(c.a * factor);
}

int Canvas::Text(std::u16string_view text, float x, float y, int height, Colour colour, bool centre, bool outline,
    std::u16string_view face)
{
    // White text on black gives the coverage of every pixel.
    auto* font = new DxDraw::DxFont;
    // Releases the font on every return path, including the early failures.
    struct Release {
        DxDraw::DxFont* font;
        ~Release() { font->Release(); }
    } release{font};
    // An unknown face or size returns 0 and draws nothing.
    if (!font->SetFace(face, height))
        return 0;
    DxDraw::TextStyle style;
    style.Init();
    style.pFont = font;
    style.flags = DxDraw::kTextAntiAliased | DxDraw::kTextProportional;
    style.textColour = 0xFFFFFF;
    // The first Begin/End pass only measures the width. The mask is then sized with a 4-pixel
    // margin on each side so the outline's spread fits.
    DxDraw::SurfacePtr mask(DxDraw::CreateSurface(32));
    style.Begin(mask.get());
    const int width = style.TextWidth(text);
    style.End();
    const int margin = 4;
    if (width <= 0 || !mask->Create(width + 2 * margin, height + 2 * margin))
        return 0;
    style.area = {margin, margin, width + margin, height + margin};
    style.Begin(mask.get());
    for (char16_t unit : text)
        mask->DrawChar(style, unit);
    style.End();

    // With centre set, x is the midpoint: x = 100 and width 40 give left = 80 - 4 = 76 after
    // removing the margin.
    const int left = static_cast<int>(std::lround(centre ? x - float(width) / 2 : x)) - margin;
    const int top = static_cast<int>(std::lround(y)) - margin;
    const auto coverage = [&](int mx, int my) {
        if (mx < 0 || my < 0 || mx >= mask->Width() || my >= mask->AbsHeight())
            return 0.0f;
        const std::uint8_t* p = mask->PixelAddress(mx, my);
        // The brightest colour channel serves as coverage, because the glyphs are drawn white on
        // black.
        return float(std::max({p[0], p[1], p[2]})) / 255.0f;
    };
    if (outline) {
        const Colour dark{0.05f, 0.06f, 0.10f, 0.75f * colour.a};
        // Dilation: each pixel takes the largest coverage in its 3×3 neighbourhood, and the loop
        // reaches one pixel past the mask. The dark outline is drawn first at 75% of the text
        // alpha, then the text goes on top.
        for (int my = -1; my <= mask->AbsHeight(); ++my) {
            for (int mx = -1; mx <= mask->Width(); ++mx) {
                float around = 0;
                for (int oy = -1; oy <= 1; ++oy) {
                    for (int ox = -1; ox <= 1; ++ox)
                        around = std::max(around, coverage(mx + ox, my + oy));
                }
                Blend(left + mx, top + my, dark, around);
            }
        }
    }
    for (int my = 0; my < mask->AbsHeight(); ++my) {
        for (int mx = 0; mx < mask->Width(); ++mx)
            Blend(left + mx, top + my, colour, coverage(mx, my));
    }
    // Returns the measured text width without the margins, or 0 on failure.
    return width;
}

Canvas Canvas::Crop(int left, int top, int width, int height) const
{
    // Pixels that fall outside the source keep the new canvas's initial fill.
    Canvas out(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (Inside(left + x, top + y))
                out.Set(x, y, At(left + x, top + y));
        }
    }
    return out;
}

Canvas Canvas::Scaled(int width, int height) const
{
    Canvas out(width, height);
    const float sx = float(m_width) / float(width), sy = float(m_height) / float(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Box filter: each output pixel averages a source block of at least one pixel. Scaling
            // 4 pixels down to 2 gives sx = 2, so output 0 averages source pixels 0 and 1.
            const int x0 = static_cast<int>(float(x) * sx), x1 = std::max(x0 + 1, static_cast<int>(float(x + 1) * sx));
            const int y0 = static_cast<int>(float(y) * sy), y1 = std::max(y0 + 1, static_cast<int>(float(y + 1) * sy));
            Colour sum{0, 0, 0, 0};
            int n = 0;
            for (int yy = y0; yy < std::min(y1, m_height); ++yy) {
                for (int xx = x0; xx < std::min(x1, m_width); ++xx) {
                    const Colour c = At(xx, yy);
                    // Weights colour by alpha so transparent pixels do not darken the average; the
                    // output alpha is the plain mean.
                    sum.r += c.r * c.a, sum.g += c.g * c.a, sum.b += c.b * c.a, sum.a += c.a;
                    ++n;
                }
            }
            if (n && sum.a > 0)
                out.Set(x, y, {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / float(n)});
        }
    }
    return out;
}

void Canvas::Draw(const Canvas& other, int x, int y, float opacity)
{
    for (int oy = 0; oy < other.Height(); ++oy) {
        for (int ox = 0; ox < other.Width(); ++ox)
            Blend(x + ox, y + oy, other.At(ox, oy), opacity);
    }
}

std::vector<std::uint8_t> Canvas::Rgba8() const
{
    // Four bytes per pixel, in pixel storage order, with alpha left unpremultiplied.
    std::vector<std::uint8_t> bytes(m_pixels.size() * 4);
    for (std::size_t i = 0; i < m_pixels.size(); ++i) {
        bytes[i * 4] = Byte(m_pixels[i].r);
        bytes[i * 4 + 1] = Byte(m_pixels[i].g);
        bytes[i * 4 + 2] = Byte(m_pixels[i].b);
        bytes[i * 4 + 3] = Byte(m_pixels[i].a);
    }
    return bytes;
}

std::vector<std::uint8_t> Canvas::Png() const
{
    DxDraw::testing::PngPicture picture;
    picture.width = static_cast<std::uint32_t>(m_width);
    picture.height = static_cast<std::uint32_t>(m_height);
    picture.colour = DxDraw::testing::PngColour::Rgba;
    picture.pixels = Rgba8();
    return DxDraw::testing::EncodePngForTest(picture);
}

std::vector<std::uint8_t> Canvas::Jpeg(int quality) const
{
    // Alpha is dropped, so fully transparent pixels show whatever colour they hold.
    const std::vector<std::uint8_t> rgba = Rgba8();
    std::vector<std::uint8_t> rgb(m_pixels.size() * 3);
    for (std::size_t i = 0; i < m_pixels.size(); ++i)
        std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    return DxDraw::testing::EncodeJpegForTest(static_cast<std::uint32_t>(m_width),
        static_cast<std::uint32_t>(m_height), 3, rgb, quality);
}

std::vector<std::uint8_t> Canvas::Tiff() const
{
    DxDraw::testing::TiffPicture picture;
    picture.width = static_cast<std::uint32_t>(m_width);
    picture.height = static_cast<std::uint32_t>(m_height);
    picture.samplesPerPixel = 4;
    picture.alpha = true;
    // Four samples per pixel with alpha, split into strips of 16 rows.
    picture.rowsPerStrip = 16;
    picture.pixels = Rgba8();
    return DxDraw::testing::EncodeTiffForTest(picture);
}

std::vector<std::uint8_t> Canvas::Bmp() const
{
    // 24-bit, bottom-up rows padded to four bytes.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(m_width) * 3 + 3) & ~3u;
    // Rows are padded to four bytes: a width of 5 gives 15 bytes, rounded up to 16.
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(m_height);
    // 54 bytes is a 14-byte file header followed by a 40-byte info header; compression and the
    // remaining fields stay zero.
    std::vector<std::uint8_t> out(54 + imageBytes, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + std::size_t(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(m_width));
    // A positive height marks the rows as stored bottom-up.
    put32(22, static_cast<std::uint32_t>(m_height));
    out[26] = 1;
    out[28] = 24;
    put32(34, imageBytes);
    for (int y = 0; y < m_height; ++y) {
        // Image row y goes to stored row m_height-1-y, because the rows are bottom-up.
        std::uint8_t* row = &out[54 + std::size_t(m_height - 1 - y) * rowBytes];
        for (int x = 0; x < m_width; ++x) {
            const Colour c = At(x, y);
            // Pixels are written in blue, green, red order; alpha is dropped.
            row[x * 3] = Byte(c.b), row[x * 3 + 1] = Byte(c.g), row[x * 3 + 2] = Byte(c.r);
        }
    }
    return out;
}

} // namespace kestrel::demo
