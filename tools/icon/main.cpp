// kestrel-icon: draws the program's icon, a kestrel under the moon in a night
// sky, as an SVG and as PNG pictures of the sizes the desktop asks for. Both
// come from the one list of shapes below, so they cannot drift apart.
//
//   kestrel-icon OUTDIR SIZE...
//
// writes OUTDIR/kestrel.svg and OUTDIR/kestrel-SIZE.png for each SIZE.
#include "mkdemo/canvas.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrel::demo::Canvas;
using kestrel::demo::Rgb;

// The icon is drawn on a 256 x 256 grid.
constexpr float kGrid = 256;

struct RoundSquare {
    float left, top, right, bottom, radius;
};
struct Disc {
    float cx, cy, r;
};
using Points = std::vector<std::pair<float, float>>;
struct Shape {
    std::variant<RoundSquare, Disc, Points> form;
    std::uint32_t rgb;
    float alpha = 1;
};

// The bird seen from below, wings spread: its right half from the head down
// to the tail's tip; the left half is its mirror.
Points Bird()
{
    const Points right{{128, 92}, {135, 97}, {139, 112}, {172, 110}, {206, 114}, {236, 128}, {210, 138},
        {182, 144}, {150, 152}, {144, 172}, {156, 210}, {128, 202}};
    Points all = right;
    for (auto it = right.rbegin() + 1; it != right.rend() - 1; ++it)
        all.push_back({kGrid - it->first, it->second});
    return all;
}

std::vector<Shape> Shapes()
{
    return {
        {RoundSquare{12, 12, 244, 244, 44}, 0x1b2a4a},
        {Disc{128, 250, 150}, 0x243b63},       // the horizon's glow, cut by the square below
        {Disc{186, 64, 26}, 0xf4e3b1},         // the moon
        {Disc{198, 56, 22}, 0x1b2a4a},         // its shadow: a crescent
        {Disc{60, 52, 4}, 0xfff7dd},           // stars
        {Disc{92, 78, 3}, 0xfff7dd, 0.8f},
        {Disc{44, 100, 3}, 0xfff7dd, 0.7f},
        {Disc{214, 112 - 20, 2.5f}, 0xfff7dd, 0.7f},
        {Bird(), 0xd0643b},
        {Points{{128, 96}, {133, 100}, {128, 104}, {123, 100}}, 0xf2c48d}, // the head's light
    };
}

// The horizon's disc reaches past the square: both outputs keep it inside.
constexpr int kClippedShape = 1;

std::string Hex(std::uint32_t rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
    return text;
}

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string Svg()
{
    const std::vector<Shape> shapes = Shapes();
    const auto& square = std::get<RoundSquare>(shapes[0].form);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                      "  <title>kestrel</title>\n"
                      "  <defs><clipPath id=\"sky\"><rect x=\"" + Number(square.left) + "\" y=\"" + Number(square.top) +
        "\" width=\"" + Number(square.right - square.left) + "\" height=\"" + Number(square.bottom - square.top) +
        "\" rx=\"" + Number(square.radius) + "\"/></clipPath></defs>\n";
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& shape = shapes[i];
        std::string paint = " fill=\"" + Hex(shape.rgb) + "\"";
        if (shape.alpha < 1)
            paint += " fill-opacity=\"" + Number(shape.alpha) + "\"";
        if (int(i) == kClippedShape)
            paint += " clip-path=\"url(#sky)\"";
        if (const auto* r = std::get_if<RoundSquare>(&shape.form)) {
            svg += "  <rect x=\"" + Number(r->left) + "\" y=\"" + Number(r->top) + "\" width=\"" +
                Number(r->right - r->left) + "\" height=\"" + Number(r->bottom - r->top) + "\" rx=\"" +
                Number(r->radius) + "\"" + paint + "/>\n";
        } else if (const auto* d = std::get_if<Disc>(&shape.form)) {
            svg += "  <circle cx=\"" + Number(d->cx) + "\" cy=\"" + Number(d->cy) + "\" r=\"" + Number(d->r) + "\"" +
                paint + "/>\n";
        } else {
            std::string points;
            for (const auto& [x, y] : std::get<Points>(shape.form))
                points += (points.empty() ? "" : " ") + Number(x) + "," + Number(y);
            svg += "  <polygon points=\"" + points + "\"" + paint + "/>\n";
        }
    }
    return svg + "</svg>\n";
}

Canvas Draw(int size)
{
    // Every edge of the canvas is anti-aliased already.
    const int big = size;
    const float k = float(big) / kGrid;
    const std::vector<Shape> shapes = Shapes();
    Canvas canvas(big, big);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& shape = shapes[i];
        const kestrel::demo::Colour colour = Rgb(shape.rgb, shape.alpha);
        if (const auto* r = std::get_if<RoundSquare>(&shape.form)) {
            canvas.RoundRect(r->left * k, r->top * k, r->right * k, r->bottom * k, r->radius * k, colour);
        } else if (const auto* d = std::get_if<Disc>(&shape.form)) {
            if (int(i) == kClippedShape) {
                // Drawn alone and cut by the square's own coverage.
                const auto& square = std::get<RoundSquare>(shapes[0].form);
                Canvas mask(big, big);
                mask.RoundRect(square.left * k, square.top * k, square.right * k, square.bottom * k,
                    square.radius * k, Rgb(0xffffff));
                Canvas layer(big, big);
                layer.Circle(d->cx * k, d->cy * k, d->r * k, colour);
                for (int y = 0; y < big; ++y) {
                    for (int x = 0; x < big; ++x) {
                        kestrel::demo::Colour c = layer.At(x, y);
                        c.a *= mask.At(x, y).a;
                        layer.Set(x, y, c);
                    }
                }
                canvas.Draw(layer, 0, 0);
            } else {
                canvas.Circle(d->cx * k, d->cy * k, d->r * k, colour);
            }
        } else {
            Points scaled = std::get<Points>(shape.form);
            for (auto& [x, y] : scaled)
                x *= k, y *= k;
            canvas.Polygon(scaled, colour);
        }
    }
    return canvas;
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: kestrel-icon OUTDIR SIZE...\n", stderr);
        return 2;
    }
    try {
        const fs::path out = argv[1];
        fs::create_directories(out);
        Write(out / "kestrel.svg", Svg());
        for (int i = 2; i < argc; ++i) {
            const int size = std::stoi(argv[i]);
            if (size < 16 || size > 1024)
                throw std::runtime_error(std::string("a size from 16 to 1024, not ") + argv[i]);
            const std::vector<std::uint8_t> png = Draw(size).Png();
            Write(out / ("kestrel-" + std::to_string(size) + ".png"), std::string(png.begin(), png.end()));
        }
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "kestrel-icon: %s\n", failure.what());
        return 1;
    }
}
