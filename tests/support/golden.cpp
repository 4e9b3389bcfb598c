/*
 * Compares a rendered Frame byte for byte with a golden PNG. MatchesGolden resolves the path
 * through GoldenRoot. When KESTREL_UPDATE_GOLDENS is "1" it rewrites the golden. Otherwise it
 * decodes the golden, compares size and bytes, and on a mismatch writes actual, expected and
 * difference PNGs under golden-failures in the working folder. DecodeFrame turns a bottom-up 24-
 * or 32-bit DIB into top-down 4-byte pixels, and EncodeFrame feeds packed frame rows back to the
 * PNG encoder.
 */
#include "support/golden.h"

#include "dxdraw/picture/decoders.h"
#include "dxdraw/picture/frame_png.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace kestrel::test {

namespace {

namespace fs = std::filesystem;

// Goldens live under tests/ of the source tree; KESTREL_GOLDEN_DIR points
// elsewhere (the helper's own test uses a temporary folder).
fs::path GoldenRoot()
{
    // Order of precedence: KESTREL_GOLDEN_DIR as is, then KESTREL_SOURCE_DIR/tests, then tests
    // under the working folder.
    if (const char* dir = std::getenv("KESTREL_GOLDEN_DIR"))
        return fs::path(dir);
    const char* source = std::getenv("KESTREL_SOURCE_DIR");
    return (source ? fs::path(source) : fs::current_path()) / "tests";
}

std::vector<std::uint8_t> EncodeFrame(const Frame& frame)
{
    // Frame rows are packed, so the stride is width*4.
    return DxDraw::EncodeFramePng(frame.width, frame.height, frame.pixels.data(), frame.width * 4);
}

// A golden PNG back into a frame; nothing when it cannot be read.
std::optional<Frame> DecodeFrame(const std::vector<std::uint8_t>& file)
{
    std::optional<DxDraw::DibBlock> dib = DxDraw::DecodePng(file);
    // Other bit depths give nothing, which MatchesGolden reports as no readable golden.
    if (!dib || (dib->header().bitCount != 32 && dib->header().bitCount != 24))
        return std::nullopt;
    Frame frame;
    frame.width = dib->header().width;
    frame.height = dib->header().height;
    frame.pixels.resize(std::size_t(frame.width) * std::size_t(frame.height) * 4);
    const int bytes = dib->header().bitCount / 8;
    for (std::int32_t y = 0; y < frame.height; ++y) {
        // Output row y reads DIB row height-1-y, so y = 0 takes the last stored row.
        const std::uint8_t* in = dib->row(frame.height - 1 - y); // bottom-up rows
        for (std::int32_t x = 0; x < frame.width; ++x) {
            std::uint8_t* out = &frame.pixels[(std::size_t(y) * std::size_t(frame.width) + std::size_t(x)) * 4];
            out[0] = in[x * bytes], out[1] = in[x * bytes + 1], out[2] = in[x * bytes + 2];
            // The fourth byte is inverted, so a stored 255 becomes 0; 24-bit sources get 0.
            out[3] = bytes == 4 ? static_cast<std::uint8_t>(255 - in[x * 4 + 3]) : 0;
        }
    }
    return frame;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
        static_cast<std::streamsize>(bytes.size()));
}

Frame Difference(const Frame& actual, const Frame& expected)
{
    // The difference takes the actual frame's size; where the expected pixels run out, the pixel
    // counts as changed. Fourth bytes stay 0.
    Frame diff{actual.width, actual.height, std::vector<std::uint8_t>(actual.pixels.size(), 0)};
    for (std::size_t i = 0; i + 3 < actual.pixels.size(); i += 4) {
        const bool same = i + 3 < expected.pixels.size() && actual.pixels[i] == expected.pixels[i] &&
            actual.pixels[i + 1] == expected.pixels[i + 1] && actual.pixels[i + 2] == expected.pixels[i + 2] &&
            actual.pixels[i + 3] == expected.pixels[i + 3];
        // Matching pixels become a dimmed grey between 64 and 191 (765/6+64 = 191). Changed ones
        // get only byte 2, red in this order, at 255.
        const std::uint8_t grey = static_cast<std::uint8_t>(
            (actual.pixels[i] + actual.pixels[i + 1] + actual.pixels[i + 2]) / 6 + 64);
        diff.pixels[i] = same ? grey : 0;
        diff.pixels[i + 1] = same ? grey : 0;
        diff.pixels[i + 2] = same ? grey : 255;
    }
    return diff;
}

} // namespace

std::optional<Frame> ReadFramePng(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeFrame(file);
}

::testing::AssertionResult MatchesGolden(const std::string& goldenPath, const Frame& frame)
{
    const fs::path golden = GoldenRoot() / goldenPath;
    const char* update = std::getenv("KESTREL_UPDATE_GOLDENS");
    // Only the exact text "1" rewrites.
    if (update && std::string(update) == "1") {
        WriteFile(golden, EncodeFrame(frame));
        return ::testing::AssertionSuccess() << "rewrote " << golden;
    }
    std::ifstream in(golden, std::ios::binary);
    // A missing golden reads as no bytes, fails to decode and takes the failure path with "no
    // readable golden".
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<Frame> expected = DecodeFrame(file);
    if (expected && expected->width == frame.width && expected->height == frame.height &&
        expected->pixels == frame.pixels)
        return ::testing::AssertionSuccess();

    // The stem drops folders and extension: "dxdraw/golden/overlap.png" gives
    // golden-failures/overlap.actual.png and its siblings.
    const fs::path stem = fs::current_path() / "golden-failures" / fs::path(goldenPath).stem();
    WriteFile(fs::path(stem.string() + ".actual.png"), EncodeFrame(frame));
    if (expected) {
        // The golden's own bytes are copied, not re-encoded.
        WriteFile(fs::path(stem.string() + ".expected.png"), file);
        WriteFile(fs::path(stem.string() + ".diff.png"), EncodeFrame(Difference(frame, *expected)));
    }
    return ::testing::AssertionFailure()
        << (expected ? "the frame differs from " : "no readable golden at ") << golden
        << "; see " << stem.string() << ".*.png (run tools/update-goldens.sh to accept a change)";
}

} // namespace kestrel::test
