// Making memory run out on purpose: a test binary that links this library
// replaces the global operator new, counts live allocations and can make the
// n-th allocation from now on fail with std::bad_alloc. Disarmed, it behaves
// as the standard one (over malloc, so the sanitizers still see every block).
#pragma once

#include <cstddef>

namespace kestrel::test {

// Blocks allocated through operator new and not yet freed.
std::ptrdiff_t LiveAllocations();

// While alive, the n-th allocation through operator new (1 = the next one)
// throws std::bad_alloc; later ones succeed again.
class FailAllocation {
public:
    explicit FailAllocation(long nth);
    ~FailAllocation();
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;

    // Whether the failure happened.
    bool Fired() const;
};

} // namespace kestrel::test
