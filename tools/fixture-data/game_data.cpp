/*
 * Generates test game data: PNG pictures drawn from coloured boxes, OGG sine tones, a CP932
 * config.xml and script, and a sample scenario. WriteGameData collects a script, iv.txt, the
 * optional screen files and the caller's data and sound files, then writes them either as folders
 * under script/ or as .saf archives, with an optional system.saf. The file sets (ScreenFiles,
 * sampler::Pictures, sampler::Sounds) are built once into function-local statics and copied into
 * each call's lists. The colour functions are defined here and also fix the colours of the drawn
 * pictures, so code that checks pixels can work out the colours it expects.
 */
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

// Copies the characters byte for byte with no conversion; callers convert text to CP932 first
// where it is needed.
std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Creates the missing parent folders first, then writes the bytes unchanged, replacing any file
// already at the path.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
        static_cast<std::streamsize>(bytes.size()));
}

// argb is 0xAARRGGBB, stored as bytes R, G, B, A in rows from the top. For example, 0xFF1E2846
// becomes 1E 28 46 FF. Pixels outside the picture are skipped, so a box may reach past the edges.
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

// Right and bottom are excluded: {0, 0, width, 16} fills rows 0 to 15.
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
    // Every pixel starts at zero, which is transparent black.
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
    // Cells 0 to 3 are the frames of the first icon and cells 4 to 7 those of the second, across
    // rows 16 to 31.
    for (std::uint32_t cell = 0; cell < 8; ++cell) {
        const std::uint32_t frame = cell % 4;
        const bool second = cell >= 4;
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                const int dx = int(x) - 8, dy = int(y) - 8;
                const int d2 = dx * dx + dy * dy;
                // The squared distance from the cell centre (8, 8) lies between 16 and 36, so the
                // ring runs from radius 4 to radius 6.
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
        // Each button is a 48 x 24 light box with a coloured box inset by 2 pixels, leaving a
        // 2-pixel edge. Button 4 covers x 192 to 239, so the cursor starts just to its right.
        FillBox(picture, {left + 2, 34, left + 46, 54, buttonColours[i]});
    }
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16 - y; ++x) {
            // Row y is filled from x = y to x = 15 - y: row 0 is 16 pixels wide, row 7 only x 7
            // and 8, and rows 8 and below are empty. The result is a triangle 16 wide and 8 tall,
            // pointing down.
            if (x >= y)
                Put(picture, 240 + x, 32 + y, 0xFFFFDC28);
        }
    }
    FillBox(picture, {72, 240, 656, 364, 0xFFB4C8F0});
    // The inner box is inset by 2, leaving a 2-pixel light frame.
    FillBox(picture, {74, 242, 654, 362, 0xFF141E3C});
    // The backlog's scroll track and thumb.
    FillBox(picture, {0, 240, 32, 808, 0xFF505A78});
    FillBox(picture, {8, 260, 24, 788, 0xFF283040});
    FillBox(picture, {32, 240, 56, 272, 0xFFE6E6F0});
    return DxDraw::testing::EncodePngForTest(picture);
}

// config.xml as the fixture's screens expect it.
constexpr const char* kConfigXml =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
    "<config>\n"
    "  <system>\n"
    "    <name first=\"相沢\" last=\"ユウ\"/>\n"
    "    <title menu=\"276,300\"/>\n"
    "    <ending credit=\"2\"/>\n"
    "    <bgm mode=\"title\" name=\"OTHER\"/>\n"
    "    <bgm mode=\"cgmode\" name=\"SONG\"/>\n"
    "    <chr><pos name=\"A\" x=\"300\"/><pos name=\"*\" x=\"50\"/></chr>\n"
    "    <chl><pos name=\"b\" x=\"500\"/></chl>\n"
    "    <backlog><face chr=\"v\" number=\"0\"/><face chr=\"W\" number=\"1\"/></backlog>\n"
    "  </system>\n"
    "  <cgalbum width=\"140\" height=\"105\" thumbsize=\"150,110\"\n"
    "      exit=\"700,550,80,40,0,600,90,600\" prev=\"20,550,80,40,180,600,270,600\"\n"
    "      next=\"600,550,80,40,360,600,450,600\">\n"
    "    <page>\n"
    "      <cg pos=\"40,40\" flag=\"ABC\">ABC1020,ABC0000</cg>\n"
    "      <cg pos=\"200,40\" flag=\"XYZ\">XYZ0000</cg>\n"
    "    </page>\n"
    "    <page>\n"
    "      <cg pos=\"40,40\" flag=\"QQQ\">QQQ0000</cg>\n"
    "    </page>\n"
    "  </cgalbum>\n"
    "  <sceneplay width=\"140\" height=\"105\" thumbsize=\"150,110\"\n"
    "      exit=\"700,550,80,40,0,600,90,600\" prev=\"20,550,80,40,180,600,270,600\"\n"
    "      next=\"600,550,80,40,360,600,450,600\">\n"
    "    <page>\n"
    "      <cg pos=\"40,40\" flag=\"SCENE_A\"/>\n"
    "    </page>\n"
    "  </sceneplay>\n"
    "</config>\n";

// A page of the album or replay: its background, and below it the cells of
// its three buttons (exit, prev, next; normal then lit).
std::vector<std::uint8_t> AlbumPage(std::uint32_t background)
{
    // The picture is 800 x 640: the background fills the top 600 rows and the strip below holds
    // the button cells. Button b has its normal cell at x b*180 and its lit cell at b*180 + 90, so
    // exit uses 0 and 90, prev 180 and 270, and next 360 and 450. These match the last four
    // numbers of the exit, prev and next attributes in kConfigXml.
    std::vector<PictureBox> boxes{{0, 0, 800, 600, 0xFF000000u | background}};
    const std::uint32_t colours[3] = {0xFFC04040, 0xFF40C040, 0xFF4040C0};
    for (std::uint32_t b = 0; b < 3; ++b) {
        boxes.push_back({b * 180, 600, b * 180 + 80, 640, colours[b]});
        // ORing with 0xFF808080 lightens the colour: 0xFFC04040 becomes 0xFFC0C0C0.
        boxes.push_back({b * 180 + 90, 600, b * 180 + 170, 640, colours[b] | 0xFF808080});
    }
    return PicturePng(800, 640, 0xFF000000, boxes);
}

// A thumbnail sheet: rows of 110 pixels, the normal column at 0 and the lit
// one at 150; row `rows` is the placeholder.
std::vector<std::uint8_t> ThumbnailSheet(std::uint32_t rows)
{
    std::vector<PictureBox> boxes;
    for (std::uint32_t row = 0; row <= rows; ++row) {
        // The rows get greys 0x60, 0x90, 0xC0 and so on, while the placeholder row is darker at
        // 0x30. The 140 x 105 cells and the 150 and 110 steps match the width, height and
        // thumbsize values in kConfigXml.
        const std::uint32_t grey = row == rows ? 0x30 : 0x60 + 0x30 * row;
        const std::uint32_t colour = 0xFF000000u | (grey << 16) | (grey << 8) | 0x80;
        boxes.push_back({0, row * 110, 140, row * 110 + 105, colour});
        boxes.push_back({150, row * 110, 290, row * 110 + 105, colour | 0xFF808080});
    }
    return PicturePng(290, (rows + 1) * 110, 0, boxes);
}

std::vector<std::uint8_t> TitleSheet()
{
    std::vector<PictureBox> boxes{{0, 0, 800, 600, 0xFF182840}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        // The six normal buttons start at row 608, 48 apart. The lit ones start at 896, which is
        // 608 + 6 * 48. The last lit button ends at 936 + 240 = 1176, the height of the sheet.
        boxes.push_back({0, 608 + 48 * i, 248, 648 + 48 * i, 0xFF000000u | TitleButtonColour(int(i), false)});
        boxes.push_back({0, 896 + 48 * i, 248, 936 + 48 * i, 0xFF000000u | TitleButtonColour(int(i), true)});
    }
    // The submenus' buttons: settings in the second column, extras in the third.
    for (const std::uint32_t left : {256u, 512u}) {
        for (const std::uint32_t row : {0u, 1u, 2u, 5u}) {
            // Only rows 0, 1, 2 and 5 are drawn. Each row lightens the shade by 0x080808, and the
            // lit cell ORs in 0x808080.
            const std::uint32_t shade = (left == 256 ? 0x704020 : 0x207040) + row * 0x080808;
            boxes.push_back({left, 608 + 48 * row, left + 248, 648 + 48 * row, 0xFF000000u | shade});
            boxes.push_back({left, 896 + 48 * row, left + 248, 936 + 48 * row, 0xFF808080u | shade});
        }
    }
    return PicturePng(800, 1176, 0, boxes);
}

void Pack(const fs::path& out, const std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>>& files)
{
    saf::SafBuilder builder(saf::WriterOptions{});
    for (const auto& [name, bytes] : files)
        builder.AddFile(name, bytes);
    // WriteTo returns an error message on failure, and it is turned into an exception naming the
    // archive.
    if (const auto error = builder.WriteTo(out))
        throw std::runtime_error("cannot pack " + out.string() + ": " + *error);
}

} // namespace

std::vector<std::uint8_t> PicturePng(std::uint32_t width, std::uint32_t height, std::uint32_t fill,
    const std::vector<PictureBox>& boxes)
{
    DxDraw::testing::PngPicture picture = NewPicture(width, height);
    // The fill is painted first and then the boxes in order, so a later box covers an earlier one
    // where they overlap.
    FillBox(picture, {0, 0, width, height, fill});
    for (const PictureBox& box : boxes)
        FillBox(picture, box);
    return DxDraw::testing::EncodePngForTest(picture);
}

std::vector<std::uint8_t> ToneOgg(double seconds, double frequency, int rate)
{
    // seconds * rate is cut down to whole samples. The samples are mono, with an amplitude of 8000
    // on the 16-bit scale.
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * frequency * double(i) / rate));
    return sound::testing::EncodeOggForTest(samples, 1, rate);
}

std::uint32_t TitleButtonColour(int button, bool lit)
{
    // Returns RGB only, and callers add the alpha. Button 0 is 0x303060 and button 1 is 0x403870;
    // lit ORs in 0x808080, so button 0 lit is 0xB0B0E0.
    const std::uint32_t base = 0x303060 + static_cast<std::uint32_t>(button) * 0x100810;
    return lit ? base | 0x808080 : base;
}

std::uint32_t AlbumPageColour(int page)
{
    // Page 0 is 0x204020 and page 1 is 0x404020.
    return 0x204020 + static_cast<std::uint32_t>(page) * 0x200000;
}

std::uint32_t CreditColour(int picture)
{
    // It is called with 1 and 2 for ed01 and ed02: picture 1 gives 0x603060.
    return 0x402060 + static_cast<std::uint32_t>(picture) * 0x201000;
}

const std::vector<FixtureFile>& ScreenFiles()
{
    // The list is built on the first call only; every later call returns the same vector.
    static const std::vector<FixtureFile> files = [] {
        std::vector<FixtureFile> out{
            {u"config.xml", Bytes(Utf16ToCp932(Utf8ToUtf16(kConfigXml)))},
            {u"brand.png", PicturePng(800, 600, 0xFFF0F0E8, {{300, 260, 500, 340, 0xFF304070}})},
            {u"title/title.png", TitleSheet()},
            {u"title/rm_parts.png",
                PicturePng(106, 162, 0, {{0, 0, 50, 50, 0xFF40A040}, {56, 0, 106, 50, 0xFFA0F0A0},
                                            {0, 56, 50, 106, 0xFF4040A0}, {56, 56, 106, 106, 0xFFA0A0F0},
                                            {0, 112, 50, 162, 0xFFA04040}, {56, 112, 106, 162, 0xFFF0A0A0}})},
            {u"title/cg_thumb1.png", ThumbnailSheet(3)},
            {u"title/s_thumb1.png", ThumbnailSheet(1)},
            {u"title/backlogface.png", PicturePng(96, 48, 0, {{4, 4, 44, 44, 0xFFE0A060}, {52, 4, 92, 44, 0xFF60A0E0}})},
        };
        for (int i = 1; i <= 4; ++i) {
            const std::string name = "title/rm_base" + std::to_string(i) + ".png";
            // rm_base1 to rm_base4 are plain screens in greys 0x202020 times i.
            out.push_back({Utf8ToUtf16(name), PicturePng(800, 600, 0xFF000000u | (0x202020u * std::uint32_t(i)))});
        }
        for (int p = 1; p <= 2; ++p)
            out.push_back({Utf8ToUtf16("title/cg_p" + std::to_string(p) + ".png"), AlbumPage(AlbumPageColour(p - 1))});
        // The replay has one page, matching the single <page> element of sceneplay.
        out.push_back({u"title/s_p1.png", AlbumPage(0x402020)});
        for (int i = 1; i <= 2; ++i) {
            const std::string name = "ed0" + std::to_string(i) + ".png";
            out.push_back({Utf8ToUtf16(name), PicturePng(800, 600, 0xFF000000u | CreditColour(i))});
        }
        return out;
    }();
    return files;
}

void WriteGameData(const fs::path& root, const GameDataOptions& options)
{
    fs::create_directories(root);
    std::string iv;
    // The default iv.txt holds 20 lines, "J0" to "J19", each ending in a line break. It is used
    // unless options.ivText is set.
    for (int i = 0; i < 20; ++i)
        iv += "J" + std::to_string(i) + "\n";
    const std::string script = Utf16ToCp932(Utf8ToUtf16(options.script));

    if (options.systemArchive) {
        std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> system;
        if (options.systemPicture)
            system.emplace_back(u"SYSTEM.png", SystemPicture(options.systemWidth, options.systemHeight));
        // readme.txt is always added, so the archive is not empty even when there is no picture.
        system.emplace_back(u"readme.txt", Bytes("system archive\n"));
        Pack(root / "system.saf", system);
    }
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> data{
        {u"_start.txt", Bytes(script)}, {u"iv.txt", Bytes(options.ivText ? Utf16ToCp932(Utf8ToUtf16(*options.ivText)) : iv)}};
    if (options.screens) {
        for (const FixtureFile& file : ScreenFiles())
            data.emplace_back(file.name, file.bytes);
    }
    // Files of the options replace the screens' files of the same name.
    for (const FixtureFile& file : options.dataFiles) {
        // An entry with the same name, whether a screen file, _start.txt or iv.txt, is removed
        // before the new one is appended at the end.
        std::erase_if(data, [&](const auto& entry) { return entry.first == file.name; });
        data.emplace_back(file.name, file.bytes);
    }
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> sound;
    for (const FixtureFile& file : options.soundFiles)
        sound.emplace_back(file.name, file.bytes);
    if (options.folders) {
        for (const auto& [name, bytes] : data)
            WriteFile(root / "script" / "data" / fs::path(name), bytes);
        // The sound folder is created even when there are no sound files.
        fs::create_directories(root / "script" / "sound");
        for (const auto& [name, bytes] : sound)
            WriteFile(root / "script" / "sound" / fs::path(name), bytes);
    } else {
        Pack(root / "script.saf", data);
        // The archive form adds a readme.txt to the sound files, so sound.saf is never empty; the
        // folder form adds none.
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
    // A character is 100 x 600 and transparent, with only its one box drawn.
    return PicturePng(100, 600, 0, {box});
}

} // namespace

std::uint32_t TurnButtonColour(std::u16string_view button, bool highlighted)
{
    // Any name not listed, such as "D", gets 0x602060.
    const std::uint32_t base = button == u"AB" ? 0x602020
                               : button == u"CD" ? 0x206020
                               : button == u"A"  ? 0x202060
                               : button == u"B"  ? 0x606020
                               : button == u"C"  ? 0x206060
                                                 : 0x602060;
    // Adding 0x808080 cannot carry from one colour part into the next, because no part of a base
    // colour is above 0x60.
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
            // The two-letter buttons are 356 wide and the one-letter buttons 170. Each button has
            // an _0 normal file and an _1 lit file.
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
    // Built once, the first time the function is called.
    static const std::vector<FixtureFile> sounds{
        {u"bgm/SONG.ogg", ToneOgg(2.0, 330)},
        {u"bgm/OTHER.ogg", ToneOgg(2.0, 440)},
        {u"voice/V001.ogg", ToneOgg(1.0, 550)},
        {u"voice/V002.ogg", ToneOgg(0.5, 660)},
        {u"se/CHIME.ogg", ToneOgg(0.3, 880)},
        // The sound settings' test sounds.
        {u"voice/V_TEST.ogg", ToneOgg(0.5, 770)},
        {u"se/INS02.ogg", ToneOgg(0.3, 990)},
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
    ".LAB SCENE_A\n"
    ".SFS SCENE_A\n"
    ".CHR A101020\n"
    ".CHL B000030\n"
    "立ち絵が二人並びました。この場面は、タイトルのおまけから何度でも見られます。\n"
    "\n"
    ".SED\n"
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
    // The pictures become data files and the tones become sound files; every other option keeps
    // the default of GameDataOptions.
    options.dataFiles = Pictures();
    options.soundFiles = Sounds();
    return options;
}

} // namespace sampler

} // namespace kestrel::test
