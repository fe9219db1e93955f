/*
 * Holds the play state shared by pose controllers and fades their blend weight. SetFadeFrames sets
 * a rate, StepFade applies it until the weight reaches 0 or 1, and EvaluateBlendEaseCurve shapes
 * the result for blending. Weight and rate are reached through pointers, which start out on the
 * object's own fields.
 */
#include "Kordwell/anim/KWItemCtrl.h"

#include <new>

const KWClassRecord KWItemCtrl::s_Class = {nullptr, "KWItemCtrl", sizeof(KWItemCtrl), &KWItemCtrl::Create, nullptr};

KWItemCtrl::KWItemCtrl(uint32_t hashCode)
    : m_Ease{0, 0, 0, 0},
      m_Time(0.0f),
      m_Speed(1.0f),
      m_pWeight(&m_Weight),
      m_Weight(1.0f),
      m_pFadeRate(&m_FadeRate),
      m_FadeRate(0.0f)
{
    m_Resource.m_Code = hashCode;
}

KWItemCtrl::KWItemCtrl() : KWItemCtrl(0xffffffffu) {}

KWItemCtrl::~KWItemCtrl() = default;

const KWClassRecord* KWItemCtrl::GetClass() const { return &s_Class; }

void* KWItemCtrl::Create()
{
    void* mem = MemAlloc(sizeof(KWItemCtrl));
    return mem ? new (mem) KWItemCtrl() : nullptr;
}

void KWItemCtrl::SetTarget(const uint8_t curve[4])
{
    for (int i = 0; i < 4; ++i) m_Ease[i] = curve[i];
}

void KWItemCtrl::StepFade(float step)
{
    float rate = *m_pFadeRate;
    if (rate == 0.0f) return;
    float w = *m_pWeight + rate * step;
    if (w >= 1.0f) {
        *m_pWeight = 1.0f;
        *m_pFadeRate = 0.0f;
    } else if (w < 0.0f || (w == 0.0f && rate < 0.0f)) {
        // A fade out ends at exactly 0: a blend weight never goes negative.
        *m_pWeight = 0.0f;
        *m_pFadeRate = 0.0f;
    } else {
        *m_pWeight = w;
    }
}

// Negative frames fade out. With 4 the rate is 0.25, so four steps of 1 lift the weight from 0 to
// 1.
void KWItemCtrl::SetFadeFrames(float frames) { *m_pFadeRate = frames == 0.0f ? 1.0f : 1.0f / frames; }

namespace {

struct EasePoint {
    float x, y;
};

// The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 shape the slopes.
EasePoint CatmullRom(const EasePoint& p0, const EasePoint& p1, const EasePoint& p2, const EasePoint& p3, float t)
{
    float t2 = t * t, t3 = t2 * t;
    auto axis = [&](float a, float b, float c, float d) {
        return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                       (3.0f * b - 3.0f * c + d - a) * t3);
    };
    return {axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y)};
}

}  // namespace

float KWItemCtrl::EvaluateBlendEaseCurve() const
{
    float w = *m_pWeight;
    if ((m_Ease[0] | m_Ease[1] | m_Ease[2] | m_Ease[3]) == 0 || w <= 0.0f || w >= 1.0f) return w;
    const EasePoint p[4] = {{0.0f, 0.0f},
                            {m_Ease[0] / 100.0f, m_Ease[1] / 100.0f},
                            {m_Ease[2] / 100.0f, m_Ease[3] / 100.0f},
                            {1.0f, 1.0f}};
    // Finds the segment by x, which needs ascending points. Ease values 50, 25, 75, 75 with w =
    // 0.5 give segment 1, t = 0 and the result 0.25.
    int seg = 2;
    for (int i = 0; i < 2; ++i) {
        if (w < p[i + 1].x) {
            seg = i;
            break;
        }
    }
    float span = p[seg + 1].x - p[seg].x;
    float t = span != 0.0f ? (w - p[seg].x) / span : 0.0f;
    // The end points are repeated where a segment has no neighbour.
    int i0 = seg > 0 ? seg - 1 : 0;
    int i3 = seg + 2 < 3 ? seg + 2 : 3;
    float y = CatmullRom(p[i0], p[seg], p[seg + 1], p[i3], t).y;
    if (y >= 1.0f) return 1.0f;
    if (y <= 0.0f) return 0.0f;
    return y;
}
