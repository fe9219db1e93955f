/*
 * Lays out a report window according to its kind and detaches it from its viewer on destruction.
 */
#include "Kordwell/pc/GeoViewerInfoWnd.h"

#include "Kordwell/pc/GeoViewer.h"
#include "Kordwell/render/KWDisplay.h"

GeoViewerInfoWnd::GeoViewerInfoWnd(GeoViewer* viewer, Which which) : m_pViewer(viewer), m_Which(which)
{
    // Without a display the layout assumes 640 by 480, so the file report passes 632 and 442 as
    // its last two values.
    const int32_t dw = g_Display ? g_Display->m_Mode.screenWidth : 640;
    const int32_t dh = g_Display ? g_Display->m_Mode.screenHeight : 480;
    if (which == kAssetReport) {
        SetRectValues(4, 30, dw - 8, 268);
        m_Flags = 0x451e;
        m_ClearColour = 0x20101010u;
    } else {
        SetRectValues(4, 30, dw - 8, dh - 38);
        m_Flags = 0x459e;
        m_ClearColour = 0x64101010u;
    }
}

GeoViewerInfoWnd::~GeoViewerInfoWnd()
{
    if (m_pViewer) m_pViewer->ForgetInfoWnd(this);
}

bool GeoViewerInfoWnd::OnDraw()
{
    if (m_Which == kAssetReport) return true;
    return PCInfoTreeWnd::OnDraw();
}
