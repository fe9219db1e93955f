#include "Kordwell/world/KWMapState.h"

#include <cstring>

#include "Kordwell/physics/KWGeoCollisionMesh.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWGeoMapZoneEntity.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWPlacementItem.h"

KWMapSoundCall KWMapState::s_SoundLog[KWMapState::kSoundLogSize];
int KWMapState::s_SoundLogCount = 0;

namespace {

void Record(const KWMapSoundCall& call)
{
    if (KWMapState::s_SoundLogCount < KWMapState::kSoundLogSize) KWMapState::s_SoundLog[KWMapState::s_SoundLogCount++] = call;
}

}  // namespace

// ----- Zone records -----

void KWMapZoneState::Unlink()
{
    if (m_pList) m_pList->Remove(&m_Node);
    m_pList = nullptr;
}

void KWMapZoneState::AppendTo(KWList* list)
{
    Unlink();
    list->AddTail(&m_Node);
    m_pList = list;
}

void KWMapZoneState::InsertBefore(KWList* list, KWMapZoneState* member)
{
    Unlink();
    if (member)
        list->InsertBefore(&member->m_Node, &m_Node);
    else
        list->AddTail(&m_Node);
    m_pList = list;
}

// ----- Objects -----

void KWMapObject::ComputeBounds(KWGeoFileHeader* header)
{
    m_Box = {{1e6f, 1e6f, 1e6f, 0}, {-1e6f, -1e6f, -1e6f, 0}};
    m_Radius = 0.0f;
    const KWGeoEntityEntry* e = header ? header->FindEntity(m_EntityCode2) : nullptr;
    const auto* entity = e ? e->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
    if (!entity) return;
    m_Box = entity->m_Box.Transform(m_Matrix);
    // The detail levels (parts 0-4) and the collision mesh (part 6) widen the box.
    auto* mutableEntity = const_cast<KWGeoBaseEntity*>(entity);
    for (int n = 0; n <= 4; ++n) {
        if (const auto* part = static_cast<const KWGeoBaseEntity*>(mutableEntity->FindOptionalPart(n)))
            m_Box.Union(part->m_Box.Transform(m_Matrix));
    }
    if (const auto* mesh =
            static_cast<const KWGeoCollisionMesh*>(mutableEntity->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart))) {
        KWBox meshBox;
        mesh->ComputeBounds(&meshBox);
        // An empty mesh has an inverted box (min 1e6, max -1e6); transformed it would
        // become a real box 2e6 wide, so it is left out.
        if (meshBox.m_Min.x <= meshBox.m_Max.x) m_Box.Union(meshBox.Transform(m_Matrix));
    }
    KWVector centre;
    m_Radius = m_Box.GetBoundingSphere(&centre);
}

bool KWMapObject::CreateCaches(KWGeoFileHeader* header)
{
    return header && m_Buffers.Create(header, m_EntityCode);
}

// ----- State -----

KWMapState::~KWMapState()
{
    for (KWItemAnimator*& item : m_ItemSlots) {
        if (item) DeleteItemAnimator(item);
        item = nullptr;
    }
    for (KWMapZoneState& z : m_Zones) FreeCaches(z);
    for (KWMapObject& o : m_Objects) o.m_Buffers.Destroy();
}

void KWMapState::FreeCaches(KWMapZoneState& z)
{
    if (z.m_pCaches) {
        for (uint32_t i = 0; i < z.m_CacheCount; ++i) z.m_pCaches[i].Destroy();
        MemFree(z.m_pCaches);
    }
    z.m_pCaches = nullptr;
    z.m_CacheCount = 0;
}

void KWMapState::InitState(KWGeoFileHeader* header, KWGeoMap* map, uint32_t mapIndex)
{
    for (KWMapZoneState& z : m_Zones) FreeCaches(z);
    m_Zones.SetCount(int(map->m_ZoneCount));
    for (uint32_t i = 0; i < map->m_ZoneCount; ++i) {
        KWMapZoneState& z = m_Zones[int(i)];
        z = KWMapZoneState{};
        z.m_Code = int16_t(((mapIndex & 0xFF) << 8) | i);
        z.m_Box = map->m_Zones[i].Box();
    }
    const int objects = int(map->m_PlacementCount);
    for (KWMapObject& o : m_Objects) o.m_Buffers.Destroy();
    m_Objects.SetCount(objects);
    m_DrawnBits.SetCount((objects + 31) / 32);
    for (int i = 0; i < objects; ++i) {
        const KWGeoMapPlacement& p = *map->GetPlacement(uint32_t(i));
        KWMapObject& o = m_Objects[i];
        o = KWMapObject{};
        o.m_Matrix = KWGeoMap::BuildMatrixFromPlacement(p);
        o.m_EntityCode = o.m_EntityCode2 = p.m_Entity;
        o.m_Code = p.m_Code;
        o.m_Flags = p.m_Flags;
        o.m_Value46 = p.m_Value46;
        o.m_TextureFrame = p.m_TextureFrame;
        o.m_TextureAnim = p.m_TextureAnim;
        o.m_Index = uint16_t(i);
        const int zone = map->GetZoneIndexAt(o.GetPosition());
        o.m_HomeZone = zone == KWGeoMap::kNoZone ? int16_t(-1) : int16_t(zone);
        const int32_t entity = FindHashCodeIndex(p.m_Entity, &header->m_Tables[KW_GEOTABLE_ENTITY], 20,
                                                 header->MainExtent());
        o.m_NavIndex = entity;
        o.ComputeBounds(header);
    }
    m_Values.SetCount(map->m_TextureAnimCount);
    for (float& v : m_Values) v = 0.0f;
    for (KWItemAnimator*& item : m_ItemSlots)
        if (item) DeleteItemAnimator(item);
    m_ItemSlots.SetCount(int(map->m_BackdropCount));
    for (KWItemAnimator*& item : m_ItemSlots) item = nullptr;
    ResetAllZoneMarks();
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

void KWMapState::ResetMarks(bool keepVisible)
{
    for (KWMapZoneState& z : m_Zones) {
        if (!keepVisible) {
            z.m_Visible = 0;
            z.m_Seen = 0;
        }
        z.m_PortalDepth = 0;
        z.m_Walked = 0;
        z.m_Node = KWListNode{};
        z.m_pList = nullptr;
        z.m_Children = KWList{};
    }
    std::memset(m_Hidden, 0, sizeof m_Hidden);
    m_HiddenState = 0;
    for (uint32_t& w : m_DrawnBits) w = 0;
}

void KWMapState::ResetAllZoneMarks() { ResetMarks(false); }

void KWMapState::ResetPassDepths() { ResetMarks(true); }

void KWMapState::MergeZoneDepths()
{
    for (KWMapZoneState& z : m_Zones) {
        const int8_t p = z.m_PortalDepth;
        if (p > 0)
            z.m_Visible = z.m_Visible <= 0 ? p : (p < z.m_Visible ? p : z.m_Visible);
        else if (p < 0 && z.m_Visible <= 0)
            z.m_Visible = p < z.m_Visible ? p : z.m_Visible;
        if (z.m_Walked) z.m_Seen = 1;
    }
}

void KWMapState::MergeHiddenZones(const uint32_t set[8], bool forced)
{
    if (forced) {
        for (int i = 0; i < 8; ++i) m_Hidden[i] |= set[i];
        m_HiddenState = 2;
    } else if (m_HiddenState == 0) {
        for (int i = 0; i < 8; ++i) m_Hidden[i] |= set[i];
        m_HiddenState = 1;
    } else if (m_HiddenState == 1) {
        for (int i = 0; i < 8; ++i) m_Hidden[i] &= set[i];
    }
}

// ----- Residency -----

bool KWMapState::LoadZone(KWGeoFileHeader* header, const KWGeoMapZone& zone, int index)
{
    KWMapZoneState* z = GetZone(index);
    if (!z || z->m_Resident) return false;
    z->m_Resident = 1;
    auto* object = header->GetSubZoneObject(zone.m_SubZone);
    uint32_t parts = 0;
    if (object && object->IsKindOf(&KWGeoMapZoneEntity::s_Class))
        parts = reinterpret_cast<KWGeoMapZoneEntity*>(object)->m_SubZoneCount;
    FreeCaches(*z);
    if (parts) {
        z->m_pCaches = static_cast<KWEntityVertexBuffers*>(MemAlloc(sizeof(KWEntityVertexBuffers) * parts));
        if (z->m_pCaches) {
            for (uint32_t i = 0; i < parts; ++i) new (&z->m_pCaches[i]) KWEntityVertexBuffers();
            z->m_CacheCount = parts;
        }
    }
    if (const KWGeoMapObjectList* list = zone.Objects()) {
        for (int32_t k = 0; k < list->m_Count; ++k)
            if (KWMapObject* o = GetObject(list->Indices()[k])) o->ComputeBounds(header);
    }
    return true;
}

bool KWMapState::UnloadZones(KWGeoFileHeader* header, KWGeoMap* map)
{
    bool any = false;
    for (int i = 0; i < m_Zones.GetCount() && uint32_t(i) < map->m_ZoneCount; ++i) {
        KWMapZoneState& z = m_Zones[i];
        if (!z.m_Resident) continue;
        const KWGeoMapZone& zone = map->m_Zones[i];
        const int32_t state = zone.HasOwnSubZone() ? header->GetSubFileState(zone.m_OwnSubZone, false)
                                                   : int32_t(KWGeoSubFile::Loaded);
        if (state != KWGeoSubFile::NotLoaded && state != KWGeoSubFile::DeLoading) continue;
        FreeCaches(z);
        z.m_Resident = 0;
        any = true;
        const KWGeoMapZoneInfo* info = zone.Info();
        if (info && info->m_BackdropIndex >= 0 && info->m_BackdropIndex < m_ItemSlots.GetCount()) {
            if (KWItemAnimator* item = m_ItemSlots[info->m_BackdropIndex]) item->m_Flags |= KWPlacementItem::FLAG_REMOVE;
        }
        if (const KWGeoMapObjectList* list = zone.Objects()) {
            for (int32_t k = 0; k < list->m_Count; ++k)
                if (KWMapObject* o = GetObject(list->Indices()[k])) o->m_Buffers.Release();
        }
    }
    if (any) map->ComputeAllNodeBounds(header);
    return any;
}

// ----- Sounds -----

void KWMapState::UpdateZoneSounds(KWGeoMap*, const KWGeoMapPortal* portal, int16_t code, uint32_t mask, int depth)
{
    Record({KWMapSoundCall::UpdateZone, code, mask, depth, portal});
}

void KWMapState::UpdatePointSounds(KWGeoMap*, const KWMapZoneState* zone)
{
    Record({KWMapSoundCall::FinishZone, zone ? zone->m_Code : int16_t(-1), 0, 0, nullptr});
}

void KWMapState::AgeSoundSlots(uint32_t mask) { Record({KWMapSoundCall::DropGroup, -1, mask, 0, nullptr}); }
