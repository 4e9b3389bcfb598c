#include "fixture-data/game_data.h"

#include "archive/saf_writer.h"
#include "core/cp932.h"
#include "core/text.h"
#include "dxdraw/picture/picture_testing.h"

#include <fstream>
#include <stdexcept>

namespace kestrel::test {

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
        static_cast<std::streamsize>(bytes.size()));
}

// The shared artwork: a dark sheet whose second row of 16 x 16 cells holds
// the two wait icons, four frames each: a dot that moves round a ring.
std::vector<std::uint8_t> SystemPicture(std::uint32_t width, std::uint32_t height)
{
    DxDraw::testing::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = DxDraw::testing::PngColour::Rgba;
    picture.pixels.assign(std::size_t(width) * height * 4, 0);
    auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        if (x >= width || y >= height)
            return;
        std::uint8_t* p = &picture.pixels[(std::size_t(y) * width + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    };
    for (std::uint32_t y = 0; y < 16 && y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            put(x, y, 30, 40, 70, 255);
    }
    for (std::uint32_t cell = 0; cell < 8; ++cell) {
        const std::uint32_t frame = cell % 4;
        const bool second = cell >= 4;
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                const int dx = int(x) - 8, dy = int(y) - 8;
                const int d2 = dx * dx + dy * dy;
                const bool ring = d2 >= 16 && d2 <= 36;
                // The lit quarter turns with the frame.
                const int quarter = (dx >= 0 ? (dy < 0 ? 0 : 1) : (dy >= 0 ? 2 : 3));
                const bool lit = ring && quarter == int(frame);
                const std::uint8_t base = second ? 120 : 200;
                if (lit)
                    put(cell * 16 + x, 16 + y, 255, 240, base, 255);
                else if (ring)
                    put(cell * 16 + x, 16 + y, 90, 90, second ? 160 : 110, 200);
            }
        }
    }
    return DxDraw::testing::EncodePngForTest(picture);
}

void Pack(const fs::path& out, const std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>>& files)
{
    saf::SafBuilder builder(saf::WriterOptions{});
    for (const auto& [name, bytes] : files)
        builder.AddFile(name, bytes);
    if (const auto error = builder.WriteTo(out))
        throw std::runtime_error("cannot pack " + out.string() + ": " + *error);
}

} // namespace

void WriteGameData(const fs::path& root, const GameDataOptions& options)
{
    fs::create_directories(root);
    std::string iv;
    for (int i = 0; i < 20; ++i)
        iv += "J" + std::to_string(i) + "\n";
    const std::string script = Utf16ToCp932(Utf8ToUtf16(options.script));

    if (options.systemArchive) {
        std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> system;
        if (options.systemPicture)
            system.emplace_back(u"SYSTEM.png", SystemPicture(options.systemWidth, options.systemHeight));
        system.emplace_back(u"readme.txt", Bytes("system archive\n"));
        Pack(root / "system.saf", system);
    }
    if (options.folders) {
        WriteFile(root / "script" / "data" / "_start.txt", Bytes(script));
        WriteFile(root / "script" / "data" / "iv.txt", Bytes(iv));
        fs::create_directories(root / "script" / "sound");
    } else {
        Pack(root / "script.saf", {{u"_start.txt", Bytes(script)}, {u"iv.txt", Bytes(iv)}});
        Pack(root / "sound.saf", {{u"readme.txt", Bytes("sound archive\n")}});
    }
}

} // namespace kestrel::test
