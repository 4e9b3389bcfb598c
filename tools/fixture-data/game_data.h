// Small game data trees for end-to-end tests and for trying the engine before
// a game exists: the three archives or the
// development folders, a "SYSTEM" picture, iv.txt and a scenario.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
    // 656 x 364.
    std::uint32_t systemWidth = 800;
    std::uint32_t systemHeight = 400;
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

// Writes the tree into `root` (created when missing).
void WriteGameData(const std::filesystem::path& root, const GameDataOptions& options = {});

} // namespace kestrel::test
