#include "core/fixheap.h"

#include "core/report.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <mutex>
#include <new>

namespace kestrel {

namespace {

constexpr const char* kSource = "fixheap";
// Chunks start on this boundary, so block alignments up to it hold for the
// addresses themselves, not only for offsets within the chunk.
constexpr std::size_t kChunkAlignment = 64;

std::size_t RoundUp(std::size_t value, std::size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

// The header sits at the start of the chunk's own allocation, followed by the
// bitmap and the blocks.
class BlockPool::Chunk {
public:
    static Chunk* Create(std::size_t bytes, std::size_t requestedBlockSize, std::size_t alignment)
    {
        if (bytes <= sizeof(Chunk))
            return nullptr;
        void* memory = ::operator new(bytes, std::align_val_t{kChunkAlignment}, std::nothrow);
        if (!memory)
            return nullptr;
        auto* chunk = new (memory) Chunk();
        if (!chunk->Layout(bytes, requestedBlockSize, alignment)) {
            Destroy(chunk);
            return nullptr;
        }
        return chunk;
    }

    static void Destroy(Chunk* chunk)
    {
        chunk->~Chunk();
        ::operator delete(static_cast<void*>(chunk), std::align_val_t{kChunkAlignment});
    }

    // The lowest free block. Every byte of the bitmap below the hint is
    // full, so the search starts there: filling a chunk costs one pass over
    // its bitmap, not one pass per block.
    void* Alloc()
    {
        if (m_freeCount == 0)
            return nullptr;
        // Mostly the byte at the hint has room: a chunk fills from the front.
        const std::size_t bitmapBytes = (m_blockCount + 7) / 8;
        if (m_hint < bitmapBytes && m_bitmap[m_hint] != 0xFF)
            return TakeInByte(m_hint);
        std::size_t byteIndex = m_hint;
        // Eight bytes at a time while they are all full.
        while (byteIndex + 8 <= bitmapBytes) {
            std::uint64_t word;
            std::memcpy(&word, m_bitmap + byteIndex, 8);
            if (word != ~std::uint64_t{0})
                break;
            byteIndex += 8;
        }
        while (byteIndex < bitmapBytes && m_bitmap[byteIndex] == 0xFF)
            ++byteIndex;
        m_hint = byteIndex;
        if (byteIndex < bitmapBytes)
            return TakeInByte(byteIndex);
        return BitmapDisagrees();
    }

    // Takes the block back when it is one of this chunk's blocks in use.
    bool Free(void* block)
    {
        auto* p = static_cast<std::uint8_t*>(block);
        if (p < m_first || p >= m_end)
            return false;
        const std::size_t offset = static_cast<std::size_t>(p - m_first);
        // Only the exact start of a block is a block. Without a division (the
        // dearest instruction of a free): the block size is 2^k times an odd
        // number m; an offset is a multiple of it when its low k bits are
        // clear and the rest times the inverse of m (modulo 2^64) is below
        // the block count, and then that product is the quotient.
        if ((offset & ((std::size_t{1} << m_shift) - 1)) != 0)
            return false;
        const std::uint64_t index = static_cast<std::uint64_t>(offset >> m_shift) * m_oddInverse;
        if (index >= m_blockCount)
            return false;
        if (!TestBit(index))
            return false;
        SetBit(index, false);
        ++m_freeCount;
        m_hint = std::min(m_hint, index / 8);
        return true;
    }

    bool Empty() const { return m_freeCount == m_blockCount; }
    std::size_t Capacity() const { return m_blockCount; }
    std::size_t InUse() const { return m_blockCount - m_freeCount; }
    const std::uint8_t* Start() const { return reinterpret_cast<const std::uint8_t*>(this); }
    bool Holds(const void* block) const
    {
        const auto* p = static_cast<const std::uint8_t*>(block);
        return p >= m_first && p < m_end;
    }

private:
    Chunk() = default;

    bool Layout(std::size_t bytes, std::size_t requestedBlockSize, std::size_t alignment)
    {
        auto* base = reinterpret_cast<std::uint8_t*>(this);
        const std::size_t unit = std::max<std::size_t>(4, RoundUp(std::max<std::size_t>(alignment, 1), 4));
        m_blockSize = std::max<std::size_t>(unit, RoundUp(requestedBlockSize, unit));

        // The most blocks that fit with their bitmap after the header:
        // header + ceil(d / 8) + d * size <= bytes.
        const std::size_t room = bytes - sizeof(Chunk);
        std::size_t count = room * 8 / (m_blockSize * 8 + 1);
        while (count > 0 && (count + 7) / 8 + count * m_blockSize > room)
            --count;
        if (count == 0)
            return false;

        m_bitmap = base + sizeof(Chunk);
        const std::size_t bitmapBytes = (count + 7) / 8;
        std::size_t firstOffset = RoundUp(sizeof(Chunk) + bitmapBytes, unit);
        if (firstOffset + count * m_blockSize > bytes)
            --count; // the rounding of the first block cost one block
        if (count == 0)
            return false;
        m_blockCount = count;
        m_shift = static_cast<unsigned>(std::countr_zero(m_blockSize));
        const std::uint64_t odd = m_blockSize >> m_shift;
        // Newton's iteration doubles the correct low bits of the inverse:
        // odd * odd = 1 modulo 8, so five steps reach 64 bits.
        std::uint64_t inverse = odd;
        for (int step = 0; step < 5; ++step)
            inverse *= 2 - odd * inverse;
        m_oddInverse = inverse;
        m_first = base + firstOffset;
        m_end = m_first + count * m_blockSize;
        std::memset(m_bitmap, 0, (count + 7) / 8);
        m_freeCount = count;
        KESTREL_ASSERT(m_end <= base + bytes, kSource);
        return m_end <= base + bytes;
    }

    // The first clear bit of a bitmap byte that has one, most significant first.
    void* TakeInByte(std::size_t byteIndex)
    {
        const unsigned bits = static_cast<unsigned>(~m_bitmap[byteIndex]) & 0xFFu;
        const std::size_t index = byteIndex * 8 + static_cast<std::size_t>(std::countl_zero(bits) - 24);
        if (index >= m_blockCount)
            return BitmapDisagrees();
        m_bitmap[byteIndex] |= static_cast<std::uint8_t>(0x80u >> (index % 8));
        --m_freeCount;
        return m_first + index * m_blockSize;
    }

    // The free count said there was room and the bitmap has none.
    static void* BitmapDisagrees()
    {
        AssertReport("0", kSource, __LINE__);
        return nullptr;
    }

    bool TestBit(std::size_t index) const { return (m_bitmap[index / 8] & (0x80u >> (index % 8))) != 0; }
    void SetBit(std::size_t index, bool used)
    {
        if (used)
            m_bitmap[index / 8] |= static_cast<std::uint8_t>(0x80u >> (index % 8));
        else
            m_bitmap[index / 8] &= static_cast<std::uint8_t>(~(0x80u >> (index % 8)));
    }

    std::size_t m_blockSize = 0;
    unsigned m_shift = 0; // the block size is 2^m_shift times an odd number
    std::uint64_t m_oddInverse = 1; // of that odd number, modulo 2^64
    std::size_t m_hint = 0; // the bitmap bytes below it are full
    std::uint8_t* m_first = nullptr;
    std::uint8_t* m_end = nullptr;
    std::size_t m_blockCount = 0;
    std::size_t m_freeCount = 0;
    std::uint8_t* m_bitmap = nullptr;
};

void BlockPool::ChunkDeleter::operator()(Chunk* chunk) const
{
    Chunk::Destroy(chunk);
}

BlockPool::ChunkPtr BlockPool::CreateChunk() const
{
    return ChunkPtr(Chunk::Create(m_blocksPerChunk * m_blockSize, m_blockSize, m_alignment));
}

bool BlockPool::PoolInit(std::size_t blockSize, std::size_t blocksPerChunk, std::size_t alignment)
{
    std::lock_guard guard(m_lock);
    m_chunks.clear();
    m_byAddress.clear();
    m_current = nullptr;
    m_lastFreed = nullptr;
    if (alignment > kChunkAlignment)
        return false;
    m_alignment = std::max<std::size_t>(alignment, 1);
    m_blockSize = RoundUp(std::max<std::size_t>(blockSize, 1), m_alignment);
    m_blocksPerChunk = blocksPerChunk;
    m_chunks.reserve(16);
    ChunkPtr first = CreateChunk();
    if (!first)
        return false;
    m_current = first.get();
    AddChunk(std::move(first));
    return true;
}

void* BlockPool::PoolAlloc(std::size_t size)
{
    if (size > m_blockSize)
        return nullptr;
    std::lock_guard guard(m_lock);
    if (m_current) {
        if (void* block = m_current->Alloc())
            return block;
    }
    return AllocFromAnotherChunk();
}

// Under the lock, when the current chunk has no room: the first chunk with
// room, else a new one.
void* BlockPool::AllocFromAnotherChunk()
{
    for (const ChunkPtr& chunk : m_chunks) {
        if (void* block = chunk->Alloc()) {
            m_current = chunk.get();
            return block;
        }
    }
    ChunkPtr fresh = CreateChunk();
    if (!fresh)
        return nullptr;
    void* block = fresh->Alloc();
    m_current = fresh.get();
    AddChunk(std::move(fresh));
    return block;
}

bool BlockPool::PoolFree(void* block)
{
    if (!block)
        return true;
    std::lock_guard guard(m_lock);
    // Blocks are mostly freed near each other: the chunk of the last free
    // is asked before the lookup.
    Chunk* chunk = m_lastFreed && m_lastFreed->Holds(block) ? m_lastFreed : ChunkHolding(block);
    if (!chunk || !chunk->Free(block))
        return false;
    m_lastFreed = chunk;
    if (chunk == m_current)
        m_current = nullptr;
    if (chunk->Empty() && m_chunks.size() > 1)
        ReleaseChunk(chunk);
    return true;
}

// The chunk that starts last at or before the block is the only one that can
// hold it.
BlockPool::Chunk* BlockPool::ChunkHolding(const void* block) const
{
    const auto* address = static_cast<const std::uint8_t*>(block);
    auto found = m_byAddress.upper_bound(address);
    if (found == m_byAddress.begin())
        return nullptr;
    return std::prev(found)->second;
}

// Under the lock: an empty chunk goes back, unless it is the only one.
void BlockPool::ReleaseChunk(Chunk* chunk)
{
    m_lastFreed = nullptr;
    m_byAddress.erase(chunk->Start());
    std::erase_if(m_chunks, [chunk](const ChunkPtr& c) { return c.get() == chunk; });
}

void BlockPool::AddChunk(ChunkPtr chunk)
{
    m_byAddress.emplace(chunk->Start(), chunk.get());
    m_chunks.push_back(std::move(chunk));
}

void BlockPool::PoolDestroy()
{
    std::lock_guard guard(m_lock);
    m_byAddress.clear();
    m_chunks.clear();
    m_current = nullptr;
    m_lastFreed = nullptr;
}

std::size_t BlockPool::ChunkCount() const
{
    std::lock_guard guard(m_lock);
    return m_chunks.size();
}

std::size_t BlockPool::ChunkCapacity(std::size_t index) const
{
    std::lock_guard guard(m_lock);
    return index < m_chunks.size() ? m_chunks[index]->Capacity() : 0;
}

std::size_t BlockPool::BlocksInUse() const
{
    std::lock_guard guard(m_lock);
    std::size_t used = 0;
    for (const ChunkPtr& chunk : m_chunks)
        used += chunk->InUse();
    return used;
}

BlockPool& Pool24()
{
    static BlockPool pool(24, 4096, 4);
    return pool;
}

BlockPool& Pool12()
{
    static BlockPool pool(12, 4096, 4);
    return pool;
}

BlockPool& Pool16()
{
    static BlockPool pool(16, 4096, 4);
    return pool;
}

BlockPool& Pool32()
{
    static BlockPool pool(32, 4096, 4);
    return pool;
}

} // namespace kestrel
