#pragma once
// KWSpineModifier: bends a skeleton's spine from the recent history of a direction.
// A ring of directions with their durations is averaged over two windows of elapsed
// time; the angles between the averages give a lean (bone 2's chain, about the model's
// y axis) and a twist (bone 28's chain), each changing by at most a set amount per
// update. Optionally the limbs (bones 15, 19, 22, 25) counter-rotate about x.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItemRender_SkinAnim;
struct KWSkinBone;
struct KWMatrix;

class KWSpineModifier : public KWObject {
public:
    static constexpr int kRingSize = 128;

    KWSpineModifier();
    // Frees the ring and the durations.
    virtual ~KWSpineModifier();
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    // Null when the instance or its ring cannot be allocated.
    static void* Create();
    static const KWClassRecord s_Class;

    // Edits the skeleton's local bone rotations (nothing under LOD flag 0x80).
    void Apply(KWItemRender_SkinAnim* skel);
    bool IsActive() const { return m_ActivityA >= 0.001f && m_ActivityB <= 0.998f; }
    // The signed angle from v to the ring's average direction over the window [a, b]
    // of elapsed time, unwrapped by the state byte and clamped to 3 pi / 4; v becomes
    // the average.
    float WindowAverage(KWVector* v, float a, float b, uint8_t* state) const;

    KWVector* m_pRing = nullptr;     // directions, newest at the current index
    float* m_pDurations = nullptr;   // time each direction lasted
    int m_RingSize = 0;
    int m_Current = 1;
    int m_Chain2Length = 5;
    int m_Chain1Length = 5;
    float m_Reserved = 1.7f;
    float m_Lean = 0.0f;
    float m_Twist = 0.0f;
    float m_MaxChange = 0.1f;        // radians per update
    float m_ActivityA = 0.0f;
    float m_ActivityB = 0.0f;
    float m_Window1Start = 0.0f, m_Window1End = 1.0f;
    float m_Window2Start = 0.7f, m_Window2End = 1.7f;
    uint8_t m_Unwrap1 = 0, m_Unwrap2 = 0;
    uint8_t m_Limbs = 0;
    uint8_t m_Invert = 0;
};

// Rotates the bone about the model-space axis row k of the inverse of M, after M takes
// the bone's local rotation (M = local x M).
void RotateBoneAboutModelAxis(KWSkinBone* bone, KWMatrix* m, int k, float angle);
