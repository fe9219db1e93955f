/*
 * Turns the speed of an impact on a shape into a lasting level, and shows that level on its target
 * as two neighbouring frames and a blend weight.
 */
#include "Kordwell/physics/KW6DImpactLevels.h"

#include "Kordwell/render/KWFrameBlendTarget.h"

#include <cmath>

KW6DImpactLevels::~KW6DImpactLevels()
{
    MemFree(m_pLevels);
    MemFree(m_pShapeLevel);
}

void KW6DImpactLevels::Raise(uint32_t shape, float value)
{
    if (shape >= m_ShapeCount || m_pShapeLevel[shape] >= m_LevelCount) return;
    KW6DImpactLevel& l = m_pLevels[m_pShapeLevel[shape]];
    KWFrameBlendTarget* target = l.m_pTargetA ? l.m_pTargetA : l.m_pTargetB;
    if (!target || !(l.m_CurrentLevel < l.m_MaxLevel) || !(value > l.m_Threshold)) return;
    // With threshold 5, scale 0.25, current level 1 and maximum 4, a value of 11 adds 1.5; level
    // 2.5 then gives frames 2 and 3 with blend 128.
    l.m_CurrentLevel += (value - l.m_Threshold) * l.m_Scale;
    if (l.m_CurrentLevel > l.m_MaxLevel) l.m_CurrentLevel = l.m_MaxLevel;
    const float whole = std::floor(l.m_CurrentLevel);
    const float blend = (l.m_CurrentLevel - whole) * 256.0f;
    target->m_FirstFrame = uint16_t(whole);
    target->m_SecondFrame = uint16_t(whole + 1.0f);
    target->m_Blend = uint8_t(blend < 255.0f ? blend : 255.0f);
    target->m_Flags |= KWFrameBlendTarget::kChanged;
}
