#include "Kordwell/world/KWMapState.h"

#include "Kordwell/world/KWItemAnimator.h"

KWMapState::~KWMapState()
{
    for (KWItemAnimator*& item : m_ItemSlots) {
        if (item) DeleteItemAnimator(item);
        item = nullptr;
    }
}

KWMapObject* KWMapState::GetObject(uint32_t indexOrCode)
{
    uint32_t index = indexOrCode;
    if (indexOrCode & 0xFF000000u) {
        index = uint32_t(-1);
        for (int i = 0; i < m_Objects.GetCount(); ++i) {
            if (m_Objects[i].m_Code == indexOrCode) {
                index = uint32_t(i);
                break;
            }
        }
    }
    return index < uint32_t(m_Objects.GetCount()) ? &m_Objects[int(index)] : nullptr;
}

void KWMapState::ResetVisibility()
{
    for (KWMapZoneState& z : m_Zones) {
        z.m_Visible = 0;
        z.m_Seen = 0;
        z.m_PortalDepth = 0;
        z.m_Walked = 0;
        z.m_SoundActive = 0;
    }
}
