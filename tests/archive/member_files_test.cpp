/*
 * Tests the readers that sit under an archive: the seek and read limits that archive members and
 * in-memory files share, the stopping rules of the egg decoder, the flat, zlib and egg readers
 * behind ICompressedFile, and mapped views of a member. Each archive test builds a version 6 image
 * with the raw_saf helpers, writes it to its own temporary folder and opens it with NewArchive6,
 * so every member's bytes sit in a known 2048-byte block. Objects are reference counted. Pointers
 * made with new are released once a ComPtr or a reader holds them, and the later reads rely on
 * that holder's reference.
 */
#include "archive/archive.h"
#include "archive/egg.h"
#include "archive/member_files.h"
#include "archive/zlib/zlib_codec.h"
#include "raw_saf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace kestrel {
namespace {

using test::Bytes;

// Gives each test its own temporary folder name, so tests never share an image file.
std::string TestName()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::vector<std::uint8_t> Random(std::size_t size, unsigned seed)
{
    // A fixed seed makes the content the same on every run, and each byte is the low 8 bits of one
    // draw.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

// Every seek rule holds alike for members read from a file and from memory.
void CheckSeekRules(IArchiveFile& file)
{
    // Needs at least 20 bytes so that offsets such as size - 10 and -(size - 1) stay apart from 0
    // and from the end.
    const std::int64_t size = file.GetSize();
    ASSERT_GE(size, 20);
    struct Case {
        std::int64_t offset;
        std::int32_t origin;
        std::int64_t expected;
    };
    // Origin 0 counts from the start, 1 from the current position (3 here) and 2 back from the
    // last byte. With size 64, {0, 2} gives 63, {-(63), 2} gives 0, and {INT64_MAX - 2, 1} would
    // add up to INT64_MAX + 1.
    const Case cases[] = {
        {0, 0, 0},
        {size - 1, 0, size - 1},
        {size, 0, -1},
        {-1, 0, -1},
        {0, 2, size - 1}, // the end of a member is its last byte
        {1, 2, -1},
        {-(size - 1), 2, 0},
        {5, 7, -1},       // no such origin
        // Offsets from damaged files whose sums leave the 64-bit range.
        {INT64_MAX, 1, -1},
        {INT64_MAX - 2, 1, -1},
        {INT64_MAX, 2, -1},
        {INT64_MIN, 1, -1},
    };
    for (const Case& c : cases) {
        // Every case starts from position 3, so a refused seek can be seen leaving the position
        // where it was.
        file.Seek(3, 0);
        const std::int64_t result = file.Seek(c.offset, c.origin);
        EXPECT_EQ(result, c.expected) << c.offset << " from " << c.origin;
        EXPECT_EQ(file.Tell(), c.expected >= 0 ? c.expected : 3) << "a refused seek leaves the position";
    }
    // From 2, a step of +4 lands on 6, and -7 from 6 would go below zero.
    file.Seek(2, 0);
    EXPECT_EQ(file.Seek(4, 1), 6);
    EXPECT_EQ(file.Seek(-7, 1), -1);

    // Only 10 bytes remain, so a 100-byte read returns 10. Byte 10 of the buffer keeps its 0xEE
    // fill, which shows nothing was written past the data, and a second read at the end returns 0.
    EXPECT_EQ(file.Seek(size - 10, 0), size - 10);
    std::vector<std::uint8_t> buffer(100, 0xEE);
    EXPECT_EQ(file.Read(buffer.data(), 100), 10);
    EXPECT_EQ(file.Tell(), size);
    EXPECT_EQ(buffer[10], 0xEE);
    EXPECT_EQ(file.Read(buffer.data(), 100), 0);
}

TEST(ArchiveFile, SeekAndReadRules)
{
    test::TempFolder folder("member_" + TestName());
    const auto content = Random(64, 1);
    // File entries give {name, false, block, stored size, unpacked size}, and the root folder
    // gives its first child's index and its child count. Here a.bin holds 64 bytes at block 1, and
    // zero.bin is empty.
    auto image = test::RawSaf6(0, {{"", true, 1, 0, 2}, {"a.bin", false, 1, 64, 0}, {"zero.bin", false, 2, 0, 0}});
    test::PlaceData(image, 1, content);
    test::WriteFile(folder / "t.saf", image);
    ComPtr<IArchive> archive = ComPtr<IArchive>::Adopt(NewArchive6(folder / "t.saf"));
    ASSERT_TRUE(archive);

    ComPtr<IArchiveFile> file = ComPtr<IArchiveFile>::Adopt(archive->OpenFile(u"a.bin"));
    ASSERT_TRUE(file);
    CheckSeekRules(*file);
    EXPECT_EQ(file->Seek(8, 0), 8);
    // GetFilePosition is measured in the archive file: block 1 starts at 2048, and 2048 + 8 =
    // 2056.
    EXPECT_EQ(file->GetFilePosition(), 2048 + 8);

    // A clone opens its own handle at the same position, even at the very end.
    file->Seek(0, 2);
    // Seeking to the end puts the position on byte 63, and reading it moves the position to 64,
    // the very end.
    std::uint8_t last = 0;
    file->Read(&last, 1);
    ComPtr<IArchiveFile> clone = ComPtr<IArchiveFile>::Adopt(file->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Tell(), 64);
    clone->Seek(0, 0);
    std::vector<std::uint8_t> all(64);
    EXPECT_EQ(clone->Read(all.data(), 64), 64);
    EXPECT_EQ(all, content);
    // The clone's seek and read leave the original's position alone.
    EXPECT_EQ(file->Tell(), 64);

    ComPtr<IArchiveFile> zero = ComPtr<IArchiveFile>::Adopt(archive->OpenFile(u"zero.bin"));
    ASSERT_TRUE(zero);
    // In an empty member even offset 0 is not below the size, so it is refused, just as {size, 0}
    // is.
    EXPECT_EQ(zero->Seek(0, 0), -1);

    // The same rules run over a CMemoryFile, which was made with new and never adopted, so it is
    // released by hand.
    auto* memory = new CMemoryFile(content);
    CheckSeekRules(*memory);
    memory->Release();
}

TEST(Egg, TheTwoExamples)
{
    std::vector<std::uint8_t> out(3);
    // In the flag byte 0xFF every bit marks a literal, but only three bytes follow, so decoding
    // stops after 3.
    const std::vector<std::uint8_t> literals = {0xFF, 'a', 'b', 'c'};
    EXPECT_EQ(EggDecode(literals, out), 3u);
    EXPECT_EQ(out, Bytes("abc"));

    // literal, literal, pair from ring 4078 of length 3: the copy reads what it has just written.
    const std::vector<std::uint8_t> overlap = {0x03, 0x61, 0x62, 0xEE, 0xF0};
    // Two set low bits give the literals 'a' and 'b'. The pair's position is 0xEE plus 0xF0's high
    // nibble times 256, which is 4078, and its length is the low nibble plus 3, which is 3.
    out.assign(5, 0);
    EXPECT_EQ(EggDecode(overlap, out), 5u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x61, 0x62, 0x61, 0x62, 0x61}));
}

TEST(Egg, StopsAtTheEndOfInputAndOfOutput)
{
    // A pair cut after its first byte, and a long reference into a short output.
    std::vector<std::uint8_t> out(8, 0x77);
    // Flag 0x01 gives the literal 'x', then asks for a pair with only one byte left, so decoding
    // returns 1 and out[1] keeps 0x77.
    EXPECT_EQ(EggDecode(std::vector<std::uint8_t>{0x01, 'x', 0x00}, out), 1u);
    EXPECT_EQ(out[1], 0x77);
    std::vector<std::uint8_t> small(2, 0x77);
    EXPECT_EQ(EggDecode(std::vector<std::uint8_t>{0x00, 0x00, 0x0F}, small), 2u); // 18 zeros from the cleared ring
    EXPECT_EQ(small, (std::vector<std::uint8_t>{0, 0}));
    // Empty input produces nothing.
    EXPECT_EQ(EggDecode({}, out), 0u);
}

TEST(CompressedFiles, FlatZipAndEggOverMemory)
{
    const auto plain = Random(3000, 4);
    // Each wrapper is released right after a reader adopts it, so the reads below work only
    // through the reader's own reference.
    auto* stored = new CMemoryFile(plain);
    auto* zipped = new CMemoryFile(zlib::Deflate(plain));
    auto* egged = new CMemoryFile(EggEncode(plain));
    ComPtr<ICompressedFile> readers[] = {
        ComPtr<ICompressedFile>::Adopt(new CFlatFile(stored)),
        ComPtr<ICompressedFile>::Adopt(new CZipFile(zipped, 3000)),
        ComPtr<ICompressedFile>::Adopt(new CEggFile(egged, 3000)),
    };
    stored->Release();
    zipped->Release();
    egged->Release();
    for (auto& reader : readers) {
        std::vector<std::uint8_t> out(3000);
        EXPECT_EQ(reader->ReadAll(out.data()), 3000);
        EXPECT_EQ(out, plain);
        void* inner = nullptr;
        // QueryInterface hands back a referenced pointer, which must be released.
        ASSERT_EQ(reader->QueryInterface(IArchiveFile::Iid, &inner), kResultOk);
        static_cast<IArchiveFile*>(inner)->Release();
    }
}

TEST(CompressedFiles, ZipFailures)
{
    const auto plain = Random(1000, 5);
    auto zipped = zlib::Deflate(plain);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stored;
        std::int64_t unpacked;
        std::int64_t expected;
    };
    auto truncated = zipped;
    // Half of the stream cannot fill 1000 bytes, so the read reports 0 rather than a part.
    truncated.resize(zipped.size() / 2);
    auto corrupt = zipped;
    corrupt[0] = 0x00; // not a zlib header
    const Case cases[] = {
        {"whole", zipped, 1000, 1000},
        {"stream shorter than its unpacked size", truncated, 1000, 0},
        {"not zlib", corrupt, 1000, 0},
        {"output smaller than the stream", zipped, 10, 10}, // never written past
    };
    for (const Case& c : cases) {
        auto* inner = new CMemoryFile(c.stored);
        ComPtr<ICompressedFile> reader = ComPtr<ICompressedFile>::Adopt(new CZipFile(inner, c.unpacked));
        inner->Release();
        // The buffer is exactly the unpacked size, so any write past it would run over the heap
        // block.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.unpacked));
        EXPECT_EQ(reader->ReadAll(out.data()), c.expected) << c.what;
    }
}

TEST(CompressedFiles, ZipStreamingStartsAtExactly0x20000StoredBytes)
{
    // Both paths inflate the same data; they differ when the stream ends before
    // the unpacked size: one call reports the unpacked size, streaming what it produced.
    const auto plain = Random(50000, 6);
    std::vector<std::uint8_t> zipped = zlib::Deflate(plain);
    // 50000 random bytes barely compress, so the stream fits under 0x1FFFF. Zero padding puts the
    // stored size below, at and far above the point where streaming begins.
    for (std::size_t storedSize : {std::size_t{0x1FFFF}, std::size_t{0x20000}, std::size_t{0x50000}}) {
        std::vector<std::uint8_t> stored = zipped;
        stored.resize(storedSize, 0); // padding after the end of the stream
        auto* inner = new CMemoryFile(stored);
        ComPtr<ICompressedFile> reader = ComPtr<ICompressedFile>::Adopt(new CZipFile(inner, 60000));
        inner->Release();
        std::vector<std::uint8_t> out(60000);
        const std::int64_t produced = reader->ReadAll(out.data());
        // The declared 60000 is more than the 50000 the stream holds. The single-call path reports
        // 60000, and the streaming path reports the 50000 it produced.
        EXPECT_EQ(produced, storedSize < 0x20000 ? 60000 : 50000) << storedSize;
        // Both paths must still have produced the real 50000 bytes first.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    }
    // A large stream inflates through the 32 KiB windows intact.
    const auto big = Random(600000, 7);
    // 600000 random bytes deflate to far more than 0x20000, so this read takes the streaming path.
    auto* inner = new CMemoryFile(zlib::Deflate(big));
    ComPtr<ICompressedFile> reader = ComPtr<ICompressedFile>::Adopt(new CZipFile(inner, 600000));
    inner->Release();
    std::vector<std::uint8_t> out(600000);
    EXPECT_EQ(reader->ReadAll(out.data()), 600000);
    EXPECT_EQ(out, big);
}

TEST(MappingFile, MapsMemberBytesAtUnalignedOffsets)
{
    test::TempFolder folder("mapping_" + TestName());
    const auto content = Random(10000, 8);
    auto image = test::RawSaf6(0, {{"", true, 1, 0, 1}, {"m.bin", false, 3, 10000, 0}});
    // Block 3 starts at 3 * 2048.
    test::PlaceData(image, 3, content); // 6144: inside a page, not at its start
    test::WriteFile(folder / "t.saf", image);
    ComPtr<IArchive> archive = ComPtr<IArchive>::Adopt(NewArchive6(folder / "t.saf"));
    ComPtr<IMappingFile> mapped = ComPtr<IMappingFile>::Adopt(archive->OpenMapped(u"m.bin"));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->GetSize(), 10000);
    // A length of 0 maps the whole member, which is checked against all 10000 bytes.
    const std::uint8_t* all = mapped->Map(0, 0);
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), all));
    const std::uint8_t* part = mapped->Map(4321, 100);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part[0], content[4321]);
    EXPECT_EQ(part[99], content[4420]);
    // 9999 + 2 passes 10000 by one byte, and offset 10000 is refused even with length 0.
    EXPECT_EQ(mapped->Map(9999, 2), nullptr);  // leaves the member
    EXPECT_EQ(mapped->Map(10000, 0), nullptr);
    ComPtr<IMappingFile> clone = ComPtr<IMappingFile>::Adopt(mapped->Clone());
    ASSERT_TRUE(clone);
    // The clone maps the same member through its own object.
    EXPECT_EQ(clone->Map(1, 1)[0], content[1]);
}

} // namespace
} // namespace kestrel
