// Small game data trees for end-to-end tests and for trying the engine before
// a game exists: the three archives or the
// development folders, a "SYSTEM" picture, iv.txt and a scenario.
#pragma once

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
};

// Writes the tree into `root` (created when missing).
void WriteGameData(const std::filesystem::path& root, const GameDataOptions& options = {});

} // namespace kestrel::test
