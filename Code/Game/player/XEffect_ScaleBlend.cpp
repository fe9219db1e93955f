/*
 * Eases a vector toward a target by a fixed share of the remaining gap per step and applies it as
 * the owner item's scale. SetUpVectors loads the vectors, BlendStep moves m_Current, and Answer
 * turns the outcome into Update's result; derived blends reuse all three.
 */
#include "Code/Game/player/XEffect_ScaleBlend.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XEffectList.h"

#include <cmath>

bool XEffect_ScaleBlend::SetUpVectors(int kind, const KWVector& from, const KWVector& to)
{
    if (!m_pList || !m_pList->m_pOwner || m_pList->HasEffect(kind)) return false;
    m_From = from;
    m_Current = from;
    m_Target = to;
    return true;
}

bool XEffect_ScaleBlend::SetUp(const KWVector& from, const KWVector& to, uint32_t value)
{
    if (!SetUpVectors(kKind, from, to)) return false;
    m_Value = value;
    return true;
}

// Each step leaves 0.9 of the gap, so a gap of 1 falls within 0.001 after 66 steps.
bool XEffect_ScaleBlend::BlendStep(bool setW)
{
    const KWVector gap = m_Target - m_Current;
    if (std::fabs(gap.x) <= kArrived && std::fabs(gap.y) <= kArrived && std::fabs(gap.z) <= kArrived &&
        std::fabs(gap.w) <= kArrived)
        return false;
    m_Current = m_Current + gap * kStep;
    // With setW the target's w has to be 1 as well, or the gap in w never closes.
    if (setW) m_Current.w = 1.0f;
    return true;
}

bool XEffect_ScaleBlend::Answer(bool moved)
{
    if (m_Flags & kRemove) return moved;
    return LifetimeStep();
}

bool XEffect_ScaleBlend::Update()
{
    const bool moved = BlendStep(true);
    if (XItem* item = GetOwnerItem()) {
        item->SetScale(m_Current);
        item->m_WorldValid = 0;
    }
    return Answer(moved);
}

bool XEffect_ScaleBlend::Stop(bool)
{
    m_Target = m_From;
    return !Update();
}
