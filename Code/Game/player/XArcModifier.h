#pragma once
// The small objects that bend an arc's points as it is drawn: a spiral winding round the
// arc, a wobble across it, and a bolt's jitter that drifts toward fresh random offsets.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

// The x, y, z part normalised (w 0); a vector no longer than 0.00001 gives zero, not NaN.
KWVector ArcUnit3(const KWVector& v);

class XArcModifier : public KWObject {
public:
    XArcModifier() = default;
    virtual ~XArcModifier() = default;
    XArcModifier(const XArcModifier&) = delete;
    XArcModifier& operator=(const XArcModifier&) = delete;

    // May move point i of n (the arc runs along direction).
    virtual void Apply(int32_t n, int32_t i, KWVector& point, const KWVector& direction) = 0;
    // The arc's segment count changes from oldN to newN.
    virtual void Resize(int32_t /*oldN*/, int32_t /*newN*/) {}
};

class XArcSpiral : public XArcModifier {
public:
    XArcSpiral(uint8_t direction, float radius, float speed, float turns)
        : m_Turns(turns), m_Radius(radius), m_Direction(direction), m_Speed(speed)
    {
    }
    void Apply(int32_t n, int32_t i, KWVector& point, const KWVector& direction) override;
    // Phase step := turns / (n - 1) x 2 pi.
    void Resize(int32_t oldN, int32_t newN) override;

    int32_t m_Frame = 0;
    float m_PhaseStep = 0.0f;
    float m_Turns;
    float m_Radius;
    uint8_t m_Direction;
    float m_Speed;
};

class XArcWobble : public XArcModifier {
public:
    void Apply(int32_t n, int32_t i, KWVector& point, const KWVector& direction) override;

    int32_t m_Frame = 0;
};

class XArcBolt : public XArcModifier {
public:
    // The period is drawn (3 to 5).
    XArcBolt(float amplitude, uint8_t taper);
    void Apply(int32_t n, int32_t i, KWVector& point, const KWVector& direction) override;
    // One offset per point; new ones zero.
    void Resize(int32_t oldN, int32_t newN) override;

    GrowableArray<KWVector> m_Offsets{0, 4};
    uint8_t m_Taper;
    float m_Amplitude;
    KWVector m_Target{0, 0, 0, 0};
    int32_t m_Calls = 0;
    int32_t m_Period = 3;

private:
    static int32_t DrawPeriod();
};
