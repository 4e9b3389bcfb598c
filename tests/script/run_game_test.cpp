/*
 * Tests RunGame, which reads the start script and iv.txt from an archive, prepares the host
 * services, shows the title and then runs, resumes or leaves the game. HostDouble implements all
 * six host interfaces and logs each call. This lets a test check the order of preparation, title
 * and clean-up against kPreparation and kCleanUp. Each test works in its own temporary folder,
 * read through a directory archive or through a SAF archive with one member ruined. It also resets
 * the process-wide Variables() and Globals() first.
 */
#include "archive/saf_writer.h"
#include "core/exception.h"
#include "script/run_game.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace TextScript {
namespace {

using kestrel::ExceptionHandle;

// Twenty bare labels, J0 to J19, is the line count the jump table needs; no judge blocks follow.
std::string JumpLines()
{
    std::string out;
    for (int i = 0; i < 20; ++i)
        out += "J" + std::to_string(i) + "\n";
    return out;
}

// Every service of a game run, recording what the run asks of it.
class HostDouble : public GroupFactory,
                   public TitleMenu,
                   public SaveStore,
                   public SceneRecords,
                   public RunLists,
                   public MenuItems {
public:
    std::unique_ptr<ScriptStateGroup> CreateGroup() override
    {
        log.push_back("create group");
        return std::make_unique<ScriptStateGroup>();
    }
    void ClearSceneList(ScriptStateGroup&) override { log.push_back("clear scenes"); }
    std::int32_t Show() override
    {
        log.push_back("title");
        // The running group must already be set while the title shows, and the tests check that it
        // is null again afterwards.
        EXPECT_NE(Globals().runningGroup, nullptr);
        if (onTitle)
            onTitle();
        return titleAnswer;
    }
    void LoadGlobals() override { log.push_back("load globals"); }
    void SaveGlobals() override { log.push_back("save globals"); }
    void LoadGame(std::int32_t slot) override
    {
        log.push_back("load slot " + std::to_string(slot));
        // RunGame resumes at Globals().startPage, so loading a slot here only sets it to
        // loadedPage.
        Globals().startPage = loadedPage;
    }
    void SetGlobalFlag(std::int32_t flag) override { log.push_back("flag " + std::to_string(flag)); }
    void MarkEmpty() override { log.push_back("records empty"); }
    void Create() override { log.push_back("create lists"); }
    void Free() override { log.push_back("free lists"); }
    void Enable(std::int32_t id) override { log.push_back("enable " + std::to_string(id)); }

    std::vector<std::string> log;
    std::int32_t titleAnswer = 1;
    std::int32_t loadedPage = -1;
    std::function<void()> onTitle;
};

class RunGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Variables and Globals outlive a test, so both are reset here. The folder is named after
        // the test and is emptied first in case an earlier run left it behind.
        Variables().Clear();
        Globals() = RunGlobals{};
        m_folder = std::filesystem::temp_directory_path() /
            ("kestrel_rungame_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // Every run needs iv.txt, so each test writes only _start.txt.
        Write("iv.txt", JumpLines());
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    void Write(const std::string& name, const std::string& text) { std::ofstream(m_folder / name) << text; }

    std::int32_t Run(std::int32_t previous)
    {
        // A directory archive is built for each run, so files written between runs are picked up.
        return RunWith(kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::NewDirArchive(m_folder)), previous);
    }

    std::int32_t RunWith(kestrel::ComPtr<kestrel::IArchive> archive, std::int32_t previous)
    {
        // GameRunHost holds the archive by reference, so the fixture keeps it. The one host double
        // serves as every service.
        m_archive = std::move(archive);
        GameRunHost host{*m_archive, m_host, m_host, m_host, m_host, m_host, m_host};
        return RunGame(host, u"_start.txt", previous);
    }

    // A zlib-packed SAF archive of the two script files in which `damaged`
    // cannot be unpacked (its deflate data ruined after the zlib header).
    kestrel::ComPtr<kestrel::IArchive> ArchiveWithDamaged(std::u16string_view damaged)
    {
        // The script has two pages that set RAN to 1 and then 2, so a finished run leaves 2. The
        // 400 blank lines give each member deflate data past its zlib header to ruin.
        const std::string script = ".PST RAN = 1\n\n.PST RAN = 2\n" + std::string(400, '\n');
        kestrel::saf::SafBuilder builder({6, false, kestrel::saf::Compression::Zlib});
        const std::string iv = JumpLines() + std::string(400, '\n');
        builder.AddFile(u"iv.txt", std::vector<std::uint8_t>(iv.begin(), iv.end()));
        builder.AddFile(u"_start.txt", std::vector<std::uint8_t>(script.begin(), script.end()));
        std::vector<std::uint8_t> bytes;
        EXPECT_FALSE(builder.Build(bytes).has_value());
        const std::filesystem::path path = m_folder / "script.saf";
        {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        }
        auto intact = kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::OpenSafArchive(path));
        std::vector<kestrel::ArchiveEntryRecord> records;
        // The intact archive reports each member's offset and stored size in the file. The damaged
        // member's bytes are overwritten in the buffer from offset + 2 onward.
        for (const kestrel::ArchiveEntryRecord& record : intact->Enumerate(records)) {
            if (record.path != damaged)
                continue;
            EXPECT_TRUE(intact->IsCompressed(record.path));
            for (std::int64_t i = 2; i < record.storedSize; ++i)
                bytes[static_cast<std::size_t>(record.offset + i)] = 0xFF; // a reserved block type
        }
        // The first archive is released before the file is written again, and the returned archive
        // is opened on the ruined bytes.
        intact = nullptr;
        {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        }
        return kestrel::ComPtr<kestrel::IArchive>::Adopt(kestrel::OpenSafArchive(path));
    }

    std::filesystem::path m_folder;
    kestrel::ComPtr<kestrel::IArchive> m_archive;
    HostDouble m_host;
    kestrel::test::DebugCapture m_debug;
};

// These are the host calls RunGame makes, in order, before the title and on leaving. A compile
// error or a missing file leaves before any of them.
const std::vector<std::string> kPreparation = {"create group", "clear scenes", "records empty", "create lists",
    "load globals", "enable 40003"};
const std::vector<std::string> kCleanUp = {"save globals", "clear scenes", "records empty", "free lists"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_F(RunGameTest, TitleAnswersMapToResults)
{
    Write("_start.txt", ".PST PLAYED = 1\n");
    struct Case {
        std::int32_t answer;
        std::int32_t result;
        bool played;
    };
    // Answer -1 returns 1 and answer 0 returns 0, both without running the script. Answer 1 runs
    // it, which adds "records empty" and two enable calls after the title, as the final log check
    // shows for that last case.
    const Case cases[] = {{-1, 1, false}, {0, 0, false}, {1, 0, true}};
    for (const Case& c : cases) {
        m_host.log.clear();
        m_host.titleAnswer = c.answer;
        EXPECT_EQ(Run(0), c.result) << c.answer;
        EXPECT_EQ(Variables().Value(u"PLAYED", 0), c.played ? 1 : 0);
        if (!c.played) {
            EXPECT_EQ(m_host.log, Join({kPreparation, {"title"}, kCleanUp})) << c.answer;
        }
        EXPECT_EQ(Globals().runningGroup, nullptr);
    }
    EXPECT_EQ(m_host.log,
        Join({kPreparation, {"title", "records empty", "enable 40003", "enable 40011"}, kCleanUp}));
}

TEST_F(RunGameTest, LoadingASlotResumesAtItsPage)
{
    Write("_start.txt", ".PST P = 0\n\n.PST P = 1\n\n.PST P = 2\n");
    m_host.loadedPage = 2;
    // Title answer 4 is logged as slot 3. That slot's startPage of 2 starts the run at the third
    // page.
    m_host.titleAnswer = 4; // "load slot 3" from the title
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(Variables().Value(u"P", -1), 2);
    EXPECT_NE(std::find(m_host.log.begin(), m_host.log.end(), "load slot 3"), m_host.log.end());

    // A result of 2 or more from the previous run loads without the title.
    m_host.log.clear();
    m_host.loadedPage = 1;
    // Previous result 3 goes straight to "load slot 2".
    EXPECT_EQ(Run(3), 0);
    EXPECT_EQ(std::count(m_host.log.begin(), m_host.log.end(), "title"), 0);
    EXPECT_NE(std::find(m_host.log.begin(), m_host.log.end(), "load slot 2"), m_host.log.end());
}

TEST_F(RunGameTest, StartLabelRequestAndReplayFlag)
{
    Write("_start.txt", ".PST SKIPPED = 1\n\n.LAB PRSK\n.PST REPR = 1\n");
    // A start-label request made during the title starts the run at PRSK, so SKIPPED is never set.
    // The request is cleared again and flag 16383 is set.
    m_host.onTitle = [] { Globals().startLabelRequest = true; };
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(Variables().Value(u"SKIPPED", 0), 0);
    EXPECT_FALSE(Globals().startLabelRequest);
    EXPECT_NE(std::find(m_host.log.begin(), m_host.log.end(), "flag 16383"), m_host.log.end());
}

TEST_F(RunGameTest, ScriptWithoutTheStartLabelStartsAtTheBeginning)
{
    Write("_start.txt", ".PST STARTED = 1\n");
    m_host.onTitle = [] { Globals().startLabelRequest = true; };
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(Variables().Value(u"STARTED", 0), 1);
}

TEST_F(RunGameTest, ExceptionsCleanUpFirst)
{
    Write("_start.txt", ".PST A = 1\n");
    // A quit exception is swallowed, and RunGame returns 0 after the full clean-up.
    m_host.onTitle = [] { kestrel::ThrowExceptionOfType(ExceptionHandle::kTypeQuit, u"main", u"Quit"); };
    EXPECT_EQ(Run(0), 0); // the quit ends the program quietly
    EXPECT_EQ(m_host.log, Join({kPreparation, {"title"}, kCleanUp}));

    m_host.log.clear();
    // Any other ExceptionHandle is passed on after the same clean-up.
    m_host.onTitle = [] { kestrel::ThrowException(u"script/scr_gui", u"セーブファイルを開けません\n"); };
    EXPECT_THROW(Run(0), ExceptionHandle);
    EXPECT_EQ(m_host.log, Join({kPreparation, {"title"}, kCleanUp}));
    EXPECT_EQ(Globals().runningGroup, nullptr);

    // A runtime error of the script is reported and passed on after the clean-up.
    m_host.log.clear();
    m_host.onTitle = nullptr;
    Write("_start.txt", ".JMP NOWHERE\n");
    EXPECT_THROW(Run(0), ExceptionHandle);
    EXPECT_EQ(m_host.log.back(), "free lists");
}

TEST_F(RunGameTest, CompileErrorsAndMissingFilesLeaveBeforeTheRun)
{
    Write("_start.txt", ".NOSUCH A\n");
    try {
        Run(0);
        ADD_FAILURE();
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(e.Source(), u"_start.txt");
        EXPECT_EQ(e.Message(), u"コマンド名が違います。");
    }
    // A compile error leaves right after the group is created. No preparation has happened, so
    // there is nothing to clean up.
    EXPECT_EQ(m_host.log, (std::vector<std::string>{"create group"}));
    EXPECT_EQ(Globals().runningGroup, nullptr);

    // Without _start.txt, the error carries the source script/scr_gui rather than the script's
    // file name.
    std::filesystem::remove(m_folder / "_start.txt");
    try {
        Run(0);
        ADD_FAILURE();
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(e.Source(), u"script/scr_gui");
        EXPECT_EQ(e.Message(), u"Script: file not found '_start.txt'");
    }
}

TEST_F(RunGameTest, AStartLabelAfterACommandLineIsReportedAndTheRunStillCleansUp)
{
    Write("_start.txt", ".PST A = 1\n.LAB PRSK\n.PST B = 1\n");
    m_host.onTitle = [] { Globals().startLabelRequest = true; };
    try {
        Run(0);
        ADD_FAILURE() << "the run ended without the error";
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(e.Source(), u"_start.txt");
        EXPECT_EQ(e.Line(), 3); // a command's line is the one after it, as in every runtime error
        EXPECT_EQ(e.Message(), kNoPageBreakBeforeLabel);
    }
    // The error comes after the script has started, so the log matches a played run.
    EXPECT_EQ(m_host.log, Join({kPreparation, {"title", "records empty", "enable 40003", "enable 40011"}, kCleanUp}));
    ASSERT_FALSE(m_debug.lines().empty());
    EXPECT_EQ(m_debug.lines().back(), u"_start.txt(3): Runtime Error: ラベルの直前にページ区切りがありません");
    EXPECT_EQ(Globals().runningGroup, nullptr);
}

TEST_F(RunGameTest, EveryOtherWayOutOfTheTitleCleansUpAndLeavesAsTheMainLoopExpects)
{
    Write("_start.txt", ".PST A = 1\n");
    struct Case {
        const char* what;
        std::function<void()> title;
        std::int32_t result; // -1: an ExceptionHandle leaves
    };
    // These script exceptions end the run with the code the main loop reads: return to title gives
    // 1, loading slot 4 gives 6, going back gives 0. A coded ScriptError and bad_alloc both come
    // out as an ExceptionHandle naming the script file, which leaves result at -1.
    const Case cases[] = {
        {"return to title", [] { throw kestrel::ScriptException(kestrel::ScriptException::ReturnToTitle); }, 1},
        {"load slot 4",
            [] {
                Globals().loadSlot = 4;
                throw kestrel::ScriptException(kestrel::ScriptException::LoadSlot);
            },
            6},
        {"go back", [] { throw kestrel::ScriptException(kestrel::ScriptException::GoBack); }, 0},
        {"coded script error", [] { throw kestrel::ScriptError(7, 4); }, -1},
        {"memory", [] { throw std::bad_alloc(); }, -1},
    };
    for (const Case& c : cases) {
        m_host.log.clear();
        m_host.onTitle = c.title;
        std::int32_t result = -1;
        try {
            result = Run(0);
        } catch (const ExceptionHandle& e) {
            EXPECT_EQ(e.Source(), u"_start.txt") << c.what;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(m_host.log, Join({kPreparation, {"title"}, kCleanUp})) << c.what;
        // The title never hands over to the script in these cases, so A keeps its default of 0.
        EXPECT_EQ(Variables().Value(u"A", 0), 0) << c.what;
    }
}

TEST_F(RunGameTest, AScriptFileThatCannotBeUnpackedIsAnErrorNotAnEmptyScript)
{
    // The intact archive runs.
    EXPECT_EQ(RunWith(ArchiveWithDamaged(u"none"), 0), 0);
    EXPECT_EQ(Variables().Value(u"RAN", 0), 2);

    for (const std::u16string_view damaged : {u"_start.txt", u"iv.txt"}) {
        m_host.log.clear();
        Variables().Clear();
        try {
            // A member that cannot be unpacked is reported like a missing file, before the title
            // is shown and before any page runs.
            RunWith(ArchiveWithDamaged(damaged), 0);
            ADD_FAILURE() << "a damaged member ran";
        } catch (const ExceptionHandle& e) {
            EXPECT_EQ(e.Source(), u"script/scr_gui");
            EXPECT_EQ(e.Message(), kestrel::Format(u"Script: file not found '%s'", damaged));
        }
        EXPECT_EQ(Variables().Value(u"RAN", 0), 0);
        EXPECT_EQ(std::count(m_host.log.begin(), m_host.log.end(), "title"), 0);
    }
}

} // namespace
} // namespace TextScript
