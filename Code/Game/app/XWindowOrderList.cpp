#include "Code/Game/app/XWindowOrderList.h"

#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWWnd.h"

int XWindowOrderList::SetWindowDepth(KWWnd* window, int32_t depth)
{
    if (!window) return -1;
    for (int i = 0; i < m_Entries.GetCount(); ++i) {
        if (m_Entries[i].m_pWindow != window) continue;
        if (m_Entries[i].m_Depth != depth) {
            m_Entries[i].m_Depth = depth;
            m_Dirty = 1;
        }
        return i;
    }
    m_Dirty = 1;
    return m_Entries.Add({window, depth});
}

void XWindowOrderList::Sort()
{
    if (!m_Dirty) return;
    // Exchange sort that moves an entry only past entries of greater depth (stable).
    const int n = m_Entries.GetCount();
    for (int i = 1; i < n; ++i)
        for (int k = i; k > 0 && m_Entries[k - 1].m_Depth > m_Entries[k].m_Depth; --k) {
            const Entry t = m_Entries[k];
            m_Entries[k] = m_Entries[k - 1];
            m_Entries[k - 1] = t;
        }
    for (int i = m_Entries.GetCount() - 1; i >= 0; --i)
        if (!g_Display || !g_Display->IsWindowOpen(m_Entries[i].m_pWindow)) m_Entries.RemoveRange(i, 1);
    for (const Entry& e : m_Entries) {
        // A bottom-layer window (the game view) stays at the front of the list, drawn
        // first: raised like the others it would be drawn over every window that has
        // no depth of its own (the HUD elements without a layer).
        if (e.m_pWindow->m_Flags & KWWnd::kBottom) continue;
        e.m_pWindow->m_Flags |= KWWnd::kOnTop;
        g_Display->BringToFront(e.m_pWindow);
        e.m_pWindow->m_Flags &= ~uint32_t(KWWnd::kOnTop);
    }
    m_Dirty = 0;
}
