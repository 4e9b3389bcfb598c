#include "core/fixheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

// Fills the first chunk completely; returns its blocks.
std::vector<void*> FillFirstChunk(BlockPool& pool)
{
    std::vector<void*> blocks;
    const std::size_t capacity = pool.ChunkCapacity(0);
    for (std::size_t i = 0; i < capacity; ++i)
        blocks.push_back(pool.PoolAlloc(pool.BlockSize()));
    return blocks;
}

TEST(BlockPool, ChunkHoldsFewerBlocksThanNominalAndGrowsASecondChunk)
{
    BlockPool pool(16, 64, 4);
    const std::size_t capacity = pool.ChunkCapacity(0);
    // The header and bitmap share the chunk's allocation with the blocks.
    EXPECT_LT(capacity, 64u);
    EXPECT_GT(capacity, 48u);

    std::vector<void*> blocks = FillFirstChunk(pool);
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), capacity);
    EXPECT_EQ(distinct.count(nullptr), 0u);
    EXPECT_EQ(pool.ChunkCount(), 1u);

    void* extra = pool.PoolAlloc(16);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(pool.ChunkCount(), 2u);
    EXPECT_EQ(distinct.count(extra), 0u);

    // Emptying the second chunk frees it.
    EXPECT_TRUE(pool.PoolFree(extra));
    EXPECT_EQ(pool.ChunkCount(), 1u);

    // Emptying the only chunk keeps it.
    for (void* block : blocks)
        EXPECT_TRUE(pool.PoolFree(block));
    EXPECT_EQ(pool.ChunkCount(), 1u);
    EXPECT_EQ(pool.BlocksInUse(), 0u);
}

TEST(BlockPool, SecondFreeAndForeignPointersAreRefused)
{
    BlockPool pool(24, 128, 4);
    void* a = pool.PoolAlloc(24);
    void* b = pool.PoolAlloc(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pool.BlocksInUse(), 2u);

    EXPECT_TRUE(pool.PoolFree(a));
    EXPECT_FALSE(pool.PoolFree(a));
    EXPECT_EQ(pool.BlocksInUse(), 1u);

    int onTheStack = 0;
    EXPECT_FALSE(pool.PoolFree(&onTheStack));
    EXPECT_FALSE(pool.PoolFree(static_cast<char*>(b) + 4)); // inside a block, not its start
    EXPECT_TRUE(pool.PoolFree(nullptr));
    EXPECT_EQ(pool.BlocksInUse(), 1u);

    // The freed block is handed out again first.
    EXPECT_EQ(pool.PoolAlloc(8), a);
}

// Every address inside a block but not at its start is refused, whatever the
// block size is made of (powers of two, odd factors, both).
TEST(BlockPool, OnlyTheStartsOfBlocksAreTakenBack)
{
    for (std::size_t size : {4u, 12u, 20u, 24u, 36u, 64u, 100u, 1000u}) {
        BlockPool pool(size, 48, 4);
        std::vector<char*> blocks;
        while (blocks.size() < 60) // past the first chunk
            blocks.push_back(static_cast<char*>(pool.PoolAlloc(size)));
        for (char* block : blocks) {
            ASSERT_NE(block, nullptr) << size;
            for (std::size_t offset = 1; offset < size; ++offset)
                ASSERT_FALSE(pool.PoolFree(block + offset)) << size << " " << offset;
        }
        EXPECT_EQ(pool.BlocksInUse(), blocks.size()) << size;
        for (char* block : blocks)
            EXPECT_TRUE(pool.PoolFree(block)) << size;
        EXPECT_EQ(pool.BlocksInUse(), 0u) << size;
    }
}

TEST(BlockPool, SizesAboveTheBlockSizeAreRefused)
{
    BlockPool pool(12, 64, 8);
    EXPECT_EQ(pool.BlockSize(), 16u); // rounded up to the alignment
    EXPECT_NE(pool.PoolAlloc(16), nullptr);
    EXPECT_EQ(pool.PoolAlloc(17), nullptr);
}

TEST(BlockPool, BlocksAreAlignedAndDoNotOverlap)
{
    BlockPool pool(12, 256, 8);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 200; ++i) {
        auto* p = static_cast<unsigned char*>(pool.PoolAlloc(12));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        std::memset(p, i, 16);
        blocks.push_back(p);
    }
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(blocks[i][0], static_cast<unsigned char>(i)) << i;
}

TEST(BlockPool, AlignmentsHoldForAddressesUpTo64)
{
    BlockPool pool(40, 64, 16);
    for (int i = 0; i < 100; ++i) {
        void* p = pool.PoolAlloc(40);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    }
    BlockPool wide;
    EXPECT_FALSE(wide.PoolInit(8, 64, 128)); // beyond what a chunk's start guarantees
    EXPECT_EQ(wide.PoolAlloc(8), nullptr);
}

TEST(BlockPool, TooSmallChunkFailsCleanly)
{
    BlockPool pool;
    EXPECT_FALSE(pool.PoolInit(64, 1, 4)); // one block's room cannot also hold the header
    EXPECT_EQ(pool.PoolAlloc(8), nullptr);
}

TEST(BlockPool, ThreadsShareAPool)
{
    BlockPool pool(32, 64, 4);
    auto worker = [&pool] {
        std::vector<void*> held;
        for (int round = 0; round < 2000; ++round) {
            held.push_back(pool.PoolAlloc(32));
            if (held.size() > 100) {
                for (void* p : held)
                    ASSERT_TRUE(pool.PoolFree(p));
                held.clear();
            }
        }
        for (void* p : held)
            ASSERT_TRUE(pool.PoolFree(p));
    };
    std::thread t1(worker), t2(worker);
    t1.join();
    t2.join();
    EXPECT_EQ(pool.BlocksInUse(), 0u);
}

TEST(BlockPool, StandardPoolsHandOutAlignedBlocksFromChunksOf4096)
{
    struct Case {
        const char* name;
        BlockPool& (*pool)();
        std::size_t size;
    };
    const Case cases[] = {
        {"Pool12", Pool12, 12},
        {"Pool16", Pool16, 16},
        {"Pool24", Pool24, 24},
        {"Pool32", Pool32, 32},
    };
    constexpr std::size_t kNominal = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockPool& pool = c.pool();
        // Nothing else in this program uses the standard pools: they are fresh.
        ASSERT_EQ(pool.BlocksInUse(), 0u);
        ASSERT_EQ(pool.ChunkCount(), 1u);

        // A request above the block size is refused; the block size itself is not.
        EXPECT_EQ(pool.PoolAlloc(c.size + 1), nullptr);
        EXPECT_EQ(pool.PoolAlloc(1000), nullptr);

        // A chunk is one allocation of 4096 blocks' bytes, which also holds
        // the chunk's header and a bitmap of one bit per block. So it holds
        // fewer than 4096 blocks: at most as many as fit with their bitmap,
        // and, with a header of at most 256 bytes and one block lost to the
        // alignment of the first block, not many fewer.
        const std::size_t bytes = kNominal * c.size;
        const std::size_t most = bytes * 8 / (c.size * 8 + 1);
        const std::size_t least = (bytes - 256) * 8 / (c.size * 8 + 1) - 1;

        std::vector<unsigned char*> blocks;
        std::size_t firstInSecondChunk = 0;
        for (std::size_t i = 0; i < kNominal + 1; ++i) {
            auto* p = static_cast<unsigned char*>(pool.PoolAlloc(c.size));
            ASSERT_NE(p, nullptr) << i;
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4, 0u) << i;
            if (firstInSecondChunk == 0 && pool.ChunkCount() == 2)
                firstInSecondChunk = i;
            blocks.push_back(p);
        }
        // The 4097th allocation at the latest needed a second chunk; the
        // first allocation past the first chunk's last block made it.
        EXPECT_EQ(pool.ChunkCount(), 2u);
        const std::size_t capacity = firstInSecondChunk;
        EXPECT_EQ(pool.ChunkCapacity(0), capacity);
        EXPECT_LT(capacity, kNominal);
        EXPECT_LE(capacity, most);
        EXPECT_GE(capacity, least);

        // A fresh chunk hands out its blocks first to last, each exactly one
        // block size after the previous one; the second chunk lies elsewhere.
        for (std::size_t i = 1; i < capacity; ++i)
            ASSERT_EQ(std::size_t(blocks[i] - blocks[0]), i * c.size) << i;
        for (std::size_t i = capacity + 1; i < blocks.size(); ++i)
            ASSERT_EQ(std::size_t(blocks[i] - blocks[capacity]), (i - capacity) * c.size) << i;
        EXPECT_TRUE(blocks[capacity] + c.size <= blocks[0] || blocks[capacity] >= blocks[0] + capacity * c.size);

        // Every byte of every block is its own: fill them all, then read back.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            std::memset(blocks[i], int(i * 7 % 251), c.size);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (std::size_t k = 0; k < c.size; ++k)
                ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(i * 7 % 251)) << i << " byte " << k;

        // Emptied, the second chunk goes and the first stays.
        for (std::size_t i = blocks.size(); i-- > 0;)
            ASSERT_TRUE(pool.PoolFree(blocks[i])) << i;
        EXPECT_EQ(pool.ChunkCount(), 1u);
        EXPECT_EQ(pool.BlocksInUse(), 0u);
    }
}

} // namespace
} // namespace kestrel
