/*
 * Runs a world made of maps and items: it keeps the item lists, gives maps their indices, works
 * out which zones each view sees, streams zone data in and out, and draws the result. Most lookups
 * rest on a packed zone code, map index in the high byte and zone number in the low byte, which
 * GetMap and GetZoneState take apart. BeginView fills a view's zone arrays by walking portals;
 * RebuildMaps later reads those arrays to decide what stays loaded, and RenderView draws from
 * them. The zone states belong to the map animators, so the arrays hold borrowed pointers and must
 * be emptied when maps go. Queries against maps pick one map by position, while queries against
 * items walk the collidable category list.
 */
#include "Kordwell/world/KWItemEnv.h"

#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/render/KWCamera.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoMapZoneEntity.h"
#include "Kordwell/world/KWGeoSubFile.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

KWItemEnv* KWItemEnv::s_pInstance = nullptr;
// Head of a chain through all constructed environments, apart from the current one in s_pInstance;
// ForgetMapFile needs it to reach records in environments that are not current.
KWItemEnv* KWItemEnv::s_pFirstEnv = nullptr;

// The arguments count extra lists on top of one main list and five category lists, so passing 0
// and 0 gives 1 and 5. Both counts are narrowed to a byte.
KWItemEnv::KWItemEnv(int extraCategoryLists, int extraMainLists)
    : m_DefaultRenderState(KWRenderState::Default()),
      m_MainListCount(uint8_t(extraMainLists + 1)),
      m_CategoryCount(uint8_t(extraCategoryLists + 5))
{
    // Environments stack: the newest becomes current and remembers the one before it, which the
    // destructor puts back.
    m_pPreviousInstance = s_pInstance;
    s_pInstance = this;
    m_pNextEnv = s_pFirstEnv;
    s_pFirstEnv = this;
    // Record 0 is a placeholder, so registered maps get indices from 1. GetMap relies on this, as
    // it takes 0 to mean the first added map.
    m_MapRecords.Add(KWMapRecord{nullptr, 0, 0, nullptr});
    m_pLightManager = new KWLightManager;
    m_pMainLists = static_cast<KWList*>(MemAlloc(sizeof(KWList) * m_MainListCount));
    m_pCategoryLists = static_cast<KWList*>(MemAlloc(sizeof(KWList) * m_CategoryCount));
    if (!m_pMainLists || !m_pCategoryLists) KWFatal("KWItemEnv: no memory for the item lists");
    // The lists are raw memory up to here, so each must be constructed before an item can be
    // linked into it.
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
    // The previous environment returns only when this one is still current; destroying one from
    // deeper in the stack leaves the current one alone.
    if (s_pInstance == this) s_pInstance = m_pPreviousInstance;
    // Walks the links rather than the environments, so removing the head and removing a later
    // entry are the same assignment.
    for (KWItemEnv** link = &s_pFirstEnv; *link; link = &(*link)->m_pNextEnv)
        if (*link == this) {
            *link = m_pNextEnv;
            break;
        }
}

// Empties the current environment only, items before maps; the environment object itself stays
// alive and current.
void KWItemEnv::Shutdown()
{
    if (!s_pInstance) return;
    s_pInstance->DeleteAllItems();
    s_pInstance->ReleaseMaps();
}

void KWItemEnv::PlayMapMusic(uint32_t musicId, uint32_t flags, int32_t fade1, int32_t fade2)
{
    // Asking for the music that is already set does nothing, so calling this repeatedly does not
    // restart it.
    if (!g_SoundClient || g_SoundClient->m_MusicId == int32_t(musicId)) return;
    // Bits 16 and 7 of the flags each become a separate 0 or 1 argument.
    g_SoundClient->PlayMusic(musicId, fade1, fade2, int8_t((flags >> 16) & 1), int8_t((flags >> 7) & 1));
}

void KWItemEnv::UpdateItems()
{
    KWListNode* node = GetMainList().m_pFirst;
    while (node) {
        KWItem* item = KWItem::FromListNode(node);
        if (!(item->m_Flags & KWPlacementItem::FLAG_REMOVE)) item->UpdateItem();
        // The next link is read after the update, so an item must not be deleted inside its own
        // UpdateItem. Marking it with FLAG_REMOVE is fine; it is then passed over from the next
        // walk on.
        node = node->m_pNext;
    }
}

KWItemAnimator* KWItemEnv::CreateMap(KWPlacementItem* item, uint32_t hashCode)
{
    // Makes whatever animator kind the code's type calls for, from the file the given item refers
    // to; RenderBackdrop uses it for backdrops. The result starts at identity with its world
    // matrix marked not valid, and null means creation failed.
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

// Keeps the main list in ascending priority, and equal priorities in order of arrival: adding 5 to
// a list of 1, 5, 9 puts the new item between the old 5 and the 9. RenderMainList and UpdateItems
// follow this order.
void KWItemEnv::AddItem(KWItem* item, uint32_t mask, uint8_t priority)
{
    KWList& list = GetMainList();
    KWListNode* node = list.m_pFirst;
    while (node && KWItem::FromListNode(node)->m_Priority <= priority) node = node->m_pNext;
    if (node)
        list.InsertBefore(node, &item->m_ListNode);
    else
        list.AddTail(&item->m_ListNode);
    ++m_MainListChanges;
    item->NotifyAnimators(1);
    item->SetEnvListMembership(this, mask);
    item->m_Priority = priority;
}

void KWItemEnv::AddItemLast(KWItem* item, uint32_t mask)
{
    GetMainList().AddTail(&item->m_ListNode);
    ++m_MainListChanges;
    item->NotifyAnimators(1);
    item->SetEnvListMembership(this, mask);
    // 255 is the highest priority a byte holds, so a later AddItem with a lower value goes in
    // front of this item, while another 255 goes behind it.
    item->m_Priority = 255;
}

// Takes the item out of the lists but does not delete it; DeleteAllItems does that as a separate
// step.
void KWItemEnv::RemoveItem(KWItem* item)
{
    item->SetEnvListMembership(this, 0);
    GetMainList().Remove(&item->m_ListNode);
    ++m_MainListChanges;
}

void KWItemEnv::DeleteAllItems()
{
    // Reads the head anew each time, because RemoveItem has unlinked the old head and its node
    // dies with the item.
    while (KWListNode* node = GetMainList().m_pFirst) {
        KWItem* item = KWItem::FromListNode(node);
        RemoveItem(item);
        delete item;
    }
}

// Adds a map once per file and entry, using the given animator or making one. A map that is
// already added is returned as it is, and the given animator is then not used. Null means that
// creation failed, that the animator is of another kind, or that the map has no registration
// record.
KWItemAnimator_Map* KWItemEnv::AddMap(KWGeoFile* file, uint32_t hashCode, KWItemAnimator_Map* given)
{
    if (!file || !file->GetImage())
        KWFatal("KWItemEnv::AddMap: GeoFile Not Loaded %s : #ref 0x%8.8x '%s'", file ? file->GetName() : "",
                hashCode, GetHashCodeName(hashCode));
    // Maps are compared by index code, so the same map named by a hash code and by an index code
    // is recognised as one.
    const uint32_t code = file->GetImage()->HashCodeToIndexCode(hashCode);
    if (KWItemAnimator_Map* m = FindMapByIndexCode(file, code)) return m;

    KWItemAnimator_Map* map = given;
    if (!map) {
        // CreateItemAnimator also binds the animator, and Bind is what registers the map, so the
        // record searched for below exists by then. A given animator must have been bound by its
        // owner beforehand.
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
    // The reference is rewritten with the index code because FindMapByIndexCode compares against
    // exactly this field.
    map->m_GeoRef.Set(file, code);
    map->m_MapIndex = record->m_Index;
    record->m_pAnimator = map;
    m_Maps.Add(map);
    ++m_MapGeneration;
    // Queue and marks are cleared with the new map already in m_Maps, so its zones are reset too;
    // the pending reset is thereby done. The rebuild passes false, so it requests no sub-zone
    // files by zone of interest.
    ResetZoneMarks();
    m_ResetNeeded = 0;
    RebuildMapData(false);
    return map;
}

// Gives a map a lasting index: its position in the file's map table becomes the code, and the
// code's place in m_MapRecords becomes the index. Table entry 2 gives code 0x85000002, and if that
// lands in record 1 the result is 0x0100. Registering the same file and entry again returns the
// same value. GetMap reads the index as a signed byte, so only 1 to 127 can be found again.
uint16_t KWItemEnv::RegisterMap(const KWGeoFileHeader* header, const KWGeoMap* map)
{
    const KWHashCodeTable& table = header->m_Tables[KW_GEOTABLE_MAP];
    const uint32_t stride = GetGeoTableInfo(KW_GEOTABLE_MAP).m_EntrySize;
    const uint8_t* entries = table.Entries();
    int index = -1;
    for (int i = 0; entries && i < table.m_Count && index < 0; ++i) {
        // Entries are stepped by the size stored for this table type, since a map entry need not
        // be as large as the common KWGeoTableEntry.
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

// Deletes the animators but keeps the records with their file and code, so a map added again later
// gets the index it had before.
void KWItemEnv::ReleaseMaps()
{
    for (KWMapRecord& r : m_MapRecords) {
        if (r.m_pAnimator) {
            DeleteItemAnimator(r.m_pAnimator);
            r.m_pAnimator = nullptr;
        }
    }
    m_Maps.ClearGrowableArray(false);
    ++m_MapGeneration;
    // The views' arrays point to zone states inside the animators just deleted, so they must be
    // emptied before anything walks them.
    for (KWItemEnvView* v : m_Views) {
        v->m_PortalZones.ClearGrowableArray(false);
        v->m_NeighbourZones.ClearGrowableArray(false);
    }
}

void KWItemEnv::ForgetMapFile(const KWGeoFile* file)
{
    if (!file) return;
    // All environments are visited, since each keeps its own records and a forgotten file may be
    // named in several of them.
    for (KWItemEnv* env = s_pFirstEnv; env; env = env->m_pNextEnv) {
        GrowableArray<KWMapRecord>& records = env->m_MapRecords;
        // The records are blanked, not removed: the index is the position, so taking one out of
        // the middle would renumber all the maps behind it.
        for (int i = 1; i < records.GetCount(); ++i)
            if (records[i].m_pFile == file) records[i].m_pFile = nullptr;
        // A record whose map is still added keeps its index for that map.
        int count = records.GetCount();
        while (count > 1 && !records[count - 1].m_pFile && !records[count - 1].m_pAnimator) --count;
        records.SetCount(count);
    }
}

KWItemAnimator_Map* KWItemEnv::GetMap(int index)
{
    // The index is cut to a signed byte, so 0xFF becomes -1. Positive values name a record; 0 and
    // negative values mean the first added map.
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
    // Map 0 is left out of the box test and serves as the fallback: a point outside all the other
    // maps belongs to it, even when it lies outside its bounds too. Null therefore means that no
    // map is added.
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

// Takes either kind of code, as the file image turns it into the index code that the added maps
// are stored under.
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

// The first map whose state knows the value wins, so a plain index that is valid in several maps
// resolves to the earliest added one.
KWMapObject* KWItemEnv::FindMapObject(uint32_t indexOrCode)
{
    for (KWItemAnimator_Map* m : m_Maps) {
        if (KWMapObject* o = m->m_State.GetObject(indexOrCode)) return o;
    }
    return nullptr;
}

int KWItemEnv::GetZoneIndexAt(KWItemAnimator_Map* map, const KWVector& point)
{
    KWGeoMap* geo = map ? map->GetGeoMap() : nullptr;
    if (!geo) return -1;
    const int zone = geo->GetZoneIndexAt(point);
    // The map's own marker for no zone is turned into -1, the value that callers here test for.
    return zone == KWGeoMap::kNoZone ? -1 : zone;
}

int16_t KWItemEnv::GetZoneCode(const KWVector& point)
{
    KWItemAnimator_Map* map = FindMapAt(point);
    const int zone = GetZoneIndexAt(map, point);
    if (zone < 0) return -1;
    // Map 1 and zone 5 give 0x0105. The map comes from FindMapAt, so a point outside all boxes can
    // still get a zone from the first map if that map finds one.
    return int16_t(((map->m_MapIndex & 0xFF) << 8) | uint32_t(zone & 0xFF));
}

KWMapZoneState* KWItemEnv::GetZoneState(int32_t code)
{
    // Tested before the code is split, since -1 would otherwise read as zone 0xFF of the first
    // map. Only the low 16 bits count, so 0xFFFF is refused as well.
    if (int16_t(code) == -1) return nullptr;
    KWItemAnimator_Map* map = GetMap(int8_t(code >> 8));
    return map ? map->m_State.GetZone(code & 0xFF) : nullptr;
}

bool KWItemEnv::IsZoneVisible(int32_t code)
{
    const KWMapZoneState* z = GetZoneState(code);
    // Strictly above zero: a zero or negative value and a code that does not resolve all give
    // false. IsZoneResident and IsZoneSeen follow the same rule.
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

// ----- Map lookups -----

void* KWItemEnv::FindMapPath(uint32_t pathId)
{
    // An id with bits 16 to 23 empty names no map, so each map is tried in turn with the whole id.
    if (!(pathId & 0x00FF0000u)) {
        for (KWItemAnimator_Map* m : m_Maps)
            if (KWGeoMap* g = m->GetGeoMap())
                if (void* p = g->FindPath(pathId)) return p;
    }
    // Otherwise those bits pick the map and are removed before the search: 0x00020007 looks for
    // path 7 in the map of record 2. An id without a map that was not found above ends up here as
    // well, with the first map.
    KWGeoMap* g = GetGeoMap(int8_t(pathId >> 16));
    return g ? g->FindPath(pathId & ~0x00FF0000u) : nullptr;
}

KWGeoMapPortal* KWItemEnv::GetPortal(uint32_t portalId)
{
    // Portal ids keep the map index in bits 16 to 23 and the portal index in the low 16 bits,
    // unlike zone codes, where the map index sits in bits 8 to 15.
    KWGeoMap* g = GetGeoMap(int8_t(portalId >> 16));
    return g ? g->GetPortal(portalId & 0xFFFF) : nullptr;
}

const KWHashCodeTable* KWItemEnv::GetPathTable(int32_t zoneCode)
{
    KWGeoMap* g = GetGeoMap(int8_t(zoneCode >> 8));
    return g ? &g->m_Paths : nullptr;
}

int32_t KWItemEnv::GetNearestPortalId(const KWVector& point)
{
    KWItemAnimator_Map* map = FindMapAt(point);
    KWGeoMap* g = map ? map->GetGeoMap() : nullptr;
    if (!g) return -1;
    // Portal 3 of map 1 gives 0x00010003, the form that GetPortal and IsPortalVisibleById take
    // apart again.
    return int32_t(((map->m_MapIndex & 0xFF) << 16) | (uint32_t(g->FindNearestPortal(point)) & 0xFFFF));
}

int KWItemEnv::GatherZoneLightsAt(KWVector* average, void* records, int maximum, const KWVector& point,
                                  const KWVector& normal, int zone)
{
    KWGeoMap* g = GetGeoMapAt(point);
    if (!g) {
        *average = {0, 0, 0, 0};
        return 0;
    }
    return g->GatherZoneLights(average, records, maximum, point, normal, zone);
}

bool KWItemEnv::IsPortalVisible(int32_t zoneCode, int portalIndex)
{
    const int mapIndex = int8_t(zoneCode >> 8);
    KWItemAnimator_Map* map = GetMap(mapIndex);
    if (!map) return false;
    KWGeoMap* g = map->GetGeoMap();
    // An unresolved map hides nothing: the portal counts as visible here, whereas a missing map
    // animator or a zone number past the end gives false.
    if (!g) return true;
    if (uint32_t(zoneCode & 0xFF) >= g->m_ZoneCount) return false;
    const KWGeoMapPortal* p = g->GetPortal(uint32_t(portalIndex));
    // A portal with no second zone has no pair of zones to test in this map, so it counts as
    // visible. Otherwise one visible side is enough.
    if (!p || p->m_ZoneB == -1) return true;
    const int base = int((map->m_MapIndex & 0xFF) << 8);
    return IsZoneVisible(base | p->m_ZoneB) || IsZoneVisible(base | p->m_ZoneA);
}

bool KWItemEnv::IsPortalVisibleById(uint32_t portalId)
{
    KWItemAnimator_Map* map = GetMap(int8_t(portalId >> 16));
    if (!map) return false;
    // The zone part is left at 0, because IsPortalVisible needs the code mainly for its map index
    // and only checks that the zone number is in range.
    return IsPortalVisible(int32_t((map->m_MapIndex & 0xFF) << 8), int(portalId & 0xFFFF));
}

void KWItemEnv::ResetZoneMarks()
{
    while (KWListNode* n = m_ZoneQueue.m_pFirst) m_ZoneQueue.Remove(n);
    for (KWItemAnimator_Map* m : m_Maps) m->m_State.ResetAllZoneMarks();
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
        // The slot is taken by reference so that deleting an animator also empties its slot.
        // RenderBackdrop creates a missing backdrop again when it next needs one, and clears the
        // removal mark on those it draws.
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
        // The given item is left out of its own collision, and is passed on as well so that the
        // other items' animators know it.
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
        // The walk ends early only when the query asks for it and a hit is recorded; otherwise all
        // collidable items get the ray.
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
        // The value is passed by address as the matrix flags; it is this function's own copy, so
        // the caller's variable cannot change.
        map->RayQuery(&identity, query, &value);
    }
}

void KWItemEnv::ShadowCastMap(KWShadowCastQuery* query)
{
    // A copy of the position chooses the map, because the cast rewrites the query's position while
    // it works in objects' frames.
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

// Makes a view and enters it in both view lists; null when there is no memory. The listener exists
// only when there is a sound client that provides one, so code that uses it must test for null, as
// BeginView does.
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
    // The view is taken out of both lists before it is deleted, so that no later walk over views
    // meets it.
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
    // The start value is 10000 squared, so the result never exceeds 10000, the same answer as with
    // no active view: a point 25000 away also gives 10000. Squares are compared and one root is
    // taken at the end.
    float best = 1e8f;
    for (int i = 0; i < m_ActiveViews.GetCount(); ++i) {
        KWVector d = m_ActiveViews.GetData()[i]->m_CameraPosition - point;
        float sq = d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
        if (sq < best) best = sq;
    }
    return best > 0.0f ? std::sqrt(best) : 0.0f;
}

// ---------------------------------------------------------------------------------
// Views: visibility. Zones seen from the camera through chains of portals (the portal
// pass) and zones near the camera for sound (the neighbour walk). Zone records are
// the list nodes of both trees, so that a view allocates nothing but array growth.

KWVector KWItemEnv::s_CameraPosition{0, 0, 0, 0};

namespace {

KWVector CornerPoint(const float c[3]) { return {c[0], c[1], c[2], 1.0f}; }

// Grows a clip record to cover another one. Elements 0 to 3 are left, top, right and bottom on
// screen; 4 and 5 are the nearest and farthest depth.
void Widen(float acc[6], const float r[6])
{
    acc[0] = std::min(acc[0], r[0]);
    acc[1] = std::min(acc[1], r[1]);
    acc[2] = std::max(acc[2], r[2]);
    acc[3] = std::max(acc[3], r[3]);
    acc[4] = std::min(acc[4], r[4]);
    acc[5] = std::max(acc[5], r[5]);
}

void Flatten(GrowableArray<KWMapZoneState*>& out, KWMapZoneState* zone)
{
    // Takes the zone out of the tree and writes it ahead of its children, so the array starts with
    // the camera's zone. The loop ends because each recursive call unlinks the child it was given.
    zone->Unlink();
    out.Add(zone);
    while (KWListNode* child = zone->m_Children.m_pFirst) Flatten(out, KWMapZoneState::FromNode(child));
}

}  // namespace

void KWItemEnv::BeginView(KWItemEnvView* view, KWCamera* camera, const KWMatrix& cameraMatrix)
{
    // RebuildMaps asks for this reset, but it is put off until here so that the marks of the
    // previous frame stay readable in between.
    if (m_ResetNeeded) {
        ResetZoneMarks();
        m_ResetNeeded = 0;
    }
    if (g_Display) g_Display->OnDeviceRestore();
    if (g_SoundClient) g_SoundClient->SetEnvironment(0);
    camera->UpdateDisplay(0);
    view->m_CameraPosition = camera->m_Position;
    view->m_CameraTarget = camera->m_Target;
    // This position comes from the matrix, while the view stores the camera's own. The portal pass
    // starts from the view's position; the neighbour walk and its sounds use this one.
    s_CameraPosition = cameraMatrix.GetRow(3);
    if (view->m_pListener) view->m_pListener->Set(s_CameraPosition, KWVector{0, 0, 0, 0}, cameraMatrix);
    UpdateVisibility(view);
}

// Two passes share m_ZoneQueue, so their order matters: each pass builds its tree there, and
// MarkViewZones must drain it into the view's array before the next begins. Pass depths are
// cleared before both and merged after both.
void KWItemEnv::UpdateVisibility(KWItemEnvView* view)
{
    m_ZoneQueue = KWList{};
    for (KWItemAnimator_Map* m : m_Maps) m->m_State.ResetPassDepths();
    StartPortalPass(view);
    MarkViewZones(view, 0);
    VisitZonesFromCamera();
    MarkViewZones(view, 1);
    for (KWItemAnimator_Map* m : m_Maps) m->m_State.MergeZoneDepths();
}

void KWItemEnv::StartPortalPass(KWItemEnvView* view)
{
    const int16_t code = GetZoneCode(view->m_CameraPosition);
    if (code == -1) return;
    const float w = g_Display ? float(g_Display->m_Mode.windowWidth) : 0.0f;
    const float h = g_Display ? float(g_Display->m_Mode.windowHeight) : 0.0f;
    // The root rectangle is the whole window with both depths at 0. Without a display it is empty,
    // though the pass still runs.
    const float root[6] = {0, 0, w, h, 0, 0};
    // Portal corners are in world space, so the world matrix must be identity before the combined
    // matrices used by ClipPortal are updated.
    SetWorldMatrix(KWMatrix::Identity());
    if (g_Display) g_Display->UpdateMatrices();
    KWItemAnimator_Map* map = GetMap(int8_t(code >> 8));
    KWGeoMap* geo = map ? map->GetGeoMap() : nullptr;
    if (!geo) return;
    KWMapZoneState* zone = map->m_State.GetZone(code & 0xFF);
    if (!zone) return;
    // The camera's own zone is the root of the tree and depth 1; zones reached through portals
    // hang below it.
    zone->AppendTo(&m_ZoneQueue);
    map->m_State.MergeHiddenZones(geo->m_Zones[code & 0xFF].m_Hidden, true);
    VisitZoneThroughPortals(map, zone, root, 1);
}

// Follows open portals depth first. Each zone stores the screen rectangle it is seen through, and
// that rectangle clips its own portals in turn, so the opening can only stay equal or shrink along
// a chain, apart from portals too close to be projected, which pass it on unchanged.
void KWItemEnv::VisitZoneThroughPortals(KWItemAnimator_Map* map, KWMapZoneState* zone, const float rect[6],
                                        int depth)
{
    KWGeoMap* geo = map->GetGeoMap();
    KWMapState& state = map->m_State;
    const KWGeoMapZone& record = geo->m_Zones[zone->m_Code & 0xFF];
    std::memcpy(zone->m_Clip, rect, sizeof zone->m_Clip);
    float in[6];
    // The portals are clipped against this copy and not against m_Clip, which a later visit or a
    // window can overwrite while the loop still runs.
    std::memcpy(in, rect, sizeof in);
    zone->m_PortalDepth = int8_t(depth);
    const int d1 = depth + 1;
    state.MergeHiddenZones(record.m_Hidden, false);

    const KWGeoMapPortalEntry* entries = record.Groups();
    const uint32_t count = entries ? record.m_GroupCount : 0;
    // Portals to one target form a group: a head entry followed by m_Extra more. A head at 3 with
    // m_Extra 2 covers entries 3 to 5, and the next head is at 6.
    for (uint32_t i = 0; i < count; i += 1u + entries[i].m_Extra) {
        const KWGeoMapPortalEntry& head = entries[i];
        KWItemAnimator_Map* targetMap = map;
        KWMapZoneState* target = nullptr;
        // A target of -1 marks a portal out of this map. The zone behind it is looked up in the
        // other maps by distance, and the walk carries on there with that map's state.
        if (head.m_Target == -1) {
            const int32_t code = FindNearestZoneInOtherMaps(map, *geo->GetPortal(uint32_t(head.m_Portal)));
            if (code == -1) continue;
            targetMap = GetMap(int8_t(code >> 8));
            target = targetMap ? targetMap->m_State.GetZone(code & 0xFF) : nullptr;
            if (!target) continue;
        } else {
            if (state.IsZoneHidden(head.m_Target)) continue;
            target = state.GetZone(head.m_Target);
        }
        const int t = target->m_PortalDepth;
        // A zone already reached by a shorter chain is not entered again: with depth 2 stored,
        // arriving at depth 3 is blocked. Arriving at the same or a smaller depth is allowed and
        // replaces its rectangle.
        const bool blocked = t != 0 && d1 > std::abs(t);

        float acc[6], scratch[6];
        bool opened = false;
        // Stops at the end of the entries even if the group's stored length runs past it.
        const uint32_t end = std::min(count, i + 1u + head.m_Extra);
        for (uint32_t e = i; e < end; ++e) {
            const KWGeoMapPortal& portal = *geo->GetPortal(uint32_t(entries[e].m_Portal));
            if (portal.m_Flags & KWGeoMapPortal::kWindow) {
                // The zone behind a window is shown, the pass goes no further through it.
                if (head.m_Target == -1) continue;
                KWMapZoneState* behind = state.GetZone(head.m_Target);
                // A zone not reached by the pass gets a negative visible depth, which keeps it
                // apart from zones that were walked. One already walked has its rectangle widened
                // by that of the entry's own zone.
                if (behind->m_PortalDepth == 0) {
                    behind->m_Visible = int8_t(-d1);
                    ClipPortal(portal, entries[e], in, behind->m_Clip);
                } else if (behind->m_PortalDepth > 0) {
                    if (const KWMapZoneState* own = state.GetZone(head.m_Zone)) {
                        behind->m_Clip[0] = std::min(behind->m_Clip[0], own->m_Clip[0]);
                        behind->m_Clip[1] = std::min(behind->m_Clip[1], own->m_Clip[1]);
                        behind->m_Clip[2] = std::max(behind->m_Clip[2], own->m_Clip[2]);
                        behind->m_Clip[3] = std::max(behind->m_Clip[3], own->m_Clip[3]);
                    }
                }
                continue;
            }
            if (blocked) continue;
            // The first open portal of the group writes acc directly; later ones go through
            // scratch and widen it, so the target is clipped by the union of its openings.
            if (ClipPortal(portal, entries[e], in, opened ? scratch : acc)) {
                if (opened) Widen(acc, scratch);
                opened = true;
            }
        }
        if (!opened) continue;

        // Children are kept in order of nearest depth: with children at 5 and 20, a new one at 12
        // goes before the 20. The target compares through acc, since its own m_Clip is not written
        // until it is visited, and it is skipped itself because it may already be in this list.
        KWMapZoneState* before = nullptr;
        for (KWListNode* n = zone->m_Children.m_pFirst; n; n = n->m_pNext) {
            KWMapZoneState* child = KWMapZoneState::FromNode(n);
            if (child != target && child->m_Clip[4] > acc[4]) {
                before = child;
                break;
            }
        }
        target->InsertBefore(&zone->m_Children, before);
        // Past the depth limit the target stays in the tree, but its own portals are not followed.
        if (d1 <= kMaxPortalDepth) VisitZoneThroughPortals(targetMap, target, acc, d1);
    }
}

// Decides whether a portal is open within a rectangle, and if so writes the smaller rectangle and
// depth range behind it. The tests run in the order distance, frustum, corner behind the camera,
// facing and overlap. On false, out may be untouched or partly meaningful, so callers go by the
// result.
bool KWItemEnv::ClipPortal(const KWGeoMapPortal& portal, const KWGeoMapPortalEntry& entry, const float in[6],
                           float out[6])
{
    const KWMatrix& cull = g_Transforms.WorldViewCull;
    uint32_t outcodes = 0;
    float zmin = 100000.0f, zmax = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const KWVector c = CornerPoint(portal.m_Corners[k]);
        KWVector p;
        Vec4Transform(&p, &c, &cull);
        const float aw = std::fabs(p.w);
        // One bit for each frustum plane the corner lies outside, packed at eight bits a corner:
        // corner 2 beyond the left plane sets 2 << 16.
        uint32_t code = 0;
        if (p.x < -aw) code |= 2;
        else if (p.x > aw) code |= 1;
        if (p.y < -aw) code |= 8;
        else if (p.y > aw) code |= 4;
        if (p.z < -aw) code |= 32;
        else if (p.z > aw) code |= 16;
        outcodes |= code << (8 * k);
        zmin = std::min(zmin, p.z);
        zmax = std::max(zmax, p.z);
    }
    // A portal whose nearest corner lies beyond its range is closed; ranges below 1 mean no limit.
    // The exemption needs the outline's flag and an entry that belongs to a zone other than the
    // portal's m_ZoneA.
    if (portal.m_Range >= 1.0f && zmin > portal.m_Range) {
        const KWGeoFace* outline = portal.Outline();
        const bool exempt = outline && (reinterpret_cast<const uint8_t*>(outline)[14] & 1) && entry.m_Zone != portal.m_ZoneA;
        if (!exempt) return false;
    }
    // The AND keeps a bit only if all four corners are outside the same plane, which means the
    // portal cannot be seen. Corners outside different planes do not close it, since the opening
    // may span the view.
    const uint32_t all = outcodes & (outcodes >> 8) & (outcodes >> 16) & (outcodes >> 24) & 0x3F;
    // Exception for a camera practically in the doorway. As zmax starts at 0, this holds when no
    // corner has a positive depth and the lowest lies between -1 and 0; a portal wholly at -5 is
    // still rejected.
    if (all && !(zmin >= -1.0f && zmin <= 0.0f && zmax >= -1.0f && zmax <= 0.0f)) return false;
    // With a corner at or behind the camera, the division by w below gives no usable screen point,
    // so the incoming rectangle and depths pass through unchanged.
    if (zmin <= 0.0f) {
        std::memcpy(out, in, 6 * sizeof(float));
        return true;
    }
    const float ox = g_Display ? float(g_Display->m_OriginX) : 0.0f;
    const float oy = g_Display ? float(g_Display->m_OriginY) : 0.0f;
    // Starts inverted, minimum at the window size and maximum at 0, so that the corners pull it
    // open.
    float box[4] = {g_Display ? float(g_Display->m_Mode.windowWidth) : 0.0f,
                    g_Display ? float(g_Display->m_Mode.windowHeight) : 0.0f, 0.0f, 0.0f};
    float sx[4], sy[4];
    for (int k = 0; k < 4; ++k) {
        const KWVector c = CornerPoint(portal.m_Corners[k]);
        KWVector p;
        Vec4Transform(&p, &c, &g_Transforms.WorldViewScreen);
        sx[k] = p.x / p.w - ox;
        sy[k] = p.y / p.w - oy;
        box[0] = std::min(box[0], sx[k]);
        box[1] = std::min(box[1], sy[k]);
        box[2] = std::max(box[2], sx[k]);
        box[3] = std::max(box[3], sy[k]);
    }
    // The two products give the winding at corner 1 on screen. For corners (0,0), (10,0), (10,10),
    // (0,10), a is -100 and b is 0, so b > a holds and only an entry with m_Facing set passes.
    // This stops the walk from going through a portal from its wrong side.
    const float a = (sy[1] - sy[2]) * (sx[1] - sx[0]);
    const float b = (sy[1] - sy[0]) * (sx[1] - sx[2]);
    if ((b > a) != (entry.m_Facing != 0)) return false;
    out[0] = std::max(box[0], in[0]);
    out[1] = std::max(box[1], in[1]);
    out[2] = std::min(box[2], in[2]);
    out[3] = std::min(box[3], in[3]);
    out[4] = zmin;
    out[5] = zmax;
    // The result is the overlap of both rectangles; edges that merely touch still count as open.
    return out[0] <= out[2] && out[1] <= out[3];
}

// Joins maps that have no stored link: the zone wanted is the one behind the outer portal that
// lies closest to this portal's centre. There is no limit on the distance, and -1 means that no
// other map offered such a portal.
int32_t KWItemEnv::FindNearestZoneInOtherMaps(const KWItemAnimator_Map* skip, const KWGeoMapPortal& portal)
{
    KWVector centre;
    portal.GetCentre(&centre);
    float best = FLT_MAX;
    int32_t code = -1;
    for (KWItemAnimator_Map* m : m_Maps) {
        if (m == skip) continue;
        const KWGeoMap* geo = m->GetGeoMap();
        if (!geo) continue;
        const int p = geo->FindNearestPortal(centre);
        const KWGeoMapPortal* near = p >= 0 ? geo->GetPortal(uint32_t(p)) : nullptr;
        // Each map offers only its nearest portal. If that one joins two zones of its own, the map
        // is passed over and no second portal is tried.
        if (!near || near->m_ZoneB != -1) continue;
        KWVector closest;
        const float d = near->DistanceToPoint(centre, &closest);
        if (d < best) {
            best = d;
            code = int32_t(((m->m_MapIndex & 0xFF) << 8) | uint32_t(near->m_ZoneA & 0xFF));
        }
    }
    return code;
}

void KWItemEnv::MarkViewZones(KWItemEnvView* view, int which)
{
    GrowableArray<KWMapZoneState*>& out = which ? view->m_NeighbourZones : view->m_PortalZones;
    // The array is emptied first, so it describes this pass alone; draining the queue leaves it
    // ready for the next one.
    out.ClearGrowableArray(false);
    while (KWListNode* n = m_ZoneQueue.m_pFirst) Flatten(out, KWMapZoneState::FromNode(n));
}

// The pass for sound: collects zones around the camera regardless of where it looks, and starts
// the sounds of their groups on the way. It needs the queue empty, which MarkViewZones has seen
// to.
void KWItemEnv::VisitZonesFromCamera()
{
    const int16_t code = GetZoneCode(s_CameraPosition);
    if (code == -1) return;
    KWItemAnimator_Map* map = GetMap(int8_t(code >> 8));
    if (!map || !(map->m_Flags & KWPlacementItem::FLAG_VISIBLE)) return;
    KWGeoMap* geo = map->GetGeoMap();
    KWMapZoneState* zone = geo ? map->m_State.GetZone(code & 0xFF) : nullptr;
    if (!zone) return;
    zone->AppendTo(&m_ZoneQueue);
    KWMapState& state = map->m_State;
    const uint32_t m = geo->m_Zones[code & 0xFF].m_SoundGroupMask;
    // The camera zone's groups are updated with no portal and depth 0, since the listener is
    // inside them. When the zone has none, the walk still runs to collect neighbours, but no slots
    // are aged.
    if (m) {
        state.UpdateZoneSounds(geo, nullptr, code, m, 0);
        VisitNeighbourZones(map, zone, 0, m);
        state.AgeSoundSlots(m);
    } else {
        VisitNeighbourZones(map, zone, 0, 0);
    }
    state.UpdatePointSounds(geo, zone);
}

void KWItemEnv::VisitNeighbourZones(KWItemAnimator_Map* map, KWMapZoneState* zone, int depth, uint32_t mask)
{
    if (depth >= kMaxNeighbourDepth) return;
    // Marks the zone before its portals are followed, so that the walk cannot return to it through
    // a ring of zones.
    zone->m_Walked = 1;
    KWGeoMap* geo = map->GetGeoMap();
    KWMapState& state = map->m_State;
    const KWGeoMapZone& record = geo->m_Zones[zone->m_Code & 0xFF];
    const KWGeoMapPortalEntry* entries = record.Groups();
    const uint32_t count = entries ? record.m_GroupCount : 0;
    for (uint32_t i = 0; i < count; i += 1u + entries[i].m_Extra) {
        const KWGeoMapPortalEntry& head = entries[i];
        // This walk stays inside one map and does not go through windows, which are judged by the
        // group's first portal.
        if (head.m_Target == -1) continue;
        if (geo->GetPortal(uint32_t(head.m_Portal))->m_Flags & KWGeoMapPortal::kWindow) continue;
        KWMapZoneState* target = state.GetZone(head.m_Target);
        if (!target || target->m_Walked) continue;
        target->AppendTo(&zone->m_Children);
        // Only groups not handled earlier on this path are new: a target with 0110 against a mask
        // of 0010 leaves 0100. The mask is passed by value, so groups found deeper down are not
        // known to the caller's later entries.
        const uint32_t fresh = geo->m_Zones[head.m_Target].m_SoundGroupMask & ~mask;
        if (fresh) {
            const KWGeoMapPortal* nearest = nullptr;
            float best = 1e11f;
            // Of all the portals in the group, the one nearest to the camera is handed to the
            // sound update along with the target zone.
            const uint32_t end = std::min(count, i + 1u + head.m_Extra);
            for (uint32_t e = i; e < end; ++e) {
                const KWGeoMapPortal* p = geo->GetPortal(uint32_t(entries[e].m_Portal));
                KWVector closest;
                const float d = p->DistanceToPoint(s_CameraPosition, &closest);
                if (d < best) {
                    best = d;
                    nearest = p;
                }
            }
            state.UpdateZoneSounds(geo, nearest, target->m_Code, fresh, depth + 2);
            mask |= fresh;
        }
        VisitNeighbourZones(map, target, depth + 1, mask);
    }
}

// ---------------------------------------------------------------------------------
// Residency: which sub-zone parts of a map file stay loaded follows the zones the
// views saw in the previous frame; zones switch in as their parts arrive and out as
// they leave, and large zones stream their parts by distance to the views' ranges.

namespace {

struct ZoneOfInterest {
    KWItemAnimator_Map* m_pMap;
    KWMapZoneState* m_pZone;
};

void AddInterest(GrowableArray<ZoneOfInterest>& list, KWItemAnimator_Map* map, KWMapZoneState* zone)
{
    if (!map || !zone) return;
    // Several views can be in one zone, so duplicates are dropped. The order of entry is kept, and
    // RebuildFileSubZones requests in that order.
    for (const ZoneOfInterest& z : list)
        if (z.m_pZone == zone) return;
    list.Add(ZoneOfInterest{map, zone});
}

// The zone's sub-zone object when it streams parts, else null.
KWGeoMapZoneEntity* StreamedObject(KWGeoFileHeader* header, const KWGeoMapZone& record)
{
    KWGeoCommonObject* o = header->GetSubZoneObject(record.m_SubZone);
    if (!o || !o->IsKindOf(&KWGeoMapZoneEntity::s_Class)) return nullptr;
    auto* zone = reinterpret_cast<KWGeoMapZoneEntity*>(o);
    return zone->m_SubZoneCount ? zone : nullptr;
}

bool OwnSubZoneLoaded(KWGeoFileHeader* header, const KWGeoMapZone& record)
{
    // A zone that has no sub-zone of its own has nothing to wait for and counts as loaded.
    return !record.HasOwnSubZone() ||
           header->GetSubFileState(KWItemEnv::kSubZoneCode | record.m_OwnSubZone, true) == KWGeoSubFile::Loaded;
}

}  // namespace

// Uses the portal zones left by the last BeginView, so it belongs between two frames' visibility
// passes. The reset is only flagged here, because the rebuild and the map sounds still work with
// the present marks.
void KWItemEnv::RebuildMaps()
{
    m_ResetNeeded = 1;
    for (KWItemAnimator_Map* m : m_Maps) m->m_State.MergeZoneDepths();
    RebuildMapData(true);
    UpdateMapSounds();
}

void KWItemEnv::RebuildMapData(bool request)
{
    RefreshMapItems();
    const bool busy = g_LoadQueue && g_LoadQueue->IsBusy();
    for (int i = 0; i < m_Maps.GetCount(); ++i) {
        KWGeoFile* file = m_Maps[i]->m_GeoRef.m_pFile;
        if (!file || !file->GetImage()) continue;
        bool seen = false;
        // Maps of one file share its sub-zone sets, so the file is handled once, at the first map
        // that names it.
        for (int j = 0; j < i && !seen; ++j) seen = m_Maps[j]->m_GeoRef.m_pFile == file;
        if (!seen) RebuildFileSubZones(file, request, busy);
    }
    // Comes after the file step, since streaming looks only at zones whose own sub-zone is loaded
    // by then.
    for (KWItemAnimator_Map* m : m_Maps) StreamZoneParts(m);
}

// Brings a file's sub-zones in line with the zones the views are in: collects those zones, works
// out what is missing and what is surplus, releases, switches zones out, and finally requests
// loads. Without request it only clears the marks of sub-zones that are no longer loaded.
void KWItemEnv::RebuildFileSubZones(KWGeoFile* file, bool request, bool busy)
{
    KWGeoFileHeader* h = file->GetImage();
    auto ofFile = [file](const KWItemAnimator_Map* m) { return m && m->m_GeoRef.m_pFile == file; };

    // The zones the views are in: the first portal zone of each view in this file,
    // and the zone of each view's first extra point in a map of this file.
    GrowableArray<ZoneOfInterest> zones(0, 8);
    // Only the first match counts for each view; the array starts with the camera's zone, so this
    // is normally the zone the view stands in.
    for (KWItemEnvView* v : m_Views) {
        for (KWMapZoneState* z : v->m_PortalZones) {
            KWItemAnimator_Map* m = GetMap(int8_t(z->m_Code >> 8));
            if (ofFile(m)) {
                AddInterest(zones, m, z);
                break;
            }
        }
    }
    for (KWItemEnvView* v : m_Views) {
        for (const KWVector& p : v->m_ExtraPoints) {
            KWItemAnimator_Map* m = FindMapAt(p);
            if (!ofFile(m)) continue;
            const int zone = GetZoneIndexAt(m, p);
            if (zone >= 0) AddInterest(zones, m, m->m_State.GetZone(zone));
            break;
        }
    }

    KWBitSet128& loaded = file->m_LoadedSubZones;
    KWBitSet128 wanted, release;
    bool fresh = false;
    if (request) {
        for (const ZoneOfInterest& z : zones) {
            const KWGeoMap* g = z.m_pMap->GetGeoMap();
            if (!g) continue;
            const KWBitSet128 need = g->m_Zones[z.m_pZone->m_Code & 0xFF].NeededSet();
            for (int w = 0; w < 4; ++w) wanted.m_Words[w] |= need.m_Words[w];
        }
        // With loaded {1, 2} and needed {2, 3}, release becomes {1} and wanted {3}. If no view is
        // in this file, both stay empty, so what is loaded is kept.
        if (zones.GetCount()) {
            for (int w = 0; w < 4; ++w) {
                release.m_Words[w] = loaded.m_Words[w] & ~wanted.m_Words[w];
                wanted.m_Words[w] &= ~loaded.m_Words[w];
            }
            fresh = wanted.IsAnySet();
        }
    }

    for (int n = 0; n < 128; ++n) {
        // Skips 32 numbers at once when neither set has a bit in the word; the loop's own
        // increment supplies the last step.
        if (!(n & 31) && !release.m_Words[n >> 5] && !loaded.m_Words[n >> 5]) {
            n += 31;
            continue;
        }
        const bool inRelease = release.Test(n), inLoaded = loaded.Test(n);
        if (!inRelease && !inLoaded) continue;
        // The state is read before the release, so a sub-zone released now keeps its loaded bit
        // until a later call finds it not loaded.
        const int32_t state = h->GetSubFileState(kSubZoneCode | uint32_t(n), false);
        if (inRelease && state != KWGeoSubFile::NotLoaded) h->ReleaseSubFile(kSubZoneCode | uint32_t(n));
        if (inLoaded && state == KWGeoSubFile::NotLoaded) loaded.Clear(n);
    }

    bool switchedOut = false;
    if (request) {
        for (KWItemAnimator_Map* m : m_Maps) {
            KWGeoMap* g = ofFile(m) ? m->GetGeoMap() : nullptr;
            if (g && m->m_State.UnloadZones(h, g)) switchedOut = true;
        }
    }
    // When zones were switched out in this call, new loads wait. Nothing is lost, as wanted is
    // worked out afresh from the loaded set on the next request.
    if (switchedOut || !fresh) return;

    // The views' own zones first, then the rest in ascending order.
    for (const ZoneOfInterest& z : zones) {
        const KWGeoMap* g = z.m_pMap->GetGeoMap();
        const KWGeoMapZone* record = g ? &g->m_Zones[z.m_pZone->m_Code & 0xFF] : nullptr;
        if (!record || !record->HasOwnSubZone()) continue;
        const int n = int(record->m_OwnSubZone);
        if (!wanted.Test(n)) continue;
        // Cleared so that the second loop does not ask again. The loaded bit is set here only once
        // the state reads Loaded, so until then the sub-zone counts as wanted in later calls.
        wanted.Clear(n);
        if (h->GetSubFileState(kSubZoneCode | uint32_t(n), true) == KWGeoSubFile::Loaded)
            loaded.Set(n);
        else if (!busy)
            h->LoadSubFile(kSubZoneCode | uint32_t(n), true, 0);
    }
    // A busy load queue gets no further requests; the missing sub-zones come up again in a later
    // call.
    if (busy) return;
    for (int n = 0; n < 128; ++n) {
        if (!wanted.Test(n)) continue;
        if (h->GetSubFileState(kSubZoneCode | uint32_t(n), true) != KWGeoSubFile::NotLoaded) continue;
        h->LoadSubFile(kSubZoneCode | uint32_t(n), true, 0);
        loaded.Set(n);
    }
}

// Switches in zones whose sub-zone has arrived, then loads and releases the parts of large zones
// by distance to the views' range shapes. Parts that a range touches are queued one a call, the
// best candidate of the whole map, while a part that holds a shape's core is requested at once.
void KWItemEnv::StreamZoneParts(KWItemAnimator_Map* map)
{
    KWGeoFile* file = map->m_GeoRef.m_pFile;
    KWGeoFileHeader* h = file ? file->GetImage() : nullptr;
    KWGeoMap* g = h ? map->GetGeoMap() : nullptr;
    if (!g) return;
    KWMapState& state = map->m_State;

    // If no view has a range shape, all distances below stay 0, so every part counts as in range
    // and the missing ones are queued one by one.
    bool noRanges = true;
    for (KWItemEnvView* v : m_Views)
        if (v->m_RangeRecords.GetCount()) noRanges = false;

    KWMapZoneState* bestZone = nullptr;
    int bestPart = -1;
    uint32_t bestFile = 0;
    float best = FLT_MAX;
    bool changed = false;
    for (uint32_t z = 0; z < g->m_ZoneCount; ++z) {
        const KWGeoMapZone& record = g->m_Zones[z];
        KWMapZoneState* zone = state.GetZone(int(z));
        if (!zone) break;
        bool streamed = false;
        if (OwnSubZoneLoaded(h, record)) {
            changed |= state.LoadZone(h, record, int(z));
            const KWGeoMapZoneEntity* object = StreamedObject(h, record);
            if (!object) continue;
            bool near = false;
            const KWBox bounds = record.Box();
            for (KWItemEnvView* v : m_Views)
                for (const KWCollisionShape* r : v->m_RangeRecords) {
                    KWBox box{{1, 1, 1, 0}, {-1, -1, -1, 0}};  // empty unless the shape answers
                    r->GetBounds(&box);
                    if (box.Overlaps(bounds)) near = true;
                }
            if (near || noRanges) {
                streamed = true;
                const uint32_t parts = std::min(object->m_SubZoneCount, KWGeoMapZoneEntity::kMaxSubZones);
                for (uint32_t k = 0; k < parts; ++k) {
                    const KWGeoMapZoneRecord& part = object->m_SubZones[k];
                    const int32_t streamedFile = object->PartSubFile(h, k);
                    if (streamedFile < 0) continue;
                    const uint32_t sub = uint32_t(streamedFile);
                    const int32_t s = h->GetSubFileState(sub, true);
                    // The first three floats are the part's centre; the fourth is subtracted from
                    // the distance like a radius.
                    float at[4];
                    std::memcpy(at, part.m_Rest, sizeof at);
                    const KWVector position{at[0], at[1], at[2], 0.0f};
                    float d = 0.0f, d1 = 0.0f, d2 = 0.0f;
                    if (!noRanges) {
                        d = d1 = d2 = FLT_MAX;
                        for (KWItemEnvView* v : m_Views)
                            for (const KWCollisionShape* r : v->m_RangeRecords) {
                                KWVector core = position;
                                r->GetClosestCorePoint(position, &core);
                                const KWVector diff = position - core;
                                const float gap =
                                    std::sqrt(diff.x * diff.x + diff.y * diff.y + diff.z * diff.z) - at[3];
                                const float radius = r->GetRadius();
                                d = std::min(d, gap);
                                d1 = std::min(d1, gap - radius);
                                d2 = std::min(d2, gap - (radius + 5.0f));
                            }
                    }
                    if (d1 <= 0.0f) {
                        if (s != KWGeoSubFile::NotLoaded) continue;
                        if (d >= 0.0f) {
                            // The comparison is strict, so among equal candidates the first one
                            // found is kept.
                            if (d1 < best) {
                                best = d1;
                                bestZone = zone;
                                bestPart = int(k);
                                bestFile = sub;
                            }
                        } else {
                            // The range is inside the part: it is needed now.
                            h->LoadSubFile(sub, false, 0);
                            zone->m_LoadedParts.Set(int(k));
                        }
                    } else if (d2 > 0.0f) {
                        // The part is more than 5 units clear of every range. Between 0 and 5
                        // nothing happens, so a range that hovers at the edge does not load and
                        // release in turn. The bit is cleared only once the state reads not
                        // loaded, one call or more after the release.
                        if (s == KWGeoSubFile::NotLoaded) {
                            zone->m_LoadedParts.Clear(int(k));
                        } else {
                            h->ReleaseSubFile(sub);
                            if (k < zone->m_CacheCount) zone->m_pCaches[k].Destroy();
                        }
                    }
                }
            }
        }
        if (streamed || !zone->m_LoadedParts.IsAnySet()) continue;
        // Not resident, or out of every range: every requested part goes.
        const KWGeoMapZoneEntity* object = StreamedObject(h, record);
        for (int k = 0; k < 128; ++k) {
            if (!zone->m_LoadedParts.Test(k)) continue;
            if (!object || uint32_t(k) >= std::min(object->m_SubZoneCount, KWGeoMapZoneEntity::kMaxSubZones)) continue;
            const int32_t sub = object->PartSubFile(h, uint32_t(k));
            if (sub < 0 || h->GetSubFileState(uint32_t(sub), false) == KWGeoSubFile::NotLoaded) continue;
            h->ReleaseSubFile(uint32_t(sub));
            if (uint32_t(k) < zone->m_CacheCount) zone->m_pCaches[k].Destroy();
            zone->m_LoadedParts.Clear(k);
        }
    }
    if (bestZone) {
        // Nearer parts get lower numbers: -12.7 is cut to -12 and gives 0x7FFFFFF2. The upper
        // clamp at 0 also keeps the sum within 32 bits.
        const int32_t priority = 0x7FFFFFFE + std::clamp(int32_t(best), -1000, 0);
        h->LoadSubFile(bestFile, true, priority);
        bestZone->m_LoadedParts.Set(bestPart);
    }
    // Done once after all zones, and only if one of them was switched in, since new zone geometry
    // can change the bounds.
    if (changed) g->ComputeAllNodeBounds(h);
}

// ---------------------------------------------------------------------------------
// Views: drawing the maps and the items into the current view's buckets.

void KWItemEnv::RenderView(KWItemEnvView* view)
{
    // Without a map nothing is drawn, items included, as those are placed by zone.
    if (!m_Maps.GetCount()) return;
    // Fog and the current geometry image are changed for each zone on the way and put back at the
    // end, so the caller's drawing is not affected.
    const KWFogState saved = g_FogState;
    KWGeoFileHeader* savedImage = GetCurrentGeoImage();
    g_FogState = {0x80808080u, 1.17549435e-38f, 3.40282347e+38f, 1.17549435e-38f, 3.40282347e+38f, 0};
    // The light sets must be built before the items are drawn, because RenderMainList picks one by
    // zone from the current manager; that manager is taken away again afterwards.
    SetUpMapLights();
    RenderZones(view);
    RenderMirrored();
    RenderMainList();
    KWLightManager::SetCurrent(nullptr);
    SetCurrentGeoImage(savedImage);
    g_FogState = saved;
}

void KWItemEnv::SetUpMapLights()
{
    KWGeoMap* geo = m_Maps.GetCount() ? m_Maps[0]->GetGeoMap() : nullptr;
    if (!geo) return;
    KWLightManager::SetCurrent(m_pLightManager);
    // The sets follow the zones of the first map alone.
    KWGeoMapLightZones zones(geo);
    m_pLightManager->BuildLightSets(zones);
}

void KWItemEnv::RenderZones(KWItemEnvView* view)
{
    auto* drawing = dynamic_cast<KWViewWnd*>(GetCurrentView());
    if (!drawing) return;
    SetWorldMatrix(KWMatrix::Identity());
    if (g_Display) g_Display->UpdateMatrices();
    bool haveValue = false;
    uint32_t value = 0;
    KWMapZoneState* backdrop = nullptr;
    // The array runs from the camera's zone outwards, so the first zone with a view value and the
    // first with a backdrop win. Zones that are visible but not resident are skipped, having
    // nothing to draw yet.
    for (KWMapZoneState* zone : view->m_PortalZones) {
        if (!zone->m_Resident) continue;
        KWItemAnimator_Map* map = GetMap(int8_t(zone->m_Code >> 8));
        if (!map || !(map->m_Flags & KWPlacementItem::FLAG_VISIBLE)) continue;
        KWGeoMap* geo = map->GetGeoMap();
        if (!geo) continue;
        const KWGeoMapZoneInfo* info = geo->GetZoneInfo(zone->m_Code & 0xFF);
        if (info && !haveValue && (info->m_Flags34 & 1)) {
            haveValue = true;
            value = info->m_ViewValue;
        }
        if (info && !backdrop && info->m_BackdropIndex >= 0) backdrop = zone;
        KWGeoFile* file = map->m_GeoRef.m_pFile;
        SetCurrentGeoImage(file ? file->GetImage() : nullptr);
        KWRenderState state;
        KWRenderState::Combine(&state, &map->m_RenderState, &m_DefaultRenderState);
        geo->RenderZone(map->m_State, *zone, &state);
        geo->RenderPortalVeils(*zone, &state);
    }
    // The backdrop is drawn once, after all the zones, with the fog of the zone that supplied it.
    if (backdrop) RenderBackdrop(view, backdrop);
    drawing->m_ZoneValue = haveValue ? value : 0;
}

void KWItemEnv::RenderBackdrop(KWItemEnvView* view, KWMapZoneState* zone)
{
    KWItemAnimator_Map* map = GetMap(int8_t(zone->m_Code >> 8));
    KWGeoMap* geo = map ? map->GetGeoMap() : nullptr;
    const KWGeoMapZoneInfo* info = geo ? geo->GetZoneInfo(zone->m_Code & 0xFF) : nullptr;
    // The index comes from file data and is checked against the slots before use.
    if (!info || info->m_BackdropIndex < 0 || info->m_BackdropIndex >= map->m_State.m_ItemSlots.GetCount()) return;
    // Held by reference, so a backdrop made here stays in its slot and later frames use it again.
    // If creation fails the slot stays empty and the next frame tries again.
    KWItemAnimator*& slot = map->m_State.m_ItemSlots[info->m_BackdropIndex];
    if (!slot) {
        slot = CreateMap(map, geo->GetBackdropCode(uint32_t(info->m_BackdropIndex)));
        if (!slot) return;
    }
    KWItemAnimator* item = slot;
    const KWRenderState state = KWRenderState::Default();
    KWRenderState::SetCurrent(&state);
    g_FogState.colour = zone->m_FogColour;
    g_FogState.start = zone->m_FogStart;
    g_FogState.end = zone->m_FogEnd;
    g_FogState.farAmount = zone->m_FogFar;
    g_FogState.nearAmount = zone->m_FogNear;
    g_FogState.on = zone->m_FogOn;
    item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_REMOVE);
    item->m_WorldValid = 0;
    KWMatrix matrix = item->m_WorldMatrix;
    // With this bit set the backdrop moves with the camera in x and z at a fixed height, so it
    // cannot be approached. The change goes into a copy of the matrix.
    if (info->m_Flags32 & 1)
        matrix.SetRow(3, {view->m_CameraPosition.x, info->m_BackdropHeight, view->m_CameraPosition.z, 1.0f});
    RenderMap(item, &matrix, &state);
}

int16_t KWItemEnv::ItemZone(KWItem* item)
{
    // A stored location saves the search by position; -1 means there is none. The result can still
    // be -1 when the position lies in no zone.
    if (item->m_LocationCode != -1) return item->m_LocationCode;
    return GetZoneCode(item->m_WorldMatrix.GetRow(3));
}

void KWItemEnv::RenderListInVisibleZones(int list)
{
    const KWMatrix identity = KWMatrix::Identity();
    for (KWListNode* n = m_pCategoryLists[list].m_pFirst; n; n = n->m_pNext) {
        KWItem* item = static_cast<KWItem*>(static_cast<KWListNodeEx*>(n)->m_pOwnerOrData);
        if (item->m_Flags & KWPlacementItem::FLAG_REMOVE) continue;
        if (!IsZoneVisible(ItemZone(item))) continue;
        const int result = item->RenderItem(&identity, &m_DefaultRenderState);
        // A result without bit 2 marks the item, and RenderMainList uses up that mark to draw it
        // with different pass flags.
        if (!(result & 2)) item->m_TransformFlags |= KWPlacementItem::XF_PRECOMPUTED;
    }
}

void KWItemEnv::RenderVisibleItems()
{
    const uint32_t saved = g_RenderPassFlags;
    // The flag is set for this pass only; the saved value returns even if other bits changed
    // meanwhile.
    g_RenderPassFlags |= 4;
    RenderListInVisibleZones(VISIBLE_ZONE_LIST);
    g_RenderPassFlags = saved;
}

void KWItemEnv::RenderMirrored()
{
    const float h = g_ReflectionHeight;
    KWMatrix mirror = KWMatrix::Identity();
    mirror.m[1][1] = -1.0f;
    // Height y becomes 2h - y: with the plane at 3, a point at 5 lands at 1.
    mirror.m[3][1] = 2.0f * h;  // translate by -h, scale y by -1, translate by h
    const KWMatrix savedParent = g_Transforms.WorldParent;
    const uint8_t savedMirror = g_MirrorFlag;
    const uint32_t savedPass = g_RenderPassFlags;
    // The mirror goes into the parent of all world matrices, so the items are drawn by the usual
    // path without knowing of it. The mirror flag tells the drawing code for the duration.
    MatrixMultiply(&g_Transforms.WorldParent, &savedParent, &mirror);
    g_MirrorFlag = 1;
    g_RenderPassFlags |= 8;
    if (m_CategoryCount > MIRRORED_LIST) RenderListInVisibleZones(MIRRORED_LIST);
    g_Transforms.WorldParent = savedParent;
    g_MirrorFlag = savedMirror;
    g_RenderPassFlags = savedPass;
}

// Draws the main list in priority order. For each item it finds the zone, applies the item's cull
// mode, stores the outcome in the item, loads the zone's fog and lights when they change, and
// draws.
void KWItemEnv::RenderMainList()
{
    const uint32_t savedPass = g_RenderPassFlags;
    KWMatrix frustum;
    MatrixMultiply(&frustum, &g_Transforms.View, &g_Transforms.CullProjection);
    const KWMatrix worldToScreen = g_Transforms.WorldViewScreen;
    const KWMatrix identity = KWMatrix::Identity();
    int32_t lastZone = -2;
    for (KWListNode* n = GetMainList().m_pFirst; n; n = n->m_pNext) {
        KWItem* item = KWItem::FromListNode(n);
        if (!(item->m_Flags & KWPlacementItem::FLAG_VISIBLE) || (item->m_Flags & KWPlacementItem::FLAG_REMOVE)) continue;
        const int16_t zone = ItemZone(item);
        // An item in no zone is not drawn, whatever its cull mode.
        if (zone == -1) continue;
        const uint8_t mode = item->CullMode();
        uint8_t result = 0;
        bool draw = false;
        auto frustumTest = [&]() {
            KWBox box;
            item->GetBounds(&box, 0);
            if (KWDisplay::TestBoxInFrustum(box.m_Min, box.m_Max, frustum) != 0) return true;
            // Bit 2 records that the box is outside the frustum, and is added to anything the
            // rectangle test found before.
            result |= 2;
            return false;
        };
        if (mode == KWItem::CULL_ALWAYS) {
            draw = true;
        } else if (item->m_Flags & KWPlacementItem::FLAG_PORTAL_CULL) {
            draw = IsPortalVisible(zone, item->GetPortalIndex());
        } else if (mode == KWItem::CULL_FRUSTUM) {
            draw = frustumTest();
        } else if (mode == KWItem::CULL_ZONE) {
            const float* rect = nullptr;
            const KWMapZoneState* z = GetZoneState(zone);
            // A zone walked by the portal pass supplies its own rectangle. Otherwise a visible
            // zone near the item's box may supply one, so an item that reaches into a seen zone is
            // not lost.
            if (z && z->m_PortalDepth > 0) {
                rect = z->m_Clip;
            } else {
                KWBox box;
                item->GetBounds(&box, 0);
                KWGeoMap* geo = GetGeoMap(0xFF);  // the zones are map 0's
                int near[KWLightZoneQueries::MAX_ZONES_IN_RANGE];
                const int count = geo ? geo->GatherZonesNearBox(box, near, KWLightZoneQueries::MAX_ZONES_IN_RANGE) : 0;
                for (int i = 1; i < count && !rect; ++i) {
                    // A map byte of 0xFF reads as -1 in GetMap, which means the first map,
                    // matching the map searched above.
                    const int32_t code = (0xFF << 8) | (near[i] & 0xFF);
                    if (IsZoneVisible(code)) rect = GetZoneState(code)->m_Clip;
                }
            }
            if (!rect) {
                result = 2;
            } else {
                KWBox box;
                item->GetBounds(&box, 0);
                // Being outside the rectangle is only recorded as 1; whether the item is drawn
                // depends on the frustum test alone.
                if (KWGeoMap::TestBoxInRect(rect, box, worldToScreen) == 0) result = 1;
                draw = frustumTest();
            }
        }
        // Written before RenderItem so that the item can read it while drawing. Items that are
        // always drawn keep their old value.
        if (mode != KWItem::CULL_ALWAYS) item->CullResult() = result;
        if (!draw) continue;
        // Fog and light set are loaded only when the zone differs from that of the last drawn
        // item. If the zone state does not resolve, the earlier fog stays in force.
        if (zone != lastZone) {
            lastZone = zone;
            if (const KWMapZoneState* z = GetZoneState(zone)) {
                g_FogState.colour = z->m_FogColour;
                g_FogState.start = z->m_FogStart;
                g_FogState.end = z->m_FogEnd;
                g_FogState.farAmount = z->m_FogFar;
                g_FogState.nearAmount = z->m_FogNear;
                g_FogState.on = z->m_FogOn;
            }
            if (KWLightManager* lights = KWLightManager::GetCurrent()) lights->SelectLightSet(uint32_t(zone & 0xFF));
        }
        if (item->m_TransformFlags & KWPlacementItem::XF_PRECOMPUTED) {
            // The mark counts for one draw, so it is cleared as it is read; such an item is drawn
            // with pass flag 2 alone, others with 3.
            item->m_TransformFlags &= uint8_t(~KWPlacementItem::XF_PRECOMPUTED);
            g_RenderPassFlags = 2;
        } else {
            g_RenderPassFlags = 3;
        }
        item->RenderItem(&identity, &m_DefaultRenderState);
    }
    g_RenderPassFlags = savedPass;
}
