#pragma once
// Impact levels of a body's shape set: contacts on a shape raise a level, and a raised
// level shows on a visual target as a blend between two frames (dents, cracks).
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

struct KWFrameBlendTarget;

struct KW6DImpactLevel {
    KWFrameBlendTarget* m_pTargetA;
    KWFrameBlendTarget* m_pTargetB;
    float m_MaxLevel;
    float m_CurrentLevel;
    float m_Threshold;
    float m_Scale;
};

// Owns its two arrays (engine heap blocks); the shape set that holds it deletes it.
class KW6DImpactLevels : public KWObject {
public:
    ~KW6DImpactLevels();
    // Raises the level of the shape by an impact of the given speed: only when the
    // level has a target, is below its maximum and the value exceeds its threshold.
    void Raise(uint32_t shape, float value);

    uint32_t m_LevelCount = 0;
    KW6DImpactLevel* m_pLevels = nullptr;
    uint32_t* m_pShapeLevel = nullptr;  // per shape: the index of the level it raises
    uint32_t m_ShapeCount = 0;
};
