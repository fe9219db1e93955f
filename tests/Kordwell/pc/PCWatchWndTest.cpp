// The watch window: tree lines in the text grid, stepping and toggling items by
// scripted presses, auto-repeat, scrolling, the close box and the stored placement.
#include "Kordwell/app/KWApp.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/pc/PCToolTree.h"
#include "Kordwell/pc/PCWatchWnd.h"
#include "Kordwell/tools/KWWatcher.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using TestSupport::ScopedSettingsFile;
using TestSupport::SettingsFileBuilder;

namespace {

// Codes above 127 may turn negative where char is signed. Expected strings and window text must
// both hold plain char for the bytes to compare equal, which is why later checks also cast with
// char(135) and the like.
std::string G(int code) { return std::string(1, char(code)); }

// TearDown runs before the members are destroyed, so the window and then the watcher are deleted
// while the display, the screen and the settings file still exist. A test that deletes the window
// itself must store null or a new window in wnd, or TearDown deletes it twice.
class WatchWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        watcher = new KWWatcher();
        ASSERT_TRUE(watcher->CreateDefaultSections());
    }
    void TearDown() override
    {
        delete wnd;
        KWWatcher::DeleteInstance();
    }
    // Computes the screen rectangle before the first update, because Press turns cells into pixels
    // through m_ScreenRect. The fixture owns the window through wnd, so a second call without
    // deleting the first window would leak it.
    PCWatchWnd* Open()
    {
        wnd = new PCWatchWnd;
        wnd->UpdateScreenRects();
        wnd->Update();
        return wnd;
    }
    // A press on an item is only recorded by OnMouseDown and takes effect in the next frame, so
    // tests call this between a press and the check of its result.
    void Frame()
    {
        wnd->Update();
        wnd->OnDraw();
    }
    // The exact comparisons in the tests rely on the text stopping after the last printed
    // character of a line, not being padded to the window width.
    std::string Row(uint32_t r)
    {
        char text[512];
        wnd->RowText(r, text, sizeof text);
        return text;
    }
    // Presses the primary button over a text cell (upper or lower half).
    void Press(int col, int row, bool upper)
    {
        // Cells are 12 x 12 pixels. Offset 3 stays inside the column, and offsets 2 and 9 fall in
        // the upper half (0 to 5) and lower half (6 to 11), which step an item up and down. Column
        // 7, row 2, lower half is 87 pixels right of and 33 below the window's corner.
        mouse.x = wnd->m_ScreenRect[0] + col * 12 + 3;
        mouse.y = wnd->m_ScreenRect[1] + row * 12 + (upper ? 2 : 9);
        wnd->OnMouseDown(1);
    }

    ScopedSettingsFile settings;
    StubDisplay display;
    KWMousePos mouse{0, 0};
    KWWatcher* watcher = nullptr;
    PCWatchWnd* wnd = nullptr;
    // Initialised from display and mouse, so it has to be declared after them; it is then also
    // destroyed before them. OnMouseDown takes no position, so tests move the pointer by writing
    // to mouse.
    TestSupport::ScopedScreen screen{display, &mouse};
};

// The values expose a wrong width or sign: 40000 read as a signed 16-bit number would print
// -25536, and -2 read as an unsigned byte would print 254.
struct Vars {
    uint8_t u8 = 3;
    uint16_t u16 = 40000;
    uint32_t u32 = 7;
    int8_t s8 = -2;
    int16_t s16 = -300;
    int32_t s32 = 12;
    float f = 0.5f;
    uint8_t b = 1;
    uint8_t colour[4] = {1, 2, 3, 255};
    uint32_t other = 0;
};

TEST_F(WatchWnd, LinesOfTheTreeByTypeWithGlyphsAndBranches)
{
    Vars v;
    const uint32_t engine = watcher->FindNode("-Engine-", 0);
    watcher->Section(engine).m_Flags |= KWWatchSection::kOpen;
    const uint32_t sub = watcher->AddSection("Closed", engine);
    (void)sub;
    // An item gets its edit glyph only after SetItemRange or SetItemPersistent has been called on
    // it. U16, U32 and the others added without either call are read-only and print the bare
    // value.
    const uint32_t i1 = watcher->AddItem("U8", engine, KWWatcher::kU8, &v.u8);
    watcher->SetItemRange(i1, 0, 7, 1, false);
    watcher->AddItem("U16", engine, KWWatcher::kU16, &v.u16);
    watcher->AddItem("U32", engine, KWWatcher::kU32, &v.u32);
    watcher->SetItemPersistent(watcher->AddItem("S8", engine, KWWatcher::kS8, &v.s8), false);
    watcher->AddItem("S16", engine, KWWatcher::kS16, &v.s16);
    watcher->AddItem("S32", engine, KWWatcher::kS32, &v.s32);
    watcher->AddItem("Float", engine, KWWatcher::kFloat, &v.f);
    watcher->SetItemPersistent(watcher->AddItem("Bool", engine, KWWatcher::kBool, &v.b), false);
    watcher->SetItemPersistent(watcher->AddItem("Colour", engine, KWWatcher::kColour, v.colour), false);
    watcher->AddItem("Colour2", engine, KWWatcher::kColour, v.colour);
    watcher->AddItem("LongerNameHere", engine, 10, &v.other);
    Open();
    Frame();

    const int cols = wnd->m_Columns;
    const std::string title = Row(0);
    EXPECT_EQ(title.substr(0, 7), "Watcher");
    EXPECT_EQ(title.substr(size_t(cols - 2)), G(127) + "X");

    const std::string tee = G(144), corner = G(145), w = "%-14s";
    // 14 is the length of LongerNameHere, the longest item name in the section, and sets the value
    // column for all its items. A longer argument would make the unsigned subtraction wrap and the
    // string constructor throw.
    auto pad = [](const std::string& s) { return s + std::string(14 - s.size(), ' '); };
    // Row 0 is the title, so the tree starts at row 1. Children hang on a tee, the last one on a
    // corner, and top-level sections have no branch. A colour channel takes four columns, or five
    // with its edit glyph.
    const struct {
        uint32_t row;
        std::string text;
    } lines[] = {
        {1, G(143) + " -Engine-"},
        {2, tee + G(142) + " Closed"},
        {3, tee + " " + pad("U8") + " " + G(147) + "3"},
        {4, tee + " " + pad("U16") + " 40000"},
        {5, tee + " " + pad("U32") + " 7"},
        {6, tee + " " + pad("S8") + " " + G(147) + "-2"},
        {7, tee + " " + pad("S16") + " -300"},
        {8, tee + " " + pad("S32") + " 12"},
        {9, tee + " " + pad("Float") + " 0.500000"},
        {10, tee + " " + pad("Bool") + " " + G(138) + "TRUE"},
        {11, tee + " " + pad("Colour") + " " + G(147) + "1   " + G(147) + "2   " + G(147) + "3   " + G(147) + "255"},
        {12, tee + " " + pad("Colour2") + " 1   2   3   255"},
        {13, corner + " " + pad("LongerNameHere") + " ???"},
        {14, G(142) + " -Game-"},
    };
    for (const auto& l : lines) EXPECT_EQ(Row(l.row), l.text) << "row " << l.row;
    (void)w;
    // An editable boolean that is off.
    v.b = 0;
    // The item holds the address of v.b, so the new value shows up in the next frame without
    // touching the watcher.
    Frame();
    EXPECT_EQ(Row(10), tee + " " + pad("Bool") + " " + G(139) + "FALSE");

    // An open sub-section indents its items with the bar glyph.
    watcher->Section(sub).m_Flags |= KWWatchSection::kOpen;
    // The name column is sized per section: "In" is followed by one space, not padded to the 14
    // columns of its parent's items. The bar in front of it continues the parent's branch, since
    // more items follow the sub-section.
    uint8_t inner = 0;
    watcher->AddItem("In", sub, KWWatcher::kBool, &inner);
    Frame();
    EXPECT_EQ(Row(2), tee + G(143) + " Closed");
    EXPECT_EQ(Row(3), G(146) + corner + " In FALSE");
}

// StepItem is static and works on the watcher alone, so no window is opened and each step is
// visible at once, without a frame.
TEST_F(WatchWnd, SteppingTable)
{
    uint8_t u8 = 0;
    float f = 0;
    uint32_t u32 = 0;
    int8_t s8 = 0;
    const uint32_t engine = watcher->FindNode("-Engine-", 0);
    const uint32_t iu8 = watcher->AddItem("u8", engine, KWWatcher::kU8, &u8);
    watcher->SetItemRange(iu8, 0, 7, 1, false);
    const uint32_t iF = watcher->AddItem("f", engine, KWWatcher::kFloat, &f);
    watcher->SetItemRange(iF, 0.0f, 1.0f, 0.01f, false);
    const uint32_t iZ = watcher->AddItem("z", engine, KWWatcher::kU32, &u32);
    // No range is given here, so both bounds are zero and a step from 5 lands on 0 in either
    // direction.
    watcher->SetItemPersistent(iZ, false);
    const uint32_t iS = watcher->AddItem("s", engine, KWWatcher::kS8, &s8);
    watcher->SetItemRange(iS, -5, 5, 2, false);

    // Integers clamp to the bound when a step would pass it: -4 down by 2 would be -6 and becomes
    // -5, and 4 up by 2 becomes 5.
    struct {
        const char* what;
        uint32_t item;
        int64_t start;
        bool up;
        int64_t expected;
    } cases[] = {
        {"u8 at max up", iu8, 7, true, 7},   {"u8 at min down", iu8, 0, false, 0}, {"u8 middle up", iu8, 3, true, 4},
        {"zero range up", iZ, 5, true, 0},   {"zero range down", iZ, 5, false, 0}, {"s8 near min down", iS, -4, false, -5},
        {"s8 near max up", iS, 4, true, 5}, {"s8 middle down", iS, 1, false, -1},
    };
    for (const auto& c : cases) {
        // The start value goes into all three variables, since only the one belonging to the
        // case's item is read back. A negative start wraps in the unsigned ones without effect on
        // the result.
        u8 = uint8_t(c.start);
        u32 = uint32_t(c.start);
        s8 = int8_t(c.start);
        PCWatchWnd::StepItem(*watcher, c.item, c.up, 0);
        const int64_t got = c.item == iu8 ? u8 : c.item == iZ ? int64_t(u32) : int64_t(s8);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // u32 0..5 step 10 at 3 takes the bound rather than wrapping.
    watcher->SetItemRange(iZ, 0, 5, 10, false);
    u32 = 3;
    PCWatchWnd::StepItem(*watcher, iZ, true, 0);
    EXPECT_EQ(u32, 5u);
    u32 = 3;
    // Subtracting first would give 4294967289, which is above the maximum of 5, so the distance to
    // the bound has to be considered before the step is applied.
    PCWatchWnd::StepItem(*watcher, iZ, false, 0);
    EXPECT_EQ(u32, 0u);

    // A step of 0 on a non-zero range goes straight to the bound.
    watcher->SetItemRange(iZ, 2, 9, 0, false);
    for (bool up : {true, false}) {
        u32 = 5;
        PCWatchWnd::StepItem(*watcher, iZ, up, 0);
        EXPECT_EQ(u32, up ? 9u : 2u) << up;
    }

    // Floats are not clamped on the step itself: 0.995 is still below 1, so it moves a full 0.01
    // past the maximum, and only the next step sets the bound. The bound is assigned, not summed,
    // hence the exact comparison.
    f = 0.995f;
    PCWatchWnd::StepItem(*watcher, iF, true, 0);
    EXPECT_FLOAT_EQ(f, 1.005f);
    PCWatchWnd::StepItem(*watcher, iF, true, 0);
    EXPECT_EQ(f, 1.0f);
    // Down mirrors it: a step while above the minimum (passing it by less than a step),
    // then the minimum.
    f = 0.005f;
    PCWatchWnd::StepItem(*watcher, iF, false, 0);
    EXPECT_FLOAT_EQ(f, -0.005f);
    PCWatchWnd::StepItem(*watcher, iF, false, 0);
    EXPECT_EQ(f, 0.0f);
}

TEST_F(WatchWnd, PressesEditItemsAndWritePersistentValuesAndSections)
{
    int8_t s8 = 0;
    uint8_t b = 0;
    uint8_t colour[4] = {0, 255, 10, 20};
    const uint32_t engine = watcher->FindNode("-Engine-", 0);
    watcher->Section(engine).m_Flags |= KWWatchSection::kOpen;
    const uint32_t is = watcher->AddItem("Abc", engine, KWWatcher::kS8, &s8);
    watcher->SetItemRange(is, -3, 3, 1, true);
    watcher->SetItemPersistent(watcher->AddItem("Flag", engine, KWWatcher::kBool, &b), false);
    watcher->SetItemPersistent(watcher->AddItem("Col", engine, KWWatcher::kColour, colour), false);
    Open();
    Frame();
    // Items at depth 1 with name width 4: the glyph column is 1 + 4 + 2 = 7.
    Press(7, 2, false);
    Frame();
    EXPECT_EQ(s8, -1);
    {
        KWSettingsSection items("WatcherItems");
        // The key is the section name, a dash and the item name. The value is stored as its single
        // byte, so -1 reads back as 255 and not as 4294967295.
        EXPECT_EQ(items.GetUnsigned("-Engine--Abc", 0), 255u);
    }
    Press(7, 3, false);  // either half toggles
    Frame();
    EXPECT_EQ(b, 1);
    // The glyphs of the four channels sit five columns apart, at 7, 12, 17 and 22. The first two
    // presses meet the limits 0 and 255 and change nothing; column 8 is a digit, not a glyph, so
    // it does not edit. Each expectation includes the changes of the cases before it.
    const struct {
        int col;
        bool up;
        uint8_t expect[4];
    } colourCases[] = {{7, false, {0, 255, 10, 20}}, {12, true, {0, 255, 10, 20}}, {17, true, {0, 255, 11, 20}},
                       {22, false, {0, 255, 11, 19}}, {8, true, {0, 255, 11, 19}}};
    for (const auto& c : colourCases) {
        Press(c.col, 4, c.up);
        Frame();
        EXPECT_EQ(0, std::memcmp(colour, c.expect, 4)) << "column " << c.col;
    }
    // Toggling a section writes its open state.
    Press(0, 1, true);
    Frame();
    EXPECT_FALSE(watcher->Section(engine).m_Flags & KWWatchSection::kOpen);
    KWSettingsSection sections("WatcherSections");
    // The fallback 9 tells a stored 0, meaning closed, from a key that was never written.
    EXPECT_EQ(sections.GetUnsigned("-Engine--Open", 9), 0u);
}

// A boolean has no bound to stop at, so every repeat flips it and can be seen by comparing with
// the previous frame. Column 4 is the glyph: depth 1, name width 1, plus 2.
TEST_F(WatchWnd, HeldPressRepeatsAfterTwentyThenFasterUntilReleased)
{
    uint8_t b = 0;
    const uint32_t engine = watcher->FindNode("-Engine-", 0);
    watcher->Section(engine).m_Flags |= KWWatchSection::kOpen;
    watcher->SetItemPersistent(watcher->AddItem("B", engine, KWWatcher::kBool, &b), false);
    Open();
    Frame();
    Press(4, 2, true);
    int frame = 0, toggled = 0;
    uint8_t last = b;
    std::vector<int> at;
    // The toggles checked below fall on frames 0, 19, 28, 36, 43, 49, 54, 58, 61, 63 and 64, so 80
    // frames leave room for all eleven.
    for (frame = 0; frame < 80; ++frame) {
        Frame();
        if (b != last) at.push_back(frame), last = b, ++toggled;
    }
    ASSERT_GE(at.size(), 11u);
    // The press itself (frame 0), then once the 20-frame countdown begun at the press has
    // run out (it counts the press's own frame), then 9, 8, ..., 1 apart.
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(at[1], 19);
    for (size_t i = 2; i < 10; ++i) EXPECT_EQ(at[i] - at[i - 1], int(11 - i)) << i;
    EXPECT_EQ(at[10] - at[9], 1);
    wnd->OnMouseUp(1);
    const uint8_t held = b;
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(b, held);
}

TEST_F(WatchWnd, ScrollBarThumbArrowsPagesAndWheel)
{
    // The thumb moves between rows 2 and 29, inside the two arrows. It rests at 29 when everything
    // fits or the last row is in view. For start 10 of 100 rows, 2 + 10 * 27 / 69 rounds down to
    // 5.
    struct {
        int rows, start, counter, thumb;
    } thumbs[] = {{31, 0, 20, 29}, {31, 0, 31, 29}, {31, 0, 100, 2}, {31, 69, 100, 29}, {31, 30, 61, 29}, {31, 10, 100, 5}};
    for (const auto& t : thumbs)
        EXPECT_EQ(PCToolTree::ThumbRow(t.rows, t.start, t.counter), t.thumb) << t.start << "/" << t.counter;

    // Static storage keeps the names and values alive until TearDown has deleted the window and
    // the watcher, and starts every value at zero.
    static uint8_t vars[120];
    static char names[120][8];
    const uint32_t engine = watcher->FindNode("-Engine-", 0);
    watcher->Section(engine).m_Flags |= KWWatchSection::kOpen;
    for (int i = 0; i < 120; ++i) {
        std::snprintf(names[i], sizeof names[i], "v%d", i);
        watcher->AddItem(names[i], engine, KWWatcher::kU8, &vars[i]);
    }
    Open();
    Frame();
    const int rows = wnd->m_Rows, last = wnd->m_Columns - 1;
    // The default height of 380 pixels holds 31 whole rows of 12. Row 0 is the title, so the
    // scroll bar's arrows are on rows 1 and 30.
    ASSERT_EQ(rows, 31);
    EXPECT_EQ(Row(1).back(), char(135));
    EXPECT_EQ(Row(uint32_t(rows - 1)).back(), char(134));
    EXPECT_EQ(Row(2).back(), char(136));
    EXPECT_EQ(Row(3).back(), char(127));
    Press(last, rows - 1, true);  // down arrow
    Frame();
    EXPECT_EQ(wnd->m_StartRow, 1);
    Press(last, 1, true);  // up arrow
    Frame();
    EXPECT_EQ(wnd->m_StartRow, 0);
    Press(last, 20, true);  // below the thumb: a page
    Frame();
    EXPECT_EQ(wnd->m_StartRow, rows - 2);
    // From 29, pages lead to 58 and 87, and the next one is cut short at 92. The remaining presses
    // must leave the start row there.
    for (int i = 0; i < 10; ++i) {
        Press(last, rows - 2, true);
        Frame();
    }
    // The counter ends at 122 ("-Game-" is not reached once the window is full): pages
    // stop at rowCounter - rows + 1.
    EXPECT_EQ(wnd->m_StartRow, 122 - rows + 1);
    // Buttons 32 and 64 are the wheel, up and down, at three rows a notch. From row 2 a notch up
    // stops at 0 instead of going to -1.
    wnd->OnMouseDown(32);
    Frame();
    EXPECT_EQ(wnd->m_StartRow, 122 - rows + 1 - 3);
    wnd->m_StartRow = 2;
    wnd->OnMouseDown(32);
    Frame();
    EXPECT_EQ(wnd->m_StartRow, 0);
    wnd->OnMouseDown(64);
    Frame();
    EXPECT_EQ(wnd->m_StartRow, 3);
    // Above the thumb: a page up, stopping at 0.
    wnd->m_StartRow = 122 - rows + 1;
    // Each page is 29 rows: 92, 63, 34, 5, and then 0 in place of -24. Row 2 is the first row of
    // the track, so it stays above the thumb until the list is back at its top.
    for (int expect : {63, 34, 5, 0}) {
        Press(last, 2, true);
        Frame();
        EXPECT_EQ(wnd->m_StartRow, expect);
    }
}

TEST_F(WatchWnd, CloseBoxEdgesAndPlacementRestored)
{
    Open();
    const int right = wnd->m_ScreenRect[0] + wnd->m_Columns * 12;
    const int top = wnd->m_ScreenRect[1];
    // The box is 24 pixels wide and 12 high, from 18 left of the text grid's right edge to 5
    // beyond it. The cases are its extreme corners and the first pixels outside.
    const struct {
        int x, y;
        bool closes;
    } cases[] = {{right - 18, top, true}, {right + 5, top + 11, true}, {right - 19, top, false},
                 {right + 6, top, false}, {right - 10, top + 12, false}};
    for (const auto& c : cases) {
        // A press on the box marks the window at once, without a frame. The marks are cleared
        // before each case, or a case that must not close would see the one left by an earlier
        // case.
        wnd->m_Flags &= ~(KWWnd::kDeletePending | KWWnd::kHidden);
        mouse.x = c.x;
        mouse.y = c.y;
        wnd->OnMouseDown(1);
        EXPECT_EQ((wnd->m_Flags & KWWnd::kDeletePending) != 0, c.closes) << c.x - right << "," << c.y - top;
    }
    wnd->SetRectValues(33, 44, 300, 200);
    wnd->m_StartRow = 6;
    // OnClose stores the rectangle and the start row, and the constructor of the next window reads
    // them back, so the old window must be closed before the new one is made.
    wnd->OnClose();
    delete wnd;
    wnd = new PCWatchWnd;
    EXPECT_EQ(wnd->m_Rect[0], 33);
    EXPECT_EQ(wnd->m_Rect[1], 44);
    EXPECT_EQ(wnd->m_Rect[2], 300);
    EXPECT_EQ(wnd->m_Rect[3], 200);
    EXPECT_EQ(wnd->m_StartRow, 6);
    delete wnd;
    // The windows below are locals, so TearDown must find null here.
    wnd = nullptr;

    // A broken stored rectangle keeps the default; a negative X is read back as signed.
    for (uint32_t badW : {0u, 11u, 4097u}) {
        SettingsFileBuilder().Section("PCWatchWnd").Unsigned("X", 5).Unsigned("Y", 5).Unsigned("W", badW).Unsigned("H", 100).Write(settings.Path());
        // The file was written directly, so the settings have to be loaded again before a window
        // is constructed from them. X and Y are valid, yet one bad size rejects the whole
        // rectangle and X stays 10.
        ScopedSettingsFile::Reload();
        PCWatchWnd w;
        EXPECT_EQ(w.m_Rect[2], 500) << badW;
        EXPECT_EQ(w.m_Rect[0], 10);
    }
    // The height has the same bounds; sizes at the bounds are taken.
    const struct {
        uint32_t w, h;
        bool taken;
    } sizes[] = {{100, 11, false}, {100, 4097, false}, {100, 0, false}, {12, 12, true}, {4096, 4096, true}};
    for (const auto& c : sizes) {
        SettingsFileBuilder().Section("PCWatchWnd").Unsigned("X", 5).Unsigned("Y", 6).Unsigned("W", c.w).Unsigned("H", c.h).Write(settings.Path());
        ScopedSettingsFile::Reload();
        PCWatchWnd w;
        EXPECT_EQ(w.m_Rect[0], c.taken ? 5 : 10) << c.w << "x" << c.h;
        EXPECT_EQ(w.m_Rect[1], c.taken ? 6 : 20) << c.w << "x" << c.h;
        EXPECT_EQ(w.m_Rect[2], c.taken ? int32_t(c.w) : 500) << c.w << "x" << c.h;
        EXPECT_EQ(w.m_Rect[3], c.taken ? int32_t(c.h) : 380) << c.w << "x" << c.h;
    }
    // -4 is written as 4294967292, so X must be converted to signed and cannot be held to the
    // bounds used for the sizes.
    SettingsFileBuilder().Section("PCWatchWnd").Unsigned("X", uint32_t(-4)).Unsigned("Y", 5).Unsigned("W", 100).Unsigned("H", 100).Write(settings.Path());
    ScopedSettingsFile::Reload();
    PCWatchWnd w;
    EXPECT_EQ(w.m_Rect[0], -4);
    w.OnMouseUp(4);
    KWSettingsSection s("PCWatchWnd");
    // The file written above has no StartRow, so reading 0 and not the fallback 99 shows that
    // releasing the button stored the placement.
    EXPECT_EQ(s.GetUnsigned("StartRow", 99), 0u);
}

}  // namespace

namespace {

// The display's feed of the middle and side buttons: press and release reach the window
// that got the press, and a frame's motion arrives summed before the window update.
struct Recorder : KWWnd {
    // All the handlers append to one list, so a comparison checks the order between different
    // kinds of event as well as their content.
    std::vector<std::string> log;
    void OnMouseDown(uint32_t b) override { log.push_back("down " + std::to_string(b)); }
    void OnMouseUp(uint32_t b) override { log.push_back("up " + std::to_string(b)); }
    void OnMouseMove(int32_t x, int32_t y) override { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
    bool OnUpdate() override
    {
        log.push_back("update");
        return true;
    }
};

// Button 4 goes down over a, which then holds the pointer: button 8, pressed over b, also goes to
// a, as do both releases. The motion is 260 - 10 and 25 - 10, sent as one move before the update.
// Once both buttons are up, the last motion reaches neither window.
TEST(PointerFeed, MiddleAndSideButtonsAndSummedMotion)
{
    StubDisplay display;
    KWMousePos mouse{10, 10};
    TestSupport::ScopedScreen screen{display, &mouse};
    auto* a = new Recorder;
    a->SetRectValues(0, 0, 100, 100);
    auto* b = new Recorder;
    b->SetRectValues(200, 0, 100, 100);
    display.AddWindow(a);
    display.AddWindow(b);
    a->UpdateScreenRects();
    b->UpdateScreenRects();
    display.OnPointerMove(20, 20);
    display.OnPointerButton(4, true);
    display.OnPointerMove(250, 30);  // now over b
    display.OnPointerMove(260, 25);
    display.OnPointerButton(8, true);
    display.UpdateWindows();  // the whole frame's motion, from (10, 10) to (260, 25)
    display.OnPointerButton(4, false);
    display.OnPointerButton(8, false);
    display.OnPointerMove(270, 25);
    display.UpdateWindows();
    EXPECT_EQ(a->log, (std::vector<std::string>{"down 4", "down 8", "move 250,15", "update", "up 4", "up 8", "update"}));
    EXPECT_EQ(b->log, (std::vector<std::string>{"update", "update"}));
    // The list node is part of the window, so it has to leave the display's list before the window
    // is deleted; otherwise the list would point into freed memory.
    display.m_Windows.Remove(&a->m_ListNode);
    display.m_Windows.Remove(&b->m_ListNode);
    delete a;
    delete b;
}

}  // namespace
