// Engine windows: the text grid, the tree (children, layout, hit test), the update and
// draw walks, command blocks and the debug-window side.
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/MapViewRig.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using namespace TestSupport;

namespace {

std::string Row(const KWWnd& w, uint32_t r)
{
    char buf[1024];
    w.RowText(r, buf, sizeof buf);
    return buf;
}

// A window whose grid exists (the first Printf only makes it).
struct GridWnd : KWWnd {
    GridWnd(int32_t w, int32_t h, uint32_t flags = 0)
    {
        m_Flags = kHasText | flags;
        SetRectValues(0, 0, w, h);
    }
};

}  // namespace

TEST(TextGrid, SizeColoursRowsAndLimits)
{
    GridWnd w(100, 50);
    EXPECT_EQ(w.m_Columns, 8);
    EXPECT_EQ(w.m_Rows, 4);

    // Colour codes: digits 3, 1, 1 give 0x35; a non-digit counts as 3.
    KWWnd::Printf(&w, "~C311AB");
    EXPECT_EQ(w.m_pText[0], 0x3500 | 'A');
    EXPECT_EQ(w.m_pText[1], 0x3500 | 'B');
    KWWnd::Printf(&w, "~C3x9C");
    EXPECT_EQ(w.m_pText[2], 0x3F00 | 'C');
    // A tilde before another character stores it and reads on normally ("~C" after it
    // still starts a colour code).
    w.ClearText();
    KWWnd::Printf(&w, "~\x01~C000z");
    EXPECT_EQ(w.m_pText[0], 0x3F00 | 0x01);
    EXPECT_EQ(w.m_pText[1], 'z');
    // Characters are compared as unsigned bytes: 127-182 print, 183 and above are dropped.
    w.ClearText();
    KWWnd::Printf(&w, "\x80\xB6\xB7\x1F!");
    EXPECT_EQ(w.m_pText[0] & 0xFF, 0x80);
    EXPECT_EQ(w.m_pText[1] & 0xFF, 0xB6);
    EXPECT_EQ(w.m_pText[2] & 0xFF, '!');
}

TEST(TextGrid, PastTheLastRowWrapsOrScrolls)
{
    struct Case {
        uint32_t flags;
        std::vector<std::string> rows;
    } cases[] = {
        {0, {"e", "b", "c", "d"}},
        {KWWnd::kTextScrolls, {"b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        GridWnd w(100, 50, c.flags);
        KWWnd::Printf(&w, "a\nb\nc\nd\ne");
        for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Row(w, r), c.rows[r]) << "flags " << c.flags << " row " << r;
        if (c.flags) {
            // The scrolled-in row holds zero cells, not blanks.
            EXPECT_EQ(w.m_pText[3 * 8 + 1], 0);
            EXPECT_EQ(w.m_CursorRow, 3u);
        }
    }
    // Reaching the column count ends the line.
    GridWnd w(24, 24);
    KWWnd::Printf(&w, "abc");
    EXPECT_EQ(Row(w, 0), "ab");
    EXPECT_EQ(Row(w, 1), "c");
}

TEST(TextGrid, TextLengthFirstCallLockAndFree)
{
    KWWnd w;
    w.m_Flags = KWWnd::kHasText;
    w.m_Rect[2] = 12 * 600;
    w.m_Rect[3] = 24;
    KWWnd::Printf(&w, "first");  // only makes the grid
    ASSERT_NE(w.m_pText, nullptr);
    EXPECT_EQ(Row(w, 0), "");
    const std::string s512(512, 'x'), s513(513, 'y');
    KWWnd::Printf(&w, "%s", s513.c_str());
    EXPECT_EQ(Row(w, 0), "");
    KWWnd::Printf(&w, "%s", s512.c_str());
    EXPECT_EQ(Row(w, 0), s512);
    KWWnd::Printf(nullptr, "ignored");

    w.m_Flags |= KWWnd::kTextLocked;
    w.ClearText();
    KWWnd::Printf(&w, "z");
    EXPECT_EQ(Row(w, 0), s512);

    w.m_Flags &= ~KWWnd::kTextLocked;
    w.ReleaseCaches();
    EXPECT_EQ(w.m_pText, nullptr);
    w.ClearText();  // comes back empty
    ASSERT_NE(w.m_pText, nullptr);
    EXPECT_EQ(Row(w, 0), "");
}

TEST(TextGrid, PrintingAfterAShrinkOrARawCursorStaysInsideTheGrid)
{
    GridWnd w(120, 120);
    w.SetTextCursor(9, 9);
    w.SetRectValues(0, 0, 36, 24);  // 3 x 2; the cursor is kept at (9, 9)
    EXPECT_EQ(w.m_CursorColumn, 9u);
    KWWnd::Printf(&w, "ab");  // the cursor is brought in before the first cell is written
    EXPECT_EQ(Row(w, 0), "ab");
    w.SetTextCursorRaw(1000, 1000);
    KWWnd::Printf(&w, "cdef");
    EXPECT_LT(w.m_CursorRow, 2u);
    // Without scrolling, a cursor below the last row goes back to the top row.
    w.ClearText();
    w.SetTextCursorRaw(0, 7);
    KWWnd::Printf(&w, "h");
    EXPECT_EQ(Row(w, 0), "h");
    EXPECT_EQ(Row(w, 1), "");
    w.m_Flags |= KWWnd::kTextScrolls;
    w.SetTextCursorRaw(0, 7);
    KWWnd::Printf(&w, "g");
    EXPECT_EQ(Row(w, 1), "g");
    // The clamped setter: at most columns - 1 and rows - 1 (3 x 2 grid).
    const struct {
        uint32_t column, row, wantColumn, wantRow;
    } cursors[] = {{50, 50, 2, 1}, {3, 2, 2, 1}, {2, 1, 2, 1}, {1, 0, 1, 0}, {0x10001, 0x10000, 1, 0}};
    for (const auto& c : cursors) {
        w.SetTextCursor(c.column, c.row);
        EXPECT_EQ(w.m_CursorColumn, c.wantColumn) << c.column << "," << c.row;
        EXPECT_EQ(w.m_CursorRow, c.wantRow) << c.column << "," << c.row;
    }
}

TEST(TextGrid, ResizeKeepsTheOverlappingCellsTheCursorAndTheColour)
{
    // An 8 x 4 grid full but for the last row's tail, printed in colour 1, 2, 3.
    const struct {
        int32_t w, h;
        uint16_t columns, rows;
        std::vector<std::string> text;
    } cases[] = {
        {100, 50, 8, 4, {"abcdefgh", "ABCDEFGH", "12345678", "wxyz"}},  // same size
        {50, 50, 4, 4, {"abcd", "ABCD", "1234", "wxyz"}},               // narrower only
        {100, 26, 8, 2, {"abcdefgh", "ABCDEFGH"}},                      // lower only
        {150, 60, 12, 5, {"abcdefgh", "ABCDEFGH", "12345678", "wxyz", ""}},
    };
    for (const auto& c : cases) {
        GridWnd w(100, 50);
        KWWnd::Printf(&w, "~C123abcdefghABCDEFGH12345678wxyz");
        const uint16_t* before = w.m_pText;
        w.SetRectValues(0, 0, c.w, c.h);
        EXPECT_EQ(w.m_Columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(w.m_Rows, c.rows) << c.w << "x" << c.h;
        for (uint32_t r = 0; r < c.rows; ++r) EXPECT_EQ(Row(w, r), c.text[r]) << c.w << "x" << c.h << " row " << r;
        EXPECT_EQ(w.m_pText[0], 0x1B00 | 'a') << c.w << "x" << c.h;
        EXPECT_EQ(w.m_CursorColumn, 4u) << c.w << "x" << c.h;
        EXPECT_EQ(w.m_CursorRow, 3u) << c.w << "x" << c.h;
        EXPECT_EQ(w.m_TextAttr, 0x1B00) << c.w << "x" << c.h;
        if (c.columns == 8 && c.rows == 4) {
            EXPECT_EQ(w.m_pText, before);  // an unchanged size keeps the grid
        }
        if (c.columns == 12) {
            // Cells the old grid did not have are blank.
            EXPECT_EQ(w.m_pText[8], 0xFF00);
            EXPECT_EQ(w.m_pText[4 * 12 + 11], 0xFF00);
        }
    }
}

TEST(TextGrid, RowsShowZeroCellsAsSpaces)
{
    // The row scrolled in holds zero cells: they read as spaces before a later character.
    GridWnd w(48, 24, KWWnd::kTextScrolls);  // 4 x 2
    KWWnd::Printf(&w, "a\nb\nc");
    EXPECT_EQ(w.m_pText[5], 0);
    w.SetTextCursor(2, 1);
    KWWnd::Printf(&w, "x");
    EXPECT_EQ(Row(w, 1), "c x");
}

TEST(WindowTree, PointsMoveByTheScreenPosition)
{
    StubDisplay display;
    display.m_Mode.screenWidth = 640;
    display.m_Mode.screenHeight = 480;
    g_Display = &display;
    KWWnd parent, child;
    parent.SetRectValues(100, 50, 300, 200);
    child.SetRectValues(7, 9, 40, 30);
    parent.AddChild(&child);
    parent.UpdateScreenRects();
    g_Display = nullptr;

    int32_t x = 3, y = 4;
    child.ClientToScreenInt(&x, &y);
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 63);
    child.ScreenToClientInt(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    float fx = 0.5f, fy = -1.5f;
    child.ClientToScreenFloat(&fx, &fy);
    EXPECT_EQ(fx, 107.5f);
    EXPECT_EQ(fy, 57.5f);
    child.ScreenToClientFloat(&fx, &fy);
    EXPECT_EQ(fx, 0.5f);
    EXPECT_EQ(fy, -1.5f);
    // Vectors keep z and lose w.
    KWVector v{1, 2, 3, 9};
    child.ClientToScreenVec(&v);
    EXPECT_EQ(v.x, 108.0f);
    EXPECT_EQ(v.y, 61.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 0.0f);
    v.w = 5;
    child.ScreenToClientVec(&v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 0.0f);
    // The drawing origin at the centre of the rectangle.
    child.CentreOrigin();
    EXPECT_EQ(child.m_Origin[0], 20.0f);
    EXPECT_EQ(child.m_Origin[1], 15.0f);
    parent.m_Children.Remove(&child.m_ListNode);
}

TEST(WindowTree, EffectManagersComeOnFirstUseAndTextClearsEachUpdate)
{
    GridWnd w(48, 24, KWWnd::kClearTextEachUpdate);
    // Pausing before the managers exist makes none.
    w.PauseParticles(true);
    w.PauseSwooshes(true);
    EXPECT_EQ(w.m_pParticles, nullptr);
    EXPECT_EQ(w.m_pSwooshes, nullptr);
    KWParticleSysManager* particles = w.GetParticleSysManager();
    KWSwooshList* swooshes = w.GetSwooshList();
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(swooshes, nullptr);
    EXPECT_EQ(w.GetParticleSysManager(), particles);
    EXPECT_EQ(w.GetSwooshList(), swooshes);
    EXPECT_EQ(w.GetQuadBatchList(), w.GetQuadBatchList());
    w.PauseParticles(true);
    w.PauseSwooshes(true);
    EXPECT_EQ(particles->m_Paused, 1);
    EXPECT_EQ(swooshes->m_Paused, 1);
    w.PauseParticles(false);
    w.PauseSwooshes(false);
    EXPECT_EQ(particles->m_Paused, 0);
    EXPECT_EQ(swooshes->m_Paused, 0);
    w.DeleteQuadBatchList();
    EXPECT_EQ(w.m_pQuadBatches, nullptr);

    // A window with the clear-each-update flag starts every update with an empty grid.
    KWWnd::Printf(&w, "ab\ncd");
    EXPECT_EQ(Row(w, 1), "cd");
    EXPECT_TRUE(w.Update());
    EXPECT_EQ(Row(w, 0), "");
    EXPECT_EQ(Row(w, 1), "");
    EXPECT_EQ(w.m_CursorRow, 0u);
    SetCurrentView(nullptr);
}

TEST(WindowTree, TheFirstRectangleBecomesTheSpriteClip)
{
    // Only an all-zero sprite clip takes the rectangle: a first rectangle with some zero
    // values still keeps the sprite clip from later ones.
    const struct {
        int32_t first[4];
    } cases[] = {{{0, 5, 10, 10}}, {{5, 5, 0, 0}}, {{0, 0, 0, 7}}, {{3, 0, 0, 0}}};
    for (const auto& c : cases) {
        KWWnd w;
        w.SetRect(c.first);
        w.SetRectValues(1, 2, 3, 4);
        EXPECT_EQ(std::vector<int32_t>(w.m_SprClipRect, w.m_SprClipRect + 4),
                  std::vector<int32_t>(c.first, c.first + 4));
        EXPECT_EQ(std::vector<int32_t>(w.m_Rect, w.m_Rect + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    }
}

TEST(WindowTree, ChildOrderLayoutAndHitTest)
{
    StubDisplay display;
    display.m_Mode.screenWidth = 640;
    display.m_Mode.screenHeight = 480;
    g_Display = &display;
    auto* parent = new GridWnd(0, 0);
    parent->SetRectValues(100, 100, 200, 100);
    // Among children that are all on top, a new child goes first.
    auto* top = new GridWnd(0, 0, KWWnd::kOnTop);
    parent->AddChild(top);
    auto* a = new GridWnd(0, 0);
    parent->AddChild(a);
    EXPECT_EQ(KWWnd::FromListNode(parent->m_Children.m_pFirst), a);
    auto* b = new GridWnd(0, 0);
    parent->AddChild(b);  // after the last child without the flag, before the on-top one
    EXPECT_EQ(KWWnd::FromListNode(parent->m_Children.m_pLast), top);
    EXPECT_EQ(KWWnd::FromListNode(a->m_ListNode.m_pNext), b);

    a->SetRectValues(10, 10, 50, 50);
    b->SetRectValues(40, 40, 500, 500);  // overlaps a; reaches past the parent
    top->SetRectValues(0, 0, 0, 0);
    display.AddWindow(parent);
    EXPECT_EQ(b->m_ScreenRect[0], 140);
    EXPECT_EQ(std::vector<int32_t>(b->m_ClipRect, b->m_ClipRect + 4), (std::vector<int32_t>{140, 140, 160, 60}));
    EXPECT_EQ(parent->FindWindowAt(145, 145), b);  // the later child wins
    EXPECT_EQ(parent->FindWindowAt(115, 115), a);
    EXPECT_EQ(parent->FindWindowAt(105, 105), parent);
    EXPECT_EQ(parent->FindWindowAt(600, 600), b);  // a child matches outside its parent
    EXPECT_TRUE(parent->IsDescendant(b));
    EXPECT_TRUE(b->IsOpen());
    EXPECT_EQ(display.FindWindowAt(145, 145, nullptr), b);

    display.m_pActiveWnd = b;
    parent->DestroyChild(b);
    EXPECT_EQ(display.m_pActiveWnd, nullptr);
    EXPECT_FALSE(parent->IsDescendant(b));
    // The debug-window side: open is in the display's tree; the rectangle.
    int32_t x, y, w, h;
    parent->GetRect(x, y, w, h);
    EXPECT_EQ(x + y + w + h, 500);
    g_Display = nullptr;
    // The display deletes its top-level windows, not their children.
    parent->m_Children.Remove(&a->m_ListNode);
    parent->m_Children.Remove(&top->m_ListNode);
    delete a;
    delete top;
}

TEST(WindowTree, LayoutClampsIntoTheScreenOrTheParentsClip)
{
    // A top-level window is placed from the display origin and clamped into
    // {origin, screen width, screen height}; a child into its parent's clip rectangle.
    StubDisplay display;
    display.m_Mode.screenWidth = 640;
    display.m_Mode.screenHeight = 480;
    display.m_OriginX = 10;
    display.m_OriginY = 20;
    g_Display = &display;
    const struct {
        int32_t rect[4];
        int32_t screen[2];
        int32_t clip[4];
    } cases[] = {
        {{0, 0, 100, 50}, {10, 20}, {10, 20, 100, 50}},
        {{600, 440, 100, 100}, {610, 460}, {610, 460, 40, 40}},   // past the right and bottom edges
        {{-30, -40, 100, 100}, {-20, -20}, {10, 20, 70, 60}},     // before the origin
        {{-5, 5, 700, 600}, {5, 25}, {10, 25, 640, 475}},         // wider and taller than the screen
        {{700, 10, 20, 20}, {710, 30}, {650, 30, 0, 20}},         // wholly right of the screen
        {{5, 500, 20, 20}, {15, 520}, {15, 500, 20, 0}},          // wholly below it
    };
    for (const auto& c : cases) {
        KWWnd w;
        w.SetRect(c.rect);
        w.UpdateScreenRects();
        EXPECT_EQ(std::vector<int32_t>(w.m_ScreenRect, w.m_ScreenRect + 4),
                  (std::vector<int32_t>{c.screen[0], c.screen[1], c.rect[2], c.rect[3]}))
            << c.rect[0] << "," << c.rect[1];
        EXPECT_EQ(std::vector<int32_t>(w.m_ClipRect, w.m_ClipRect + 4), std::vector<int32_t>(c.clip, c.clip + 4))
            << c.rect[0] << "," << c.rect[1];
    }
    // A child is moved by its parent's screen position and clamped into the parent's
    // clip, which may be smaller than the parent's screen rectangle; a grandchild follows.
    KWWnd parent, child, grandchild;
    parent.SetRectValues(600, 400, 200, 200);  // screen (610, 420), clip (610, 420, 40, 80)
    child.SetRectValues(-20, 30, 50, 100);     // screen (590, 450)
    grandchild.SetRectValues(45, -40, 30, 30);  // screen (635, 410)
    parent.AddChild(&child);
    child.AddChild(&grandchild);
    parent.UpdateScreenRects();
    EXPECT_EQ(std::vector<int32_t>(child.m_ScreenRect, child.m_ScreenRect + 2), (std::vector<int32_t>{590, 450}));
    EXPECT_EQ(std::vector<int32_t>(child.m_ClipRect, child.m_ClipRect + 4), (std::vector<int32_t>{610, 450, 30, 50}));
    EXPECT_EQ(std::vector<int32_t>(grandchild.m_ScreenRect, grandchild.m_ScreenRect + 2),
              (std::vector<int32_t>{635, 410}));
    EXPECT_EQ(std::vector<int32_t>(grandchild.m_ClipRect, grandchild.m_ClipRect + 4),
              (std::vector<int32_t>{635, 450, 5, 0}));
    child.m_Children.Remove(&grandchild.m_ListNode);
    parent.m_Children.Remove(&child.m_ListNode);
    g_Display = nullptr;
}

TEST(WindowTree, HitTestTakesTheScreenRectangleToItsLastPixel)
{
    KWWnd w;  // no display: the origin is (0, 0)
    w.SetRectValues(100, 50, 20, 10);
    w.UpdateScreenRects();
    const struct {
        int32_t x, y;
        bool hit;
    } points[] = {
        {100, 50, true},  {119, 59, true},  {119, 50, true}, {100, 59, true}, {110, 55, true},
        {99, 55, false},  {120, 55, false}, {110, 49, false}, {110, 60, false}, {120, 60, false},
    };
    for (const auto& p : points)
        EXPECT_EQ(w.FindWindowAt(p.x, p.y), p.hit ? &w : nullptr) << p.x << "," << p.y;
    // A hidden child is not hit even where it lies; a shown one is.
    KWWnd hidden, shown;
    hidden.SetRectValues(0, 0, 5, 5);
    hidden.m_Flags = KWWnd::kHidden;
    shown.SetRectValues(10, 0, 5, 5);
    w.AddChild(&hidden);
    w.AddChild(&shown);
    w.UpdateScreenRects();
    EXPECT_EQ(w.FindWindowAt(102, 52), &w);
    EXPECT_EQ(w.FindWindowAt(114, 54), &shown);
    EXPECT_EQ(w.FindWindowAt(115, 54), &w);
    w.m_Children.Remove(&hidden.m_ListNode);
    w.m_Children.Remove(&shown.m_ListNode);
}

TEST(WindowTree, ReleaseCachesKeepsEffectsReleaseResourcesDeletesThem)
{
    KWViewWnd w;
    w.m_Flags = KWWnd::kHasText;
    w.SetRectValues(0, 0, 48, 24);
    KWParticleSysManager* particles = w.GetParticleSysManager();
    KWSwooshList* swooshes = w.GetSwooshList();
    ASSERT_NE(particles->Create(0, nullptr, nullptr), nullptr);
    ASSERT_NE(swooshes->CreateSwoosh(), nullptr);
    ASSERT_NE(w.AddDrawValue(1), nullptr);
    ASSERT_NE(w.m_pText, nullptr);

    w.ReleaseCaches();
    EXPECT_EQ(w.m_CommandBlocks.GetCount(), 0);
    EXPECT_EQ(w.m_pText, nullptr);
    EXPECT_EQ(particles->GetCount(), 1);
    EXPECT_EQ(swooshes->GetCount(), 1);

    ASSERT_NE(w.AddDrawValue(1), nullptr);
    w.ClearText();
    ASSERT_NE(w.m_pText, nullptr);
    w.ReleaseResources();
    EXPECT_EQ(w.m_CommandBlocks.GetCount(), 0);
    EXPECT_EQ(w.m_pText, nullptr);
    EXPECT_EQ(particles->GetCount(), 0);
    EXPECT_EQ(swooshes->GetCount(), 0);
    // The managers themselves stay.
    EXPECT_EQ(w.m_pParticles, particles);
    EXPECT_EQ(w.m_pSwooshes, swooshes);
}

namespace {

std::vector<std::string>* g_Walk = nullptr;
// The render-pass word as each window saw it while preparing and drawing.
std::vector<uint32_t> g_PassSeen;
// The drawing-prepared flag as each window saw it while preparing and drawing.
std::vector<int> g_PreparedSeen;

struct WalkWnd : KWWnd {
    std::string name;
    bool firstResult = true, updateResult = true, drawResult = true;
    explicit WalkWnd(const char* n, int32_t w = 10, int32_t h = 10) : name(n) { SetRectValues(0, 0, w, h); }
    bool OnFirstUpdate() override
    {
        g_Walk->push_back("first " + name);
        return firstResult;
    }
    bool OnUpdate() override
    {
        g_Walk->push_back("update " + name);
        return updateResult;
    }
    void PrepareDraw() override
    {
        g_Walk->push_back("prepare " + name);
        g_PassSeen.push_back(g_RenderPassFlags);
        g_PreparedSeen.push_back(g_DrawingPrepared);
    }
    void SetUpCamera() override { g_Walk->push_back("camera " + name); }
    void BeginRender() override { g_Walk->push_back("begin " + name); }
    bool OnDraw() override
    {
        g_Walk->push_back("draw " + name);
        g_PassSeen.push_back(g_RenderPassFlags);
        g_PreparedSeen.push_back(g_DrawingPrepared);
        g_RenderPassFlags = 0;  // a draw may change the word; its children still draw in pass 3
        AddDrawValue(1);
        return drawResult;
    }
    void Render() override { g_Walk->push_back("render " + name); }
};

}  // namespace

TEST(WindowTree, UpdateAndDrawWalks)
{
    std::vector<std::string> log;
    g_Walk = &log;
    StubDisplay display;
    display.m_Mode.screenWidth = 640;
    display.m_Mode.screenHeight = 480;
    g_Display = &display;
    WalkWnd root("root"), c1("c1"), c2("c2"), empty("empty", 0, 0), hidden("hidden"), thin("thin", 0, 10);
    hidden.m_Flags = KWWnd::kHidden;
    root.AddChild(&c1);
    root.AddChild(&empty);
    root.AddChild(&hidden);
    root.AddChild(&c2);
    root.AddChild(&thin);
    root.UpdateScreenRects();
    c1.updateResult = false;
    EXPECT_FALSE(root.Update());  // a child returning false stops the walk
    EXPECT_EQ(log, (std::vector<std::string>{"first root", "update root", "first c1", "update c1"}));
    EXPECT_EQ(GetCurrentView(), &c1);
    // A failed first update fails the update before the window's own step.
    {
        WalkWnd fresh("fresh");
        fresh.firstResult = false;
        log.clear();
        EXPECT_FALSE(fresh.Update());
        EXPECT_EQ(log, (std::vector<std::string>{"first fresh"}));
    }

    log.clear();
    root.m_Flags |= KWWnd::kPrepares;
    // Windows prepare and draw in pass 3 and give the caller's pass word back.
    const uint32_t savedPass = g_RenderPassFlags;
    g_RenderPassFlags = 1;
    g_PassSeen.clear();
    g_PreparedSeen.clear();
    root.Draw();
    EXPECT_EQ(g_RenderPassFlags, 1u);
    EXPECT_EQ(g_DrawingPrepared, 0);
    g_DrawingPrepared = 1;  // whatever the flag was, the tree draws with it clear
    // Every draw starts with no font, no current image and the neutral tint; a capture
    // asked for is done by the draw and its flag cleared.
    const uint32_t fontRecord = 0;
    KWTexture* const someTexture = reinterpret_cast<KWTexture*>(uintptr_t(0x1000));
    root.m_pFont = &fontRecord;
    root.m_pCurrentImage = someTexture;
    root.m_DrawTint = 0x11223344;
    root.CaptureToTexture(someTexture);
    EXPECT_EQ(root.m_CaptureRequested, 1);
    EXPECT_EQ(root.m_pCaptureTexture, someTexture);
    EXPECT_TRUE(root.DrawTree());
    EXPECT_EQ(root.m_pFont, nullptr);
    EXPECT_EQ(root.m_pCurrentImage, nullptr);
    EXPECT_EQ(root.m_DrawTint, 0x80808080u);
    EXPECT_EQ(root.m_CaptureRequested, 0);
    EXPECT_EQ(g_RenderPassFlags, 1u);
    EXPECT_EQ(g_PassSeen, (std::vector<uint32_t>{3, 3, 3, 3, 3}));
    // Set while preparing, clear while drawing.
    EXPECT_EQ(g_PreparedSeen, (std::vector<int>{1, 0, 0, 0, 0}));
    // A 0 x 0 clip draws neither the window nor its children (a 0 x 10 one draws); hidden
    // ones are skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"prepare root", "camera root", "begin root", "draw root", "render root",
                                             "begin c1", "draw c1", "render c1", "begin c2", "draw c2",
                                             "render c2", "begin thin", "draw thin", "render thin"}));
    // A child whose draw fails fails the tree's draw and stops it before the next child.
    log.clear();
    c1.drawResult = false;
    EXPECT_FALSE(root.DrawTree());
    EXPECT_EQ(log.back(), "render c1");
    c1.drawResult = true;
    log.clear();
    root.drawResult = false;
    root.CaptureToTexture(someTexture);
    EXPECT_FALSE(root.DrawTree());
    EXPECT_EQ(log.back(), "render root");
    EXPECT_EQ(root.m_CaptureRequested, 1);  // a draw that stops early keeps the request
    EXPECT_EQ(g_RenderPassFlags, 1u);
    g_RenderPassFlags = savedPass;
    for (WalkWnd* w : {&c1, &empty, &hidden, &c2, &thin}) root.m_Children.Remove(&w->m_ListNode);
    g_Display = nullptr;
    g_Walk = nullptr;
    SetCurrentView(nullptr);
}

TEST(CommandBlocks, FitFullFlagReuseAndIdleFree)
{
    KWViewWnd w;
    // 8176 bytes of room: 255 records of 32 bytes leave 16; a record of 16 does not fit
    // (the room must be greater) and marks the block full.
    for (int i = 0; i < 255; ++i) ASSERT_NE(w.AllocCommand(32), nullptr);
    ASSERT_EQ(w.m_CommandBlocks.GetCount(), 1);
    EXPECT_EQ(w.m_CommandBlocks[0]->used, 8160u);
    ASSERT_NE(w.AllocCommand(15), nullptr);  // 16 > 15 fits
    ASSERT_NE(w.AllocCommand(1), nullptr);   // 1 byte left, 1 does not fit: a second block
    EXPECT_EQ(w.m_CommandBlocks.GetCount(), 2);
    EXPECT_EQ(w.m_CommandBlocks[0]->full, 1u);
    // Every draw empties the blocks; a block unused for 32 draws is freed at the 33rd and
    // the array shrinks by its last slot.
    for (int draw = 0; draw < 32; ++draw) {
        w.RecycleCommandBlocks();
        ASSERT_EQ(w.m_CommandBlocks.GetCount(), 2);
    }
    EXPECT_EQ(w.m_CommandBlocks[0]->used, 0u);
    w.RecycleCommandBlocks();
    EXPECT_EQ(w.m_CommandBlocks.GetCount(), 1);  // slot 1 freed and dropped; slot 0 is null
    EXPECT_EQ(w.m_CommandBlocks[0], nullptr);
    ASSERT_NE(w.AllocCommand(8), nullptr);  // reuses the null slot
    EXPECT_NE(w.m_CommandBlocks[0], nullptr);
}

TEST(CommandBlocks, RecyclingStartsAgainAtTheFirstBlock)
{
    KWViewWnd w;
    for (int i = 0; i < 256; ++i) ASSERT_NE(w.AllocCommand(32), nullptr);  // the last opens a second block
    ASSERT_EQ(w.m_CommandBlocks.GetCount(), 2);
    w.RecycleCommandBlocks();
    EXPECT_EQ(w.AllocCommand(32), static_cast<void*>(w.m_CommandBlocks[0] + 1));
}

TEST(WindowFont, FontFromTheFileTableOrNone)
{
    GeoFileBuilder b;
    const int tex = b.AddBlob(0, std::vector<uint8_t>(28, 0));
    b.AddEntry(kGeoTextures, 0x06000001u, tex);
    b.AddFont(0x07000001u, 0);
    b.AddFont(0x07000002u, 5);  // the file has no sixth texture
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link());
    KWGeoFile* file = new KWGeoFile(0x01000001u);
    file->m_pImage = f.Header();
    KWViewWnd w;
    w.SetFontByHash(file, 0x07000001u);
    EXPECT_NE(w.m_pFontTexture, nullptr);
    EXPECT_EQ(w.m_pFontTexture, f.Header()->GetTexture(0x06000001u));
    w.SetFontByHash(file, 0x07000002u);
    EXPECT_EQ(w.m_pFontTexture, nullptr);
    EXPECT_EQ(w.m_pFont, nullptr);
    w.SetFontByHash(nullptr, 0x07000001u);
    EXPECT_EQ(w.m_pFont, nullptr);
    // A file whose textures are not set up (no texture pool yet) gives no font either.
    const auto pool = f.Header()->m_TexturePool;
    f.Header()->m_TexturePool = 0;
    w.SetFontByHash(file, 0x07000001u);
    EXPECT_EQ(w.m_pFont, nullptr);
    EXPECT_EQ(w.m_pFontTexture, nullptr);
    f.Header()->m_TexturePool = pool;
    file->m_pImage = nullptr;
    delete file;
}

TEST(ViewCommands, TextureByHashOfAnItemsFile)
{
    GeoFileBuilder b;
    GeoFileBuilder::Texture texture;
    texture.images = {std::vector<uint8_t>(texture.ImageBytes(), 0x7F)};
    b.AddTexture(0x06000001u, texture);
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link());
    KWGeoFile* file = new KWGeoFile(0x01000001u);
    file->m_pImage = f.Header();
    KWViewWnd w;
    KWPlacementItem item;
    // No geometry file: nothing is recorded.
    EXPECT_EQ(w.DrawTextureByHash(&item, 0x06000001u, false, true), nullptr);
    EXPECT_EQ(w.DrawTextureByHash(static_cast<KWPlacementItem*>(nullptr), 0x06000001u, false, true), nullptr);
    EXPECT_EQ(w.m_CommandBlocks.GetCount(), 0);
    // With one: an image command of the file's texture becomes the current image.
    item.m_GeoRef.SetFile(file);
    const auto* c = static_cast<const uint8_t*>(w.DrawTextureByHash(&item, 0x06000001u, true, false));
    ASSERT_NE(c, nullptr);
    KWTexture* recorded = nullptr;
    std::memcpy(&recorded, c + 4, sizeof recorded);
    EXPECT_EQ(recorded, f.Header()->GetTexture(0x06000001u));
    EXPECT_EQ(w.m_pCurrentImage, recorded);
    item.m_GeoRef.SetFile(nullptr);
    w.ReleaseResources();
    file->m_pImage = nullptr;
    delete file;
}

namespace {
class CommandBlockMemory : public TestHeapFixture {};
}  // namespace

TEST_F(CommandBlockMemory, ABlockThatCannotBeAllocatedRecordsNothing)
{
    Recreate(6 * 1024);  // room for no 8 KB block
    const uint8_t savedFlag = g_MemOutOfMemory;
    {
        KWViewWnd w;
        EXPECT_EQ(w.AddDrawSprite({0x80808080u, 0, 0, 4, 4, 0, 0, 1, 1}), nullptr);
        EXPECT_EQ(w.AddDrawValue(1), nullptr);
        EXPECT_EQ(w.m_CommandBlocks.GetCount(), 0);
    }
    g_MemOutOfMemory = savedFlag;
    EXPECT_TRUE(HeapIsEmpty());
}

TEST(WindowEnvView, CreateUpdateDrawAndDestroy)
{
    TestSupport::ScopedDisplay display;
    TestSupport::LookCamera camera;
    camera.Look({0, 0, -10, 1}, {0, 0, 0, 1});
    const KWMatrix world = camera.WorldMatrix();
    {
        // No item environment: no view, and neither step runs.
        TestSupport::NoItemEnvScope none;
        KWViewWnd w;
        EXPECT_FALSE(w.CreateEnvView(0));
        EXPECT_FALSE(w.UpdateEnvView(&camera, world));
        EXPECT_FALSE(w.DrawEnvView(&camera, world));
        EXPECT_EQ(camera.m_Updates, 0);
    }
    TestSupport::TestItemEnv env;
    {
        KWViewWnd w;
        EXPECT_FALSE(w.UpdateEnvView(&camera, world));  // no view yet
        EXPECT_FALSE(w.DrawEnvView(&camera, world));
        EXPECT_EQ(camera.m_Updates, 0);
        EXPECT_TRUE(w.CreateEnvView(0));
        EXPECT_TRUE(w.CreateEnvView(0));  // the window keeps its one view
        ASSERT_EQ(env.GetViewCount(), 1);
        KWItemEnvView* view = env.GetView(0);
        EXPECT_TRUE(w.UpdateEnvView(&camera, world));
        EXPECT_EQ(camera.m_Updates, 1);
        EXPECT_EQ(view->m_CameraPosition.z, -10.0f);
        camera.Look({0, 0, -20, 1}, {0, 0, 0, 1});
        EXPECT_TRUE(w.DrawEnvView(&camera, world));
        EXPECT_EQ(camera.m_Updates, 2);
        EXPECT_EQ(view->m_CameraPosition.z, -20.0f);
        w.DestroyEnvView();
        EXPECT_EQ(env.GetViewCount(), 0);
        EXPECT_FALSE(w.DrawEnvView(&camera, world));
        EXPECT_TRUE(w.CreateEnvView(1));
        EXPECT_EQ(env.GetViewCount(), 1);
    }
    // The window's destructor removes its view.
    EXPECT_EQ(env.GetViewCount(), 0);
}
