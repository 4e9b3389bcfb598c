/*
 * Chooses a display mode and moves the platform window between full screen and a window. Init
 * picks a driver through the optional chooser, then loops over CheckMode: it drops the refresh
 * rate, walks the FallbackDepths and finally settles for a window. Each step shows a notice only
 * when full screen was asked. The size, depth and rate it settles on are stored in the members,
 * which CreateFullScreen reads later, also when called from SetFullScreen. m_windowed records
 * which state the window is in, and SetFullScreen and Release test it.
 */
#include "shell/display_device.h"

#include "core/report.h"

#include <algorithm>
#include <array>

namespace kestrel {

namespace {

constexpr std::u16string_view kNoticeCaption = u"DirectDraw 初期化";
constexpr std::u16string_view kErrorCaption = u"DirectDraw Initialize";

// The depths tried after the one asked for.
std::array<std::int32_t, 2> FallbackDepths(std::int32_t requested)
{
    // These are tried after the requested depth in Init: 16 tries 32 then 24, 32 tries 24 then 16,
    // and any other depth, 24 for example, tries 32 then 16.
    switch (requested) {
    case 16:
        return {32, 24};
    case 32:
        return {24, 16};
    default:
        return {32, 16};
    }
}

// The order in which full screen tries depths when setting the mode fails.
std::array<std::int32_t, 2> FullScreenRetryDepths(std::int32_t depth)
{
    // Used when entering full screen fails at the stored depth: 16 goes on with 24 and 32, 24 with
    // 32 and 16, and 32 or any other depth with 24 and 16.
    switch (depth) {
    case 16:
        return {24, 32};
    case 24:
        return {32, 16};
    default:
        return {24, 16};
    }
}

std::u16string_view WindowModeNotice(std::int32_t requested)
{
    switch (requested) {
    case 16:
        return u"ウィンドウモードに変更します(1)。";
    case 32:
        return u"ウィンドウモードに変更します(2)。";
    default:
        return u"ウィンドウモードに変更します(3)。";
    }
}

void Notice(std::u16string_view text)
{
    MessageBoxRequest request;
    request.caption = kNoticeCaption;
    request.text = text;
    request.buttons = MessageBoxButtons::Ok;
    request.owner = MessageBoxOwner::MainWindow;
    ShowMessageBox(request);
}

const platform::DisplayMode* FindMode(const std::vector<platform::DisplayMode>& modes, std::int32_t width,
    std::int32_t height, std::int32_t depth, std::int32_t refreshRate)
{
    // Returns the first match in the platform's list order; a refreshRate of 0 matches any rate.
    for (const platform::DisplayMode& mode : modes) {
        if (mode.width == width && mode.height == height && mode.bitsPerPixel == depth &&
            (refreshRate == 0 || mode.refreshRate == refreshRate))
            return &mode;
    }
    return nullptr;
}

} // namespace

ModeCheck CheckMode(const std::vector<platform::DisplayMode>& modes, std::int32_t width, std::int32_t height,
    std::int32_t depth, std::int32_t refreshRate)
{
    // The checks run from the broadest mismatch down (size, then depth at any rate, then the exact
    // rate), so each result implies the earlier checks passed.
    const auto sized = [&](const platform::DisplayMode& m) { return m.width == width && m.height == height; };
    if (std::none_of(modes.begin(), modes.end(), sized))
        return ModeCheck::NoSize;
    if (!FindMode(modes, width, height, depth, 0))
        return ModeCheck::NoDepth;
    if (refreshRate != 0 && !FindMode(modes, width, height, depth, refreshRate))
        return ModeCheck::NoRefreshRate;
    return ModeCheck::Found;
}

void DisplayDevice::ErrorBox(std::u16string_view message)
{
    MessageBoxRequest request;
    request.caption = kErrorCaption;
    request.text = message;
    request.buttons = MessageBoxButtons::Ok;
    request.owner = MessageBoxOwner::MainWindow;
    ShowMessageBox(request);
}

std::int32_t DisplayDevice::Init(std::int32_t width, std::int32_t height, std::int32_t bitDepth, bool fullScreen,
    const DriverChooser& chooser, std::int32_t refreshRate)
{
    if (m_window.VideoVersion() < 0x700) {
        ErrorBox(u"DirectX 7 がインストールされていません。");
        return kDisplayNoVideo;
    }
    if (chooser) {
        const std::vector<std::u16string> drivers = m_window.Drivers();
        // The chooser is not asked when there are no drivers; any index outside the list, -1
        // included, selects driver 0.
        std::int32_t chosen = drivers.empty() ? 0 : chooser(drivers);
        if (chosen < 0 || chosen >= static_cast<std::int32_t>(drivers.size()))
            chosen = 0;
        m_window.UseDriver(chosen);
    }

    // The mode check, with its fallbacks and notices.
    const std::vector<platform::DisplayMode> modes = m_window.Modes();
    const std::int32_t requested = bitDepth;
    const std::array<std::int32_t, 2> fallbacks = FallbackDepths(requested);
    std::size_t nextFallback = 0;
    std::int32_t depth = bitDepth;
    // The loop ends: once the rate is zeroed, NoRefreshRate cannot come back, and at most two
    // depths are tried. Example: with 640x480 missing at 16 and 32 bits but present at 24, a
    // request for 16 bits ends at depth 24 with full screen kept.
    for (;;) {
        const ModeCheck check = CheckMode(modes, width, height, depth, refreshRate);
        if (check == ModeCheck::Found)
            break;
        if (check == ModeCheck::NoRefreshRate) {
            refreshRate = 0;
            if (fullScreen)
                Notice(u"リフレッシュレートをデフォルトに変更します。");
            continue;
        }
        if (check == ModeCheck::NoDepth) {
            if (nextFallback < fallbacks.size()) {
                depth = fallbacks[nextFallback++];
                continue;
            }
            // With no depth left, the notice text follows the requested depth, not the last one
            // tried.
            if (fullScreen)
                Notice(WindowModeNotice(requested));
            fullScreen = false;
            break;
        }
        // NoSize: no depth can help, so the game moves to a window at once.
        if (fullScreen)
            Notice(u"ウィンドウモードに変更します(4)。");
        fullScreen = false;
        break;
    }

    m_width = width;
    m_height = height;
    m_depth = depth;
    m_refreshRate = refreshRate;
    if (fullScreen) {
        // A failed CreateFullScreen has already shown its error box and left full screen;
        // CreateWindowed is called again, and Init returns kDisplayNoFullScreen with no box of its
        // own.
        if (!CreateFullScreen()) {
            CreateWindowed();
            return kDisplayNoFullScreen;
        }
        return 0;
    }
    if (!CreateWindowed()) {
        ErrorBox(u"SetCooperativeLevel FAILED");
        return kDisplayNoWindowedMode;
    }
    return 0;
}

bool DisplayDevice::CreateFullScreen()
{
    const std::vector<platform::DisplayMode> modes = m_window.Modes();
    std::vector<std::int32_t> depths{m_depth};
    for (std::int32_t other : FullScreenRetryDepths(m_depth))
        depths.push_back(other);
    for (std::int32_t depth : depths) {
        const platform::DisplayMode* mode = FindMode(modes, m_width, m_height, depth, m_refreshRate);
        if (!mode)
            mode = FindMode(modes, m_width, m_height, depth, 0);
        if (mode && m_window.EnterFullScreen(*mode)) {
            m_depth = depth;
            m_windowed = false;
            return true;
        }
    }
    m_window.LeaveFullScreen();
    m_windowed = true;
    ErrorBox(u"フルスクリーンに設定できませんでした。");
    return false;
}

bool DisplayDevice::CreateWindowed()
{
    const bool done = m_window.LeaveFullScreen();
    m_windowed = true;
    return done;
}

void DisplayDevice::SetFullScreen(bool on)
{
    if (on) {
        // On while in full screen does nothing. On while windowed tries full screen and, if that
        // fails, falls through to CreateWindowed. Off while windowed does nothing, and off while
        // in full screen goes back to a window.
        if (!m_windowed)
            return;
        if (CreateFullScreen())
            return;
    }
    if (m_windowed && !on)
        return;
    CreateWindowed();
}

void DisplayDevice::Release()
{
    if (!m_windowed)
        CreateWindowed();
}

std::int32_t DisplayDevice::MonitorFrequency()
{
    const std::int32_t rate = m_window.MonitorRefreshRate();
    return rate == 0 ? 60 : rate;
}

} // namespace kestrel
