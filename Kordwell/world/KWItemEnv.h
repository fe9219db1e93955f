#pragma once
// KWItemEnv: the one world container. It holds the level's items in a main list ordered
// by priority and in category lists (list 1: collidable, list 2: visible-zone render
// list), the map instances with their records, and the views through which the world
// is seen; it routes spatial queries to the collidable items or to the map at a point.
// The constructor sets the singleton.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMatrix.h"
#include "Kordwell/core/KWVector.h"
#include "Kordwell/render/KWRenderState.h"

#include <cstdint>

class KWGeoFile;
class KWItem;
class KWItemAnimator;
struct KWSoundListener;
struct KWContactQuery;
struct KWSphereQuery;
struct KWRayQuery;

struct KWMapRecord {
    KWGeoFile* m_pFile;
    uint32_t m_Code;             // 0x85000000 | the map's entry index in its file
    uint32_t m_Index;            // the record's own position: the high byte of the map's zone codes
    KWItemAnimator* m_pAnimator; // owned, or null
};

// The game layer's object held by a view; deleted with the view.
struct KWItemEnvViewObject : KWObject {
    virtual ~KWItemEnvViewObject() = default;
};

struct KWItemEnvView : KWObject {
    KWVector m_CameraPosition{0, 0, 0, 0};
    KWVector m_CameraTarget{0, 0, 0, 0};
    KWSoundListener* m_pListener = nullptr;
    KWItemEnvViewObject* m_pOwned = nullptr;  // set by the game layer, deleted with the view
    uint8_t m_ListenerActive = 0;
    uint8_t m_Byte = 0;
    GrowableArray<KWVector> m_ExtraPoints{0, 16};
};

class KWItemEnv : public KWObject {
public:
    enum { COLLIDABLE_LIST = 1, VISIBLE_ZONE_LIST = 2 };

    KWItemEnv(int extraCategoryLists, int extraMainLists);
    virtual ~KWItemEnv();
    // Starts the music stream when it is not the one playing (flags bit 16: the value
    // byte, bit 7: the flags byte of the sound client's PlayMusic).
    virtual void PlayMapMusic(uint32_t musicId, uint32_t flags, int32_t fade1, int32_t fade2);
    virtual void UpdateItems();
    // The map animator for the item's file and the hash code, with an identity world matrix.
    virtual KWItemAnimator* CreateMap(KWItem* item, uint32_t hashCode);
    virtual void UpdateMap(KWItemAnimator* map);
    virtual int RenderMap(KWItemAnimator* map, const KWMatrix* matrix, const KWRenderState* state);

    static KWItemEnv* GetInstance() { return s_pInstance; }
    // Engine shutdown: deletes every item and releases the maps.
    static void Shutdown();

    int GetCategoryCount() const { return m_CategoryCount; }
    KWList* GetCategoryList(int n) { return n >= 0 && n < m_CategoryCount ? &m_pCategoryLists[n] : nullptr; }
    KWList& GetMainList() { return m_pMainLists[0]; }

    // Before the first item of a higher priority; equal priorities keep insertion order.
    void AddItem(KWItem* item, uint32_t mask, uint8_t priority);
    void AddItemLast(KWItem* item, uint32_t mask);
    // Leaves every list; the item is not deleted.
    void RemoveItem(KWItem* item);
    void DeleteAllItems();

    // The map animator for {file, hash code}; a file without an image stops the program.
    KWItemAnimator* AddMap(KWGeoFile* file, uint32_t hashCode, KWItemAnimator* given);
    // The record index of {file, code}, appended when new, shifted into a zone code.
    uint16_t RegisterMap(KWGeoFile* file, uint32_t code);
    void ReleaseMaps();
    KWItemAnimator* GetMap(int index);
    KWItemAnimator* FindMapAt(const KWVector& point);
    int GetMapCount() const { return m_Maps.GetCount(); }
    int GetMapRecordCount() const { return m_MapRecords.GetCount(); }
    const KWMapRecord& GetMapRecord(int i) const { return m_MapRecords.GetData()[i]; }

    // Zone code of the point: the map's index in the high byte; -1 without a map. Until
    // zones exist every map is one zone (zone 0).
    int16_t GetZoneCode(const KWVector& point);
    // Whether the zone was seen by a view this frame; until zones exist, the marks set
    // through SetZoneSeen.
    bool IsZoneSeen(int16_t code) const;
    void SetZoneSeen(int16_t code, bool seen);
    void ResetZoneMarks() { m_SeenZones.ClearGrowableArray(false); }

    void CollideWithItems(KWContactQuery* query, KWItem* skip);
    void SphereQueryItems(KWSphereQuery* query);
    void RayQueryItems(KWRayQuery* query);

    // Map queries go to the map at the query point; nothing without a map.
    void SphereQueryMap(KWSphereQuery* query);
    void RayQueryMap(KWRayQuery* query, uint32_t value);

    KWItemEnvView* CreateView(uint8_t listenerActive);
    void RemoveView(KWItemEnvView* view);
    int GetViewCount() const { return m_Views.GetCount(); }
    float GetDistanceToNearestView(const KWVector& point) const;

    uint8_t m_ResetNeeded = 1;

private:
    static KWItemEnv* s_pInstance;

    GrowableArray<KWMapRecord> m_MapRecords{0, 64};
    GrowableArray<KWItemAnimator*> m_Maps{0, 8};
    GrowableArray<KWItemEnvView*> m_Views{0, 4};
    GrowableArray<KWItemEnvView*> m_ActiveViews{0, 4};
    GrowableArray<int16_t> m_SeenZones{0, 16};
    KWRenderState m_DefaultRenderState;
    KWList* m_pMainLists = nullptr;
    KWList* m_pCategoryLists = nullptr;
    uint8_t m_MainListCount;
    uint8_t m_CategoryCount;
};
