// The blobs of save.dat byte for byte, each beside an encoder written here
// from the layout alone, and their decoders on damaged input.
#include "core/cp932.h"
#include "core/text.h"
#include "save/save_data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrel::save {
namespace {

// The independent encoder: little-endian fields at their offsets.
void Le(std::vector<std::uint8_t>& blob, std::size_t at, std::uint32_t value, int bytes)
{
    // Lowest byte first: 0x12345678 with 4 bytes gives 78 56 34 12; with 2 bytes the upper half is
    // dropped.
    for (int i = 0; i < bytes; ++i)
        blob[at + std::size_t(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Bytes(std::vector<std::uint8_t>& blob, std::size_t at, std::string_view bytes)
{
    // No bounds check: offset plus size must lie inside the blob.
    std::memcpy(&blob[at], bytes.data(), bytes.size());
}

std::vector<std::uint8_t> Thumbnail()
{
    // 140 by 105 pixels at 4 bytes each: 58800 bytes, 560 per row.
    std::vector<std::uint8_t> pixels(140 * 105 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 560);
    return pixels;
}

SlotHeader SampleHeader()
{
    SlotHeader header;
    header.comment = Utf16ToCp932(u"森の入口");
    // Eight values, matching the eight 16-bit words written at offset 40.
    header.time = {2026, 12, 6, 12, 21, 5, 9, 321};
    header.resumePage = -7;
    header.thumbnail = Thumbnail();
    // Five scene records; the last, of kind 0 with an empty name, must encode as zeros.
    header.scenes = {SceneRecordData{2, u"ABC1020"}, SceneRecordData{1, u"B000030"}, SceneRecordData{1, u"SONG"},
        SceneRecordData{2, u"CHIME"}, SceneRecordData{0, u""}};
    return header;
}

TEST(SaveData, TheHeaderIsLaidOutByteForByte)
{
    const SlotHeader header = SampleHeader();
    // 65796 bytes: scene records of 32 bytes start at 65636, and 65636 + 5 × 32 = 65796.
    std::vector<std::uint8_t> expected(65796, 0);
    // The comment field runs from 4 to 40 and holds CP932 bytes as given.
    Bytes(expected, 4, Utf16ToCp932(u"森の入口"));
    const std::uint16_t time[8] = {2026, 12, 6, 12, 21, 5, 9, 321};
    for (int i = 0; i < 8; ++i)
        Le(expected, 40 + 2 * std::size_t(i), time[i], 2);
    // Two's complement: -7 is stored as F9 FF FF FF.
    Le(expected, 56, static_cast<std::uint32_t>(-7), 4);
    // At 60 the thumbnail's header: 40, the width 140, the height 105, then 1 and 32 as 16-bit
    // fields; pixels start at 100.
    Le(expected, 60, 40, 4);
    Le(expected, 64, 140, 4);
    Le(expected, 68, 105, 4);
    Le(expected, 72, 1, 2);
    Le(expected, 74, 32, 2);
    // Bottom row first.
    for (std::size_t y = 0; y < 105; ++y)
        std::memcpy(&expected[100 + (104 - y) * 560], &header.thumbnail[y * 560], 560);
    // Each record is its kind byte then its name, at 32-byte steps; the fifth, at 65764, stays
    // zero.
    Bytes(expected, 65636, std::string("\x02") + "ABC1020");
    Bytes(expected, 65668, std::string("\x01") + "B000030");
    Bytes(expected, 65700, std::string("\x01") + "SONG");
    Bytes(expected, 65732, std::string("\x02") + "CHIME");

    const std::vector<std::uint8_t> blob = EncodeHeader(header);
    ASSERT_EQ(blob.size(), 65796u);
    // Byte by byte so a failure names the first offset that differs.
    for (std::size_t i = 0; i < blob.size(); ++i)
        ASSERT_EQ(blob[i], expected[i]) << "byte " << i;

    const std::optional<SlotHeader> back = DecodeHeader(blob);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->comment, header.comment);
    EXPECT_EQ(back->time, header.time);
    EXPECT_EQ(back->resumePage, -7);
    EXPECT_EQ(back->thumbnail, header.thumbnail);
    EXPECT_EQ(back->scenes, header.scenes);
}

TEST(SaveData, CommentsAndNamesAreCutWithoutSplittingACharacter)
{
    SlotHeader header;
    // 18 double-byte characters: 36 bytes; the header keeps 35, so 17 characters.
    header.comment = Utf16ToCp932(u"あいうえおかきくけこさしすせそたちつ");
    // 20 characters, 40 bytes; a name keeps 15 of them, 30 bytes, since a 16th would need bytes
    // past the record's 31.
    header.scenes[0] = {2, u"とても長い名前の絵でございまして十六文字"};
    const std::optional<SlotHeader> back = DecodeHeader(EncodeHeader(header));
    ASSERT_TRUE(back);
    EXPECT_EQ(Cp932ToUtf16(back->comment), u"あいうえおかきくけこさしすせそたち");
    EXPECT_EQ(back->scenes[0].name, u"とても長い名前の絵でございまし");
    // One single byte plus 15 double-byte characters is 31 bytes; a 16th would end at 33, past the
    // limit, so it is dropped whole.
    EXPECT_EQ(CutCp932(Utf16ToCp932(u"aあいうえおかきくけこさしすせそたちつ"), 32), Utf16ToCp932(u"aあいうえおかきくけこさしすせそ"));
    // The comment field always ends in a NUL.
    const std::vector<std::uint8_t> blob = EncodeHeader(header);
    // Index 39 is the last byte of the comment field.
    EXPECT_EQ(blob[4 + 35], 0);
}

TEST(SaveData, AHeaderWithoutThumbnailHasAZeroArea)
{
    SlotHeader header;
    header.resumePage = 3;
    const std::vector<std::uint8_t> blob = EncodeHeader(header);
    // From 60 to 65636 lie the thumbnail's header and pixels: all zero when there is no thumbnail,
    // which reads back as empty.
    EXPECT_TRUE(std::all_of(blob.begin() + 60, blob.begin() + 65636, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(DecodeThumbnail(blob).empty());
    // A record of kind 0 is the empty string: its name is not kept.
    EXPECT_EQ(blob[65636], 0);
}

TEST(SaveData, HeadersOfAnotherSizeOrShapeAreRefused)
{
    std::vector<std::uint8_t> blob = EncodeHeader(SampleHeader());
    // Empty, far too short, one byte short and one byte over: only exactly 65796 bytes decode.
    for (std::size_t size : {std::size_t(0), std::size_t(56), std::size_t(65795), std::size_t(65797)}) {
        // The prefix that fits is copied, then zeros pad it to the wanted size.
        std::vector<std::uint8_t> wrong(blob.begin(), blob.begin() + std::ptrdiff_t(std::min(size, blob.size())));
        wrong.resize(size, 0);
        EXPECT_FALSE(DecodeHeader(wrong)) << size;
        EXPECT_FALSE(DecodeSummary(wrong)) << size;
        EXPECT_TRUE(DecodeThumbnail(wrong).empty()) << size;
    }
    // A thumbnail header of another size is not read as pixels.
    Le(blob, 64, 280, 4);
    EXPECT_TRUE(DecodeThumbnail(blob).empty());
    // Fields without their NUL stop at the field's end.
    std::fill(blob.begin() + 4, blob.begin() + 40, 'x');
    std::fill(blob.begin() + 65636, blob.end(), 'y');
    const std::optional<SlotHeader> back = DecodeHeader(blob);
    ASSERT_TRUE(back);
    // Without a NUL the comment is all 36 bytes of its field.
    EXPECT_EQ(back->comment, std::string(36, 'x'));
    EXPECT_EQ(back->scenes[4].name, std::u16string(31, u'y'));
}

TEST(SaveData, TheGlobalRecordIsLaidOutByteForByte)
{
    // 2308 bytes: the slot number, two names of 64 UTF-16 units (128 bytes) at 4 and 132, then
    // 2048 flag bytes from 260.
    CommonData common;
    common.lastSavedSlot = 4;
    common.heroNames = {u"相沢", u"ユウ"};
    common.flags[1] = 0x40; // page 9
    common.flags[2047] = 0x01;
    std::vector<std::uint8_t> expected(2308, 0);
    Le(expected, 0, 4, 4);
    // Names are stored as little-endian UTF-16 units, not CP932.
    Le(expected, 4, u'相', 2);
    Le(expected, 6, u'沢', 2);
    Le(expected, 132, u'ユ', 2);
    Le(expected, 134, u'ウ', 2);
    expected[260 + 1] = 0x40;
    expected[260 + 2047] = 0x01;
    EXPECT_EQ(EncodeCommon(common), expected);
    EXPECT_EQ(DecodeCommon(expected, CommonData{}), common);
}

TEST(SaveData, AShortGlobalRecordKeepsWhatItHoldsAndDefaultsTheRest)
{
    CommonData defaults;
    defaults.heroNames = {u"既定", u"名前"};
    defaults.flags.fill(0xAA);
    CommonData stored;
    stored.lastSavedSlot = 7;
    stored.heroNames = {u"山田", u"花子"};
    stored.flags.fill(0x11);
    const std::vector<std::uint8_t> full = EncodeCommon(stored);

    // 270 bytes keep the slot, both names and flags 0 to 9; flag 10 on takes the default.
    const CommonData cut = DecodeCommon(std::span(full).first(260 + 10), defaults);
    EXPECT_EQ(cut.lastSavedSlot, 7);
    EXPECT_EQ(cut.heroNames, stored.heroNames);
    EXPECT_EQ(cut.flags[9], 0x11);
    EXPECT_EQ(cut.flags[10], 0xAA);

    // Six bytes hold the slot and one unit of the first name: that name reads as that unit alone,
    // while the second, absent, takes its default.
    const CommonData tiny = DecodeCommon(std::span(full).first(6), defaults);
    EXPECT_EQ(tiny.lastSavedSlot, 7);
    EXPECT_EQ(tiny.heroNames[0], u"山");
    EXPECT_EQ(tiny.heroNames[1], u"名前");
    EXPECT_EQ(DecodeCommon({}, defaults), defaults);
}

TEST(SaveData, NameListsAndTheirDamage)
{
    const std::vector<std::u16string> names{u"SCENE_A", u"森", u"B"};
    std::vector<std::uint8_t> expected;
    // Each name in CP932 ends in a NUL; one more NUL ends the list.
    for (const std::string& part : {std::string("SCENE_A"), Utf16ToCp932(u"森"), std::string("B")}) {
        expected.insert(expected.end(), part.begin(), part.end());
        expected.push_back(0);
    }
    expected.push_back(0);
    EXPECT_EQ(EncodeNameList(names), expected);
    EXPECT_EQ(DecodeNameList(expected), names);
    EXPECT_EQ(EncodeNameList({}), std::vector<std::uint8_t>{0});
    EXPECT_EQ(DecodeNameList(std::vector<std::uint8_t>{0}), std::vector<std::u16string>{});
    // Empty input has no end mark and is refused, as is a last name with no NUL.
    EXPECT_FALSE(DecodeNameList(std::vector<std::uint8_t>{}));
    EXPECT_FALSE(DecodeNameList(std::vector<std::uint8_t>{'A', 0, 'B'}));
    // One NUL too few: the list never ends.
    expected.pop_back();
    EXPECT_FALSE(DecodeNameList(expected));
}

TEST(SaveData, VariableSnapshotsKeepOrderAndSignAndAnySize)
{
    // The lowest int32 is written as -2147483647 - 1, since 2147483648 does not fit in an int.
    const std::vector<VariableRecord> variables{{u"A010", 1}, {u"TURN", -2147483647 - 1}, {u"変数", 65536}};
    std::vector<std::uint8_t> expected;
    auto add = [&](std::string name, std::uint32_t value) {
        expected.insert(expected.end(), name.begin(), name.end());
        expected.push_back(0);
        for (int i = 0; i < 4; ++i)
            expected.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    add("A010", 1);
    // The same value as its unsigned bit pattern, so the bytes come out 00 00 00 80.
    add("TURN", 0x80000000u);
    add(Utf16ToCp932(u"変数"), 65536);
    expected.push_back(0);
    EXPECT_EQ(EncodeVariables(variables), expected);
    EXPECT_EQ(DecodeVariables(expected), variables);
    EXPECT_EQ(EncodeVariables({}), std::vector<std::uint8_t>{0});
    EXPECT_EQ(DecodeVariables(std::vector<std::uint8_t>{0}), std::vector<VariableRecord>{});

    // A table far past 64 KiB keeps every variable.
    std::vector<VariableRecord> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back({u"VARIABLE_WITH_A_LONG_NAME_" + Utf8ToUtf16(std::to_string(i)), i});
    const std::vector<std::uint8_t> big = EncodeVariables(many);
    // About 36 bytes per record times 20000, far past 262144.
    EXPECT_GT(big.size(), 65536u * 4);
    EXPECT_EQ(DecodeVariables(big), many);

    // A value cut short, or no end mark.
    std::vector<std::uint8_t> cut(expected.begin(), expected.begin() + 7);
    EXPECT_FALSE(DecodeVariables(cut));
    expected.pop_back();
    EXPECT_FALSE(DecodeVariables(expected));
    EXPECT_FALSE(DecodeVariables(std::vector<std::uint8_t>{}));
}

} // namespace
} // namespace kestrel::save
