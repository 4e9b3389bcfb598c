// The blobs of save.dat, byte for byte: the slot header (SAVEDATA2, with the
// 140 x 105 thumbnail and the five scene records), the global record
// (COMMONDATA: last saved slot, hero names, read-page flags), the scene and
// album lists and the variable snapshot. Text inside them is code page 932.
//
// Decoders take bytes from the file and never trust them: a blob of the wrong
// size or shape gives nothing (or, for the global record, the defaults for
// what it lacks).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::save {

inline constexpr std::size_t kHeaderSize = 65796;
inline constexpr std::size_t kCommentOffset = 4;
inline constexpr std::size_t kCommentField = 36;   // the text, its NUL and zeros
inline constexpr std::size_t kCommentLimit = 35;   // bytes of text SaveGame keeps
inline constexpr std::size_t kCommentDialogLimit = 32; // bytes of text from the dialog
inline constexpr std::size_t kTimeOffset = 40;
inline constexpr std::size_t kResumePageOffset = 56;
inline constexpr std::size_t kThumbnailOffset = 60;       // the area: info header, pixels, zeros
inline constexpr std::size_t kThumbnailArea = 65576;
inline constexpr std::size_t kThumbnailPixelsOffset = 100;
inline constexpr std::int32_t kThumbnailWidth = 140;
inline constexpr std::int32_t kThumbnailHeight = 105;
inline constexpr std::size_t kThumbnailPixelBytes = std::size_t(kThumbnailWidth) * kThumbnailHeight * 4;
inline constexpr std::size_t kSceneRecordsOffset = 65636;
inline constexpr std::size_t kSceneRecordSize = 32;
inline constexpr std::size_t kSceneRecordCount = 5;

inline constexpr std::size_t kCommonSize = 2308;
inline constexpr std::size_t kHeroNameOffset = 4;
inline constexpr std::size_t kHeroNameBytes = 128;
inline constexpr std::size_t kHeroNameUnits = 63;
inline constexpr std::size_t kFlagsOffset = 260;
inline constexpr std::size_t kFlagBytes = 2048;

// A Win32 SYSTEMTIME.
struct SlotTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
    bool operator==(const SlotTime&) const = default;
};

// One scene record as the game keeps it: a kind and a name.
struct SceneRecordData {
    std::uint8_t kind = 0;
    std::u16string name;
    bool operator==(const SceneRecordData&) const = default;
};

struct SlotHeader {
    std::string comment; // code page 932 bytes
    SlotTime time;
    std::int32_t resumePage = 0;
    // 140 x 105 pixels of 4 bytes (blue, green, red, T), top row first; empty
    // when the slot has no thumbnail.
    std::vector<std::uint8_t> thumbnail;
    std::array<SceneRecordData, kSceneRecordCount> scenes{};
};

// The 65796-byte header. The comment keeps at most 35 bytes, cut before a
// split double-byte character; a record's name at most 30 bytes.
std::vector<std::uint8_t> EncodeHeader(const SlotHeader& header);
// Nothing unless the blob is exactly 65796 bytes.
std::optional<SlotHeader> DecodeHeader(std::span<const std::uint8_t> blob);
// The first 56 bytes: reserved word, comment and time stamp.
struct SlotSummary {
    std::string comment;
    SlotTime time;
};
std::optional<SlotSummary> DecodeSummary(std::span<const std::uint8_t> blob);
// The thumbnail of a header blob, top row first; empty when it has none.
std::vector<std::uint8_t> DecodeThumbnail(std::span<const std::uint8_t> blob);

// Text cut to at most `limit` bytes of code page 932 without splitting a
// double-byte character.
std::string CutCp932(std::string_view text, std::size_t limit);

struct CommonData {
    std::int32_t lastSavedSlot = -1;
    std::array<std::u16string, 2> heroNames; // family, given
    std::array<std::uint8_t, kFlagBytes> flags{};
    bool operator==(const CommonData&) const = default;
};
std::vector<std::uint8_t> EncodeCommon(const CommonData& common);
// A short record keeps what it holds and takes the rest from `defaults`.
CommonData DecodeCommon(std::span<const std::uint8_t> blob, const CommonData& defaults);

// NUL-terminated names and one more NUL; an empty list is one 0 byte.
std::vector<std::uint8_t> EncodeNameList(const std::vector<std::u16string>& names);
// Nothing when the list is not terminated.
std::optional<std::vector<std::u16string>> DecodeNameList(std::span<const std::uint8_t> blob);

struct VariableRecord {
    std::u16string name;
    std::int32_t value = 0;
    bool operator==(const VariableRecord&) const = default;
};
// Each name NUL-terminated, then its int32; an empty name ends the blob.
std::vector<std::uint8_t> EncodeVariables(const std::vector<VariableRecord>& variables);
// Nothing when a record runs past the end or the end mark is missing.
std::optional<std::vector<VariableRecord>> DecodeVariables(std::span<const std::uint8_t> blob);

// A page as a slot keeps it, without what only a slot on disk has (the
// comment, the time, the thumbnail): the resume page and the scene records in
// the header's layout, then the variables' blob. The go-back ring keeps the
// pages the player read in memory this way.
struct PageRecord {
    std::int32_t resumePage = 0;
    std::array<SceneRecordData, kSceneRecordCount> scenes{};
    std::vector<VariableRecord> variables;
};
std::vector<std::uint8_t> EncodePage(const SlotHeader& header, std::span<const std::uint8_t> variables);
// Nothing when the blob is short or its variables are damaged.
std::optional<PageRecord> DecodePage(std::span<const std::uint8_t> blob);

} // namespace kestrel::save
