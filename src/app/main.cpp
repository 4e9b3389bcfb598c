// The process entry: picks the platform (the window, or --headless), sets it
// up from the engine's options and runs the program.
#include "app/program.h"
#include "core/text.h"
#include "dxdraw/font/face_resolver.h"
#include "dxdraw/picture/frame_png.h"
#include "platform/headless/headless_platform.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/command_line.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A headless run without --frames ends after an hour of game time, so that a
// game waiting for a player who never comes cannot run forever.
constexpr std::int64_t kDefaultHeadlessFrames = 60 * 60 * 60;

// A capture is what the player sees: the display shows no transparency, so
// the picture is saved opaque whatever the layers left in the fourth byte.
bool WriteCapture(const std::filesystem::path& path, const kestrel::platform::FrameView& frame)
{
    if (frame.width <= 0 || frame.height <= 0)
        return false;
    const std::size_t rowBytes = std::size_t(frame.width) * 4;
    std::vector<std::uint8_t> opaque(rowBytes * std::size_t(frame.height));
    for (std::int32_t y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = frame.topLeft + std::ptrdiff_t(y) * frame.pitch;
        std::uint8_t* out = opaque.data() + rowBytes * std::size_t(y);
        std::copy(row, row + rowBytes, out);
        for (std::size_t i = 3; i < rowBytes; i += 4)
            out[i] = 0;
    }
    return DxDraw::SaveFramePng(path, frame.width, frame.height, opaque.data(), static_cast<std::int32_t>(rowBytes));
}

// The input script of --input; nothing (after the message) when it cannot be
// read or is malformed.
std::optional<kestrel::platform::InputScript> LoadScript(const std::filesystem::path& path)
{
    kestrel::platform::InputScript script;
    if (const auto problem = kestrel::platform::LoadInputScript(path, script)) {
        std::fprintf(stderr, "kestrel: %s:%d: %s\n", path.string().c_str(), problem->line, problem->message.c_str());
        return std::nullopt;
    }
    return script;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(kestrel::Utf8ToUtf16(argv[i]));

    // The engine's own options decide the platform; everything else is the
    // program's to read (a usage error is reported there).
    kestrel::CommandLineOptions options;
    if (kestrel::ParseOptions(arguments, u"", options).status != kestrel::ParseResult::Status::Ok)
        options = {};
    std::optional<kestrel::platform::InputScript> script;
    if (options.inputScript) {
        script = LoadScript(*options.inputScript);
        if (!script)
            return kestrel::kExitUsage;
    }

    std::unique_ptr<kestrel::platform::Platform> platform;
    if (options.headless) {
        kestrel::platform::HeadlessPlatform::Options headless;
        headless.frameLimit = options.frameLimit > 0 ? options.frameLimit : kDefaultHeadlessFrames;
        headless.captureFolder = options.captureFolder;
        headless.captureEvery = options.captureEvery;
        headless.recordAudio = options.recordAudio;
        auto run = std::make_unique<kestrel::platform::HeadlessPlatform>(headless);
        if (script)
            run->SetInputScript(std::move(*script));
        run->SetCaptureWriter(WriteCapture);
        platform = std::move(run);
    } else {
        kestrel::platform::SdlPlatform::Options windowed;
        windowed.frameLimit = options.frameLimit;
        windowed.captureFolder = options.captureFolder;
        // The menus and dialogs need a face with kana and kanji.
        if (const auto face = DxDraw::font::ResolveFace(u"ＭＳ ゴシック")) {
            windowed.uiFont = face->path;
            windowed.uiFontIndex = face->index;
        }
        auto run = std::make_unique<kestrel::platform::SdlPlatform>(windowed);
        if (script)
            run->SetInputScript(std::move(*script));
        run->SetCaptureWriter(WriteCapture);
        platform = std::move(run);
    }
    return kestrel::RunProgram(*platform, arguments);
}
