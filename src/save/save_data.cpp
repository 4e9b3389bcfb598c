/*
 * Turns save records into byte blobs and back. These are fixed-size slot headers (comment, time,
 * resume page, a bottom-up 32-bit thumbnail and the scene records), the common record (last slot,
 * two UTF-16 hero names and flag bytes), NUL-terminated lists of names and of variables, and
 * pages. All numbers are little-endian and most text is CP932. Decoders return nothing for a wrong
 * size or an unterminated string, while DecodeCommon keeps the given defaults for whatever a short
 * record lacks. EncodePage takes a variable list already encoded by EncodeVariables, and
 * DecodePage reads that same format back.
 */
#include "save/save_data.h"

#include "core/cp932.h"

#include <algorithm>
#include <cstring>

namespace kestrel::save {

namespace {

// The low byte comes first, so 0x1234 is written as 34 12.
void PutU16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutI32(std::uint8_t* at, std::int32_t value)
{
    // A signed value is stored as its two's complement bits, so -1 is written as FF FF FF FF.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t GetU16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::int32_t GetI32(const std::uint8_t* at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(at[i]) << (8 * i);
    return static_cast<std::int32_t>(v);
}

// The C string at the start of a fixed field (up to its NUL or its end).
std::string_view FieldString(const std::uint8_t* at, std::size_t field)
{
    const auto* text = reinterpret_cast<const char*>(at);
    // A field that contains no NUL is read to its full width.
    const std::size_t length = std::find(text, text + field, '\0') - text;
    return {text, length};
}

void PutTime(std::uint8_t* at, const SlotTime& t)
{
    // The eight parts, in this order, fill 16 bytes.
    const std::uint16_t parts[8] = {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds};
    for (int i = 0; i < 8; ++i)
        PutU16(at + 2 * i, parts[i]);
}

SlotTime GetTime(const std::uint8_t* at)
{
    return {GetU16(at), GetU16(at + 2), GetU16(at + 4), GetU16(at + 6), GetU16(at + 8), GetU16(at + 10),
        GetU16(at + 12), GetU16(at + 14)};
}

// A scene record: a C string whose first byte is the kind (a kind of 0 is
// the empty string, its name not kept).
void PutSceneRecord(std::uint8_t* at, const SceneRecordData& record)
{
    // A kind of 0 writes nothing. Because the blob was zeroed, the field then reads back as empty.
    if (record.kind == 0)
        return;
    at[0] = record.kind;
    // The name gets at most two bytes less than the record: one byte for the kind and one for a
    // NUL, which stays zero from the zeroed blob.
    const std::string name = CutCp932(Utf16ToCp932(record.name), kSceneRecordSize - 2);
    std::memcpy(at + 1, name.data(), name.size());
}

SceneRecordData GetSceneRecord(const std::uint8_t* at)
{
    const std::string_view record = FieldString(at, kSceneRecordSize);
    if (record.empty())
        return {};
    return {static_cast<std::uint8_t>(record[0]), Cp932ToUtf16(record.substr(1))};
}

// The NUL-terminated string at `at`, or nothing when no NUL ends it.
std::optional<std::string_view> CStringAt(std::span<const std::uint8_t> blob, std::size_t at)
{
    // An offset past the end, or a string with no NUL before the blob ends, gives nothing. List
    // decoders turn that into a failure.
    if (at >= blob.size())
        return std::nullopt;
    const auto begin = blob.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = std::find(begin, blob.end(), 0);
    if (end == blob.end())
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(&*begin), static_cast<std::size_t>(end - begin));
}

} // namespace

std::string CutCp932(std::string_view text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < text.size()) {
        // A lead byte counts as a two-byte character. For example, with a limit of 3, the text "A"
        // followed by two double-byte characters keeps 1 + 2 = 3 bytes. A lead byte left alone at
        // the end of the text is dropped.
        const std::size_t width = IsCp932LeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + width > limit || end + width > text.size())
            break;
        end += width;
    }
    return std::string(text.substr(0, end));
}

std::vector<std::uint8_t> EncodeHeader(const SlotHeader& header)
{
    // The header starts zeroed, so unused space and string terminators are all zero.
    std::vector<std::uint8_t> blob(kHeaderSize, 0);
    const std::string comment = CutCp932(header.comment, kCommentLimit);
    std::memcpy(&blob[kCommentOffset], comment.data(), comment.size());
    PutTime(&blob[kTimeOffset], header.time);
    PutI32(&blob[kResumePageOffset], header.resumePage);
    // A thumbnail is written only when it has exactly the expected size. Otherwise its area stays
    // zero, which DecodeThumbnail reads as no thumbnail.
    if (header.thumbnail.size() == kThumbnailPixelBytes) {
        std::uint8_t* info = &blob[kThumbnailOffset];
        PutI32(info, 40);
        PutI32(info + 4, kThumbnailWidth);
        PutI32(info + 8, kThumbnailHeight); // positive: rows bottom-up
        PutU16(info + 12, 1);
        PutU16(info + 14, 32);
        const std::size_t row = std::size_t(kThumbnailWidth) * 4;
        for (std::int32_t y = 0; y < kThumbnailHeight; ++y) {
            // Rows are stored upside down. For example, with a height of 4, game row 0 is stored
            // as row 3.
            const std::size_t stored = std::size_t(kThumbnailHeight - 1 - y);
            std::memcpy(&blob[kThumbnailPixelsOffset + stored * row], &header.thumbnail[std::size_t(y) * row], row);
        }
    }
    for (std::size_t i = 0; i < kSceneRecordCount; ++i)
        PutSceneRecord(&blob[kSceneRecordsOffset + i * kSceneRecordSize], header.scenes[i]);
    return blob;
}

std::optional<SlotSummary> DecodeSummary(std::span<const std::uint8_t> blob)
{
    // Only a blob of exactly the header size is accepted.
    if (blob.size() != kHeaderSize)
        return std::nullopt;
    return SlotSummary{std::string(FieldString(&blob[kCommentOffset], kCommentField)), GetTime(&blob[kTimeOffset])};
}

std::vector<std::uint8_t> DecodeThumbnail(std::span<const std::uint8_t> blob)
{
    // A zero first field in the thumbnail area marks a header written without a thumbnail.
    if (blob.size() != kHeaderSize || GetI32(&blob[kThumbnailOffset]) == 0)
        return {};
    // Only the layout the store writes is understood.
    const std::uint8_t* info = &blob[kThumbnailOffset];
    // Any other width, height or depth gives no thumbnail rather than a misread picture.
    if (GetI32(info + 4) != kThumbnailWidth || GetI32(info + 8) != kThumbnailHeight || GetU16(info + 14) != 32)
        return {};
    std::vector<std::uint8_t> pixels(kThumbnailPixelBytes);
    const std::size_t row = std::size_t(kThumbnailWidth) * 4;
    for (std::int32_t y = 0; y < kThumbnailHeight; ++y) {
        const std::size_t stored = std::size_t(kThumbnailHeight - 1 - y);
        std::memcpy(&pixels[std::size_t(y) * row], &blob[kThumbnailPixelsOffset + stored * row], row);
    }
    return pixels;
}

std::optional<SlotHeader> DecodeHeader(std::span<const std::uint8_t> blob)
{
    const std::optional<SlotSummary> summary = DecodeSummary(blob);
    if (!summary)
        return std::nullopt;
    SlotHeader header;
    header.comment = summary->comment;
    header.time = summary->time;
    // The size was already checked by DecodeSummary, so the fixed offsets below are inside the
    // blob.
    header.resumePage = GetI32(&blob[kResumePageOffset]);
    header.thumbnail = DecodeThumbnail(blob);
    for (std::size_t i = 0; i < kSceneRecordCount; ++i)
        header.scenes[i] = GetSceneRecord(&blob[kSceneRecordsOffset + i * kSceneRecordSize]);
    return header;
}

// --- the global record ------------------------------------------------------------

std::vector<std::uint8_t> EncodeCommon(const CommonData& common)
{
    std::vector<std::uint8_t> blob(kCommonSize, 0);
    PutI32(&blob[0], common.lastSavedSlot);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::u16string& name = common.heroNames[i];
        // A name longer than the field's units is cut, and an embedded zero ends it early. A
        // shorter name is followed by zero bytes, which end it when it is read back.
        const std::size_t units = std::min(name.size(), kHeroNameUnits);
        std::uint8_t* at = &blob[kHeroNameOffset + i * kHeroNameBytes];
        for (std::size_t u = 0; u < units && name[u] != 0; ++u)
            PutU16(at + 2 * u, name[u]);
    }
    // kFlagBytes bytes are copied from the flags, so the flags must hold at least that many.
    std::memcpy(&blob[kFlagsOffset], common.flags.data(), kFlagBytes);
    return blob;
}

CommonData DecodeCommon(std::span<const std::uint8_t> blob, const CommonData& defaults)
{
    CommonData common = defaults;
    // The last slot needs all 4 bytes. A shorter blob keeps the default value.
    if (blob.size() >= 4)
        common.lastSavedSlot = GetI32(&blob[0]);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t begin = kHeroNameOffset + i * kHeroNameBytes;
        // A record that ends before a name's first unit leaves that name, and the one after it, at
        // their defaults.
        if (blob.size() < begin + 2)
            break;
        // A name cut short by the end of a short record keeps what it has.
        const std::size_t end = std::min(blob.size(), begin + kHeroNameBytes);
        std::u16string name;
        // "at + 1 < end" reads only whole units, so an odd trailing byte is ignored.
        for (std::size_t at = begin; at + 1 < end && name.size() < kHeroNameUnits; at += 2) {
            const char16_t unit = GetU16(&blob[at]);
            if (unit == 0)
                break;
            name += unit;
        }
        common.heroNames[i] = name;
    }
    if (blob.size() > kFlagsOffset) {
        // A short record copies only the flag bytes it holds, and the rest keep their defaults.
        const std::size_t count = std::min(kFlagBytes, blob.size() - kFlagsOffset);
        std::memcpy(common.flags.data(), &blob[kFlagsOffset], count);
    }
    return common;
}

// --- lists ---------------------------------------------------------------------------

std::vector<std::uint8_t> EncodeNameList(const std::vector<std::u16string>& names)
{
    std::vector<std::uint8_t> blob;
    for (const std::u16string& name : names) {
        const std::string bytes = Utf16ToCp932(name);
        // A NUL inside a name would end the list early.
        const std::string_view clean(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
        // An empty string marks the end of the list, so empty names are skipped. For example,
        // {"a", "", "b"} is encoded as a\0b\0\0.
        if (clean.empty())
            continue;
        blob.insert(blob.end(), clean.begin(), clean.end());
        blob.push_back(0);
    }
    // The final NUL ends the list, so an empty list is a single zero byte.
    blob.push_back(0);
    return blob;
}

std::optional<std::vector<std::u16string>> DecodeNameList(std::span<const std::uint8_t> blob)
{
    std::vector<std::u16string> names;
    for (std::size_t at = 0;;) {
        const std::optional<std::string_view> name = CStringAt(blob, at);
        if (!name)
            return std::nullopt;
        // Decoding stops at the first empty string, and any bytes after it are ignored.
        if (name->empty())
            return names;
        names.push_back(Cp932ToUtf16(*name));
        at += name->size() + 1;
    }
}

std::vector<std::uint8_t> EncodeVariables(const std::vector<VariableRecord>& variables)
{
    std::vector<std::uint8_t> blob;
    for (const VariableRecord& variable : variables) {
        const std::string name = Utf16ToCp932(variable.name);
        if (name.empty() || name.find('\0') != std::string::npos)
            continue; // could not be read back
        // Each variable is written as its name, a NUL and a 4-byte value. For example, x = 1 gives
        // 78 00 01 00 00 00, and the whole list ends with 00.
        blob.insert(blob.end(), name.begin(), name.end());
        blob.push_back(0);
        std::uint8_t value[4];
        PutI32(value, variable.value);
        blob.insert(blob.end(), value, value + 4);
    }
    blob.push_back(0);
    return blob;
}

std::optional<std::vector<VariableRecord>> DecodeVariables(std::span<const std::uint8_t> blob)
{
    std::vector<VariableRecord> variables;
    for (std::size_t at = 0;;) {
        const std::optional<std::string_view> name = CStringAt(blob, at);
        if (!name)
            return std::nullopt;
        if (name->empty())
            return variables;
        const std::size_t valueAt = at + name->size() + 1;
        // A value cut short by the end of the blob makes the whole list fail.
        if (valueAt + 4 > blob.size())
            return std::nullopt;
        variables.push_back({Cp932ToUtf16(*name), GetI32(&blob[valueAt])});
        at = valueAt + 4;
    }
}

namespace {
// A page holds the resume page at offset 0, then the scene records from offset 4, then the
// variable list.
constexpr std::size_t kPageScenesOffset = 4;
constexpr std::size_t kPageVariablesOffset = kPageScenesOffset + kSceneRecordCount * kSceneRecordSize;
} // namespace

std::vector<std::uint8_t> EncodePage(const SlotHeader& header, std::span<const std::uint8_t> variables)
{
    std::vector<std::uint8_t> blob(kPageVariablesOffset, 0);
    PutI32(&blob[0], header.resumePage);
    for (std::size_t i = 0; i < kSceneRecordCount; ++i)
        PutSceneRecord(&blob[kPageScenesOffset + i * kSceneRecordSize], header.scenes[i]);
    // The variables are appended unchanged, and DecodePage expects them in EncodeVariables'
    // format.
    blob.insert(blob.end(), variables.begin(), variables.end());
    return blob;
}

std::optional<PageRecord> DecodePage(std::span<const std::uint8_t> blob)
{
    if (blob.size() < kPageVariablesOffset)
        return std::nullopt;
    // The variable list must end properly inside the blob, or the whole page fails.
    std::optional<std::vector<VariableRecord>> variables = DecodeVariables(blob.subspan(kPageVariablesOffset));
    if (!variables)
        return std::nullopt;
    PageRecord page;
    page.resumePage = GetI32(&blob[0]);
    for (std::size_t i = 0; i < kSceneRecordCount; ++i)
        page.scenes[i] = GetSceneRecord(&blob[kPageScenesOffset + i * kSceneRecordSize]);
    page.variables = std::move(*variables);
    return page;
}

} // namespace kestrel::save
