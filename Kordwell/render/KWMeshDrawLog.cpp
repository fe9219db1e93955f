#include "Kordwell/render/KWMeshDrawLog.h"

KWMeshDrawCall KWMeshDrawLog::s_Calls[kMaxCalls];
uint32_t KWMeshDrawLog::s_Count = 0;

void KWMeshDrawLog::Add(const KWGeoBaseEntity* entity, const void* record, uint32_t flags)
{
    if (s_Count < kMaxCalls) s_Calls[s_Count] = {entity, record, flags};
    ++s_Count;
}
