/*
 * Carries out DxSurface32's drawing: blend-kernel rectangle transfers, fills, alpha setting,
 * copies, two-pass scaling and texture-mapped triangles and quads. Blt is the common path:
 * BltCell, StretchBlt and Clone kind 2 all end in it. Blt cuts the source to its clip and bounds,
 * cuts the destination to the clip and to what the origin leaves reachable, then runs the kernels.
 * Blt and the polygons take coordinates relative to the origin, write at the coordinates plus the
 * origin, and mark dirty areas in plain surface coordinates. Fill and SetAlpha use plain surface
 * coordinates and ignore both origin and clip.
 */
#include "dxdraw/surface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DxDraw {

namespace {

// An empty overlap always comes back as Rect{}, so a caller can compare results directly, as the
// mask test in Blt does with `!= needed`.
Rect Intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.Empty() ? Rect{} : r;
}

Rect Bounds(const DxImage& image)
{
    // AbsHeight keeps the extent positive for a bottom-up image, whose stored height is negative.
    return {0, 0, image.Width(), image.AbsHeight()};
}

// The clip rectangle of a surface, or the bounds of a plain image.
Rect SourceClip(const DxImage& image)
{
    if (const auto* surface = dynamic_cast<const DxSurface*>(&image))
        return surface->ClipRect();
    return Bounds(image);
}

// Every drawing entry point demands this of its source; a 1-, 4- or 8-bit image is refused.
bool Drawable32(const DxImage* image)
{
    return image && image->HasPixels() && image->BitDepth() == 32;
}

// The record as the kernels expect it: flag 0x20000 cleared, the colour's
// top byte set, and without the colour-mask flag a colour that passes all.
BlendParams PrepareParams(const BlendParams* params, bool replaceColour)
{
    BlendParams p = params ? *params : BlendParams{};
    p.flags &= ~kBlendReserved20000;
    p.colour |= 0xFF000000u;
    if (replaceColour && !(p.flags & kBlendColourMask))
        p.colour = 0xFFFFFFFFu;
    return p;
}

// Only these two low-nibble values read a rule image, in Blt and in DrawPolygon alike.
bool UsesMask(std::uint32_t mode)
{
    const std::uint32_t low = mode & 0x0F;
    return low == 5 || low == 6;
}

} // namespace

// --- transfers ----------------------------------------------------------------

bool DxSurface32::Blt(std::int32_t x, std::int32_t y, DxImage* source, const Rect* sourceRect, const Rect* clip,
    const BlendParams* params)
{
    if (!Drawable32(source) || !HasPixels())
        return false;
    // With no rectangle the source area is the source's clip, or its bounds for a plain image; a
    // given rectangle must overlap that area.
    Rect src = sourceRect ? *sourceRect : SourceClip(*source);
    if (Intersect(src, SourceClip(*source)).Empty())
        return false;
    // A source rectangle reaching past the picture is cut to it (the
    // destination moves with its edges), so no read leaves the picture.
    const Rect inside = Intersect(src, Bounds(*source));
    if (inside.Empty())
        return false;
    // Example: x 100 with src.left -3 gives inside.left 0, so x becomes 103 and source column 0
    // still lands where it would have.
    x += inside.left - src.left;
    y += inside.top - src.top;
    src = inside;

    Rect dst{x, y, x + src.Width(), y + src.Height()};
    dst = Intersect(dst, clip ? *clip : ClipRect());
    // Writes land at the clipped position plus the origin: keep them inside the surface.
    const Rect reachable{-OriginX(), -OriginY(), Width() - OriginX(), AbsHeight() - OriginY()};
    dst = Intersect(dst, reachable);
    // Nothing left visible counts as success, not failure.
    if (dst.Empty())
        return true;
    // The source start moves by as much as clipping cut from the destination's top-left: x -5
    // clipped to dst.left 0 reads from src.left + 5.
    const std::int32_t srcX = src.left + dst.left - x;
    const std::int32_t srcY = src.top + dst.top - y;

    BlendParams p = PrepareParams(params, true);
    std::uint32_t mode = p.flags & kBlendModeMask;
    // A mode without a kernel fails before any shortcut could pass it off as
    // drawn. The opacity shortcuts apply to operation 2 under every rule:
    // level 0 leaves the destination as it is, 256 copies.
    if (!PerPixelKernel(mode))
        return false;
    if ((mode & kBlendOperationMask) == kOpOpacity && !(p.flags & kBlendNoShortcuts)) {
        if (p.level == 0)
            return true;
        if (p.level == 256) {
            mode &= ~kBlendOperationMask; // operation 0 with the same rule
            // The rewritten flags go into p, so the kernel sees the same rule as the one chosen
            // here.
            p.flags = (p.flags & ~kBlendModeMask) | mode;
        }
    }

    const std::uint8_t* mask = nullptr;
    std::int32_t maskPitch = 0;
    if (UsesMask(mode)) {
        const DxImage* maskImage = p.mask;
        const Rect needed{srcX, srcY, srcX + dst.Width(), srcY + dst.Height()};
        // The rule image is read at the source's coordinates, so it must cover every source pixel
        // the transfer will read.
        if (!Drawable32(maskImage) || Intersect(needed, Bounds(*maskImage)) != needed)
            return false; // no rule image under the whole source area
        mask = maskImage->PixelAddress(srcX, srcY);
        maskPitch = maskImage->Pitch();
    }

    // Looked up again because the opacity shortcut may have changed the mode.
    const BlendKernel perPixel = PerPixelKernel(mode);
    if (!perPixel)
        return false;
    std::uint8_t* out = PixelAddress(dst.left + OriginX(), dst.top + OriginY());
    const std::uint8_t* in = source->PixelAddress(srcX, srcY);
    const std::int32_t width = dst.Width();
    const std::int32_t height = dst.Height();
    const BlendKernel paired = PairedKernel(mode);
    // The paired kernel takes an even column count; an odd leftover goes to the per-pixel kernel.
    // Width 7: paired does 6 columns, perPixel the last one, 24 bytes in for source, destination
    // and mask alike.
    const std::int32_t even = paired ? width & ~1 : 0;
    if (even > 0)
        paired(out, in, mask, even, &p, Pitch(), source->Pitch(), maskPitch, height);
    if (even < width)
        perPixel(out + even * 4, in + even * 4, mask ? mask + even * 4 : nullptr, width - even, &p, Pitch(),
            source->Pitch(), maskPitch, height);

    // Dirty area in surface coordinates, i.e. where the writes landed.
    const Rect changed{dst.left + OriginX(), dst.top + OriginY(), dst.right + OriginX(), dst.bottom + OriginY()};
    MarkDirty(&changed);
    return true;
}

bool DxSurface32::BltCell(std::int32_t x, std::int32_t y, DxImage* source, const AnimCell& cell, const Rect* clip,
    const BlendParams* params)
{
    // The hot spot lands on (x, y): hot spot (8, 16) drawn at (100, 100) puts the cell's top-left
    // at (92, 84).
    return Blt(x - cell.hotX, y - cell.hotY, source, &cell.source, clip, params);
}

// --- fills --------------------------------------------------------------------

void DxSurface32::Fill(const Rect* rect, std::uint32_t colour, std::uint8_t alpha)
{
    if (!HasPixels())
        return;
    const Rect area = Intersect(rect ? *rect : Bounds(*this), Bounds(*this));
    if (area.Empty())
        return;
    // The colour's own top byte is dropped and replaced by T = 255 - alpha, so alpha 255 writes T
    // 0, opaque.
    const std::uint32_t value = (colour & 0xFFFFFFu) | (std::uint32_t(255 - alpha) << 24);
    FillPixels(PixelAddress(area.left, area.top), area.Width(), area.Height(), Pitch(), value);
    // A null rectangle marks the whole surface through MarkDirty's null case.
    MarkDirty(rect ? &area : nullptr);
}

void DxSurface32::FillBox(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
    std::uint32_t colour, std::uint8_t alpha)
{
    // Width and height become right and bottom edges.
    const Rect rect{x, y, x + width, y + height};
    Fill(&rect, colour, alpha);
}

void DxSurface32::SetAlpha(const Rect* rect, std::uint8_t alpha)
{
    if (!HasPixels())
        return;
    const Rect area = Intersect(rect ? *rect : Bounds(*this), Bounds(*this));
    if (area.Empty())
        return;
    // Stores T = 255 - alpha: alpha 255 gives T 0, opaque.
    SetTransparency(PixelAddress(area.left, area.top), area.Width(), area.Height(), Pitch(),
        static_cast<std::uint8_t>(255 - alpha));
    MarkDirty(rect ? &area : nullptr);
}

// --- copies and scaling -------------------------------------------------------

DxSurface* DxSurface::Clone(int kind, const Rect* rect)
{
    switch (kind) {
    // The caller owns the added reference and must Release it like any other.
    case 0:
        AddRef();
        return this;
    case 1: {
        SurfacePtr copy(CreateSurface(BitDepth()));
        // Height() is passed signed, so the copy keeps the original row order; Create zero-fills,
        // which is opaque black.
        if (!copy || !copy->Create(Width(), Height()))
            return nullptr;
        return copy.release();
    }
    case 2: {
        const Rect area = Intersect(rect ? *rect : Bounds(*this), Bounds(*this));
        SurfacePtr copy(CreateSurface(BitDepth()));
        // Until release() the SurfacePtr owns the one reference, so each failure path frees the
        // new surface.
        if (!copy || area.Empty() || !copy->Create(area.Width(), area.Height()))
            return nullptr;
        // Blt with no parameters copies area to (0, 0) of the copy.
        copy->Blt(0, 0, this, &area, nullptr, nullptr);
        // The copy starts with nothing dirty, not with the area the Blt just marked.
        copy->ClearDirty();
        return copy.release();
    }
    default:
        return nullptr;
    }
}

namespace {

// One pass of the two-pass scaling along one axis. `horizontal` scales
// columns, else rows; wider output repeats the nearest source line,
// narrower output averages each byte over the source lines it covers.
SurfacePtr ScalePass(DxImage& source, const Rect& area, std::int32_t outLength, bool horizontal)
{
    const std::int32_t inLength = horizontal ? area.Width() : area.Height();
    const std::int32_t outWidth = horizontal ? outLength : area.Width();
    const std::int32_t outHeight = horizontal ? area.Height() : outLength;
    SurfacePtr out(CreateSurface(32));
    if (!out || !out->Create(outWidth, outHeight))
        return nullptr;
    for (std::int32_t j = 0; j < outLength; ++j) {
        // 64-bit products keep j * inLength from overflowing. Narrower, 10 to 4: output lines
        // average source lines [0,2), [2,5), [5,7), [7,10). Wider, 3 to 6: first runs 0,0,1,1,2,2,
        // each line repeated twice.
        const std::int32_t first = std::int32_t(std::int64_t(j) * inLength / outLength);
        std::int32_t last = std::int32_t(std::int64_t(j + 1) * inLength / outLength);
        if (outLength > inLength || last <= first)
            last = first + 1; // wider: nearest line
        const std::int32_t across = horizontal ? area.Height() : area.Width();
        for (std::int32_t k = 0; k < across; ++k) {
            std::uint32_t sum[4] = {};
            for (std::int32_t i = first; i < last; ++i) {
                const std::uint8_t* p = horizontal ? source.PixelAddress(area.left + i, area.top + k)
                                                   : source.PixelAddress(area.left + k, area.top + i);
                for (int c = 0; c < 4; ++c)
                    sum[c] += p[c];
            }
            std::uint8_t* q = horizontal ? out->PixelAddress(j, k) : out->PixelAddress(k, j);
            // All four bytes are averaged, T included, so transparency blends along with colour.
            for (int c = 0; c < 4; ++c)
                q[c] = static_cast<std::uint8_t>(sum[c] / std::uint32_t(last - first));
        }
    }
    return out;
}

} // namespace

void DxSurface32::StretchBlt(const Rect& destination, DxImage* source, const Rect& sourceRect)
{
    if (!Drawable32(source) || destination.Empty())
        return;
    const Rect area = Intersect(sourceRect, Bounds(*source));
    if (area.Empty())
        return;
    SurfacePtr wide = ScalePass(*source, area, destination.Width(), true);
    if (!wide)
        return;
    // Same height needs no vertical pass; Clone(0) adds a reference, so wide and tall each release
    // their own.
    SurfacePtr tall = area.Height() == destination.Height()
        ? SurfacePtr(wide->Clone(0, nullptr))
        : ScalePass(*wide, Bounds(*wide), destination.Height(), false);
    if (tall)
        Blt(destination.left, destination.top, tall.get(), nullptr, nullptr, nullptr);
}

// --- mapped polygons ----------------------------------------------------------

namespace {

struct EdgeHit {
    double x;
    double u;
    double v;
};

// Every scanline of a convex polygon: the leftmost and rightmost edge
// crossings with the source coordinates interpolated along their edges.
template <class Visit>
void ScanPolygon(const DxPoint* dst, const DxPoint* src, int count, std::int32_t clipTop, std::int32_t clipBottom,
    Visit&& visit)
{
    std::int32_t top = dst[0].y, bottom = dst[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min<std::int32_t>(top, dst[i].y);
        bottom = std::max<std::int32_t>(bottom, dst[i].y);
    }
    top = std::max(top, clipTop);
    // clipBottom is exclusive and the scan is inclusive, so the last row is clipBottom - 1.
    bottom = std::min(bottom, clipBottom - 1);
    for (std::int32_t y = top; y <= bottom; ++y) {
        bool any = false;
        EdgeHit left{}, right{};
        for (int i = 0; i < count; ++i) {
            const DxPoint& a = dst[i];
            const DxPoint& b = dst[(i + 1) % count];
            const DxPoint& sa = src[i];
            const DxPoint& sb = src[(i + 1) % count];
            // Both end rows count, so a vertex row is crossed by both edges that meet there.
            if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y))
                continue;
            EdgeHit hits[2];
            int hitCount = 0;
            if (a.y == b.y) {
                // A horizontal edge contributes both endpoints with their own source points.
                hits[hitCount++] = {double(a.x), double(sa.x), double(sa.y)};
                hits[hitCount++] = {double(b.x), double(sb.x), double(sb.y)};
            } else {
                // Exact products first, one rounding in the division: a
                // crossing that is a whole number stays one (t * dx would
                // give 14.999... for 15 on a diagonal and lose the pixel).
                const std::int64_t along = y - a.y;
                const auto height = double(b.y - a.y);
                // The same fraction along the edge gives the source point. Edge (0,0) to (10,20)
                // at y 5: x = 5 * 10 / 20 = 2.5.
                hits[hitCount++] = {a.x + double(along * (b.x - a.x)) / height,
                    sa.x + double(along * (sb.x - sa.x)) / height, sa.y + double(along * (sb.y - sa.y)) / height};
            }
            for (int h = 0; h < hitCount; ++h) {
                if (!any || hits[h].x < left.x)
                    left = hits[h];
                if (!any || hits[h].x > right.x)
                    right = hits[h];
                any = true;
            }
        }
        if (any)
            visit(y, left, right);
    }
}

} // namespace

namespace {

bool DrawPolygon(DxSurface32& surface, const DxPoint* dst, int count, DxImage* source, const DxPoint* src,
    const Rect* clip, const BlendParams* params)
{
    // count points are read from each of dst and src.
    if (!dst || !src || !Drawable32(source) || !surface.HasPixels())
        return false;
    // Unlike Blt, the colour stays as given when the colour-mask flag is absent.
    BlendParams p = PrepareParams(params, false);
    const std::uint32_t mode = p.flags & kBlendModeMask;
    const BlendKernel kernel = PerPixelKernel(mode);
    if (!kernel)
        return false;
    const DxImage* maskImage = UsesMask(mode) ? p.mask : nullptr;
    // A mode that needs a rule image fails without one; partial coverage is checked pixel by pixel
    // below.
    if (UsesMask(mode) && !Drawable32(maskImage))
        return false;

    const Rect reachable{-surface.OriginX(), -surface.OriginY(), surface.Width() - surface.OriginX(),
        surface.AbsHeight() - surface.OriginY()};
    const Rect area = Intersect(clip ? *clip : surface.ClipRect(), reachable);
    const Rect sourceBounds = Bounds(*source);
    ScanPolygon(dst, src, count, area.top, area.bottom, [&](std::int32_t y, const EdgeHit& left, const EdgeHit& right) {
        const auto x0 = static_cast<std::int32_t>(std::floor(left.x));
        const auto x1 = static_cast<std::int32_t>(std::floor(right.x));
        // Both crossings in one column would give span 0; at least 1 keeps the division defined.
        // Left 2.5, right 7.0: x0 2, x1 7, span 5, six pixels drawn, with u stepping a fifth of
        // the way per pixel.
        const std::int32_t span = std::max(x1 - x0, 1);
        // Source coordinates advance in 16.16 fixed point along the span.
        std::int64_t u = std::llround(left.u * 65536.0);
        std::int64_t v = std::llround(left.v * 65536.0);
        const std::int64_t du = std::llround((right.u - left.u) * 65536.0) / span;
        const std::int64_t dv = std::llround((right.v - left.v) * 65536.0) / span;
        for (std::int32_t x = x0; x <= x1; ++x, u += du, v += dv) {
            if (x < area.left || x >= area.right)
                continue;
            const auto sx = static_cast<std::int32_t>(u >> 16);
            const auto sy = static_cast<std::int32_t>(v >> 16);
            if (!sourceBounds.Contains(sx, sy))
                continue; // the mapping reaches past the picture: nothing to read there
            const std::uint8_t* mask = nullptr;
            if (maskImage) {
                // The rule image is read at the source point, and a pixel outside it is skipped.
                if (!Bounds(*maskImage).Contains(sx, sy))
                    continue;
                mask = maskImage->PixelAddress(sx, sy);
            }
            // One pixel per call, width and height 1, written at the clipped position plus the
            // origin.
            kernel(surface.PixelAddress(x + surface.OriginX(), y + surface.OriginY()), source->PixelAddress(sx, sy),
                mask, 1, &p, surface.Pitch(), source->Pitch(), maskImage ? maskImage->Pitch() : 0, 1);
        }
    });

    // The vertex box gets +1 on right and bottom because the scan covers end columns and rows
    // inclusively. It is marked dirty even when every pixel was skipped.
    Rect box{dst[0].x, dst[0].y, dst[0].x + 1, dst[0].y + 1};
    for (int i = 1; i < count; ++i) {
        box.left = std::min<std::int32_t>(box.left, dst[i].x);
        box.top = std::min<std::int32_t>(box.top, dst[i].y);
        box.right = std::max<std::int32_t>(box.right, dst[i].x + 1);
        box.bottom = std::max<std::int32_t>(box.bottom, dst[i].y + 1);
    }
    box = Intersect(box, area);
    const Rect changed{box.left + surface.OriginX(), box.top + surface.OriginY(), box.right + surface.OriginX(),
        box.bottom + surface.OriginY()};
    surface.MarkDirty(&changed);
    return true;
}

} // namespace

bool DxSurface32::DrawQuad(const DxPoint* destination, DxImage* source, const DxPoint* sourcePoints, const Rect* clip,
    const BlendParams* params)
{
    // Reads four points from each array.
    return DrawPolygon(*this, destination, 4, source, sourcePoints, clip, params);
}

bool DxSurface32::DrawTriangle(const DxPoint* destination, DxImage* source, const DxPoint* sourcePoints,
    const Rect* clip, const BlendParams* params)
{
    // Reads three points from each array.
    return DrawPolygon(*this, destination, 3, source, sourcePoints, clip, params);
}

} // namespace DxDraw
