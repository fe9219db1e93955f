#include "Kordwell/physics/KWCollisionList.h"

#include <algorithm>

void KWRayQuery::ComputeBounds()
{
    const KWVector end{m_Start.x + m_Delta.x, m_Start.y + m_Delta.y, m_Start.z + m_Delta.z, 0.0f};
    m_Bounds.m_Min = {std::min(m_Start.x, end.x), std::min(m_Start.y, end.y), std::min(m_Start.z, end.z), 0.0f};
    m_Bounds.m_Max = {std::max(m_Start.x, end.x), std::max(m_Start.y, end.y), std::max(m_Start.z, end.z), 0.0f};
}
