// The soak: the demo played headless in one process for a given wall time,
// round after round (title, a new game, a few pages in automatic mode, a
// save through the dialog into slot 3, going back a page, loading slot 3,
// then Ctrl held to an ending, the credits and the title again), with the
// resident set's peak over each interval written to a CSV file.
//
// It fails (exit status 1) when the game shows any box, when a round stops
// making progress, when the program ends other than by the soak's own quit,
// or when the resident set grows by more than the allowed amount between
// the baseline and the end (the highest of a few samples at each).
//
//   kestrel-soak --seconds 3600 --sample 60 --baseline 300 --window 3 --csv rss.csv
#include "app/program.h"
#include "core/text.h"
#include "mkdemo/demo_player.h"
#include "platform/dik.h"
#include "platform/headless/headless_platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using TextScript::PlayerWait;

struct Options {
    double seconds = 120;
    double sample = 10;
    double baseline = 48; // seconds from the start
    double allowedGrowthKiB = 1024;
    std::size_t window = 3; // samples compared at the baseline and at the end
    fs::path csv = "soak.csv";
};

// The resident set as the kernel reports it ("VmRSS:  77140 kB").
std::size_t ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(6)));
    }
    return 0;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--seconds")
            options.seconds = std::stod(value);
        else if (name == "--sample")
            options.sample = std::stod(value);
        else if (name == "--baseline")
            options.baseline = std::stod(value);
        else if (name == "--allowed-kib")
            options.allowedGrowthKiB = std::stod(value);
        else if (name == "--window")
            options.window = std::max<std::size_t>(1, std::stoul(value));
        else if (name == "--csv")
            options.csv = value;
        else
            return false;
    }
    return argc % 2 == 1;
}

// The window's buttons under the message window, by number (log, skip,
// auto, save, load).
constexpr std::int32_t ButtonX(std::int32_t button)
{
    return 520 + button * 56 + 24;
}
constexpr std::int32_t kButtonRowY = 420;

class Soak {
public:
    Soak(kestrel::platform::HeadlessPlatform& platform, const Options& options)
        : m_platform(platform), m_player(platform), m_options(options), m_start(Clock::now())
    {
    }

    kestrel::demo::DemoPlayer& Player() { return m_player; }

    void QueueRound()
    {
        kestrel::demo::DemoPlayer& p = m_player;
        const int route = 1 + m_rounds % 3;
        p.NewGame();
        p.AtPage("automatic mode on", [&p] { p.Click(ButtonX(2), kButtonRowY); });
        p.Wait(400);
        p.Then("automatic mode off", [] { return true; }, [&p] { p.Click(400, 300); });
        p.AtPage("a save into slot 3", [&p] {
            p.Script("command 40010\ndialog 110 select 1021 2\ndialog 110 text 1023 soak\ndialog 110 press 1");
        });
        p.AtPage("going back", [&p] { p.Script("command 40012"); });
        p.AtPage("loading slot 3", [&p] { p.Script("command 40011\ndialog 110 select 1021 2\ndialog 110 press 1"); });
        p.Skip(true);
        kestrel::demo::PlayToEnding(p, route);
        p.Then("the title after the ending", [] { return TextScript::Game().play.waiting == PlayerWait::Title; },
            [this] {
                m_player.Skip(false);
                ++m_rounds;
                m_lastRound = Clock::now();
                if (Elapsed() < m_options.seconds)
                    QueueRound();
                else
                    m_player.QuitAtTitle();
            });
    }

    // Every frame: answers the boxes the round expects, samples the
    // resident set, watches for a stall.
    void Frame()
    {
        m_player.Frame();
        AnswerBoxes();
        // Each sample is the highest resident set of its interval: a round
        // loads and frees pictures, and the peak of whole rounds is what
        // compares from one interval to the next.
        const double elapsed = Elapsed();
        m_peakKiB = std::max(m_peakKiB, ResidentKiB());
        if (elapsed >= m_nextSample) {
            m_samples.push_back({elapsed, m_peakKiB, m_rounds});
            m_peakKiB = 0;
            m_nextSample += m_options.sample;
        }
        if (std::chrono::duration<double>(Clock::now() - m_lastRound).count() > 600 && !m_stalled) {
            m_stalled = true;
            m_problems.push_back("no round ended for ten minutes; waiting for: " + m_player.Waiting());
            m_platform.SetKey(kestrel::platform::dik::F12, true);
        }
    }

    struct Sample {
        double seconds;
        std::size_t residentKiB;
        int rounds;
    };
    const std::vector<Sample>& Samples() const { return m_samples; }
    std::vector<std::string>& Problems() { return m_problems; }
    int Rounds() const { return m_rounds; }

private:
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }

    // The questions a round asks answer Yes (overwriting slot 3, going back);
    // anything else the game shows is a problem.
    void AnswerBoxes()
    {
        const auto& log = m_platform.MessageBoxLog();
        for (; m_boxesSeen < log.size(); ++m_boxesSeen) {
            const std::u16string& text = log[m_boxesSeen].request.text;
            const bool expected = text.find(u"上書き") != std::u16string::npos ||
                                  text == u"シナリオを少し戻ります。よろしいですか？";
            if (!expected)
                m_problems.push_back("a box: " + kestrel::Utf16ToUtf8(log[m_boxesSeen].request.caption + u": " + text));
        }
    }

    kestrel::platform::HeadlessPlatform& m_platform;
    kestrel::demo::DemoPlayer m_player;
    Options m_options;
    Clock::time_point m_start;
    Clock::time_point m_lastRound = Clock::now();
    double m_nextSample = 0;
    std::size_t m_peakKiB = 0;
    int m_rounds = 0;
    bool m_stalled = false;
    std::size_t m_boxesSeen = 0;
    std::vector<Sample> m_samples;
    std::vector<std::string> m_problems;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: kestrel-soak [--seconds S] [--sample S] [--baseline S] [--window N] [--allowed-kib K] "
                             "[--csv FILE]\n");
        return 2;
    }
    const fs::path root =
        fs::temp_directory_path() / ("kestrel_soak_" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::remove_all(root);
    fs::create_directories(root / "user");
    // Ctrl skips unread pages too, and choosing does not stop it.
    std::ofstream(root / "user" / "kestrel.ini") << "[kestrel]\nTextSkip1=0\nTextSkip2=0\n";

    kestrel::platform::HeadlessPlatform::Options platformOptions;
    platformOptions.runtimeFolder = root;
    platformOptions.frameLimit = std::uint64_t(1) << 40;
    kestrel::platform::HeadlessPlatform platform(platformOptions);
    // Every box is answered Yes; the soak reports those a round does not ask.
    Soak soak(platform, options);
    platform.SetMessageBoxPolicy(
        kestrel::platform::HeadlessPlatform::AlwaysAnswer(kestrel::MessageBoxAnswer::Yes));
    soak.QueueRound();
    platform.SetFrameObserver([&soak] { soak.Frame(); });

    const int code = kestrel::RunProgram(platform, {u"kestrel", u"--data", fs::path(KESTREL_DEMO_DIR).u16string(),
                                                       u"--user-dir", (root / "user").u16string()});
    fs::remove_all(root);

    std::vector<std::string>& problems = soak.Problems();
    if (code != kestrel::kExitDone)
        problems.push_back("the program ended with status " + std::to_string(code));
    if (!soak.Player().Finished())
        problems.push_back("the player was still waiting for: " + soak.Player().Waiting());

    std::ofstream csv(options.csv);
    csv << "seconds,resident_kib,rounds\n";
    for (const auto& s : soak.Samples())
        csv << s.seconds << "," << s.residentKiB << "," << s.rounds << "\n";

    // The highest of a few samples at the baseline against the highest of
    // the last few: a round's peak falls in one interval or the next.
    const auto& samples = soak.Samples();
    std::size_t first = 0;
    while (first < samples.size() && samples[first].seconds < options.baseline)
        ++first;
    const std::size_t window = options.window;
    if (samples.size() < first + 2 * window) {
        problems.push_back("too few samples for the growth check");
    } else {
        const auto peak = [&](std::size_t from) {
            std::size_t most = 0;
            for (std::size_t i = from; i < from + window; ++i)
                most = std::max(most, samples[i].residentKiB);
            return most;
        };
        const std::size_t atBaseline = peak(first);
        const std::size_t atEnd = peak(samples.size() - window);
        const double growth = double(atEnd) - double(atBaseline);
        std::printf("rounds %d; resident set %zu KiB at the start, %zu KiB from %.0f s, %zu KiB at the end (%.0f s): "
                    "growth %.0f KiB\n",
            soak.Rounds(), samples.front().residentKiB, atBaseline, samples[first].seconds, atEnd,
            samples.back().seconds, growth);
        if (growth > options.allowedGrowthKiB)
            problems.push_back("the resident set grew by " + std::to_string(int(growth)) + " KiB");
    }
    if (soak.Rounds() == 0)
        problems.push_back("no round was played to its end");
    for (const std::string& problem : problems)
        std::fprintf(stderr, "soak: %s\n", problem.c_str());
    return problems.empty() ? 0 : 1;
}
