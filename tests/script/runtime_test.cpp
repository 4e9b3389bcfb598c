/*
 * Tests the TextScript runtime by compiling small scripts into a TraceGroup and running them.
 * TraceGroup builds TraceNode objects that push the word after .LGR onto a shared trace vector,
 * and throw a script request or an engine exception for certain words. Tests can therefore see
 * both the path execution took and how Run turns requests and failures into its return value.
 * Before each test, RuntimeTest clears the shared variable table, the page snapshot, the run
 * globals and the random state, because these are global and outlive any group. Each test then
 * checks variable values, error messages, reported lines and debug output.
 */
#include "core/exception.h"
#include "script/node.h"
#include "script/runtime.h"
#include "script/variables.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace TextScript {
namespace {

using kestrel::ExceptionHandle;

// Copies the narrow text byte for byte into the buffer Compile takes, with no encoding conversion,
// so raw escaped bytes in a literal reach the compiler unchanged.
std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// A node class whose text nodes do what their text says, so that tests can
// see where execution went and raise what a game command would.
class TraceNode : public ScriptStateNode {
public:
    // Holds a reference to the owning group's trace vector, so the group must outlive every node
    // it creates.
    explicit TraceNode(std::vector<std::u16string>& trace) : m_trace(trace) {}
    ScriptStateNode* Execute() override
    {
        // The word is pushed before any throw, so the trace shows the command was reached even
        // when it ends the run; a missing first argument records an empty word.
        if (m_kind == kNodeLgr) { // ".LGR WORD" stands for any game command
            const std::u16string word(Argument(0).value_or(u""));
            m_trace.push_back(word);
            if (word == u"TITLE")
                throw kestrel::ScriptException(kestrel::ScriptException::ReturnToTitle);
            if (word == u"LOAD")
                throw kestrel::ScriptException(kestrel::ScriptException::LoadSlot);
            if (word == u"BACK")
                throw kestrel::ScriptException(kestrel::ScriptException::GoBack);
            if (word == u"QUIT")
                kestrel::ThrowExceptionOfType(ExceptionHandle::kTypeQuit, u"main", u"Quit");
            if (word == u"FAIL")
                kestrel::ThrowException(u"dxdraw/dxdraw", u"file not found");
        }
        // Hands back whatever next node the base class picks, so tracing never changes control
        // flow except by throwing.
        return ScriptStateNode::Execute();
    }

private:
    std::vector<std::u16string>& m_trace;
};

class TraceGroup : public ScriptStateGroup {
public:
    // Called while compiling for each node; copying the reader's current line lets errors raised
    // by the node report a source line.
    ScriptStateNode* CreateNode() override
    {
        auto* node = new TraceNode(trace);
        node->m_line = Reader().Line();
        return node;
    }
    // Counts calls so tests can check the end hook runs exactly once, whether the run ends
    // normally, by a request or by a failure.
    void EndRun() override { ++endRuns; }

    std::vector<std::u16string> trace;
    int endRuns = 0;
};

class RuntimeTest : public ::testing::Test {
protected:
    // These singletons are shared by every group, so leftovers from one test would change
    // another's results; the random state must also start fixed for RJP's pick to be predictable.
    void SetUp() override
    {
        Variables().Clear();
        PageSnapshot().Clear();
        Globals() = RunGlobals{};
        ResetRandom();
    }

    // Compiles and runs a script; returns Run's result.
    // Each script gets a fresh group.
    std::int32_t RunScript(std::string_view script, std::int32_t startPage = -1)
    {
        // Replacing the group destroys the previous one and its nodes, so traces from earlier runs
        // in the same test are gone.
        m_group = std::make_unique<TraceGroup>();
        m_group->Compile(Bytes(script), u"test.txt");
        return m_group->Run(startPage);
    }

    // Runs a script that must fail; returns the exception.
    ExceptionHandle RunFailing(std::string_view script, std::int32_t startPage = -1)
    {
        try {
            RunScript(script, startPage);
        } catch (const ExceptionHandle& e) {
            return e;
        }
        // Returning an empty handle after recording the failure lets the caller's checks fail
        // visibly instead of crashing.
        ADD_FAILURE() << "the run did not fail";
        return {};
    }

    // The -999 default lets a test tell a name that was never created from one stored as zero.
    std::int32_t Var(std::u16string_view name) { return Variables().Value(name, -999); }

    std::unique_ptr<TraceGroup> m_group;
    // Captures debug output for the whole test so runtime error lines can be read back.
    kestrel::test::DebugCapture m_debug;
};

TEST_F(RuntimeTest, PstArithmeticAndItsError)
{
    // Absent names start at 0: B+1-3 gives -2, and D-1 then D+1 returns to 0; 4294967297 is
    // 2^32+1, which a 32-bit store reduces to 1.
    EXPECT_EQ(RunScript(".PST A + 5\n.PST B + 1\n.PST B - 3\n.PST C = 4294967297\n.PST D - 1\n.PST D + 1\n"), 0);
    EXPECT_EQ(Var(u"A"), 5);
    EXPECT_EQ(Var(u"B"), -2);
    EXPECT_EQ(Var(u"C"), 1); // 32-bit wrap-around
    EXPECT_EQ(Var(u"D"), 0);

    // B is a name, not a number, so the second assignment is rejected and the run stops after A
    // has been set to 1.
    const ExceptionHandle e = RunFailing(".PST A = 1\n.PST A = B\n");
    EXPECT_EQ(e.Source(), u"test.txt");
    EXPECT_EQ(e.Line(), 3); // the line after the statement
    EXPECT_EQ(e.Message(), u"数値を指定してください。");
    EXPECT_EQ(m_debug.lines().back(), u"test.txt(3): Runtime Error: 数値を指定してください。");
    EXPECT_EQ(Var(u"A"), 1); // what ran before the error stays
}

TEST_F(RuntimeTest, VariablesAreOrderedByKeyThenCreation)
{
    VariableTable& table = Variables();
    EXPECT_EQ(VariableTable::KeyOf(u"A"), 0x9F49F478u);
    EXPECT_EQ(VariableTable::KeyOf(u"AB"), VariableTable::KeyOf(u"A")); // ASCII names: only the first byte counts
    EXPECT_EQ(VariableTable::KeyOf(u"あ"), 0xCCCCCC61u);
    // Inserted out of key order; the expected list shows names stored upper-cased, sorted by key,
    // with equal keys (AB, then a stored as A) kept in creation order.
    for (const char16_t* name : {u"b", u"AB", u"あ", u"Z", u"a", u"_X"})
        table.SetOrCreate(name, 1);
    std::vector<std::u16string> order;
    table.ForEach([&](VariableEntry& e) { order.push_back(e.name); });
    EXPECT_EQ(order, (std::vector<std::u16string>{u"Z", u"AB", u"A", u"B", u"_X", u"あ"}));

    // A name that starts with digits reads as that number rather than as a lookup.
    EXPECT_EQ(table.Value(u"12ab", 7), 12);
    EXPECT_EQ(table.Value(u"NONE", 7), 7);
    EXPECT_EQ(table.Value(u"ab", 7), 1); // case is ignored
    // The digit name adds no entry; only NEW is added, taking the six entries to seven.
    table.Ensure(u"5");
    table.Ensure(u"NEW");
    EXPECT_EQ(table.Size(), 7u);
    // The lower-case lookup still finds the entry Ensure made, whose value starts at 0.
    EXPECT_EQ(table.Find(0, u"new")->value, 0);
}

TEST_F(RuntimeTest, ResetCommands)
{
    struct Case {
        const char* command;
        std::vector<std::pair<std::u16string, std::int32_t>> expected;
    };
    // Every case starts from A=1, ABC=1, B=2, X1=3: RST zeroes names starting with its argument in
    // any case, RSX zeroes all the others, and RSP zeroes only the exact name.
    const Case cases[] = {
        {".RST A\n", {{u"A", 0}, {u"ABC", 0}, {u"B", 2}, {u"X1", 3}}},
        {".RST a\n", {{u"A", 0}, {u"ABC", 0}, {u"B", 2}, {u"X1", 3}}},
        {".RSX A\n", {{u"A", 1}, {u"ABC", 1}, {u"B", 0}, {u"X1", 0}}},
        {".RSP ABC\n", {{u"A", 1}, {u"ABC", 0}, {u"B", 2}, {u"X1", 3}}},
    };
    for (const Case& c : cases) {
        // A local group per case, independent of m_group; variables are cleared and refilled so
        // cases do not leak into each other.
        TraceGroup group;
        Variables().Clear();
        for (auto [name, value] : {std::pair{u"A", 1}, {u"ABC", 1}, {u"B", 2}, {u"X1", 3}})
            Variables().SetOrCreate(name, value);
        group.Compile(Bytes(c.command), u"t.txt");
        group.Run(-1);
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(Var(name), value) << c.command << std::string(name.begin(), name.end());
    }
    // RSP on an absent name creates it at 0, so it no longer reads as -999.
    RunScript(".RSP NEWONE\n");
    EXPECT_EQ(Var(u"NEWONE"), 0);
}

TEST_F(RuntimeTest, JumpsContinueAtThePageBeforeTheLabel)
{
    // After REACHED, execution runs on into the next page, so SECOND is traced too, while SKIPPED
    // never runs.
    EXPECT_EQ(RunScript(".JMP THERE\n.LGR SKIPPED\n\n.LAB THERE\n.LGR REACHED\n\n.LAB THERE\n.LGR SECOND\n"), 0);
    EXPECT_EQ(m_group->trace, (std::vector<std::u16string>{u"REACHED", u"SECOND"})); // the first label wins

    const ExceptionHandle missing = RunFailing(".JMP NOWHERE\n");
    EXPECT_EQ(missing.Message(), u"ラベルが見つかりません。[NOWHERE]");
    EXPECT_EQ(missing.Line(), 2);

    // The label must follow a blank line that breaks the page; here it directly follows .LGR X.
    const ExceptionHandle noBreak = RunFailing(".JMP L\n.LGR X\n.LAB L\n");
    EXPECT_EQ(noBreak.Message(), u"ラベルの直前にページ区切りがありません");
    EXPECT_EQ(noBreak.Line(), 2); // reported with the line of the jump being executed
}

TEST_F(RuntimeTest, ConditionalJumps)
{
    struct Case {
        const char* script;
        std::u16string reached;
    };
    // YES is traced only when the condition holds; unset A and B both read as 0, and A<3 with A=3
    // is false, so the second case falls through to NO.
    const Case cases[] = {
        {".PJP A = B YES\n.LGR NO\n.JMP END\n\n.LAB YES\n.LGR YES\n\n.LAB END\n", u"YES"}, // 0 = 0
        {".PST A = 3\n.PJP A < 3 YES\n.LGR NO\n.JMP END\n\n.LAB YES\n.LGR YES\n\n.LAB END\n", u"NO"},
        {".PST A = 3\n.PJP A > 2 YES\n.LGR NO\n.JMP END\n\n.LAB YES\n.LGR YES\n\n.LAB END\n", u"YES"},
        {".PST A = 3\n.PJP 2 < A YES\n.LGR NO\n.JMP END\n\n.LAB YES\n.LGR YES\n\n.LAB END\n", u"YES"},
    };
    for (const Case& c : cases) {
        TraceGroup group;
        Variables().Clear();
        group.Compile(Bytes(c.script), u"t.txt");
        group.Run(-1);
        // Exactly one entry shows that only one branch ran.
        ASSERT_EQ(group.trace.size(), 1u) << c.script;
        EXPECT_EQ(group.trace[0], c.reached) << c.script;
    }
}

TEST_F(RuntimeTest, ReplayModeLeavesVariablesAndJumpsAlone)
{
    Globals().replayMode = true;
    // In replay mode PST creates nothing and PJP does not jump, so both pages run in order.
    RunScript(".PST A = 5\n.PJP A = 0 L\n.LGR STAYED\n\n.LAB L\n.LGR JUMPED\n");
    EXPECT_EQ(Var(u"A"), -999);
    EXPECT_EQ(m_group->trace, (std::vector<std::u16string>{u"STAYED", u"JUMPED"}));
}

TEST_F(RuntimeTest, RandomJumpNeedsExactlyThreeAndStartsTheSameWay)
{
    const char* script = ".RJP L1\n.RJP L2\n.RJP L3\n\n.LAB L1\n.LGR ONE\n.END\n\n.LAB L2\n.LGR TWO\n.END\n\n"
                         ".LAB L3\n.LGR THREE\n.END\n";
    // state 1 -> 2745024, (2745024 >> 16) & 0x7FFF = 41, 41 mod 3 = 2: the third label.
    RunScript(script);
    ASSERT_FALSE(m_group->trace.empty());
    EXPECT_EQ(m_group->trace[0], u"THREE");

    // Both two targets and four targets are rejected with the same message.
    for (const char* wrong : {".RJP L1\n.RJP L2\n\n.LAB L1\n\n.LAB L2\n", ".RJP A\n.RJP A\n.RJP A\n.RJP A\n\n.LAB A\n"}) {
        TraceGroup group;
        group.Compile(Bytes(wrong), u"t.txt");
        try {
            group.Run(-1);
            // Reached only if Run returned instead of throwing.
            ADD_FAILURE() << wrong;
        } catch (const ExceptionHandle& e) {
            EXPECT_EQ(e.Message(), u"RJP: ジャンプ先を３つ指定してください。");
        }
    }
}

TEST_F(RuntimeTest, RunFromAPage)
{
    const char* script = ".LGR P0\n\n.LGR P1\n\n.LGR P2\n\n.LGR P3\n\n.LGR P4\n";
    // Pages are separated by blank lines and counted from 0, so starting at 2 skips P0 and P1.
    EXPECT_EQ(RunScript(script, 2), 0);
    EXPECT_EQ(m_group->trace, (std::vector<std::u16string>{u"P2", u"P3", u"P4"}));
    EXPECT_EQ(Globals().currentPage, 2);

    // The script has pages 0 to 4, so page 5 has nothing to resume.
    const ExceptionHandle e = RunFailing(script, 5);
    EXPECT_EQ(e.Message(), u"再開できるページが見つかりません");
    EXPECT_EQ(e.Line(), 5); // the page number stands in for a line
}

TEST_F(RuntimeTest, RequestsAndFailuresEndTheRun)
{
    struct Case {
        const char* command;
        std::int32_t result;
        bool snapshot;
    };
    // Title, load and back requests return 1, 2 and 3, while a quit or a failure returns 0; only
    // title and load leave one page snapshot.
    const Case cases[] = {
        {".LGR TITLE\n", 1, true},
        {".LGR LOAD\n", 2, true},
        {".LGR BACK\n", 3, false},
        {".LGR QUIT\n", 0, false},
        {".LGR FAIL\n", 0, false},
    };
    for (const Case& c : cases) {
        TraceGroup group;
        Variables().Clear();
        PageSnapshot().Clear();
        Variables().SetOrCreate(u"V", 9);
        // AFTER follows each command, so a trace of size one shows the run stopped at that
        // command.
        group.Compile(Bytes(std::string(c.command) + ".LGR AFTER\n"), u"t.txt");
        EXPECT_EQ(group.Run(-1), c.result) << c.command;
        EXPECT_EQ(group.trace.size(), 1u) << c.command;
        EXPECT_EQ(group.endRuns, 1) << c.command;
        EXPECT_EQ(PageSnapshot().Size(), c.snapshot ? 1u : 0u) << c.command;
    }
    // A failing command's message reaches the debug output even though the run just ends.
    const std::u16string& last = m_debug.lines().back();
    // The debug line begins with the source given to ThrowException, followed by a parenthesised
    // location; the exact text inside the parentheses is not checked.
    EXPECT_EQ(last.rfind(u"dxdraw/dxdraw(", 0), 0u);
    // 17 is the length of "): file not found".
    EXPECT_EQ(last.substr(last.size() - 17), u"): file not found");
}

TEST_F(RuntimeTest, ClmSkipsItsRun)
{
    // The two CLM lines carry raw byte arguments; only A and B are traced, so no CLM text reaches
    // the trace.
    RunScript(".LGR A\n.CLM \x82\xa0\n.CLM \x82\xa2\n.LGR B\n");
    EXPECT_EQ(m_group->trace, (std::vector<std::u16string>{u"A", u"B"}));
}

} // namespace
} // namespace TextScript
