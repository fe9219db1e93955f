#pragma once
// XItemHandler: the base of the game's item behaviours. It carries out the activity
// state that the item's owning trigger requests (active, dormant every N-th frame,
// hidden, hidden far) with the item's fade, answers events and queries from keyframe
// scripts and triggers, keeps the item's sounds, effects and light set, and rates the
// item as a target. Kinds refine its virtual operations.
#include "Code/Game/app/XSoundEmitter.h"
#include "Code/Game/items/XItemLighting.h"
#include "Code/Game/player/XEffectList.h"
#include "Kordwell/anim/KWLocatorGatherKey.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemHandler.h"

#include <cstdint>

class KWCollisionShape;
class KWGeoFile;
class KWItemAnimator;
class KWItemPhysics;
class KWTrigger;
class XInventoryTable;
struct KWScriptCallbacks;
class XItem;

// An event record as a handler reads it (a keyframe-script entry or a record a trigger
// kind builds): bytes past the record's length byte read as 0.
class XItemHandlerEvent {
public:
    explicit XItemHandlerEvent(const uint8_t* record) : m_pRecord(record) {}
    uint8_t Length() const { return m_pRecord ? m_pRecord[1] : 0; }
    int16_t StartFrame() const { return int16_t(Word16(4)); }
    uint16_t LengthInFrames() const { return Word16(6); }
    HashCode Id() const { return Word32(12); }
    uint32_t Arg(int i) const { return Word32(20 + 4 * i); }
    float ArgFloat(int i) const;
    // The argument as a float, truncated and saturated to an integer (NaN 0).
    int32_t ArgInt(int i) const;
    uint8_t CompareByte() const { return Length() > 52 ? m_pRecord[52] : 0; }
    // The little-endian word at the offset; 0 when it does not lie wholly inside.
    uint16_t Word16(int offset) const;
    uint32_t Word32(int offset) const;

private:
    const uint8_t* m_pRecord;
};

class XItemHandler : public KWItemHandler {
public:
    // Activity states of the item.
    enum : int32_t { STATE_ACTIVE = 0, STATE_DORMANT = 1, STATE_HIDDEN = 2, STATE_HIDDEN_FAR = 3 };
    // Handler flags: fade out while blocking the camera; recompute the location code at
    // every activity step; ignore the shake event.
    enum : uint8_t { FLAG_FADE_WHEN_BLOCKING = 0x02, FLAG_TRACK_LOCATION = 0x04, FLAG_NO_SHAKE = 0x08 };
    // Item render flags this handler sets: translucent, custom lit, has a light set.
    enum : uint16_t { RENDER_TRANSLUCENT = 0x02, RENDER_CUSTOM_LIT = 0x04, RENDER_LIGHT_SET = 0x40 };
    // Query answers.
    static constexpr int kYes = 0, kNo = 5;
    // The yaw limit of GetTargetScore that means none.
    static constexpr float kNoAngleLimit = -999.99f;

    XItemHandler();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Removes every effect, releases the sounds and frees the shape array.
    ~XItemHandler() override;
    static void* Create();
    static const KWClassRecord s_Class;

    // Slot 2: the effect list gets its owner item.
    bool SetUp() override;
    // Slot 3: effects, sounds, the requested activity state, then RunActivityState.
    bool Update() override;
    // Slot 5: HandleEvent (record, value, the item's owning trigger).
    int PostEvent(uintptr_t record, uintptr_t value) override;
    // Slot 7: the query table (0 yes, 5 no).
    int HandleQuery(uintptr_t query, uintptr_t out) override;

    virtual bool RunActivityState(int32_t state);
    virtual bool SwitchOn();
    virtual bool RunDormant();
    virtual bool RunHidden(bool far);
    // The kind's logic per state.
    virtual bool UpdateActive() { return true; }
    virtual bool UpdateDormant() { return true; }
    virtual bool UpdateHidden() { return true; }
    // Takes the state as the item's current one and restarts the dormant count; a kind
    // that answers false keeps its current state.
    virtual bool SetActivityState(int32_t state);
    virtual bool IsZoneVisible();
    virtual bool IsZoneResident();
    // Keyframe-script callbacks: 2 means not handled.
    virtual int OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry)
    {
        (void)item, (void)channel, (void)script, (void)entry;
        return 2;
    }
    virtual int OnScriptCameraStart(const void* script, XItem* item, KWItemAnimator* camera)
    {
        (void)script, (void)item, (void)camera;
        return 0;
    }
    virtual int OnScriptEntryEnd(const void* entry, XItem* item)
    {
        (void)entry, (void)item;
        return 0;
    }
    // The event table; `value` is what the sender passed (a script animator or 0).
    virtual int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger);
    // Condition events: 1 holds the script, 0 lets it go on.
    virtual int TestEventCondition(const uint8_t* record, uintptr_t value, KWTrigger* trigger);
    virtual void OnItemCollision(XItemHandler* other) { (void)other; }
    virtual void OnPhysicsContact(KWItemPhysics* physics, void* contact) { (void)physics, (void)contact; }
    // How well this item lies in front of the other item within range; -1 outside.
    virtual float GetTargetScore(const XItem* other, float maxAngle, float range);
    // Whether the item blocks the camera's view (with FLAG_FADE_WHEN_BLOCKING).
    virtual bool IsHiddenFromView();
    virtual bool EnsureFileLoaded(HashCode code);
    virtual bool UnloadFile(HashCode code);
    virtual bool EnsureSubFileLoaded(HashCode code, HashCode subFile);
    // Kills the item when there is one.
    virtual void RemoveItem();
    virtual bool TryCollectPickup(XItemHandler* pickup) { (void)pickup; return false; }
    // An item of the entity of a geometry file with a handler of the class, in the item
    // environment's lists of the environment mask (priority 20) and the game lists of
    // the game mask, with the kind word, position and rotation, no owning trigger, and
    // the animator that fits the entity. Null for a file or entity of 0 or -1 or a file
    // that cannot be made resident.
    virtual XItem* SpawnListedItem(HashCode file, int32_t entity, int32_t kind, const KWVector& position,
                                   const KWVector& rotation, const KWClassRecord* handlerClass, uint32_t envMask,
                                   uint32_t gameMask);
    // A pickup of the id with the value: kind code -1 takes the id's kind, entity -1 a
    // model the position chooses from the id's pickup definition, whose geometry file
    // must be made resident. Null for id -1, an id without kind or definition, or a
    // failed creation.
    virtual XItem* SpawnPickup(const KWVector& position, const KWVector& rotation, HashCode pickup, int32_t value,
                               int32_t kind, int32_t entity);
    // Refuses 0, -1, 0x52000000 and ids whose upper 16 bits are not 0x5200.
    virtual bool SpawnExplosion(HashCode kind);
    virtual void CreateEffect(HashCode code, HashCode parameter);
    // Effects at the marker id, or at the ids of the marker list when it is -1.
    virtual void AttachItemEffect(HashCode code, HashCode parameter, HashCode marker, int32_t markerList);
    virtual void AddHeatHaze(bool skip);
    virtual void RemoveEffect(HashCode code);
    virtual void KnockDown(float height) { (void)height; }
    virtual XInventoryTable* GetInventoryTable(HashCode id) { (void)id; return nullptr; }
    virtual void OnPathStop() {}
    virtual void OnPathStart() {}
    // The item moved into another zone; the code it had before (map index << 8 | zone
    // index, -1 outside every zone).
    virtual void OnZoneChange(int16_t previousCode) { (void)previousCode; }

    // ----- Non-virtual operations on the item -----
    XItem* GetItem() const;
    void SetOwner(XItem* owner) { m_pOwnerItem = owner; }
    // Keep: recorded so that it plays while in earshot; else played once here.
    void PlaySound(HashCode id, bool keep, int32_t volume);
    void StopSound(HashCode id);
    void UpdateSounds();
    void AddRotation(const KWVector& delta);
    // The item's height above the shadow query's floor hit; false without one.
    bool GetHeightAboveGround(float* out) const;
    // The first hit, or the second when valid and the first is missing or lower.
    const KWShadowCastHit* GetBestShadowHit(const KWShadowCastQuery& query) const;
    // The current fade at once, unless the owning trigger is disabled.
    void SetFadeIfEnabled(float fade);
    void SetLightColour(const KWVector& colour);
    void CopyLighting(const XItemLighting& block);
    void CopyLightingFrom(const XItemHandler* other);
    void UpdateLighting(uint32_t flags, bool useFloor);
    // Casts the shadow query down the item's column (50 units either side of its height,
    // from 1.0 above it, detail entities first) and updates the lighting from it, at
    // once. Always true.
    bool ProbeGroundAndLight();
    // The same cast over every level; the floor's colour (grey without a floor) becomes
    // the target ambient and the item's light colour.
    void LightFromFloor();
    // A scripted model item of the entity (of the file, or this item's own file for
    // null), fully shown, in the main list only at priority 20. An entity without an
    // animator gives no item (the made item is deleted).
    XItem* SpawnModelItem(const KWVector& position, const KWVector& rotation, int32_t entity, KWGeoFile* file);
    XItem* SpawnModelItemHere(int32_t entity, KWGeoFile* file);
    // From the file of the code when it is registered and loaded; else null.
    XItem* SpawnModelItemFromFile(const KWVector& position, const KWVector& rotation, int32_t entity, HashCode code);
    // With a keyframe script as the item's first animator: the particle system of each
    // particle animator on its channels whose code resolves to the given one (any for
    // -1) gets the emission-stopped byte (non-zero: no new particles).
    void SetScriptParticleEmission(uint8_t stopped, HashCode particle);
    // Gives a keyframe-script animator the callbacks that reach the handler of its
    // nearest ancestor item (when that is an XItemHandler): entry start (handled when
    // OnScriptEntryStart answers 0), entry end and camera start. Other animators are
    // left alone.
    static void InstallScriptCallbacks(KWItemAnimator* animator);
    // The table InstallScriptCallbacks gives (for tables that override one entry).
    static const KWScriptCallbacks& DefaultScriptCallbacks();
    // The marker ids of a numbered marker list (list 1: two ids; others none).
    static int MarkerList(int32_t list, const HashCode** ids);

    XItemLighting m_Lighting;
    // The item's collision shape records as kinds gather them (world space).
    GrowableArray<KWLocatorRecord> m_Shapes{0, 16};
    // What XItemCollision::GatherItemShapes last gathered, and what from: while the
    // item's placement and pose are unchanged the records are copied, not gathered again.
    GrowableArray<KWLocatorRecord> m_GatheredShapes{0, 16};
    KWLocatorGatherKey m_ShapesKey;
    XEffectList m_Effects;
    KWShadowCastQuery m_ShadowQuery;
    XSoundEmitter m_Sounds;
    XItem* m_pOwnerItem = nullptr;
    uint8_t m_DormantCounter = 0;
    uint8_t m_DormantPeriod = 10;
    uint8_t m_HandlerFlags = 0;

protected:
    // Events that need the player: give inventory items, take them, set a mission's
    // state.
    void GiveInventoryItems(const XItemHandlerEvent& e);
    void TakeInventoryItems(const XItemHandlerEvent& e);
    void SetMissionState(const XItemHandlerEvent& e);
    // The fade rule of the active and dormant states: 0 while the item blocks the
    // camera (with FLAG_FADE_WHEN_BLOCKING), else 1.
    float ViewFade();
    // Writes the fade when the item exists and its owning trigger, if any, is enabled.
    void WriteFade(float fade);
    // The message event: text a0 for a2 ticks (a1 bit 0x1) or the event's length + 1,
    // divided by the sending script's speed (1.0 at or below 0); a3 choices with texts
    // a4 and a5. False without a HUD.
    static bool ShowEventMessage(const XItemHandlerEvent& e, uintptr_t sender, bool forced);
    // Casts the shadow query under the item with the level flags.
    void CastShadowQuery(uint32_t levelFlags);
    // The light set becomes the item's: its light-set word and flag 0x40.
    void PointItemAtLightSet();
};
