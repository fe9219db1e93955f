/*
 * Tracks the current game view through a static pointer, holds its pause state and rectangle, and
 * opens a tool window for menu commands 7 to 9.
 */
#include "Code/Game/XGameView.h"

#include "Code/Game/XStandInLog.h"
#include "Kordwell/pc/PCNuStatsWnd.h"
#include "Kordwell/pc/PCWatchWnd.h"
#include "Kordwell/pc/ResourceWnd.h"
#include "Kordwell/render/KWDisplay.h"

#include <new>

XGameView* XGameView::s_pCurrent = nullptr;

XGameView::XGameView() { s_pCurrent = this; }

XGameView::~XGameView()
{
    // A view created later has taken over the pointer, and destroying an older one must not clear
    // it.
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

void XGameView::SetPaused(bool paused)
{
    // A repeated request returns before the note, so only real changes are recorded.
    if (m_Paused == uint8_t(paused)) return;
    XStandInLog::Note("ViewPaused", paused);
    m_Paused = paused ? 1 : 0;
}

void XGameView::SetRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_Rect[0] = x;
    m_Rect[1] = y;
    m_Rect[2] = width;
    m_Rect[3] = height;
}

bool XGameView::OnDeveloperMenuCommand(int32_t command)
{
    if (command < 7 || command > 9) return false;
    KWWnd* window = nullptr;
    // With the heap exhausted nothing opens (engine allocations throw when they fail).
    try {
        if (command == 7) {
            auto* resource = new PCResourceWnd;
            // Replaces the top byte and keeps the colour: 0xFF102030 becomes 0x50102030.
            resource->m_ClearColour = (resource->m_ClearColour & 0x00FFFFFFu) | 0x50000000u;
            window = resource;
        } else if (command == 8) {
            window = new PCWatchWnd;
        } else {
            window = new PCNuStatsWnd;
        }
    } catch (const std::bad_alloc&) {
        // Still true, because the command was recognised even though no window opened.
        return true;
    }
    // Without a display nothing takes the window over, so it is deleted here.
    if (g_Display)
        g_Display->AddWindow(window);
    else
        delete window;
    return true;
}
