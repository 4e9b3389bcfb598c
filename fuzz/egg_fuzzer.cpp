// The egg decoder: the first two bytes give the output size, the rest is the
// stream. The output buffer is exactly that size, so a write past it is caught.
//
// A claim is cut to the most the stream could produce, so that the buffer,
// the round trip and the comparison stay small and the fuzzer explores;
// claims whose high byte is 0xFF keep their whole size.
#include "archive/egg.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t claimed = data[0] | (data[1] << 8);
    const auto possible = static_cast<std::size_t>(kestrel::EggMaxUnpackedSize(size - 2));
    const std::size_t outputSize = data[1] == 0xFF ? claimed : std::min(claimed, possible);
    std::vector<std::uint8_t> output(outputSize);
    const std::size_t produced = kestrel::EggDecode({data + 2, size - 2}, output);
    if (produced > outputSize)
        __builtin_trap();
    // What comes out must survive the encoder's round trip; its first bytes
    // are enough for that (the encoder is far slower than the decoder).
    constexpr std::size_t kRoundTrip = 512;
    output.resize(std::min(produced, kRoundTrip));
    const std::vector<std::uint8_t> packed = kestrel::EggEncode(output);
    std::vector<std::uint8_t> again(output.size());
    if (kestrel::EggDecode(packed, again) != output.size() || again != output)
        __builtin_trap();
    return 0;
}
