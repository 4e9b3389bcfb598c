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

// A 32 x 16 picture of two colours.
std::vector<std::uint8_t> SystemPicture()
{
    DxDraw::testing::PngPicture picture;
    picture.width = 32;
    picture.height = 16;
    picture.colour = DxDraw::testing::PngColour::Rgb;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const bool left = x < 16;
            picture.pixels.push_back(left ? 200 : 20);
            picture.pixels.push_back(left ? 40 : 120);
            picture.pixels.push_back(left ? 40 : 220);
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
            system.emplace_back(u"SYSTEM.png", SystemPicture());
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
