/*
 * Shifts the points of an arc one at a time while it is drawn. Resize prepares the data that
 * depends on the point count, so it has to run before Apply has its full effect: the spiral's
 * phase step and the bolt's offsets both come from it. The spiral and the wobble take point 0 as
 * the start of a new frame, so points are expected in order from 0.
 */
#include "Code/Game/player/XArcModifier.h"

#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/math/KWRandom.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kMinNormalLength = 0.00001f;

}  // namespace

KWVector ArcUnit3(const KWVector& v)
{
    const float len = Length3(v);
    return len > kMinNormalLength ? KWVector{v.x / len, v.y / len, v.z / len, 0.0f} : KWVector{0, 0, 0, 0};
}

void XArcSpiral::Resize(int32_t, int32_t newN)
{
    // A single segment has no second point to turn toward.
    m_PhaseStep = newN > 1 ? m_Turns / float(newN - 1) * kTwoPi : 0.0f;
}

void XArcSpiral::Apply(int32_t, int32_t i, KWVector& point, const KWVector& direction)
{
    if (i == 0) ++m_Frame;
    // A direction of 0 winds one way and 1 the other; with other values the spiral stands still.
    const float sign = m_Direction == 0 ? 1.0f : m_Direction == 1 ? -1.0f : 0.0f;
    const float angle = float(i) * m_PhaseStep + float(m_Frame) * m_Speed * sign;
    const KWVector across = ArcUnit3({direction.z, 0.0f, -direction.x, 0.0f});
    point = point + across * (m_Radius * std::sin(angle));
    point.y += m_Radius * std::cos(angle);
}

void XArcWobble::Apply(int32_t, int32_t i, KWVector& point, const KWVector& direction)
{
    if (i == 0) ++m_Frame;
    KWVector camera{0, 0, 0, 0};
    GetCameraPosition(&camera);
    const KWVector across = ArcUnit3(Cross3(point - camera, direction));
    // The swing grows along the arc: point 0 stays fixed and point 10 moves by at most 0.5.
    point = point + across * (float(i) * 0.05f * std::cos(float(m_Frame) * 0.3f + float(i)));
}

int32_t XArcBolt::DrawPeriod() { return 3 + int32_t(g_Random.Next() % 3u); }

XArcBolt::XArcBolt(float amplitude, uint8_t taper) : m_Taper(taper), m_Amplitude(amplitude), m_Period(DrawPeriod()) {}

void XArcBolt::Resize(int32_t, int32_t newN)
{
    const int32_t old = m_Offsets.GetCount();
    if (newN > 0) m_Offsets.SetCount(newN);
    else m_Offsets.DestroyGrowableArray();
    for (int32_t k = old; k < m_Offsets.GetCount(); ++k) m_Offsets[k] = KWVector{0, 0, 0, 0};
}

void XArcBolt::Apply(int32_t n, int32_t i, KWVector& point, const KWVector&)
{
    if (i < 0 || i >= m_Offsets.GetCount()) return;
    const bool last = i == n - 1;
    KWVector& own = m_Offsets[i];
    // The counter runs over points, not frames, and m_Target is shared, so the points that follow
    // all drift toward a target drawn from one point's offset.
    if (++m_Calls > m_Period) {
        m_Calls = 0;
        m_Period = DrawPeriod();
        if (!last) {
            // With taper, 10 points and i = 4 the spread is the amplitude plus 11, so jitter
            // shrinks toward the far end.
            const float spread = m_Amplitude + (m_Taper ? 1.5f * float(n) - float(i) : 0.0f);
            m_Target.x = (7.0f * own.x + g_Random.NextFloat() * spread - spread / 2.0f) / 8.0f;
            m_Target.y = (7.0f * own.y + g_Random.NextFloat() * spread - spread / 2.0f) / 8.0f;
            m_Target.z = (7.0f * own.z + g_Random.NextFloat() * spread - spread / 2.0f) / 8.0f;
            m_Target.w = own.w * 7.0f / 8.0f;
        }
    }
    if (last) return;
    if (i > 0) own = own + (m_Target - own) * (1.0f / float(m_Period));
    const KWVector before = i > 0 ? m_Offsets[i - 1] : KWVector{0, 0, 0, 0};
    const KWVector after = i + 1 < m_Offsets.GetCount() ? m_Offsets[i + 1] : KWVector{0, 0, 0, 0};
    // Averaging with both neighbours keeps the bolt connected; point i - 1 has already moved this
    // pass.
    own = (before + own * 2.0f + after) * 0.25f;
    point = point + own;
}
