// Input scripts with any text: the parser of the events a headless run or a
// replay plays. A script that parses gives events in file order, each with
// its line and a time that is not negative.
#include "platform/input_script.h"
#include "quiet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Long scripts only repeat lines.
constexpr std::size_t kMaxInput = 16 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel::platform;
    kestrel::fuzz::QuietReports();
    if (size > kMaxInput)
        return 0;
    InputScript script;
    const auto problem = ParseInputScript(std::string_view(reinterpret_cast<const char*>(data), size), script);
    if (problem) {
        if (problem->line < 1 || problem->message.empty())
            __builtin_trap();
        return 0;
    }
    std::int32_t line = 0;
    for (const ScriptEvent& event : script.events) {
        if (event.line < line || event.line < 1 || event.when < 0)
            __builtin_trap();
        line = event.line;
    }
    return 0;
}
