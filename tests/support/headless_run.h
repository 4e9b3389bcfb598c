// What a whole-program run on the headless back-end leaves to look at: the
// frames its input script or player captured, kept by name as the player saw
// them, and the loudness of the recorded mix.
#pragma once

#include "platform/headless/headless_platform.h"
#include "support/golden.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrel::test {

// Keeps each capture in `into` under its file's stem, opaque.
inline void KeepCaptures(platform::HeadlessPlatform& platform, std::map<std::string, Frame>& into)
{
    platform.SetCaptureWriter([&into](const std::filesystem::path& file, const platform::FrameView& view) {
        Frame frame;
        frame.width = view.width;
        frame.height = view.height;
        for (std::int32_t y = 0; y < view.height; ++y) {
            const std::uint8_t* row = view.topLeft + std::ptrdiff_t(y) * view.pitch;
            frame.pixels.insert(frame.pixels.end(), row, row + std::ptrdiff_t(view.width) * 4);
        }
        for (std::size_t i = 3; i < frame.pixels.size(); i += 4)
            frame.pixels[i] = 0;
        into[file.stem().string()] = std::move(frame);
        return true;
    });
}

// The message boxes shown so far, each as "caption: text".
inline std::vector<std::u16string> BoxTexts(const platform::HeadlessPlatform& platform)
{
    std::vector<std::u16string> texts;
    for (const auto& record : platform.MessageBoxLog())
        texts.push_back(record.request.caption + u": " + record.request.text);
    return texts;
}

// A captured pixel as 0xRRGGBB.
inline std::uint32_t PixelOf(const Frame& frame, std::int32_t x, std::int32_t y)
{
    std::uint32_t value = 0;
    std::memcpy(&value, &frame.pixels[(std::size_t(y) * std::size_t(frame.width) + std::size_t(x)) * 4], 4);
    return value & 0xFFFFFF;
}

// The loudest sample of the last half second of the mix.
inline std::int32_t RecentPeak(const platform::HeadlessPlatform& platform)
{
    const std::vector<std::int16_t>& audio = platform.RecordedAudio();
    const std::size_t samples = static_cast<std::size_t>(platform.AudioRate() / 2 * platform.AudioChannels());
    std::int32_t peak = 0;
    for (std::size_t i = audio.size() > samples ? audio.size() - samples : 0; i < audio.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<std::int32_t>(audio[i])));
    return peak;
}

} // namespace kestrel::test
