#pragma once
// A display and a camera for map views in tests and benchmarks: the display derives
// the combined matrices as the device display does (no device), the camera builds a
// left-handed look-at view, a clip projection with depth -w..w and a screen
// projection onto a 640 x 480 display.
#include <cmath>

#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/KWCamera.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/engine/StubDisplay.h"

namespace TestSupport {

struct MatrixDisplay : StubDisplay {
    MatrixDisplay()
    {
        m_Mode.windowWidth = 640;
        m_Mode.windowHeight = 480;
    }
    void UpdateMatrices() override
    {
        KWTransforms& t = g_Transforms;
        KWMatrix viewCull, viewScreen;
        MatrixMultiply(&viewCull, &t.View, &t.CullProjection);
        MatrixMultiply(&t.WorldViewCull, &t.World, &viewCull);
        MatrixMultiply(&viewScreen, &t.View, &t.ScreenProjection);
        t.ViewScreen = viewScreen;
        MatrixMultiply(&t.WorldViewScreen, &t.World, &viewScreen);
        t.WorldChanged = t.ViewChanged = t.ProjectionChanged = t.CullProjectionChanged = 0;
    }
};

// Near plane 0.5, far 1000, 90 degrees across the height; counts its updates.
struct LookCamera : KWCamera {
    float m_Near = 0.5f, m_Far = 1000.0f;
    int m_Updates = 0;

    void UpdateDisplay(int32_t) override
    {
        ++m_Updates;
        KWTransforms& t = g_Transforms;
        KWVector f = m_Target - m_Position;
        const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        f = {f.x / fl, f.y / fl, f.z / fl, 0};
        KWVector up{0, 1, 0, 0};
        if (std::fabs(f.y) > 0.99f) up = {0, 0, 1, 0};
        const float d = up.x * f.x + up.y * f.y + up.z * f.z;
        KWVector u{up.x - f.x * d, up.y - f.y * d, up.z - f.z * d, 0};
        const float ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        u = {u.x / ul, u.y / ul, u.z / ul, 0};
        const KWVector r{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x, 0};
        const KWVector& p = m_Position;
        auto dot = [&](const KWVector& a) { return a.x * p.x + a.y * p.y + a.z * p.z; };
        t.View = {{{r.x, u.x, f.x, 0}, {r.y, u.y, f.y, 0}, {r.z, u.z, f.z, 0}, {-dot(r), -dot(u), -dot(f), 1}}};
        const float n = m_Near, F = m_Far;
        t.CullProjection = {{{0.75f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, (F + n) / (F - n), 1}, {0, 0, -2 * F * n / (F - n), 0}}};
        t.ScreenProjection = {{{240, 0, 0, 0}, {0, -240, 0, 0}, {320, 240, F / (F - n), 1}, {0, 0, -n * F / (F - n), 0}}};
        t.ViewChanged = t.CullProjectionChanged = t.ProjectionChanged = 1;
        if (g_Display) g_Display->UpdateMatrices();
    }

    // The camera's world matrix: its position in the fourth row.
    KWMatrix WorldMatrix() const
    {
        KWMatrix m = KWMatrix::Identity();
        m.SetRow(3, {m_Position.x, m_Position.y, m_Position.z, 1});
        return m;
    }
    void Look(const KWVector& from, const KWVector& to)
    {
        m_Position = from;
        m_Target = to;
    }
};

// Installs the display as the current one for its lifetime.
struct ScopedDisplay {
    MatrixDisplay display;
    KWDisplay* previous = g_Display;
    ScopedDisplay() { g_Display = &display; }
    ~ScopedDisplay() { g_Display = previous; }
};

}  // namespace TestSupport
