// The XML reader on a generated 1 MB config.xml, beside libexpat reading the
// same bytes into a tree of its own (goal: within twice expat's time). The
// document is ASCII, so both read identical bytes.
#include "xml/xml_reader.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes a fixed header, then whole pages of eight cg elements until the text reaches 1,000,000
// bytes, then the closing tags. The size is checked only between pages, so the result runs past 1
// MB by up to one page. Attribute quoting is mixed, and each cg text holds an &amp; entity.
std::string Document()
{
    std::string out = "<?xml version=\"1.0\"?>\n<config>\n  <system>\n";
    out += "    <name first=\"Aizawa\" last=\"Yu\"/>\n    <title menu=\"276,300\"/>\n";
    out += "  </system>\n  <cgalbum width=\"140\" height=\"105\" thumbsize=\"150,110\">\n";
    int n = 0;
    while (out.size() < 1000000) {
        out += "    <page number='" + std::to_string(n) + "'>\n";
        // n counts cg elements across all pages, so each page's number attribute is the index of
        // its first cg.
        for (int k = 0; k < 8; ++k, ++n) {
            out += "      <cg pos=\"" + std::to_string(40 + k * 90) + "," + std::to_string(40 + k * 10) +
                   "\" flag=\"C" + std::to_string(n % 1000) + "\">PIC" + std::to_string(n % 900 + 100) +
                   "0000,PIC" + std::to_string(n % 900 + 100) + "1020 &amp; more</cg>\n";
        }
        // By this point n has already passed the page's eight elements, so page 0's comment reads
        // 8.
        out += "      <!-- page " + std::to_string(n) + " -->\n    </page>\n";
    }
    out += "  </cgalbum>\n</config>\n";
    return out;
}

const std::string& Bytes()
{
    // Built on the first call and kept, so both benchmarks read the same bytes and generation
    // happens outside their timed loops.
    static const std::string bytes = Document();
    return bytes;
}

void BM_ParseDocument(benchmark::State& state)
{
    const std::string& bytes = Bytes();
    for (auto _ : state) {
        auto root = XML::ParseDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
            XML::kParseTrimmed);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

// Expat building a comparable tree: elements with their attributes, text.
struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Each parent owns its children, so freeing the root frees the whole tree.
    std::vector<std::unique_ptr<Node>> children;
    std::string text;
};

struct ExpatTree {
    std::unique_ptr<Node> root;
    // Stack of the elements still open, innermost at the back; its pointers refer to nodes owned
    // by the tree.
    std::vector<Node*> open;
    static void Start(void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& t = *static_cast<ExpatTree*>(user);
        auto node = std::make_unique<Node>();
        node->name = name;
        // Expat passes name and value in turn, ending with a null entry.
        for (int i = 0; attributes[i]; i += 2)
            node->attributes.emplace_back(attributes[i], attributes[i + 1]);
        Node* raw = node.get();
        // The first element becomes the root; every later one is appended to the innermost open
        // element.
        if (t.open.empty())
            t.root = std::move(node);
        else
            t.open.back()->children.push_back(std::move(node));
        t.open.push_back(raw);
    }
    static void End(void* user, const XML_Char*) { static_cast<ExpatTree*>(user)->open.pop_back(); }
    static void Text(void* user, const XML_Char* text, int length)
    {
        auto& t = *static_cast<ExpatTree*>(user);
        // Text seen while no element is open is dropped; text that arrives in several calls is
        // appended to the same node.
        if (!t.open.empty())
            t.open.back()->text.append(text, static_cast<std::size_t>(length));
    }
};

void BM_ExpatTree(benchmark::State& state)
{
    const std::string& bytes = Bytes();
    for (auto _ : state) {
        // A new parser is made and freed in each iteration, so its setup is part of the timed
        // cost.
        XML_Parser parser = XML_ParserCreate(nullptr);
        ExpatTree tree;
        XML_SetUserData(parser, &tree);
        XML_SetElementHandler(parser, &ExpatTree::Start, &ExpatTree::End);
        XML_SetCharacterDataHandler(parser, &ExpatTree::Text);
        // The whole document is passed in one call, with the final flag set.
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1);
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(tree.root.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ExpatTree)->Unit(benchmark::kMillisecond);

} // namespace
