/*
 * Derives an orthonormal basis from position, target and up, stores it as the view, then builds
 * the projection, screen and cull matrices from the same basis and depth limits in g_Transforms.
 * Matrices use the row-vector convention, with translation in the last row. Degenerate input ends
 * the update part-way, leaving the later stages' values from the previous call.
 */
#include "Kordwell/pc/PCCamera.h"

#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/KWProjection.h"
#include "Kordwell/render/KWWnd.h"

#include <cmath>

KWMatrix g_RawProjection = KWMatrix::Identity();

PCCamera::PCCamera()
{
    m_DepthMin = 0.0f;
    m_DepthMax = 1.0f;
}

static KWMatrix Rows(const float r[4][4])
{
    KWMatrix m;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) m.m[i][k] = r[i][k];
    return m;
}

void PCCamera::UpdateDisplay(int32_t)
{
    if (!g_Display) return;
    const KWVector d = m_Target - m_Position;
    const float dl = Length4(d);
    if (dl < 1e-6f) return;

    if (auto* pc = dynamic_cast<PCDisplay*>(g_Display)) {
        KWVector offset = m_Position - m_Target;
        offset.w = 0.0f;
        pc->SetEyeOffset(offset);
        KWVector dir = pc->m_EyeDirection;
        const float ol = Length3(offset);
        // With eye and target almost together the display's previous direction is kept, as
        // dividing by ol would be meaningless.
        if (ol > 1e-5f) dir = {offset.x / ol, offset.y / ol, offset.z / ol, 0.0f};
        pc->SetEyeDirection(dir);
        pc->SetEyeTarget(m_Target);
    }

    const KWVector f = d * (1.0f / dl);
    const KWVector ups[3] = {m_Up, {0, 1, 0, 0}, {0, 0, 1, 0}};
    KWVector u{};
    bool found = false;
    // Takes the first up vector that keeps some length once its part along f is removed. Looking
    // along (0, 1, 0) with the same m_Up leaves zero twice, so u becomes (0, 0, 1).
    for (const KWVector& up : ups) {
        const KWVector cand = up - f * Dot4(up, f);
        const float l = Length4(cand);
        if (l >= 1e-6f) {
            u = cand * (1.0f / l);
            found = true;
            break;
        }
    }
    if (!found) return;
    const KWVector r = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x, 0.0f};
    const KWVector& p = m_Position;
    const float view[4][4] = {{r.x, u.x, f.x, 0},
                              {r.y, u.y, f.y, 0},
                              {r.z, u.z, f.z, 0},
                              {-Dot3(r, p), -Dot4(u, p), -Dot4(f, p), 1}};
    g_Transforms.View = Rows(view);
    g_Transforms.ViewChanged = 1;

    const float n = 18.0f * m_NearZ, F = m_FarZ;
    const float s = std::sin(m_FOV * 0.5f);
    // Either divisor near zero would ruin the projection, so the old one stays; UpdateMatrices
    // still runs because the view has changed.
    if (std::fabs(F - n) < 0.01f || std::fabs(s) < 0.01f) {
        g_Display->UpdateMatrices();
        return;
    }
    const float c = std::cos(m_FOV * 0.5f) / s;
    const float dw = g_Display->m_Mode.screenWidth, dh = g_Display->m_Mode.screenHeight;
    float xs = (m_AspectCorrection && dw != 0.0f ? dh / dw : 1.0f) * c;
    if (g_WideScreen) xs *= 0.75f;
    const float ys = c;
    // After the divide by w, depth n gives 0 and depth F gives 1.
    const float raw[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, F / (F - n), 1}, {0, 0, -n * F / (F - n), 0}};
    g_RawProjection = Rows(raw);
    g_ProjectionDepthScale = DepthScaleFactor(g_RawProjection);
    ScaleProjectionForDepth(&g_Transforms.Projection, g_RawProjection);
    g_Transforms.ProjectionChanged = 1;

    const float rot[4][4] = {{r.x, r.y, r.z, 0}, {u.x, u.y, u.z, 0}, {f.x, f.y, f.z, 0}, {0, 0, 0, 1}};
    g_Transforms.Camera[0] = Rows(rot);

    const float vw = m_Viewport[2], vh = m_Viewport[3];
    const float k = (vw != 0.0f && dh != 0.0f ? (vh / vw) * (dw / dh) : 1.0f) * m_FocalLength;
    // Screen y grows downwards, hence the negative sy.
    const float sx = g_WideScreen ? k * 0.75f : k, sy = -k;
    float cx = dw * 0.5f, cy = dh * 0.5f;
    if (const KWWnd* w = GetCurrentView()) {
        cx = float(w->m_ScreenRect[0]) + float(w->m_ScreenRect[2]) * 0.5f;
        cy = float(w->m_ScreenRect[1]) + float(w->m_ScreenRect[3]) * 0.5f;
    }
    const float z0 = m_DepthMin, z1 = m_DepthMax;
    // After the divide, depth n lands on z1 and F on z0: with 0 and 1, near gives 1 and far gives
    // 0, the reverse of raw.
    const float screen[4][4] = {
        {sx, 0, 0, 0}, {0, sy, 0, 0}, {cx, cy, (F * z0 - n * z1) / (F - n), 1}, {0, 0, (z1 - z0) * n * F / (F - n), 0}};
    g_Transforms.ScreenProjection = Rows(screen);

    // Unlike raw, this maps depth n to -1 and F to 1.
    const float cull[4][4] = {
        {xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, (F + n) / (F - n), 1}, {0, 0, -2.0f * F * n / (F - n), 0}};
    g_Transforms.CullProjection = Rows(cull);
    g_Transforms.CullProjectionChanged = 1;
    g_Transforms.FrustumFactor[0] = xs;
    g_Transforms.FrustumFactor[1] = ys;
    // The clip-space z that cull gives a point at view depth 1.15.
    g_Transforms.FrustumFactor[2] = -2.0f * F * n / (F - n) + 1.15f * (F + n) / (F - n);
    g_Display->UpdateMatrices();
}
