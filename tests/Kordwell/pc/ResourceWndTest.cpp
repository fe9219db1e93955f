// The info tree window and the resource window: leaves by kind, section toggles, view
// menus and switching, heap-view commands and shortcuts, the heap text and block
// inspector on a test heap, histograms and the window tree.
#include "Kordwell/app/KWApp.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWStatHistogram.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/pc/ResourceWnd.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/tools/KWInfoTree.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"
#include "tests/support/engine/GeoFileSet.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWMapState.h"
#include "Kordwell/world/KWItemEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using TestSupport::ScopedSettingsFile;
using TestSupport::SettingsFileBuilder;

namespace {

// Stands in for the real keyboard with a single key held down. A key counts as pressed for as long
// as its code equals `pressed`, so it stays down over repeated updates until a test stores another
// code; tests store 0 to let go.
struct Keys : KWKeyboard {
    uint32_t pressed = 0;
    bool Init() override { return true; }
    void Read() override {}
    bool IsPresent() override { return true; }
    bool IsKeyPressed(uint32_t key) const override { return key == pressed; }
};

// Flattens a menu into one string so a whole menu bar can be compared at once. An item becomes its
// text, ":" and its id in hex, then its submenu in brackets, then ";". A Reset item with id
// 0x30000020 gives "Reset:30000020;".
std::string Describe(const KWMenu* menu, bool top)
{
    std::string out;
    for (KWListNode* n = menu->m_Items.m_pFirst; n; n = n->m_pNext) {
        const KWMenuItem* item = KWMenuItem::FromNode(n);
        // An item without data adds nothing to the string, not even its ";".
        if (!item->m_pData) continue;
        out += item->m_Text.Text();
        // The id is left out for a top-level item that opens a submenu, which is why the expected
        // strings start with "View[" and not "View:". The recursive call passes false, so nested
        // items print their id whether or not they have a submenu.
        if (!top || !item->m_pSubMenu) {
            char id[16];
            std::snprintf(id, sizeof id, ":%x", unsigned(item->m_Id));
            out += id;
        }
        if (item->m_pSubMenu) out += "[" + Describe(item->m_pSubMenu, false) + "]";
        out += ";";
    }
    return out;
}

// Gives the tests a test heap, a stub display, one fake key, a mouse position and a settings file
// of their own. Tests open windows with OpenWnd, drive them through menu commands, keys or the
// mouse, call Update and OnDraw, and then read the drawn rows back as text.
class ToolWnd : public TestHeapFixture {
protected:
    void SetUp() override
    {
        // The test heap sits at index 3 for the heap view; allocations stay in the heap
        // that was current (menu items come from a pool that outlives the test).
        KWHeap* current = g_CurrentHeap;
        TestHeapFixture::SetUp();
        g_CurrentHeap = current;
        g_Keyboard = &keys;
    }
    void TearDown() override
    {
        // Windows are deleted first, while the keyboard, the settings and the test heap are all
        // still in place.
        Flush(true);
        g_Keyboard = nullptr;
        // The settings lines were read into the test heap.
        TestSupport::ScopedSettingsFile::Reload();
        TestHeapFixture::TearDown();
    }
    // Deletes windows on the display: every one when `all` is true, otherwise just those flagged
    // kDeletePending. Tests call it with true to start again with an empty display, and with false
    // to finish a CloseWindow.
    void Flush(bool all)
    {
        for (KWListNode* n = display.m_Windows.m_pLast; n;) {
            // The previous node is read before the window is deleted, because the walk cannot step
            // on from a node whose window is gone.
            KWListNode* prev = n->m_pPrev;
            KWWnd* w = KWWnd::FromListNode(n);
            if (all || (w->m_Flags & KWWnd::kDeletePending)) {
                display.m_Windows.Remove(n);
                delete w;
            }
            n = prev;
        }
    }
    // A tool window of the given kind on the display, placed and updated once.
    template <class W>
    W* OpenWnd()
    {
        // The window stays on the display's list after this returns, and Flush deletes it, at the
        // latest in TearDown. Tests must not delete it themselves.
        auto* w = new W;
        display.AddWindow(w);
        // Screen rectangles are worked out before the first update, and tests add offsets to
        // m_ScreenRect to place the mouse. For the resource window, that first Update also builds
        // the view named in the settings.
        w->UpdateScreenRects();
        w->Update();
        return w;
    }
    ResourceWnd* OpenResource() { return OpenWnd<PCResourceWnd>(); }
    // Adds an open section of the given name at the top of the tree.
    static uint32_t OpenSection(KWInfoTree& t, const char* name)
    {
        const uint32_t s = t.InsertSection(name, 0, KWWatchTree::FindOrAdd);
        // The open flag is set by hand, so the section's leaves get rows of their own when the
        // window is drawn.
        t.Section(s).m_Flags |= KWWatchSection::kOpen;
        return s;
    }
    static std::string Row(KWWnd* w, uint32_t r)
    {
        char text[512];
        w->RowText(r, text, sizeof text);
        return text;
    }
    // Joins the rows from `from` to `to`, both included, with a newline after each. A blank row
    // therefore shows up as an empty line, and expected strings have to spell out the gaps.
    static std::string Rows(KWWnd* w, uint32_t from, uint32_t to)
    {
        std::string s;
        for (uint32_t r = from; r <= to; ++r) s += Row(w, r) + "\n";
        return s;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. `screen` refers to `display` and `mouse`, so it has to come after both.
    ScopedSettingsFile settings;
    StubDisplay display;
    Keys keys;
    KWMousePos mouse{0, 0};
    TestSupport::ScopedScreen screen{display, &mouse};
};

TEST_F(ToolWnd, InfoTreeLeavesByKindTogglesAndTitle)
{
    auto* w = OpenWnd<PCInfoTreeWnd>();
    KWInfoTree& t = *w->m_pTree;
    const uint32_t s = OpenSection(t, "Leaves");
    // The bool argument says whether the leaf's name is drawn. With false the row holds the value
    // alone, as in "42"; with true it reads "Value 7".
    t.AddValue("v", s, 42, false, KWWatchTree::FindOrAdd);
    t.AddFloat("f", s, 1.5f, false, KWWatchTree::FindOrAdd);
    t.AddText("t", s, "plain", false, KWWatchTree::FindOrAdd);
    t.AddValue("Value", s, 7, true, KWWatchTree::FindOrAdd);
    t.AddFloat("Float", s, 0.25f, true, KWWatchTree::FindOrAdd);
    t.AddText("Text", s, "shown", true, KWWatchTree::FindOrAdd);
    // This leaf is added through InsertItem instead of one of the typed adders, and its row falls
    // back to "*UNKNOWN TYPE*". The next one has null text and draws its name with nothing after
    // it.
    const uint32_t odd = t.InsertItem("Odd", s, 5, KWWatchTree::FindOrAdd);
    const uint32_t empty = t.AddText("Empty", s, nullptr, true, KWWatchTree::FindOrAdd);
    (void)odd, (void)empty;
    w->OnDraw();
    // Characters 143 to 145 are the tree glyphs at the start of a row: 143 for the open section,
    // 144 for a leaf with another below it, and 145 for the last leaf.
    const std::string tee(1, char(144)), corner(1, char(145));
    const struct {
        uint32_t row;
        std::string text;
    } lines[] = {
        {1, std::string(1, char(143)) + " Leaves"},
        {2, tee + " 42"},
        {3, tee + " 1.500000"},
        {4, tee + " plain"},
        {5, tee + " Value 7"},
        {6, tee + " Float 0.250000"},
        {7, tee + " Text  shown"},
        {8, tee + " Odd   *UNKNOWN TYPE*"},
        {9, corner + " Empty"},
    };
    // Shown names are padded to the longest one, five characters here, plus a space. "Text" is
    // therefore followed by two spaces and "Odd" by three.
    for (const auto& l : lines) EXPECT_EQ(Row(w, l.row), l.text) << l.row;
    // Row 0 is the title row, and just its first eight characters are compared.
    EXPECT_EQ(Row(w, 0).substr(0, 8), "InfoTree");

    // Rows are 12 pixels high, so a point 14 pixels down falls in row 1, the section's own line,
    // and the click toggles that section.
    mouse.x = w->m_ScreenRect[0] + 2;
    mouse.y = w->m_ScreenRect[1] + 12 + 2;
    w->OnMouseDown(1);
    w->OnDraw();
    EXPECT_FALSE(t.Section(s).m_Flags & KWWatchSection::kOpen);
    KWSettingsSection stats("StatsSections");
    // The toggle is also stored in the settings, under the section's name with "-Open" added. The
    // fallback of 9 tells a stored 0 from a key that was never written.
    EXPECT_EQ(stats.GetUnsigned("Leaves-Open", 9), 0u);
}

TEST_F(ToolWnd, InfoTreeWheelMovesOneLine)
{
    auto* w = OpenWnd<PCInfoTreeWnd>();
    KWInfoTree& t = *w->m_pTree;
    const uint32_t s = OpenSection(t, "Many");
    // All 60 leaves share the name "v", so they are added with AlwaysAdd to get 60 separate rows,
    // enough for the window to scroll.
    for (uint32_t i = 0; i < 60; ++i) t.AddValue("v", s, i, false, KWWatchTree::AlwaysAdd);
    w->OnDraw();
    const struct {
        uint32_t button;
        int startRow;
    } steps[] = {{64, 1}, {64, 2}, {32, 1}, {32, 0}, {32, 0}};
    for (const auto& step : steps) {
        w->OnMouseDown(step.button);
        w->OnDraw();
        EXPECT_EQ(w->m_StartRow, step.startRow) << step.button;
    }
}

TEST_F(ToolWnd, FreshSettingsOpenTheHeapViewAndHeapCommandsAndShortcuts)
{
    ResourceWnd* w = OpenResource();
    EXPECT_EQ(w->m_ViewType, ResourceWnd::kHeap);
    EXPECT_EQ(w->m_MemSize, 64u);
    EXPECT_EQ(w->m_DrawScale, 1u);
    EXPECT_EQ(w->m_ClearColour, 0x7f202020u);
    EXPECT_EQ(w->m_Rect[2], 620);
    EXPECT_EQ(w->m_Rect[3], 432);

    // Changing the size keeps the same place in the heap in view by rescaling the scroll row. Row
    // 100 at Size 64 and row 400 at Size 16 are the same distance in, since 100 * 64 = 400 * 16.
    w->m_Scroll = 100;
    w->OnMenuCommand(0x30000002);  // "Size 16"
    EXPECT_EQ(w->m_MemSize, 16u);
    EXPECT_FLOAT_EQ(w->m_Scroll, 400);
    w->OnMenuCommand(0x3000000a);  // " x12"
    EXPECT_EQ(w->m_DrawScale, 3u);
    // Choosing a heap also puts the size back to 64 and the scroll to 0, but leaves the draw scale
    // at 3, which is the value read from the settings below.
    w->OnMenuCommand(0x30000013);  // "Heap 3": the test heap
    EXPECT_EQ(w->m_HeapIndex, 3u);
    EXPECT_EQ(w->m_MemSize, 64u);
    EXPECT_EQ(w->m_Scroll, 0);
    {
        KWSettingsSection s("ResourceWnd");
        EXPECT_EQ(s.GetUnsigned("PCMEMScale", 0), 3u);
    }

    const struct {
        uint32_t key;
        uint32_t heap, size;
    } shortcuts[] = {{0x5c, 3, 1}, {0x5b, 3, 4}, {0x5a, 3, 16}, {0x59, 3, 64}, {0x5f, 0, 64}};
    // The cases build on one another. The first four keys change the size and leave heap 3
    // selected; the last one selects heap 0, and the size is 64 again.
    for (const auto& s : shortcuts) {
        keys.pressed = s.key;
        w->Update();
        EXPECT_EQ(w->m_HeapIndex, s.heap) << s.key;
        EXPECT_EQ(w->m_MemSize, s.size) << s.key;
    }
    // A missing heap is never chosen, by menu id or shortcut.
    KWHeap* saved = g_HeapTable[2];
    g_HeapTable[2] = nullptr;
    // The last digit of the id is the heap index, so this asks for heap 2 while its table entry is
    // null. The selection must stay at heap 0, where the last shortcut left it.
    w->OnMenuCommand(0x30000012);
    EXPECT_EQ(w->m_HeapIndex, 0u);
    g_HeapTable[2] = saved;
    keys.pressed = 0;
    // Keypad 7 and 8 on a missing heap do nothing; on an existing one they choose it at
    // Size 64 from the top of the map.
    w->OnMenuCommand(0x30000013);
    // The order of these three steps matters. Choosing the heap resets size and scroll, and
    // changing the size rescales the scroll, so the scroll is set last. The result, heap 3 at Size
    // 16 and row 50, differs from anything a heap choice would leave behind.
    w->OnMenuCommand(0x30000002);
    w->m_Scroll = 50;
    for (uint32_t missing : {0u, 1u}) {
        KWHeap* kept = g_HeapTable[missing];
        g_HeapTable[missing] = nullptr;
        keys.pressed = 0x5f + missing;
        w->Update();
        // The entry is put back before the checks, so the table is whole again whether or not they
        // pass.
        g_HeapTable[missing] = kept;
        EXPECT_EQ(w->m_HeapIndex, 3u) << missing;
        EXPECT_EQ(w->m_MemSize, 16u) << missing;
        EXPECT_EQ(w->m_Scroll, 50) << missing;
    }
    ASSERT_NE(g_HeapTable[1], nullptr);
    keys.pressed = 0x60;
    w->Update();
    EXPECT_EQ(w->m_HeapIndex, 1u);
    EXPECT_EQ(w->m_MemSize, 64u);
    EXPECT_EQ(w->m_Scroll, 0);
    w->m_Scroll = 50;
    keys.pressed = 0x5f;
    w->Update();
    EXPECT_EQ(w->m_HeapIndex, 0u);
    EXPECT_EQ(w->m_Scroll, 0);
    keys.pressed = 0;

    // The wheel moves the heap map by 16 rows within 0..65536.
    w->m_Scroll = 8;
    // Row 8 less 16 would be -8 and stops at 0. Below, 65530 plus 16 would be 65546 and stops at
    // 65536.
    w->OnMouseDown(32);
    EXPECT_EQ(w->m_Scroll, 0);
    w->m_Scroll = 65530;
    w->OnMouseDown(64);
    EXPECT_EQ(w->m_Scroll, 65536);
}

TEST_F(ToolWnd, ViewMenusAndSwitching)
{
    ResourceWnd* w = OpenResource();
    // The View menu is the same in every view, and the ids of its entries are the view numbers, so
    // a test can pass a view number straight to OnMenuCommand.
    const std::string view =
        "View[Files:3;FileSystem:6;ItemEnInfo:8;Sound:4;CpuHistograms:5;Windows:7;];";
    std::string heaps;
    // Heaps missing from the table get no menu entry, so the expected text is built from the table
    // as it is now. The decimal index doubles as the last hex digit of the id, which holds for
    // indexes below 10.
    for (int i = 0; i < KW_HEAP_TABLE_SIZE; ++i)
        if (g_HeapTable[i]) heaps += "Heap " + std::to_string(i) + ":3000001" + std::to_string(i) + ";";
    // The window opens in the heap view, so view 1 comes last. That makes every case a real
    // switch, and it leaves the heap view current for the checks after the loop.
    const struct {
        uint32_t view;
        std::string menus;
    } cases[] = {
        {3, view},
        {4, view + "Display[Activity:30000040;Memory:30000041;];"},
        {5, view + "Reset:30000020;"},
        {6, view + "Display[Activity:30000030;Open Files:30000031;];Display Type[Bar:30000032;Line:30000033;];"},
        {7, view},
        {8, view},
        {2, view + "Reset:30000020;"},
        {1, view + "Heap[" + heaps + "];Size[Size 1:30000000;Size 4:30000001;Size 16:30000002;Size 64:30000003;];" +
                "DrawScale[ x4:30000008; x8:30000009; x12:3000000a; x16:3000000b;];"},
    };
    for (const auto& c : cases) {
        // Plants a section that does not belong to any view. A switch must empty the tree, so it
        // has to be gone afterwards.
        w->m_pTree->InsertSection("Stale", 0, KWWatchTree::FindOrAdd);
        w->OnMenuCommand(int32_t(c.view));
        EXPECT_EQ(Describe(w->m_pMenu, true), c.menus) << c.view;
        EXPECT_EQ(w->m_pTree->FindNode("Stale", 0), 0u) << c.view;
        KWSettingsSection s("ResourceWnd");
        EXPECT_EQ(s.GetUnsigned("PCViewType", 0), c.view);
    }
    // Choosing the current view again only writes the settings.
    w->m_pTree->InsertSection("Kept", 0, KWWatchTree::FindOrAdd);
    w->OnMenuCommand(1);
    EXPECT_NE(w->m_pTree->FindNode("Kept", 0), 0u);
    // ... and leaves the menus as they were.
    const std::string menus = Describe(w->m_pMenu, true);
    // The field is changed directly, with no command, so the 4 read back below shows that choosing
    // the current view again writes the settings from the window's fields.
    w->m_DrawScale = 4;
    w->OnMenuCommand(1);
    EXPECT_EQ(Describe(w->m_pMenu, true), menus);
    {
        KWSettingsSection s("ResourceWnd");
        EXPECT_EQ(s.GetUnsigned("PCMEMScale", 0), 4u);
    }
}

// The stored view is built at the first update as if it had been chosen.
// The "Display" and "Display Type" choices of the sound and file-system views; a view's
// commands mean nothing to another view.
TEST_F(ToolWnd, DisplayChoicesOfTheSoundAndFileSystemViews)
{
    ResourceWnd* w = OpenResource();
    // State carries over from step to step. File command 0x30000031 changes nothing in the sound
    // view (step 4), sound command 0x30000041 changes nothing in the file view (step 7), and the
    // heap view ignores the file command in the last step. Display and display type are
    // independent: 0x30000030 clears the first and leaves the second at 1.
    const struct {
        uint32_t view;
        int32_t command;
        uint32_t sound, file, fileType;
    } steps[] = {
        {4, 0x30000041, 1, 0, 0}, {4, 0x30000040, 0, 0, 0}, {4, 0x30000041, 1, 0, 0},
        {4, 0x30000031, 1, 0, 0}, {6, 0x30000031, 1, 1, 0}, {6, 0x30000033, 1, 1, 1},
        {6, 0x30000041, 1, 1, 1}, {6, 0x30000030, 1, 0, 1}, {6, 0x30000032, 1, 0, 0},
        {6, 0x30000033, 1, 0, 1}, {1, 0x30000031, 1, 0, 1},
    };
    for (const auto& step : steps) {
        w->OnMenuCommand(int32_t(step.view));
        w->OnMenuCommand(step.command);
        EXPECT_EQ(w->m_SoundDisplay, step.sound) << std::hex << step.command;
        EXPECT_EQ(w->m_FileDisplay, step.file) << std::hex << step.command;
        EXPECT_EQ(w->m_FileDisplayType, step.fileType) << std::hex << step.command;
    }
}

// The display's update and draw walks go on past the resource window to the windows
// after it, whichever view it shows.
TEST_F(ToolWnd, WindowsAfterTheResourceWindowKeepUpdatingAndDrawing)
{
    // Counts its own update and draw calls, to show that the display's walks still reach it.
    struct Counting : KWWnd {
        int updates = 0, draws = 0;
        bool OnUpdate() override
        {
            ++updates;
            return true;
        }
        bool OnDraw() override
        {
            ++draws;
            return true;
        }
    };
    ResourceWnd* w = new PCResourceWnd;
    display.AddWindow(w);
    auto* after = new Counting;
    after->m_Flags = w->m_Flags;  // placed like the resource window, so after it
    after->SetRectValues(0, 0, 40, 40);
    display.AddWindow(after);
    bool resourceFirst = false;
    // Walks from the front of the list up to `after` to make sure the resource window really comes
    // before it. In the other order the counts below would prove nothing.
    for (KWListNode* n = display.m_Windows.m_pFirst; n && KWWnd::FromListNode(n) != after; n = n->m_pNext)
        resourceFirst = resourceFirst || KWWnd::FromListNode(n) == w;
    ASSERT_TRUE(resourceFirst);
    display.UpdateWindows();
    EXPECT_EQ(after->updates, 1);
    for (uint32_t view : {1u, 3u, 5u, 7u, 8u}) {
        w->OnMenuCommand(int32_t(view));
        // The count is read after the view switch, so just the UpdateWindows call below is
        // measured.
        const int before = after->updates;
        display.UpdateWindows();
        EXPECT_EQ(after->updates, before + 1) << view;
        const int drawn = after->draws;
        display.DrawWindows();
        EXPECT_EQ(after->draws, drawn + 1) << view;
    }
}

TEST_F(ToolWnd, ViewReadFromSettingsIsBuiltAsIfChosen)
{
    // The Files view takes its loaded files from the global load queue, so the queue and its file
    // are in place before a window opens.
    SetLoadQueue(new KWLoadQueue());
    auto* file = new KWFile("DATA\\ONE.GEO");
    g_LoadQueue->m_Loaded.AddTail(&file->m_ListNode);
    const std::string view = "View[Files:3;FileSystem:6;ItemEnInfo:8;Sound:4;CpuHistograms:5;Windows:7;];";
    const struct {
        uint32_t view;
        std::string menus;
        bool files;
    } cases[] = {{3, view, true}, {5, view + "Reset:30000020;", false}};
    for (const auto& c : cases) {
        // The settings file is written and reloaded before the window is made. The flush at the
        // end of the loop lets the next case start with a new window that reads the new file.
        SettingsFileBuilder().Section("ResourceWnd").Unsigned("PCViewType", c.view).Write(settings.Path());
        ScopedSettingsFile::Reload();
        ResourceWnd* w = OpenResource();
        EXPECT_EQ(w->m_ViewType, c.view);
        EXPECT_EQ(Describe(w->m_pMenu, true), c.menus) << c.view;
        // The file's section is named by the last component of its path, and it must be in the
        // tree for the Files view alone.
        EXPECT_EQ(w->m_pTree->FindNode("ONE.GEO", 0) != 0, c.files) << c.view;
        Flush(true);
    }
    g_LoadQueue->m_Loaded.Remove(&file->m_ListNode);
    delete file;
    DestroyLoadQueue();
}

TEST_F(ToolWnd, OutOfRangeSettingsReadAsDefaults)
{
    // Each stored value beyond either end of its range reads as its default; values at
    // the ends are kept.
    const struct {
        uint32_t view, size, scale;
        uint32_t wantView, wantSize, wantScale;
    } cases[] = {
        {9, 8, 0, 1, 64, 1},
        {0, 16, 5, 1, 16, 1},
        {8, 1, 4, 8, 1, 4},
        {1, 4, 1, 1, 4, 1},
        {2, 2, 2, 2, 64, 2},
    };
    for (const auto& c : cases) {
        SettingsFileBuilder()
            .Section("ResourceWnd")
            .Unsigned("PCViewType", c.view)
            .Unsigned("PCMEMSize", c.size)
            .Unsigned("PCMEMScale", c.scale)
            .Write(settings.Path());
        ScopedSettingsFile::Reload();
        ResourceWnd* w = OpenResource();
        EXPECT_EQ(w->m_ViewType, c.wantView) << c.view;
        EXPECT_EQ(w->m_MemSize, c.wantSize) << c.size;
        EXPECT_EQ(w->m_DrawScale, c.wantScale) << c.scale;
        Flush(true);
    }
}

TEST_F(ToolWnd, HeapViewTextCountersAndHoveredBlock)
{
    ResourceWnd* w = OpenResource();
    w->OnMenuCommand(0x30000013);
    KWHeap& heap = Heap();
    auto* block = static_cast<uint8_t*>(heap.Alloc(64, 0));
    ASSERT_NE(block, nullptr);
    // Fills the first 32 bytes, the part the inspector prints, with letters. Byte 0 is 0xC1, which
    // is 'A' with the top bit set, and byte 5 becomes the control code 3, so the text line has to
    // mask one and replace the other with a dot.
    for (int i = 0; i < 64; ++i) block[i] = uint8_t(i < 32 ? (i == 0 ? 0xC1 : 'A' + i % 26) : 0);
    block[5] = 3;
    void* deferred = heap.Alloc(32, 0);
    // Leaves one block waiting for its deferred free. It adds to the deferred count and still
    // counts as allocated.
    heap.FreeDeferred(deferred, 5, 0);
    void* freed = heap.Alloc(48, 0);
    heap.Free(Header(freed));

    // Counts the blocks separately with the heap walker, so CountHeap is checked against something
    // other than itself.
    uint32_t freeBytes = 0, used = 0;
    for (const HeapBlockInfo& b : HeapBlocks(heap)) {
        if (b.free) freeBytes += b.size;
        else ++used;
    }
    const ResourceWnd::HeapCounters c = ResourceWnd::CountHeap(heap);
    EXPECT_EQ(c.freeBytes, freeBytes);
    EXPECT_EQ(c.alloc, used);
    EXPECT_EQ(c.deferred, 1u);
    EXPECT_EQ(c.cached, 0u);
    EXPECT_EQ(c.largestFree, heap.GetLargestFreeBlock());

    // Point at the block's first cell: map origin 132 across, 36 down (the window has a
    // menu), cells of 4 pixels for 64 * 32 bytes each. Use Size 1 so each cell is 32 bytes.
    w->OnMenuCommand(0x30000000);
    const uint32_t offset = uint32_t(reinterpret_cast<uint8_t*>(Header(block)) - reinterpret_cast<uint8_t*>(heap.m_pFirst));
    // A width of 620 gives (620 - 140) / 4 = 120 cells per row. Cell 250, for example, would be
    // row 2, column 10: the scroll becomes 2 and the mouse goes to 132 + 40 + 1 across.
    const int32_t perRow = (w->m_Rect[2] - 140) / 4;
    const uint32_t cell = offset / 32;
    // Scrolling to the block's own row puts it in the top row of the map, so the mouse needs no
    // vertical offset beyond the map's origin. This has to follow the size command, which rescales
    // the scroll.
    w->m_Scroll = float(cell / uint32_t(perRow));
    mouse.x = w->m_ScreenRect[0] + 132 + int32_t(cell % uint32_t(perRow)) * 4 + 1;
    mouse.y = w->m_ScreenRect[1] + 36 + 1;
    ASSERT_EQ(w->BlockAt(heap, mouse.x, mouse.y), Header(block));
    w->Update();
    // The counters are taken again after the update, so the expected text matches the heap as it
    // is drawn.
    const ResourceWnd::HeapCounters now = ResourceWnd::CountHeap(heap);
    w->OnDraw();
    char expect[256];
    std::snprintf(expect, sizeof expect, " Heap 3 :: %s\n\n Heap Size\n %d\n\n Free\n %d\n[%d]\n\n Alloc\n %d\n\n DAlloc\n 1\n\n Cached\n 0\n",
                  heap.m_Name, int(heap.m_Size), int(now.freeBytes), int(now.largestFree), int(now.alloc));
    EXPECT_EQ(Rows(w, 1, 17), expect);
    // The inspector starts 16 rows above the bottom of the window, but not above row 18, which
    // keeps it clear of the counters ending at row 17. A height of 432 gives 36 rows, so it starts
    // at row 20.
    const uint32_t r = uint32_t(w->m_Rect[3] / 12 - 16 > 18 ? w->m_Rect[3] / 12 - 16 : 18);
    char addr[16];
    // The address shown is that of the caller's memory, not of the block header, cut to its low 32
    // bits.
    std::snprintf(addr, sizeof addr, " %8.8x", unsigned(reinterpret_cast<uintptr_t>(block)));
    EXPECT_EQ(Rows(w, r, r + 9), std::string(" Addr\n") + addr + "\n Size\n 00000040\n Alignment\n default\n Flags\n 00000000\n\n\n");
    std::string words[2], chars = " ";
    // The first 32 bytes are shown as eight 32-bit words in the machine's byte order, four to a
    // row.
    for (int i = 0; i < 8; ++i) {
        uint32_t v;
        std::memcpy(&v, block + i * 4, 4);
        char t[12];
        std::snprintf(t, sizeof t, " %8.8x", unsigned(v));
        words[i / 4] += t;
    }
    // The top bit is dropped before the test for printable characters, so 0xC1 shows as 'A', while
    // 3 and other values below 32 show as dots.
    for (int i = 0; i < 32; ++i) chars += char((block[i] & 0x7f) < 32 ? '.' : (block[i] & 0x7f));
    EXPECT_EQ(chars.substr(0, 7), " ABCDE.");
    EXPECT_EQ(Row(w, r + 10), words[0]);
    EXPECT_EQ(Row(w, r + 11), words[1]);
    EXPECT_EQ(Row(w, r + 12), chars);
    heap.Free(Header(block));
}

// Blocks tagged in groups 0 and 1 are cached; they and the deferred ones are still in use.
TEST_F(ToolWnd, HeapCountersCountBlocksTaggedZeroAndOneAsCached)
{
    KWHeap& heap = Heap();
    void* kept[2] = {heap.Alloc(32, 0), heap.Alloc(48, 0)};
    void* aged = heap.Alloc(64, 0);
    void* deferred = heap.Alloc(16, 0);
    ASSERT_TRUE(kept[0] && kept[1] && aged && deferred);
    // Two blocks go into group 0 here and one into group 1 below, which makes the expected cached
    // count 3. The deferred block is counted on its own and not as cached.
    for (void* p : kept) heap.Tag(Header(p), 0, 0, 0);
    heap.Tag(Header(aged), 1, 5, 5);
    heap.FreeDeferred(deferred, 5, 0);
    uint32_t used = 0;
    for (const HeapBlockInfo& b : HeapBlocks(heap))
        if (!b.free) ++used;
    const ResourceWnd::HeapCounters c = ResourceWnd::CountHeap(heap);
    EXPECT_EQ(c.cached, 3u);
    EXPECT_EQ(c.deferred, 1u);
    EXPECT_EQ(c.alloc, used);

    ResourceWnd* w = OpenResource();
    w->OnMenuCommand(0x30000013);
    w->Update();
    w->OnDraw();
    EXPECT_EQ(Rows(w, 13, 17), " DAlloc\n 1\n\n Cached\n 3\n");
    heap.FreeAllTagged();
}

TEST_F(ToolWnd, HistogramTextAndReset)
{
    // Both statistics are globals, so samples left by earlier code have to be cleared before exact
    // counts can be checked.
    g_FpsStatistic.Reset();
    g_FrameStatistic.Reset();
    for (int v : {5, 5, 1000}) g_FpsStatistic.AddSample(v);
    g_FrameStatistic.AddSample(5);
    ResourceWnd* w = OpenResource();
    w->OnMenuCommand(5);
    w->Update();
    w->OnDraw();
    // The CPU column comes from g_FpsStatistic, with three samples, and the GPU column from
    // g_FrameStatistic, with one.
    EXPECT_EQ(Row(w, 1), "           CPU (      3) / GPU (      1)");
    const int buckets = g_FpsStatistic.m_BucketCount;
    int32_t lo, hi, count, percent;
    g_FpsStatistic.GetBucket(buckets - 1, lo, hi, count, percent);
    char last[80];
    std::snprintf(last, sizeof last, "%4d <= N <= %4d : %3d%% / %3d%%", int(lo), int(hi), int(percent), 0);
    // Row 1 is the heading, the buckets follow from row 2, and the averages come right after them.
    // With 10 buckets the last would be row 11 and the averages row 12. The last bucket is written
    // with "<=" at its upper end where the first one has "< ", and the single GPU sample of 5 lies
    // outside it, hence 0%.
    EXPECT_EQ(Row(w, uint32_t(1 + buckets)), last);
    g_FpsStatistic.GetBucket(0, lo, hi, count, percent);
    EXPECT_NE(Row(w, 2).find("<= N <  "), std::string::npos);
    char averages[80];
    std::snprintf(averages, sizeof averages, "Averages : CPU=%3.1f GPU=%3.1f", double(g_FpsStatistic.GetAverage()),
                  double(g_FrameStatistic.GetAverage()));
    EXPECT_EQ(Row(w, uint32_t(2 + buckets)), averages);
    w->OnMenuCommand(0x30000020);
    EXPECT_EQ(g_FpsStatistic.m_SampleCount, 0);
    EXPECT_EQ(g_FrameStatistic.m_SampleCount, 0);
}

TEST_F(ToolWnd, WindowsViewDropsAClosedWindowNextFrame)
{
    ResourceWnd* w = OpenResource();
    auto* other = new KWWnd;
    other->SetRectValues(1, 2, 30, 40);
    other->m_Effects = 0x00a5005a;
    other->m_Origin[0] = 1.5f;
    other->m_Origin[1] = -2.25f;
    display.AddWindow(other);
    w->OnMenuCommand(7);
    w->Update();
    char name[20];
    // A window's section is named after its address, cut to 32 bits, so the test can work out the
    // name to look for.
    std::snprintf(name, sizeof name, "Wnd 0x%8.8x", unsigned(reinterpret_cast<uintptr_t>(other)));
    const uint32_t s = w->m_pTree->FindNode(name, 0);
    ASSERT_NE(s, 0u);
    const uint32_t rect = w->m_pTree->FindItemInSection("m_Rect", s);
    ASSERT_NE(rect, 0u);
    EXPECT_STREQ(w->m_pTree->GetText(rect), "1,2,30,40");
    // Each window's section holds its fields in this order, every leaf with its name shown.
    std::string leaves;
    // Writes a leaf as its name, "+" if the name is shown or "-" if not, then "=" and its text.
    // One string thus checks order, flags and values together.
    for (KWWatchItem* it = w->m_pTree->Section(s).m_pFirstItem; it; it = it->m_pNext)
        leaves += std::string(it->m_Name) + ((it->m_User & KWInfoTree::kShowName) ? "+" : "-") + "=" +
                  w->m_pTree->GetText(w->m_pTree->IndexOf(it)) + ";";
    EXPECT_EQ(leaves,
              "m_Name+=;m_Parent+=0x00000000;m_Flags+=0x00000000;m_Effects+=0x00a5005a;m_pMenu+=0x00000000;"
              "m_Origin+= 1.50,-2.25;m_Rect+=1,2,30,40;m_SprClipRect+=1,2,30,40;");
    display.CloseWindow(other);
    // Deletes the window that was just closed. The next Update must then rebuild the list without
    // it, while the resource window still lists itself.
    Flush(false);
    w->Update();
    EXPECT_EQ(w->m_pTree->FindNode(name, 0), 0u);
    std::snprintf(name, sizeof name, "Wnd 0x%8.8x", unsigned(reinterpret_cast<uintptr_t>(w)));
    EXPECT_NE(w->m_pTree->FindNode(name, 0), 0u);
}

TEST_F(ToolWnd, ItemEnvironmentViewText)
{
    ResourceWnd* w = OpenResource();
    w->OnMenuCommand(ResourceWnd::kItemEnv);
    // A program always has its game world; a tool's environment is current while it lives.
    auto* env = new TestSupport::TestItemEnv;
    ASSERT_NE(env->CreateView(0), nullptr);
    w->Update();
    w->OnDraw();
    EXPECT_EQ(Rows(w, 1, 5), "Num Loaded Maps 0\n\nNum Active Views 1\n[ItemEnvView 0]\n\n");

    // A view lists each map it saw once, with the first zone seen in it.
    KWItemEnvView* view = env->GetView(0);
    // The high byte of a code is the map and the low byte the zone, so 0x0105 is map 1, zone 5.
    // The third code, 0x0007, is map 0 again and gets no line of its own; map 0 keeps zone 2 from
    // the first code.
    KWMapZoneState zones[3];
    zones[0].m_Code = 0x0002;
    zones[1].m_Code = 0x0105;
    zones[2].m_Code = 0x0007;
    for (KWMapZoneState& z : zones) view->m_PortalZones.Add(&z);
    w->Update();
    w->OnDraw();
    EXPECT_EQ(Rows(w, 4, 7), "[ItemEnvView 0]\n MapOn   0   2 ''\n MapOn   1   5 ''\n\n");
    // The zones are local variables whose addresses were handed to the view, so its list is
    // emptied before the environment is deleted.
    view->m_PortalZones.SetCount(0);
    delete env;
}

// A loaded map is listed by the last component of its file's path, either separator.
TEST_F(ToolWnd, ItemEnvironmentViewListsALoadedMapAndNothingWithoutAnEnvironment)
{
    ResourceWnd* w = OpenResource();
    w->OnMenuCommand(ResourceWnd::kItemEnv);
    {
        // With no environment the rows stay blank, without even the "Num Loaded Maps" line.
        TestSupport::NoItemEnvScope none;
        w->Update();
        w->OnDraw();
        EXPECT_EQ(Rows(w, 1, 4), "\n\n\n\n");
    }
    TestSupport::MapFileFixture level(1, "DATA\\LEVELS/ONE\\LEVEL1.GEO");
    ASSERT_TRUE(level.Linked());
    auto* env = new TestSupport::TestItemEnv;
    ASSERT_NE(env->AddMap(level.File(), TestSupport::MapFileFixture::Code(0), nullptr), nullptr);
    w->Update();
    w->OnDraw();
    EXPECT_EQ(Rows(w, 1, 4), "Num Loaded Maps 1\n Map 0, LEVEL1.GEO 0x85000000\n\nNum Active Views 0\n");
    // The environment goes first, while the map file it was given still exists; `level` is
    // destroyed at the end of the test.
    delete env;
}

TEST_F(ToolWnd, FilesViewLabelsTheLoadedSubFilesOfAGeometryFile)
{
    TestSupport::GeoFileSet set;
    TestSupport::GeoFileBuilder b(0x01000040);
    // Sub-file codes in ascending order, as the table's search needs.
    b.AddPart(0x08000004);   // a plain section
    b.AddPart(0x08000005);   // not loaded
    b.AddPart(0x08020003);   // a group
    b.AddPart(0x23000001);   // a sub-zone
    set.Mount({{0x01000040, TestSupport::GeoFileSet::Bytes(b)}});
    KWGeoFile* file = LoadGeoFile(0x01000040, false, 0);
    ASSERT_TRUE(file && file->GetImage());
    // The parts are loaded in reverse of their table order, yet the leaves are expected in table
    // order. Numbers go to loaded parts alone: 0x08000005 is skipped, and the group after it is
    // sf1.
    for (HashCode part : {0x23000001u, 0x08020003u, 0x08000004u}) ASSERT_TRUE(file->GetImage()->LoadSubFile(part, false, 0));

    ResourceWnd* w = OpenResource();
    w->OnMenuCommand(ResourceWnd::kFiles);
    KWInfoTree& t = *w->m_pTree;
    const uint32_t s = t.FindNode("F01000040.GEO", 0);
    ASSERT_NE(s, 0u);
    std::string leaves;
    for (KWWatchItem* it = t.Section(s).m_pFirstItem; it; it = it->m_pNext)
        leaves += std::string(it->m_Name) + "=" + t.GetText(t.IndexOf(it)) + ";";
    char expected[256];
    // Sections and groups are labelled with their hash code name, and a sub-zone with its code in
    // hex.
    std::snprintf(expected, sizeof expected,
                  "path=F01000040.GEO;sf0= Section %s;sf1= Group %s;sf2= SubZone 0x23000001;",
                  GetHashCodeName(0x08000004), GetHashCodeName(0x08020003));
    EXPECT_EQ(leaves, expected);
    Flush(true);
    ReleaseGeoFileByHash(0x01000040, true);
}

TEST_F(ToolWnd, FilesViewListsLoadedQueuedAndIndexEntriesInNameOrder)
{
    SetLoadQueue(new KWLoadQueue());
    TestSupport::PackedIndexBuilder b;
    // The entries are added as C, A, B, so a view that merely kept this order would not pass the
    // check for name order.
    b.AddEntry("C.GEO", 0x01000300, 0, 30, {{300, 0}})
        .AddEntry("A.GEO", 0x01000100, 0, 10, {{100, 0}})
        .AddEntry("B.GEO", 0x01000200, 0, 20, {{200, 0}});
    auto* index = new KWPackedFileIndex();
    std::vector<uint8_t> bytes = b.Build();
    ASSERT_TRUE(index->Parse(bytes.data(), uint32_t(bytes.size()), "FILELIST.BIN"));
    g_LoadQueue->m_Indexes.Add(index);
    // Remembers the first entry before the view is built. The view sorts by name, and the check
    // below shows that the index itself was not reordered.
    const HashCode firstByHash = index->GetEntry(0).m_HashCode;
    // The first three files go on the loaded list, where the third repeats the path of the first,
    // and the fourth waits on the pending list.
    KWFile* files[] = {new KWFile("DATA\\LEVELS\\ONE.GEO"), new KWFile("DATA/LEVELS/TWO.GEO"),
                       new KWFile("DATA\\LEVELS\\ONE.GEO"), new KWFile("DATA\\WAIT.GEO")};
    for (int i = 0; i < 3; ++i) g_LoadQueue->m_Loaded.AddTail(&files[i]->m_ListNode);
    g_LoadQueue->m_Pending.AddTail(&files[3]->m_ListNode);

    ResourceWnd* w = OpenResource();
    w->OnMenuCommand(ResourceWnd::kFiles);
    KWInfoTree& t = *w->m_pTree;
    auto texts = [&t](uint32_t section) {
        std::string out;
        for (KWWatchItem* it = t.Section(section).m_pFirstItem; it; it = it->m_pNext)
            out += std::string(it->m_Name) + "=" + t.GetText(t.IndexOf(it)) + ";";
        return out;
    };
    const uint32_t loaded = t.FindNode("Loaded", 0);
    ASSERT_NE(loaded, 0u);
    std::string names;
    for (KWWatchSection* s = t.Section(loaded).m_pFirstChild; s; s = s->m_pNext) names += std::string(s->m_Name) + ";";
    EXPECT_EQ(names, "ONE.GEO;TWO.GEO;");  // the second load of ONE.GEO is listed once
    EXPECT_EQ(texts(t.FindNode("ONE.GEO", 0)), "path=DATA\\LEVELS\\ONE.GEO;");
    EXPECT_EQ(texts(t.FindNode("Queued", 0)), " 0:=DATA\\WAIT.GEO;");
    const uint32_t list = t.FindNode("FileList 0", 0);
    ASSERT_NE(list, 0u);
    const std::string entries = texts(list);
    EXPECT_NE(entries.find("FList0=~C330"), std::string::npos);
    // The "~C" sequences are part of the leaf names and have to match exactly.
    EXPECT_NE(entries.find("~C033File0~C33=A.GEO;~C033File1~C33=B.GEO;~C033File2~C33=C.GEO;"), std::string::npos)
        << entries;
    // The mounted index keeps its own order and lookups.
    EXPECT_EQ(index->GetEntry(0).m_HashCode, firstByHash);
    EXPECT_NE(index->FindByName("B.GEO"), nullptr);

    // Leaving the view empties the tree.
    w->OnMenuCommand(ResourceWnd::kHistograms);
    EXPECT_EQ(t.FindNode("Loaded", 0), 0u);
    // The files belong to the test, so they are taken off the queue's lists before they are
    // deleted, and the queue is destroyed last.
    for (int i = 0; i < 3; ++i) g_LoadQueue->m_Loaded.Remove(&files[i]->m_ListNode);
    g_LoadQueue->m_Pending.Remove(&files[3]->m_ListNode);
    for (KWFile* f : files) delete f;
    DestroyLoadQueue();
}

}  // namespace
