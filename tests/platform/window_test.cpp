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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
        const std::string command = "DISPLAY=" + Display().Name() + " ASAN_OPTIONS=detect_leaks=0 " +
            Quote(KESTREL_PROGRAM) + " --data " + Quote((m_root / "game").string()) + " --user-dir " +
            Quote((m_root / (name + ".user")).string()) + " --input " + Quote((m_root / (name + ".input")).string()) +
            " --capture " + Quote((m_root / (name + ".captures")).string()) + " --frames 900 " + extra + " > " +
            Quote((m_root / (name + ".out")).string()) + " 2> " + Quote((m_root / (name + ".err")).string());
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err(const std::string& name) const { return ReadText(m_root / (name + ".err")); }

    // Started by the first test that needs it, for the whole process.
    static const VirtualDisplay& Display()
    {
        static const VirtualDisplay display;
        return display;
    }

    fs::path m_root;
};

TEST_F(WindowTest, TheWindowTakesMenuCommandsAndAsksBeforeClosing)
{
    ASSERT_EQ(Run("window", "5 command 40005\n40 close\n40 box yes\n", ""), 0) << Err("window");
    EXPECT_NE(Err("window").find("[message box] 終了: 終了してもよろしいですか？ -> Yes"), std::string::npos)
        << Err("window");
    const std::string settings = ReadText(m_root / "window.user" / "kestrel.ini");
    EXPECT_NE(settings.find("\nSkipFrame=2\n"), std::string::npos) << settings;
}

TEST_F(WindowTest, ASettingsDialogFromTheMenuIsDrawnAndItsOkApplies)
{
    // Clicks cut the logo short; on the title, the system settings: the
    // default colour, graphics at "高速", OK.
    const std::string script = "5 mouse click left\n10 mouse click left\n15 mouse click left\n"
                               "80 command 40028\n80 dialog 113 press 1036\n80 dialog 113 press 1031\n"
                               "80 dialog 113 press 1\n100 key down F12\n";
    ASSERT_EQ(Run("settings", script, ""), 0) << Err("settings");
    EXPECT_NE(Err("settings").find("[dialog 113]"), std::string::npos) << Err("settings");
    const std::string settings = ReadText(m_root / "settings.user" / "kestrel.ini");
    EXPECT_NE(settings.find("\nDisplaySpeed=1\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nBaseColor=32,32,240,160\n"), std::string::npos) << settings;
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

} // namespace
