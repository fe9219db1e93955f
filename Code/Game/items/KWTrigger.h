#pragma once
// KWTrigger: the base of every map trigger. It holds what the map record placed (position,
// rotation, configuration and state words, parameter words, up to eight output links with
// their messages, the item's entity and file), the pending message, a countdown timer and
// the state bits, and turns the manager's distance band into the activity state its item
// is asked to take: active, dormant every 10, 30 or 60 frames, hidden, or hidden far.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstddef>
#include <cstdint>

class XBinaryBuffer;
class XItem;
class XTriggerManager;

// One trigger record of a map's trigger table, decoded. The stored record is a 48-byte
// head {u16 class-list index, u16, u32 state, u32 configuration, position x y z, rotation
// x y z, 12 bytes} followed by the present fields in this order: parameter words (mask
// bits 0-7), link messages (8-15), link targets (16-23), entity (0x1000000), file code
// (0x2000000, only together with 0x1000000), colour (0x10000000). Little-endian.
struct KWTriggerRecord {
    static constexpr size_t kHeadSize = 48;
    static constexpr uint32_t kHasItem = 0x1000000, kHasFile = 0x2000000, kHasColour = 0x10000000;

    uint16_t m_ClassIndex = 0;
    uint32_t m_State = 0;
    uint32_t m_Config = 0;
    float m_Position[3] = {};
    float m_Rotation[3] = {};
    uint32_t m_Parameters[8] = {};
    int32_t m_Messages[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_Targets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t m_Entity = -1;
    HashCode m_File = 0xFFFFFFFFu;
    uint32_t m_Colour = 0xFF808080u;

    // The stored size of a record with this configuration mask.
    static size_t SizeFor(uint32_t config);
    // Decodes the record at p; false when its head or its present fields pass `available`.
    static bool Decode(const uint8_t* p, size_t available, KWTriggerRecord& out);
};

class KWTrigger : public KWObject {
public:
    // State bits.
    enum : uint32_t {
        STATE_DISABLED = 0x1,
        STATE_LATCHED = 0x2,
        STATE_ALWAYS_LIVE = 0x4,
        STATE_DORMANT_ACTIVATES = 0x100,
        STATE_OUTER_20 = 0x2000,
        STATE_OUTER_40 = 0x4000,
        STATE_OUTER_60 = 0x8000,
        STATE_SPAWNS_ITEM = 0x40000,
        STATE_RADIUS_BANDS = 0x80000,
        STATE_OUTPUTS_PENDING = 0x100000,
        STATE_POLLED = 0x200000,
        STATE_CONSUMED = 0x400000,
        STATE_FROM_LOWER = 0x800000,
        STATE_FRESH = 0x1000000,
        STATE_MARKED = 0x2000000,
        STATE_FADE_KEEPS_ITEM = 0x4000000,
        STATE_NEVER_FAR = 0x8000000,
        STATE_ITEM_ACTIVE = 0x10000000,
        STATE_ITEM_REMOVED = 0x20000000,
    };
    // Message bits every trigger obeys.
    enum : uint32_t {
        MSG_ENABLE = 0x1,
        MSG_DISABLE = 0x2,
        MSG_LATCH = 0x4,
        MSG_UNLATCH = 0x8,
        MSG_ON = 0x100,
        MSG_OFF = 0x200,
        MSG_RESET = 0x1000,
        MSG_MARK = 0x10000,
    };
    // What the band and process steps answer when they have nothing to say.
    static constexpr uint32_t kNothing = 0x80000000u;
    static constexpr int kLinkCount = 8;
    // Activity states the bands ask of the item.
    enum : int32_t { ACTIVITY_ACTIVE = 0, ACTIVITY_DORMANT = 1, ACTIVITY_HIDDEN = 2, ACTIVITY_HIDDEN_FAR = 3 };

    struct Timer {
        float m_Duration = 0.0f;
        float m_Elapsed = 0.0f;
        uint8_t m_Flag = 0;
        uint8_t m_Running = 0;
    };

    KWTrigger() = default;
    KWTrigger(const KWTrigger&) = delete;
    KWTrigger& operator=(const KWTrigger&) = delete;
    // The item keeps no reference to a destroyed trigger.
    virtual ~KWTrigger();

    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    // Kinds read their own fields here, after the base placement (Place).
    virtual void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
    {
        (void)record, (void)zoneCode, (void)mapIndex;
    }
    // Run once after every trigger of the level is linked.
    virtual void PostLink() {}
    // Kinds refine a re-placement here, after the base body (Replace).
    virtual void ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
    {
        (void)record, (void)zoneCode, (void)mapIndex;
    }
    // Kinds that build their item themselves return it.
    virtual XItem* SpawnItem(uint32_t a, uint32_t b)
    {
        (void)a, (void)b;
        return nullptr;
    }
    virtual void ResetAfterRestore() {}
    virtual void Enable() { m_State &= ~STATE_DISABLED; }
    virtual void Disable() { m_State |= STATE_DISABLED; }
    virtual void Activate() {}
    virtual void RemoveItem(bool force) { (void)force; }
    virtual bool IsZoneVisible(int32_t band);
    virtual bool IsZoneResident();
    // Squared distance from the placement position; with the marked bit and useDelegate,
    // the delegate's latest distance instead.
    virtual float DistanceSquaredTo(const KWVector& point, bool useDelegate);
    virtual float DelegateDistanceSquared() { return 0.0f; }
    // Runs the timer, then the band's step with the zone condition.
    virtual uint32_t UpdateRange(int32_t band, float distanceSq);
    virtual uint32_t OnBandNear(float distanceSq, bool condition);
    virtual uint32_t OnBandMid(float distanceSq, bool condition);
    virtual uint32_t OnBandFade(float distanceSq, bool condition);
    virtual uint32_t OnBandFar(float distanceSq, bool condition);
    virtual uint32_t ActivateNow();
    virtual uint32_t ActivateDormant(int32_t period);
    virtual uint32_t Hide();
    virtual uint32_t HideFar();
    virtual uint32_t ProcessKind() { return kNothing; }
    virtual uint32_t ProcessDormant() { return kNothing; }
    virtual uint32_t ProcessHidden() { return kNothing; }
    virtual uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender)
    {
        (void)message, (void)sender;
        return kNothing;
    }
    virtual void TrackItemPosition();
    // Appends the trigger's state block; returns its size.
    virtual int32_t SaveState(XBinaryBuffer& buffer)
    {
        (void)buffer;
        return 0;
    }
    // Reads a state block of `size` bytes; false refuses it (the caller skips it).
    virtual bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
    {
        (void)buffer, (void)size, (void)restoreArg;
        return true;
    }
    virtual bool HasState() { return false; }
    virtual XItem* GetItem() { return m_pItem; }
    // The owned item moved or was killed: the current position follows it.
    virtual void UpdatePosition() { TrackItemPosition(); }
    virtual void OnItemRemovedByScript() {}
    virtual void OnScriptNotify() {}
    virtual uint8_t* GetTimerFlag() { return nullptr; }
    virtual void StartTimer(float seconds) { (void)seconds; }
    virtual void TimerExpired() {}

    // The base placement from a decoded record: class row, configuration, state (with
    // fresh and fade-keeps-item), outer-radius steps, position, rotation and the
    // variable fields. Links stay empty (the manager resolves them).
    void Place(const KWTriggerRecord& record, int32_t classRow, uint16_t zoneCode, int16_t mapIndex);
    // The base re-placement: configuration, state, position and rotation again.
    void Replace(const KWTriggerRecord& record);

    void ClearItem() { m_pItem = nullptr; }
    bool IsEnabled() const { return (m_State & STATE_DISABLED) == 0; }
    // Link i's target; null for an empty link or an index outside 0..7.
    KWTrigger* GetLink(int32_t i) const { return i >= 0 && i < kLinkCount ? m_Links[i] : nullptr; }
    void SetLink(int32_t i, KWTrigger* target)
    {
        if (i >= 0 && i < kLinkCount) m_Links[i] = target;
    }
    // Link i's message; 0 for an index outside 0..7 and for a stored -1.
    uint32_t GetLinkMessage(int32_t i) const
    {
        return i >= 0 && i < kLinkCount && m_LinkMessages[i] != -1 ? uint32_t(m_LinkMessages[i]) : 0u;
    }
    // Parameter word i read as a float; 0 outside 0..7.
    float GetParameter(int32_t i) const;
    uint32_t GetParameterWord(int32_t i) const { return i >= 0 && i < kLinkCount ? m_Parameters[i] : 0u; }
    // The first link target after `after` (from link 0 when after is null or not a link)
    // whose class is or derives from the record.
    KWTrigger* FindLinkOfClass(const KWClassRecord* record, const KWTrigger* after) const;
    void AddOuterRadius(float units) { ChangeOuterRadius(m_OuterRadius + units); }
    void SubtractOuterRadius(float units) { ChangeOuterRadius(m_OuterRadius - units); }
    void AddInnerRadius(float units) { ChangeInnerRadius(m_InnerRadius + units); }
    void SubtractInnerRadius(float units) { ChangeInnerRadius(m_InnerRadius - units); }
    // The class table's type id of the trigger's class row (-1 outside the table).
    int32_t GetTypeId() const;

    static void* Create();
    static const KWClassRecord s_Class;

    KWVector m_Position{0, 0, 0, 0};
    KWVector m_Rotation{0, 0, 0, 0};
    KWVector m_CurrentPosition{0, 0, 0, 0};
    float m_InnerRadius = 0.0f;
    float m_OuterRadius = 0.0f;
    float m_Fade = 0.0f;
    float m_ScriptTime = 0.0f;
    int32_t m_ClassRow = 0;
    uint32_t m_Config = 0;
    uint32_t m_State = 0;
    HashCode m_FileCode = 0xFFFFFFFFu;
    int32_t m_Entity = -1;
    uint32_t m_Colour = 0xFF808080u;
    XTriggerManager* m_pManager = nullptr;
    KWTrigger* m_pDelegate = nullptr;
    int16_t m_MapIndex = 0;
    uint16_t m_ZoneCode = 0xFF00;
    XItem* m_pItem = nullptr;
    uint32_t m_Parameters[kLinkCount] = {};
    KWTrigger* m_Links[kLinkCount] = {};
    int32_t m_LinkMessages[kLinkCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t m_PendingMessage = 0;
    Timer m_Timer;
    uint32_t m_DormantCounter = 0;

protected:
    // Makes an object of a trigger class on the engine heap; null without memory.
    template <typename T>
    static void* CreateOf()
    {
        void* mem = MemAlloc(sizeof(T));
        return mem ? new (mem) T() : nullptr;
    }
    // Sets the requested activity state of the item (nothing without one).
    void RequestActivity(int32_t state);

private:
    void ChangeOuterRadius(float value);
    void ChangeInnerRadius(float value);
    void UpdateRadiusBit();
};
