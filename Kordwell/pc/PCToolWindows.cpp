/*
 * Creates one of the tool windows, adjusts its background and hands it to the display, reporting
 * failure as null.
 */
#include "Kordwell/pc/PCToolWindows.h"

#include "Kordwell/pc/PCNuStatsWnd.h"
#include "Kordwell/pc/PCWatchWnd.h"
#include "Kordwell/pc/ResourceWnd.h"
#include "Kordwell/render/KWDisplay.h"

#include <new>

namespace PCToolWindows {

KWWnd* Open(Kind kind, int32_t clearAlpha)
{
    // Checked before anything is allocated, so a missing display leaves no window without an
    // owner.
    if (!g_Display) return nullptr;
    KWWnd* window = nullptr;
    // Engine allocations throw when the heap is exhausted: then the window is missing.
    try {
        switch (kind) {
        case kResource: window = new PCResourceWnd; break;
        case kWatch: window = new PCWatchWnd; break;
        case kStatistics: window = new PCNuStatsWnd; break;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!window) return nullptr;
    // Replaces the top byte and keeps the colour: 0x60101010 with an alpha of 0x80 becomes
    // 0x80101010.
    if (clearAlpha >= 0)
        window->m_ClearColour = (window->m_ClearColour & 0x00ffffffu) | (uint32_t(clearAlpha & 0xff) << 24);
    g_Display->AddWindow(window);
    return window;
}

}  // namespace PCToolWindows
