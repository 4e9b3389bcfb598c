#include "core/critical_section.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define KESTREL_SPIN_PAUSE() _mm_pause()
#else
#define KESTREL_SPIN_PAUSE() ((void)0)
#endif

namespace kestrel {

namespace {

// Roughly a microsecond of spinning before sleeping.
constexpr int kSpins = 100;

} // namespace

void CriticalSection::LockSlowly()
{
    for (int spin = 0; spin < kSpins; ++spin) {
        KESTREL_SPIN_PAUSE();
        if (m_state.load(std::memory_order_relaxed) == kFree && try_lock())
            return;
    }
    // From here on the lock is marked as having sleepers whenever this
    // thread takes it or waits for it, so the holder wakes one of them.
    while (m_state.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree)
        m_state.wait(kHeldWithSleepers, std::memory_order_relaxed);
}

} // namespace kestrel
