/*
 * Sways an 11 x 7 grid over the whole screen, stepping its phase in OnUpdate and reading it in
 * MoveVertex.
 */
#include "Code/Game/view/XScreenEffectWnd_ScreenHeatHaze.h"

#include "Kordwell/render/KWDisplay.h"

#include <cmath>

XScreenEffectWnd_ScreenHeatHaze::XScreenEffectWnd_ScreenHeatHaze() { SetGrid(11, 7); }

bool XScreenEffectWnd_ScreenHeatHaze::OnUpdate()
{
    UpdateWithPhase(m_Phase, kPhaseStep);
    return true;
}

void XScreenEffectWnd_ScreenHeatHaze::MoveVertex(KWVector& p, GridVertex& vertex, int32_t c, int32_t r)
{
    const int32_t rows = m_GridRows;
    if (r > 0) {
        const float k = RowStrength(m_Strength, r, rows);
        const float s = VertexSign(c, r);
        // The column term puts columns 0, 1 and 2 at 0, 2 and 8 radians, so they do not sway in
        // step.
        p.x += s * 0.02f * std::sin(float(2 * c * c) + m_Phase) * k;
        p.y += s * 0.01f * std::cos(m_Phase) * k;
    }
    FadeBorder(vertex, c, r);
    vertex.u += m_UOffset;
    vertex.v += m_VOffset;
    // Scaling follows the wobble, so 0.02 is a share of the half width.
    p.x *= m_XScale;
    p.y *= m_YScale;
    if (g_WideScreen) p.x *= kWideStretch;
}
