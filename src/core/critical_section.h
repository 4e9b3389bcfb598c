// The lock of a short critical section, inline: taking it when it is free is
// one compare-and-swap and giving it back one exchange, with none of a
// general mutex's calls and checks. A thread that finds it taken spins a
// little, since the holder is about to give it back, then marks it as having
// sleepers and sleeps until woken; only then does giving it back wake anyone.
// Meets the standard Lockable requirements, so std::lock_guard takes it.
#pragma once

#include <atomic>

namespace kestrel {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock()
    {
        if (!try_lock())
            LockSlowly();
    }

    bool try_lock()
    {
        int expected = kFree;
        return m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock()
    {
        if (m_state.exchange(kFree, std::memory_order_release) == kHeldWithSleepers)
            m_state.notify_one();
    }

private:
    // An int: the type the platform's wait works on directly.
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kHeldWithSleepers = 2;

    void LockSlowly();

    std::atomic<int> m_state{kFree};
};

} // namespace kestrel
