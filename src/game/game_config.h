// config.xml, read and checked once at start: the default hero names, the
// title's button column, the ending credits, the title and album music, the
// character position tables, the CG album's and scene replay's pages, and
// the backlog's faces. Every key the screens use is checked here, so that a
// missing one is reported at start, naming the file and the key, and never
// found missing inside a screen.
#pragma once

#include "archive/archive.h"
#include "game/game_state.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace TextScript {

inline constexpr std::u16string_view kConfigFile = u"config.xml";

// A button of the album screens: where it stands and its two cells on the page picture.
struct PageButton {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t normalLeft = 0, normalTop = 0, litLeft = 0, litTop = 0;
};

struct AlbumEntry {
    std::int32_t x = 0, y = 0;
    std::u16string flag;     // album prefix, or scene label
    std::u16string pictures; // comma-separated (album only)
};

struct AlbumLayout {
    std::int32_t width = 140;
    std::int32_t height = 105;
    std::int32_t litOffset = 0; // x of the highlighted column on the thumbnail sheet
    std::int32_t pitch = 0;     // between thumbnail rows
    PageButton exit, prev, next;
    std::vector<std::vector<AlbumEntry>> pages;
};

struct BacklogFace {
    char16_t key = 0;
    std::int32_t number = 0;
};

struct GameConfig {
    std::u16string firstName;
    std::u16string lastName;
    std::int32_t menuX = 0;
    std::int32_t menuY = 0;
    std::int32_t creditCount = 0;
    std::u16string titleMusic; // empty: none
    std::u16string albumMusic;
    PositionTable chrPositions;
    PositionTable chlPositions;
    AlbumLayout album;
    AlbumLayout scenes;
    std::vector<BacklogFace> faces;
    // The window's caption (system/window caption="..."), a key of this
    // engine's own; empty keeps the engine's "Marblegate".
    std::u16string windowCaption;
};

// Parses and checks the document; throws kestrel::ExceptionHandle naming
// the file and what is missing or unreadable.
GameConfig ParseGameConfig(std::span<const std::uint8_t> bytes);
// The member config.xml of the data archive.
GameConfig ReadGameConfig(kestrel::IArchive& data);

// Every picture the screens of this configuration load, by base name (for
// checks of a data folder).
std::vector<std::u16string> ConfigPictures(const GameConfig& config);

} // namespace TextScript
