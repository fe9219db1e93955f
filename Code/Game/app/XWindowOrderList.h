#pragma once
// The order of the game's top-level windows by depth: the game view, front end, pause
// and controller screens, fade and loading windows each have a depth, and whenever a
// depth changes the display's windows are brought to the front in depth order.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class KWWnd;

class XWindowOrderList {
public:
    struct Entry {
        KWWnd* m_pWindow;
        int32_t m_Depth;
    };

    // Updates the window's depth or appends it; returns its entry index (-1 for null).
    int SetWindowDepth(KWWnd* window, int32_t depth);
    // When dirty: stable sort by depth, drop windows no longer on the display, bring
    // the rest to the front in list order, except bottom-layer windows (the game view),
    // which stay behind every other window.
    void Sort();

    GrowableArray<Entry> m_Entries{0, 16};
    uint8_t m_Dirty = 1;
};
