/*
 * Replaces every form of the global operator new and delete with versions over malloc,
 * aligned_alloc and free that keep a process-wide count of live blocks and can fail one chosen
 * allocation. FailAllocation arms a shared countdown, and each allocation passes through
 * ShouldFail, which takes one step off it atomically. The call that takes it from 1 to 0 fails and
 * sets the fired flag. After that the countdown stays at 0 and allocations succeed again. All
 * state is global, so a second FailAllocation overwrites the countdown of the first.
 */
#include "support/alloc_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Blocks handed out by these operators minus blocks freed through them; only successful
// allocations and non-null frees change it.
std::atomic<std::ptrdiff_t> g_live{0};
std::atomic<long> g_countdown{0}; // 0: disarmed
std::atomic<bool> g_fired{false};

// The compare-exchange loop reloads `left` when another thread won, so concurrent allocations each
// take exactly one step and only one of them sees 1. For example, with nth 3 the first call goes
// 3→2, the second 2→1, the third 1→0 and fails, and a fourth sees 0 and succeeds.
bool ShouldFail()
{
    long left = g_countdown.load();
    while (left > 0) {
        if (g_countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 1) {
                g_fired = true;
                return true;
            }
            return false;
        }
    }
    return false;
}

// Alignment 0 from the plain forms takes the malloc path. Size 0 becomes 1 so each call gets its
// own block. aligned_alloc needs a size that is a multiple of the alignment, so the size is
// rounded up: 10 bytes at 64 gives (10+63)/64*64 = 64.
void* Allocate(std::size_t size, std::size_t alignment, bool nothrow)
{
    void* block = nullptr;
    if (!ShouldFail()) {
        if (size == 0)
            size = 1;
        if (alignment <= alignof(std::max_align_t))
            block = std::malloc(size);
        else
            block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    // A planned failure and a real malloc failure end the same way: null for the nothrow forms,
    // std::bad_alloc otherwise.
    if (!block) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    ++g_live;
    return block;
}

// A null pointer returns before the count, matching Allocate, which never counts a failure.
void Free(void* block)
{
    if (!block)
        return;
    --g_live;
    std::free(block);
}

} // namespace

namespace kestrel::test {

std::ptrdiff_t LiveAllocations()
{
    return g_live.load();
}

// Clearing the flag first makes Fired report only on this scope's failure; an nth of 0 or less
// leaves the countdown disarmed, since ShouldFail steps only while it is positive.
FailAllocation::FailAllocation(long nth)
{
    g_fired = false;
    g_countdown = nth;
}

// A failure not yet reached is cancelled here.
FailAllocation::~FailAllocation()
{
    g_countdown = 0;
}

bool FailAllocation::Fired() const
{
    return g_fired.load();
}

} // namespace kestrel::test

// The replaceable allocation functions, every form.
void* operator new(std::size_t size) { return Allocate(size, 0, false); }
void* operator new[](std::size_t size) { return Allocate(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0, true); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a), false); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, std::size_t(a), false); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, std::size_t(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(size, std::size_t(a), true);
}
// All delete forms ignore size and alignment and go to free, which releases blocks from both
// malloc and aligned_alloc.
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Free(block); }
