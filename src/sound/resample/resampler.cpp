#include "sound/resample/resampler.h"

#include <speex/speex_resampler.h>

namespace kestrel::sound {

namespace {

// Good quality for music at a modest cost (the library's own default is 4).
constexpr int kQuality = 5;

} // namespace

struct Resampler::State {
    SpeexResamplerState* speex = nullptr;
};

std::unique_ptr<Resampler> Resampler::Create(std::uint32_t channels, std::uint32_t inRate, std::uint32_t outRate)
{
    int error = 0;
    SpeexResamplerState* speex = speex_resampler_init(channels, inRate, outRate, kQuality, &error);
    if (!speex || error != RESAMPLER_ERR_SUCCESS)
        return nullptr;
    // No initial silence: the first frames come out as soon as they can.
    speex_resampler_skip_zeros(speex);
    std::unique_ptr<Resampler> resampler(new Resampler);
    resampler->m_state = new State{speex};
    return resampler;
}

Resampler::~Resampler()
{
    if (m_state) {
        speex_resampler_destroy(m_state->speex);
        delete m_state;
    }
}

void Resampler::SetRates(std::uint32_t inRate, std::uint32_t outRate)
{
    speex_resampler_set_rate(m_state->speex, inRate, outRate);
}

void Resampler::Process(const std::int16_t* in, std::uint32_t& inFrames, std::int16_t* out, std::uint32_t& outFrames)
{
    spx_uint32_t inLength = inFrames;
    spx_uint32_t outLength = outFrames;
    speex_resampler_process_interleaved_int(m_state->speex, in, &inLength, out, &outLength);
    inFrames = inLength;
    outFrames = outLength;
}

void Resampler::Reset()
{
    speex_resampler_reset_mem(m_state->speex);
    speex_resampler_skip_zeros(m_state->speex);
}

} // namespace kestrel::sound
