// Rate conversion of interleaved 16-bit frames, one stateful converter per
// sound buffer, so that a stream resampled in pieces has no seams. This
// folder is the only place that uses the resampler library.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrel::sound {

class Resampler {
public:
    // Null when the converter cannot be made.
    static std::unique_ptr<Resampler> Create(std::uint32_t channels, std::uint32_t inRate, std::uint32_t outRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Keeps the state (no seam) while the rates change.
    void SetRates(std::uint32_t inRate, std::uint32_t outRate);
    // Converts up to `inFrames` frames into at most `outFrames`; both are
    // updated with what was used and made. Allocates nothing.
    void Process(const std::int16_t* in, std::uint32_t& inFrames, std::int16_t* out, std::uint32_t& outFrames);
    void Reset();

private:
    Resampler() = default;
    struct State;
    State* m_state = nullptr;
};

} // namespace kestrel::sound
