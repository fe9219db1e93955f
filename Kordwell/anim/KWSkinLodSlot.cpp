/*
 * Returns a skin slot to its empty state; Release first gives up what the slot holds.
 */
#include "Kordwell/anim/KWSkinLodSlot.h"

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWTimer.h"

void KWSkinLodSlot::Reset()
{
    m_Hidden = KWBitSet128();
    m_UsedBones = KWBitSet128();
    m_Selected = KWGeoRef();
    m_Selected.Set(nullptr, 0);
    m_Bound = KWGeoRef();
    m_Bound.Set(nullptr, 0);
    m_pRemap = nullptr;
    m_Level = 0;
    m_BadParts = KWBitSet128();
    m_FrameStamp = int32_t(g_Timer.m_FrameCount) - 1;
}

void KWSkinLodSlot::Release()
{
    // Must come before Reset, which clears m_pRemap without freeing it.
    MemFree(m_pRemap);
    m_Caches.ReleaseAll();
    Reset();
}
