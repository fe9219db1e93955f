/*
 * Records each mesh draw in a fixed array, with the distance fade and render state in force at
 * that moment. Those settings are copied, while the entity and the draw record are kept as
 * pointers.
 */
#include "Kordwell/render/KWMeshDrawLog.h"

#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWRenderState.h"

KWMeshDrawCall KWMeshDrawLog::s_Calls[kMaxCalls];
uint32_t KWMeshDrawLog::s_Count = 0;

void KWMeshDrawLog::Add(const KWGeoBaseEntity* entity, const void* record, uint32_t flags)
{
    const KWRenderState& r = g_CurrentRenderState;
    if (s_Count < kMaxCalls)
        s_Calls[s_Count] = {entity,
                            record,
                            flags,
                            g_DistanceFade.m_On,
                            g_DistanceFade.m_ExemptMask,
                            g_DistanceFade.m_Start,
                            g_DistanceFade.m_End,
                            {r.keyA[0], r.keyA[1]},
                            {r.keyB[0], r.keyB[1]},
                            r.blendA,
                            r.blendB,
                            r.flags};
    // Counts calls that found no room too, so s_Count can exceed kMaxCalls and must be capped
    // before it is used to index s_Calls.
    ++s_Count;
}
