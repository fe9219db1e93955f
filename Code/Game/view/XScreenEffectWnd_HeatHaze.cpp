/*
 * Bends a 5 x 5 patch of the picture above an item in the world. ShouldDraw fixes the world point
 * from the owner's item and the offset, and MoveVertex then builds the patch around it, so the two
 * must run in that order.
 */
#include "Code/Game/view/XScreenEffectWnd_HeatHaze.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XEffectList.h"
#include "Code/Game/player/XEffect_HeatHaze.h"
#include "Kordwell/render/KWDisplay.h"

#include <cmath>

XScreenEffectWnd_HeatHaze::XScreenEffectWnd_HeatHaze() { SetGrid(5, 5); }

bool XScreenEffectWnd_HeatHaze::OnUpdate()
{
    UpdateWithPhase(m_Phase, kPhaseStep);
    return true;
}

bool XScreenEffectWnd_HeatHaze::ShouldDraw()
{
    if (!m_pOwner) return false;
    const XEffectList* list = m_pOwner->m_pList;
    const XItem* item = list ? list->m_pOwner : nullptr;
    const KWVector base = item ? item->m_Position : KWVector{0, 0, 0, 0};
    m_WorldPoint = base + m_Offset;
    return IsWorldPointShown(m_WorldPoint);
}

void XScreenEffectWnd_HeatHaze::MoveVertex(KWVector& p, GridVertex& vertex, int32_t c, int32_t r)
{
    const int32_t rows = m_GridRows;
    // The patch stands on the point, its base at the bottom row, turned to face the camera.
    p.x *= m_HalfWidth;
    // Moves the grid's -1..1 onto 0..m_Height: with height 2, y = 0 becomes 1.
    p.y = (p.y + 1.0f) * m_Height * 0.5f;
    KWVector turned = p;
    Vec3TransformNormal(&turned, &p, &g_Transforms.Camera[0]);
    p = {turned.x + m_WorldPoint.x, turned.y + m_WorldPoint.y, turned.z + m_WorldPoint.z, m_WorldPoint.w};
    // The texture coordinates come from the position before the wobble, which is added to p
    // further down. Projecting after it would make each vertex show the picture at the place it
    // moved to, and the bending would vanish.
    if (g_Display) {
        float x = 0.0f, y = 0.0f;
        g_Display->WorldToScreen(p, &x, &y);
        const float w = g_Display->m_Mode.screenWidth ? float(g_Display->m_Mode.screenWidth) : 1.0f;
        const float h = g_Display->m_Mode.screenHeight ? float(g_Display->m_Mode.screenHeight) : 1.0f;
        vertex.u = x / w;
        vertex.v = y / h;
    }
    float dx = 0.0f, dy = 0.0f;
    if (r > 0) {
        const float k = RowStrength(m_Fill, r, rows);
        const float s = VertexSign(c, r);
        dx = s * 0.02f * std::sin(m_Phase) * k;
        dy = s * 0.01f * std::cos(m_Phase) * k;
    }
    FadeBorder(vertex, c, r);
    p.x += dx * m_HalfWidth;
    p.y += dy * m_Height;
}
