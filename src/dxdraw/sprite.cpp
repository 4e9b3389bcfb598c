/*
 * Implements change tracking and dirty-rectangle collection for views, groups and sprites. A
 * DxDrawView ORs flags into m_changed when it is attached, moved, shown or hidden. On
 * DX_COLLECTDIRTY it adds its last committed rectangle and a freshly computed one to the list, and
 * DX_COMMIT then copies the current rectangle over the drawn one and clears the flags, so
 * collection must come before commit in each frame. DxDrawGroup forwards these messages to its
 * children and turns its own moves into DX_CHANGED for the subtree. DxSprite places a surface cell
 * by its hot spot, blts it, and can add only the surface's dirty part; DxSurfaceSprite32 is a
 * sprite that is also its own surface.
 */
#include "dxdraw/sprite.h"

namespace DxDraw {

namespace {

// Shifts all four edges by the same amount, keeping width and height: {2,3,6,7} moved by (10,-1)
// becomes {12,2,16,6}.
Rect Offset(const Rect& rect, std::int32_t dx, std::int32_t dy)
{
    return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

} // namespace

// --- DxDrawView -------------------------------------------------------------

DxDrawView::DxDrawView(std::uint32_t kind) : DrawView(kind) {}

int DxDrawView::Handle(std::uint32_t type, MsgParam a, MsgParam b)
{
    switch (type) {
    case SS_ATTACHED:
        MarkChanged(kChangedVisibility);
        return 1;
    case SS_DETACHING:
        // Only a view that was drawn somewhere asks for that area to be repainted; a group parent
        // passes DX_INVALIDATE further up.
        if (!m_drawn.Empty() && Parent())
            Parent()->Handle(DX_INVALIDATE, ToParam(&m_drawn), 0);
        return 1;
    case DX_COLLECTDIRTY:
        // A null list is accepted and ignored.
        if (a)
            CollectWholeRects(*ParamAs<DirtyList>(a));
        return 1;
    case DX_COMMIT:
        Commit();
        return 1;
    case DX_CHANGED:
        // The first parameter carries the change flags; a group's DX_CHANGED reaches each child
        // here.
        MarkChanged(static_cast<std::uint32_t>(a));
        return 1;
    default:
        return DrawView::Handle(type, a, b);
    }
}

void DxDrawView::SetFlags(std::uint16_t mask, FlagChange change)
{
    DrawView::SetFlags(mask, change);
    // Only a change touching the visible bit marks the view; other flag changes leave its
    // rectangles alone.
    if (mask & kViewVisible)
        MarkChanged(kChangedVisibility);
}

void DxDrawView::SetPosition(const Point& point)
{
    DrawView::SetPosition(point);
    MarkChanged(kChangedMoved);
}

void DxDrawView::SetPosition(std::int32_t x, std::int32_t y)
{
    DrawView::SetPosition(x, y);
    MarkChanged(kChangedMoved);
}

void DxDrawView::SetPosition(float x, float y)
{
    DrawView::SetPosition(x, y);
    MarkChanged(kChangedMoved);
}

void DxDrawView::GetAnchorRect(Rect& rect)
{
    // A zero-area rectangle at the transformed point: left equals right and top equals bottom.
    const kestrel::Point16 p = TransformedPosition();
    rect = {p.x, p.y, p.x, p.y};
}

void DxDrawView::GetScreenRect(Rect& rect)
{
    // A plain view covers nothing, so after a change collection adds only its old drawn rectangle.
    rect = {};
}

void DxDrawView::MarkChanged(std::uint32_t flags)
{
    m_changed |= flags;
}

void DxDrawView::CollectWholeRects(DirtyList& list)
{
    // An unchanged view returns at once and keeps m_current from an earlier collection.
    if (m_changed == 0)
        return;
    if (!m_drawn.Empty())
        list.Add(m_drawn);
    // m_current is refreshed during collection, so Commit afterwards stores the rectangle of this
    // frame.
    GetScreenRect(m_current);
    if (!m_current.Empty())
        list.Add(m_current);
}

void DxDrawView::Commit()
{
    // The rectangle collected this frame becomes the one to erase the next time the view changes.
    m_drawn = m_current;
    m_changed = 0;
}

// --- DxDrawGroup ------------------------------------------------------------

DxDrawGroup::DxDrawGroup(std::uint32_t kind) : DrawGroup(kind) {}

int DxDrawGroup::Handle(std::uint32_t type, MsgParam a, MsgParam b)
{
    switch (type) {
    case DX_COLLECTDIRTY: {
        // Children are reached only when the scope is entered, so when it is not, the whole
        // subtree adds nothing this frame.
        TransformScope scope(*this);
        if (scope.Entered())
            ForEachChild([&](ssView* child) { child->Handle(type, a, b); });
        return 1;
    }
    case DX_COMMIT:
    case DX_CHANGED:
        // Commit and change marks reach every child directly, with no transform scope.
        ForEachChild([&](ssView* child) { child->Handle(type, a, b); });
        return 1;
    case DX_INVALIDATE:
        // A group with no parent swallows the request and reports success.
        return Parent() ? Parent()->Handle(type, a, b) : 1;
    case SS_ATTACHED:
        // The group keeps no change flags of its own, so attaching marks every child changed
        // instead.
        Handle(DX_CHANGED, kChangedVisibility, 0);
        return 1;
    default:
        return DrawGroup::Handle(type, a, b);
    }
}

void DxDrawGroup::SetFlags(std::uint16_t mask, FlagChange change)
{
    DrawGroup::SetFlags(mask, change);
    if (mask & kViewVisible)
        Handle(DX_CHANGED, kChangedVisibility, 0);
}

void DxDrawGroup::SetPosition(const Point& point)
{
    DrawGroup::SetPosition(point);
    Handle(DX_CHANGED, kChangedMoved, 0);
}

void DxDrawGroup::SetPosition(std::int32_t x, std::int32_t y)
{
    DrawGroup::SetPosition(x, y);
    Handle(DX_CHANGED, kChangedMoved, 0);
}

void DxDrawGroup::SetPosition(float x, float y)
{
    DrawGroup::SetPosition(x, y);
    Handle(DX_CHANGED, kChangedMoved, 0);
}

// --- DxSprite ---------------------------------------------------------------

DxSprite::DxSprite(std::uint32_t blendFlags)
{
    m_blend.flags = blendFlags;
    m_blend.level = 32;
    m_blend.mask = nullptr;
}

DxSprite::~DxSprite()
{
    // Only a reference handed over as owned is released; a borrowed surface is left to its holder.
    if (m_ownsSurface && m_surface)
        m_surface->Release();
}

int DxSprite::Handle(std::uint32_t type, MsgParam a, MsgParam b)
{
    switch (type) {
    case DV_HITTEST: {
        // Invisible sprites, sprites without a surface and a missing point never hit.
        if (!IsVisible() || !m_surface || !a)
            return 0;
        Point& point = *ParamAs<Point>(a);
        // Screen point minus position plus hot spot: a sprite at (100,50) with hot spot (8,8) and
        // point (103,45) gives local (11,3), inside a 16×16 cell.
        const Point local{point.x - static_cast<std::int32_t>(X()) + m_cell.hotX,
            point.y - static_cast<std::int32_t>(Y()) + m_cell.hotY};
        if (local.x < 0 || local.x >= m_cell.width || local.y < 0 || local.y >= m_cell.height)
            return 0;
        // The caller's point is overwritten only on a hit; a miss leaves it as given.
        point = local;
        // When given, b receives this sprite as the view that was hit.
        if (b)
            *ParamAs<ssView*>(b) = this;
        return 1;
    }
    case DX_COLLECTDIRTY:
        if (a)
            CollectDirty(*ParamAs<DirtyList>(a));
        return 1;
    case DX_COMMIT:
        Commit();
        // Clearing the surface's dirty rectangle at commit lets the next frame see only new
        // drawing.
        if (m_surface)
            m_surface->ClearDirty();
        return 1;
    default:
        return DxDrawView::Handle(type, a, b);
    }
}

void DxSprite::CollectDirty(DirtyList& list)
{
    // Drawing into the surface counts as a content change even when nothing called MarkChanged.
    if (m_surface && !m_surface->DirtyRect().Empty())
        m_changed |= kChangedContent;
    // Any flag besides content alone falls back to whole rectangles, e.g. moved plus content = 9;
    // zero flags return inside CollectWholeRects.
    if (!m_surface || m_changed != kChangedContent) {
        CollectWholeRects(list);
        return;
    }
    // Only the pixels changed: redraw the changed part of the cell where the
    // sprite was and where it is (the same place unless an ancestor moved
    // without telling).
    GetScreenRect(m_current);
    // Drawing outside the cell's source rectangle does not show on screen and is dropped.
    const Rect part = Intersect(m_surface->DirtyRect(), m_cell.source);
    if (part.Empty())
        return;
    for (const Rect* at : {&m_drawn, &m_current}) {
        if (at->Empty())
            continue;
        // Moves the dirty part from surface to screen coordinates: source {32,0,64,32}, part
        // {40,4,48,12}, drawn at {100,100,132,132} gives offset (68,100) and {108,104,116,112},
        // then clipped to that rectangle.
        list.Add(Intersect(Offset(part, at->left - m_cell.source.left, at->top - m_cell.source.top), *at));
    }
}

void DxSprite::Draw(DrawContext* context)
{
    // Nothing to draw without visibility, a surface, a context or a target.
    if (!IsVisible() || !m_surface || !context || !context->target)
        return;
    // Draws at m_current from the last collection without recomputing it, so collection must run
    // first.
    const Rect clip = Intersect(m_current, context->clip);
    if (clip.Empty())
        return;
    // The clip limits the blit to the area being repainted while the destination origin stays the
    // unclipped corner.
    context->target->Blt(m_current.left, m_current.top, m_surface, &m_cell.source, &clip, &m_blend);
}

void DxSprite::GetBounds(Rect& rect)
{
    const kestrel::Point16 p = TransformedPosition();
    // Subtracting the hot spot puts it at the transformed position: a 16×16 cell with hot spot
    // (8,8) at (100,50) covers {92,42,108,66}; results are truncated to 16 bits.
    const std::int16_t left = static_cast<std::int16_t>(p.x - m_cell.hotX);
    const std::int16_t top = static_cast<std::int16_t>(p.y - m_cell.hotY);
    rect = {left, top, static_cast<std::int16_t>(left + m_cell.width), static_cast<std::int16_t>(top + m_cell.height)};
}

void DxSprite::GetScreenRect(Rect& rect)
{
    // A hidden sprite covers nothing, so after hiding only its drawn rectangle is collected.
    if (!IsVisible()) {
        rect = {};
        return;
    }
    GetBounds(rect);
}

void DxSprite::SetSurface(DxSurface* surface, SurfaceOwnership ownership)
{
    // A null surface is never owned, whatever ownership is asked for.
    const bool handedOver = surface && ownership == SurfaceOwnership::Owned;
    DxSurface* const old = m_surface;
    // Taken before the store, since m_ownsSurface is overwritten below.
    const bool ownedOld = m_ownsSurface && old;
    m_surface = surface;
    m_ownsSurface = handedOver;
    if (ownedOld) {
        if (surface == old && !handedOver)
            m_ownsSurface = true; // the reference the sprite holds stays its own
        else
            old->Release(); // after the store: a handed-over reference keeps the same surface alive
    }
    // The cell is left as it was.
    MarkChanged(kChangedVisibility);
}

void DxSprite::SetCell(const AnimCell* cell)
{
    if (cell) {
        m_cell = *cell;
    } else if (m_surface) {
        const std::int32_t width = m_surface->Width();
        const std::int32_t height = m_surface->AbsHeight();
        m_cell = {static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), 0, 0, {0, 0, width, height}};
    } else {
        m_cell = {};
    }
    // Goes through Handle rather than MarkChanged, so DX_CHANGED handling in a subclass also runs.
    Handle(DX_CHANGED, kChangedVisibility, 0);
}

void DxSprite::SetBlend(const BlendParams& blend)
{
    m_blend = blend;
    // With the look flag set, CollectDirty always adds whole rectangles rather than the dirty
    // part.
    MarkChanged(kChangedLook);
}

void DxSprite::SetBlendFlags(std::uint32_t flags)
{
    m_blend.flags = flags;
    MarkChanged(kChangedLook);
}

void DxSprite::SetBlendLevel(std::int16_t level)
{
    m_blend.level = level;
    MarkChanged(kChangedLook);
}

void DxSprite::SetBlendColour(std::uint32_t colour)
{
    m_blend.colour = colour;
    MarkChanged(kChangedLook);
}

void DxSprite::SetBlendMask(DxImage* mask)
{
    m_blend.mask = mask;
    MarkChanged(kChangedLook);
}

// --- DxSurfaceSprite32 ------------------------------------------------------

DxSurfaceSprite32::DxSurfaceSprite32(std::int32_t width, std::int32_t height, std::uint32_t blendFlags)
    : DxSprite(blendFlags)
{
    // Order matters: the pixels exist before the surface is stored, SetCell(nullptr) then reads
    // the surface's size to take its whole area, and MarkDirty(nullptr) marks all of it dirty.
    Create(width, height);
    Fill(nullptr, 0, 0);
    // Stored as borrowed, so the sprite part never releases the object it belongs to.
    SetSurface(static_cast<DxSurface*>(this));
    SetCell(nullptr);
    MarkDirty(nullptr);
}

DxSurfaceSprite32::~DxSurfaceSprite32()
{
    // The surface is this object: the sprite part must not release it.
    m_ownsSurface = false;
}

std::int32_t DxSurfaceSprite32::Release()
{
    // The surface is the sprite itself: the sprite part never releases it.
    m_ownsSurface = false;
    Detach();
    // With other references left, one is dropped and the object lives on, detached.
    if (RefCount() > 1)
        return DxSurface32::Release();
    // Last reference: the whole object is deleted, and its destructor clears ownership first.
    delete this;
    return 0;
}

void DxSurfaceSprite32::Delete()
{
    // Same path as Release, so a group letting go of the sprite drops just one reference.
    Release();
}

} // namespace DxDraw
