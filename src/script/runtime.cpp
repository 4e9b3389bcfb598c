/*
 * Runs a compiled script group and performs the commands that every node class shares. Run first
 * makes sure each variable named in a judge condition exists, then RunFrom finds the first node
 * for the start page and calls Execute on each node in turn, each call returning the next node,
 * until one returns none. A script error thrown by a node is given that node's line and reported
 * as an ExceptionHandle. A command's failure or the quit ends the run with 0, and menu requests
 * become kRunReturnToTitle, kRunLoad or kRunGoBack. The run globals and the random state are
 * process-wide statics, and the random state is guarded by a mutex.
 */
#include "script/runtime.h"

#include "core/exception.h"
#include "core/format.h"
#include "core/report.h"
#include "core/text.h"
#include "script/node.h"
#include "script/variables.h"

#include <mutex>

namespace TextScript {

using kestrel::ExceptionHandle;
using kestrel::Format;
using kestrel::ScriptError;
using kestrel::ScriptError2;
using kestrel::ScriptException;

namespace {

// State of the linear congruential generator, seeded with 1 and shared by Random and ResetRandom.
struct RandomState {
    std::mutex lock;
    std::uint32_t state = 1;
};

RandomState& TheRandom()
{
    static RandomState random;
    return random;
}

// Labels match regardless of case because both sides are upper-cased before they are compared.
bool SameLabel(std::u16string_view a, std::u16string_view b)
{
    return VariableTable::UpperCase(a) == VariableTable::UpperCase(b);
}

// A missing argument reads as empty text, so lookups and comparisons still get a value.
std::u16string_view ArgumentOrEmpty(const ScriptStateNode& node, int i)
{
    return node.Argument(i).value_or(std::u16string_view());
}

[[noreturn]] void ThrowLabelNotFound(std::u16string_view label)
{
    throw ScriptError2(0, Format(kLabelNotFound, label));
}

} // namespace

RunGlobals& Globals()
{
    static RunGlobals globals;
    return globals;
}

// Each call sets state = state * 214013 + 2531011 (mod 2^32) and returns bits 16 to 30, giving 0
// to 32767; from state 1 the state becomes 2745024 and the result is 41.
std::int32_t Random()
{
    RandomState& random = TheRandom();
    std::lock_guard guard(random.lock);
    random.state = random.state * 214013u + 2531011u;
    return static_cast<std::int32_t>((random.state >> 16) & 0x7FFF);
}

void ResetRandom()
{
    RandomState& random = TheRandom();
    std::lock_guard guard(random.lock);
    random.state = 1;
}

std::vector<std::uint8_t> LoadScriptFile(kestrel::IArchive& archive, std::u16string_view name)
{
    std::size_t length = 0;
    std::optional<std::vector<std::uint8_t>> bytes = kestrel::ReadArchiveText(archive, name, &length);
    // A member that is there but cannot be unpacked (a damaged compressed
    // script) is as unusable as a missing one: running its zero-filled
    // buffer would look like an empty scenario that ends at once.
    if (!bytes || length + 1 != bytes->size())
        kestrel::ThrowException(u"script/scr_gui", u"Script: file not found '%s'", name);
    return std::move(*bytes);
}

// --- labels ---------------------------------------------------------------

ScriptStateNode* ScriptStateGroup::FindLabel(std::u16string_view name)
{
    for (ScriptStateNode* node = First(); node; node = node->Next()) {
        if (node->m_kind != kNodeLab || !SameLabel(ArgumentOrEmpty(*node, 0), name))
            continue;
        ScriptStateNode* before = node->Prev();
        // A run resumed at this page starts with the node after it, the label itself, so returning
        // the page lets the caller pass its m_page as a start page.
        if (before && before->m_kind == kNodePage)
            return before;
        throw ScriptError2(node->m_line, kNoPageBreakBeforeLabel);
    }
    return nullptr;
}

// --- running --------------------------------------------------------------

void ScriptStateGroup::BeginRun()
{
    Globals().currentPage = 0;
    VariableTable& variables = Variables();
    // Both operands of every judge condition are created up front, so the lookups JudgeJump makes
    // during the run find them.
    for (IVJUDGETABLENODE* entry = m_judgeTable.First(); entry; entry = entry->Next()) {
        for (const IVCONDITION& condition : entry->conditions) {
            variables.Ensure(condition.left);
            variables.Ensure(condition.right);
        }
    }
}

std::int32_t ScriptStateGroup::Run(std::int32_t startPage)
{
    BeginRun();
    return RunFrom(nullptr, startPage);
}

std::int32_t ScriptStateGroup::RunFrom(ScriptStateNode* node, std::int32_t startPage)
{
    try {
        if (!node) {
            node = StartNode(startPage);
            RunStarted();
        }
        while (node) {
            // Executing() names the running node only while it runs; every way out of the loop
            // resets it to none.
            m_executing = node;
            try {
                node = node->Execute();
            } catch (ScriptError2& error) {
                // node still points at the thrower here, because the assignment never happened;
                // its line is attached before the outer handlers report the error.
                error.SetExecutingLine(node->m_line);
                throw;
            } catch (ScriptError& error) {
                error.SetLine(node->m_line);
                throw;
            } catch (const std::exception& failure) {
                // Memory exhaustion and the like end the run as a command's
                // failure does, with the line where it happened.
                throw ExceptionHandle(m_fileName, node->m_line, kestrel::Utf8ToUtf16(failure.what()));
            }
        }
        m_executing = nullptr;
        EndRun();
        return 0;
    } catch (const ScriptError& error) {
        m_executing = nullptr;
        ReportRuntimeError(error.Line(), error.Text());
    } catch (const ScriptError2& error) {
        m_executing = nullptr;
        ReportRuntimeError(error.Line(), error.Message());
    } catch (const ExceptionHandle& exception) {
        // A command's failure (or the quit) ends the run; the error is not lost.
        m_executing = nullptr;
        // The quit is not logged, but like a logged failure it ends the run with the same 0 as a
        // normal end.
        if (!exception.IsQuit())
            kestrel::DebugOutput(Format(u"%s(%d): %s", exception.Source(), exception.Line(), exception.Message()));
        EndRun();
        return 0;
    } catch (const ScriptException& request) {
        m_executing = nullptr;
        EndRun();
        // Only return-to-title and load take a snapshot before they return; go-back returns
        // without one.
        switch (request.Code()) {
        case ScriptException::ReturnToTitle:
            Snapshot();
            return kRunReturnToTitle;
        case ScriptException::LoadSlot:
            Snapshot();
            return kRunLoad;
        case ScriptException::GoBack:
            return kRunGoBack;
        default:
            return kRunEnded;
        }
    }
}

ScriptStateNode* ScriptStateGroup::StartNode(std::int32_t startPage)
{
    // -1 means the top of the list, with no page break to skip.
    if (startPage == -1)
        return First();
    for (ScriptStateNode* node = First(); node; node = node->Next()) {
        // For start page 3, the node after the third page node is returned; a matching page that
        // is the last node, or no matching page at all, throws below.
        if (node->m_kind == kNodePage && node->m_page == startPage) {
            if (!node->Next())
                break;
            Globals().currentPage = startPage;
            return node->Next();
        }
    }
    // This error names the page in place of a line.
    throw ScriptError2(startPage, kNoResumePage);
}

void ScriptStateGroup::ReportRuntimeError(std::int32_t line, std::u16string_view message)
{
    kestrel::DebugOutput(Format(u"%s(%d): Runtime Error: %s\n", m_fileName, line, message));
    throw ExceptionHandle(m_fileName, line, message);
}

// --- the generic commands -------------------------------------------------

namespace {

ScriptStateNode* Jump(ScriptStateGroup& group, std::u16string_view label)
{
    ScriptStateNode* target = group.FindLabel(label);
    if (!target)
        ThrowLabelNotFound(label);
    return target;
}

// Returns the first node after a run of consecutive nodes of this kind, or none if the run reaches
// the end of the list.
ScriptStateNode* SkipRun(ScriptStateNode* node, std::uint8_t kind)
{
    while (node && node->m_kind == kind)
        node = node->Next();
    return node;
}

} // namespace

ScriptStateNode* ScriptStateNode::Execute()
{
    ScriptStateGroup& group = *Owner();
    VariableTable& variables = Variables();
    switch (m_kind) {
    case kNodeEnd:
        return nullptr;

    // Skipped in replay mode. The operand must start with a digit, and the arithmetic wraps in 32
    // bits, so 0 - 5 stores -5. Any other operator leaves the value as it was.
    case kNodePst: {
        if (Globals().replayMode)
            break;
        VariableEntry* variable = variables.Find(0, ArgumentOrEmpty(*this, 0));
        if (!variable)
            variable = &variables.SetOrCreate(ArgumentOrEmpty(*this, 0), 0);
        const std::u16string_view text = ArgumentOrEmpty(*this, 1);
        if (!StartsWithDigit(text))
            throw ScriptError2(m_line, kNumberExpected);
        const std::uint32_t operand = static_cast<std::uint32_t>(ParseDecimal(text));
        const std::uint32_t current = static_cast<std::uint32_t>(variable->value);
        std::uint32_t result = current;
        if (m_operator == '+')
            result = current + operand;
        else if (m_operator == '-')
            result = current - operand;
        else if (m_operator == '=')
            result = operand;
        variable->value = static_cast<std::int32_t>(result);
        break;
    }

    case kNodeClm:
        // A block of consecutive CLM nodes, this one included, is passed over in one step.
        return SkipRun(this, kNodeClm);

    case kNodeJmp:
        return Jump(group, ArgumentOrEmpty(*this, 0));

    case kNodeRjp: {
        // The RJP block that starts here must be exactly three nodes long. Random() % 3 picks
        // whose label to jump to, so a Random() of 41 picks the third node.
        ScriptStateNode* choices[3] = {};
        int count = 0;
        for (ScriptStateNode* n = this; n && n->m_kind == kNodeRjp; n = n->Next()) {
            if (count < 3)
                choices[count] = n;
            ++count;
        }
        if (count != 3)
            throw ScriptError2(m_line, kRjpNeedsThree);
        return Jump(group, ArgumentOrEmpty(*choices[Random() % 3], 0));
    }

    case kNodePjp: {
        // Skipped in replay mode; when the comparison fails, execution goes on at the next node.
        if (Globals().replayMode)
            break;
        const std::int32_t a = variables.Value(ArgumentOrEmpty(*this, 0), 0);
        const std::int32_t b = variables.Value(ArgumentOrEmpty(*this, 1), 0);
        const bool holds = (m_operator == '<' && a < b) || (m_operator == '=' && a == b) || (m_operator == '>' && a > b);
        if (holds)
            return Jump(group, ArgumentOrEmpty(*this, 2));
        break;
    }

    case kNodeRsp: {
        const std::u16string_view name = ArgumentOrEmpty(*this, 0);
        // Sets the named variable to 0, creating it if it is missing.
        variables.SetOrCreate(name, 0);
        break;
    }

    case kNodeRst:
    case kNodeRsx: {
        // RST zeroes the type-0 variables whose stored name starts with the upper-cased first
        // letter of the argument, and RSX zeroes all the others of type 0. An empty argument
        // changes nothing.
        const std::u16string letter = VariableTable::UpperCase(ArgumentOrEmpty(*this, 0).substr(0, 1));
        const bool matching = m_kind == kNodeRst;
        variables.ForEach([&](VariableEntry& entry) {
            if (entry.type != 0 || letter.empty())
                return;
            const bool same = !entry.name.empty() && entry.name[0] == letter[0];
            if (same == matching)
                entry.value = 0;
        });
        break;
    }

    case kNodeIvg:
        // The variable's value is the judge key, and JudgeJump picks the node to continue at.
        return group.JudgeJump(variables.Value(ArgumentOrEmpty(*this, 0), 0));

    default:
        break;
    }
    // Every case that breaks out of the switch goes on with the next node in the list.
    return Next();
}

} // namespace TextScript
