#include "fixture-data/game_data.h"

#include "archive/saf_writer.h"
#include "core/cp932.h"
#include "core/text.h"
#include "dxdraw/picture/picture_testing.h"
#include "sound/vorbis/ogg_testing.h"

#include <cmath>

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

void Put(DxDraw::testing::PngPicture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t argb)
{
    if (x >= picture.width || y >= picture.height)
        return;
    std::uint8_t* p = &picture.pixels[(std::size_t(y) * picture.width + x) * 4];
    p[0] = static_cast<std::uint8_t>(argb >> 16);
    p[1] = static_cast<std::uint8_t>(argb >> 8);
    p[2] = static_cast<std::uint8_t>(argb);
    p[3] = static_cast<std::uint8_t>(argb >> 24);
}

void FillBox(DxDraw::testing::PngPicture& picture, const PictureBox& box)
{
    for (std::uint32_t y = box.top; y < box.bottom; ++y) {
        for (std::uint32_t x = box.left; x < box.right; ++x)
            Put(picture, x, y, box.colour);
    }
}

DxDraw::testing::PngPicture NewPicture(std::uint32_t width, std::uint32_t height)
{
    DxDraw::testing::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colour = DxDraw::testing::PngColour::Rgba;
    picture.pixels.assign(std::size_t(width) * height * 4, 0);
    return picture;
}

// The shared artwork: a dark band on top; the second row of 16 x 16 cells
// holds the two wait icons, four frames each (a dot that moves round a
// ring); below them the message window's five buttons (48 x 24, each its
// own colour with a light edge) and the page wait's cursor (a yellow
// triangle at 240, 32); further down the frame of the menu of choices
// (72, 240 to 656, 364).
std::vector<std::uint8_t> SystemPicture(std::uint32_t width, std::uint32_t height)
{
    DxDraw::testing::PngPicture picture = NewPicture(width, height);
    FillBox(picture, {0, 0, width, 16, 0xFF1E2846});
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
                const std::uint32_t base = second ? 120 : 200;
                if (lit)
                    Put(picture, cell * 16 + x, 16 + y, 0xFFFFF000 | base);
                else if (ring)
                    Put(picture, cell * 16 + x, 16 + y, 0xC85A5A00 | (second ? 160 : 110));
            }
        }
    }
    const std::uint32_t buttonColours[5] = {0xFF3C78C8, 0xFFC83C3C, 0xFF3CC878, 0xFFC8A03C, 0xFF8C3CC8};
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::uint32_t left = i * 48;
        FillBox(picture, {left, 32, left + 48, 56, 0xFFDCDCDC});
        FillBox(picture, {left + 2, 34, left + 46, 54, buttonColours[i]});
    }
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16 - y; ++x) {
            if (x >= y)
                Put(picture, 240 + x, 32 + y, 0xFFFFDC28);
        }
    }
    FillBox(picture, {72, 240, 656, 364, 0xFFB4C8F0});
    FillBox(picture, {74, 242, 654, 362, 0xFF141E3C});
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

std::vector<std::uint8_t> PicturePng(std::uint32_t width, std::uint32_t height, std::uint32_t fill,
    const std::vector<PictureBox>& boxes)
{
    DxDraw::testing::PngPicture picture = NewPicture(width, height);
    FillBox(picture, {0, 0, width, height, fill});
    for (const PictureBox& box : boxes)
        FillBox(picture, box);
    return DxDraw::testing::EncodePngForTest(picture);
}

std::vector<std::uint8_t> ToneOgg(double seconds, double frequency, int rate)
{
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * frequency * double(i) / rate));
    return sound::testing::EncodeOggForTest(samples, 1, rate);
}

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
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> data{
        {u"_start.txt", Bytes(script)}, {u"iv.txt", Bytes(options.ivText ? Utf16ToCp932(Utf8ToUtf16(*options.ivText)) : iv)}};
    for (const FixtureFile& file : options.dataFiles)
        data.emplace_back(file.name, file.bytes);
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> sound;
    for (const FixtureFile& file : options.soundFiles)
        sound.emplace_back(file.name, file.bytes);
    if (options.folders) {
        for (const auto& [name, bytes] : data)
            WriteFile(root / "script" / "data" / fs::path(name), bytes);
        fs::create_directories(root / "script" / "sound");
        for (const auto& [name, bytes] : sound)
            WriteFile(root / "script" / "sound" / fs::path(name), bytes);
    } else {
        Pack(root / "script.saf", data);
        sound.emplace_back(u"readme.txt", Bytes("sound archive\n"));
        Pack(root / "sound.saf", sound);
    }
}

namespace sampler {

namespace {

constexpr std::uint32_t Opaque(std::uint32_t rgb)
{
    return 0xFF000000u | rgb;
}

std::vector<std::uint8_t> Screen(std::uint32_t rgb, const std::vector<PictureBox>& boxes = {})
{
    return PicturePng(800, 600, Opaque(rgb), boxes);
}

std::vector<std::uint8_t> Layer(const std::vector<PictureBox>& boxes)
{
    return PicturePng(800, 600, 0, boxes);
}

// A character picture: transparent, with one box.
std::vector<std::uint8_t> Character(PictureBox box)
{
    return PicturePng(100, 600, 0, {box});
}

} // namespace

std::uint32_t TurnButtonColour(std::u16string_view button, bool highlighted)
{
    const std::uint32_t base = button == u"AB" ? 0x602020
                               : button == u"CD" ? 0x206020
                               : button == u"A"  ? 0x202060
                               : button == u"B"  ? 0x606020
                               : button == u"C"  ? 0x206060
                                                 : 0x602060;
    return highlighted ? base + 0x808080 : base;
}

const std::vector<FixtureFile>& Pictures()
{
    static const std::vector<FixtureFile> pictures = [] {
        std::vector<FixtureFile> files{
            {u"ABC0000.png", Screen(kBaseColour)},
            {u"ABC1000.png", Layer({{100, 100, 300, 300, 0x80000000u | kLayerRed}})},
            {u"ABC0020.png", Layer({{200, 200, 400, 400, Opaque(kLayerGreen)}})},
            {u"XYZ0000.png", Screen(kWhitePicture)},
            {u"H100000.png", Screen(kCharacterBackground)},
            {u"A001000.png", Character({0, 100, 100, 500, Opaque(kBodyColour)})},
            {u"A000020.png", Character({20, 120, 80, 180, Opaque(kFaceColour)})},
            {u"B000030.png", Character({20, 120, 80, 180, Opaque(kOverlayFace)})},
            {u"select/selbg.png", Screen(kSelectBackground)},
            {u"turnbg.png", PicturePng(800, 600, 0x80000000, {{0, 260, 800, 340, 0xC0404040}})},
        };
        for (const std::u16string button : {u"AB", u"CD", u"A", u"B", u"C", u"D"}) {
            const std::uint32_t width = button.size() == 2 ? 356 : 170;
            for (const bool lit : {false, true}) {
                files.push_back({u"select/SEL_" + button + (lit ? u"_1.png" : u"_0.png"),
                    PicturePng(width, 300, Opaque(TurnButtonColour(button, lit)))});
            }
        }
        return files;
    }();
    return pictures;
}

const std::vector<FixtureFile>& Sounds()
{
    static const std::vector<FixtureFile> sounds{
        {u"bgm/SONG.ogg", ToneOgg(2.0, 330)},
        {u"bgm/OTHER.ogg", ToneOgg(2.0, 440)},
        {u"voice/V001.ogg", ToneOgg(1.0, 550)},
        {u"voice/V002.ogg", ToneOgg(0.5, 660)},
        {u"se/CHIME.ogg", ToneOgg(0.3, 880)},
    };
    return sounds;
}

// The scenario (UTF-8).
constexpr const char* kScript =
    ".WAV SONG\n"
    ".GRP ABC0000\n"
    "これは kestrel の見本です。絵と文字と音を順に試します。\n"
    "\n"
    ".GRP ABC1020\n"
    ".S1A CHIME\n"
    "重ねた絵：赤い半透明の四角と緑の四角が、青い地の上に重なります。\n"
    "\n"
    "@V001\n"
    "【案内】「声は文章と一緒に始まり、次へ進むと止まります。」\n"
    "\n"
    ".CHR A101020\n"
    ".CHL B000030\n"
    "立ち絵が二人並びました。\n"
    "\n"
    "どちらの道へ進みますか？\n"
    ".SEL LEFT 左の道\n"
    ".SEL RIGHT 右の道\n"
    "\n"
    ".LAB LEFT\n"
    "左の道を選びました。\n"
    ".JMP TURN\n"
    "\n"
    ".LAB RIGHT\n"
    ".PST A010 = 1\n"
    "右の道を選びました。\n"
    "\n"
    ".LAB TURN\n"
    ".SSL X\n"
    "\n"
    ".LAB J1\n"
    "\n.LAB J2\n"
    "\n.LAB J5\n"
    "\n.LAB J6\n"
    "\n.LAB J3\n"
    ".GRP WHITE\n"
    "ボタンを選ぶと、表に従って話が分かれます。\n"
    "\n"
    ".LAB J4\n"
    ".GRP XYZ0000\n"
    ".WAV OTHER\n"
    "見本はここまでです。\n"
    "\n"
    ".END1\n";

GameDataOptions Game()
{
    GameDataOptions options;
    options.script = kScript;
    options.dataFiles = Pictures();
    options.soundFiles = Sounds();
    return options;
}

} // namespace sampler

} // namespace kestrel::test
