// Menus: popup sizes and placement, scrolling, the rows printed into the grid with
// their glyphs, hover opening, clicks (commands, closing up the popup chain), the
// right button, the pointer feed of the display, and deleting open menus.
#include "Kordwell/app/KWApp.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/render/KWMenuWnd.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Owner : KWWnd {
    std::vector<int32_t> commands;
    bool OnMenuCommand(int32_t id) override
    {
        commands.push_back(id);
        return true;
    }
};

struct Keys : KWKeyboard {
    uint32_t pressed = 0;
    bool Init() override { return true; }
    void Read() override {}
    bool IsPresent() override { return true; }
    bool IsKeyPressed(uint32_t key) const override { return key == pressed; }
};

class MenuFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = new Owner;
        owner->SetRectValues(0, 0, 640, 480);
        display.AddWindow(owner);
    }
    void TearDown() override
    {
        delete menu;
        Flush();
        display.m_Windows.Remove(&owner->m_ListNode);
        delete owner;
        g_Keyboard = nullptr;
    }
    // Deletes the windows the display was asked to close.
    void Flush() { display.DeletePendingWindows(); }
    KWMenu* Popup(int rows, int withSub = -1)
    {
        menu = new KWMenu;
        menu->m_IsBar = 0;
        for (int i = 0; i < rows; ++i) {
            const std::string text = "Item" + std::to_string(i);
            if (i == withSub)
                menu->AddSubMenu(text.c_str(), 100 + i)->AddItem("Inner", 200);
            else
                menu->AddItem(text.c_str(), 100 + i);
        }
        return menu;
    }
    void Point(int32_t x, int32_t y) { display.OnPointerMove(x, y); }
    uint8_t Cell(KWWnd* w, uint32_t col, uint32_t row) { return uint8_t(w->m_pText[row * w->m_Columns + col]); }

    StubDisplay display;
    KWMousePos mouse = {0, 0};
    Owner* owner = nullptr;
    KWMenu* menu = nullptr;
    TestSupport::ScopedScreen screen{display, &mouse};
};

}  // namespace

TEST_F(MenuFixture, APopupIsSizedByItsRowsAndKeptOnScreen)
{
    menu = new KWMenu;
    menu->m_IsBar = 0;
    for (int i = 0; i < 10; ++i) {
        const std::string text = "Eightch" + std::to_string(i);
        if (i == 3)
            menu->AddSubMenu(text.c_str(), i);
        else
            menu->AddItem(text.substr(0, size_t(4 + i % 4)).c_str(), i);
    }
    menu->Open(owner, 600, 400);
    KWMenuWnd* w = menu->m_pWnd;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_Rect[2], 132);  // (8 + 1) x 12 + 24
    EXPECT_EQ(w->m_Rect[3], 120);
    EXPECT_EQ(w->m_Rect[0], 640 - 132);
    EXPECT_EQ(w->m_Rect[1], 480 - 120);
    EXPECT_EQ(w->m_Flags, KWMenuWnd::kFlags);
    EXPECT_EQ(display.m_pPopupWnd, w);
    EXPECT_FALSE(w->m_Scrolling);
}

TEST_F(MenuFixture, ATallPopupScrollsWithMarkers)
{
    Popup(40);
    menu->Open(owner, 10, 200);
    KWMenuWnd* w = menu->m_pWnd;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_Rect[1], 48);
    EXPECT_EQ(w->m_Rect[3], 480 - 96);
    EXPECT_TRUE(w->m_Scrolling);
    w->OnUpdate();
    EXPECT_EQ(Cell(w, 1, 0), 135);
    EXPECT_EQ(Cell(w, w->m_Columns - 2u, 0), 135);
    EXPECT_EQ(Cell(w, 1, w->m_Rows - 1u), 134);
    EXPECT_EQ(Cell(w, w->m_Columns - 2u, w->m_Rows - 1u), 134);
    char row[64];
    w->RowText(1, row, sizeof row);
    EXPECT_STREQ(row, " Item0");
    // Rows beyond the window get empty rectangles.
    EXPECT_EQ(w->m_RowRects[39].w, 0);
    // Wheel and keys scroll by five rows, within 0 .. rows - grid rows + 2.
    w->OnMouseDown(64);
    EXPECT_EQ(w->m_FirstRow, 5u);
    w->OnMouseDown(32);
    w->OnMouseDown(32);
    EXPECT_EQ(w->m_FirstRow, 0u);
    Keys keys;
    g_Keyboard = &keys;
    keys.pressed = KWMenuWnd::kKeyScrollDown;
    for (int i = 0; i < 10; ++i) w->OnUpdate();
    EXPECT_EQ(w->m_FirstRow, 40u - w->m_Rows + 2u);
    w->ClearText();
    w->OnUpdate();
    w->RowText(1, row, sizeof row);
    EXPECT_EQ(std::string(row), " Item" + std::to_string(w->m_FirstRow));
    // Page Up pressed once goes back five rows.
    const uint32_t bottom = w->m_FirstRow;
    keys.pressed = KWMenuWnd::kKeyScrollUp;
    w->OnUpdate();
    EXPECT_EQ(w->m_FirstRow, bottom - 5u);
}

TEST_F(MenuFixture, HoverOpensASubMenuFromThe13thFrame)
{
    Popup(4, 2);
    menu->Open(owner, 100, 100);
    KWMenuWnd* w = menu->m_pWnd;
    Point(110, 100 + 2 * 12 + 3);
    for (int frame = 1; frame <= 13; ++frame) {
        w->ClearText();
        const bool walkGoesOn = w->OnUpdate();
        EXPECT_EQ(w->m_pOpenSub != nullptr, frame >= 13) << frame;
        EXPECT_EQ(walkGoesOn, frame != 13) << frame;
    }
    EXPECT_EQ(Cell(w, w->m_Columns - 1u, 2), 133);
    KWMenu* sub = w->m_pOpenSub;
    ASSERT_TRUE(sub->IsOpen());
    EXPECT_EQ(sub->m_pWnd->m_Rect[0], 100 + w->m_Rect[2]);
    EXPECT_EQ(sub->m_pWnd->m_Rect[1], 124);
    EXPECT_EQ(sub->m_pWnd->m_pParentPopup, w);
    EXPECT_EQ(display.m_pPopupWnd, sub->m_pWnd);
    // The highlight is the hovered row; with the mouse over the sub-menu, still the row
    // of the open sub-menu's item. Drawing always lets the walk go on.
    EXPECT_TRUE(w->OnDraw());
    EXPECT_EQ(w->m_Highlight[1], 2 * 12);
    EXPECT_GT(w->m_Highlight[2], 0);
    const std::vector<int32_t> hovered(w->m_Highlight, w->m_Highlight + 4);
    Point(sub->m_pWnd->m_Rect[0] + 5, sub->m_pWnd->m_Rect[1] + 3);
    w->OnDraw();
    EXPECT_EQ(std::vector<int32_t>(w->m_Highlight, w->m_Highlight + 4), hovered);
    Point(110, 100 + 2 * 12 + 3);
    // Hovering a row without a sub-menu closes it.
    Point(110, 100 + 3);
    w->ClearText();
    EXPECT_FALSE(w->OnUpdate());
    EXPECT_FALSE(sub->IsOpen());
    EXPECT_EQ(display.m_pPopupWnd, w);
    // Resting there with nothing left to close changes nothing.
    w->ClearText();
    EXPECT_TRUE(w->OnUpdate());
}

TEST_F(MenuFixture, ClicksSendCommandsAndCloseUpTheChain)
{
    Popup(4, 2);
    menu->Open(owner, 100, 100);
    KWMenuWnd* w = menu->m_pWnd;
    Point(110, 100 + 2 * 12 + 3);
    for (int frame = 0; frame < 13; ++frame) w->OnUpdate();
    KWMenu* sub = w->m_pOpenSub;
    ASSERT_NE(sub, nullptr);
    // A click outside every menu window closes the inner popup, then the outer.
    Point(5, 5);
    display.OnPointerButton(1, true);
    EXPECT_FALSE(sub->IsOpen());
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_EQ(display.m_pPopupWnd, nullptr);
    Flush();
    // A click on a row sends its command; the menu that closes is the owner's own
    // (none here, so this one stays open).
    menu->Open(owner, 100, 100);
    menu->m_pWnd->OnUpdate();
    Point(110, 100 + 12 + 3);
    display.OnPointerButton(1, true);
    EXPECT_TRUE(menu->IsOpen());
    ASSERT_EQ(owner->commands, std::vector<int32_t>{101});
    owner->commands.clear();
    menu->Close();
    Flush();
    owner->m_pMenu = menu;
    menu->Open(owner, 100, 100);
    menu->m_pWnd->OnUpdate();
    display.OnPointerButton(1, true);
    EXPECT_FALSE(menu->IsOpen());
    ASSERT_EQ(owner->commands, std::vector<int32_t>{101});
    owner->m_pMenu = nullptr;
    Flush();
    // A right-button release anywhere closes the whole menu.
    menu->Open(owner, 100, 100);
    owner->m_pMenu = menu;
    display.OnPointerButton(2, false);
    EXPECT_FALSE(menu->IsOpen());
    owner->m_pMenu = nullptr;
}

TEST_F(MenuFixture, AMenuBarShowsItsButtonsAndTheirGlyphs)
{
    menu = new KWMenu;
    menu->AddItem("File", 1);
    menu->AddSubMenu("View", 2)->AddItem("Zoom", 3);
    menu->m_CloseButton = 1;
    menu->m_PinToggle = 1;
    owner->m_pMenu = menu;
    menu->Open(owner, 0, 0);
    KWMenuWnd* w = menu->m_pWnd;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pParent, owner);
    EXPECT_EQ(w->m_Rect[2], 640);
    EXPECT_EQ(w->m_Rect[3], 12);
    w->OnUpdate();
    char row[128];
    w->RowText(0, row, sizeof row);
    EXPECT_EQ(std::string(row).substr(0, 10), " File View");
    const uint32_t c = w->m_Columns;
    EXPECT_EQ(Cell(w, c - 4, 0), 127);
    EXPECT_EQ(Cell(w, c - 3, 0), 0x80);
    EXPECT_EQ(Cell(w, c - 2, 0), 127);
    EXPECT_EQ(Cell(w, c - 1, 0), 'X');
    EXPECT_EQ(w->m_RowRects[1].x, 6 + 60);
    EXPECT_EQ(w->m_RowRects[1].w, 60);
    // The pin toggle flips; a pinned menu keeps its window.
    Point(w->m_RowRects[2].x + 2, 2);
    w->OnMouseDown(1);
    EXPECT_EQ(menu->m_Pinned, 1);
    w->ClearText();
    w->OnUpdate();
    EXPECT_EQ(Cell(w, c - 3, 0), 0x81);
    menu->Close();
    EXPECT_TRUE(menu->IsOpen());
    menu->m_Pinned = 0;
    // A click on a bar row with a sub-menu opens it below the row.
    Point(w->m_RowRects[1].x + 2, 2);
    w->OnMouseDown(1);
    ASSERT_NE(w->m_pOpenSub, nullptr);
    EXPECT_EQ(w->m_pOpenSub->m_pWnd->m_Rect[1], 13);
    // The highlight (window coordinates): the open sub-menu's row while the mouse is
    // away from the bar; nothing while it is over the bar but off every row.
    using Band = std::vector<int32_t>;
    Point(300, 200);
    EXPECT_TRUE(w->OnDraw());
    EXPECT_EQ(Band(w->m_Highlight, w->m_Highlight + 4), (Band{66, 0, 60, 13}));
    Point(300, 2);
    EXPECT_TRUE(w->OnDraw());
    EXPECT_EQ(Band(w->m_Highlight, w->m_Highlight + 4), (Band{0, 0, 0, 0}));
    // Resting on a bar row without a sub-menu closes the open one.
    KWMenu* view = w->m_pOpenSub;
    Point(w->m_RowRects[0].x + 2, 2);
    for (int frame = 0; frame < 13; ++frame) {
        w->ClearText();
        w->OnUpdate();
    }
    EXPECT_EQ(w->m_pOpenSub, nullptr);
    EXPECT_FALSE(view->IsOpen());
    Flush();
    Point(w->m_RowRects[1].x + 2, 2);
    w->OnMouseDown(1);
    ASSERT_NE(w->m_pOpenSub, nullptr);
    // Deleting the open bar (as the owner's destructor does) closes its sub-menu and
    // takes its window out of the owner at once.
    owner->m_pMenu = nullptr;
    delete menu;
    menu = nullptr;
    EXPECT_TRUE(owner->m_Children.IsEmpty());
    Flush();
}

// A bar's rows and buttons are stored in screen coordinates: rows from x + 6, 13 high;
// the pin toggle (first) at x + (columns - 3) x 12 - 6 and the close button at
// x + (columns - 1) x 12 - 6, each 24 x 12. The owner here is a child at (24, 36), 480
// wide: 40 columns. A popup shows neither button whatever its flags.
TEST_F(MenuFixture, ABarsButtonsSitAtItsRightEndInScreenCoordinates)
{
    using Rect = KWMenuWnd::RowRect;
    auto same = [](const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    };
    auto* inner = new Owner;
    inner->SetRectValues(24, 36, 480, 240);
    owner->AddChild(inner);
    const Rect pin = {24 + 37 * 12 - 6, 36, 24, 12}, close = {24 + 39 * 12 - 6, 36, 24, 12};
    struct Case {
        uint8_t pin, close;
    } cases[] = {{1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        KWMenu* bar = new KWMenu;
        bar->AddItem("File", 1);
        bar->m_PinToggle = c.pin;
        bar->m_CloseButton = c.close;
        inner->m_pMenu = bar;
        bar->Open(inner, 0, 0);
        owner->UpdateScreenRects();
        KWMenuWnd* w = bar->m_pWnd;
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->m_Columns, 40);
        EXPECT_TRUE(w->OnUpdate());
        ASSERT_EQ(w->m_RowRects.GetCount(), 1 + c.pin + c.close);
        EXPECT_TRUE(same(w->m_RowRects[0], Rect{30, 36, 60, 13})) << int(c.pin) << int(c.close);
        if (c.pin) {
            EXPECT_TRUE(same(w->m_RowRects[1], pin)) << int(c.close);
        }
        if (c.close) {
            EXPECT_TRUE(same(w->m_RowRects[1 + c.pin], close)) << int(c.pin);
        }
        EXPECT_EQ(Cell(w, 36, 0), c.pin ? 127 : 0) << int(c.pin) << int(c.close);
        EXPECT_EQ(Cell(w, 38, 0), c.close ? 127 : 0) << int(c.pin) << int(c.close);
        if (c.pin && c.close) break;  // the bar stays for the click below
        inner->m_pMenu = nullptr;
        delete bar;
        Flush();
    }
    // A click on the close button's rectangle takes the owner away, bar and all.
    Point(close.x + 2, close.y + 2);
    display.OnPointerButton(1, true);
    EXPECT_TRUE(owner->m_Children.IsEmpty());
    // A popup with both flags prints only its rows and leaves the extra rectangles empty.
    Popup(3);
    menu->m_PinToggle = menu->m_CloseButton = 1;
    menu->Open(owner, 100, 100);
    KWMenuWnd* w = menu->m_pWnd;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->OnUpdate());
    char row[64];
    w->RowText(0, row, sizeof row);
    EXPECT_STREQ(row, " Item0");
    ASSERT_EQ(w->m_RowRects.GetCount(), 5);
    EXPECT_TRUE(same(w->m_RowRects[3], Rect{0, 0, 0, 0}));
    EXPECT_TRUE(same(w->m_RowRects[4], Rect{0, 0, 0, 0}));
}

TEST_F(MenuFixture, AMenuBarDeletedInsideItsOwnHookThroughThePointerFeed)
{
    // Each case deletes the bar window inside the hook the display called; the sanitizer
    // catches any later touch of it.
    menu = new KWMenu;
    menu->AddItem("File", 1);
    owner->m_pMenu = menu;
    auto openBar = [&] {
        menu->Open(owner, 0, 0);
        owner->UpdateScreenRects();
        ASSERT_NE(menu->m_pWnd, nullptr);
        menu->m_pWnd->OnUpdate();
    };
    // A command row closes the owner's bar, then the command reaches the owner.
    openBar();
    Point(menu->m_pWnd->m_RowRects[0].x + 2, 2);
    display.OnPointerButton(1, true);
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_TRUE(owner->m_Children.IsEmpty());
    EXPECT_EQ(owner->commands, std::vector<int32_t>{1});
    // A right-button release on the bar closes it.
    openBar();
    display.OnPointerButton(2, false);
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_TRUE(owner->m_Children.IsEmpty());
    owner->m_pMenu = nullptr;
    // The close button destroys the bar's owner (a child window), which deletes its
    // menu and the bar's window with it.
    auto* inner = new Owner;
    inner->SetRectValues(0, 0, 640, 480);
    owner->AddChild(inner);
    KWMenu* bar = new KWMenu;
    bar->AddItem("File", 1);
    bar->m_CloseButton = 1;
    inner->m_pMenu = bar;
    bar->Open(inner, 0, 0);
    owner->UpdateScreenRects();
    KWMenuWnd* w = bar->m_pWnd;
    ASSERT_NE(w, nullptr);
    w->OnUpdate();
    const auto& close = w->m_RowRects[int32_t(w->m_RowCount)];
    Point(close.x + 2, 2);
    display.OnPointerButton(1, true);
    EXPECT_TRUE(owner->m_Children.IsEmpty());
    EXPECT_EQ(display.m_pActiveWnd, nullptr);
    EXPECT_TRUE(owner->commands.size() == 1u);
}

TEST_F(MenuFixture, DeletingAnOpenPopupAndTheItemPool)
{
    const int blocks = KWMenu::PoolBlockCount();
    Popup(20, 1);
    EXPECT_EQ(KWMenu::PoolBlockCount(), blocks + 2);
    EXPECT_TRUE(menu->RemoveItem(200, true));  // inside the sub-menu
    EXPECT_FALSE(menu->RemoveItem(999, true));
    menu->Open(owner, 10, 10);
    KWMenuWnd* w = menu->m_pWnd;
    delete menu;
    menu = nullptr;
    for (KWListNode* n = display.m_Windows.m_pFirst; n; n = n->m_pNext) EXPECT_NE(KWWnd::FromListNode(n), w);
    EXPECT_EQ(display.m_pPopupWnd, nullptr);
    EXPECT_EQ(KWMenu::PoolBlockCount(), blocks);
}

TEST(MenuDisplay, ADisplayDeletedWithAPopupOpenClosesTheMenuFirst)
{
    // The owner window owns the menu; the popup is a top-level window of the display.
    // The display closes every open menu before deleting its windows, so the popup is
    // deleted once, by the display, and the owner's menu no longer names it.
    KWDisplay* const saved = g_Display;
    auto* display = new StubDisplay;
    g_Display = display;
    display->m_Mode.screenWidth = 640;
    display->m_Mode.screenHeight = 480;
    auto* owner = new Owner;
    owner->SetRectValues(0, 0, 640, 480);
    display->AddWindow(owner);
    auto* menu = new KWMenu;
    menu->m_IsBar = 0;
    menu->AddItem("One", 1);
    menu->AddItem("Two", 2);
    owner->m_pMenu = menu;
    menu->Open(owner, 10, 10);
    ASSERT_TRUE(menu->IsOpen());
    int windows = 0;
    for (KWListNode* n = display->m_Windows.m_pFirst; n; n = n->m_pNext) ++windows;
    ASSERT_EQ(windows, 2);
    delete display;
    EXPECT_EQ(g_Display, nullptr);
    g_Display = saved;
}
