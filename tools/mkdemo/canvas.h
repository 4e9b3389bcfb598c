// A small RGBA painter for the demo's pictures: gradients, soft-edged
// shapes, scattered stars and drawn text, then the file formats the engine
// reads (PNG, JPEG, TIFF, BMP). Colours are 0xRRGGBB with a separate alpha;
// every edge is anti-aliased so the pictures look drawn, not plotted.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kestrel::demo {

struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

Colour Rgb(std::uint32_t rgb, float alpha = 1.0f);
Colour Mix(Colour from, Colour to, float t);

class Canvas {
public:
    Canvas(int width, int height, Colour fill = {0, 0, 0, 0});

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Colour At(int x, int y) const { return m_pixels[Index(x, y)]; }

    // Source-over with `coverage` (0-1) times the colour's alpha.
    void Blend(int x, int y, Colour colour, float coverage);
    // Replaces every pixel (alpha included).
    void Set(int x, int y, Colour colour) { m_pixels[Index(x, y)] = colour; }

    // Top to bottom through the stops (evenly spaced).
    void VerticalGradient(const std::vector<Colour>& stops);
    void VerticalGradient(int top, int bottom, const std::vector<Colour>& stops);
    void Rect(float left, float top, float right, float bottom, Colour colour);
    void RoundRect(float left, float top, float right, float bottom, float radius, Colour colour);
    void Ellipse(float cx, float cy, float rx, float ry, Colour colour);
    void Circle(float cx, float cy, float r, Colour colour) { Ellipse(cx, cy, r, r, colour); }
    // A ring of the given thickness.
    void Ring(float cx, float cy, float r, float thickness, Colour colour);
    // Light that fades out from the centre (added over what is there).
    void Glow(float cx, float cy, float r, Colour colour);
    // Everything below the curve y = top(x), down to `bottom`.
    void FillBelow(const std::function<float(float)>& top, float bottom, Colour colour);
    // A convex or concave polygon (even-odd), 4 x 4 samples a pixel.
    void Polygon(const std::vector<std::pair<float, float>>& points, Colour colour);
    // A line of the given width with round ends.
    void Line(float x0, float y0, float x1, float y1, float width, Colour colour);
    // An arc of the circle from angle a0 to a1 (radians, y down).
    void Arc(float cx, float cy, float r, float a0, float a1, float width, Colour colour);
    // `count` stars from a fixed seed, in the rectangle, brighter ones bigger.
    void Stars(int count, std::uint32_t seed, float left, float top, float right, float bottom);
    // Multiplies every alpha (for layers and fades drawn into the picture).
    void ScaleAlpha(float factor);

    // Text drawn with the engine's own text drawing (anti-aliased), its left
    // edge at x and its top at y; `centre` centres it on x. A dark outline
    // keeps it readable over pictures. Returns the drawn width.
    int Text(std::u16string_view text, float x, float y, int height, Colour colour, bool centre = false,
        bool outline = true, std::u16string_view face = u"ＭＳ ゴシック");

    // A copy of the rectangle, or this picture scaled to a size (box filter).
    Canvas Crop(int left, int top, int width, int height) const;
    Canvas Scaled(int width, int height) const;
    // Draws another canvas over this one at (x, y), source over.
    void Draw(const Canvas& other, int x, int y, float opacity = 1.0f);

    // The file formats.
    std::vector<std::uint8_t> Png() const;
    std::vector<std::uint8_t> Jpeg(int quality = 90) const;
    std::vector<std::uint8_t> Tiff() const;
    std::vector<std::uint8_t> Bmp() const;

private:
    std::size_t Index(int x, int y) const { return std::size_t(y) * std::size_t(m_width) + std::size_t(x); }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    // Calls cover(x, y) for each pixel of the box, which returns its coverage.
    void Cover(float left, float top, float right, float bottom, Colour colour,
        const std::function<float(float, float)>& cover);
    std::vector<std::uint8_t> Rgba8() const;

    int m_width;
    int m_height;
    std::vector<Colour> m_pixels;
};

} // namespace kestrel::demo
