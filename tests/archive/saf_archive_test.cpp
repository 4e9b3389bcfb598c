/*
 * Tests the SAF archive reader against images that the raw_saf helpers build byte by byte. It
 * covers version 5 and 6 tables, scrambled or not, path lookup, enumeration order, zlib and egg
 * members, nested archives, how long members keep their archive, reads from two threads, and the
 * refusal of foreign or damaged files. The fixture writes each image to test.saf in a folder of
 * its own and opens it through OpenSafArchive, which picks the version from the file.
 * SampleEntries gives one tree for most tests, and the indices that index() is asked about are
 * positions in that list.
 */
#include "archive/archive.h"
#include "archive/saf_archive.h"
#include "archive/zlib/zlib_codec.h"
#include "archive/egg.h"
#include "platform/headless/headless_platform.h"
#include "raw_saf.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestrel {
namespace {

using test::Bytes;
using test::RawEntry;

std::string TestName()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Each byte is seed + 7i + i/32, kept to 8 bits, so nearby bytes differ. With seed 1, bytes 0, 1
// and 2 are 1, 8 and 15, and byte 32 is 1 + 224 + 1 = 226.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 5));
    return out;
}

// root: bgm/ (title.ogg, empty.bin), readme.txt, SE/ (click.wav)
std::vector<RawEntry> SampleEntries()
{
    // Folders are {name, true, first child index, 0, child count}, and files are {name, false,
    // block, stored size, unpacked size}. The root's children are entries 1 to 3, bgm's are 4 and
    // 5, and SE's is 6.
    return {
        {"", true, 1, 0, 3},
        {"bgm", true, 4, 0, 2},
        {"readme.txt", false, 1, 5, 0},
        {"SE", true, 6, 0, 1},
        {"title.ogg", false, 2, 100, 0},
        {"empty.bin", false, 3, 0, 0},
        {"click.wav", false, 3, 10, 0},
    };
}

std::vector<std::uint8_t> SampleImage(std::uint8_t version, std::uint8_t flags)
{
    // Flags bit 0 scrambles the table, and tests below use bit 1 for egg-compressed members.
    auto image = version == 5 ? test::RawSaf5(flags, SampleEntries()) : test::RawSaf6(flags, SampleEntries());
    test::PlaceData(image, 1, Bytes("hello"));
    test::PlaceData(image, 2, Pattern(100, 1));
    // empty.bin also names block 3 but has size 0, so sharing the block with click.wav reads
    // nothing of it.
    test::PlaceData(image, 3, Pattern(10, 50));
    return image;
}

class SafArchiveTest : public ::testing::Test {
protected:
    ComPtr<IArchive> Open(const std::vector<std::uint8_t>& image)
    {
        const auto path = m_folder / "test.saf";
        test::WriteFile(path, image);
        // A refused image gives an empty ComPtr, which the tests check with ASSERT_TRUE or
        // EXPECT_FALSE.
        return ComPtr<IArchive>::Adopt(OpenSafArchive(path));
    }

    test::TempFolder m_folder{"saf_" + TestName()};
};

TEST_F(SafArchiveTest, LookupRulesInBothVersionsScrambledOrNot)
{
    // All four pairs of version and scrambling must give the same answers.
    for (std::uint8_t version : {5, 6}) {
        for (std::uint8_t flags : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "version " << int(version) << " flags " << int(flags));
            ComPtr<IArchive> archive = Open(SampleImage(version, flags));
            ASSERT_TRUE(archive);
            struct Case {
                std::u16string path;
                bool exists;
            };
            const Case cases[] = {
                {u"bgm/title.ogg", true},
                {u"BGM/Title.OGG", true},       // ASCII case does not matter
                {u"bgm\\title.ogg", true},      // both separators
                {u"se/CLICK.WAV", true},
                {u"readme.txt", true},
                {u"bgm", true},                 // folders exist too
                {u"/bgm/title.ogg", false},     // a leading separator is an empty component
                {u"bgm//title.ogg", false},
                {u"bgm/", false},
                {u"readme.txt/x", false},       // a file used as a folder
                {u"title.ogg", false},          // only in its folder
                {u"bgm/title.og", false},
                {u"", false},
            };
            for (const Case& c : cases)
                EXPECT_EQ(archive->Exists(c.path), c.exists) << std::string(c.path.begin(), c.path.end());

            // Folders are not members.
            EXPECT_EQ(archive->OpenFile(u"bgm"), nullptr);
            EXPECT_EQ(archive->OpenDecoded(u"SE"), nullptr);
            EXPECT_FALSE(archive->IsCompressed(u"bgm"));

            const auto title = ReadArchiveMember(*archive, u"BGM\\TITLE.ogg");
            ASSERT_TRUE(title.has_value());
            EXPECT_EQ(*title, Pattern(100, 1));
            EXPECT_EQ(*ReadArchiveMember(*archive, u"se/click.wav"), Pattern(10, 50));
            // An empty member is present with no bytes, which differs from a missing member, whose
            // result has no value.
            EXPECT_TRUE(ReadArchiveMember(*archive, u"bgm/empty.bin")->empty());
            EXPECT_FALSE(ReadArchiveMember(*archive, u"missing").has_value());
        }
    }
}

TEST_F(SafArchiveTest, EnumerateIsDepthFirstInEntryOrder)
{
    ComPtr<IArchive> archive = Open(SampleImage(6, 1));
    ASSERT_TRUE(archive);
    // The stale record checks that Enumerate replaces the list rather than adding to it. Only the
    // 4 files are listed, and bgm's children come before readme.txt because bgm is the root's
    // first child.
    std::vector<ArchiveEntryRecord> list{{u"stale", 1, 1}};
    archive->Enumerate(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].path, u"bgm/title.ogg");
    // title.ogg lies at block 2, so its offset is 2 * 2048 and its stored size is 100.
    EXPECT_EQ(list[0].storedSize, 100);
    EXPECT_EQ(list[0].offset, 2 * 2048);
    EXPECT_EQ(list[1].path, u"bgm/empty.bin");
    EXPECT_EQ(list[2].path, u"readme.txt");
    // The path keeps the folder's stored case, SE.
    EXPECT_EQ(list[3].path, u"SE/click.wav");
}

TEST_F(SafArchiveTest, Version5NameOfExactly20Bytes)
{
    // A version 5 name takes up a whole 20-byte field with no terminator, so all 20 characters
    // must match and a 19-character prefix must not.
    const std::string name20 = "abcdefghij0123456789";
    std::vector<RawEntry> entries = {
        {"", true, 1, 0, 3},
        {name20, false, 1, 3, 0},
        {"pad ded", false, 1, 3, 0}, // a space ends the name
        // Bit 7 of the first byte is the folder flag, so a name cannot start
        // with a double-byte character; it can hold them after that.
        {"a\x83\x65\x83\x58\x83\x67", false, 1, 3, 0}, // aテスト
    };
    auto image = test::RawSaf5(0, entries);
    test::PlaceData(image, 1, Bytes("abc"));
    ComPtr<IArchive> archive = Open(image);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->Exists(u"abcdefghij0123456789"));
    EXPECT_FALSE(archive->Exists(u"abcdefghij012345678"));
    // The name ends at its space, so only "pad" is found.
    EXPECT_TRUE(archive->Exists(u"pad"));
    EXPECT_FALSE(archive->Exists(u"pad ded"));
    // The bytes after the first are read as text, so the lookup succeeds with the UTF-16 form of
    // the name.
    EXPECT_TRUE(archive->Exists(u"aテスト"));
}

TEST_F(SafArchiveTest, Version5ScrambleKeyRestartsEvery60BytesAndStopsAtTheTable)
{
    std::vector<RawEntry> entries = {
        {"", true, 1, 0, 2},
        {"one", false, 1, 4, 0},
        {"two", false, 2, 4, 0},
    };
    // Unscrambled table, then scrambled by the rule written out here.
    auto image = test::RawSaf5(0, entries);
    // 4 header bytes and 96 table bytes, which is 32 per entry for the three entries.
    ASSERT_EQ(image.size(), 4u + 96u);
    // The image was built unscrambled; setting the flags byte to 1 makes the reader expect the
    // scramble written out below.
    image[0] = 1;
    for (std::size_t k = 0; k < 96; ++k)
        image[4 + k] ^= static_cast<std::uint8_t>(saf::kBase5 + k % 60);
    // Bytes after the table belong to the data and are read as they are.
    test::PlaceData(image, 1, Bytes("ONE!"));
    test::PlaceData(image, 2, Bytes("TWO!"));
    // A nonzero byte just past the table, which lies in no member. Opening still works, so parsing
    // ended with the table.
    image[100] = 0x5A;
    ComPtr<IArchive> archive = Open(image);
    ASSERT_TRUE(archive);
    EXPECT_EQ(*ReadArchiveMember(*archive, u"one"), Bytes("ONE!"));
    EXPECT_EQ(*ReadArchiveMember(*archive, u"two"), Bytes("TWO!"));
    auto* saf = dynamic_cast<CSafArchive*>(archive.get());
    ASSERT_NE(saf, nullptr);
    // Block 2 comes out right only if entry 2 was unscrambled with the restarted keys.
    EXPECT_EQ(saf->index().entry(2).start, 2u); // bytes 64-95: keys from the restarted sequence
}

TEST_F(SafArchiveTest, Version6DirectoryBitLeavesTheNameOffset)
{
    ComPtr<IArchive> archive = Open(SampleImage(6, 0));
    auto* saf = dynamic_cast<CSafArchive*>(archive.get());
    ASSERT_NE(saf, nullptr);
    EXPECT_TRUE(saf->index().entry(1).directory);
    EXPECT_EQ(saf->index().name(1), u"bgm");
    EXPECT_FALSE(saf->index().entry(2).directory);
    EXPECT_EQ(saf->index().name(2), u"readme.txt");
    // Each name plus its terminator: "" 1, bgm 4, readme.txt 11, SE 3, and title.ogg, empty.bin
    // and click.wav 10 each.
    EXPECT_EQ(saf->index().nameTableSize(), 1u + 4 + 11 + 3 + 10 + 10 + 10);
}

TEST_F(SafArchiveTest, CompressedMembersAndTheEggFlag)
{
    const std::vector<std::uint8_t> plain = Pattern(5000, 3);
    const std::vector<std::uint8_t> zipped = zlib::Deflate(plain);
    const std::vector<std::uint8_t> egged = EggEncode(plain);
    const auto size = [](const std::vector<std::uint8_t>& v) { return static_cast<std::uint32_t>(v.size()); };
    const std::uint32_t plainSize = size(plain);
    struct Case {
        std::uint8_t version;
        std::uint8_t flags;
        std::vector<std::uint8_t> packed;
    };
    // Versions 5 and 6 without flags use zlib; flags 2 switches compressed members to egg, and 3
    // also scrambles the table.
    const Case cases[] = {{5, 0, zipped}, {6, 0, zipped}, {6, 2, egged}, {6, 3, egged}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " flags " << int(c.flags));
        std::vector<RawEntry> entries = {
            {"", true, 1, 0, 2},
            {"packed.bmp", false, 1, size(c.packed), plainSize},
            {"stored.bmp", false, 10, plainSize, 0}, // unpacked size 0: stored, even with the egg flag
        };
        auto image = c.version == 5 ? test::RawSaf5(c.flags, entries) : test::RawSaf6(c.flags, entries);
        test::PlaceData(image, 1, c.packed);
        test::PlaceData(image, 10, plain);
        ComPtr<IArchive> archive = Open(image);
        ASSERT_TRUE(archive);
        EXPECT_TRUE(archive->IsCompressed(u"packed.bmp"));
        EXPECT_FALSE(archive->IsCompressed(u"stored.bmp"));
        EXPECT_EQ(*ReadArchiveMember(*archive, u"packed.bmp"), plain);
        EXPECT_EQ(*ReadArchiveMember(*archive, u"stored.bmp"), plain);
        ComPtr<ICompressedFile> decoded = ComPtr<ICompressedFile>::Adopt(archive->OpenDecoded(u"packed.bmp"));
        // GetSize is the unpacked 5000 bytes, and GetStoredSize is the packed length.
        EXPECT_EQ(decoded->GetSize(), plainSize);
        EXPECT_EQ(decoded->GetStoredSize(), size(c.packed));
    }
}

TEST_F(SafArchiveTest, ReadArchiveTextAddsATerminator)
{
    ComPtr<IArchive> archive = Open(SampleImage(6, 0));
    // The 99 shows that length is overwritten. It counts 5 text bytes, while the buffer holds 6
    // with the terminator.
    std::size_t length = 99;
    const auto text = ReadArchiveText(*archive, u"readme.txt", &length);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(length, 5u);
    ASSERT_EQ(text->size(), 6u);
    EXPECT_EQ((*text)[4], 'o');
    EXPECT_EQ((*text)[5], 0);
    EXPECT_FALSE(ReadArchiveText(*archive, u"nothing.txt", &length).has_value());
}

TEST_F(SafArchiveTest, NestedArchivesUseTheMemberAsBase)
{
    // An inner version 6 archive stored as member "inner.saf" at block 2.
    auto inner = test::RawSaf6(1, {{"", true, 1, 0, 1}, {"deep.txt", false, 1, 4, 0}});
    test::PlaceData(inner, 1, Bytes("deep"));
    // inner.saf sits at block 2, that is byte 4096 of the outer file, and its stored size is the
    // whole inner image.
    auto outer = test::RawSaf6(0, {{"", true, 1, 0, 1}, {"inner.saf", false, 2, static_cast<std::uint32_t>(inner.size()), 0}});
    test::PlaceData(outer, 2, inner);
    ComPtr<IArchive> archive = Open(outer);
    ASSERT_TRUE(archive);
    ComPtr<IArchive> nested = ComPtr<IArchive>::Adopt(archive->OpenArchive(u"inner.saf"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(*ReadArchiveMember(*nested, u"deep.txt"), Bytes("deep"));
    std::vector<ArchiveEntryRecord> list;
    nested->Enumerate(list);
    ASSERT_EQ(list.size(), 1u);
    // deep.txt reports 2048 from the inner archive's start, not 4096 + 2048 from the outer file's
    // start.
    EXPECT_EQ(list[0].offset, 2048); // relative to the nested archive
    EXPECT_EQ(archive->OpenArchive(u"missing.saf"), nullptr);
}

TEST_F(SafArchiveTest, MembersKeepTheirArchiveAndAnswerForIt)
{
    // The member is declared outside the block so it outlives the archive's ComPtr. Duplicate
    // returns the same object with another reference.
    ComPtr<IArchiveFile> member;
    {
        ComPtr<IArchive> archive = Open(SampleImage(6, 0));
        member = ComPtr<IArchiveFile>::Adopt(archive->OpenFile(u"readme.txt"));
        ComPtr<IArchive> same = ComPtr<IArchive>::Adopt(archive->Duplicate());
        EXPECT_EQ(same.get(), archive.get());
    }
    ASSERT_TRUE(member);
    void* owner = nullptr;
    // The member hands back its archive with a new reference, which is adopted, and the archive
    // still answers lookups after its first holder is gone.
    ASSERT_EQ(member->QueryInterface(IArchive::Iid, &owner), kResultOk);
    ComPtr<IArchive> archive = ComPtr<IArchive>::Adopt(static_cast<IArchive*>(owner));
    EXPECT_TRUE(archive->Exists(u"bgm/title.ogg"));
    // Starts non-null so the test can see that a refused QueryInterface clears the pointer.
    void* nothing = reinterpret_cast<void*>(1);
    EXPECT_EQ(member->QueryInterface(ICompressedFile::Iid, &nothing), kResultNoInterface);
    EXPECT_EQ(nothing, nullptr);
}

TEST_F(SafArchiveTest, MembersReadIndependentlyOnTwoThreads)
{
    ComPtr<IArchive> archive = Open(SampleImage(6, 0));
    // Each thread reads its member 200 times through the one shared archive. A failed ASSERT ends
    // only that lambda.
    auto reader = [&archive](std::u16string path, std::vector<std::uint8_t> expected) {
        for (int i = 0; i < 200; ++i) {
            auto bytes = ReadArchiveMember(*archive, path);
            ASSERT_TRUE(bytes.has_value());
            ASSERT_EQ(*bytes, expected);
        }
    };
    std::thread a(reader, u"bgm/title.ogg", Pattern(100, 1));
    std::thread b(reader, u"SE/click.wav", Pattern(10, 50));
    a.join();
    b.join();
}

TEST_F(SafArchiveTest, VersionSniffingRefusesForeignAndDamagedFilesAsData)
{
    // Damaged or foreign files are the player's data, not the program's
    // mistakes: refused with a reason, never through the assertion report.
    platform::HeadlessPlatform headless;
    // Any message box is answered with Abort and logged, so the final log check proves that no
    // refusal went through the assertion report.
    headless.SetMessageBoxPolicy(platform::HeadlessPlatform::AlwaysAnswer(MessageBoxAnswer::Abort));
    platform::ScopedMessageBoxHost host(headless);
    test::DebugCapture capture;

    EXPECT_TRUE(Open(SampleImage(5, 0)));
    EXPECT_TRUE(Open(SampleImage(6, 0)));
    // Successful opens leave no problem text behind.
    EXPECT_TRUE(LastArchiveProblem().empty());

    auto version7 = SampleImage(6, 0);
    // The first two header bytes are rewritten to name version 7.
    version7[0] = 0x00;
    version7[1] = 0x07;
    std::vector<std::uint8_t> noise(4096);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : noise) {
        // A fixed linear congruential sequence whose high byte fills each step, so the noise is
        // the same every run.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    noise[0] = 0x31; // no version byte in the high half
    auto cutShort = SampleImage(6, 0);
    // Dropping the last byte makes the last member pass the end of the file.
    cutShort.pop_back();
    const struct {
        const char* what;
        std::vector<std::uint8_t> image;
        std::u16string_view problem;
    } cases[] = {
        {"another version", version7, u"not a SAF archive of a known version (未対応のSAF形式)"},
        {"random bytes", noise, u"not a SAF archive of a known version (未対応のSAF形式)"},
        {"cut short", cutShort, u"the archive file is cut short: its members pass its end"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Open(c.image)) << c.what;
        EXPECT_EQ(LastArchiveProblem(), c.problem) << c.what;
    }
    EXPECT_TRUE(headless.MessageBoxLog().empty());

    EXPECT_EQ(OpenSafArchive(m_folder / "missing.saf"), nullptr);
    // A missing file is refused with no problem text.
    EXPECT_TRUE(LastArchiveProblem().empty()); // nothing to say but that it is not there
    // The explicit factories do not sniff: a version 6 file is no version 5 archive.
    test::WriteFile(m_folder / "six.saf", SampleImage(6, 0));
    // NewArchive5 reads the file as version 5 without looking at its version, and refuses the
    // version 6 image.
    EXPECT_EQ(NewArchive5(m_folder / "six.saf"), nullptr);
}

} // namespace
} // namespace kestrel
