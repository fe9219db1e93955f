#pragma once
// KWMenuWnd: the window of an open menu. It prints the rows into its text grid every
// update, opens a row's sub-menu after the pointer has rested on it (from the 13th
// frame after opening), scrolls popups taller than the screen, highlights the row
// under the pointer and sends a clicked row's command to the menu's owner.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class KWMenu;
struct KWMenuItem;

class KWMenuWnd : public KWViewWnd {
public:
    struct RowRect {
        int32_t x, y, w, h;
    };
    static constexpr uint32_t kFlags = 0x8000071e;
    static constexpr uint16_t kHoverFrames = 13;
    static constexpr uint8_t kGlyphSubMenu = 133, kGlyphScrollDown = 134, kGlyphScrollUp = 135, kGlyphButton = 127;
    // Keys that scroll a tall popup by five rows (pressed this frame): Page Up, Page Down.
    static constexpr uint32_t kKeyScrollUp = 75, kKeyScrollDown = 78;

    explicit KWMenuWnd(KWMenu* menu);
    ~KWMenuWnd() override;

    bool OnUpdate() override;
    bool OnDraw() override;
    void OnMouseDown(uint32_t buttons) override;
    void OnMouseUp(uint32_t buttons) override;
    void OnMouseMove(int32_t, int32_t) override {}

    // The popup's size from its rows.
    int32_t m_Width = 0, m_Height = 0;

    KWWnd* m_pPreviousActive = nullptr;
    KWMenuWnd* m_pParentPopup = nullptr;
    KWMenu* m_pMenu = nullptr;
    GrowableArray<RowRect> m_RowRects{0, 16};
    KWMenu* m_pOpenSub = nullptr;
    int32_t m_Highlight[4] = {};
    uint8_t m_Scrolling = 0;
    uint32_t m_FirstRow = 0;
    uint32_t m_RowCount = 0;
    uint16_t m_Hover = 0;

    // Closes the open sub-menu (when there is one).
    bool CloseSubMenu();

private:
    // A row was chosen: its sub-menu opens beside or below the row, or its command
    // goes to the owner. True when this window may have been deleted.
    bool ChooseRow(KWMenuItem* item, const RowRect& rect);
    void Scroll(int32_t rows);
    void ScreenMouse(int32_t* x, int32_t* y) const;
    static bool Inside(const RowRect& r, int32_t x, int32_t y)
    {
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    }
};
