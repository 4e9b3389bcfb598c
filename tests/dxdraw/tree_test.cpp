/*
 * Exercises the DxDraw view tree through its public calls: child lists, focus, broadcasts,
 * deletion during ticks, hit tests, dirty rectangles, the dirty list, transforms, surface
 * ownership and blending. The helpers build solid surfaces and sprites, and Scene pairs a headless
 * platform with a 32-bit screen surface so a test can draw a frame, read back a presented pixel
 * and see the dirty rectangles pending before the next frame. Probe nodes append their names to
 * the shared g_log to record the order a broadcast visits them. The counted sprites bump the
 * shared g_destroyed from their destructors, so tests that read either global reset it first.
 */
#include "dxdraw/dirty_list.h"
#include "dxdraw/screen.h"
#include "dxdraw/sprite.h"
#include "dxdraw/view.h"
#include "platform/headless/headless_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace DxDraw {
namespace {

using kestrel::Point16;
using kestrel::platform::HeadlessPlatform;

// --- helpers ------------------------------------------------------------------

DxSurface* SolidSurface(std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    DxSurface* surface = CreateSurface(32);
    surface->Create(width, height);
    // A null rectangle fills the whole surface, which the pixel checks in later tests rely on.
    surface->Fill(nullptr, colour, 255);
    return surface;
}

// A sprite at (x, y) owning a solid surface of the given size.
DxSprite* AddSprite(ssGroup& group, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
    std::uint32_t colour)
{
    auto* sprite = new DxSprite;
    // Owned hands the surface's creation reference to the sprite, so the sprite releases it when
    // it ends or takes another surface.
    sprite->SetSurface(SolidSurface(width, height, colour), SurfaceOwnership::Owned);
    // With no cell the sprite's rectangle is its surface's size at its position; for example a 20
    // by 20 sprite at (10, 10) covers {10, 10, 30, 30}.
    sprite->SetCell(nullptr);
    sprite->SetPosition(x, y);
    // The group now holds the sprite; the returned pointer is only for the caller to inspect or
    // change it.
    group.AddChild(sprite);
    return sprite;
}

// A headless display and a screen presenting to it.
struct Scene {
    explicit Scene(std::int32_t width = 100, std::int32_t height = 80)
        : screen(MakeView<DxScreenSurface32>(platform.GetDisplay()))
    {
        // Every pixel-reading test depends on this back buffer, so a failure here is reported
        // rather than ignored.
        EXPECT_TRUE(screen->CreateBackBuffer(width, height));
    }

    // A frame presents the pending dirty area and commits it, so after this Collect reports
    // nothing until something changes again.
    void Frame() { screen->Draw(nullptr); }

    // The presented pixel (blue, green, red, T) as one 32-bit value.
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const
    {
        std::uint32_t v;
        // Four bytes per pixel in rows of FrameWidth; at (15, 15) in a 100-wide frame the offset
        // is (15 * 100 + 15) * 4 = 6060. memcpy reads the value without an aligned or typed
        // access.
        std::memcpy(&v, &platform.PresentedFrame()[(std::size_t(y) * std::size_t(platform.FrameWidth()) + std::size_t(x)) * 4], 4);
        return v;
    }

    // What the next collection adds, as separate rectangles.
    std::vector<Rect> Collect()
    {
        // Separate mode keeps each rectangle apart instead of merging them, so a test can see a
        // sprite's old and new areas one by one.
        DirtyList list(kScreenDirtyCapacity, DirtyListMode::Separate);
        // Collecting only reports what changed; the pending changes stay, as the frames after a
        // Collect still present them.
        screen->Handle(DX_COLLECTDIRTY, ToParam(&list), 0);
        std::vector<Rect> rects;
        for (const Rect& r : list.Rects()) {
            // Separate mode empties a stored rectangle that a later one contains, so those holes
            // are dropped here.
            if (!r.Empty())
                rects.push_back(r);
        }
        return rects;
    }

    // Must stay declared before screen: members are initialised in declaration order and screen's
    // initialiser reads this platform's display.
    HeadlessPlatform platform;
    ViewPtr<DxScreenSurface32> screen;
};

constexpr std::uint32_t kRed = 0x00FF0000;
constexpr std::uint32_t kBlue = 0x000000FF;
constexpr std::uint32_t kGreen = 0x0000FF00;
constexpr std::uint32_t kClear = 0xFF000000; // transparent black as presented

// A node that writes its name into a log when it receives kProbe, and answers
// as told.
constexpr std::uint32_t kProbe = 0x7001;
// Shared by both probe classes; each test clears it before the broadcast it checks.
std::vector<std::string> g_log;

// Every other message goes to ssView's handler, so the node still counts, hit-tests and so on;
// only the answer to kProbe is chosen, and a search broadcast stops at the first node answering 0.
class Probe : public ssView {
public:
    explicit Probe(std::string name, int answer = 1) : m_name(std::move(name)), m_answer(answer) {}
    int Handle(std::uint32_t type, MsgParam a, MsgParam b) override
    {
        if (type != kProbe)
            return ssView::Handle(type, a, b);
        g_log.push_back(m_name);
        return m_answer;
    }

private:
    std::string m_name;
    int m_answer;
};

// The same probe built on ssGroup, so it can hold children and let broadcasts descend through it.
class ProbeGroup : public ssGroup {
public:
    explicit ProbeGroup(std::string name, int answer = 1) : m_name(std::move(name)), m_answer(answer) {}
    int Handle(std::uint32_t type, MsgParam a, MsgParam b) override
    {
        if (type != kProbe)
            return ssGroup::Handle(type, a, b);
        g_log.push_back(m_name);
        return m_answer;
    }

private:
    std::string m_name;
    int m_answer;
};

// Bumped by each counted sprite's destructor; tests set it to 0 before counting.
int g_destroyed = 0;

class CountedSprite : public DxSprite {
public:
    ~CountedSprite() override { ++g_destroyed; }
};

class CountedSurfaceSprite : public DxSurfaceSprite32 {
public:
    CountedSurfaceSprite(std::int32_t width, std::int32_t height) : DxSurfaceSprite32(width, height) {}

protected:
    // The destructor is protected, so outside code cannot delete one directly; tests end it
    // through Release, which returns 0 when it deletes.
    ~CountedSurfaceSprite() override { ++g_destroyed; }
};

// --- lists, focus, messages ----------------------------------------------------------

TEST(Tree, ChildrenFormACircularListInAddOrder)
{
    auto group = MakeView<ssGroup>();
    auto* a = new Probe("a");
    auto* b = new Probe("b");
    auto* c = new Probe("c");
    EXPECT_EQ(group->FirstChild(), nullptr);
    group->AddChild(a);
    // A lone child is its own next sibling, closing the circle with one member.
    EXPECT_EQ(a->Next(), a);
    group->AddChild(b);
    group->AddChild(c);
    EXPECT_EQ(group->FirstChild(), a);
    EXPECT_EQ(group->LastChild(), c);
    EXPECT_EQ(a->Next(), b);
    EXPECT_EQ(c->Next(), a); // the tail leads back to the first child
    EXPECT_EQ(b->Parent(), group.get());
    EXPECT_EQ(group->PreviousChild(c), b);
    // PreviousChild of the first child gives nullptr rather than wrapping to the tail.
    EXPECT_EQ(group->PreviousChild(a), nullptr);

    int count = 0;
    // SS_COUNT adds one to the counter for each node it reaches.
    group->Handle(SS_COUNT, ToParam(&count), 0);
    EXPECT_EQ(count, 4); // the group and its three children

    // Adding a child of another group moves it.
    auto other = MakeView<ssGroup>();
    other->AddChild(b);
    EXPECT_EQ(b->Parent(), other.get());
    EXPECT_EQ(group->ChildCount(), 2);
    // Moving b out relinks its former neighbours directly.
    EXPECT_EQ(a->Next(), c);
}

TEST(Tree, BroadcastReachesParentsFocusSubtreeOrTheSearchedNode)
{
    auto root = MakeView<ProbeGroup>("root");
    auto* left = new ProbeGroup("left");
    // right and leaf2 answer 0, which the search broadcast below treats as found.
    auto* right = new ProbeGroup("right", 0);
    auto* leaf1 = new Probe("leaf1");
    auto* leaf2 = new Probe("leaf2", 0);
    root->AddChild(left);
    root->AddChild(right);
    left->AddChild(leaf1);
    left->AddChild(leaf2);
    root->SetFocus(left);
    left->SetFocus(leaf2);

    g_log.clear();
    // A self broadcast reaches only the node and returns its handler's answer.
    EXPECT_EQ(leaf1->Broadcast(kBroadcastSelf, kProbe, 0, 0), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"leaf1"}));

    g_log.clear();
    EXPECT_EQ(leaf1->Broadcast(kBroadcastUp, kProbe, 0, 0), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"leaf1", "left", "root"}));

    g_log.clear();
    // The focus broadcast follows the chain of focused children down from the root.
    root->Broadcast(kBroadcastFocus, kProbe, 0, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"root", "left", "leaf2"}));

    g_log.clear();
    // The subtree broadcast visits each node before its children, children in list order.
    root->Broadcast(kBroadcastSubtree, kProbe, 0, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"root", "left", "leaf1", "leaf2", "right"}));

    // Search: the first node, depth first in list order, whose handler says 0.
    g_log.clear();
    // leaf2 answers 0 first, so the search returns it as a parameter and right is never visited.
    EXPECT_EQ(root->Broadcast(kBroadcastSearch, kProbe, 0, 0), ToParam(static_cast<ssView*>(leaf2)));
    EXPECT_EQ(g_log, (std::vector<std::string>{"root", "left", "leaf1", "leaf2"}));
    g_log.clear();
    // leaf1 has no children and answers 1, so the search finds nothing and returns 0.
    EXPECT_EQ(leaf1->Broadcast(kBroadcastSearch, kProbe, 0, 0), 0);
}

TEST(Tree, DetachingTheFocusedChildPassesFocusToItsNextSibling)
{
    auto group = MakeView<ssGroup>();
    auto* a = new Probe("a");
    auto* b = new Probe("b");
    auto* c = new Probe("c");
    group->AddChild(a);
    group->AddChild(b);
    group->AddChild(c);
    group->SetFocus(b);
    EXPECT_TRUE(b->IsFocused());

    // Detaching the focused child moves focus to the next sibling, here c.
    b->Detach();
    EXPECT_EQ(group->FocusedChild(), c);
    EXPECT_TRUE(c->IsFocused());
    EXPECT_FALSE(b->IsFocused());
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(b->Next(), nullptr);
    EXPECT_FALSE(b->IsVisible()); // detaching hides
    EXPECT_EQ(a->Next(), c);

    // The last child's next sibling is the first one.
    c->Detach();
    // c was last, so focus wraps to a.
    EXPECT_EQ(group->FocusedChild(), a);
    // Detached nodes no longer belong to the group, so the test deletes them itself.
    b->Delete();
    c->Delete();

    // The only child leaves the group empty and without focus.
    a->Detach();
    EXPECT_EQ(group->FirstChild(), nullptr);
    EXPECT_EQ(group->FocusedChild(), nullptr);
    a->Delete();
}

TEST(Tree, DeletingAGroupDeletesItsSubtreeAndDetachingEmptiesIt)
{
    g_destroyed = 0;
    auto root = MakeView<DxDrawGroup>();
    auto* inner = new DxDrawGroup;
    root->AddChild(inner);
    inner->AddChild(new CountedSprite);
    inner->AddChild(new CountedSprite);
    root->AddChild(new CountedSprite);

    // Two counted sprites sat in inner; detaching it deleted both.
    inner->Detach(); // a detached group keeps nothing
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(inner->FirstChild(), nullptr);
    EXPECT_EQ(root->ChildCount(), 1);
    // The detached group itself is still alive and must be deleted here.
    inner->Delete();

    // Ending root deletes its remaining counted sprite, bringing the count to 3.
    root.reset();
    EXPECT_EQ(g_destroyed, 3);
}

TEST(Tree, TickRunsEachCallbackGroupsBeforeTheirChildren)
{
    // Static so the lambdas, which capture nothing, can reach it.
    static std::vector<std::uint32_t> order;
    order.clear();
    auto note = [](DrawView* view) { order.push_back(view->Kind()); };
    // Each DrawView keeps the number it was built with as its Kind, which the callbacks log.
    auto root = MakeView<DrawGroup>(1);
    auto* group = new DrawGroup(2);
    auto* child = new DrawView(3);
    auto* sibling = new DrawView(4);
    root->AddChild(group);
    group->AddChild(child);
    root->AddChild(sibling);
    for (DrawView* view : std::initializer_list<DrawView*>{root.get(), group, child, sibling})
        view->SetFrameCallback(note);
    root->Tick();
    // Root, then its first child group and that group's child, then the sibling: a depth-first,
    // parent-first walk.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(Tree, AFrameCallbackMayDeleteItsNextSiblingOrItsOwnGroup)
{
    static DrawView* victim = nullptr;
    static std::vector<std::uint32_t> order;
    order.clear();
    auto root = MakeView<DrawGroup>(1);
    auto* first = new DrawView(2);
    victim = new DrawView(3);
    auto* last = new DrawView(4);
    root->AddChild(first);
    root->AddChild(victim);
    root->AddChild(last);
    first->SetFrameCallback([](DrawView* view) {
        order.push_back(view->Kind());
        // Deleting the sibling the walk would visit next makes the walk skip to last, so 3 never
        // appears.
        if (victim)
            victim->Delete(); // the sibling the walk was to visit next
        // Cleared so the second Tick below runs this callback without deleting anything.
        victim = nullptr;
    });
    last->SetFrameCallback([](DrawView* view) { order.push_back(view->Kind()); });
    root->Tick();
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(root->ChildCount(), 2);

    // A child that deletes the group it is in ends the walk over that group.
    order.clear();
    auto* doomed = new DrawGroup(5);
    auto* killer = new DrawView(6);
    auto* after = new DrawView(7);
    root->AddChild(doomed);
    doomed->AddChild(killer);
    doomed->AddChild(after);
    killer->SetFrameCallback([](DrawView* view) {
        order.push_back(view->Kind());
        // Deletes the group it sits in, mid-walk; the walk over that group ends, so after never
        // runs.
        view->Parent()->Delete();
    });
    after->SetFrameCallback([](DrawView* view) { order.push_back(view->Kind()); });
    root->Tick();
    // The second Tick revisits first and last (2, 4) before reaching the doomed group.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 4, 6})); // the doomed group was added last; 7 never ticks
    EXPECT_EQ(root->ChildCount(), 2);
}

TEST(Tree, AGroupCannotHoldItselfOrAnAncestor)
{
    auto root = MakeView<DrawGroup>(1);
    auto* inner = new DrawGroup(2);
    root->AddChild(inner);
    // Adding root under its own child would form a cycle; the call is refused and root keeps no
    // parent.
    inner->AddChild(root.get());
    inner->AddChild(inner);
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(inner->ChildCount(), 0);
    root->Tick(); // and the tree still ends
}

TEST(Tree, ContentChangesOnASpriteWithoutASurfaceRedrawItWhole)
{
    Scene scene;
    DxSprite* sprite = AddSprite(*scene.screen, 10, 10, 20, 20, kRed);
    scene.Frame();
    // With the surface gone there is no changed region to read, so the content change falls back
    // to the sprite's whole last drawn rectangle, {10, 10, 30, 30}.
    sprite->SetSurface(nullptr);
    sprite->MarkChanged(kChangedContent);
    const std::vector<Rect> rects = scene.Collect();
    EXPECT_NE(std::find(rects.begin(), rects.end(), Rect{10, 10, 30, 30}), rects.end());
}

// --- draw order and hit tests ------------------------------------------------------

TEST(Tree, TheSpriteAddedLastIsDrawnOnTopAndHitFirst)
{
    Scene scene;
    // Red covers {10, 10, 50, 40} and blue {30, 20, 70, 50}; they overlap in {30, 20, 50, 40}.
    DxSprite* red = AddSprite(*scene.screen, 10, 10, 40, 30, kRed);
    DxSprite* blue = AddSprite(*scene.screen, 30, 20, 40, 30, kBlue);
    scene.Frame();
    EXPECT_EQ(scene.Pixel(15, 15), kRed);
    EXPECT_EQ(scene.Pixel(40, 25), kBlue); // the overlap
    EXPECT_EQ(scene.Pixel(5, 5), kClear);

    Point local;
    EXPECT_EQ(HitTest(*scene.screen, 40, 25, &local), blue);
    // The point relative to blue's corner: (40 - 30, 25 - 20) = (10, 5).
    EXPECT_EQ(local, (Point{10, 5}));
    EXPECT_EQ(HitTest(*scene.screen, 15, 15), red);
    EXPECT_EQ(HitTest(*scene.screen, 5, 5), nullptr);
    // The broadcast search answers the node hit.
    Point point{40, 25};
    ssView* found = nullptr;
    // The search broadcast with DV_HITTEST takes the point and an out-pointer; it returns and
    // stores the node hit.
    EXPECT_EQ(scene.screen->Broadcast(kBroadcastSearch, DV_HITTEST, ToParam(&point), ToParam(&found)),
        ToParam(static_cast<ssView*>(blue)));
    EXPECT_EQ(found, blue);
}

TEST(Tree, HitTestUsesTheCellRectangleNotThePixels)
{
    Scene scene;
    auto* sprite = new DxSurfaceSprite32(20, 20); // all transparent
    sprite->SetPosition(50, 40);
    scene.screen->AddChild(sprite);
    EXPECT_EQ(HitTest(*scene.screen, 50, 40), sprite);
    EXPECT_EQ(HitTest(*scene.screen, 69, 59), sprite);
    // The cell spans x 50 to 69; the right edge at 70 is outside.
    EXPECT_EQ(HitTest(*scene.screen, 70, 59), nullptr);

    // The hot spot moves the cell, and so what is hit.
    AnimCell cell{20, 20, 10, 5, {0, 0, 20, 20}};
    // The hot spot (10, 5) shifts the cell to {40, 35, 60, 55}, so (40, 35) is its corner and (60,
    // 50) lies past its right edge.
    sprite->SetCell(&cell);
    Point local;
    EXPECT_EQ(HitTest(*scene.screen, 40, 35, &local), sprite);
    EXPECT_EQ(local, (Point{0, 0}));
    EXPECT_EQ(HitTest(*scene.screen, 60, 50), nullptr);

    // Hidden sprites and hidden groups are not hit; groups offset the point.
    sprite->Hide();
    EXPECT_EQ(HitTest(*scene.screen, 45, 40), nullptr);
    sprite->Show();
    auto* group = new DxDrawGroup;
    scene.screen->AddChild(group);
    group->SetPosition(5, 5);
    // Adding the sprite to the group moves it off the screen; the group's offset (5, 5) places the
    // cell at {45, 40, 65, 60}, so (55, 45) is (10, 5) inside it.
    group->AddChild(sprite);
    EXPECT_EQ(HitTest(*scene.screen, 55, 45, &local), sprite);
    EXPECT_EQ(local, (Point{10, 5}));
    group->Hide();
    EXPECT_EQ(HitTest(*scene.screen, 55, 45), nullptr);
}

// --- dirty rectangles --------------------------------------------------------------

TEST(Tree, MovingASpriteAddsItsOldAndNewRectangles)
{
    Scene scene;
    DxSprite* sprite = AddSprite(*scene.screen, 10, 10, 8, 6, kGreen);
    scene.Frame();
    EXPECT_TRUE(scene.Collect().empty()); // nothing changed since the commit

    sprite->SetPosition(40, 30);
    EXPECT_EQ(sprite->ChangedFlags(), kChangedMoved);
    // The old area {10, 10, 18, 16} and the new {40, 30, 48, 36}, both 8 by 6.
    EXPECT_EQ(scene.Collect(), (std::vector<Rect>{{10, 10, 18, 16}, {40, 30, 48, 36}}));

    // The screen keeps one rectangle: the union.
    scene.platform.ResetPresentCounters();
    scene.Frame();
    EXPECT_EQ(scene.platform.PresentedRects(), 1u);
    // The screen's union of the two rectangles is {10, 10, 48, 36}: 38 by 26 pixels.
    EXPECT_EQ(scene.platform.PresentedPixels(), 38u * 26u);
    EXPECT_EQ(scene.Pixel(12, 12), kClear);
    EXPECT_EQ(scene.Pixel(41, 31), kGreen);
    EXPECT_EQ(sprite->DrawnRect(), (Rect{40, 30, 48, 36}));
    // The frame commits the drawn rectangle and clears the change flags.
    EXPECT_EQ(sprite->ChangedFlags(), 0u);
}

TEST(Tree, HidingASpriteRedrawsItsOldAreaWithoutIt)
{
    Scene scene;
    AddSprite(*scene.screen, 0, 0, 100, 80, kBlue); // background
    DxSprite* sprite = AddSprite(*scene.screen, 20, 20, 10, 10, kRed);
    scene.Frame();
    EXPECT_EQ(scene.Pixel(25, 25), kRed);

    sprite->Hide();
    EXPECT_EQ(sprite->ChangedFlags(), kChangedVisibility);
    EXPECT_EQ(scene.Collect(), (std::vector<Rect>{{20, 20, 30, 30}}));
    scene.platform.ResetPresentCounters();
    scene.Frame();
    // Only the hidden sprite's 10 by 10 area is presented.
    EXPECT_EQ(scene.platform.PresentedPixels(), 100u);
    EXPECT_EQ(scene.Pixel(25, 25), kBlue);

    // Showing it again redraws the same area with it.
    sprite->Show();
    scene.platform.ResetPresentCounters();
    scene.Frame();
    EXPECT_EQ(scene.platform.PresentedPixels(), 100u);
    EXPECT_EQ(scene.Pixel(25, 25), kRed);
}

TEST(Tree, DrawingIntoASurfaceRedrawsOnlyTheChangedPartOfTheSprite)
{
    Scene scene;
    auto* sprite = new DxSurfaceSprite32(40, 30);
    sprite->SetPosition(10, 20);
    scene.screen->AddChild(sprite);
    scene.Frame();

    sprite->FillBox(5, 6, 4, 3, kRed, 255);
    // The box {5, 6, 9, 9} in the sprite, offset by its position (10, 20), gives {15, 26, 19, 29}:
    // 4 by 3 = 12 pixels.
    EXPECT_EQ(scene.Collect(), (std::vector<Rect>{{15, 26, 19, 29}}));
    scene.platform.ResetPresentCounters();
    scene.Frame();
    EXPECT_EQ(scene.platform.PresentedPixels(), 12u);
    EXPECT_EQ(scene.Pixel(15, 26), kRed);
    EXPECT_EQ(scene.Pixel(14, 26), kClear);
    EXPECT_TRUE(sprite->DirtyRect().Empty()); // emptied by the commit

    // A cell cut from the middle of a shared picture: only the part of the
    // change inside the cell, at the cell's place on screen.
    DxSurface* sheet = SolidSurface(100, 50, kBlue);
    auto* cut = new DxSprite;
    cut->SetSurface(sheet, SurfaceOwnership::Owned);
    // The cell cuts {50, 10, 80, 30} from the sheet and, at (60, 40), covers {60, 40, 90, 60} on
    // screen.
    AnimCell cell{30, 20, 0, 0, {50, 10, 80, 30}};
    cut->SetCell(&cell);
    cut->SetPosition(60, 40);
    scene.screen->AddChild(cut);
    scene.Frame();
    sheet->FillBox(40, 20, 20, 20, kGreen, 255); // straddles the cell's left and bottom edges
    // The fill {40, 20, 60, 40} meets the cell's source in {50, 20, 60, 30}; moved from the source
    // origin (50, 10) to the position (60, 40) that is {60, 50, 70, 60}.
    EXPECT_EQ(scene.Collect(), (std::vector<Rect>{{60, 50, 70, 60}}));
    scene.Frame();
    EXPECT_EQ(scene.Pixel(60, 50), kGreen);
    // Screen (70, 50) maps to sheet (60, 20), just outside the fill.
    EXPECT_EQ(scene.Pixel(70, 50), kBlue);

    // A change outside the cell redraws nothing.
    sheet->FillBox(0, 0, 10, 10, kRed, 255);
    EXPECT_TRUE(scene.Collect().empty());
    scene.platform.ResetPresentCounters();
    scene.Frame();
    EXPECT_EQ(scene.platform.PresentedPixels(), 0u);

    // Content and a move together redraw the whole old and new cells.
    sprite->FillBox(0, 0, 1, 1, kGreen, 255);
    sprite->SetPosition(11, 20);
    // With a move pending the small content change is not kept apart; the whole 40 by 30 cell is
    // redrawn at x 10 and at x 11.
    EXPECT_EQ(scene.Collect(), (std::vector<Rect>{{10, 20, 50, 50}, {11, 20, 51, 50}}));
}

TEST(Tree, DetachingADrawnSpriteInvalidatesTheAreaItCovered)
{
    Scene scene;
    DxSprite* sprite = AddSprite(*scene.screen, 30, 30, 10, 10, kRed);
    scene.Frame();
    // Deleting a drawn sprite puts its last drawn rectangle straight into the screen's dirty list.
    sprite->Delete();
    EXPECT_EQ(scene.screen->Dirty().Count(), 1);
    EXPECT_EQ(scene.screen->Dirty()[0], (Rect{30, 30, 40, 40}));
    scene.Frame();
    EXPECT_EQ(scene.Pixel(35, 35), kClear);
}

TEST(Tree, GroupsMarkTheirSubtreeWhenMovedShownOrHidden)
{
    Scene scene;
    auto* group = new DxDrawGroup;
    scene.screen->AddChild(group);
    group->SetPosition(20, 10);
    DxSprite* a = AddSprite(*group, 0, 0, 10, 10, kRed);
    // With the group at (20, 10), a lands at {20, 10, 30, 20} and b at {50, 10, 60, 20}, which
    // holds (55, 15).
    DxSprite* b = AddSprite(*group, 30, 0, 10, 10, kBlue);
    scene.Frame();
    EXPECT_EQ(a->DrawnRect(), (Rect{20, 10, 30, 20}));
    EXPECT_EQ(scene.Pixel(55, 15), kBlue);

    // Moving the group marks each sprite in it as moved, though their own positions did not
    // change.
    group->SetPosition(20, 40);
    EXPECT_EQ(a->ChangedFlags(), kChangedMoved);
    EXPECT_EQ(b->ChangedFlags(), kChangedMoved);
    scene.Frame();
    EXPECT_EQ(b->DrawnRect(), (Rect{50, 40, 60, 50}));
    EXPECT_EQ(scene.Pixel(55, 15), kClear);
    EXPECT_EQ(scene.Pixel(55, 45), kBlue);

    // Hiding the group marks its sprites with a visibility change so their areas are redrawn
    // without them.
    group->Hide();
    EXPECT_EQ(a->ChangedFlags(), kChangedVisibility);
    scene.Frame();
    EXPECT_EQ(scene.Pixel(25, 45), kClear);
    EXPECT_EQ(scene.Pixel(55, 45), kClear);
    group->Show();
    scene.Frame();
    EXPECT_EQ(scene.Pixel(25, 45), kRed);
}

// --- the dirty list ----------------------------------------------------------------

TEST(Tree, UnionModeDirtyListKeepsOneRectangle)
{
    // The default mode is Union.
    DirtyList list(kScreenDirtyCapacity);
    list.Add({10, 10, 20, 20});
    list.Add({50, 5, 60, 15});
    list.Add({}); // adds nothing
    EXPECT_EQ(list.Count(), 1);
    // The union of {10, 10, 20, 20} and {50, 5, 60, 15}.
    EXPECT_EQ(list[0], (Rect{10, 5, 60, 20}));
    list.Reset();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Mode(), DirtyListMode::Union);

    // One rectangle grows however small the list, and changing the mode
    // keeps what is pending.
    DirtyList single(1);
    single.Add({0, 0, 5, 5});
    single.Add({20, 20, 30, 30});
    EXPECT_EQ(single[0], (Rect{0, 0, 30, 30}));
    DirtyList separate(8, DirtyListMode::Separate);
    separate.Add({0, 0, 5, 5});
    separate.Add({20, 20, 30, 30});
    // Switching to Union merges the two pending rectangles into one.
    separate.SetMode(DirtyListMode::Union);
    ASSERT_EQ(separate.Count(), 1);
    EXPECT_EQ(separate[0], (Rect{0, 0, 30, 30}));
}

TEST(Tree, SeparateModeDirtyListDropsContainedRectangles)
{
    DirtyList list(10, DirtyListMode::Separate);
    list.Add({10, 10, 20, 20});
    list.Add({12, 12, 18, 18}); // inside a stored one: nothing added
    EXPECT_EQ(list.Count(), 1);
    list.Add({30, 30, 40, 40});
    list.Add({0, 0, 25, 25}); // contains the first: it is emptied
    ASSERT_EQ(list.Count(), 3);
    // The contained rectangle is emptied in place; its slot still counts.
    EXPECT_TRUE(list[0].Empty());
    EXPECT_EQ(list[1], (Rect{30, 30, 40, 40}));
    EXPECT_EQ(list[2], (Rect{0, 0, 25, 25}));
}

TEST(Tree, AFullSeparateModeDirtyListIgnoresAFurtherRectangle)
{
    DirtyList list(kScreenDirtyCapacity, DirtyListMode::Separate);
    // 1 by 1 rectangles at x 0, 2, ..., 998, so none contains another and each takes a slot.
    for (int i = 0; i < 500; ++i)
        list.Add({i * 2, 0, i * 2 + 1, 1});
    EXPECT_EQ(list.Count(), 500);
    // Full after exactly 500 additions, so the screen's capacity is 500.
    EXPECT_TRUE(list.Full());
    list.Add({0, 10, 1000, 20});
    EXPECT_EQ(list.Count(), 500);
    EXPECT_EQ(list[499], (Rect{998, 0, 999, 1}));
    // Even one that contains stored rectangles changes nothing.
    list.Add({0, 0, 1000, 1});
    // The first rectangle stays, though the new one contains it: a full list refuses the addition
    // outright.
    EXPECT_EQ(list[0], (Rect{0, 0, 1, 1}));
}

// --- transforms --------------------------------------------------------------------

TEST(Tree, PositionsComposeThroughGroupsAndHotSpotsPlaceCells)
{
    Scene scene;
    auto* outer = new DxDrawGroup;
    auto* inner = new DxDrawGroup;
    scene.screen->AddChild(outer);
    outer->AddChild(inner);
    outer->SetPosition(30, 20);
    inner->SetPosition(5, 6);
    DxSprite* sprite = AddSprite(*inner, 10, 4, 8, 8, kRed);
    AnimCell cell{8, 8, 2, 3, {0, 0, 8, 8}};
    sprite->SetCell(&cell);
    scene.Frame();
    // The positions add to (30 + 5 + 10, 20 + 6 + 4) = (45, 30); the hot spot (2, 3) moves the 8
    // by 8 cell to start at (43, 27).
    EXPECT_EQ(sprite->CurrentRect(), (Rect{43, 27, 51, 35}));
    EXPECT_EQ(scene.Pixel(43, 27), kRed);

    // Outside a frame the transform is composed from the ancestors.
    Rect anchor;
    sprite->GetAnchorRect(anchor);
    // The anchor is the sprite's composed position, a rectangle of zero size.
    EXPECT_EQ(anchor, (Rect{45, 30, 45, 30}));
    Point16 p{1, 2};
    sprite->LocalToWorld(&p, 1);
    // Local (1, 2) plus the composed (45, 30).
    EXPECT_EQ(p, (Point16{46, 32}));
    sprite->WorldToLocal(&p, 1);
    EXPECT_EQ(p, (Point16{1, 2}));
    EXPECT_EQ(sprite->Accumulated().position[0], 45.0f);

    inner->SetSize(50, 40);
    inner->SetScale(2.0f, 0.5f);
    Rect bounds;
    inner->GetBounds(bounds);
    // The inner group sits at (35, 26); its 50 by 40 size scaled by (2, 0.5) is 100 by 20.
    EXPECT_EQ(bounds, (Rect{35, 26, 135, 46}));
}

TEST(Tree, AGroupRotationMovesPositionsButNotPictures)
{
    Scene scene;
    auto* group = new DxDrawGroup;
    scene.screen->AddChild(group);
    group->SetPosition(50, 20);
    group->SetRotationB(0, 0, 16384); // a quarter turn about z
    group->SetTransformFlags(kTransformRotationB);
    DxSprite* sprite = AddSprite(*group, 30, 0, 4, 4, kGreen);
    scene.Frame();
    // (30, 0) turns to (0, 30); the cosine of the single-precision quarter
    // turn is a tiny negative number, which truncates to 0.
    EXPECT_EQ(sprite->CurrentRect(), (Rect{50, 50, 54, 54}));
    EXPECT_EQ(scene.Pixel(50, 50), kGreen);
    // The 4 by 4 sprite covers 50 to 53 on both axes, so its far corner is still green.
    EXPECT_EQ(scene.Pixel(53, 53), kGreen); // drawn upright and unscaled
}

// --- sprite surfaces ---------------------------------------------------------------

TEST(Tree, ASpriteReleasesTheSurfaceItOwns)
{
    DxSurface* owned = SolidSurface(4, 4, kRed);
    // The count is now 2: the reference from creation, which the sprite will take over, and this
    // one.
    owned->AddRef(); // the test's own reference
    DxSurface* borrowed = SolidSurface(4, 4, kBlue);
    {
        auto sprite = MakeView<DxSprite>(kBlendSourceAlpha);
        EXPECT_EQ(sprite->Blend().flags, kBlendSourceAlpha);
        EXPECT_EQ(sprite->Blend().level, 32);
        sprite->SetSurface(owned, SurfaceOwnership::Owned);
        // Giving a sprite a surface marks a visibility change.
        EXPECT_EQ(sprite->ChangedFlags(), kChangedVisibility);
        sprite->SetSurface(borrowed); // the owned one is released
        // The owned surface's reference was released when another took its place, leaving the
        // test's.
        EXPECT_EQ(owned->RefCount(), 1);
        EXPECT_FALSE(sprite->OwnsSurface());
    }
    EXPECT_EQ(borrowed->RefCount(), 1); // borrowed: untouched by the sprite's end
    owned->Release();
    borrowed->Release();
}

// Setting the surface again keeps ownership if either call passed Owned, and the counts show the
// sprite holds at most one reference either way.
TEST(Tree, SettingTheSameSurfaceAgainKeepsTheReferencesExact)
{
    // Owned hands one reference to the sprite; the test keeps its own, so
    // after the sprite ends the count is back to 1 whatever was set.
    struct Case {
        const char* what;
        SurfaceOwnership first;
        SurfaceOwnership second;
        bool ownsAfter;
    };
    const Case cases[] = {
        {"owned, then owned again", SurfaceOwnership::Owned, SurfaceOwnership::Owned, true},
        {"owned, then borrowed", SurfaceOwnership::Owned, SurfaceOwnership::Borrowed, true},
        {"borrowed, then owned", SurfaceOwnership::Borrowed, SurfaceOwnership::Owned, true},
        {"borrowed, then borrowed", SurfaceOwnership::Borrowed, SurfaceOwnership::Borrowed, false},
    };
    for (const Case& c : cases) {
        DxSurface* surface = SolidSurface(4, 4, kRed);
        // Each Owned handing adds a reference first, so the sprite always receives one of its own
        // to keep or drop.
        auto give = [&](SurfaceOwnership how) {
            if (how == SurfaceOwnership::Owned)
                surface->AddRef();
            return how;
        };
        {
            auto sprite = MakeView<DxSprite>();
            sprite->SetSurface(surface, give(c.first));
            sprite->SetSurface(surface, give(c.second));
            EXPECT_EQ(sprite->OwnsSurface(), c.ownsAfter) << c.what;
            EXPECT_EQ(surface->RefCount(), c.ownsAfter ? 2 : 1) << c.what;
        }
        EXPECT_EQ(surface->RefCount(), 1) << c.what;
        surface->Release();
    }
}

TEST(Tree, AGroupLetsGoOfASurfaceSpriteThatIsStillHeldWithoutEndingIt)
{
    // Every way a group ends or empties drops only the group's reference.
    enum class Way { Delete, Detach, Destroy };
    for (const Way way : {Way::Delete, Way::Detach, Way::Destroy}) {
        Scene scene;
        g_destroyed = 0;
        auto* group = new DxDrawGroup;
        scene.screen->AddChild(group);
        auto* sprite = new CountedSurfaceSprite(10, 10);
        sprite->SetPosition(20, 20);
        sprite->Fill(nullptr, kRed, 255);
        // The count becomes 2; after the group lets go only this reference remains.
        sprite->AddRef(); // held by the test as well as by the group
        group->AddChild(sprite);
        scene.Frame();
        EXPECT_EQ(scene.Pixel(25, 25), kRed);

        if (way == Way::Delete)
            group->Delete();
        else if (way == Way::Detach)
            group->Detach();
        else
            delete group;
        EXPECT_EQ(g_destroyed, 0) << static_cast<int>(way);
        EXPECT_EQ(sprite->Parent(), nullptr);
        // Each way of removing the group dropped the group's reference and nothing more.
        EXPECT_EQ(sprite->RefCount(), 1);
        // The area it covered was invalidated on the way out (while the
        // group still sat on the screen).
        if (way != Way::Destroy) {
            scene.Frame();
            EXPECT_EQ(scene.Pixel(25, 25), kClear) << static_cast<int>(way);
        }
        // The sprite is still usable on its own.
        sprite->Fill(nullptr, kBlue, 255);
        // Releasing the last reference deletes the sprite.
        EXPECT_EQ(sprite->Release(), 0);
        EXPECT_EQ(g_destroyed, 1);
        // Detaching leaves the group alive, so it is deleted here.
        if (way == Way::Detach)
            group->Delete();
    }
}

TEST(Tree, ASurfaceSpriteIsATransparentCellOfItsOwnSize)
{
    auto sprite = MakeView<DxSurfaceSprite32>(12, 7);
    // The sprite is its own surface, so it does not own it.
    EXPECT_EQ(sprite->Surface(), static_cast<DxSurface*>(sprite.get()));
    EXPECT_FALSE(sprite->OwnsSurface());
    EXPECT_EQ(sprite->Cell().width, 12);
    EXPECT_EQ(sprite->Cell().height, 7);
    EXPECT_EQ(sprite->Cell().source, (Rect{0, 0, 12, 7}));
    // A new surface sprite starts with its whole area dirty.
    EXPECT_EQ(sprite->DirtyRect(), (Rect{0, 0, 12, 7}));
    std::uint32_t pixel;
    std::memcpy(&pixel, sprite->PixelAddress(11, 6), 4);
    EXPECT_EQ(pixel, kClear);
}

TEST(Tree, ReleasingASurfaceSpriteAlwaysTakesItOffTheScreen)
{
    Scene scene;
    g_destroyed = 0;
    auto* sprite = new CountedSurfaceSprite(10, 10);
    sprite->SetPosition(20, 20);
    sprite->Fill(nullptr, kRed, 255);
    scene.screen->AddChild(sprite);
    scene.Frame();
    EXPECT_EQ(scene.Pixel(25, 25), kRed);

    sprite->AddRef();
    // Releasing takes the sprite off the screen and hides it even while a reference remains.
    EXPECT_EQ(sprite->Release(), 1); // detached and hidden, still alive
    EXPECT_EQ(sprite->Parent(), nullptr);
    EXPECT_FALSE(sprite->IsVisible());
    EXPECT_EQ(g_destroyed, 0);
    scene.Frame();
    EXPECT_EQ(scene.Pixel(25, 25), kClear);

    scene.screen->AddChild(sprite);
    // It was hidden by the release, so it must be shown again to be drawn.
    sprite->Show();
    scene.Frame();
    EXPECT_EQ(scene.Pixel(25, 25), kRed);
    EXPECT_EQ(sprite->Release(), 0); // deleted
    EXPECT_EQ(g_destroyed, 1);
    // The final release also detached it from the screen.
    EXPECT_EQ(scene.screen->FirstChild(), nullptr);
    scene.Frame();
    EXPECT_EQ(scene.Pixel(25, 25), kClear);
}

TEST(Tree, BlendSettersRedrawTheWholeSprite)
{
    Scene scene;
    AddSprite(*scene.screen, 0, 0, 100, 80, kBlue);
    DxSprite* sprite = AddSprite(*scene.screen, 10, 10, 20, 20, kRed);
    scene.Frame();
    sprite->SetBlendFlags(kOpOpacity);
    sprite->SetBlendLevel(128);
    EXPECT_EQ(sprite->ChangedFlags(), kChangedLook);
    scene.platform.ResetPresentCounters();
    scene.Frame();
    // Changing the look redraws the whole 20 by 20 sprite.
    EXPECT_EQ(scene.platform.PresentedPixels(), 400u);
    EXPECT_EQ(scene.Pixel(15, 15), 0x007F007Fu); // half red over blue
}

} // namespace
} // namespace DxDraw
