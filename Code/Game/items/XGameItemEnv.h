#pragma once
// XGameItemEnv: the game world, the game's item environment. It owns the level's items
// (XItem), keeps 17 game item lists over the engine's lists so that game code finds
// items by role, holds the path manager, the random value lists, the cutscene event
// list and the ambient audio manager, and runs the world update of every frame in a
// fixed order: the map refresh, triggers against the camera's position, physics, AI,
// the per-item updates, ambient audio, the game physics' post-update, item-versus-item
// collision and the removal of killed items. One static object; the application loads
// its global data once.
#include "Code/Game/app/XAudioManager.h"
#include "Code/Game/app/XFilePair.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/app/XRandomPickTable.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cstdint>

class KWGeoFile;

class XGameItemEnv : public KWItemEnv {
public:
    static constexpr int kListCount = XItem::kListCount;
    // The category list of items that move under their own physics (the collidable pass
    // of the world update walks it); queries keep the engine's collidable list 1.
    static constexpr int kPhysicsList = 0;
    static constexpr float kNoDistance = 3.4028235e38f;
    // Music flags: lock, unlock.
    static constexpr uint32_t kMusicLock = 0x8, kMusicUnlock = 0x10;
    static constexpr HashCode kHubLevelA = 0x01000071, kHubLevelB = 0x01000072;

    XGameItemEnv();
    // Takes every item out of the game lists, deletes all items, frees the lists.
    ~XGameItemEnv() override;

    // Slot 1: the random value lists, the path manager's lists, the trigger patterns.
    void LoadGlobalData() override;
    // Slot 2: starts a music stream unless it is playing; flags 0x8 lock the music (and
    // play through the lock), 0x10 unlock it; bit 16 and bit 7 go to the sound client.
    void PlayMapMusic(uint32_t musicId, uint32_t flags, int32_t fadeA, int32_t fadeB) override
    {
        PlayMusic(musicId, flags, fadeA, fadeB);
    }
    void PlayMusic(uint32_t musicId, uint32_t flags, int32_t fadeA, int32_t fadeB);
    // Slot 3: every item not marked remove updates; fades run; the one-shot flag clears.
    void UpdateItems() override;
    // Slot 4: the map animator with an identity matrix, or in a hub level entered at
    // entry 9 or 10 translated to the entry's entity.
    KWItemAnimator* CreateMap(KWPlacementItem* item, uint32_t hashCode) override;

    // A new item on the engine heap bound to {file, entity index}, with the handler the
    // class record's factory makes (none when it fails); null without memory. The
    // caller adds it to the environment.
    static XItem* CreateItem(KWGeoFile* file, int32_t entityIndex, const KWClassRecord* handlerClass);

    KWList* GetGameList(int i) { return i >= 0 && i < kListCount ? m_pGameLists[i] : nullptr; }
    void RemoveAllItemsFromLists();
    // Nearest item of list i to the position (3D, or x and z only); ties keep the first.
    // The squared distance is 3.4028235e38 and the item null for an empty list.
    XItem* FindNearestItem(int list, const KWVector& position, bool horizontal, float* distanceSq);
    XItem* FindNearestItemOfKind(int list, const KWVector& position, uint32_t kind, bool horizontal,
                                 float* distanceSq);
    // The node of the nearest item (kind -1: any kind), searching after start when given.
    KWListNodeEx* FindNearestItemNode(int list, const KWVector& position, int32_t kind, bool horizontal,
                                      float* distanceSq, KWListNodeEx* start);
    // The item when it is in the main list, else null.
    XItem* ValidateItem(const void* pointer);
    KWItemAnimator_Map* GetMainMap() { return GetMap(-1); }

    // The world update of one frame.
    void Update();
    // Out of the game lists, then every item deleted.
    void ClearLevelItems();
    void ClearPaths(bool keep);
    void ResetTriggers(bool reapply);
    // Frees the ambient sequences' ids and detaches them from the audio manager.
    void ClearAmbientSequences() { m_AudioManager.ClearSequences(); }
    // Clears the per-frame counters and the random pick (at level data load).
    void ResetFrameCounters();
    // For the maps' loaded files: {file, 0x08000000 | bit} for every bit of the four
    // sub-file masks of the zone each view first sees in a map of that file.
    void CollectZoneSubFiles(GrowableArray<XFilePair>& out);
    // Adds the id of every object the maps place whose entity is a navigation mesh in
    // the current level's file: all maps when the filter's low 16 bits are 0xffff,
    // else the map whose index is the filter's bits 8-15. Returns the level's file
    // (null when it is not registered; nothing is collected without its image).
    KWGeoFile* CollectNavMeshEntities(GrowableArray<HashCode>& out, uint32_t mapFilter);
    static constexpr uint32_t kAllMaps = 0xFFFF;

    XPathManager m_PathManager;
    XRandomPickTable m_RandomPicks;
    GrowableArray<uint32_t> m_Record{0, 4};
    GrowableArray<uint32_t> m_CutsceneEvents{0, 1};
    XAudioManager m_AudioManager;
    float m_WorldTime = 0.0f;
    // The world's time of day {hours, minutes, seconds}; nothing advances it (clocks
    // read it).
    int8_t m_TimeOfDay[3] = {0, 0, 0};
    float m_Unused = 0.0f;
    uint8_t m_MusicLock = 0;
    // The world's state byte: 0x1 AI suppressed (character triggers do not activate while
    // a cut-scene hides the other characters), 0x2 a cut-scene is playing (no other one
    // starts). The level's world clear zeroes it.
    static constexpr uint8_t kStateAiSuppressed = 0x1, kStateCutscenePlaying = 0x2;
    uint8_t m_StateFlags = 0;

    // The world update's one random choice a frame: items taking part register by
    // incrementing the candidate counter and compare their order with the pick.
    static int32_t s_CandidateCounter;
    static int32_t s_RandomPick;
    static int8_t s_SharedCooldown;
    static int32_t s_SecondCounter;

private:
    KWVector GetTriggerReference() const;
    // The main-list walk of the world update's first pass: calls visit(node) for each
    // node and keeps the nodes in order (up to kMainWalkCapacity of them), so that the
    // later passes of the frame walk an array while the main list stays unchanged
    // (MainListWalk).
    template <typename Visit>
    void FirstMainListWalk(Visit&& visit);
    // Calls visit(node) for each node of the main list, reading the next node before the
    // call as a list walk does: from the kept array while the list is as the first pass
    // found it, along the list itself from the first change on (or throughout, when the
    // first pass could not keep every node).
    template <typename Visit>
    void MainListWalk(Visit&& visit);

    KWList* m_pGameLists[kListCount] = {};
    static constexpr int32_t kMainWalkCapacity = 4096;
    KWListNode* m_MainWalk[kMainWalkCapacity] = {};
    int32_t m_MainWalkCount = 0;
    // The main list's change count when the nodes were kept; valid only when they all were.
    uint32_t m_MainWalkChanges = 0;
    bool m_MainWalkValid = false;
};

extern XGameItemEnv g_GameItemEnv;

// The current player item; null outside a level (tests set it until the player trigger
// fills it).
extern XItem* g_PlayerItem;
