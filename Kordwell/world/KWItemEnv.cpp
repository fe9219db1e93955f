#include "Kordwell/world/KWItemEnv.h"

#include "Kordwell/anim/KWItemAnimator_StandIn.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWSoundClient.h"
#include "Kordwell/core/KWSoundVoice.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemQueries.h"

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

KWItemAnimator* KWItemEnv::AddMap(KWGeoFile* file, uint32_t hashCode, KWItemAnimator* given)
{
    if (!file || !file->GetImage())
        KWFatal("KWItemEnv::AddMap: GeoFile Not Loaded %s : #ref 0x%8.8x '%s'", file ? file->GetName() : "",
                hashCode, GetHashCodeName(hashCode));
    const uint32_t code = hashCode;
    for (int i = 0; i < m_Maps.GetCount(); ++i) {
        KWItemAnimator* m = m_Maps.GetData()[i];
        if (m->m_GeoRef.m_pFile == file && m->m_GeoRef.m_Code == code) return m;
    }
    KWItemAnimator* a = given ? given : CreateItemAnimator(file, code);
    if (!a) return nullptr;
    KWMapRecord* record = nullptr;
    for (int i = 0; i < m_MapRecords.GetCount(); ++i) {
        KWMapRecord& r = m_MapRecords.GetData()[i];
        if (i && r.m_pFile == file && r.m_Code == code) record = &r;
    }
    if (!record) {
        // The map never registered itself: the animator made here goes again.
        if (!given) DeleteItemAnimator(a);
        return nullptr;
    }
    a->m_GeoRef.m_pFile = file;
    a->m_GeoRef.m_Code = code;
    a->m_GeoRef.m_Generation = -1;
    if (a->GetClass()->IsKindOf(&KWItemAnimator_StandIn::s_Classes[3]))
        static_cast<KWItemAnimator_StandIn*>(a)->m_MapIndex = record->m_Index;
    record->m_pAnimator = a;
    m_Maps.Add(a);
    ResetZoneMarks();
    m_ResetNeeded = 0;
    return a;
}

uint16_t KWItemEnv::RegisterMap(KWGeoFile* file, uint32_t code)
{
    for (int i = 1; i < m_MapRecords.GetCount(); ++i) {
        const KWMapRecord& r = m_MapRecords.GetData()[i];
        if (r.m_pFile == file && r.m_Code == code) return uint16_t(i << 8);
    }
    int index = m_MapRecords.GetCount();
    m_MapRecords.Add(KWMapRecord{file, code, uint32_t(index), nullptr});
    return uint16_t(index << 8);
}

void KWItemEnv::ReleaseMaps()
{
    for (int i = 0; i < m_MapRecords.GetCount(); ++i) {
        KWMapRecord& r = m_MapRecords.GetData()[i];
        if (r.m_pAnimator) {
            DeleteItemAnimator(r.m_pAnimator);
            r.m_pAnimator = nullptr;
        }
    }
    m_Maps.ClearGrowableArray(false);
}

KWItemAnimator* KWItemEnv::GetMap(int index)
{
    const int8_t i = int8_t(index);
    if (i > 0) return i < m_MapRecords.GetCount() ? m_MapRecords.GetData()[i].m_pAnimator : nullptr;
    return m_Maps.GetCount() ? m_Maps.GetData()[0] : nullptr;
}

KWItemAnimator* KWItemEnv::FindMapAt(const KWVector& point)
{
    if (!m_Maps.GetCount()) return nullptr;
    for (int i = 1; i < m_Maps.GetCount(); ++i) {
        KWItemAnimator* m = m_Maps.GetData()[i];
        if (m->m_Bounds.ContainsPointWithMargin(point, 0.0f)) return m;
    }
    return m_Maps.GetData()[0];
}

int16_t KWItemEnv::GetZoneCode(const KWVector& point)
{
    KWItemAnimator* map = FindMapAt(point);
    if (!map) return -1;
    for (int i = 1; i < m_MapRecords.GetCount(); ++i) {
        if (m_MapRecords.GetData()[i].m_pAnimator == map) return int16_t(i << 8);
    }
    return -1;
}

bool KWItemEnv::IsZoneSeen(int16_t code) const { return code != -1 && m_SeenZones.Find(code) >= 0; }

void KWItemEnv::SetZoneSeen(int16_t code, bool seen)
{
    int i = m_SeenZones.Find(code);
    if (seen && i < 0) m_SeenZones.Add(code);
    if (!seen && i >= 0) m_SeenZones.RemoveRange(i, 1);
}

void KWItemEnv::CollideWithItems(KWContactQuery* query, KWItem* skip)
{
    const KWMatrix identity = KWMatrix::Identity();
    for (KWListNode* n = m_pCategoryLists[COLLIDABLE_LIST].m_pFirst; n; n = n->m_pNext) {
        KWItem* item = static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData);
        if (item != skip) item->CollideAnimators(&identity, skip, query);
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
        if (query->m_StopAtFirstHit && query->m_Hit) break;
    }
}

void KWItemEnv::SphereQueryMap(KWSphereQuery* query)
{
    if (KWItemAnimator* map = FindMapAt(query->m_Centre)) {
        const KWMatrix identity = KWMatrix::Identity();
        uint32_t word = 0;
        map->SphereQuery(&identity, query, &word);
    }
}

void KWItemEnv::RayQueryMap(KWRayQuery* query, uint32_t value)
{
    if (KWItemAnimator* map = FindMapAt(query->m_Start)) {
        const KWMatrix identity = KWMatrix::Identity();
        map->RayQuery(&identity, query, &value);
    }
}

KWItemEnvView* KWItemEnv::CreateView(uint8_t listenerActive)
{
    void* mem = MemAlloc(sizeof(KWItemEnvView));
    if (!mem) return nullptr;
    auto* view = new (mem) KWItemEnvView();
    view->m_ListenerActive = listenerActive;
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
