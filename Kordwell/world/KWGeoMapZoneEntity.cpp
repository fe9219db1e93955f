/*
 * Holds the list of sub-zone objects of a map zone and passes ray, shadow and collision queries on
 * to those that are loaded. The queries arrive through s_Ops, and each one looks its objects up
 * again by code through SubZone, so a sub-file may come or go between two calls. Linking bounds
 * the record count first, because the query loops rely on it. ReleaseSubZones works from the same
 * records, but maps them to sub-files and releases those of the sub-zone type.
 */
#include "Kordwell/world/KWGeoMapZoneEntity.h"

#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

struct Registration {
    Registration() { RegisterGeoClass(&KWGeoMapZoneEntity::Install, KWGeoMapZoneEntity::kClassCode); }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// The cast holds because m_Entity is the first member, so entity and zone share one address.
KWGeoMapZoneEntity* AsZone(KWGeoBaseEntity* e) { return reinterpret_cast<KWGeoMapZoneEntity*>(e); }

void ZoneLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    auto* zone = reinterpret_cast<KWGeoMapZoneEntity*>(self);
    // The count comes from the file and the query loops index m_SubZones with it unclamped, so a
    // count of 33 must fail here, before the base link runs.
    if (zone->m_SubZoneCount > KWGeoMapZoneEntity::kMaxSubZones) {
        KWGeoLinkFailed("a map zone lists %u sub-zone objects (at most 32)", zone->m_SubZoneCount);
        return;
    }
    KWGeoBaseEntity::BaseLink(self, h, e);
}

uint32_t ZoneRayCast(KWGeoBaseEntity* self, KWRayQuery* q, void* records, uint32_t flags)
{
    KWGeoMapZoneEntity* zone = AsZone(self);
    uint32_t r = 0;
    for (uint32_t i = 0; i < zone->m_SubZoneCount; ++i) {
        KWGeoBaseEntity* sub = zone->SubZone(i);
        if (!sub) continue;
        r |= sub->DoRayCast(q, sub->LeafRecord(records), flags);
        // A query that stops at the first hit skips the remaining sub-zones; any other visits them
        // all and combines their bits.
        if (r && q->m_StopAtFirstHit) break;
    }
    return r;
}

uint32_t ZoneShadowCast(KWGeoBaseEntity* self, KWShadowCastQuery* q)
{
    KWGeoMapZoneEntity* zone = AsZone(self);
    uint32_t r = 0;
    for (uint32_t i = 0; i < zone->m_SubZoneCount; ++i)
        if (KWGeoBaseEntity* sub = zone->SubZone(i)) r |= sub->DoShadowCast(q);
    return r;
}

// Second picks at compile time which of the two gather calls is forwarded, so both table entries
// share one loop.
template <bool Second>
bool ZoneCandidates(KWGeoBaseEntity* self, KWCollisionList* l, void* records, uint32_t flags, uint32_t extra)
{
    KWGeoMapZoneEntity* zone = AsZone(self);
    bool r = false;
    for (uint32_t i = 0; i < zone->m_SubZoneCount; ++i) {
        KWGeoBaseEntity* sub = zone->SubZone(i);
        if (!sub) continue;
        void* record = sub->LeafRecord(records);
        r |= Second ? sub->GatherCollisionCandidates2(l, record, flags, extra)
                    : sub->GatherCollisionCandidates(l, record, flags, extra);
    }
    return r;
}

}  // namespace

const KWGeoEntityOps KWGeoMapZoneEntity::s_Ops = {
    {&ZoneLink, &KWGeoBaseEntity::BaseUnlink, &KWGeoCommonObject::BaseDraw, &KWGeoBaseEntity::BaseGetData},
    &KWGeoBaseEntity::BaseGetVertexBuffer,
    &KWGeoBaseEntity::BaseReleaseVertexBuffer,
    &KWGeoBaseEntity::BaseQueueDeferred,
    &KWGeoBaseEntity::BaseWalk,
    &ZoneRayCast,
    &ZoneShadowCast,
    &ZoneCandidates<false>,
    &ZoneCandidates<true>,
    &KWGeoBaseEntity::BaseGetSurfaceCount,
    &KWGeoBaseEntity::BaseGatherInstances,
    &KWGeoBaseEntity::BaseAssignIndex,
};
// 728 is the full object size: 88 bytes before the records plus 32 records of 20 bytes.
const KWClassRecord KWGeoMapZoneEntity::s_Class = {&KWGeoBaseEntity::s_Class, "KWGeoMapZoneEntity", 728, nullptr,
                                                   &KWGeoMapZoneEntity::s_Ops};

bool KWGeoMapZoneEntity::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}

KWGeoBaseEntity* KWGeoMapZoneEntity::SubZone(uint32_t i) const
{
    KWGeoFile* file = m_Entity.File();
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    KWGeoCommonObject* object = image ? image->GetSubZoneObject(m_SubZones[i].m_Code) : nullptr;
    // The code may name an object of another class, so the kind test must come before the cast.
    if (!object || !object->IsKindOf(&KWGeoBaseEntity::s_Class)) return nullptr;
    return reinterpret_cast<KWGeoBaseEntity*>(object);
}

int32_t KWGeoMapZoneEntity::PartSubFile(const KWGeoFileHeader* header, uint32_t i) const
{
    if (i >= kMaxSubZones) return -1;
    const KWGeoTableEntry* e = header->FindInTable(KW_GEOTABLE_SUBZONE, m_SubZones[i].m_Code);
    if (!e) return -1;
    const KWGeoSubFileEntry* part = header->SubFileEntry(e->PartIndex());
    return part && HashCodeType(part->m_Code) == KW_HASH_SUBZONE ? int32_t(e->PartIndex()) : -1;
}

void KWGeoMapZoneEntity::ReleaseSubZones(KWGeoFileHeader* header)
{
    // The second bound keeps the loop inside the array whatever the count says.
    for (uint32_t i = 0; i < m_SubZoneCount && i < kMaxSubZones; ++i) {
        const int32_t sub = PartSubFile(header, i);
        if (sub >= 0) header->ReleaseSubFile(uint32_t(sub));
    }
}
