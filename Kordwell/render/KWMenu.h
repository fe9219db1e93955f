#pragma once
// KWMenu: the engine's popup menu, a list of items {text, command id, optional
// sub-menu} owned by a window. A menu bar shows as a one-row child window across the
// top of its owner, a popup as a top-level window of the display; the open menu's
// window (KWMenuWnd) tracks the mouse, opens sub-menus and sends the chosen command to
// the owner's OnMenuCommand. Items come from one pool of 16-item blocks.
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

#include <cstdint>

class KWWnd;
class KWMenuWnd;
class KWMenu;

struct KWMenuItem {
    KWListNode m_Node;
    void* m_pData;  // the item itself
    KWString m_Text;
    int32_t m_Id;
    KWMenu* m_pSubMenu;

    static KWMenuItem* FromNode(KWListNode* n) { return reinterpret_cast<KWMenuItem*>(n); }
};

class KWMenu : public KWObject {
public:
    KWMenu() = default;
    virtual ~KWMenu();
    KWMenu(const KWMenu&) = delete;
    KWMenu& operator=(const KWMenu&) = delete;

    void AddItem(const char* text, int32_t id);
    // Appends an item with a new empty popup sub-menu and returns the sub-menu (null
    // when memory runs out).
    KWMenu* AddSubMenu(const char* text, int32_t id);
    // Removes the first item with the id (searching sub-menus depth first when asked).
    bool RemoveItem(int32_t id, bool searchSubMenus);
    // Unlinks the item at a position counted among items with data.
    bool RemoveItemAt(int32_t position);
    void RemoveAll();

    // Opens the menu's window for the owner at (x, y) (popups; display coordinates).
    void Open(KWWnd* owner, int32_t x, int32_t y);
    void Close();

    bool IsOpen() const { return m_pWnd != nullptr; }
    bool IsMenuBar() const { return m_IsBar != 0; }
    // Items with data, and the widest text in characters (+1 for a sub-menu marker).
    int32_t CountRows(int32_t* widest) const;

    // The item pool's blocks (for tests and diagnostics).
    static int PoolBlockCount();

    uint8_t m_IsBar = 1;
    KWList m_Items;
    KWWnd* m_pOwner = nullptr;
    KWMenuWnd* m_pWnd = nullptr;
    uint8_t m_CloseButton = 0;
    uint8_t m_PinToggle = 0;
    uint8_t m_Pinned = 0;

private:
    KWMenuItem* NewItem(const char* text, int32_t id);
    static void ReleaseItem(KWMenuItem* item);
    // Closes the window and unlinks it from its owner or the display, deleting it now.
    void DeleteWindow();
};
