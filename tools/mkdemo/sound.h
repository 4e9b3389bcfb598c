// Every sound of the demo game, made in code: music loops synthesised from
// chord progressions, effects from shaped noise and bells, voices spoken by
// espeak-ng when it is installed (a murmured tone otherwise), and the
// WAVE one-shots of the system archive.
#pragma once

#include "mkdemo/art.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::demo {

struct VoiceLine {
    std::u16string name;   // "A0001"
    std::string reading;   // kana, UTF-8
};

// The voice table: NAME, a tab, the reading; '#' starts a comment line.
std::vector<VoiceLine> ReadVoiceTable(const std::filesystem::path& file);

// bgm/, se/ and voice/ members of the sound tree. `speech` is the espeak-ng
// program to use, or empty for the murmured stand-in; its files are written
// into `scratch` and removed.
std::vector<DemoFile> SoundFiles(const std::vector<VoiceLine>& voices, const std::string& speech,
    const std::filesystem::path& scratch);
// "SUBMIT.WAV" and "CANCEL.WAV" for system.saf.
std::vector<DemoFile> SystemSounds();

// The espeak-ng program on the PATH, or empty.
std::string FindSpeech();

} // namespace kestrel::demo
