#pragma once
// KWItemEnv: the one world container. It holds the level's items in a main list ordered
// by priority and in category lists (list 1: collidable, list 2: visible-zone render
// list), the map instances with their records, the views through which the world is
// seen, the level's lights and the rigid-body world; it routes spatial queries to the
// collidable items or to the map at a point and answers zone questions. The
// constructor sets the singleton; the game layer derives the program's one instance.
// An environment made while another is current (a tool's or a test's) is current
// until it is destroyed, and the previous one is current again after it.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWRenderState.h"

#include <cstdint>

class KWGeoFile;
class KWCamera;
struct KWGeoMap;
class KWItem;
class KWPlacementItem;
class KWItemAnimator;
class KWItemAnimator_Map;
struct KWLight;
class KWLightManager;
class KW6DWorld;
class KWCollisionShape;
class KWCamera;
struct KWGeoMapPortalEntry;
struct KWGeoFileHeader;
struct KWGeoMapPortal;
struct KWHashCodeTable;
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
    GrowableArray<KWMapZoneState*> m_PortalZones{0, 16};     // zones seen through portals
    GrowableArray<KWMapZoneState*> m_NeighbourZones{0, 16};  // zones the neighbour walk reached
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
    // The animator for the item's file and the hash code, with an identity world matrix
    // (the map renderer makes backdrops from their map animator).
    virtual KWItemAnimator* CreateMap(KWPlacementItem* item, uint32_t hashCode);
    virtual void UpdateMap(KWItemAnimator* map);
    virtual int RenderMap(KWItemAnimator* map, const KWMatrix* matrix, const KWRenderState* state);

    static KWItemEnv* GetInstance() { return s_pInstance; }
    // Makes env (null: none) the current environment and returns the one it replaced;
    // code that must run without one sets the game's static world aside with it.
    static KWItemEnv* ReplaceInstance(KWItemEnv* env)
    {
        KWItemEnv* previous = s_pInstance;
        s_pInstance = env;
        return previous;
    }

    // The strength of projected shadows (32767 = 1.0) and the render flags (bit 1: the
    // shadow projector is set up), both written by the game view.
    uint16_t m_ShadowStrength = 0;
    uint8_t m_RenderFlags = 0;
    // Engine shutdown: deletes every item and releases the maps.
    static void Shutdown();

    int GetCategoryCount() const { return m_CategoryCount; }
    KWList* GetCategoryList(int n) { return n >= 0 && n < m_CategoryCount ? &m_pCategoryLists[n] : nullptr; }
    KWList& GetMainList() { return m_pMainLists[0]; }
    // Counts the additions to and removals from the main list (AddItem, AddItemLast,
    // RemoveItem): a walk that kept the list's order can tell whether it still holds.
    uint32_t GetMainListChanges() const { return m_MainListChanges; }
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
    // A file object that goes away takes its map records out of every environment:
    // records name their file by address, and a later file object made at the same
    // address must not find them. Freed records at the end of the table are dropped, so
    // that their indices (one byte in the zone codes) are handed out again.
    static void ForgetMapFile(const KWGeoFile* file);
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
    // Changes whenever a map is added or the maps are released: whoever keeps a pointer
    // into a map's data found by a lookup may keep it while the number stays the same.
    uint32_t GetMapGeneration() const { return m_MapGeneration; }
    // The i-th map animator in the order the maps were added.
    KWItemAnimator_Map* GetMapAt(int i) const { return m_Maps.GetData()[i]; }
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
    // ----- Map lookups: paths, portals, zone lights -----
    // An id without map bits is asked of every map in order, then (or with map bits)
    // of the map in bits 16-23 with those bits cleared; the 80-byte record or null.
    void* FindMapPath(uint32_t pathId);
    // The portal of a portal id (map in bits 16-23, index in the low 16 bits), or null.
    KWGeoMapPortal* GetPortal(uint32_t portalId);
    // The path table of the map in the code's high byte, or null.
    const KWHashCodeTable* GetPathTable(int32_t zoneCode);
    // Map index << 16 | the map's portal nearest to the point; -1 without a map.
    int32_t GetNearestPortalId(const KWVector& point);
    // The zone lights of the map at the point (zone 255: the zone at the point); a zero
    // average and no records without a map.
    int GatherZoneLightsAt(KWVector* average, void* records, int maximum, const KWVector& point,
                           const KWVector& normal, int zone);
    // False for a missing map or a zone outside the map; true without a map object,
    // for a missing portal or one leading out of the map; else whether zone B or A is
    // visible.
    bool IsPortalVisible(int32_t zoneCode, int portalIndex);
    bool IsPortalVisibleById(uint32_t portalId);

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
    KWItemEnvView* GetView(int i) const { return m_Views.GetData()[i]; }
    float GetDistanceToNearestView(const KWVector& point) const;

    KWList m_ZoneQueue;  // the per-view zone tree's roots while visibility is computed
    uint8_t m_ResetNeeded = 1;

    // ----- Views: visibility -----
    // Starts a view: clears every zone mark on the first view after a map rebuild,
    // updates the camera (view, projection and frustum current from here on) and the
    // listener, stores the camera position and works out what the view sees.
    void BeginView(KWItemEnvView* view, KWCamera* camera, const KWMatrix& cameraMatrix);
    // The portal pass from the camera's zone, the neighbour walk for sound, both trees
    // moved into the view's arrays, then the marks rolled into the visible marks.
    void UpdateVisibility(KWItemEnvView* view);
    // Clips a portal quad against the rectangle {x0, y0, x1, y1, zmin, zmax} through
    // the current world-to-clip and world-to-screen matrices; false when the portal
    // is out of range, outside one clip plane, seen from its back or clipped away.
    static bool ClipPortal(const KWGeoMapPortal& portal, const KWGeoMapPortalEntry& entry, const float in[6],
                           float out[6]);
    // The zone of another map whose out-leading portal lies nearest the portal's
    // centre (map index << 8 | zone A), or -1.
    int32_t FindNearestZoneInOtherMaps(const KWItemAnimator_Map* skip, const KWGeoMapPortal& portal);
    // Empties the view's portal (0) or neighbour (1) array and flattens the zone queue
    // into it depth first; the lists are empty afterwards.
    void MarkViewZones(KWItemEnvView* view, int which);
    // The stored camera position (the camera matrix's fourth row at the view begin).
    static KWVector s_CameraPosition;
    static constexpr int kMaxPortalDepth = 15;
    static constexpr int kMaxNeighbourDepth = 4;

    // ----- Residency -----
    // Once a world frame, first: the next view begin clears every mark, the marks are
    // rolled once more, zone data is rebuilt with requests, the zone sound slots are
    // serviced.
    void RebuildMaps();
    // Backdrop items refreshed; per geometry file the sub-zone parts the views' zones
    // need are requested (only with request, only while the load queue is idle) and
    // the others released, zones whose parts left are switched out; per map the zones
    // whose parts arrived are switched in and their streamed parts follow the views'
    // range records (at most one distance-streamed request per map and frame).
    void RebuildMapData(bool request);
    static constexpr uint32_t kSubZoneCode = 0x08000000u;

    // ----- Views: drawing -----
    // Draws the maps into the current view's buckets: fog defaults, the light sets of
    // map 0, the zones the view sees (with portal veils and the backdrop), mirrored
    // items, the main list with zone culling; the light manager is cleared and the
    // fog restored afterwards. Nothing without a map.
    void RenderView(KWItemEnvView* view);
    // The visible-zone list (category 2): items in visible zones draw; draw-pass bit 2.
    void RenderVisibleItems();
    // Map 0's light sets in the environment's light manager, which becomes current.
    void SetUpMapLights();
    void RenderZones(KWItemEnvView* view);
    void RenderBackdrop(KWItemEnvView* view, KWMapZoneState* zone);
    // Category 3 reflected in the plane y = g_ReflectionHeight.
    void RenderMirrored();
    void RenderMainList();
    enum { MIRRORED_LIST = 3 };

private:
    void StartPortalPass(KWItemEnvView* view);
    void VisitZoneThroughPortals(KWItemAnimator_Map* map, KWMapZoneState* zone, const float rect[6], int depth);
    void VisitZonesFromCamera();
    void VisitNeighbourZones(KWItemAnimator_Map* map, KWMapZoneState* zone, int depth, uint32_t mask);
    void RebuildFileSubZones(KWGeoFile* file, bool request, bool busy);
    void StreamZoneParts(KWItemAnimator_Map* map);
    // Renders the items of a category list whose zone is visible; an item whose result
    // lacks bit 1 keeps its matrices for the main list (precomputed flag).
    void RenderListInVisibleZones(int list);
    // The item's cached zone code, else the zone at its position.
    int16_t ItemZone(KWItem* item);

public:

private:
    // The map animator whose reference is {file, index-form code}.
    KWItemAnimator_Map* FindMapByIndexCode(KWGeoFile* file, uint32_t indexCode);

    static KWItemEnv* s_pInstance;
    KWItemEnv* m_pPreviousInstance = nullptr;
    // Every environment that exists, current or not (for ForgetMapFile).
    static KWItemEnv* s_pFirstEnv;
    KWItemEnv* m_pNextEnv = nullptr;

    GrowableArray<KWMapRecord> m_MapRecords{0, 64};
    GrowableArray<KWItemAnimator_Map*> m_Maps{0, 8};
    uint32_t m_MapGeneration = 0;
    GrowableArray<KWItemEnvView*> m_Views{0, 4};
    GrowableArray<KWItemEnvView*> m_ActiveViews{0, 4};
    KWRenderState m_DefaultRenderState;
    KWLightManager* m_pLightManager = nullptr;
    KWList* m_pMainLists = nullptr;
    KWList* m_pCategoryLists = nullptr;
    uint8_t m_MainListCount;
    uint8_t m_CategoryCount;
    uint32_t m_MainListChanges = 0;
};
