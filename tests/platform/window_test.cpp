// The windowed back-end under a virtual X server: the program opens its
// window, a menu command reaches the game, the close question is answered,
// and the game area shows exactly the frame a headless run of the same input
// composes. Skipped where no X server can be started.
#include "fixture-data/game_data.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An Xvfb of its own, on a display number it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        pollfd ready{fds[0], POLLIN, 0};
        std::string number;
        while (poll(&ready, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a shell command printed (its standard output).
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Waits up to `seconds` for `done`, looking every 50 ms.
template <class Done>
bool WaitFor(double seconds, Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::int64_t(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A window's pixels as the X server shows them (xwd), 0xRRGGBB each.
struct Shot {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(std::int32_t x, std::int32_t y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // The rectangle around the pixels that differ from `other`, for messages.
    std::string DifferingBox(const Shot& other) const
    {
        std::int32_t left = width, top = height, right = -1, bottom = -1;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                if (At(x, y) != other.At(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return right < 0 ? "none" : std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + "," + std::to_string(bottom);
    }
    // Pixels that differ from `other` inside the rectangle.
    std::size_t Differing(const Shot& other, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) const
    {
        std::size_t count = 0;
        for (std::int32_t y = top; y < bottom; ++y)
            for (std::int32_t x = left; x < right; ++x)
                count += At(x, y) != other.At(x, y) ? 1 : 0;
        return count;
    }
};

std::uint32_t BigEndian32(const std::string& data, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(data[at + i]);
    return value;
}

// An X window dump: a header of 25 big-endian words, the window's name, the
// colour map, then rows of pixels in the server's byte order.
std::optional<Shot> ReadXwd(const std::string& data)
{
    if (data.size() < 100)
        return std::nullopt;
    const std::uint32_t headerSize = BigEndian32(data, 0);
    Shot shot;
    shot.width = static_cast<std::int32_t>(BigEndian32(data, 16));
    shot.height = static_cast<std::int32_t>(BigEndian32(data, 20));
    const std::uint32_t byteOrder = BigEndian32(data, 28);
    const std::uint32_t bytesPerPixel = BigEndian32(data, 44) / 8;
    const std::uint32_t bytesPerLine = BigEndian32(data, 48);
    const std::uint32_t colours = BigEndian32(data, 76);
    const std::size_t start = headerSize + colours * 12;
    if (bytesPerPixel < 3 || start + std::size_t(bytesPerLine) * std::size_t(shot.height) > data.size())
        return std::nullopt;
    for (std::int32_t y = 0; y < shot.height; ++y) {
        for (std::int32_t x = 0; x < shot.width; ++x) {
            const std::size_t at = start + std::size_t(y) * bytesPerLine + std::size_t(x) * bytesPerPixel;
            std::uint32_t pixel = 0;
            for (std::uint32_t i = 0; i < bytesPerPixel; ++i) {
                const std::uint32_t byte = static_cast<std::uint8_t>(data[at + i]);
                pixel |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (bytesPerPixel - 1 - i));
            }
            shot.pixels.push_back(pixel & 0xFFFFFF);
        }
    }
    return shot;
}

// A captured frame's pixel as 0xRRGGBB (its bytes are blue, green, red, T).
std::uint32_t FramePixel(const kestrel::test::Frame& frame, std::int32_t x, std::int32_t y)
{
    const std::size_t at = (std::size_t(y) * std::size_t(frame.width) + std::size_t(x)) * 4;
    return std::uint32_t(frame.pixels[at]) | std::uint32_t(frame.pixels[at + 1]) << 8 |
        std::uint32_t(frame.pixels[at + 2]) << 16;
}

// Pixels that are not black in rows top to bottom.
std::size_t Lit(const Shot& shot, std::int32_t top, std::int32_t bottom)
{
    std::size_t count = 0;
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = 0; x < shot.width; ++x)
            count += shot.At(x, y) != 0 ? 1 : 0;
    return count;
}

// Where a window is and how large, as the X server says.
struct Geometry {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

void PrintTo(const Geometry& g, std::ostream* out)
{
    *out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The program running beside the test, ended when this goes.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& command)
    {
        m_pid = fork();
        if (m_pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~RunningProgram()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // The exit code once it ended within `seconds`; nothing when it still runs.
    std::optional<int> Wait(double seconds)
    {
        WaitFor(seconds, [&] {
            int status = 0;
            if (!m_status && m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_status.has_value();
        });
        return m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A small window manager on a display, for as long as this lives; not
// running when it is not installed or does not take the display.
class WindowManager {
public:
    WindowManager(const std::string& display, const std::string& program)
        : m_display(display), m_program("exec env DISPLAY=" + display + " " + program + " > /dev/null 2>&1")
    {
        // It announces itself on the root window once it manages the screen.
        m_running = WaitFor(5, [&] {
            return Output("DISPLAY=" + m_display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                std::string::npos;
        });
    }
    bool Running() const { return m_running; }

private:
    std::string m_display;
    RunningProgram m_program;
    bool m_running = false;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Display().Name().empty())
            GTEST_SKIP() << "no X server could be started (Xvfb is installed by scripts/install-deps.sh)";
        m_root = fs::temp_directory_path() /
            ("kestrel_window_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_root);
        kestrel::test::WriteGameData(m_root / "game");
    }
    void TearDown() override
    {
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    // Runs the program; `name` names its folders and logs. Returns the exit code.
    int Run(const std::string& name, const std::string& script, const std::string& extra)
    {
        std::ofstream(m_root / (name + ".input")) << script;
        // Libraries of the window system leak on their own; that is not ours to report.
        const std::string command = "DISPLAY=" + Display().Name() + " ASAN_OPTIONS=detect_leaks=0 " + m_env +
            Quote(KESTREL_PROGRAM) + " --data " + Quote((m_root / "game").string()) + " --user-dir " +
            Quote((m_root / (name + ".user")).string()) + " --input " + Quote((m_root / (name + ".input")).string()) +
            " --capture " + Quote((m_root / (name + ".captures")).string()) + " --frames 900 " + extra + " > " +
            Quote((m_root / (name + ".out")).string()) + " 2> " + Quote((m_root / (name + ".err")).string());
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err(const std::string& name) const { return ReadText(m_root / (name + ".err")); }

    // Starts the program on `display` and leaves it running.
    std::unique_ptr<RunningProgram> Start(const std::string& name, const std::string& script, const std::string& extra,
        const std::string& display, bool scripted = true)
    {
        std::ofstream(m_root / (name + ".input")) << script;
        const std::string input = scripted ? " --input " + Quote((m_root / (name + ".input")).string()) : std::string();
        const std::string command = "exec env DISPLAY=" + display + " ASAN_OPTIONS=detect_leaks=0 " +
            Quote(KESTREL_PROGRAM) + " --data " + Quote((m_root / "game").string()) + " --user-dir " +
            Quote((m_root / (name + ".user")).string()) + input +
            " --capture " + Quote(Captures(name).string()) + " " + extra + " > " +
            Quote((m_root / (name + ".out")).string()) + " 2> " + Quote((m_root / (name + ".err")).string());
        return std::make_unique<RunningProgram>(command);
    }
    fs::path Captures(const std::string& name) const { return m_root / (name + ".captures"); }
    // Waits for the script's capture NAME to be written; its frame.
    std::optional<kestrel::test::Frame> Capture(const std::string& name, const std::string& capture, double seconds = 20)
    {
        const fs::path file = Captures(name) / (capture + ".png");
        // It may be seen while it is being written: read until it is whole.
        std::optional<kestrel::test::Frame> frame;
        WaitFor(seconds, [&] { return fs::exists(file) && (frame = kestrel::test::ReadFramePng(file.string())); });
        return frame;
    }
    bool Logged(const std::string& name, const std::string& text, double seconds)
    {
        return WaitFor(seconds, [&] { return Err(name).find(text) != std::string::npos; });
    }

    // The program's window on `display` (its X id), once it is there.
    static std::string GameWindow(const std::string& display)
    {
        std::string id;
        WaitFor(20, [&] {
            id = Output("DISPLAY=" + display + " xdotool search --name '^Marblegate$' 2>/dev/null");
            id = id.substr(0, id.find('\n'));
            return !id.empty();
        });
        return id;
    }
    static std::optional<Shot> Screenshot(const std::string& display, const std::string& window)
    {
        return ReadXwd(Output("DISPLAY=" + display + " xwd -silent -id " + window));
    }
    static Geometry WindowGeometry(const std::string& display, const std::string& window)
    {
        const std::string info = Output("DISPLAY=" + display + " xwininfo -id " + window);
        const auto field = [&](const std::string& name) {
            const std::size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
        };
        return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
    }
    // The top-level windows that have a name (the game's, and any box of the X server's own).
    static std::size_t NamedTopLevelWindows(const std::string& display)
    {
        const std::string tree = Output("DISPLAY=" + display + " xwininfo -root -children");
        std::size_t count = 0;
        for (std::size_t at = tree.find("\n     0x"); at != std::string::npos; at = tree.find("\n     0x", at + 1))
            count += tree.compare(tree.find(' ', at + 7), 2, " \"") == 0 ? 1 : 0;
        return count;
    }
    static void X(const std::string& display, const std::string& command)
    {
        std::system(("DISPLAY=" + display + " " + command + " > /dev/null 2>&1").c_str());
    }
    static bool HaveXTools()
    {
        return std::system("command -v xdotool > /dev/null && command -v xwd > /dev/null && "
                           "command -v xwininfo > /dev/null && command -v xprop > /dev/null") == 0;
    }

    // Started by the first test that needs it, for the whole process.
    static const VirtualDisplay& Display()
    {
        static const VirtualDisplay display;
        return display;
    }

    fs::path m_root;
    std::string m_env; // variables the program runs with, "NAME=value " each
};

// Where the window drew a dialog's controls, as the program logs it with
// KESTREL_DIALOG_LAYOUT set: by id, part and label, the last frame's.
struct Placed {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<double> extra; // a list's: text left, character width, widest line, room's right edge
    std::int32_t Right() const { return x + width; }
    std::int32_t Bottom() const { return y + height; }
    bool Overlaps(const Placed& o) const { return x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom(); }
};

std::map<std::string, Placed> DialogLayout(const std::string& log, std::int32_t dialog)
{
    std::map<std::string, Placed> placed;
    const std::string tag = "[layout " + std::to_string(dialog) + "] ";
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(tag, 0) != 0)
            continue;
        std::istringstream in(line.substr(tag.size()));
        std::string id, kind, part;
        Placed p;
        in >> id >> kind >> part >> p.x >> p.y >> p.width >> p.height;
        std::string word, label;
        while (in >> word) {
            if (word == "text") {
                p.extra.resize(4);
                in >> p.extra[0] >> p.extra[1] >> p.extra[2] >> p.extra[3];
            } else {
                label += (label.empty() ? "" : " ") + word;
            }
        }
        placed[id + " " + part + (label.empty() ? "" : " " + label)] = p;
    }
    return placed;
}

TEST_F(WindowTest, TheWindowTakesMenuCommandsAndAsksBeforeClosing)
{
    ASSERT_EQ(Run("window", "5 command 40005\n40 close\n40 box yes\n", ""), 0) << Err("window");
    EXPECT_NE(Err("window").find("[message box] 終了: 終了してもよろしいですか？ -> Yes"), std::string::npos)
        << Err("window");
    const std::string settings = ReadText(m_root / "window.user" / "kestrel.ini");
    EXPECT_NE(settings.find("\nSkipFrame=2\n"), std::string::npos) << settings;
}

// The game area's pixels that differ between two frames of 800 x 600, but
// for the wait icon's corner: the icon turns and moves with the clock (a
// notice's wait shows it too), and a window's clock is the wall's.
bool InIconCorner(std::int32_t x, std::int32_t y)
{
    return x >= 752 && y >= 552;
}

std::size_t DifferingOutsideTheIcon(const kestrel::test::Frame& a, const kestrel::test::Frame& b)
{
    std::size_t differing = 0;
    for (std::int32_t y = 0; y < 600; ++y)
        for (std::int32_t x = 0; x < 800; ++x)
            if (!InIconCorner(x, y) && FramePixel(a, x, y) != FramePixel(b, x, y))
                ++differing;
    return differing;
}

// Where two frames differ, for messages.
std::string DifferingBox(const kestrel::test::Frame& a, const kestrel::test::Frame& b)
{
    std::int32_t left = 800, top = 600, right = -1, bottom = -1;
    for (std::int32_t y = 0; y < 600; ++y)
        for (std::int32_t x = 0; x < 800; ++x)
            if (!InIconCorner(x, y) && FramePixel(a, x, y) != FramePixel(b, x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    return right < 0 ? "none"
                     : std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + "," +
            std::to_string(bottom);
}

TEST_F(WindowTest, ASettingsDialogFromTheMenuIsDrawnAndItsOkApplies)
{
    // Clicks cut the logo short and start a new game; on its page, a dialog
    // from the menu: the system settings (the default colour with more red,
    // graphics at "高速", OK), or the save dialog (a comment, セーブ: the
    // notice shows).
    struct Case {
        const char* name;
        const char* dialog;
        const char* after;
    };
    const Case cases[] = {
        {"settings",
            "310 command 40028\n310 dialog 113 press 1036\n310 dialog 113 value 1032 200\n"
            "310 dialog 113 press 1031\n310 dialog 113 press 1\n",
            "400 capture after\n"},
        {"save", "310 command 40010\n310 dialog 110 text 1023 first save\n310 dialog 110 press 1\n",
            "330 capture after\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = std::string("5 mouse click left\n10 mouse click left\n15 mouse click left\n"
                                               "60 mouse move 400 368\n61 mouse click left\n300 capture before\n") +
            c.dialog + c.after + "410 key down F12\n";
        const std::string window = c.name, headless = std::string(c.name) + ".headless";
        ASSERT_EQ(Run(window, script, "--scale integer"), 0) << Err(window);
        ASSERT_EQ(Run(headless, script, "--headless"), 0) << Err(headless);
        // The window shows what the dialog changed in the picture as a
        // headless run of the same input composes it, pixel for pixel.
        const auto before = kestrel::test::ReadFramePng((Captures(window) / "before.png").string());
        const auto after = kestrel::test::ReadFramePng((Captures(window) / "after.png").string());
        const auto composed = kestrel::test::ReadFramePng((Captures(headless) / "after.png").string());
        ASSERT_TRUE(before && after && composed);
        ASSERT_EQ(after->width, 800);
        ASSERT_EQ(after->height, 600);
        ASSERT_EQ(composed->width, 800);
        EXPECT_EQ(DifferingOutsideTheIcon(*after, *composed), 0u) << DifferingBox(*after, *composed);
        // (and the picture did change: the message window's colour, the notice).
        EXPECT_GT(DifferingOutsideTheIcon(*after, *before), 10000u);
    }
    const std::string settings = ReadText(m_root / "settings.user" / "kestrel.ini");
    EXPECT_NE(settings.find("\nDisplaySpeed=1\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nBaseColor=200,32,240,160\n"), std::string::npos) << settings;
    EXPECT_NE(Err("save").find("[dialog 110] ends with 1"), std::string::npos) << Err("save");
}

TEST_F(WindowTest, TheGameAreaShowsTheHeadlessFrame)
{
    // Long after the window faded in and its text was drawn.
    const std::string script = "150 capture page\n160 key down F12\n";
    ASSERT_EQ(Run("window", script, "--scale integer"), 0) << Err("window");
    ASSERT_EQ(Run("headless", script, "--headless"), 0) << Err("headless");
    const auto window = kestrel::test::ReadFramePng((m_root / "window.captures" / "page.png").string());
    const auto headless = kestrel::test::ReadFramePng((m_root / "headless.captures" / "page.png").string());
    ASSERT_TRUE(window);
    ASSERT_TRUE(headless);
    ASSERT_EQ(window->width, 800);
    ASSERT_EQ(window->height, 600);
    ASSERT_EQ(headless->width, 800);
    ASSERT_EQ(headless->height, 600);
    // The colours match pixel for pixel (the window has no transparency to
    // show), but for the wait icon's cell: it turns with the clock, and a
    // window's clock is the wall's.
    const auto inIcon = [](std::size_t x, std::size_t y) { return x >= 776 && x < 792 && y >= 584 && y < 600; };
    std::size_t differing = 0;
    std::size_t lit = 0;
    for (std::size_t y = 0; y < 600; ++y) {
        for (std::size_t x = 0; x < 800; ++x) {
            const std::size_t i = (y * 800 + x) * 4;
            if (inIcon(x, y))
                continue;
            for (std::size_t c = 0; c < 3; ++c)
                differing += window->pixels[i + c] != headless->pixels[i + c] ? 1 : 0;
            lit += headless->pixels[i] + headless->pixels[i + 1] + headless->pixels[i + 2] > 600 ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 30u); // the message's white strokes are there to compare
}

// Clicks cut the logo short; the title then waits, still, for the player.
constexpr const char* kToTheTitle = "5 mouse click left\n10 mouse click left\n15 mouse click left\n";

TEST_F(WindowTest, TheDialogsLineUpTheirColumnsAndShowEveryNumberBesideItsSlider)
{
    m_env = "KESTREL_DIALOG_LAYOUT=1 ";
    // A new game from the title; then the save dialog, the system settings
    // and the sound settings.
    const std::string script = std::string(kToTheTitle) +
        "60 mouse move 400 368\n61 mouse click left\n200 command 40010\n210 command 40028\n220 command 40027\n"
        "240 key down F12\n";
    ASSERT_EQ(Run("layout", script, ""), 0) << Err("layout");
    const std::string log = Err("layout");

    // The slot list: wide enough for its widest line beside its scroll bar,
    // and each column head over its column (a head wider than its column
    // starts where the column starts).
    const std::map<std::string, Placed> slots = DialogLayout(log, 110);
    ASSERT_TRUE(slots.contains("1021 frame")) << log;
    const Placed list = slots.at("1021 frame");
    ASSERT_EQ(list.extra.size(), 4u);
    const double textLeft = list.extra[0], character = list.extra[1];
    EXPECT_GE(list.extra[3], textLeft + list.extra[2]) << "the list cuts its lines short";
    struct Head {
        const char* label;
        std::int32_t column, span;
    };
    for (const Head& head : {Head{"スロット", 0, 3}, Head{"更新日時", 4, 19}, Head{"コメント", 24, 30}}) {
        SCOPED_TRACE(head.label);
        ASSERT_TRUE(slots.contains(std::string("0 item ") + head.label)) << log;
        const Placed text = slots.at(std::string("0 item ") + head.label);
        const double left = textLeft + head.column * character;
        const double centre = left + head.span * character / 2;
        EXPECT_GE(text.x, left - 1);
        EXPECT_LE(text.x, std::max(left, centre - text.width / 2.0) + 1);
    }

    // No slider's number lies over the slider, where its handle moves.
    for (const std::int32_t dialog : {113, 115}) {
        const std::map<std::string, Placed> placed = DialogLayout(log, dialog);
        std::size_t sliders = 0;
        for (const auto& [key, value] : placed) {
            if (key.find(" value ") == std::string::npos)
                continue;
            ++sliders;
            const std::string frame = key.substr(0, key.find(' ')) + " frame" + key.substr(key.find(" value") + 6);
            ASSERT_TRUE(placed.contains(frame)) << key;
            EXPECT_FALSE(value.Overlaps(placed.at(frame))) << dialog << ": " << key;
        }
        EXPECT_EQ(sliders, 4u) << dialog;
    }

    // The sound dialog's switches: あり under あり, なし under なし.
    const std::map<std::string, Placed> sound = DialogLayout(log, 115);
    for (const std::int32_t first : {1046, 1047}) {
        for (const std::int32_t row : {2, 4}) {
            const std::string a = std::to_string(first) + " item " + (first == 1046 ? "あり" : "なし");
            const std::string b = std::to_string(first + row) + " item " + (first == 1046 ? "あり" : "なし");
            ASSERT_TRUE(sound.contains(a) && sound.contains(b)) << log;
            EXPECT_EQ(sound.at(a).x, sound.at(b).x) << b;
        }
    }
}

TEST_F(WindowTest, TheCloseQuestionIsDrawnInTheWindowAndAnswered)
{
    if (!HaveXTools())
        GTEST_SKIP() << "xdotool, xwd, xwininfo or xprop missing (scripts/install-deps.sh installs them)";
    const std::string& display = Display().Name();
    // Two close requests, answered by the player's keys (no script answer).
    auto program = Start("box", std::string(kToTheTitle) + "100 capture before\n110 close\n120 close\n",
        "--scale integer", display);
    const std::string window = GameWindow(display);
    ASSERT_FALSE(window.empty()) << Err("box");
    const auto before = Capture("box", "before");
    ASSERT_TRUE(before) << Err("box");
    const Geometry place = WindowGeometry(display, window);
    const std::int32_t menuBar = place.height - 600; // the game area is 800 x 600 below it
    ASSERT_EQ(place.width, 800);
    ASSERT_GT(menuBar, 0);

    // The box's region: the middle of the game area, in the window's own pixels.
    const auto boxShown = [&](const Shot& shot) {
        std::size_t differing = 0;
        for (std::int32_t y = 250; y < 350; ++y)
            for (std::int32_t x = 300; x < 500; ++x)
                differing += shot.At(x, y + menuBar) != FramePixel(*before, x, y) ? 1 : 0;
        return differing > 2000; // of 20000
    };
    const auto waitForBox = [&](bool shown) {
        return WaitFor(10, [&] {
            const std::optional<Shot> shot = Screenshot(display, window);
            return shot && shot->width == 800 && boxShown(*shot) == shown;
        });
    };
    ASSERT_TRUE(waitForBox(true)) << "the box never showed in the window\n" << Err("box");
    // Drawn by the game in its own window: no other window came.
    EXPECT_EQ(NamedTopLevelWindows(display), 1u);

    // Enter takes the default, No: the box goes and the game goes on.
    X(display, "xdotool windowfocus --sync " + window + " key Return");
    EXPECT_TRUE(Logged("box", "[message box] 終了: 終了してもよろしいですか？ -> No", 5)) << Err("box");
    // The second request: Y, the underlined letter of "はい(&Y)", quits.
    ASSERT_TRUE(waitForBox(true)) << Err("box");
    X(display, "xdotool windowfocus --sync " + window + " key y");
    EXPECT_EQ(program->Wait(15), std::optional<int>(0)) << Err("box");
    EXPECT_NE(Err("box").find("[message box] 終了: 終了してもよろしいですか？ -> Yes"), std::string::npos) << Err("box");
}

TEST_F(WindowTest, WhilePausedTheWindowIsRepaintedWithItsMenuBar)
{
    if (!HaveXTools())
        GTEST_SKIP() << "xdotool, xwd, xwininfo or xprop missing (scripts/install-deps.sh installs them)";
    const std::string& display = Display().Name();
    // The pointer away from the window: without a window manager the focus
    // follows it, and the window must not be activated by being shown again.
    X(display, "xdotool mousemove 1 1");
    auto program = Start("paused", std::string(kToTheTitle) + "100 capture still\n110 deactivate\n111 capture resumed\n",
        "", display);
    const std::string window = GameWindow(display);
    ASSERT_FALSE(window.empty()) << Err("paused");
    ASSERT_TRUE(Capture("paused", "still")) << Err("paused");
    Logged("paused", "paused while its window is inactive", 5);
    const std::optional<Shot> shown = Screenshot(display, window);
    ASSERT_TRUE(shown);

    const std::int32_t menuBar = shown->height - 600;
    // Made larger while paused (hidden and shown again would do too, where
    // the X server keeps nothing of a hidden window): the game must draw
    // its last picture again, under its menu bar, although it is paused.
    X(display, "xdotool windowsize --sync " + window + " 900 700");
    std::optional<Shot> again;
    const auto repainted = [&] {
        again = Screenshot(display, window);
        if (!again || again->width != 900 || again->height != 700)
            return false;
        // The menu bar's labels as before, and the picture below it.
        return again->Differing(*shown, 0, 0, 400, menuBar) == 0 && Lit(*again, menuBar, 700) > 100000;
    };
    const bool done = WaitFor(5, repainted);
    ASSERT_TRUE(again);
    EXPECT_TRUE(done) << "menu bar pixels differing: " << again->Differing(*shown, 0, 0, 400, menuBar)
                      << ", lit pixels below it: " << Lit(*again, menuBar, 700) << " (" << Lit(*shown, menuBar, 622)
                      << " before)";
    // All of this happened while the game was paused.
    EXPECT_FALSE(fs::exists(Captures("paused") / "resumed.png"));
    EXPECT_FALSE(program->Wait(0)) << Err("paused");
}

TEST_F(WindowTest, FullScreenAndBackRestoresTheWindowAndItsPicture)
{
    if (!HaveXTools())
        GTEST_SKIP() << "xdotool, xwd, xwininfo or xprop missing (scripts/install-deps.sh installs them)";
    for (const std::string manager : {"", "openbox"}) {
        SCOPED_TRACE(manager.empty() ? "without a window manager" : manager);
        // A display of its own, with the window manager or none.
        const VirtualDisplay own;
        ASSERT_FALSE(own.Name().empty());
        std::optional<WindowManager> wm;
        if (!manager.empty()) {
            wm.emplace(own.Name(), manager);
            if (!wm->Running()) {
                std::printf("[  SKIPPED ] %s could not be started (scripts/install-deps.sh installs it)\n",
                    manager.c_str());
                continue;
            }
        }
        const std::string name = manager.empty() ? "bare" : manager;
        // The pointer away from the picture, so that nothing follows it.
        X(own.Name(), "xdotool mousemove 1279 1023");
        // The script's own pointer in a corner of the picture, for its clicks.
        auto program = Start(name,
            "1 mouse move 20 20\n" + std::string(kToTheTitle) +
                "70 capture before\n110 command 40001\n130 capture full\n140 command 40001\n"
                "160 capture after\n190 quit\n",
            "", own.Name());
        const std::string window = GameWindow(own.Name());
        ASSERT_FALSE(window.empty()) << Err(name);
        const auto before = Capture(name, "before");
        ASSERT_TRUE(before) << Err(name);
        const Geometry placeBefore = WindowGeometry(own.Name(), window);
        const std::optional<Shot> shotBefore = Screenshot(own.Name(), window);
        ASSERT_TRUE(shotBefore);

        // In full screen the picture fills the display's height (1280 x 960 on 1280 x 1024).
        const auto full = Capture(name, "full");
        ASSERT_TRUE(full) << Err(name);
        EXPECT_EQ(full->height, 960);

        const auto after = Capture(name, "after");
        ASSERT_TRUE(after) << Err(name);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a window manager's last word
        EXPECT_EQ(WindowGeometry(own.Name(), window), placeBefore);
        const std::optional<Shot> shotAfter = Screenshot(own.Name(), window);
        ASSERT_TRUE(shotAfter);
        ASSERT_EQ(shotAfter->width, shotBefore->width);
        ASSERT_EQ(shotAfter->height, shotBefore->height);
        // The same picture in the same place, under the same menu bar.
        const std::int32_t menuBar = shotBefore->height - 600;
        EXPECT_EQ(shotAfter->Differing(*shotBefore, 0, 0, shotBefore->width, menuBar), 0u);
        EXPECT_EQ(shotAfter->Differing(*shotBefore, 0, menuBar, shotBefore->width, shotBefore->height), 0u) << shotAfter->DifferingBox(*shotBefore);
        ASSERT_EQ(after->width, before->width);
        ASSERT_EQ(after->height, before->height);
        EXPECT_EQ(after->pixels, before->pixels);
        EXPECT_EQ(program->Wait(15), std::optional<int>(0)) << Err(name);
    }
}

TEST_F(WindowTest, QuickClicksAndKeyTapsFromTheXServerReachTheGame)
{
    if (!HaveXTools())
        GTEST_SKIP() << "xdotool, xwd, xwininfo or xprop missing (scripts/install-deps.sh installs them)";
    const std::string& display = Display().Name();
    // The logo and the title as a headless run shows them at frame 200, after
    // three clicks that cut the logo short.
    ASSERT_EQ(Run("headless", std::string(kToTheTitle) + "200 capture title\n201 key down F12\n", "--headless"), 0);
    const auto title = kestrel::test::ReadFramePng((Captures("headless") / "title.png").string());
    ASSERT_TRUE(title);

    // In the window: xdotool's clicks press and release the button at once,
    // within one frame; each must still count. Then a tap of F12 quits.
    auto program = Start("clicks", "200 capture title\n", "--scale integer --frames 2000", display);
    const std::string window = GameWindow(display);
    ASSERT_FALSE(window.empty()) << Err("clicks");
    // Over the middle of the game area, where the headless pointer is.
    const std::int32_t menuBar = WindowGeometry(display, window).height - 600;
    for (int click = 0; click < 3; ++click) {
        X(display, "xdotool mousemove --window " + window + " 400 " + std::to_string(300 + menuBar) + " click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const auto shown = Capture("clicks", "title");
    ASSERT_TRUE(shown) << Err("clicks");
    ASSERT_EQ(shown->width, title->width);
    std::size_t differing = 0;
    for (std::int32_t y = 0; y < title->height; ++y)
        for (std::int32_t x = 0; x < title->width; ++x)
            differing += FramePixel(*shown, x, y) != FramePixel(*title, x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "the window does not show the title the clicks lead to";
    X(display, "xdotool windowfocus --sync " + window + " key F12");
    EXPECT_EQ(program->Wait(10), std::optional<int>(0)) << Err("clicks");
}

TEST_F(WindowTest, TheSoundSettingsAreChangedWithTheKeysAlone)
{
    if (!HaveXTools())
        GTEST_SKIP() << "xdotool, xwd, xwininfo or xprop missing (scripts/install-deps.sh installs them)";
    const std::string& display = Display().Name();
    // No input script: the dialog is the real one, played by the X server's keys.
    auto program = Start("keys", "", "--scale integer --frames 3000", display, false);
    const std::string window = GameWindow(display);
    ASSERT_FALSE(window.empty()) << Err("keys");
    const std::int32_t menuBar = WindowGeometry(display, window).height - 600;
    // The menu with the mouse: システム, then its second item, サウンド設定.
    const auto click = [&](int x, int y) {
        X(display, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        X(display, "xdotool click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    // Three clicks cut the logo short (the settings are greyed until then).
    for (int i = 0; i < 3; ++i)
        click(400, 300 + menuBar);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    click(30, menuBar / 2);
    click(40, menuBar + 36);
    ASSERT_TRUE(Logged("keys", "[dialog 115]", 20)) << Err("keys");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The keys alone: the focus starts on the voice's あり; down past the
    // music's and the effects' to the master volume, five steps up, a page
    // up and one step back, Enter for OK.
    X(display, "xdotool windowfocus --sync " + window +
            " key --delay 120 Down Down Down Right Right Right Right Right Prior Left Return");
    ASSERT_TRUE(Logged("keys", "[dialog 115] ends with 1", 20)) << Err("keys");
    X(display, "xdotool windowfocus --sync " + window + " key F12");
    EXPECT_EQ(program->Wait(20), std::optional<int>(0)) << Err("keys");
    const std::string settings = ReadText(m_root / "keys.user" / "kestrel.ini");
    EXPECT_NE(settings.find("\nMainVolume=64\n"), std::string::npos) << settings;
}

} // namespace
