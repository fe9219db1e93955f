/*
 * Spreads rings over the screen that push grid points outwards as they pass. A world ripple waits
 * with onScreen at 0 until IsReady projects it, and from then on keeps that screen position.
 * OnUpdate grows and fades the ripples that are on screen, ShouldDraw sets the offset and scale,
 * and MoveVertex adds up the pushes on each point.
 */
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"

#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"

#include <algorithm>
#include <cmath>

XScreenEffectWnd_ScreenRipple::XScreenEffectWnd_ScreenRipple() { SetGrid(11, 9); }

XScreenEffectWnd_ScreenRipple::~XScreenEffectWnd_ScreenRipple() { m_Ripples.FreeArrayStorage(); }

XScreenEffectWnd_ScreenRipple::Ripple* XScreenEffectWnd_ScreenRipple::AddScreenRipple(float x, float y, float a,
                                                                                     float b, float c, float d)
{
    // The braces fill Ripple in declaration order, so reordering its members means reordering this
    // list.
    const Ripple ripple = {{0, 0, 0, 0}, 1, x, y, d, 1.3f * b, d > 0.0f ? 0.0f : 1.0f, 0.02f * c, 0.05f * a};
    const int index = m_Ripples.Add(ripple);
    // The pointer leads into the growable array, so a later add or removal can leave it stale; use
    // it at once and do not keep it.
    return index < 0 ? nullptr : &m_Ripples[index];
}

XScreenEffectWnd_ScreenRipple::Ripple* XScreenEffectWnd_ScreenRipple::AddWorldRipple(const KWVector& position,
                                                                                    float a, float b, float c, float d)
{
    Ripple* ripple = AddScreenRipple(0.0f, 0.0f, a, b, c, d);
    if (!ripple) return nullptr;
    ripple->onScreen = 0;
    ripple->worldPosition = position;
    return ripple;
}

bool XScreenEffectWnd_ScreenRipple::IsReady()
{
    XGameView* view = XGameView::GetCurrent();
    if (!view) return false;
    const float width = g_Display && g_Display->m_Mode.screenWidth ? float(g_Display->m_Mode.screenWidth) : 1.0f;
    const float height = g_Display && g_Display->m_Mode.screenHeight ? float(g_Display->m_Mode.screenHeight) : 1.0f;
    const KWVector& eye = view->m_Camera.m_Position;
    const KWVector& target = view->m_Camera.m_Target;
    for (int i = 0; i < m_Ripples.GetCount(); ++i) {
        Ripple& ripple = m_Ripples[i];
        if (ripple.onScreen) continue;
        float x = 0.0f, y = 0.0f;
        if (g_Display) g_Display->WorldToScreen(ripple.worldPosition, &x, &y);
        float sx = (x / width - 0.5f) * 2.0f;
        // Screen y runs downwards and grid y upwards: y = 0 gives 1 and y = height gives -1.
        float sy = (1.0f - y / height - 0.5f) * 2.0f;
        if (!IsWorldPointShown(ripple.worldPosition)) {
            // Behind the camera the point projects mirrored: it goes onto the bottom edge.
            float hx = ripple.worldPosition.x - eye.x, hz = ripple.worldPosition.z - eye.z;
            float vx = target.x - eye.x, vz = target.z - eye.z;
            const float h = std::sqrt(hx * hx + hz * hz), v = std::sqrt(vx * vx + vz * vz);
            if (h > 0.0f) hx /= h, hz /= h;
            if (v > 0.0f) vx /= v, vz /= v;
            // The dot product of two horizontal unit directions is the cosine of the angle between
            // them, so -0.016 means just under 91 degrees from the view direction. A hidden point
            // nearer the front keeps its projection and is merely clamped to the edge. A
            // zero-length direction gives 0 and does not count as behind.
            if (hx * vx + hz * vz < -0.016f) {
                sy = -1.0f;
                // Undoes the mirroring: a point projected at three quarters of the width goes to
                // -0.5 instead of 0.5.
                sx = ((1.0f - x / width) - 0.5f) * 2.0f;
            }
        }
        ripple.screenX = std::clamp(sx, -1.0f, 1.0f);
        ripple.screenY = std::clamp(sy, -1.0f, 1.0f);
        ripple.onScreen = 1;
    }
    return true;
}

bool XScreenEffectWnd_ScreenRipple::OnUpdate()
{
    if (IsPaused()) return true;
    XScreenEffectWnd::OnUpdate();
    const float f = g_FrameRate.frameFactor;
    // Each record ages on its own, so walking from the highest index down removes the
    // spent ones in that order without moving a record not yet visited.
    for (int i = m_Ripples.GetCount() - 1; i >= 0; --i) {
        Ripple& ripple = m_Ripples[i];
        if (!ripple.onScreen) continue;
        ripple.radius += f * ripple.speed;
        // Intensity climbs to at most 1 until the radius passes its end, then falls; the ring
        // keeps growing while it fades.
        if (ripple.radius <= ripple.endRadius) {
            ripple.intensity = std::min(ripple.intensity + kFadeIn * f, 1.0f);
        } else {
            ripple.intensity -= kFadeOut * f;
            // The reference must not be used after this, as the slot may now hold another record
            // or none.
            if (ripple.intensity < 0.0f) m_Ripples.RemoveRange(i, 1);
        }
    }
    return true;
}

bool XScreenEffectWnd_ScreenRipple::ShouldDraw()
{
    const float height = g_Display && g_Display->m_Mode.screenHeight ? float(g_Display->m_Mode.screenHeight) : 1.0f;
    m_UOffset = 0.0f;
    // The -1..1 range spans the screen height, so 2 / height is one pixel.
    m_VOffset = 2.0f / height;
    m_XScale = g_WideScreen ? kWideXScale : kXScale;
    m_YScale = kYScale;
    return true;
}

void XScreenEffectWnd_ScreenRipple::MoveVertex(KWVector& p, GridVertex& vertex, int32_t c, int32_t r)
{
    (void)vertex;
    const bool edgeColumn = c == 0 || c == m_GridColumns - 1;
    const bool edgeRow = r == 0 || r == m_GridRows - 1;
    // Corners stay fixed and edge points slide only along their edge, so the picture's border
    // stays straight.
    if (!(edgeColumn && edgeRow)) {
        const KWVector start = p;
        bool first = true;
        for (int i = 0; i < m_Ripples.GetCount(); ++i) {
            const Ripple& ripple = m_Ripples[i];
            if (!ripple.onScreen) continue;
            const float gx = start.x - ripple.screenX, gy = start.y - ripple.screenY;
            const float d = std::sqrt(gx * gx + gy * gy);
            const float e = std::fabs(ripple.radius - d);
            // This also drops a ripple of zero width and a point right at the centre, either of
            // which would divide by zero below.
            if (!(e < ripple.width) || d <= 0.0f) continue;
            // The push is strongest on the ring and fades to nothing at its width: with radius
            // 0.5, width 0.2 and d 0.4, e is 0.1 and the point goes to 0.5.
            const float pushed = d + (1.0f - e / ripple.width) * ripple.width;
            float px = ripple.screenX + gx * (pushed / d);
            float py = ripple.screenY + gy * (pushed / d);
            if (edgeColumn) px = start.x;
            if (edgeRow) py = start.y;
            // The first ripple to reach this point, in array order, counts in full and later ones
            // by half, which limits the pile-up where rings cross.
            const float weight = first ? ripple.intensity : ripple.intensity * 0.5f;
            p.x += (px - start.x) * weight;
            p.y += (py - start.y) * weight;
            first = false;
        }
    }
    p.x = (p.x + m_UOffset) * m_XScale;
    p.y = (p.y + m_VOffset) * m_YScale;
}
