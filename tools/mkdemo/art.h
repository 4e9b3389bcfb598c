// Every picture of the demo game, drawn in code: backgrounds and their
// layers, the two characters, event pictures, the title sheet with its
// buttons, the manual, the album and replay pages with their thumbnail
// sheets, backlog faces, the turn screen, the credits, the logo and the
// shared "SYSTEM" picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::demo {

struct DemoFile {
    std::u16string name; // member name, "bgm/DAILY.ogg"
    std::vector<std::uint8_t> bytes;
};

// The pictures of the data tree (script.saf), with their file names.
std::vector<DemoFile> DataPictures();
// "SYSTEM.png" for system.saf.
DemoFile SystemPicture();

} // namespace kestrel::demo
