#pragma once
// KWItemEnv: the one world container. It holds the level's items in a main list ordered
// by priority and in category lists (list 1: collidable, list 2: visible-zone render
// list), the map instances with their records, the views through which the world is
// seen, the level's lights and the rigid-body world; it routes spatial queries to the
// collidable items or to the map at a point and answers zone questions. The
// constructor sets the singleton; the game layer derives the program's one instance.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWRenderState.h"

#include <cstdint>

class KWGeoFile;
class KWCamera;
class KWGeoMap;
class KWItem;
class KWItemAnimator;
class KWItemAnimator_Map;
struct KWLight;
class KWLightManager;
class KW6DWorld;
class KWCollisionShape;
struct KWGeoFileHeader;
struct KWMapObject;
struct KWMapZoneState;
struct KWSoundListener;
class KWCollisionList;
struct KWSphereQuery;
struct KWRayQuery;
struct KWShadowCastQuery;

struct KWMapRecord {
    KWGeoFile* m_pFile;
    uint32_t m_Code;                  // 0x85000000 | the map's entry index in its file
    uint32_t m_Index;                 // the record's own position: the high byte of the map's zone codes
    KWItemAnimator_Map* m_pAnimator;  // owned, or null
};

// The game layer's object held by a view; deleted with the view.
struct KWItemEnvViewObject : KWObject {
    virtual ~KWItemEnvViewObject() = default;
};

struct KWItemEnvView : KWObject {
    KWVector m_CameraPosition{0, 0, 0, 0};
    KWVector m_CameraTarget{0, 0, 0, 0};
    GrowableArray<KWMapZoneState*> m_PortalZones{0, 4};     // zones seen through portals
    GrowableArray<KWMapZoneState*> m_NeighbourZones{0, 4};  // zones the neighbour walk reached
    KWSoundListener* m_pListener = nullptr;
    KWItemEnvViewObject* m_pOwned = nullptr;  // set by the game layer, deleted with the view
    uint8_t m_Byte = 0;                       // the game layer's
    GrowableArray<KWVector> m_ExtraPoints{0, 16};             // points whose zones stay loaded
    GrowableArray<KWCollisionShape*> m_RangeRecords{0, 16};   // shapes near which zone parts stream in
};

class KWItemEnv : public KWObject {
public:
    enum { COLLIDABLE_LIST = 1, VISIBLE_ZONE_LIST = 2 };

    // One main list more than extraMainLists; five category lists more than
    // extraCategoryLists.
    KWItemEnv(int extraCategoryLists, int extraMainLists);
    // Frees the lists (which must be empty), releases the maps, destroys the rigid-body
    // world and the light manager. Deletes no item and no view.
    virtual ~KWItemEnv();
    // The game environment's level data load; the engine has none.
    virtual void LoadGlobalData() = 0;
    // Starts the music stream when it is not the one playing (flags bit 16: the value
    // byte, bit 7: the flags byte of the sound client's PlayMusic).
    virtual void PlayMapMusic(uint32_t musicId, uint32_t flags, int32_t fade1, int32_t fade2);
    virtual void UpdateItems();
    // The animator for the item's file and the hash code, with an identity world matrix.
    virtual KWItemAnimator* CreateMap(KWItem* item, uint32_t hashCode);
    virtual void UpdateMap(KWItemAnimator* map);
    virtual int RenderMap(KWItemAnimator* map, const KWMatrix* matrix, const KWRenderState* state);

    static KWItemEnv* GetInstance() { return s_pInstance; }
    // Engine shutdown: deletes every item and releases the maps.
    static void Shutdown();

    int GetCategoryCount() const { return m_CategoryCount; }
    KWList* GetCategoryList(int n) { return n >= 0 && n < m_CategoryCount ? &m_pCategoryLists[n] : nullptr; }
    KWList& GetMainList() { return m_pMainLists[0]; }
    const KWRenderState& GetDefaultRenderState() const { return m_DefaultRenderState; }

    // ----- Items -----
    // Before the first item of a higher priority; equal priorities keep insertion order.
    void AddItem(KWItem* item, uint32_t mask, uint8_t priority);
    void AddItemLast(KWItem* item, uint32_t mask);
    // Leaves every list; the item is not deleted.
    void RemoveItem(KWItem* item);
    void DeleteAllItems();

    // ----- Maps -----
    // The map animator for {file, hash code}; a file without an image stops the program.
    // Null when the animator cannot be made or the map never registered.
    KWItemAnimator_Map* AddMap(KWGeoFile* file, uint32_t hashCode, KWItemAnimator_Map* given);
    // The record index of the map (appended when new) shifted into a zone code. A map
    // missing from its own file's map table stops the program.
    uint16_t RegisterMap(const KWGeoFileHeader* header, const KWGeoMap* map);
    void ReleaseMaps();
    // Index as a signed byte: above 0 the record's animator; 0 or below map 0.
    KWItemAnimator_Map* GetMap(int index);
    KWGeoMap* GetGeoMap(int index);
    // The first of maps 1, 2, ... whose world box holds the point, else map 0.
    KWItemAnimator_Map* FindMapAt(const KWVector& point);
    KWGeoMap* GetGeoMapAt(const KWVector& point);
    // The map animator bound to the file's entry for the code; null without an image.
    KWItemAnimator_Map* FindMapItemByRef(KWGeoFile* file, uint32_t hashCode);
    // The first map object any map answers for the index or hash code.
    KWMapObject* FindMapObject(uint32_t indexOrCode);
    int GetMapCount() const { return m_Maps.GetCount(); }
    int GetMapRecordCount() const { return m_MapRecords.GetCount(); }
    const KWMapRecord& GetMapRecord(int i) const { return m_MapRecords.GetData()[i]; }

    // ----- Zones -----
    // The zone of the map holding the point, or -1 outside every zone.
    int GetZoneIndexAt(KWItemAnimator_Map* map, const KWVector& point);
    // Map index in the high byte, zone index in the low byte; -1 outside every zone.
    int16_t GetZoneCode(const KWVector& point);
    // The zone record of a code (low 16 bits; -1 and missing maps or zones give null).
    KWMapZoneState* GetZoneState(int32_t code);
    bool IsZoneVisible(int32_t code);
    bool IsZoneResident(int32_t code);
    bool IsZoneSeen(int32_t code);
    // Clears the zone queue and every map's zone marks.
    void ResetZoneMarks();
    // For every visible map: the once-a-frame service of its zone sound slots.
    void UpdateMapSounds();
    // For every map: backdrop items flagged for removal are deleted and their slots
    // emptied; the others are refreshed through UpdateMap.
    void RefreshMapItems();

    // ----- Queries (identity as the parent world matrix) -----
    void CollideWithItems(KWCollisionList* list, KWItem* skip);
    void SphereQueryItems(KWSphereQuery* query);
    void RayQueryItems(KWRayQuery* query);
    // Map queries go to the map at the query point; nothing without a map.
    void CollideWithMap(KWCollisionList* list);
    void SphereQueryMap(KWSphereQuery* query);
    void RayQueryMap(KWRayQuery* query, uint32_t value);
    void ShadowCastMap(KWShadowCastQuery* query);

    // ----- Lights -----
    KWLight* CreatePointLight(uint32_t argb, float firstRange, float range);
    KWLight* CreateDirectedLight(uint32_t argb, const KWVector& direction, float firstRange, float range);
    void ClearLights();
    KWLightManager* GetLightManager() const { return m_pLightManager; }

    // The rigid-body world (owned; destroyed with the environment), or null.
    KW6DWorld* m_p6DWorld = nullptr;

    // ----- Views -----
    KWItemEnvView* CreateView(uint8_t listenerActive);
    void RemoveView(KWItemEnvView* view);
    int GetViewCount() const { return m_Views.GetCount(); }
    float GetDistanceToNearestView(const KWVector& point) const;

    // ----- Drawing a view: stand-ins until the zones and map rendering land. BeginView
    // makes the camera current and copies its position and target into the view record;
    // RenderView draws nothing. Both count their calls.
    void BeginView(KWItemEnvView* view, KWCamera* camera, const KWMatrix& cameraWorld);
    void RenderView(KWItemEnvView* view);
    uint32_t m_BeginViewCalls = 0;
    uint32_t m_RenderViewCalls = 0;

    KWList m_ZoneQueue;  // the per-view zone tree's roots while visibility is computed
    uint8_t m_ResetNeeded = 1;

private:
    // The map animator whose reference is {file, index-form code}.
    KWItemAnimator_Map* FindMapByIndexCode(KWGeoFile* file, uint32_t indexCode);

    static KWItemEnv* s_pInstance;

    GrowableArray<KWMapRecord> m_MapRecords{0, 64};
    GrowableArray<KWItemAnimator_Map*> m_Maps{0, 8};
    GrowableArray<KWItemEnvView*> m_Views{0, 4};
    GrowableArray<KWItemEnvView*> m_ActiveViews{0, 4};
    KWRenderState m_DefaultRenderState;
    KWLightManager* m_pLightManager = nullptr;
    KWList* m_pMainLists = nullptr;
    KWList* m_pCategoryLists = nullptr;
    uint8_t m_MainListCount;
    uint8_t m_CategoryCount;
};
