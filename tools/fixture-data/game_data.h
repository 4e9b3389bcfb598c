// Small game data trees for end-to-end tests and for trying the engine before
// a game exists: the three archives or the
// development folders, a "SYSTEM" picture, iv.txt and a scenario.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::test {

// A file of the data or sound tree, by its member name ("select/selbg.png").
struct FixtureFile {
    std::u16string name;
    std::vector<std::uint8_t> bytes;
};

struct GameDataOptions {
    // The scenario (UTF-8 here, written in code page 932).
    std::string script = "\xE3\x81\x82\n\n"; // one text line, one page break
    // Folders script/data and script/sound (a development tree), or
    // script.saf and sound.saf.
    bool folders = true;
    bool systemArchive = true;
    bool systemPicture = true;
    // The "SYSTEM" picture's size; the engine needs at least 128 x 32 (the
    // wait icons' cells); the game's buttons, cursor and menu frame need
    // 656 x 364, the backlog's scroll bar 56 x 808.
    std::uint32_t systemWidth = 800;
    std::uint32_t systemHeight = 816;
    // config.xml and the pictures of the screens between runs (logo, title,
    // manual, album, replay, credits, backlog faces).
    bool screens = true;
    // iv.txt in UTF-8 (default: twenty jump lines J0 ... J19, no judge entries).
    std::optional<std::string> ivText;
    // More files beside the scripts (pictures) and in the sound tree.
    std::vector<FixtureFile> dataFiles;
    std::vector<FixtureFile> soundFiles;
};

// An RGBA picture as PNG: `fill` (0xAARRGGBB) everywhere, and `box` in its
// own colour over the rectangle [left, right) x [top, bottom).
struct PictureBox {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t colour = 0; // 0xAARRGGBB
};
std::vector<std::uint8_t> PicturePng(std::uint32_t width, std::uint32_t height, std::uint32_t fill,
    const std::vector<PictureBox>& boxes = {});

// A mono Ogg Vorbis sine tone.
std::vector<std::uint8_t> ToneOgg(double seconds, double frequency, int rate = 22050);

// The screens' pictures and config.xml (made once). The title's button
// column stands at (276, 300); the album has two pages (ABC and XYZ on the
// first, QQQ on the second), scene replay one page (scene SCENE_A), the
// credits two pictures; backlog faces are V (0) and W (1).
const std::vector<FixtureFile>& ScreenFiles();
// The colour of title button i (0-5), normal or lit, and of album page p's
// background (0xRRGGBB).
std::uint32_t TitleButtonColour(int button, bool lit);
std::uint32_t AlbumPageColour(int page);
std::uint32_t CreditColour(int picture);
inline constexpr std::int32_t kTitleMenuX = 276;
inline constexpr std::int32_t kTitleMenuY = 300;

// The sampler: pictures and sounds for every command, and a short scenario
// that uses them (pictures and their layers, characters, music, a voice,
// effects, a menu, the turn screen and an ending).
namespace sampler {

// Colours of the pictures (0xRRGGBB).
inline constexpr std::uint32_t kBaseColour = 0x204060;   // ABC0000, opaque
inline constexpr std::uint32_t kLayerRed = 0xFF0000;     // ABC1000: 100-300 square, alpha 128
inline constexpr std::uint32_t kLayerGreen = 0x00FF00;   // ABC0020: 200-400 square, opaque
inline constexpr std::uint32_t kWhitePicture = 0xFFFFFF; // XYZ0000
inline constexpr std::uint32_t kCharacterBackground = 0x303030; // H100000
inline constexpr std::uint32_t kBodyColour = 0xC08040;   // A001000: x 0-100, y 100-500 of 100 x 600
inline constexpr std::uint32_t kFaceColour = 0x40C0C0;   // A000020: x 20-80, y 120-180
inline constexpr std::uint32_t kOverlayFace = 0xE0E040;  // B000030: x 20-80, y 120-180
inline constexpr std::uint32_t kSelectBackground = 0x102030; // select/selbg

// The normal and highlighted colours of the turn-screen buttons ("AB", "A" ...).
std::uint32_t TurnButtonColour(std::u16string_view button, bool highlighted);

// The pictures above, turnbg and the turn-screen buttons (made once).
const std::vector<FixtureFile>& Pictures();
// bgm/SONG and bgm/OTHER (2 s), voice/V001 (1 s) and voice/V002 (0.5 s),
// se/CHIME (0.3 s) (made once).
const std::vector<FixtureFile>& Sounds();
// The whole sampler game.
GameDataOptions Game();

} // namespace sampler

// Writes the tree into `root` (created when missing).
void WriteGameData(const std::filesystem::path& root, const GameDataOptions& options = {});

} // namespace kestrel::test
