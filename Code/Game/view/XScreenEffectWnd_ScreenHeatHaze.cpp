#include "Code/Game/view/XScreenEffectWnd_ScreenHeatHaze.h"

#include "Kordwell/render/KWDisplay.h"

#include <cmath>

XScreenEffectWnd_ScreenHeatHaze::XScreenEffectWnd_ScreenHeatHaze() { SetGrid(11, 7); }

bool XScreenEffectWnd_ScreenHeatHaze::OnUpdate()
{
    if (IsPaused()) return true;
    XScreenEffectWnd::OnUpdate();
    m_Phase = AdvancePhase(m_Phase, kPhaseStep);
    return true;
}

void XScreenEffectWnd_ScreenHeatHaze::MoveVertex(KWVector& p, GridVertex& vertex, int32_t c, int32_t r)
{
    const int32_t columns = m_GridColumns, rows = m_GridRows;
    if (r > 0) {
        const float k = RowStrength(m_Strength, r, rows);
        const float s = VertexSign(c, r);
        p.x += s * 0.02f * std::sin(float(2 * c * c) + m_Phase) * k;
        p.y += s * 0.01f * std::cos(m_Phase) * k;
    }
    if (c == 0 || r == 0 || c == columns - 1 || r == rows - 1) vertex.colour &= 0x00FFFFFFu;
    vertex.u += m_UOffset;
    vertex.v += m_VOffset;
    p.x *= m_XScale;
    p.y *= m_YScale;
    if (g_WideScreen) p.x *= kWideStretch;
}
