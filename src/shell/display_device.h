// The display device: windowed or full screen on the display the player
// chose, in a mode of the game's size, depth and refresh rate, falling back
// step by step with the game's notices. Frames themselves are composed by the
// screen and presented through the platform; the mode only decides what the
// display shows them in.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// Asked with the display names; returns the chosen index (-1 counts as 0).
using DriverChooser = std::function<std::int32_t(const std::vector<std::u16string>& descriptions)>;

// Results of the mode check.
enum class ModeCheck : std::int32_t {
    Found = 0,         // size, depth and refresh rate (when one is asked) exist
    NoRefreshRate = 1, // size and depth exist, not with that refresh rate
    NoDepth = 2,       // the size exists, not with that depth
    NoSize = 3,        // no mode of that size
};

ModeCheck CheckMode(const std::vector<platform::DisplayMode>& modes, std::int32_t width, std::int32_t height,
    std::int32_t depth, std::int32_t refreshRate);

// Error codes of Init besides 0.
inline constexpr std::int32_t kDisplayNoVideo = -1;
inline constexpr std::int32_t kDisplayNoFullScreen = -2;
inline constexpr std::int32_t kDisplayNoWindowedMode = -3;

class DisplayDevice {
public:
    explicit DisplayDevice(platform::Window& window) : m_window(window) {}
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    // Chooses the display (when a chooser is given), checks the mode with its
    // fallbacks and notices, and enters full screen or stays windowed. 0 on
    // success, otherwise an error code (after the error box).
    std::int32_t Init(std::int32_t width, std::int32_t height, std::int32_t bitDepth, bool fullScreen,
        const DriverChooser& chooser, std::int32_t refreshRate);
    // Switches between window and full screen; a failed switch to full
    // screen leaves the game windowed.
    void SetFullScreen(bool on);
    void SetActive(bool on) { m_inactive = !on; }
    // Back to a window; nothing more is shown through the device.
    void Release();

    bool IsWindowed() const { return m_windowed; }
    bool IsInactive() const { return m_inactive; }
    // The screen copies frames to the window (always, here).
    bool PresentByCopy() const { return m_presentByCopy; }
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    std::int32_t BitDepth() const { return m_depth; }
    std::int32_t RefreshRate() const { return m_refreshRate; }
    // The monitor's refresh rate; 60 when the platform does not know it.
    std::int32_t MonitorFrequency();

private:
    bool CreateFullScreen();
    bool CreateWindowed();
    void ErrorBox(std::u16string_view message);

    platform::Window& m_window;
    bool m_windowed = true;
    bool m_inactive = false;
    bool m_presentByCopy = true;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_depth = 0;
    std::int32_t m_refreshRate = 0;
};

} // namespace kestrel
