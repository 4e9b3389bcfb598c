// kestrel-mkdemo: writes the demo game, every picture and sound made in code.
//
//   kestrel-mkdemo --source DIR --out DIR [--tree DIR] [--no-speech]
//
// --source holds scenario.txt, iv.txt and voices.txt (UTF-8). --out gets the
// release layout (system.saf, script.saf and sound.saf: version 6, scrambled
// index, egg-compressed where that makes a member smaller); --tree gets the
// same game as a development tree (script/data, script/sound, system.saf).
// The output depends only on the sources and on whether espeak-ng speaks the
// voices (--no-speech, or no espeak-ng on the PATH, murmurs them instead).
#include "archive/saf_writer.h"
#include "core/cp932.h"
#include "core/text.h"
#include "mkdemo/art.h"
#include "mkdemo/sound.h"
#include "kestrel_version.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrel::demo::DemoFile;

// The screens' layout; the names of its pictures are in art.cpp.
constexpr const char* kConfigXml = R"(<?xml version="1.0" encoding="Shift_JIS"?>
<config>
  <system>
    <name first="春日" last="陽太"/>
    <window caption="星見坂の夏"/>
    <title menu="276,300"/>
    <ending credit="3"/>
    <bgm mode="title" name="TITLE"/>
    <bgm mode="cgmode" name="ALBUM"/>
    <chr><pos name="A" x="150"/><pos name="B" x="450"/><pos name="*" x="300"/></chr>
    <chl><pos name="A" x="150"/><pos name="B" x="450"/><pos name="*" x="300"/></chl>
    <backlog><face chr="A" number="0"/><face chr="B" number="1"/></backlog>
  </system>
  <cgalbum width="140" height="105" thumbsize="150,110"
      exit="700,550,80,40,0,600,90,600" prev="20,550,80,40,180,600,270,600"
      next="600,550,80,40,360,600,450,600">
    <page>
      <cg pos="90,120" flag="STA">STA0000,STA1020</cg>
      <cg pos="330,120" flag="SKY">SKY0000,SKY0103</cg>
      <cg pos="570,120" flag="LIB">LIB000000,LIB000012</cg>
      <cg pos="90,300" flag="SEA">SEA0000</cg>
    </page>
    <page>
      <cg pos="90,120" flag="ROO">ROO0000</cg>
      <cg pos="330,120" flag="EVA">EVA0000</cg>
      <cg pos="570,120" flag="EVB">EVB0000</cg>
    </page>
  </cgalbum>
  <sceneplay width="140" height="105" thumbsize="150,110"
      exit="700,550,80,40,0,600,90,600" prev="20,550,80,40,180,600,270,600"
      next="600,550,80,40,360,600,450,600">
    <page>
      <cg pos="90,120" flag="SC_LIB"/>
      <cg pos="330,120" flag="SC_SKY"/>
      <cg pos="570,120" flag="SC_SEA"/>
    </page>
  </sceneplay>
</config>
)";

// Reads the whole file as raw bytes, so an empty file gives an empty vector; only a failure to
// open throws, and main turns that into exit status 1.
std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

// UTF-8 text in the game's code page; a character it cannot hold is an error.
std::vector<std::uint8_t> GameText(std::string_view utf8, const std::string& what)
{
    // Converts through UTF-16 into the code page and back again; any character that does not come
    // back unchanged counts as outside the code page.
    const std::u16string text = kestrel::Utf8ToUtf16(utf8);
    const std::string bytes = kestrel::Utf16ToCp932(text);
    if (kestrel::Cp932ToUtf16(bytes) != text)
        throw std::runtime_error(what + ": a character outside the game's code page");
    return {bytes.begin(), bytes.end()};
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // Creates the parent folders first, because member names such as those under script/data may
    // hold subfolders.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a failed write both end up here.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void Pack(const fs::path& out, const std::vector<DemoFile>& files)
{
    // The builder keeps the members in the order given; WriteTo reports a problem as error text,
    // which becomes an exception here so that main exits with status 1.
    kestrel::saf::WriterOptions options;
    options.version = 6;
    options.scramble = true;
    options.compression = kestrel::saf::Compression::Egg;
    kestrel::saf::SafBuilder builder(options);
    for (const DemoFile& file : files)
        builder.AddFile(file.name, file.bytes);
    if (const auto error = builder.WriteTo(out))
        throw std::runtime_error("cannot pack " + out.string() + ": " + *error);
}

// Each member's name is taken as a path relative to the folder, so a name with slashes lands in a
// subfolder.
void WriteTree(const fs::path& folder, const std::vector<DemoFile>& files)
{
    for (const DemoFile& file : files)
        WriteFile(folder / fs::path(file.name), file.bytes);
}

constexpr const char* kUsage =
    "usage: kestrel-mkdemo --source DIR --out DIR [--tree DIR] [--no-speech]\n"
    "       kestrel-mkdemo --help | --version\n";

constexpr const char* kHelp =
    "kestrel-mkdemo - write the demo game, every picture and sound made in code\n"
    "\n"
    "Options:\n"
    "  --source DIR   the folder with scenario.txt, iv.txt and voices.txt (UTF-8).\n"
    "  --out DIR      write the game as released: system.saf, script.saf and sound.saf.\n"
    "  --tree DIR     also write it as a development tree: script/data, script/sound\n"
    "                 and system.saf.\n"
    "  --no-speech    murmur the voices instead of speaking them with espeak-ng (also\n"
    "                 done when espeak-ng is not on the PATH).\n"
    "  --help         print this text.\n"
    "  --version      print the version.\n"
    "\n"
    "The output depends only on the sources and on whether the voices are spoken.\n"
    "\n"
    "Exit status: 0 on success, 1 when the game could not be written, 2 on a usage error.\n";

// Status 2 marks a usage error, as the help text says; the message goes to stderr so stdout stays
// empty.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path source, out, tree;
    bool speech = true;
    // Arguments are read left to right: --help and --version return at once, even if a bad
    // argument follows; a repeated option keeps its last value; an unknown argument, or a value
    // option with nothing after it, ends in Usage.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("kestrel-mkdemo " KESTREL_VERSION_TEXT);
            return 0;
        }
        // The chained conditional picks the path to assign; for example, "--tree build" sets tree
        // to build and skips past the value.
        if ((arg == "--source" || arg == "--out" || arg == "--tree") && i + 1 < argc) {
            (arg == "--source" ? source : arg == "--out" ? out : tree) = argv[++i];
        } else if (arg == "--no-speech") {
            speech = false;
        } else {
            return Usage();
        }
    }
    // --tree is optional, but --source and --out are both required.
    if (source.empty() || out.empty())
        return Usage();

    try {
        const auto started = std::chrono::steady_clock::now();
        const std::vector<std::uint8_t> scenario = ReadFile(source / "scenario.txt");
        const std::vector<std::uint8_t> iv = ReadFile(source / "iv.txt");
        // An empty speaker string means the voices are murmured; the summary line reads it the
        // same way.
        const std::string speaker = speech ? kestrel::demo::FindSpeech() : std::string();

        // The scenario becomes the member _start.txt; all three texts go through GameText, so a
        // character outside the code page stops the run before anything is packed.
        std::vector<DemoFile> data{
            {u"_start.txt", GameText({reinterpret_cast<const char*>(scenario.data()), scenario.size()}, "scenario.txt")},
            {u"iv.txt", GameText({reinterpret_cast<const char*>(iv.data()), iv.size()}, "iv.txt")},
            {u"config.xml", GameText(kConfigXml, "config.xml")},
        };
        for (DemoFile& picture : kestrel::demo::DataPictures())
            data.push_back(std::move(picture));
        // The voices are spoken into the output folder, one file at a time.
        fs::create_directories(out);
        // The output folder is passed in as the place where voices are spoken, which is why it was
        // created above.
        const std::vector<DemoFile> sound =
            kestrel::demo::SoundFiles(kestrel::demo::ReadVoiceTable(source / "voices.txt"), speaker, out);
        std::vector<DemoFile> system{kestrel::demo::SystemPicture()};
        for (DemoFile& wave : kestrel::demo::SystemSounds())
            system.push_back(std::move(wave));

        fs::create_directories(out);
        // The three archives are built from the lists gathered above, so their contents do not
        // depend on the order of these calls.
        Pack(out / "system.saf", system);
        Pack(out / "script.saf", data);
        Pack(out / "sound.saf", sound);
        // The old script folder is removed first, so members left over from an earlier run cannot
        // remain beside the new ones; system.saf is copied from the packed archive rather than
        // written out as a tree.
        if (!tree.empty()) {
            fs::remove_all(tree / "script");
            WriteTree(tree / "script" / "data", data);
            WriteTree(tree / "script" / "sound", sound);
            fs::copy_file(out / "system.saf", tree / "system.saf", fs::copy_options::overwrite_existing);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // %zu matches the size_t counts; the seconds are wall-clock time measured from just before
        // the sources were read.
        std::printf("mkdemo: %zu data, %zu sound and %zu system members in %.1f s (voices: %s)\n", data.size(),
            sound.size(), system.size(), seconds, speaker.empty() ? "murmured" : "espeak-ng");
        return 0;
    } catch (const std::exception& failure) {
        // Any exception from reading, converting, speaking, packing or copying ends here with its
        // message and exit status 1.
        std::fprintf(stderr, "mkdemo: %s\n", failure.what());
        return 1;
    }
}
