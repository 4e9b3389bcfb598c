// kestrel.ini with any bytes: the reader, every lookup the settings make, an
// update, and the text written back. Written back and read again, a file
// says the same; an updated key reads back as it was written.
#include "quiet.h"
#include "shell/ini_file.h"
#include "shell/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

// A settings file is small; larger inputs only repeat lines.
constexpr std::size_t kMaxInput = 16 * 1024;

const std::filesystem::path& File()
{
    static const std::filesystem::path file = [] {
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("kestrel_ini_fuzz_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        // Removed at exit through a copy that outlives every static.
        static const auto* kept = new std::filesystem::path(folder);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*kept, ignored);
        });
        return folder / "kestrel.ini";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    fuzz::QuietReports();
    if (size > kMaxInput)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Every key of the settings, as the program reads them at start.
    if (std::FILE* out = std::fopen(File().c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        AppSettings settings;
        SettingsFile state = SettingsFile::Missing;
        LoadSettings(File(), settings, &state);
        if (state == SettingsFile::Missing)
            __builtin_trap();
        if (settings.StreamSize < kMinStreamSize || settings.StreamSize > kMaxStreamSize)
            __builtin_trap();
        if (settings.FontNameView().empty() || settings.FontNameView().size() >= settings.FontName.size())
            __builtin_trap();
    }

    IniFile ini;
    if (ini.Parse(text) != IniFile::LoadResult::Loaded)
        return 0;
    // The text as written reads back as the same text.
    const std::string written = ini.Text();
    IniFile again;
    if (again.Parse(written) != IniFile::LoadResult::Loaded || again.Text() != written)
        __builtin_trap();
    // An update keeps the rest and reads back.
    ini.SetString(kSettingsSection, u"MainVolume", u"42");
    ini.SetString(u"engine", u"Scale", u"integer");
    if (ini.GetString(kSettingsSection, u"MainVolume", u"") != u"42" ||
        ini.GetString(u"engine", u"Scale", u"") != u"integer" || !ini.Has(u"KESTREL", u"mainvolume"))
        __builtin_trap();
    IniFile updated;
    if (updated.Parse(ini.Text()) != IniFile::LoadResult::Loaded ||
        updated.GetString(kSettingsSection, u"MainVolume", u"") != u"42")
        __builtin_trap();
    return 0;
}
