#include "Kordwell/world/KWItemAnimator_Map.h"

#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

const KWClassRecord KWItemAnimator_Map::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Map",
                                                   sizeof(KWItemAnimator_Map), &KWItemAnimator_Map::Create, nullptr};

KWItemAnimator_Map::KWItemAnimator_Map() = default;

KWItemAnimator_Map::~KWItemAnimator_Map() = default;

void* KWItemAnimator_Map::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Map));
    return mem ? new (mem) KWItemAnimator_Map() : nullptr;
}

KWGeoMap* KWItemAnimator_Map::GetGeoMap() const
{
    const KWGeoTableEntry* e = m_GeoRef.FindMap();
    return e ? e->Target<KWGeoMap>() : nullptr;
}

bool KWItemAnimator_Map::Bind(KWGeoFile* file, uint32_t hashCode)
{
    m_GeoRef.Set(file, hashCode);
    m_State.m_pFile = file;
    m_State.m_Code = hashCode;
    KWGeoMap* map = GetGeoMap();
    if (!map) return false;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) m_MapIndex = env->RegisterMap(file->GetImage(), map) >> 8;
    m_State.InitState(file->GetImage(), map, m_MapIndex);
    m_Candidates.SetCount(m_Candidates.GetCount(), 64);
    map->GetBounds(&m_Bounds);
    return true;
}

bool KWItemAnimator_Map::GetBounds(KWBox* box, uint32_t flags)
{
    KWBox own = m_Bounds;
    TransformBounds(&own, box, flags);
    return true;
}
