// Memory running out at each allocation in turn while a scenario compiles:
// every attempt ends in the reported compile error or in success, and frees
// everything it took.
#include "core/exception.h"
#include "core/report.h"
#include "script/node.h"
#include "support/alloc_failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TextScript {
namespace {

using kestrel::test::FailAllocation;
using kestrel::test::LiveAllocations;

// Commands with one, two and three words, a label and a text line ("あいう"
// in code page 932), so that node, argument and text allocations all occur.
const std::string kScenario = ".PST ALPHA = 12\n"
                              ".PJP ALPHA < BETA THERE\n"
                              "\n"
                              ".LAB THERE\n"
                              "\x82\xa0\x82\xa2\x82\xa4\n"
                              ".JMP THERE\n";

TEST(Exhaustion, CompilingFreesWhatItTookWhenAnyAllocationFails)
{
    const std::vector<std::uint8_t> bytes(kScenario.begin(), kScenario.end());
    // Debug lines are dropped here: keeping them would hold memory.
    const kestrel::DebugSink previous = kestrel::SetDebugSink([](std::u16string_view) {});
    {
        ScriptStateGroup warmUp; // pools and one-time tables come into being here
        warmUp.Compile(bytes, u"exhaust.txt");
    }
    const std::ptrdiff_t baseline = LiveAllocations();
    const std::size_t records = RecordsInUse();

    int failures = 0;
    for (long n = 1; n < 100000; ++n) {
        bool fired = false;
        {
            ScriptStateGroup group;
            FailAllocation fail(n);
            try {
                group.Compile(bytes, u"exhaust.txt");
            } catch (const kestrel::ExceptionHandle& error) {
                // Only the failure reaches the caller, as a compile error.
                EXPECT_EQ(error.Source(), u"exhaust.txt");
                ++failures;
            }
            fired = fail.Fired();
        }
        EXPECT_EQ(LiveAllocations(), baseline) << "when allocation " << n << " failed";
        EXPECT_EQ(RecordsInUse(), records) << "when allocation " << n << " failed";
        if (!fired)
            break;
    }
    EXPECT_GT(failures, 10);
    kestrel::SetDebugSink(previous);
}

} // namespace
} // namespace TextScript
