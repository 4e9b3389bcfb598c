#include "core/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kestrel::CriticalSection;

TEST(CriticalSection, KeepsThreadsOutOfEachOthersWay)
{
    CriticalSection lock;
    long counter = 0; // plain: only the lock keeps the increments whole
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard guard(lock);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// Threads that wait longer than the lock spins go to sleep; giving the lock
// back must wake them, one after the other, and each must then hold it alone.
TEST(CriticalSection, SleepersAreWokenWhenTheLockIsGivenBack)
{
    CriticalSection lock;
    std::atomic<int> inside{0};
    std::atomic<int> done{0};
    lock.lock();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            std::lock_guard guard(lock);
            EXPECT_EQ(inside.fetch_add(1), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            inside.fetch_sub(1);
            done.fetch_add(1);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // far past the spinning
    EXPECT_EQ(done.load(), 0);
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(done.load(), 3);
    EXPECT_TRUE(lock.try_lock()); // and it is free again
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
}

} // namespace
