/*
 * Keeps a tree of views, routes messages through it, and gives draw views a position, rotation,
 * scale and pivot that combine into world matrices. A group holds its children in a ring linked
 * through m_next, with m_last the newest child and m_last->m_next the oldest. Handle answers one
 * message at one node, and Broadcast decides which other nodes hear it. Every DrawView shares the
 * one matrix from CurrentMatrix: a DrawGroup's Draw pushes it, applies its own transform, draws
 * the children and pops it, and while that scope is open the group answers DV_GETTRANSFORM from
 * that matrix instead of climbing its parents. HitTest starts a point at the root and lets each
 * group shift it into its children's coordinates.
 */
#include "dxdraw/view.h"

#include <cmath>

namespace DxDraw {

using kestrel::Matrix4;
using kestrel::Point16;
using kestrel::PointF;

// --- ssView -----------------------------------------------------------------

ssView::~ssView()
{
    // A view still in a group takes itself out, so the ring never keeps a node that no longer
    // exists.
    if (m_parent)
        m_parent->RemoveChild(this);
}

void ssView::Detach()
{
    // SS_DETACHING is sent while the view is still linked, so a handler can still reach its
    // parent.
    Handle(SS_DETACHING, 0, 0);
    Hide();
    Unlink();
    m_parent = nullptr;
    m_next = nullptr;
}

void ssView::Delete()
{
    // The view is detached first, so its parent no longer points at it when it is deleted.
    Detach();
    delete this;
}

int ssView::Handle(std::uint32_t type, MsgParam a, MsgParam /*b*/)
{
    // SS_COUNT treats a as an int counter, and each node it reaches adds one; an a of 0 counts
    // nothing.
    if (type == SS_COUNT && a)
        ++*ParamAs<int>(a);
    return 1;
}

MsgParam ssView::Broadcast(BroadcastMode mode, std::uint32_t type, MsgParam a, MsgParam b)
{
    switch (mode) {
    case kBroadcastUp:
        Handle(type, a, b);
        // Each ancestor handles the message in turn; in these classes the chain returns 1 from the
        // root, whatever the handlers return.
        return m_parent ? m_parent->Broadcast(kBroadcastUp, type, a, b) : 1;
    case kBroadcastSearch:
        if (type == DV_HITTEST) {
            // The hit test searches the subtree itself, topmost first; the
            // answer is the node it reports.
            ssView* found = nullptr;
            // When the caller passes no slot in b, a local one receives the hit node; either way
            // the slot starts as null.
            ssView** out = b ? ParamAs<ssView*>(b) : &found;
            *out = nullptr;
            return Handle(type, a, ToParam(out)) ? ToParam(*out) : 0;
        }
        // For other searches a handler answers by returning 0, and this node becomes the result; 0
        // means nobody answered.
        return Handle(type, a, b) == 0 ? ToParam(this) : 0;
    case kBroadcastSelf:
    case kBroadcastFocus:
    case kBroadcastSubtree:
    default:
        // A single view has no children or focus, so the self, focus and subtree modes reach only
        // this node.
        return Handle(type, a, b);
    }
}

void ssView::Tick() {}

void ssView::Draw(DrawContext* /*context*/) {}

void ssView::SetFlags(std::uint16_t mask, FlagChange change)
{
    // Set ORs the mask in, and any other change clears it.
    if (change == FlagChange::Set)
        m_flags = static_cast<std::uint16_t>(m_flags | mask);
    else
        m_flags = static_cast<std::uint16_t>(m_flags & ~mask);
}

void ssView::Show()
{
    // SetFlags is called only when the visible bit actually changes.
    if (!IsVisible())
        SetFlags(kViewVisible, FlagChange::Set);
}

void ssView::Hide()
{
    if (IsVisible())
        SetFlags(kViewVisible, FlagChange::Clear);
}

void ssView::Unlink()
{
    // Only a linked view is removed; RemoveChild clears its parent and next links.
    if (m_parent)
        m_parent->RemoveChild(this);
}

// --- ssGroup ----------------------------------------------------------------

ssGroup::~ssGroup()
{
    // Walks over this group's children in progress (a child's callback
    // deleting the group) stop instead of touching it again.
    for (ChildWalk* walk = m_walks; walk; walk = walk->outer)
        walk->groupGone = true;
    // Each Delete reaches RemoveChild through Unlink, and RemoveChild moves any open walk past the
    // child that leaves.
    ReleaseChildren();
}

void ssGroup::Detach()
{
    // All children are hidden before any of them is released.
    ForEachChild([](ssView* child) { child->Hide(); });
    ReleaseChildren();
    m_focused = nullptr;
    ssView::Detach();
}

// The loop ends because each Delete unlinks its child through Unlink and RemoveChild, so
// FirstChild moves on to the next one.
void ssGroup::ReleaseChildren()
{
    // Delete is the one way a group lets go of a child: the child hears
    // SS_DETACHING (so the area it covered is redrawn) and ends, unless
    // something else holds a reference to it (a surface sprite), in which
    // case only the group's reference goes.
    while (ssView* child = FirstChild())
        child->Delete();
}

int ssGroup::Handle(std::uint32_t type, MsgParam a, MsgParam b)
{
    if (type == SS_COUNT) {
        ssView::Handle(type, a, b);
        // Each child's Handle runs as well, and a child group repeats this step, so one SS_COUNT
        // counts every node of the subtree.
        ForEachChild([&](ssView* child) { child->Handle(type, a, b); });
        return 1;
    }
    return ssView::Handle(type, a, b);
}

MsgParam ssGroup::Broadcast(BroadcastMode mode, std::uint32_t type, MsgParam a, MsgParam b)
{
    switch (mode) {
    case kBroadcastFocus: {
        const MsgParam result = Handle(type, a, b);
        // The message follows the chain of focused children; the deepest result is returned, and
        // the group's own result only when nothing is focused.
        return m_focused ? m_focused->Broadcast(kBroadcastFocus, type, a, b) : result;
    }
    case kBroadcastSubtree: {
        const MsgParam result = Handle(type, a, b);
        // The children's results are dropped, and only the group's own answer comes back.
        ForEachChild([&](ssView* child) { child->Broadcast(kBroadcastSubtree, type, a, b); });
        return result;
    }
    case kBroadcastSearch: {
        // Hit tests take the single-node path, where Handle itself searches the subtree.
        if (type == DV_HITTEST)
            return ssView::Broadcast(mode, type, a, b);
        // The group is asked before its children, so a group that answers hides its whole subtree.
        if (Handle(type, a, b) == 0)
            return ToParam(static_cast<ssView*>(this));
        MsgParam found = 0;
        ForEachChild([&](ssView* child) {
            found = child->Broadcast(kBroadcastSearch, type, a, b);
            return found == 0; // go on until a node answers
        });
        return found;
    }
    case kBroadcastSelf:
    case kBroadcastUp:
    default:
        return ssView::Broadcast(mode, type, a, b);
    }
}

void ssGroup::Tick()
{
    ForEachChild([](ssView* child) { child->Tick(); });
}

void ssGroup::Draw(DrawContext* context)
{
    if (!IsVisible())
        return;
    ForEachChild([&](ssView* child) { child->Draw(context); });
}

void ssGroup::AddChild(ssView* view)
{
    // A group cannot hold itself or one of its ancestors: the tree would loop.
    for (const ssGroup* group = this; group; group = group->Parent()) {
        if (static_cast<const ssView*>(group) == view)
            return;
    }
    if (!view)
        return;
    // A view that already has a group leaves it before joining this one.
    if (view->m_parent)
        view->m_parent->RemoveChild(view);
    view->m_parent = this;
    // The newcomer goes after m_last and becomes m_last, so m_last->m_next stays the oldest child;
    // a lone child points to itself.
    if (m_last) {
        view->m_next = m_last->m_next;
        m_last->m_next = view;
    } else {
        view->m_next = view;
    }
    m_last = view;
    // SS_ATTACHED is sent only once the view is fully linked.
    view->Handle(SS_ATTACHED, 0, 0);
}

void ssGroup::RemoveChild(ssView* view)
{
    // Views of other groups, and any call on an empty group, are ignored.
    if (!view || view->m_parent != this || !m_last)
        return;
    // Walks that were to visit this child next visit the one after it.
    for (ChildWalk* walk = m_walks; walk; walk = walk->outer) {
        if (walk->next == view)
            walk->next = NextChild(view);
    }
    ssView* const next = view->m_next;
    // Focus passes to the next child in the ring, wrapping round to the oldest, or to nothing when
    // this was the only child.
    if (m_focused == view)
        SetFocus(next == view ? nullptr : next);
    if (next == view) {
        m_last = nullptr;
    } else {
        // The predecessor is found by walking the ring, so one removal costs a pass over the
        // children; removing m_last makes that predecessor the new last child.
        ssView* previous = view;
        while (previous->m_next != view)
            previous = previous->m_next;
        previous->m_next = next;
        if (m_last == view)
            m_last = previous;
    }
    view->m_parent = nullptr;
    view->m_next = nullptr;
}

void ssGroup::SetFocus(ssView* view)
{
    // Only a child of this group, or null, can take the focus; the old focus loses kViewFocused
    // before the new one gains it.
    if (view && view->m_parent != this)
        return;
    if (m_focused == view)
        return;
    if (m_focused)
        m_focused->SetFlags(kViewFocused, FlagChange::Clear);
    m_focused = view;
    if (view)
        view->SetFlags(kViewFocused, FlagChange::Set);
}

ssView* ssGroup::PreviousChild(const ssView* child) const
{
    // The oldest child has no predecessor; every other child is found by walking forward from it,
    // one pass per call.
    if (!child || child == FirstChild())
        return nullptr;
    ssView* previous = FirstChild();
    while (previous && previous->m_next != child)
        previous = NextChild(previous);
    return previous;
}

int ssGroup::ChildCount() const
{
    int count = 0;
    // Counts by stepping NextChild from the oldest child until it yields null.
    for (ssView* child = FirstChild(); child; child = NextChild(child))
        ++count;
    return count;
}

// --- DrawView ---------------------------------------------------------------

Matrix4& CurrentMatrix()
{
    // One matrix is shared by every DrawView constructed, and the draw scopes push and pop it.
    static Matrix4 matrix = Matrix4::Identity();
    return matrix;
}

namespace {

// Only the low 16 bits of an angle count.
std::uint16_t Angle(std::int32_t angle)
{
    // Truncation keeps the low 16 bits: 65636 becomes 100 and -1 becomes 65535.
    return static_cast<std::uint16_t>(angle);
}

// The inverse of the x/y part of a world matrix, as a matrix; false when the
// transform squashes the plane to a line.
bool InvertPlane(const Matrix4& m, Matrix4& inverse)
{
    // Only the 2 x 2 x/y block and the translation row m[3] are used, and z terms are dropped.
    // Example: scale 2 with translation (10, 0) gives det 4, an inverse scale of 0.5 and an
    // inverse translation of -5, so world x 10 maps back to 0.
    const float det = m.m[0][0] * m.m[1][1] - m.m[1][0] * m.m[0][1];
    if (det == 0.0f || !std::isfinite(det))
        return false;
    inverse = Matrix4::Identity();
    inverse.m[0][0] = m.m[1][1] / det;
    inverse.m[0][1] = -m.m[0][1] / det;
    inverse.m[1][0] = -m.m[1][0] / det;
    inverse.m[1][1] = m.m[0][0] / det;
    inverse.m[3][0] = -(m.m[3][0] * inverse.m[0][0] + m.m[3][1] * inverse.m[1][0]);
    inverse.m[3][1] = -(m.m[3][0] * inverse.m[0][1] + m.m[3][1] * inverse.m[1][1]);
    return true;
}

void TransformPoints(const Matrix4& m, Point16* points, int count)
{
    // Each point is mapped with z 0 and written back in place as a 16-bit point.
    for (int i = 0; i < count; ++i)
        points[i] = kestrel::MatrixTransformPoint(m, PointF{float(points[i].x), float(points[i].y), 0.0f});
}

void TransformRect(const Matrix4& m, Rect& rect)
{
    // Coordinates are narrowed to 16 bits, and only these two corners are mapped, without
    // reordering them, so a rotation or mirror can leave left greater than right.
    Point16 corners[2] = {{std::int16_t(rect.left), std::int16_t(rect.top)},
        {std::int16_t(rect.right), std::int16_t(rect.bottom)}};
    TransformPoints(m, corners, 2);
    rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

} // namespace

// Each view points at the shared matrix instead of owning one.
DrawView::DrawView(std::uint32_t kind) : m_kind(kind), m_matrix(&CurrentMatrix()) {}

int DrawView::Handle(std::uint32_t type, MsgParam a, MsgParam b)
{
    switch (type) {
    case DV_TICK:
        if (m_callback)
            m_callback(this);
        return 1;
    case DV_COMPOSE: {
        // Ancestors compose first, so the matrix gets the outermost transform before this view's
        // own.
        if (Parent())
            Parent()->Handle(DV_COMPOSE, a, b);
        // a, when set, is the matrix to transform, and b the parameters to accumulate; either may
        // be 0.
        if (a)
            ApplyTransform(*ParamAs<Matrix4>(a));
        if (b)
            Accumulate(*ParamAs<TransformParams>(b));
        return 1;
    }
    case DV_HITTEST:
        // A plain view never reports a hit; only groups search.
        return 0;
    default:
        return ssView::Handle(type, a, b);
    }
}

void DrawView::Tick()
{
    // The tick goes through Handle, so a subclass that overrides DV_TICK sees it.
    Handle(DV_TICK, 0, 0);
}

void DrawView::SetPosition(const Point& point)
{
    // Only x and y change; z is kept, and TransformChanged is not called.
    m_position[0] = static_cast<float>(point.x);
    m_position[1] = static_cast<float>(point.y);
}

void DrawView::SetPosition(std::int32_t x, std::int32_t y)
{
    m_position[0] = static_cast<float>(x);
    m_position[1] = static_cast<float>(y);
}

void DrawView::SetPosition(float x, float y)
{
    m_position[0] = x;
    m_position[1] = y;
}

void DrawView::GetBounds(Rect& rect)
{
    // A plain view has no size, so its bounds are the empty rectangle at its world origin.
    const Point16 p = TransformedPosition();
    rect = {p.x, p.y, p.x, p.y};
}

void DrawView::LocalToWorld(Point16* points, int count)
{
    Matrix4 world;
    WorldTransform(world);
    TransformPoints(world, points, count);
}

void DrawView::LocalToWorld(Rect& rect)
{
    Matrix4 world;
    WorldTransform(world);
    TransformRect(world, rect);
}

void DrawView::WorldToLocal(Point16* points, int count)
{
    Matrix4 world, inverse;
    WorldTransform(world);
    // When the world transform flattens the plane, the points are left unchanged.
    if (InvertPlane(world, inverse))
        TransformPoints(inverse, points, count);
}

void DrawView::WorldToLocal(Rect& rect)
{
    Matrix4 world, inverse;
    WorldTransform(world);
    if (InvertPlane(world, inverse))
        TransformRect(inverse, rect);
}

void DrawView::ApplyTransform(Matrix4& matrix)
{
    // The order is fixed: rotation A, the position, rotation B, the scale, then the negated pivot;
    // the position is applied whatever the flags say.
    if (m_transformFlags & kTransformRotationA)
        kestrel::MatrixRotate(matrix, Angle(m_rotationA[0]), Angle(m_rotationA[1]), Angle(m_rotationA[2]));
    kestrel::MatrixTranslate(matrix, m_position[0], m_position[1], m_position[2]);
    if (m_transformFlags & kTransformRotationB)
        kestrel::MatrixRotate(matrix, Angle(m_rotationB[0]), Angle(m_rotationB[1]), Angle(m_rotationB[2]));
    if (m_transformFlags & kTransformScale)
        kestrel::MatrixScale(matrix, m_scale[0], m_scale[1], m_scale[2]);
    if (m_transformFlags & kTransformPivot)
        kestrel::MatrixTranslate(matrix, -m_pivot[0], -m_pivot[1], -m_pivot[2]);
}

void DrawView::Accumulate(TransformParams& params)
{
    for (int i = 0; i < 3; ++i) {
        // Positions, pivots and angles add up along the chain and scales multiply, whatever the
        // transform flags say; angles are summed as floats, without the 16-bit wrap that Angle
        // applies.
        params.position[i] += m_position[i];
        params.pivot[i] += m_pivot[i];
        params.scale[i] *= m_scale[i];
        params.rotationB[i] += static_cast<float>(m_rotationB[i]);
        params.rotationA[i] += static_cast<float>(m_rotationA[i]);
    }
}

void DrawView::WorldTransform(Matrix4& matrix, TransformParams* params)
{
    matrix = Matrix4::Identity();
    TransformParams accumulated;
    // The parent fills in its own world matrix and accumulation, either by climbing its own chain
    // or by taking them from an open draw scope.
    if (Parent())
        Parent()->Handle(DV_GETTRANSFORM, ToParam(&matrix), ToParam(&accumulated));
    ApplyTransform(matrix);
    Accumulate(accumulated);
    // The accumulation is cached in m_accumulated, which a group hands to its children during a
    // draw.
    m_accumulated = accumulated;
    if (params)
        *params = accumulated;
}

Point16 DrawView::TransformedPosition()
{
    Matrix4 world;
    WorldTransform(world);
    // The world position is where the local origin lands.
    return kestrel::MatrixTransformPoint(world, PointF{});
}

void DrawView::SetPivot(float x, float y, float z)
{
    m_pivot[0] = x, m_pivot[1] = y, m_pivot[2] = z;
    // Each of these setters stores its values and then calls TransformChanged.
    TransformChanged();
}

void DrawView::SetScale(float x, float y, float z)
{
    m_scale[0] = x, m_scale[1] = y, m_scale[2] = z;
    TransformChanged();
}

void DrawView::SetRotationA(std::int32_t x, std::int32_t y, std::int32_t z)
{
    m_rotationA[0] = x, m_rotationA[1] = y, m_rotationA[2] = z;
    TransformChanged();
}

void DrawView::SetRotationB(std::int32_t x, std::int32_t y, std::int32_t z)
{
    m_rotationB[0] = x, m_rotationB[1] = y, m_rotationB[2] = z;
    TransformChanged();
}

void DrawView::SetZ(float z)
{
    m_position[2] = z;
    TransformChanged();
}

void DrawView::SetTransformFlags(std::uint32_t flags)
{
    m_transformFlags = flags;
    TransformChanged();
}

// --- DrawGroup --------------------------------------------------------------

DrawGroup::DrawGroup(std::uint32_t kind) : DrawView(kind) {}

DrawGroup::TransformScope::TransformScope(DrawGroup& group) : m_group(group), m_entered(kestrel::MatrixPush(group.Matrix()))
{
    // A failed MatrixPush leaves the scope inert: nothing is applied, and the destructor does not
    // pop.
    if (!m_entered)
        return;
    TransformParams accumulated;
    // a is 0 because the shared matrix already holds the ancestors' transforms from the enclosing
    // scopes, so only the accumulated parameters are fetched.
    if (group.Parent())
        group.Parent()->Handle(DV_GETTRANSFORM, 0, ToParam(&accumulated));
    group.Accumulate(accumulated);
    group.m_accumulated = accumulated;
    group.ApplyTransform(group.Matrix());
    // While m_walking is positive, a child asking for DV_GETTRANSFORM gets the live matrix and
    // m_accumulated instead of a fresh climb.
    ++group.m_walking;
}

DrawGroup::TransformScope::~TransformScope()
{
    if (!m_entered)
        return;
    // Steps are undone in reverse: m_walking drops before the matrix is popped.
    --m_group.m_walking;
    kestrel::MatrixPop(m_group.Matrix());
}

int DrawGroup::Handle(std::uint32_t type, MsgParam a, MsgParam b)
{
    switch (type) {
    case DV_GETTRANSFORM: {
        if (m_walking > 0) {
            if (a)
                *ParamAs<Matrix4>(a) = Matrix();
            if (b)
                *ParamAs<TransformParams>(b) = m_accumulated;
            return 1;
        }
        Matrix4 matrix;
        TransformParams accumulated;
        // Outside a draw, the transform is worked out again through the parents on every request.
        WorldTransform(matrix, &accumulated);
        if (a)
            *ParamAs<Matrix4>(a) = matrix;
        if (b)
            *ParamAs<TransformParams>(b) = accumulated;
        return 1;
    }
    case DV_HITTEST: {
        // An invisible group hides its whole subtree from hit tests.
        if (!IsVisible() || !a)
            return 0;
        Point& point = *ParamAs<Point>(a);
        const Point saved = point;
        // Only X() and Y() are subtracted; rotation, scale and pivot are not undone. Example: a
        // group at (10, 20) turns the point (15, 25) into (5, 5) for its children.
        point.x -= static_cast<std::int32_t>(X());
        point.y -= static_cast<std::int32_t>(Y());
        // Children are tried newest first, and the first one that answers stops the search.
        for (ssView* child = LastChild(); child; child = PreviousChild(child)) {
            if (child->Handle(DV_HITTEST, a, b))
                return 1; // the point stays in the hit node's coordinates
        }
        // A miss restores the caller's point, so a sibling tests the same coordinates.
        point = saved;
        return 0;
    }
    case SS_COUNT:
        return ssGroup::Handle(type, a, b);
    default:
        return DrawView::Handle(type, a, b);
    }
}

void DrawGroup::Tick()
{
    // The group's own callback runs before its children tick.
    DrawView::Tick();
    ssGroup::Tick();
}

void DrawGroup::Draw(DrawContext* context)
{
    if (!IsVisible())
        return;
    TransformScope scope(*this);
    // Children draw only inside a scope that was entered.
    if (scope.Entered())
        ssGroup::Draw(context);
}

void DrawGroup::GetBounds(Rect& rect)
{
    Matrix4 world;
    TransformParams accumulated;
    WorldTransform(world, &accumulated);
    const Point16 p = kestrel::MatrixTransformPoint(world, PointF{});
    // Width and height are scaled by the accumulated x and y scales, and rotation is ignored: a
    // width of 100 under scale 1.5 gives 150.
    rect = {p.x, p.y, p.x + static_cast<std::int32_t>(m_width * accumulated.scale[0]),
        p.y + static_cast<std::int32_t>(m_height * accumulated.scale[1])};
}

void DrawGroup::SetSize(std::int16_t width, std::int16_t height)
{
    // Changing the size does not call TransformChanged.
    m_width = width;
    m_height = height;
}

// --- hit test ---------------------------------------------------------------

ssView* HitTest(ssView& root, std::int32_t x, std::int32_t y, Point* local)
{
    Point point{x, y};
    ssView* hit = nullptr;
    // On a miss, local is left untouched.
    if (!root.Handle(DV_HITTEST, ToParam(&point), ToParam(&hit)))
        return nullptr;
    // On a hit, local gets the point as the hit path left it, in that node's coordinates.
    if (local)
        *local = point;
    return hit;
}

} // namespace DxDraw
