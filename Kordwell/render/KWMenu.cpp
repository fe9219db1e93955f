/*
 * Builds menus as trees of pooled items and ties each open menu to one window. An item owns its
 * sub-menu, so removing the item deletes the whole branch below it. The menu and its window point
 * at each other, and both ways of closing cut the two links before the window is given up: Close
 * hands a popup to the display to delete later and respects the pin, while DeleteWindow ignores
 * the pin and is for a menu that is going away.
 */
#include "Kordwell/render/KWMenu.h"

#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWObjectPool.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMenuWnd.h"

#include <new>

namespace {

// The process-wide item pool: blocks of 16 items, each followed by its free stack.
KWObjectPool s_ItemPool KW_STATIC_ORDER(KW_PRIO_ENGINE_POOLS)(16, (sizeof(KWMenuItem) + 7) & ~size_t(7));

}  // namespace

int KWMenu::PoolBlockCount() { return s_ItemPool.GetBlockCount(); }

KWMenu::~KWMenu()
{
    // The window goes first: it may hold an open sub-menu that belongs to one of the items
    // RemoveAll deletes.
    DeleteWindow();
    RemoveAll();
}

KWMenuItem* KWMenu::NewItem(const char* text, int32_t id)
{
    void* slot = s_ItemPool.Allocate();
    if (!slot) return nullptr;
    auto* item = new (slot) KWMenuItem{};
    // The loops that count rows or positions skip items whose m_pData is null, so this is what
    // makes the item count as a row.
    item->m_pData = item;
    item->m_Text = text;
    item->m_Id = id;
    item->m_pSubMenu = nullptr;
    m_Items.AddTail(&item->m_Node);
    return item;
}

void KWMenu::ReleaseItem(KWMenuItem* item)
{
    // The item was built by placement new in a pool slot, so its destructor is called by hand and
    // the slot returned. Deleting the sub-menu releases its own items in the same way, level by
    // level.
    delete item->m_pSubMenu;
    item->~KWMenuItem();
    s_ItemPool.Release(item);
}

void KWMenu::AddItem(const char* text, int32_t id) { NewItem(text, id); }

KWMenu* KWMenu::AddSubMenu(const char* text, int32_t id)
{
    KWMenuItem* item = NewItem(text, id);
    if (!item) return nullptr;
    item->m_pSubMenu = new KWMenu;
    // A new KWMenu starts as a bar; without this the sub-menu would open as a strip across its
    // owner.
    item->m_pSubMenu->m_IsBar = 0;
    return item->m_pSubMenu;
}

bool KWMenu::RemoveItem(int32_t id, bool searchSubMenus)
{
    for (KWListNode* n = m_Items.m_pFirst; n; n = n->m_pNext) {
        KWMenuItem* item = KWMenuItem::FromNode(n);
        if (item->m_Id == id) {
            // The node lies inside the item, so it is unlinked before the slot is released, and
            // the loop must not touch n afterwards.
            m_Items.Remove(n);
            ReleaseItem(item);
            return true;
        }
        if (searchSubMenus && item->m_pSubMenu && item->m_pSubMenu->RemoveItem(id, true)) return true;
    }
    return false;
}

bool KWMenu::RemoveItemAt(int32_t position)
{
    int32_t i = 0;
    for (KWListNode* n = m_Items.m_pFirst; n; n = n->m_pNext) {
        KWMenuItem* item = KWMenuItem::FromNode(n);
        if (!item->m_pData) continue;
        if (i++ == position) {
            m_Items.Remove(n);
            ReleaseItem(item);
            return true;
        }
    }
    return false;
}

void KWMenu::RemoveAll()
{
    while (KWListNode* n = m_Items.RemoveHead()) ReleaseItem(KWMenuItem::FromNode(n));
}

int32_t KWMenu::CountRows(int32_t* widest) const
{
    int32_t rows = 0, wide = 0;
    for (KWListNode* n = m_Items.m_pFirst; n; n = n->m_pNext) {
        const KWMenuItem* item = KWMenuItem::FromNode(n);
        if (!item->m_pData) continue;
        ++rows;
        // "Open" with a sub-menu counts 4 + 1 = 5.
        const int32_t w = item->m_Text.Length() + (item->m_pSubMenu ? 1 : 0);
        if (w > wide) wide = w;
    }
    if (widest) *widest = wide;
    return rows;
}

void KWMenu::Open(KWWnd* owner, int32_t x, int32_t y)
{
    if (m_pWnd) {
        // Close leaves m_pWnd set when the menu is pinned, which is how the next line tells that
        // the old window stays.
        Close();
        if (m_pWnd) return;  // pinned
    }
    if (!owner || !g_Display) return;
    m_pOwner = owner;
    auto* wnd = new KWMenuWnd(this);
    wnd->m_Flags = KWMenuWnd::kFlags;
    wnd->m_ClearColour = 0x7f202020;
    m_pWnd = wnd;
    if (m_IsBar) {
        wnd->SetRectValues(0, 0, owner->m_Rect[2], 12);
        owner->AddChild(wnd);
        wnd->UpdateScreenRects();
        return;
    }
    const int32_t width = wnd->m_Width, displayW = g_Display->m_Mode.screenWidth,
                  displayH = g_Display->m_Mode.screenHeight;
    int32_t height = wnd->m_Height;
    if (x + width > displayW) x = displayW - width;
    // On a display 768 high the limit is 672. A popup of 60 rows needs 720, so it is cut to 672,
    // starts no lower than 48 and scrolls.
    if (height > displayH - 96) {
        y = y < 48 ? y : 48;
        height = displayH - 96;
        wnd->m_Scrolling = 1;
    } else if (y + height > displayH) {
        // A popup 120 high asked for at y = 700 on a 768 display moves up to 648.
        y = displayH - height;
    }
    wnd->SetRectValues(x, y, width, height);
    g_Display->AddWindow(wnd);
}

void KWMenu::Close()
{
    KWMenuWnd* wnd = m_pWnd;
    if (!wnd) return;
    // Comes before the pin check, so a pinned menu still loses its open sub-menu.
    wnd->CloseSubMenu();
    if (m_Pinned) return;
    m_pWnd = nullptr;
    // The window may outlive the menu until the display deletes it: it keeps nothing
    // of the menu.
    wnd->m_pMenu = nullptr;
    if (m_IsBar) {
        if (wnd->m_pParent) wnd->m_pParent->DestroyChild(wnd);
        else delete wnd;
        return;
    }
    if (g_Display) {
        // Hands the popup role back to the popup this one was opened over.
        if (g_Display->m_pPopupWnd == wnd) g_Display->m_pPopupWnd = wnd->m_pParentPopup;
        g_Display->CloseWindow(wnd);
    }
}

void KWMenu::DeleteWindow()
{
    KWMenuWnd* wnd = m_pWnd;
    if (!wnd) return;
    wnd->CloseSubMenu();
    m_pWnd = nullptr;
    wnd->m_pMenu = nullptr;
    if (wnd->m_pParent) {
        wnd->m_pParent->DestroyChild(wnd);
        return;
    }
    if (g_Display) {
        if (g_Display->m_pPopupWnd == wnd) g_Display->m_pPopupWnd = wnd->m_pParentPopup;
        g_Display->CloseWindow(wnd);
        // The window is deleted right here, so it must not stay linked in the display's list.
        g_Display->m_Windows.Remove(&wnd->m_ListNode);
    }
    delete wnd;
}
