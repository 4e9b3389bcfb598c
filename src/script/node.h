// The compiled script: a flat list of nodes in a group, one node per
// statement, walked by the runtime.
#pragma once

#include "script/list.h"
#include "script/reader.h"
#include "script/iv_tables.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TextScript {

// Node kinds; the numbers are what the node list stores.
enum NodeKind : std::uint8_t {
    kNodeEnd = 0,
    kNodeText = 1,
    kNodeGrp = 2,
    kNodeChr = 3,
    kNodeChl = 4,
    kNodeLab = 5,
    kNodeWav = 8,
    kNodePst = 9,
    kNodeSel = 10,
    kNodeRms = 11,
    kNodeClm = 12,
    kNodeLgr = 13,
    kNodeVoi = 14,
    kNodeJmp = 15,
    kNodeRjp = 16,
    kNodePjp = 17,
    kNodeRsp = 18,
    kNodeRst = 19,
    kNodeRsx = 20,
    kNodeSfs = 21,
    kNodeDon = 22,
    kNodeDof = 23,
    kNodeTof = 24,
    kNodeIvg = 25,
    kNodeSsl = 26,
    kNodeEndCommand = 27,
    kNodeEnd1 = 28,
    kNodeEnd2 = 29,
    kNodeSed = 30,
    kNodeDgr = 31,
    kNodePage = 34,
    kNodeFls = 35,
    kNodeS1a = 36,
    kNodeS1b = 37,
    kNodeS1m = 38,
    kNodeS2a = 39,
    kNodeS2b = 40,
    kNodeS2m = 41,
};

// One argument of a node: an argument record in a singly linked list, holding
// its value record (kind 1, text) inside it, so that an argument is one block
// of its block pool.
struct ScriptValue {
    std::int32_t kind = 1;
    char16_t* text = nullptr; // NUL-terminated heap copy in the group's text store
};

// The heap copies of a group's argument texts, kept together in large pieces
// and freed with the group: a script has hundreds of thousands of short texts,
// and one allocation each made compiling and dropping it twice as slow.
class ScriptTextStore {
public:
    // A NUL-terminated copy that lives as long as the store.
    char16_t* Copy(std::u16string_view text);

private:
    static constexpr std::size_t kPieceUnits = 32 * 1024;

    std::vector<std::unique_ptr<char16_t[]>> m_pieces;
    char16_t* m_free = nullptr; // the unused room of the last piece
    std::size_t m_freeUnits = 0;
};

struct ScriptArgument {
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    ScriptArgument* next = nullptr;
    ScriptValue value;
};

class ScriptStateGroup;

// Nodes and arguments of every compiled script still alive (the records come
// from block pools of their own).
std::size_t RecordsInUse();

class ScriptStateNode : public CDoubleListNode<ScriptStateNode, ScriptStateGroup> {
public:
    // Nodes come from a block pool of their own size.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    ScriptStateNode() = default;
    // Frees the argument list (the texts stay with the group's store).
    ~ScriptStateNode() override;
    // Performs the node; returns the node to execute next, or none to end the run.
    virtual ScriptStateNode* Execute();

    // Appends a text argument whose copy is kept in `store` (the group's).
    void AppendArgument(std::u16string_view text, ScriptTextStore& store);
    // Argument i (0-based), or nothing when the node has fewer.
    std::optional<std::u16string_view> Argument(int i) const;
    int ArgumentCount() const;

    std::int32_t m_line = 0; // the compile line counter when the node was built
    std::uint8_t m_kind = kNodeEnd;
    char m_operator = 0;     // '=', '+', '-', '<', '>' for PST and PJP
    std::int32_t m_page = 0; // page nodes: 1, 2, 3 ... in list order
    ScriptArgument* m_arguments = nullptr;
};

// What a run returns: a normal end, or the menu request that unwound it.
inline constexpr std::int32_t kRunEnded = 0;
inline constexpr std::int32_t kRunReturnToTitle = 1;
inline constexpr std::int32_t kRunLoad = 2;
inline constexpr std::int32_t kRunGoBack = 3;

class ScriptStateGroup : public CDoubleListGroup<ScriptStateGroup, ScriptStateNode> {
public:
    ScriptStateGroup() = default;
    // Destroys every node, both tables and the file name.
    ~ScriptStateGroup() override;

    // A new node of the group's node class, owned by this group (not yet in
    // its list), with the current compile line and page number 0.
    virtual ScriptStateNode* CreateNode();
    virtual void BeginRun();
    virtual void EndRun() {}
    // The run found its first node (after the start page's break, when it
    // has one) and is about to execute it.
    virtual void RunStarted() {}
    // Runs from the beginning (start page -1) or after the given page node;
    // returns 0 for a normal end, or 1 / 2 / 3 after a return-to-title /
    // load / go-back request (kRunReturnToTitle and the rest).
    virtual std::int32_t Run(std::int32_t startPage);
    // A request hook nothing calls; answers 0.
    virtual std::int32_t HostRequest(std::int32_t code, const char16_t* text, void* reserved);

    // Compiles a script (its bytes in the code page of the game data) into
    // this group's node list, appends the end node and numbers the pages.
    // Every error, memory exhaustion included, is thrown as
    // kestrel::ExceptionHandle after a debug line.
    void Compile(std::span<const std::uint8_t> source, std::u16string_view fileName);

    // Reads iv.txt into the jump and judge tables.
    void ReadTables(std::span<const std::uint8_t> buffer, std::u16string_view fileName);
    // The node to continue at for a judge key (judge entries first, then the jump table).
    ScriptStateNode* JudgeJump(std::int32_t key);

    // The page node before the first LAB node of that name (case ignored),
    // or none when there is no such label. Throws ScriptError2 when the node
    // before the label is not a page node.
    ScriptStateNode* FindLabel(std::u16string_view name);

    // Writes "%s(%d): Runtime Error: %s" to the debug output and throws it as
    // kestrel::ExceptionHandle with the file name as its source.
    [[noreturn]] void ReportRuntimeError(std::int32_t line, std::u16string_view message);

    const std::u16string& FileName() const { return m_fileName; }
    ScriptStateNode* Executing() const { return m_executing; }
    const IVJUMPTABLEGROUP& JumpTable() const { return m_jumpTable; }
    const IVJUDGETABLEGROUP& JudgeTable() const { return m_judgeTable; }
    std::int32_t LastErrorLine() const { return m_lastErrorLine; }
    const std::u16string& LastErrorMessage() const { return m_lastErrorMessage; }

    // Compile state, shared with the lexer and the parser.
    CharReader& Reader() { return m_reader; }
    ScriptTextStore& Texts() { return m_texts; }
    void SetFileName(std::u16string_view name) { m_fileName = name; }
    void SetLastError(std::int32_t line, std::u16string_view message)
    {
        m_lastErrorLine = line;
        m_lastErrorMessage = message;
    }

protected:
    // Runs nodes from `node` (or, when none, from the start page) until one
    // returns none, turning errors and requests into Run's results.
    std::int32_t RunFrom(ScriptStateNode* node, std::int32_t startPage);

private:
    ScriptStateNode* StartNode(std::int32_t startPage);
    void ParseIntoNodes();
    [[noreturn]] void ReportCompileError(std::u16string_view fileName, std::int32_t line,
        std::u16string_view message);

    std::u16string m_fileName;
    CharReader m_reader;
    ScriptTextStore m_texts; // destroyed after the nodes, which point into it
    std::int32_t m_lastErrorLine = 0;
    std::u16string m_lastErrorMessage;
    IVJUMPTABLEGROUP m_jumpTable;
    IVJUDGETABLEGROUP m_judgeTable;
    ScriptStateNode* m_executing = nullptr;
};

} // namespace TextScript
