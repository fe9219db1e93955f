/*
 * Loads and stores the rectangle of a developer tool window in its settings section, and turns the
 * pointer into screen points, text cells and presses. PressedCell decides what a press means: it
 * takes the point from PointerScreen, tests it with OnCloseBox and hands what is left to
 * PointerCell. The cell arithmetic rests on a grid of 12 by 12 pixels.
 */
#include "Kordwell/pc/PCToolPlacement.h"

#include "Kordwell/app/KWApp.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWWnd.h"

namespace PCToolPlacement {

void ReadRect(const char* name, int32_t rect[4])
{
    KWSettingsSection section(name);
    int32_t stored[4];
    static const char* const keys[4] = {"X", "Y", "W", "H"};
    // The caller's rectangle supplies the default for a missing key. A negative X such as -5
    // survives the trip through the unsigned value and comes back as -5.
    for (int i = 0; i < 4; ++i) stored[i] = int32_t(section.GetUnsigned(keys[i], uint32_t(rect[i])));
    if (stored[2] < 12 || stored[2] > 4096 || stored[3] < 12 || stored[3] > 4096) return;
    for (int i = 0; i < 4; ++i) rect[i] = stored[i];
}

void WriteRect(const char* name, const KWWnd& window, int32_t startRow)
{
    KWSettingsSection section(name);
    section.SetUnsigned("X", uint32_t(window.m_Rect[0]));
    section.SetUnsigned("Y", uint32_t(window.m_Rect[1]));
    section.SetUnsigned("W", uint32_t(window.m_Rect[2]));
    section.SetUnsigned("H", uint32_t(window.m_Rect[3]));
    if (startRow >= 0) section.SetUnsigned("StartRow", uint32_t(startRow));
}

bool PointerScreen(int32_t* x, int32_t* y)
{
    if (!g_MousePos) return false;
    *x = g_MousePos->x + (g_Display ? g_Display->m_OriginX : 0);
    *y = g_MousePos->y + (g_Display ? g_Display->m_OriginY : 0);
    return true;
}

bool PointerCell(const KWWnd& window, int32_t* column, int32_t* row, int32_t* yInCell)
{
    int32_t x, y;
    if (!PointerScreen(&x, &y)) return false;
    const int32_t dx = x - window.m_ScreenRect[0], dy = y - window.m_ScreenRect[1];
    *column = dx / 12;
    *row = dy / 12;
    // With dy = 31 the row is 2 and 7 pixels remain inside the cell.
    if (yInCell) *yInCell = dy - *row * 12;
    return true;
}

bool OnCloseBox(const KWWnd& window, int32_t x, int32_t y)
{
    const int32_t right = window.m_ScreenRect[0] + int32_t(window.m_Columns) * 12;
    const int32_t top = window.m_ScreenRect[1];
    // For 40 columns starting at x = 100, right is 580 and the box spans x 562 to 585.
    return x >= right - 18 && x <= right + 5 && y >= top && y < top + 12;
}

bool PressedCell(KWWnd& window, uint32_t buttons, bool& scrollUp, bool& scrollDown, int32_t* column, int32_t* row,
                 int32_t* yInCell)
{
    if (buttons == 32) {
        scrollUp = true;
        return false;
    }
    if (buttons == 64) {
        scrollDown = true;
        return false;
    }
    if (buttons != 1) return false;
    int32_t x, y;
    if (!PointerScreen(&x, &y)) return false;
    if (OnCloseBox(window, x, y)) {
        window.OnClose();
        // False keeps the caller from using a window that has just been closed.
        return false;
    }
    PointerCell(window, column, row, yInCell);
    return true;
}

}  // namespace PCToolPlacement
