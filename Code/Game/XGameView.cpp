#include "Code/Game/XGameView.h"

#include "Code/Game/XStandInLog.h"

XGameView* XGameView::s_pCurrent = nullptr;

XGameView::XGameView() { s_pCurrent = this; }

XGameView::~XGameView()
{
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

void XGameView::SetPaused(bool paused)
{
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
