// Small game data trees for end-to-end tests and for trying the engine before
// a game exists: the three archives or the
// development folders, a "SYSTEM" picture, iv.txt and a scenario.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrel::test {

struct GameDataOptions {
    // The scenario (UTF-8 here, written in code page 932).
    std::string script = "\xE3\x81\x82\n\n"; // one text line, one page break
    // Folders script/data and script/sound (a development tree), or
    // script.saf and sound.saf.
    bool folders = true;
    bool systemArchive = true;
    bool systemPicture = true;
    // The "SYSTEM" picture's size; the engine needs at least 128 x 32 (the
    // wait icons' cells).
    std::uint32_t systemWidth = 256;
    std::uint32_t systemHeight = 64;
};

// Writes the tree into `root` (created when missing).
void WriteGameData(const std::filesystem::path& root, const GameDataOptions& options = {});

} // namespace kestrel::test
