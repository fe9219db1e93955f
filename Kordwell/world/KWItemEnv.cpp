#include "Kordwell/world/KWItemEnv.h"

#include "Kordwell/render/KWCamera.h"

#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"

#include <cmath>
#include <new>

KWItemEnv* KWItemEnv::s_pInstance = nullptr;

KWItemEnv::KWItemEnv(int extraCategoryLists, int extraMainLists)
    : m_DefaultRenderState(KWRenderState::Default()),
      m_MainListCount(uint8_t(extraMainLists + 1)),
      m_CategoryCount(uint8_t(extraCategoryLists + 5))
{
    s_pInstance = this;
    m_MapRecords.Add(KWMapRecord{nullptr, 0, 0, nullptr});
    m_pLightManager = new KWLightManager;
    m_pMainLists = static_cast<KWList*>(MemAlloc(sizeof(KWList) * m_MainListCount));
    m_pCategoryLists = static_cast<KWList*>(MemAlloc(sizeof(KWList) * m_CategoryCount));
    if (!m_pMainLists || !m_pCategoryLists) KWFatal("KWItemEnv: no memory for the item lists");
    for (int i = 0; i < m_MainListCount; ++i) new (&m_pMainLists[i]) KWList();
    for (int i = 0; i < m_CategoryCount; ++i) new (&m_pCategoryLists[i]) KWList();
}

KWItemEnv::~KWItemEnv()
{
    MemFree(m_pMainLists);
    MemFree(m_pCategoryLists);
    ReleaseMaps();
    delete m_p6DWorld;
    m_p6DWorld = nullptr;
    delete m_pLightManager;
    m_pLightManager = nullptr;
    if (s_pInstance == this) s_pInstance = nullptr;
}

void KWItemEnv::Shutdown()
{
    if (!s_pInstance) return;
    s_pInstance->DeleteAllItems();
    s_pInstance->ReleaseMaps();
}

void KWItemEnv::PlayMapMusic(uint32_t musicId, uint32_t flags, int32_t fade1, int32_t fade2)
{
    if (!g_SoundClient || g_SoundClient->m_MusicId == int32_t(musicId)) return;
    g_SoundClient->PlayMusic(musicId, fade1, fade2, int8_t((flags >> 16) & 1), int8_t((flags >> 7) & 1));
}

void KWItemEnv::UpdateItems()
{
    KWListNode* node = GetMainList().m_pFirst;
    while (node) {
        KWItem* item = KWItem::FromListNode(node);
        if (!(item->m_Flags & KWPlacementItem::FLAG_REMOVE)) item->UpdateItem();
        node = node->m_pNext;
    }
}

KWItemAnimator* KWItemEnv::CreateMap(KWItem* item, uint32_t hashCode)
{
    KWItemAnimator* a = CreateItemAnimator(item->m_GeoRef.m_pFile, hashCode);
    if (a) {
        a->m_WorldMatrix = KWMatrix::Identity();
        a->m_WorldValid = 0;
    }
    return a;
}

void KWItemEnv::UpdateMap(KWItemAnimator* map) { map->Refresh(); }

int KWItemEnv::RenderMap(KWItemAnimator* map, const KWMatrix* matrix, const KWRenderState* state)
{
    return map->RenderItemIfVisible(matrix, state);
}

void KWItemEnv::AddItem(KWItem* item, uint32_t mask, uint8_t priority)
{
    KWList& list = GetMainList();
    KWListNode* node = list.m_pFirst;
    while (node && KWItem::FromListNode(node)->m_Priority <= priority) node = node->m_pNext;
    if (node)
        list.InsertBefore(node, &item->m_ListNode);
    else
        list.AddTail(&item->m_ListNode);
    item->NotifyAnimators(1);
    item->SetEnvListMembership(this, mask);
    item->m_Priority = priority;
}

void KWItemEnv::AddItemLast(KWItem* item, uint32_t mask)
{
    GetMainList().AddTail(&item->m_ListNode);
    item->NotifyAnimators(1);
    item->SetEnvListMembership(this, mask);
    item->m_Priority = 255;
}

void KWItemEnv::RemoveItem(KWItem* item)
{
    item->SetEnvListMembership(this, 0);
    GetMainList().Remove(&item->m_ListNode);
}

void KWItemEnv::DeleteAllItems()
{
    while (KWListNode* node = GetMainList().m_pFirst) {
        KWItem* item = KWItem::FromListNode(node);
        RemoveItem(item);
        delete item;
    }
}

KWItemAnimator_Map* KWItemEnv::AddMap(KWGeoFile* file, uint32_t hashCode, KWItemAnimator_Map* given)
{
    if (!file || !file->GetImage())
        KWFatal("KWItemEnv::AddMap: GeoFile Not Loaded %s : #ref 0x%8.8x '%s'", file ? file->GetName() : "",
                hashCode, GetHashCodeName(hashCode));
    const uint32_t code = file->GetImage()->HashCodeToIndexCode(hashCode);
    if (KWItemAnimator_Map* m = FindMapByIndexCode(file, code)) return m;

    KWItemAnimator_Map* map = given;
    if (!map) {
        KWItemAnimator* a = CreateItemAnimator(file, code);
        if (!a) return nullptr;
        if (!a->GetClass()->IsKindOf(&KWItemAnimator_Map::s_Class)) {
            DeleteItemAnimator(a);
            return nullptr;
        }
        map = static_cast<KWItemAnimator_Map*>(a);
    }
    KWMapRecord* record = nullptr;
    for (int i = 1; i < m_MapRecords.GetCount() && !record; ++i) {
        KWMapRecord& r = m_MapRecords[i];
        if (r.m_pFile == file && r.m_Code == code) record = &r;
    }
    if (!record) {
        // The map never registered itself: an animator made here goes again.
        if (!given) DeleteItemAnimator(map);
        return nullptr;
    }
    map->m_GeoRef.Set(file, code);
    map->m_MapIndex = record->m_Index;
    record->m_pAnimator = map;
    m_Maps.Add(map);
    ResetZoneMarks();
    m_ResetNeeded = 0;
    return map;
}

uint16_t KWItemEnv::RegisterMap(const KWGeoFileHeader* header, const KWGeoMap* map)
{
    const KWHashCodeTable& table = header->m_Tables[KW_GEOTABLE_MAP];
    const uint32_t stride = GetGeoTableInfo(KW_GEOTABLE_MAP).m_EntrySize;
    const uint8_t* entries = table.Entries();
    int index = -1;
    for (int i = 0; entries && i < table.m_Count && index < 0; ++i) {
        const auto* e = reinterpret_cast<const KWGeoTableEntry*>(entries + size_t(i) * stride);
        if (e->Target<const KWGeoMap>() == map) index = i;
    }
    if (index < 0) KWFatal("KWItemEnv::RegisterMap: the map is not in its file's map table");
    const uint32_t code = 0x85000000u | uint32_t(index);
    KWGeoFile* file = header->Owner();
    for (int i = 1; i < m_MapRecords.GetCount(); ++i) {
        const KWMapRecord& r = m_MapRecords[i];
        if (r.m_pFile == file && r.m_Code == code) return uint16_t(i << 8);
    }
    const int n = m_MapRecords.GetCount();
    m_MapRecords.Add(KWMapRecord{file, code, uint32_t(n), nullptr});
    return uint16_t(n << 8);
}

void KWItemEnv::ReleaseMaps()
{
    for (KWMapRecord& r : m_MapRecords) {
        if (r.m_pAnimator) {
            DeleteItemAnimator(r.m_pAnimator);
            r.m_pAnimator = nullptr;
        }
    }
    m_Maps.ClearGrowableArray(false);
    for (KWItemEnvView* v : m_Views) {
        v->m_PortalZones.ClearGrowableArray(false);
        v->m_NeighbourZones.ClearGrowableArray(false);
    }
}

KWItemAnimator_Map* KWItemEnv::GetMap(int index)
{
    const int8_t i = int8_t(index);
    if (i > 0) return i < m_MapRecords.GetCount() ? m_MapRecords[i].m_pAnimator : nullptr;
    return m_Maps.GetCount() ? m_Maps[0] : nullptr;
}

KWGeoMap* KWItemEnv::GetGeoMap(int index)
{
    KWItemAnimator_Map* map = GetMap(index);
    return map ? map->GetGeoMap() : nullptr;
}

KWItemAnimator_Map* KWItemEnv::FindMapAt(const KWVector& point)
{
    if (!m_Maps.GetCount()) return nullptr;
    for (int i = 1; i < m_Maps.GetCount(); ++i) {
        if (m_Maps[i]->m_Bounds.ContainsPointWithMargin(point, 0.0f)) return m_Maps[i];
    }
    return m_Maps[0];
}

KWGeoMap* KWItemEnv::GetGeoMapAt(const KWVector& point)
{
    KWItemAnimator_Map* map = FindMapAt(point);
    return map ? map->GetGeoMap() : nullptr;
}

KWItemAnimator_Map* KWItemEnv::FindMapItemByRef(KWGeoFile* file, uint32_t hashCode)
{
    if (!file || !file->GetImage()) return nullptr;
    return FindMapByIndexCode(file, file->GetImage()->HashCodeToIndexCode(hashCode));
}

KWItemAnimator_Map* KWItemEnv::FindMapByIndexCode(KWGeoFile* file, uint32_t indexCode)
{
    for (KWItemAnimator_Map* m : m_Maps) {
        if (m->m_GeoRef.m_pFile == file && m->m_GeoRef.m_Code == indexCode) return m;
    }
    return nullptr;
}

KWMapObject* KWItemEnv::FindMapObject(uint32_t indexOrCode)
{
    for (KWItemAnimator_Map* m : m_Maps) {
        if (KWMapObject* o = m->m_State.GetObject(indexOrCode)) return o;
    }
    return nullptr;
}

int KWItemEnv::GetZoneIndexAt(KWItemAnimator_Map* map, const KWVector& point)
{
    // The zone whose box holds the point, in zone order.
    if (!map || !map->GetGeoMap()) return -1;
    const KWMapState& state = map->m_State;
    for (int i = 0; i < state.m_Zones.GetCount(); ++i) {
        if (state.m_Zones[i].m_Box.ContainsPointWithMargin(point, 0.0f)) return i;
    }
    return -1;
}

int16_t KWItemEnv::GetZoneCode(const KWVector& point)
{
    KWItemAnimator_Map* map = FindMapAt(point);
    const int zone = GetZoneIndexAt(map, point);
    if (zone < 0) return -1;
    return int16_t(((map->m_MapIndex & 0xFF) << 8) | uint32_t(zone & 0xFF));
}

KWMapZoneState* KWItemEnv::GetZoneState(int32_t code)
{
    if (int16_t(code) == -1) return nullptr;
    KWItemAnimator_Map* map = GetMap(int8_t(code >> 8));
    return map ? map->m_State.GetZone(code & 0xFF) : nullptr;
}

bool KWItemEnv::IsZoneVisible(int32_t code)
{
    const KWMapZoneState* z = GetZoneState(code);
    return z && z->m_Visible > 0;
}

bool KWItemEnv::IsZoneResident(int32_t code)
{
    const KWMapZoneState* z = GetZoneState(code);
    return z && z->m_Resident > 0;
}

bool KWItemEnv::IsZoneSeen(int32_t code)
{
    const KWMapZoneState* z = GetZoneState(code);
    return z && z->m_Seen > 0;
}

void KWItemEnv::ResetZoneMarks()
{
    while (KWListNode* n = m_ZoneQueue.m_pFirst) m_ZoneQueue.Remove(n);
    for (KWItemAnimator_Map* m : m_Maps) m->m_State.ResetVisibility();
}

void KWItemEnv::UpdateMapSounds()
{
    for (KWItemAnimator_Map* m : m_Maps) {
        if (m->m_Flags & KWPlacementItem::FLAG_VISIBLE) m->m_State.UpdateSoundSlots();
    }
}

void KWItemEnv::RefreshMapItems()
{
    for (KWItemAnimator_Map* m : m_Maps) {
        for (KWItemAnimator*& item : m->m_State.m_ItemSlots) {
            if (!item) continue;
            if (item->m_Flags & KWPlacementItem::FLAG_REMOVE) {
                DeleteItemAnimator(item);
                item = nullptr;
            } else {
                UpdateMap(item);
            }
        }
    }
}

void KWItemEnv::CollideWithItems(KWCollisionList* list, KWItem* skip)
{
    const KWMatrix identity = KWMatrix::Identity();
    for (KWListNode* n = m_pCategoryLists[COLLIDABLE_LIST].m_pFirst; n; n = n->m_pNext) {
        KWItem* item = static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData);
        if (item != skip) item->CollideAnimators(&identity, skip, list);
    }
}

void KWItemEnv::SphereQueryItems(KWSphereQuery* query)
{
    const KWMatrix identity = KWMatrix::Identity();
    for (KWListNode* n = m_pCategoryLists[COLLIDABLE_LIST].m_pFirst; n; n = n->m_pNext)
        static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData)->SphereQuery(&identity, query);
}

void KWItemEnv::RayQueryItems(KWRayQuery* query)
{
    const KWMatrix identity = KWMatrix::Identity();
    for (KWListNode* n = m_pCategoryLists[COLLIDABLE_LIST].m_pFirst; n; n = n->m_pNext) {
        static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData)->RayQuery(&identity, query);
        if (query->m_StopAtFirstHit && (query->m_HitFlags & 1)) break;
    }
}

void KWItemEnv::CollideWithMap(KWCollisionList* list)
{
    // The map that holds the body: the translation of its placement.
    if (KWItemAnimator_Map* map = FindMapAt(list->m_Placement.GetRow(3))) {
        const KWMatrix identity = KWMatrix::Identity();
        uint32_t flags = 0;
        map->Collide(&identity, list, &flags);
    }
}

void KWItemEnv::SphereQueryMap(KWSphereQuery* query)
{
    if (KWItemAnimator_Map* map = FindMapAt(query->m_Centre)) {
        const KWMatrix identity = KWMatrix::Identity();
        uint32_t flags = 0;
        map->SphereQuery(&identity, query, &flags);
    }
}

void KWItemEnv::RayQueryMap(KWRayQuery* query, uint32_t value)
{
    if (KWItemAnimator_Map* map = FindMapAt(query->m_Start)) {
        const KWMatrix identity = KWMatrix::Identity();
        map->RayQuery(&identity, query, &value);
    }
}

void KWItemEnv::ShadowCastMap(KWShadowCastQuery* query)
{
    const KWVector at = query->m_Position;
    if (KWItemAnimator_Map* map = FindMapAt(at)) map->ShadowCastQuery(query);
}

KWLight* KWItemEnv::CreatePointLight(uint32_t argb, float firstRange, float range)
{
    KWLight* light = m_pLightManager->AllocLight();
    light->InitPoint(argb, firstRange, range);
    return light;
}

KWLight* KWItemEnv::CreateDirectedLight(uint32_t argb, const KWVector& direction, float firstRange, float range)
{
    KWLight* light = m_pLightManager->AllocLight();
    light->InitSpot(argb, direction, firstRange, range);
    return light;
}

void KWItemEnv::ClearLights() { m_pLightManager->Clear(); }

KWItemEnvView* KWItemEnv::CreateView(uint8_t listenerActive)
{
    void* mem = MemAlloc(sizeof(KWItemEnvView));
    if (!mem) return nullptr;
    auto* view = new (mem) KWItemEnvView();
    if (g_SoundClient) {
        view->m_pListener = g_SoundClient->NewListener();
        if (view->m_pListener) view->m_pListener->m_Active = listenerActive;
    }
    m_Views.Add(view);
    m_ActiveViews.Add(view);
    return view;
}

void KWItemEnv::RemoveView(KWItemEnvView* view)
{
    int i = m_Views.Find(view);
    if (i >= 0) m_Views.RemoveRange(i, 1);
    i = m_ActiveViews.Find(view);
    if (i >= 0) m_ActiveViews.RemoveRange(i, 1);
    if (g_SoundClient && view->m_pListener) g_SoundClient->RemoveListener(view->m_pListener);
    delete view->m_pOwned;
    delete view;
}

float KWItemEnv::GetDistanceToNearestView(const KWVector& point) const
{
    if (!m_ActiveViews.GetCount()) return 10000.0f;
    float best = 1e8f;
    for (int i = 0; i < m_ActiveViews.GetCount(); ++i) {
        KWVector d = m_ActiveViews.GetData()[i]->m_CameraPosition - point;
        float sq = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
        if (sq < best) best = sq;
    }
    return best > 0.0f ? std::sqrt(best) : 0.0f;
}

// ----- Drawing a view (stand-ins) -----

void KWItemEnv::BeginView(KWItemEnvView* view, KWCamera* camera, const KWMatrix& cameraWorld)
{
    (void)cameraWorld;
    ++m_BeginViewCalls;
    if (!camera) return;
    camera->UpdateDisplay(0);
    view->m_CameraPosition = camera->m_Position;
    view->m_CameraTarget = camera->m_Target;
}

void KWItemEnv::RenderView(KWItemEnvView* view)
{
    (void)view;
    ++m_RenderViewCalls;
}
