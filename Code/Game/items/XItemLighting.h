#pragma once
// XItemLighting: the per-item light set an item is drawn with (three directional lights
// and an ambient colour, the block mesh drawing reads), and the smoothed ambient the
// item picks up from the floor under it. Copied as a whole by assignment.
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWDrawRecord.h"

struct KWFaceHit;

class XItemLighting {
public:
    // Compute flags: 0x1 the game view's shadow source follows the lights; 0x2 take the
    // new values at once instead of smoothing toward them.
    enum : uint32_t { COMPUTE_SHADOW_SOURCE = 0x1, COMPUTE_SNAP = 0x2 };
    static constexpr int kLevelRows = 16;
    // Per level row: default light intensity, longest floor colour, ambient floor,
    // longest light colour, floor colour scale, floor colour weight.
    static const float s_LevelLighting[kLevelRows][6];

    // Target ambient (0, 0, 0, 1), current ambient (1, 1, 1, 1).
    void ResetLights();
    // The floor colour at the point, scaled by the level row, as the target ambient.
    void SampleFloor(const KWFaceHit& hit, const KWVector& point);
    // Smooths the ambient, gathers up to three zone lights 1.0 above the position and
    // stores the light set (see the source). Always true.
    bool Compute(const KWVector& position, uint32_t flags);

    // The level row's lighting values (row 0 when no level row is known).
    static const float* LevelRow();

    KWDrawLighting m_LightSet = KWDrawLighting::Default();
    KWVector m_TargetAmbient{0, 0, 0, 1};
    KWVector m_CurrentAmbient{1, 1, 1, 1};
};
