/*
 * Keeps a list of named values and, on each draw, gives each a text row according to where it lies
 * between the PeakLo and PeakHi marks. The first update creates those two marks, and PlaceMarkers
 * looks them up again by name, so removing one changes the scale. Every 60th frame a mark that has
 * crossed zero is pulled back to it.
 */
#include "Code/Game/view/XPeakMeterWnd.h"

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWTimer.h"

#include <cstring>

namespace {

const uint32_t kPalette[8] = {0xff808080, 0xff808080, 0xff0000ff, 0xff00ffff,
                              0xffff00ff, 0xff00ff00, 0xffffff00, 0xffff0000};

}  // namespace

XPeakMeterWnd::XPeakMeterWnd(int32_t heap, uint32_t colour) : m_Heap(heap)
{
    m_Flags = 0x5cca;
    m_ClearColour = colour;
}

bool XPeakMeterWnd::OnFirstUpdate()
{
    AddMarker("PeakHi");
    AddMarker("PeakLo");
    SetRectValues(20, 20, 400, 300);
    m_Origin[0] = float(m_Rect[2]) * 0.5f;
    m_Origin[1] = float(m_Rect[3]) * 0.5f;
    return true;
}

XPeakMeterWnd::Marker* XPeakMeterWnd::FindMarker(const char* name)
{
    for (int i = 0; i < m_Markers.GetCount(); ++i)
        if (std::strcmp(m_Markers[i].m_pName, name) == 0) return &m_Markers[i];
    return nullptr;
}

void XPeakMeterWnd::AddMarker(const char* name)
{
    // The marker keeps the name pointer and not a copy, so the string must outlive it. Colours
    // repeat after eight markers: the ninth gets the first again.
    m_Markers.Add({0, kPalette[m_Markers.GetCount() & 7], name});
    FindMarker(name)->m_Value = 0;
}

void XPeakMeterWnd::RemoveMarker(const char* name)
{
    for (int i = 0; i < m_Markers.GetCount(); ++i)
        if (std::strcmp(m_Markers[i].m_pName, name) == 0) {
            m_Markers.RemoveRange(i, 1);
            return;
        }
}

bool XPeakMeterWnd::OnUpdate()
{
    if (g_Timer.m_FrameCount % 60 != 0) return true;
    std::memmove(m_History, m_History + 1, sizeof m_History - sizeof m_History[0]);
    m_History[kHistory - 1] = 0;
    if (Marker* hi = FindMarker("PeakHi"); hi && hi->m_Value < 0) hi->m_Value = 0;
    if (Marker* lo = FindMarker("PeakLo"); lo && lo->m_Value > 0) lo->m_Value = 0;
    return true;
}

bool XPeakMeterWnd::OnDraw()
{
    PlaceMarkers(nullptr, 0);
    return true;
}

void XPeakMeterWnd::PlaceMarkers(int32_t* rows, int max)
{
    int64_t high = 1;
    if (const Marker* hi = FindMarker("PeakHi"))
        high = hi->m_Value;
    else if (m_Heap >= 0 && m_Heap < KW_HEAP_TABLE_SIZE && g_HeapTable[m_Heap])
        high = g_HeapTable[m_Heap]->m_Size >> 10;
    const Marker* lo = FindMarker("PeakLo");
    const int64_t low = lo ? lo->m_Value : 0;
    ClearText();
    SetTextCursor(0, 0);
    // With no span between the marks there is no scale: the cursor stays home.
    if (high <= low) return;
    const int32_t height = m_Rect[3];
    const float scale = float(height) / float(high - low);
    GrowableArray<int32_t> placed{0, 16};
    for (int i = 0; i < m_Markers.GetCount(); ++i) {
        // With height 300, low 0 and high 100 the scale is 3, so a value of 50 gives (300 - 150) /
        // 12 = row 12, the low mark row 25 and the high mark row 0.
        int32_t row = (height - int32_t(float(m_Markers[i].m_Value - low) * scale)) / 12;
        for (int j = 0; j < placed.GetCount();) {
            // The taken rows are unsorted, so each bump restarts the search: with 6 and 5 taken, a
            // new 5 becomes 6, meets the 6 on the second pass and ends at 7.
            if (placed[j] == row) {
                ++row;
                j = 0;
            } else {
                ++j;
            }
        }
        placed.Add(row);
        const int32_t last = m_Rows > 0 ? int32_t(m_Rows) - 1 : 0;
        const int32_t clamped = row < 0 ? 0 : row > last ? last : row;
        SetTextCursor(0, uint32_t(clamped));
        if (i < max) rows[i] = clamped;
    }
}
