/*
 * Runs the game world around the engine's main list, which holds the items, and the game lists,
 * which items join by role. In Update the first pass records the main list in an array, and later
 * passes go through MainListWalk, which uses that array only while the list's change count stands
 * still. Killed items leave in two steps over two frames. Other code here creates items and maps,
 * finds items by distance, and collects the sub-files and navigation meshes that the loaded maps
 * refer to.
 */
#include "Code/Game/items/XGameItemEnv.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/items/XItemCollision.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWGeoNavMesh.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemHandler.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "Kordwell/world/KWItemUpdate.h"
#include "Kordwell/world/KWMapState.h"

#include <new>
#include <typeinfo>

KW_STATIC_ORDER(KW_PRIO_GAME_TABLES) XGameItemEnv g_GameItemEnv;
XItem* g_PlayerItem = nullptr;

int32_t XGameItemEnv::s_CandidateCounter = 0;
int32_t XGameItemEnv::s_RandomPick = 0;
int8_t XGameItemEnv::s_SharedCooldown = 0;
int32_t XGameItemEnv::s_SecondCounter = 0;

namespace {

// The handler events the cutscene handler passes on to item handlers.
constexpr uint32_t kCutsceneEvents[] = {0x16000018, 0x1600001a, 0x16000015, 0x16000016, 0x16000048,
                                        0x16000049, 0x1600002b, 0x16000024, 0x1600002e, 0x1600002f,
                                        0x16000030, 0x16000040, 0x16000045};
// The entities whose position places a hub level's map when it is entered at entry 9
// and entry 10.
constexpr HashCode kHubEntryEntity9 = 0x0200017d, kHubEntryEntity10 = 0x0200017e;

XItem* MainListItem(KWListNode* node) { return static_cast<XItem*>(KWItem::FromListNode(node)); }

}  // namespace

XGameItemEnv::XGameItemEnv() : KWItemEnv(0, 0)
{
    for (KWList*& list : m_pGameLists) {
        void* p = MemAlloc(sizeof(KWList));
        if (!p) KWFatal("XGameItemEnv: no memory for the game item lists");
        // Built in place in MemAlloc memory, which is why the destructor gives the lists back with
        // MemFree rather than delete.
        list = new (p) KWList();
    }
    for (uint32_t id : kCutsceneEvents) m_CutsceneEvents.Add(id);
}

XGameItemEnv::~XGameItemEnv()
{
    // The items have to leave the game lists while these still exist; the loop below frees them.
    ClearLevelItems();
    m_CutsceneEvents.ClearGrowableArray(true);
    m_Record.ClearGrowableArray(true);
    for (KWList*& list : m_pGameLists) {
        MemFree(list);
        list = nullptr;
    }
}

void XGameItemEnv::LoadGlobalData()
{
    m_RandomPicks.Load();
    m_PathManager.CreateLists();
    g_TriggerManager.LoadRecordLists();
}

void XGameItemEnv::PlayMusic(uint32_t musicId, uint32_t flags, int32_t fadeA, int32_t fadeB)
{
    if (!g_SoundClient) return;
    // The lock changes before the two returns below, so a call naming the music already playing
    // can lock or unlock without a restart. With both flags set the lock wins.
    if (flags & kMusicLock)
        m_MusicLock = 1;
    else if (flags & kMusicUnlock)
        m_MusicLock = 0;
    if (g_SoundClient->m_MusicId == int32_t(musicId)) return;
    // While locked, a request plays only if it carries the lock flag itself: 0x8 gets through, 0
    // is dropped, and 0x10 has just opened the lock above.
    if (m_MusicLock && !(flags & kMusicLock)) return;
    g_SoundClient->PlayMusic(musicId, fadeA, fadeB, int8_t((flags >> 16) & 1), int8_t((flags >> 7) & 1));
}

template <typename Visit>
void XGameItemEnv::FirstMainListWalk(Visit&& visit)
{
    const uint32_t changes = GetMainListChanges();
    int32_t count = 0;
    bool kept = true;
    for (KWListNode* node = GetMainList().m_pFirst; node;) {
        KWListNode* next = node->m_pNext;
        // With 4097 nodes the last one is still visited but not kept, and the whole array is then
        // marked invalid, so later passes walk the list instead.
        if (count < kMainWalkCapacity)
            m_MainWalk[count++] = node;
        else
            kept = false;
        visit(node);
        node = next;
    }
    m_MainWalkCount = count;
    m_MainWalkChanges = changes;
    m_MainWalkValid = kept && changes == GetMainListChanges();
}

template <typename Visit>
void XGameItemEnv::MainListWalk(Visit&& visit)
{
    KWListNode* node = GetMainList().m_pFirst;
    if (m_MainWalkValid && m_MainWalkChanges == GetMainListChanges()) {
        const int32_t count = m_MainWalkCount;
        KWListNode* const* nodes = m_MainWalk;
        int32_t i = 0;
        for (; i < count; ++i) {
            visit(nodes[i]);
            if (m_MainWalkChanges != GetMainListChanges()) break;
        }
        // Unchanged to the end: done. Changed by the visit of node i: on along the list
        // from the node that followed it before the visit.
        if (i == count) return;
        // Taken from the array because the visit may have deleted node i, whose link can then no
        // longer be read. If node i was the last, the pass ends, and items the visit appended wait
        // for the next pass.
        node = i + 1 < count ? nodes[i + 1] : nullptr;
        m_MainWalkValid = false;
    }
    while (node) {
        KWListNode* next = node->m_pNext;
        visit(node);
        node = next;
    }
}

void XGameItemEnv::UpdateItems()
{
    // Kept inside the walk's loop: a call per item would cost as much as the work itself.
    MainListWalk([](KWListNode* node) __attribute__((always_inline)) {
        XItem* item = MainListItem(node);
        if (!(item->m_Flags & XItem::FLAG_GAME_REMOVE)) {
            // The world's items are XItems. An item of exactly that type (read from its
            // type information, without a call) runs the update XItem inherits directly;
            // any other item goes through its own update and its class record.
            if (typeid(*item) == typeid(XItem)) {
                RunItemUpdate(*item);
                // Read after the update, so a fade that the update itself switches on runs in the
                // same frame.
                if (item->m_UpdateFlags & XItem::UPDATE_FADE) item->UpdateFade();
            } else {
                item->UpdateItem();
                if (IsKindOf(static_cast<KWPlacementItem*>(item), &XItem::s_Class) &&
                    (item->m_UpdateFlags & XItem::UPDATE_FADE))
                    item->UpdateFade();
            }
            item->m_Flags &= uint16_t(~XItem::FLAG_ONE_SHOT);
        }
    });
}

KWItemAnimator* XGameItemEnv::CreateMap(KWPlacementItem* item, uint32_t hashCode)
{
    KWItemAnimator* a = CreateItemAnimator(item->m_GeoRef.m_pFile, hashCode);
    if (!a) return nullptr;
    a->m_WorldMatrix = KWMatrix::Identity();
    const XGameApp* app = XGameApp::Get();
    const HashCode level = app ? HashCode(app->m_CurrentLevel) : 0;
    const int32_t entry = app ? app->m_RequestedEntry : 0;
    if ((level == kHubLevelA || level == kHubLevelB) && (entry == 9 || entry == 10)) {
        const KWGeoFileHeader* image = item->m_GeoRef.m_pFile ? item->m_GeoRef.m_pFile->GetImage() : nullptr;
        const KWGeoEntityEntry* e = image ? image->FindEntity(entry == 9 ? kHubEntryEntity9 : kHubEntryEntity10)
                                          : nullptr;
        // Linked entities are checked against their file: the position words lie
        // inside the entity record.
        const auto* object = e ? e->m_Entry.Target<KWGeoCommonObject>() : nullptr;
        if (object && object->IsKindOf(&KWGeoBaseEntity::s_Class)) {
            const auto* entity = reinterpret_cast<const KWGeoBaseEntity*>(object);
            // Just x and z are taken over; the height stays at the identity's 0. When the app,
            // file image, entity or class is missing, the matrix stays the identity.
            a->m_WorldMatrix.m[3][0] = entity->m_Sphere[0];
            a->m_WorldMatrix.m[3][2] = entity->m_Sphere[2];
        }
    }
    a->m_WorldValid = 0;
    return a;
}

XItem* XGameItemEnv::CreateItem(KWGeoFile* file, int32_t entityIndex, const KWClassRecord* handlerClass)
{
    auto* item = static_cast<XItem*>(XItem::Create());
    if (!item) return nullptr;
    item->m_GeoRef.Set(file, HashCode(entityIndex));
    item->m_Position = KWVector{0, 0, 0, 0};
    item->m_WorldValid = 0;
    item->m_pOwnerTrigger = nullptr;
    auto* handler = handlerClass ? static_cast<KWItemHandler*>(handlerClass->Create()) : nullptr;
    if (!handler) return item;
    item->SetHandler(handler);
    // Cleared before SetUp, since clearing afterwards would undo whatever list membership SetUp
    // gives the item. The two fields after SetUp are set last and replace what it may have written
    // there.
    item->m_GameListMask = 0;
    item->ResetGameNodes();
    handler->SetUp();
    item->m_HandlerFloat = -1.0f;
    item->m_ProbeFlag = 0;
    return item;
}

void XGameItemEnv::RemoveAllItemsFromLists()
{
    KWListNode* node = GetMainList().m_pFirst;
    while (node) {
        KWListNode* next = node->m_pNext;
        XItem* item = MainListItem(node);
        if (IsKindOf(static_cast<KWPlacementItem*>(item), &XItem::s_Class)) item->SetListMask(0);
        node = next;
    }
}

// A search from start begins at the node after it, so start has to belong to this list. Passing
// the last result as start looks at later nodes only; it does not give the next farther item.
KWListNodeEx* XGameItemEnv::FindNearestItemNode(int list, const KWVector& position, int32_t kind, bool horizontal,
                                                float* distanceSq, KWListNodeEx* start)
{
    float best = kNoDistance;
    KWListNodeEx* found = nullptr;
    KWList* head = GetGameList(list);
    KWListNode* node = !head ? nullptr : start ? start->m_pNext : head->m_pFirst;
    for (; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        if (!item) continue;
        if (kind != -1 && item->GetKind() != uint8_t(kind & 0xFF)) continue;
        const float d = horizontal ? item->GetDistanceSquaredXZ(position) : item->GetDistanceSquared(position);
        if (d < best) {
            best = d;
            found = static_cast<KWListNodeEx*>(node);
        }
    }
    if (distanceSq) *distanceSq = best;
    return found;
}

XItem* XGameItemEnv::FindNearestItem(int list, const KWVector& position, bool horizontal, float* distanceSq)
{
    return XItem::FromGameNode(FindNearestItemNode(list, position, -1, horizontal, distanceSq, nullptr));
}

XItem* XGameItemEnv::FindNearestItemOfKind(int list, const KWVector& position, uint32_t kind, bool horizontal,
                                           float* distanceSq)
{
    // The mask means this call can't ask for any kind: 0xFFFFFFFF becomes 255, not -1.
    return XItem::FromGameNode(
        FindNearestItemNode(list, position, int32_t(kind & 0xFF), horizontal, distanceSq, nullptr));
}

XItem* XGameItemEnv::ValidateItem(const void* pointer)
{
    if (!pointer) return nullptr;
    // Just addresses are compared and the pointer itself is never read through, so one to a
    // deleted item may be asked about. A new item at the same address is accepted too.
    for (KWListNode* node = GetMainList().m_pFirst; node; node = node->m_pNext)
        if (static_cast<const void*>(MainListItem(node)) == pointer) return MainListItem(node);
    return nullptr;
}

KWVector XGameItemEnv::GetTriggerReference() const
{
    if (!g_CameraItem || !g_CameraItem->m_pHandler) return KWVector{0, 0, 0, 0};
    // The camera's subject comes before the camera itself; with no subject, triggers go by the
    // camera's position. Without a camera item or its handler they go by the origin.
    const KWItem* focus = g_CameraHandler ? g_CameraSubject.m_pItem : nullptr;
    return focus ? focus->m_Position : g_CameraItem->m_Position;
}

void XGameItemEnv::Update()
{
    m_WorldTime += g_FrameRate.scaledAOverRate;
    // Zeroed before the passes in which items count themselves; the pick drawn from that count at
    // the end serves the next frame.
    s_CandidateCounter = 0;
    RebuildMaps();
    // Triggers run before the first walk, so main-list changes they make don't invalidate the
    // array that walk keeps.
    g_TriggerManager.Update(GetTriggerReference());

    FirstMainListWalk([](KWListNode* node) {
        KWItem* item = KWItem::FromListNode(node);
        if (item->m_pPhysics) item->UpdatePhysics();
    });
    // A pass of its own, so that UpdatePhysics has run for the whole main list before the first
    // collision is resolved.
    if (KWList* list = GetCategoryList(kPhysicsList)) {
        for (KWListNode* node = list->m_pFirst; node;) {
            KWListNode* next = node->m_pNext;
            auto* item = static_cast<KWItem*>(static_cast<KWListNodeEx*>(node)->m_pOwnerOrData);
            KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
            if (physics && !(physics->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE)) physics->ResolveCollisions();
            node = next;
        }
    }
    g_AIManager.Update();
    UpdateItems();
    m_AudioManager.Update();

    MainListWalk([](KWListNode* node) {
        XItem* item = MainListItem(node);
        // Items without physics are passed over before their class is looked at.
        if (item->m_pPhysics && IsKindOf(static_cast<KWPlacementItem*>(item), &XItem::s_Class) &&
            (item->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST) && IsGamePhysics(item->m_pPhysics))
            static_cast<KWItemPhysicsExt*>(item->m_pPhysics)->Move();
    });
    ResolveItemCollisions();

    KWSwooshList* trails = XGameView::GetCurrent() ? XGameView::GetCurrent()->m_pSwooshes : nullptr;
    // A killed item first leaves the game lists and is marked, and the next frame's pass deletes
    // it. In between, game code can't find it by role, though ValidateItem still accepts it.
    // Deleting alters the main list, which MainListWalk handles by going on along the list.
    MainListWalk([this, trails](KWListNode* node) {
        XItem* item = MainListItem(node);
        if (item->m_Flags & XItem::FLAG_KILLED) {
            if (item->m_Flags & XItem::FLAG_GAME_REMOVE) {
                // Trails that follow the item stay behind and fade on their own.
                if (trails) trails->StopForAnimator(item);
                RemoveItem(item);
                delete item;
            } else {
                if (IsKindOf(static_cast<KWPlacementItem*>(item), &XItem::s_Class)) item->SetListMask(0);
                item->m_Flags |= XItem::FLAG_GAME_REMOVE;
            }
        }
    });

    --s_SharedCooldown;
    // With 3 candidates and a draw of 10 the pick is 10 % 3 = 1. No candidates gives 0, which also
    // avoids a division by zero.
    s_RandomPick = s_CandidateCounter == 0 ? 0 : int32_t(g_Random.Next() % uint32_t(s_CandidateCounter));
}

void XGameItemEnv::ClearLevelItems()
{
    RemoveAllItemsFromLists();
    DeleteAllItems();
    // The item collision's own buffer lives as long as the level's items.
    XItemCollision::ReleaseBuffer();
}

void XGameItemEnv::ClearPaths(bool keep)
{
    if (!keep) m_PathManager.Clear();
}

void XGameItemEnv::ResetTriggers(bool reapply)
{
    if (reapply)
        g_TriggerManager.ReapplyPlacements();
    else
        g_TriggerManager.Clear();
}

void XGameItemEnv::ResetFrameCounters()
{
    s_CandidateCounter = 0;
    // Without this the first frame of a new level would compare against the pick drawn in the old
    // one.
    s_RandomPick = 0;
    s_SharedCooldown = 0;
    s_SecondCounter = 0;
}

void XGameItemEnv::CollectZoneSubFiles(GrowableArray<XFilePair>& out)
{
    // The distinct loaded files of the maps, in the order the maps were added.
    GrowableArray<KWGeoFile*> files(0, 4);
    for (int m = 0; m < GetMapCount(); ++m) {
        KWGeoFile* file = GetMapAt(m)->m_GeoRef.m_pFile;
        if (!file || !file->GetImage()) continue;
        bool seen = false;
        for (int i = 0; i < files.GetCount(); ++i) seen = seen || files[i] == file;
        if (!seen) files.Add(file);
    }
    for (int f = 0; f < files.GetCount(); ++f) {
        KWGeoFile* file = files[f];
        const HashCode code = file->GetImage()->m_Code;
        // Per view: the first zone it sees in a map of this file.
        GrowableArray<int16_t> zones(0, 4);
        for (int v = 0; v < GetViewCount(); ++v) {
            const KWItemEnvView* view = GetView(v);
            for (int z = 0; z < view->m_PortalZones.GetCount(); ++z) {
                const KWMapZoneState* zone = view->m_PortalZones[z];
                const KWItemAnimator_Map* map = GetMap(int8_t(zone->m_Code >> 8));
                // The high byte of a zone code is the map and the low byte the zone: 0x0203 is
                // zone 3 of map 2. Map numbers of 0 or less are turned away because GetMap(-1)
                // answers with the main map.
                if (!map || (zone->m_Code >> 8) <= 0 || map->m_GeoRef.m_pFile != file) continue;
                bool seen = false;
                for (int i = 0; i < zones.GetCount(); ++i) seen = seen || zones[i] == zone->m_Code;
                // One zone per view and file: the break ends the view's search, and a zone another
                // view already gave isn't added twice.
                if (!seen) zones.Add(zone->m_Code);
                break;
            }
        }
        for (int m = 0; m < GetMapCount(); ++m) {
            KWItemAnimator_Map* map = GetMapAt(m);
            KWGeoMap* geoMap = map->m_GeoRef.m_pFile == file ? map->GetGeoMap() : nullptr;
            if (!geoMap) continue;
            for (int i = 0; i < zones.GetCount(); ++i) {
                const KWGeoMapZone* zone = geoMap->GetZone(zones[i] & 0xFF);
                if (!zone) continue;
                // Each mask counts its bits from 0: 0x5 adds 0x08000000 and 0x08000002. Pairs are
                // not compared with those already in out, so zones that need the same sub-file add
                // it more than once.
                for (uint32_t mask : zone->m_Needed)
                    for (uint32_t bit = 0; bit < 32; ++bit)
                        if (mask >> bit & 1) out.Add(XFilePair{code, 0x08000000u | bit});
            }
        }
    }
}

KWGeoFile* XGameItemEnv::CollectNavMeshEntities(GrowableArray<HashCode>& out, uint32_t mapFilter)
{
    KWGeoFile* file = GetGeoFile(GetCurrentLevelCode());
    const KWGeoFileHeader* h = file ? file->GetImage() : nullptr;
    if (!h) return file;
    const bool allMaps = (mapFilter & 0xFFFF) == kAllMaps;
    // A filter of 0x0300 picks the map with index 3; 0xFFFF in the low 16 bits is tested first and
    // overrides this.
    const uint32_t wanted = (mapFilter >> 8) & 0xFF;
    for (int m = 0; m < GetMapCount(); ++m) {
        const KWItemAnimator_Map* map = GetMapAt(m);
        if (!allMaps && (map->m_MapIndex & 0xFF) != wanted) continue;
        // The objects were built from the map's checked placements. Their entity codes
        // are looked up by code in the level's own entity table (the map may come from
        // another file), and only linked objects are read.
        for (const KWMapObject& o : map->m_State.m_Objects) {
            const auto* object = h->GetEntityObject(o.m_EntityCode);
            // The entity code decides whether an object counts; what goes out is the object's own
            // code, m_Code.
            if (object && object->IsKindOf(&KWGeoNavMeshEntity::s_Class)) out.Add(o.m_Code);
        }
    }
    return file;
}
