// The display base: the layered window list, the walks, the safe frame, the transform
// block's derived matrices and the frustum tests.
#include "Kordwell/app/KWApp.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/tools/KWWatcher.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Points at the running fixture's log and is null outside SetUp and TearDown. Update, Draw and the
// pointer hooks write through it unchecked, so they may run only inside a DisplayBase test.
std::vector<std::string>* g_Log = nullptr;

// A window that records what the display does to it. Update and DrawTree return settable flags,
// which lets a test stop a walk at a chosen window.
struct TestWnd : KWWnd {
    std::string name;
    bool updateResult = true, drawResult = true;
    TestWnd(const char* n, uint32_t flags) : name(n) { m_Flags = flags; }
    ~TestWnd() override
    {
        // The fixture's display is destroyed after TearDown has cleared g_Log, so a window deleted
        // that late must not log.
        if (g_Log) g_Log->push_back("delete " + name);
    }
    bool Update() override
    {
        g_Log->push_back("update " + name);
        return updateResult;
    }
    void Draw() override { g_Log->push_back("draw " + name); }
    // Logs nothing itself: a "draw" entry comes from Draw, and this result only tells the walk
    // whether to go on.
    bool DrawTree() override { return drawResult; }
};

// Lists window names from the head of the list, which is the bottom of the stack, to its tail, the
// topmost window. The cast requires that every window in the display is a TestWnd or derives from
// it.
std::vector<std::string> Order(KWDisplay& d)
{
    std::vector<std::string> names;
    for (KWListNode* n = d.m_Windows.m_pFirst; n; n = n->m_pNext)
        names.push_back(static_cast<TestWnd*>(KWWnd::FromListNode(n))->name);
    return names;
}

// Gives each test an empty log and its own display. The log is declared before the display, so it
// is destroyed after it.
class DisplayBase : public ::testing::Test {
protected:
    void SetUp() override { g_Log = &log; }
    void TearDown() override { g_Log = nullptr; }
    std::vector<std::string> log;
    StubDisplay display;
};

}  // namespace

TEST_F(DisplayBase, LayersOrderTheListWhateverTheOrderOfAdding)
{
    struct Spec {
        const char* name;
        uint32_t flags;
    };
    std::vector<Spec> specs = {{"topmost", KWWnd::kTopmost}, {"ontop", KWWnd::kOnTop},
                               {"normal", 0},                 {"bottom", KWWnd::kBottom}};
    // next_permutation stops at the last ordering, so the walk must start from the sorted one,
    // under the same comparison, to cover all 4! = 24 orders of adding.
    std::sort(specs.begin(), specs.end(), [](const Spec& a, const Spec& b) { return std::string(a.name) < b.name; });
    do {
        // A fresh display for each order, so no window from the previous round affects where the
        // next ones land.
        StubDisplay d;
        for (const Spec& s : specs) d.AddWindow(new TestWnd(s.name, s.flags));
        EXPECT_EQ(Order(d), (std::vector<std::string>{"bottom", "normal", "ontop", "topmost"}));
    } while (std::next_permutation(specs.begin(), specs.end(),
                                   [](const Spec& a, const Spec& b) { return std::string(a.name) < b.name; }));
}

// "Behind" in the name means further along the list, which is higher on screen. n2 therefore lands
// after n1 but still before t1, while b2 goes to the head, ahead of b1.
TEST_F(DisplayBase, WithinALayerLaterWindowsLieBehindExceptBottomOnesWhichGoToTheFront)
{
    display.AddWindow(new TestWnd("n1", 0));
    display.AddWindow(new TestWnd("b1", KWWnd::kBottom));
    display.AddWindow(new TestWnd("t1", KWWnd::kTopmost));
    display.AddWindow(new TestWnd("n2", 0));
    display.AddWindow(new TestWnd("b2", KWWnd::kBottom));
    display.AddWindow(new TestWnd("o1", KWWnd::kOnTop));
    display.AddWindow(new TestWnd("t2", KWWnd::kTopmost));
    display.AddWindow(new TestWnd("o2", KWWnd::kOnTop));
    EXPECT_EQ(Order(display), (std::vector<std::string>{"b2", "b1", "n1", "n2", "o1", "o2", "t1", "t2"}));
}

// An on-top window is placed after the last window that is not topmost. With only t1 and t2 listed
// there is none, so it becomes the head.
TEST_F(DisplayBase, OnTopWindowGoesToTheFrontWhenEveryListedWindowIsTopmost)
{
    display.AddWindow(new TestWnd("t1", KWWnd::kTopmost));
    display.AddWindow(new TestWnd("t2", KWWnd::kTopmost));
    display.AddWindow(new TestWnd("o", KWWnd::kOnTop));
    EXPECT_EQ(Order(display), (std::vector<std::string>{"o", "t1", "t2"}));
}

// A raised window moves to the end of its own layer, not of the whole list: n1 passes n2 but stays
// below the topmost t.
TEST_F(DisplayBase, BringToFrontMovesBehindItsLayerAndLeavesExceptionsAlone)
{
    auto* b = new TestWnd("b", KWWnd::kBottom);
    auto* n1 = new TestWnd("n1", 0);
    auto* n2 = new TestWnd("n2", 0);
    auto* t = new TestWnd("t", KWWnd::kTopmost);
    for (KWWnd* w : {static_cast<KWWnd*>(b), static_cast<KWWnd*>(n1), static_cast<KWWnd*>(n2), static_cast<KWWnd*>(t)})
        display.AddWindow(w);
    const std::vector<std::string> start = {"b", "n1", "n2", "t"};
    display.BringToFront(b);  // bottom layer
    display.BringToFront(t);  // already last
    EXPECT_EQ(Order(display), start);
    // The child is never added to the display. Its parent pointer alone marks it as a child, and
    // raising it must not move the parent n1 either.
    TestWnd child("child", 0);
    child.m_pParent = n1;
    display.BringToFront(&child);  // a child window
    EXPECT_EQ(Order(display), start);
    display.BringToFront(n1);
    EXPECT_EQ(Order(display), (std::vector<std::string>{"b", "n2", "n1", "t"}));
}

// Closing is split in two: the active and capture pointers are dropped at once, but the window
// stays listed until UpdateWindows, so code still walking the list does not lose its node.
TEST_F(DisplayBase, ClosedWindowStaysHiddenUntilTheNextUpdateDeletesIt)
{
    auto* a = new TestWnd("a", 0);
    auto* b = new TestWnd("b", 0);
    display.AddWindow(a);
    display.AddWindow(b);
    display.m_pActiveWnd = a;
    display.m_pCaptureWnd = a;
    display.CloseWindow(a);
    EXPECT_EQ(display.m_pActiveWnd, nullptr);
    EXPECT_EQ(display.m_pCaptureWnd, nullptr);
    EXPECT_EQ(Order(display), (std::vector<std::string>{"a", "b"}));
    display.DrawWindows();
    EXPECT_EQ(log, (std::vector<std::string>{"draw b"}));
    log.clear();
    display.UpdateWindows();
    // The closed window gets no Update of its own, and it is deleted after b's update although it
    // comes first in the list.
    EXPECT_EQ(log, (std::vector<std::string>{"update b", "delete a"}));
    EXPECT_EQ(Order(display), (std::vector<std::string>{"b"}));
}

// Both walks start at a. Its own Draw and Update still run, but the false result keeps b from
// being reached in either walk.
TEST_F(DisplayBase, AFalseStepEndsTheWalkForThisFrame)
{
    auto* a = new TestWnd("a", 0);
    display.AddWindow(a);
    display.AddWindow(new TestWnd("b", 0));
    a->drawResult = false;
    a->updateResult = false;
    display.DrawWindows();
    display.UpdateWindows();
    EXPECT_EQ(log, (std::vector<std::string>{"draw a", "update a"}));
}

// All three windows cover the same 1 by 1 rectangle, so only stacking decides. The hidden c is
// passed over, and naming a window as the third argument resumes the search just below it.
TEST_F(DisplayBase, FindWindowAtSearchesFromTheTopAndCanContinueAfterAWindow)
{
    auto* a = new TestWnd("a", 0);
    auto* b = new TestWnd("b", 0);
    auto* c = new TestWnd("c", 0);
    for (TestWnd* w : {a, b, c}) {
        w->SetRectValues(5, 0, 1, 1);
        display.AddWindow(w);
    }
    c->m_Flags |= KWWnd::kHidden;
    EXPECT_EQ(display.FindWindowAt(5, 0, nullptr), b);
    EXPECT_EQ(display.FindWindowAt(5, 0, b), a);
    EXPECT_EQ(display.FindWindowAt(5, 0, a), nullptr);
    // The right edge is exclusive: a window at x = 5 with width 1 does not contain x = 6.
    EXPECT_EQ(display.FindWindowAt(6, 0, nullptr), nullptr);
}

namespace {
// A window that logs the pointer hooks it gets.
struct PointerWnd : TestWnd {
    using TestWnd::TestWnd;
    void OnMouseDown(uint32_t b) override { g_Log->push_back(name + " down " + std::to_string(b)); }
    void OnMouseUp(uint32_t b) override { g_Log->push_back(name + " up " + std::to_string(b)); }
    // The arguments are the distance moved since the last flush, not a position.
    void OnMouseMove(int32_t x, int32_t y) override
    {
        g_Log->push_back(name + " move " + std::to_string(x) + "," + std::to_string(y));
    }
};
}  // namespace

// A press of button 4, 8 or 16 ties later motion to the window that was under the pointer, until
// release. Moves only accumulate; FlushPointerMotion delivers them.
TEST_F(DisplayBase, ToolButtonsHoldTheWindowThatGetsThePointerMotion)
{
    display.m_Mode.screenWidth = 640;
    display.m_Mode.screenHeight = 480;
    KWMousePos mouse = {0, 0};
    KWMousePos* const savedMouse = g_MousePos;
    // The display reads and writes the pointer position through this global, so it is aimed at a
    // local here and must be put back before that local goes out of scope.
    g_MousePos = &mouse;
    auto* a = new PointerWnd("a", 0);
    auto* b = new PointerWnd("b", 0);
    a->SetRectValues(0, 0, 100, 100);
    b->SetRectValues(200, 0, 100, 100);
    display.AddWindow(a);
    display.AddWindow(b);
    a->UpdateScreenRects();
    b->UpdateScreenRects();
    for (uint32_t button : {4u, 8u, 16u}) {
        log.clear();
        display.OnPointerMove(50, 50);
        // Nobody holds the pointer yet, so this flush discards the motion to (50, 50). Without it,
        // the first delta a receives would include that move.
        display.FlushPointerMotion();
        display.OnPointerButton(button, true);  // held by the window under the pointer
        display.OnPointerMove(250, 50);         // moves onto b: a keeps the motion
        display.FlushPointerMotion();
        display.OnPointerMove(250, 40);  // along one axis only
        display.FlushPointerMotion();
        display.FlushPointerMotion();  // no motion since: no call
        display.OnPointerButton(button, false);
        display.OnPointerMove(260, 40);  // released: nobody gets the motion
        display.FlushPointerMotion();
        const std::string n = std::to_string(button);
        // From (50, 50) to (250, 50) gives 200,0, then y from 50 to 40 gives 0,-10. The release
        // also goes to a, although the pointer is over b by then.
        EXPECT_EQ(log, (std::vector<std::string>{"a down " + n, "a move 200,0", "a move 0,-10", "a up " + n})) << button;
        EXPECT_EQ(mouse.x, 260);
        EXPECT_EQ(mouse.y, 40);
    }
    // Other buttons go to the window under the pointer and hold nothing.
    log.clear();
    // The loop left the pointer at (260, 40), over b. After the move to (20, 20) the release finds
    // a instead, and no move is logged because button 1 holds nothing.
    display.OnPointerButton(1, true);
    display.OnPointerMove(20, 20);
    display.FlushPointerMotion();
    display.OnPointerButton(1, false);
    EXPECT_EQ(log, (std::vector<std::string>{"b down 1", "a up 1"}));
    g_MousePos = savedMouse;
}

// The value 2 bit of the mask selects the tighter frame, so 2 and 3 agree while 0, 1 and 4 give
// the default. Rectangles are left, top, width, height: a 16 pixel border on 640 by 480 leaves 608
// by 448.
TEST_F(DisplayBase, SafeFrameFromThePresetMask)
{
    display.m_Mode.screenWidth = 640;
    display.m_Mode.screenHeight = 480;
    struct Case {
        uint8_t mask;
        int32_t rect[4];
    } cases[] = {{0, {16, 16, 608, 448}}, {1, {16, 16, 608, 448}}, {2, {50, 35, 540, 408}}, {3, {50, 35, 540, 408}},
                 {4, {16, 16, 608, 448}}};
    for (const Case& c : cases) {
        display.m_SafeFrameMask = c.mask;
        display.ComputeSafeFrame();
        EXPECT_EQ(std::vector<int32_t>(display.m_SafeRect, display.m_SafeRect + 4),
                  std::vector<int32_t>(c.rect, c.rect + 4))
            << "mask " << int(c.mask);
    }
}

// The result is -1 for wholly inside, 0 for wholly beyond a single plane and 1 for anything else,
// which includes a box that encloses the frustum with no corner inside.
TEST(DisplayFrustum, BoxTestsInsideOutsideAndCrossing)
{
    const KWMatrix m = KWMatrix::Identity();  // clip space = the box's own space, w = 1
    struct Case {
        KWVector mn, mx;
        int expected;
    } cases[] = {
        {{-0.5f, -0.5f, -0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, -1},  // wholly inside
        {{-0.5f, -0.5f, -2.0f, 1}, {0.5f, 0.5f, 0.5f, 1}, 1},   // straddles only the near plane
        {{2.0f, -0.5f, -0.5f, 1}, {3.0f, 0.5f, 0.5f, 1}, 0},    // wholly beyond +x
        {{2.0f, -5.0f, -5.0f, 1}, {3.0f, 5.0f, 5.0f, 1}, 0},    // beyond +x, corners beyond y and z too
        {{-3.0f, 2.0f, -0.5f, 1}, {3.0f, 3.0f, 0.5f, 1}, 0},    // beyond +y across all of x
        {{-3.0f, -3.0f, -3.0f, 1}, {3.0f, 3.0f, 3.0f, 1}, 1},   // encloses the frustum
        // A corner on a plane is inside: only beyond it counts.
        {{-1.0f, -1.0f, -1.0f, 1}, {1.0f, 1.0f, 1.0f, 1}, -1},
        {{1.0f, -0.5f, -0.5f, 1}, {2.0f, 0.5f, 0.5f, 1}, 1},
        {{-2.0f, -0.5f, -0.5f, 1}, {-1.0f, 0.5f, 0.5f, 1}, 1},
        {{-0.5f, 1.0f, -0.5f, 1}, {0.5f, 2.0f, 0.5f, 1}, 1},
        {{-0.5f, -0.5f, 1.0f, 1}, {0.5f, 0.5f, 2.0f, 1}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KWDisplay::TestBoxInFrustum(c.mn, c.mx, m), c.expected) << c.mn.x << "," << c.mn.y << "," << c.mn.z;
    // Under a perspective matrix (w = z, clip y = 2y + 1) each corner is tested with its
    // own x, y and z.
    KWMatrix p = KWMatrix::Identity();
    p.m[1][1] = 2.0f;
    p.m[3][1] = 1.0f;
    // Clip z and w both equal z here, so every corner lies exactly on the far plane, which counts
    // as inside. Only x and y decide these cases: in the fourth, y = 0.3 gives 1.6, beyond w at z
    // = 1 but within it at z = 2.
    p.m[2][3] = 1.0f;
    p.m[3][3] = 0.0f;
    const Case perspective[] = {
        {{1.5f, -0.5f, 2.0f, 1}, {1.8f, -0.2f, 3.0f, 1}, -1},  // x < z, -z < 2y + 1 < z everywhere
        {{1.5f, -0.5f, 1.0f, 1}, {3.0f, -0.2f, 2.0f, 1}, 1},   // x > z at some corners only
        {{2.5f, -0.5f, 1.0f, 1}, {3.0f, -0.2f, 2.0f, 1}, 0},   // x > z at every corner
        {{0.0f, 0.3f, 1.0f, 1}, {0.5f, 0.6f, 2.0f, 1}, 1},     // 2y + 1 > z at some corners only
        {{0.0f, 1.0f, 1.0f, 1}, {0.5f, 2.0f, 2.0f, 1}, 0},     // 2y + 1 > z at every corner
    };
    for (const Case& c : perspective) EXPECT_EQ(KWDisplay::TestBoxInFrustum(c.mn, c.mx, p), c.expected);
    // Turned 45 degrees (clip x = 2x - 2y, clip y = (x + y) / 10): the box's corners on
    // one diagonal lie inside, those on the other beyond -x and +x. Every one of the
    // four corners counts.
    KWMatrix turned = KWMatrix::Identity();
    turned.m[0][0] = 2.0f, turned.m[1][0] = -2.0f;
    turned.m[0][1] = turned.m[1][1] = 0.1f;
    turned.m[2][2] = 0.0f;
    // Corner (0.8, 0) maps to x = 1.6 and (0, 0.8) to -1.6, while the other two map to 0. Testing
    // only the minimum and maximum corners would report the box as inside.
    EXPECT_EQ(KWDisplay::TestBoxInFrustum({0, 0, 0, 1}, {0.8f, 0.8f, 0, 1}, turned), 1);
    // At half the size the same corners reach only 0.8 and -0.8, within w = 1.
    EXPECT_EQ(KWDisplay::TestBoxInFrustum({0, 0, 0, 1}, {0.4f, 0.4f, 0, 1}, turned), -1);
}

TEST(DisplayFrustum, SphereInsideLooksAtTheCentreOnly)
{
    StubDisplay d;  // resets the transform block
    // The w component of each sphere is its radius. Factors of 1 leave that radius unscaled for
    // every axis, so the numbers below can be compared with W directly.
    g_Transforms.FrustumFactor[0] = g_Transforms.FrustumFactor[1] = g_Transforms.FrustumFactor[2] = 1.0f;
    const KWMatrix m = KWMatrix::Identity();
    EXPECT_EQ(KWDisplay::TestSphereInFrustum({0, 0, 0.5f, 0.9f}, m), -1);  // reaches out, centre inside
    // The centre is outside but 1.2 - 0.5 = 0.7 is within 1, so the sphere crosses. In the next
    // case 3 - 0.5 = 2.5 is still beyond, so it is culled.
    EXPECT_EQ(KWDisplay::TestSphereInFrustum({1.2f, 0, 0.5f, 0.5f}, m), 1);
    EXPECT_EQ(KWDisplay::TestSphereInFrustum({3.0f, 0, 0.5f, 0.5f}, m), 0);
    EXPECT_EQ(KWDisplay::TestSphereInFrustum({0, 0, -3.0f, 0.5f}, m), 0);  // behind
    EXPECT_EQ(KWDisplay::TestSphereInFrustum({0, 0, 100.0f, 0.5f}, m), -1);  // no far plane
    // A radius above W counts 1.2 times: 2.1 - 1.26 reaches inside 1, 2.1 - 1.05 would not.
    EXPECT_EQ(KWDisplay::TestSphereInFrustum({2.1f, 0, 0.5f, 1.05f}, m), 1);
    // A sphere just touching a side plane from outside is not culled (radius 0.5, W 1).
    const struct {
        KWVector sphere;
        int expected;
    } touching[] = {
        {{1.5f, 0, 0.5f, 0.5f}, 1}, {{-1.5f, 0, 0.5f, 0.5f}, 1}, {{0, 1.5f, 0.5f, 0.5f}, 1},
        {{0, -1.5f, 0.5f, 0.5f}, 1}, {{0, 0, -0.5f, 0.5f}, -1},
        {{1.0f, 1.0f, 0.5f, 0.25f}, -1},  // the centre on the corner is inside
    };
    for (const auto& t : touching)
        EXPECT_EQ(KWDisplay::TestSphereInFrustum(t.sphere, m), t.expected) << t.sphere.x << "," << t.sphere.y;
}

TEST(DisplayTransforms, SetWorldMatrixAppendsTheParentAndWorldToScreenGuardsW)
{
    StubDisplay d;
    KWMatrix parent = KWMatrix::Identity();
    parent.m[3][0] = 5.0f;
    // SetWorldMatrix reads the parent from this global, so it has to be in place before the call.
    g_Transforms.WorldParent = parent;
    KWMatrix object = KWMatrix::Identity();
    object.m[3][1] = 2.0f;
    SetWorldMatrix(object);
    EXPECT_EQ(g_Transforms.WorldChanged, 1);
    EXPECT_FLOAT_EQ(g_Transforms.World.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(g_Transforms.World.m[3][1], 2.0f);

    // Nonzero starting values show that the zero W case writes 0 to both outputs instead of
    // leaving them untouched.
    float x = 1, y = 1;
    g_Transforms.ViewScreen = KWMatrix::Zero();
    d.WorldToScreen({1, 2, 3, 1}, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    g_Transforms.ViewScreen = KWMatrix::Identity();
    // This makes W = 2, so x = 4 / 2 - 1 = 1 after the origin is subtracted, and y = 6 / 2 = 3.
    g_Transforms.ViewScreen.m[3][3] = 2.0f;
    d.m_OriginX = 1;
    d.WorldToScreen({4, 6, 0, 1}, &x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 3.0f);
}

TEST(DisplayWatch, TheDisplaysWatchEntries)
{
    TestSupport::ScopedSettingsFile settings;
    KWWatcher* watcher = new KWWatcher();
    ASSERT_TRUE(watcher->CreateDefaultSections());
    {
        // The watch entries point into this display, so the inner scope ends its life before the
        // watcher is deleted, and the registrations need the watcher to exist first.
        StubDisplay d;
        d.RegisterWatchItems();
        g_RenderDefaults.RegisterWatchItems();
        const uint32_t display = watcher->FindNode("Display", 1);
        const uint32_t capture = watcher->FindNode("Screen Capture", 1);
        const uint32_t engine = watcher->FindNode("-Engine-", 0);
        ASSERT_NE(display, 0u);
        ASSERT_NE(capture, 0u);
        EXPECT_EQ(watcher->Section(display).m_Parent, engine);
        EXPECT_EQ(watcher->Section(capture).m_Parent, engine);
        struct Item {
            const char* name;
            uint32_t section;
            // Entries hold the address of the live variable, not a copy, so the test compares
            // pointers.
            void* address;
            bool persistent;
        } items[] = {{"SafeFrame", display, &d.m_SafeFrameOn, true},
                     {"VSync", display, &d.m_Mode.verticalSync, true},
                     {"Continuous", capture, &d.m_CaptureContinuous, false},
                     {"Near Fog", watcher->FindNode("Fog", 0), &g_FogOverride.nearAmount, false},
                     {"Far Fog", watcher->FindNode("Fog", 0), &g_FogOverride.farAmount, false}};
        for (const Item& i : items) {
            const uint32_t index = watcher->FindItemInSection(i.name, i.section);
            // Index 0 means not found, for items as for sections.
            ASSERT_NE(index, 0u) << i.name;
            EXPECT_EQ(watcher->Item(index).m_pAddress, i.address) << i.name;
            EXPECT_EQ((watcher->Item(index).m_Flags & KWWatchItem::kPersistent) != 0, i.persistent) << i.name;
        }
        const uint32_t farFog = watcher->FindItem("Far Fog");
        float maximum;
        // The limit is stored as raw bits, so it is copied into a float rather than converted,
        // which would change the number.
        std::memcpy(&maximum, &watcher->Value(farFog).m_Maximum, 4);
        EXPECT_EQ(maximum, 1.0f);
        EXPECT_EQ(g_FogOverride.farAmount, 0.8f);
    }
    KWWatcher::DeleteInstance();
}
