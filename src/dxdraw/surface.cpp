/*
 * Manages pixel storage for images and surfaces: aligned, optionally zeroed buffers, conversion of
 * DIB data of several depths into 32-bit pixels, and saving those pixels as 24- or 32-bit BMP
 * files. DxImage owns the pixel buffer and a grey colour table and maps coordinates to addresses
 * whichever way its rows run. DxSurface adds a clip rectangle set on creation, a reference count
 * whose last Release deletes it, and a dirty rectangle that MarkDirty grows and clips. One drawing
 * context is shared and counted between GetDC and ReleaseDC calls. DibSection keeps a header,
 * colour table and zeroed bits in vectors.
 */
#include "dxdraw/surface.h"

#include "core/file.h"
#include "core/report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace DxDraw {

namespace {

constexpr std::size_t kPixelAlignment = 32; // whole vectors for the paired kernels

std::uint8_t* AllocatePixels(std::size_t bytes, bool zeroed = true)
{
    // Rounds up to a whole multiple of the alignment, as aligned_alloc requires; zero bytes still
    // gets one block, and 100 bytes becomes 128.
    const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + kPixelAlignment - 1) / kPixelAlignment *
        kPixelAlignment;
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(kPixelAlignment, rounded));
    // The whole rounded block is zeroed, padding included.
    if (p && zeroed)
        std::memset(p, 0, rounded);
    return p;
}

bool SideInRange(std::int32_t side)
{
    // A side must be positive and at most kMaxPictureSide.
    return side > 0 && side <= kMaxPictureSide;
}

} // namespace

void DxImage::AlignedFree::operator()(std::uint8_t* p) const
{
    std::free(p);
}

DxImage::DxImage(int bitDepth) : m_bitDepth(bitDepth) {}

DxImage::~DxImage() = default;

bool DxImage::Create(std::int32_t width, std::int32_t height)
{
    return CreatePixels(width, height, true);
}

bool DxImage::CreateForOverwrite(std::int32_t width, std::int32_t height)
{
    return CreatePixels(width, height, false);
}

bool DxImage::CreatePixels(std::int32_t width, std::int32_t height, bool zeroed)
{
    // State is reset first, so a failed call leaves an empty image rather than the previous one.
    m_bits.reset();
    m_colourTable.clear();
    m_header = {};
    m_rowBytes = 0;
    // A negative height marks a top-down image; testing against -kMaxPictureSide first keeps the
    // negation from overflowing.
    if (!SideInRange(width) || height < -kMaxPictureSide || !SideInRange(height < 0 ? -height : height))
        return false;
    const std::int32_t absHeight = height < 0 ? -height : height;

    std::uint32_t entries = 0;
    std::uint32_t step = 0;
    // Only depths 1, 4 and 8 get palette entries; any other depth gets an empty table.
    switch (m_bitDepth) {
    case 1:
        entries = 2, step = 255;
        break;
    case 4:
        entries = 16, step = 17;
        break;
    case 8:
        entries = 256, step = 1;
        break;
    default:
        break;
    }
    m_colourTable.assign(std::size_t{entries} * 4, 0);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // An even grey ramp from black to white: at 4 bits entry 3 is 3×17 = 51 and entry 15 is
        // 255; the fourth byte stays 0.
        const auto grey = static_cast<std::uint8_t>(i * step);
        m_colourTable[i * 4 + 0] = grey;
        m_colourTable[i * 4 + 1] = grey;
        m_colourTable[i * 4 + 2] = grey;
    }
    const std::uint32_t rowBytes = DibRowBytes(width, static_cast<std::uint32_t>(m_bitDepth));
    // Memory is sized by the height's magnitude; its sign only sets row order.
    std::unique_ptr<std::uint8_t[], AlignedFree> bits(AllocatePixels(std::size_t{rowBytes} * absHeight, zeroed));
    if (!bits) {
        // The table is cleared too, so no half-created image remains.
        m_colourTable.clear();
        return false;
    }
    m_header.width = width;
    m_header.height = height;
    m_header.bitCount = static_cast<std::uint16_t>(m_bitDepth);
    // Fields are set only after the allocation succeeded.
    m_bits = std::move(bits);
    m_rowBytes = rowBytes;
    return true;
}

std::int32_t DxImage::Pitch() const
{
    const auto rowBytes = static_cast<std::int32_t>(m_rowBytes);
    // Bottom-up images get a negative pitch: one row down on screen is one row back in memory.
    return m_header.height < 0 ? rowBytes : -rowBytes;
}

std::uint8_t* DxImage::PixelAddress(std::int32_t x, std::int32_t y) const
{
    // Byte offset of the column; below 8 bits it is the byte holding the pixel.
    const std::size_t column = std::size_t(x) * static_cast<std::size_t>(m_bitDepth) / 8;
    // Bottom-up images store the top row last: with height 10, y 0 is stored row 9.
    const std::int32_t storedRow = m_header.height < 0 ? y : AbsHeight() - y - 1;
    return m_bits.get() + std::ptrdiff_t(storedRow) * std::ptrdiff_t(m_rowBytes) + std::ptrdiff_t(column);
}

bool DxImage::LoadDib(std::span<const std::uint8_t> info, std::optional<std::span<const std::uint8_t>> bits)
{
    const std::optional<BitmapInfoHeader> header = ReadInfoHeader(info);
    if (!header)
        return false;
    const std::int32_t width = header->width;
    // Negated as 64 bits: the height may be INT32_MIN.
    const std::int64_t absHeight = header->height < 0 ? -std::int64_t{header->height} : header->height;
    // Refuses zero or oversized sides, headers shorter than the base info header and a zero bit
    // count.
    if (!SideInRange(width) || absHeight <= 0 || absHeight > kMaxPictureSide || header->size < kInfoHeaderSize ||
        header->bitCount == 0)
        return false;
    const auto height = static_cast<std::int32_t>(absHeight);

    // The colour table follows the header as the header's own size says,
    // which also reads the larger headers newer tools write.
    const std::uint32_t entries = DibColourEntries(*header);
    // More than 256 entries is refused, matching the fixed palette below.
    if (entries > 256)
        return false;
    const std::size_t tableStart = header->size;
    const std::size_t tableEnd = tableStart + std::size_t{entries} * 4;
    // The table must lie within info, starting right after the header's own size.
    if (tableEnd > info.size())
        return false;
    const std::span<const std::uint8_t> table = info.subspan(tableStart, tableEnd - tableStart);
    // Without separate bits, the pixels follow the table in the same buffer.
    const std::span<const std::uint8_t> pixels = bits ? *bits : info.subspan(tableEnd);
    const std::uint32_t sourceRowBytes = DibRowBytes(width, header->bitCount);
    // A header that promises more rows than the bytes hold is refused.
    if (pixels.size() / sourceRowBytes < static_cast<std::size_t>(height))
        return false;

    // The height here is its magnitude, so Create builds a bottom-up image.
    if (!Create(width, height))
        return false;
    // Conversion writes four bytes per pixel, so only a 32-bit image is filled.
    if (m_bitDepth != 32)
        return false;

    // A fixed 256-entry array keeps any index up to 255 in bounds.
    std::uint8_t palette[256][4] = {};
    std::memcpy(palette, table.data(), table.size());
    for (std::int32_t row = 0; row < height; ++row) {
        // Rows are stored bottom-up whatever the sign of the height: stored
        // row r is memory row r of this (bottom-up) image.
        const std::uint8_t* in = pixels.data() + std::size_t(row) * sourceRowBytes;
        std::uint8_t* out = m_bits.get() + std::size_t(row) * m_rowBytes;
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            switch (header->bitCount) {
            case 1:
            case 4:
            case 8: {
                const unsigned bitsPer = header->bitCount;
                const unsigned perByte = 8 / bitsPer;
                // The leftmost pixel sits in the high bits: at 4 bits, x 0 shifts by 4 and x 1 by
                // 0.
                const unsigned shift = (perByte - 1 - unsigned(x) % perByte) * bitsPer;
                const unsigned index = (in[unsigned(x) / perByte] >> shift) & ((1u << bitsPer) - 1);
                const std::uint8_t* colour = palette[index]; // entries past the table read as black
                // The fourth byte holds transparency, 0 meaning opaque.
                out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 0;
                break;
            }
            case 16: {
                // A little-endian 5-5-5 word whose top bit goes to the fourth byte as is.
                const unsigned v = in[x * 2] | (in[x * 2 + 1] << 8);
                // Widens 5 bits to 8 by shifting and repeating the low bits: 31 becomes 255 and 16
                // becomes 128.
                const auto widen = [](unsigned c) { return static_cast<std::uint8_t>((c << 3) | (c & 7)); };
                out[0] = widen(v & 0x1F);
                out[1] = widen((v >> 5) & 0x1F);
                out[2] = widen((v >> 10) & 0x1F);
                out[3] = static_cast<std::uint8_t>((v >> 15) & 1);
                break;
            }
            case 24:
                out[0] = in[x * 3], out[1] = in[x * 3 + 1], out[2] = in[x * 3 + 2], out[3] = 0;
                break;
            case 32:
                out[0] = in[x * 4], out[1] = in[x * 4 + 1], out[2] = in[x * 4 + 2];
                out[3] = static_cast<std::uint8_t>(in[x * 4 + 3] ^ 0xFF); // alpha into transparency
                break;
            default:
                break; // other depths stay opaque black
            }
        }
    }
    return true;
}

namespace {

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 14-byte file header and the 40-byte info header of a saved BMP.
std::vector<std::uint8_t> BmpHeaders(const BitmapInfoHeader& image, std::uint16_t bitCount, std::uint32_t fileSize)
{
    std::vector<std::uint8_t> out(kFileHeaderSize + kInfoHeaderSize, 0);
    out[0] = 'B', out[1] = 'M';
    Put32(&out[2], fileSize);
    // Pixel data starts right after the two headers, with no colour table.
    Put32(&out[10], kFileHeaderSize + kInfoHeaderSize);
    BitmapInfoHeader header;
    header.width = image.width;
    header.height = image.height;
    header.bitCount = bitCount;
    WriteInfoHeader(header, &out[kFileHeaderSize]);
    return out;
}

} // namespace

bool DxImage::WriteBmp(const std::filesystem::path& path, std::uint16_t bitCount, std::uint32_t rowBytes,
    const std::function<void(const std::uint8_t* in, std::uint8_t* out)>& convertRow) const
{
    if (!m_bits || m_bitDepth != 32)
        return false;
    kestrel::File file = kestrel::CreateFileForWrite(path);
    if (!file)
        return false;
    const std::int32_t height = AbsHeight();
    // The file size is both headers (14 + 40 = 54 bytes) plus the rows.
    bool ok = file.WriteAll(BmpHeaders(m_header, bitCount, std::uint32_t(height) * rowBytes + 54));
    // One reused row buffer; its padding stays zero because convertRow writes only pixel bytes.
    std::vector<std::uint8_t> row(rowBytes, 0);
    // Rows in memory order, so a bottom-up image gives an ordinary bottom-up file.
    for (std::int32_t r = 0; r < height && ok; ++r) {
        convertRow(m_bits.get() + std::size_t(r) * m_rowBytes, row.data());
        ok = file.WriteAll(row);
    }
    return ok;
}

bool DxImage::SaveBmp24(const std::filesystem::path& path)
{
    const std::int32_t width = Width();
    // Rows are padded to four bytes: width 5 gives (15 + 3) / 4 × 4 = 16; each pixel keeps its
    // first three bytes.
    return WriteBmp(path, 24, (3 * std::uint32_t(width) + 3) / 4 * 4, [width](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int32_t x = 0; x < width; ++x)
            out[x * 3] = in[x * 4], out[x * 3 + 1] = in[x * 4 + 1], out[x * 3 + 2] = in[x * 4 + 2];
    });
}

bool DxImage::SaveBmp32(const std::filesystem::path& path)
{
    const std::int32_t width = Width();
    // 32-bit rows need no padding.
    return WriteBmp(path, 32, std::uint32_t(width) * 4, [width](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int32_t x = 0; x < width * 4; x += 4) {
            out[x] = in[x], out[x + 1] = in[x + 1], out[x + 2] = in[x + 2];
            out[x + 3] = static_cast<std::uint8_t>(255 - in[x + 3]); // T back to alpha
        }
    });
}

DrawingContext* DxImage::GetDC()
{
    // Nested calls share one context and only count up.
    if (m_dcCount > 0) {
        ++m_dcCount;
        return m_dc.get();
    }
    // Without pixels there is no context.
    if (!m_bits)
        return nullptr;
    m_dc = std::make_unique<DrawingContext>(DrawingContext{this});
    m_dcCount = 1;
    return m_dc.get();
}

std::int32_t DxImage::ReleaseDC()
{
    // An unbalanced release leaves the count as it is.
    if (!m_dc || m_dcCount == 0)
        return m_dcCount;
    // The context is destroyed when its last holder releases it.
    if (--m_dcCount == 0)
        m_dc.reset();
    return m_dcCount;
}

// --- DxSurface --------------------------------------------------------------

bool DxSurface::Create(std::int32_t width, std::int32_t height)
{
    if (!DxImage::Create(width, height))
        return false;
    // The clip covers the whole image, using the height's magnitude.
    m_clip = {0, 0, width, AbsHeight()};
    return true;
}

bool DxSurface::CreateForOverwrite(std::int32_t width, std::int32_t height)
{
    if (!DxImage::CreateForOverwrite(width, height))
        return false;
    m_clip = {0, 0, width, AbsHeight()};
    return true;
}

std::int32_t DxSurface::Release()
{
    // Releasing with no references left does nothing.
    if (m_refCount <= 0)
        return 0;
    if (--m_refCount == 0) {
        // The last reference deletes the surface; the caller must not touch it afterwards.
        delete this;
        return 0;
    }
    return m_refCount;
}

void DxSurface::MarkDirty(const Rect* rect)
{
    // Null marks the whole image dirty, replacing any earlier rectangle, without clipping.
    if (!rect) {
        m_dirty = {0, 0, Width(), AbsHeight()};
        return;
    }
    // An empty rectangle changes nothing.
    if (rect->Empty())
        return;
    // The dirty area becomes the bounding box of old and new: {0,0,4,4} and {10,10,12,12} give
    // {0,0,12,12}.
    Rect united = *rect;
    if (!m_dirty.Empty()) {
        united.left = std::min(united.left, m_dirty.left);
        united.top = std::min(united.top, m_dirty.top);
        united.right = std::max(united.right, m_dirty.right);
        united.bottom = std::max(united.bottom, m_dirty.bottom);
    }
    // Then clipped to m_clip; a rectangle wholly outside it becomes empty.
    m_dirty = {std::max(united.left, m_clip.left), std::max(united.top, m_clip.top),
        std::min(united.right, m_clip.right), std::min(united.bottom, m_clip.bottom)};
    // An empty result is reset to the default rectangle.
    if (m_dirty.Empty())
        m_dirty = {};
}

DxSurface* CreateSurface(int bitDepth)
{
    // Only 32 bits gives a surface; 16 raises an assertion report and any other depth returns null
    // without one.
    if (bitDepth == 32)
        return new DxSurface32;
    if (bitDepth == 16)
        kestrel::AssertReport("bpp != 16", "dxdraw/dxsurface", __LINE__);
    return nullptr;
}

// --- DibSection -------------------------------------------------------------

bool DibSection::Create(std::int32_t width, std::int32_t height, std::uint16_t bitDepth)
{
    m_header = {};
    m_colours.clear();
    m_bits.clear();
    // All checks come before anything is set, so on failure the header, table and bits stay
    // cleared.
    if (!SideInRange(width) || height < -kMaxPictureSide || height > kMaxPictureSide || height == 0 || bitDepth == 0 ||
        bitDepth > 32)
        return false;
    const std::int32_t absHeight = height < 0 ? -height : height;
    // Depths below 16 get a zeroed table of 1 << depth entries, e.g. 16 entries at 4 bits.
    const std::uint32_t entries = bitDepth < 16 ? (1u << bitDepth) : 0;
    m_rowBytes = DibRowBytes(width, bitDepth);
    m_header.width = width;
    m_header.height = height;
    m_header.bitCount = bitDepth;
    m_colours.assign(std::size_t{entries} * 4, 0);
    // Bits live in a zeroed vector, sized by the height's magnitude.
    m_bits.assign(std::size_t{m_rowBytes} * absHeight, 0);
    return true;
}

} // namespace DxDraw
