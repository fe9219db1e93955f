#pragma once
// XTrigger_AI_Character: the base of the triggers that place the level's machine enemies
// and non-player characters. On activation it looks for the navigation-mesh region under
// itself, makes the character item from the level's character table with the handler
// class of its kind and variant, gives it character physics and registers it. While it
// knows its region, the range bands measure the reference's distance to the region's
// bounding sphere, not to the trigger. A dead character is not made again. Kinds answer
// the character configuration operations below from their parameter words.
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItem;
class XItemHandler;

class XTrigger_AI_Character : public XTrigger {
public:
    static constexpr int32_t kStateRecordSize = 60;
    static constexpr int32_t kMaxSearches = 3;
    // Character table rows: 8 bytes for non-player characters, 24 for the other kinds.
    static constexpr int32_t kNpcType = 11, kFishType = 12, kFirstTableType = 5;
    static constexpr HashCode kNoPath = 0x0B000000;
    static constexpr HashCode kCharacterEntity = 0x0300000E;
    // Option bits of the option word (parameter word 7 of the monster kinds).
    enum : uint32_t {
        OPT_OUTPUTS_AT_DEATH = 0x1,
        OPT_SAVE_MAP_POSITION = 0x100,
        OPT_ONE_HIT_KILL = 0x4000,
        OPT_FLAG15 = 0x8000,
    };
    // Registration: environment lists and priority; game lists by kind.
    static constexpr uint32_t kEnvLists = 5;
    static constexpr uint8_t kPriority = 50;
    static constexpr uint32_t kNpcLists = 0x180A, kFishLists = 0x1002, kMonsterLists = 0x9C02;
    // The physics' game flag of non-player characters.
    static constexpr uint32_t kNpcPhysicsFlag = 0x80;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The radius cut (5 units off the outer and the inner radius), not dead, no search yet.
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void ReapplyPlacement(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // Makes the character (see the source), then the base activation.
    void Activate() override;
    // With a region: 0 inside its sphere, else the squared distance to the sphere's
    // surface; without one the base distance.
    float DistanceSquaredTo(const KWVector& point, bool useDelegate) override;
    // Message bit 0x1000 re-places the trigger.
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;
    bool HasState() override { return true; }
    uint8_t* GetTimerFlag() override { return &m_FlagByte; }

    // ---- The character configuration the handlers read ----------------------------
    // The character's geometry file (0: none).
    virtual HashCode GetCharacterFileId() { return LookUpCharacterFile(GetTypeId(), GetVariant()); }
    virtual int32_t GetVariant() { return 0; }
    // The home radius in units.
    virtual float GetRadius() { return 0.0f; }
    virtual HashCode GetPathId() { return kNoPath; }
    virtual int32_t GetSetting() { return -1; }
    // Whether the character ignores its region.
    virtual bool TestFlag15() { return false; }
    virtual KWTrigger* GetLink7Target() { return nullptr; }
    // Kind words: the monster kinds' one-hit-kill bit, the fish's jump height, the NPC
    // flags (raw words).
    virtual uint32_t GetExtraA() { return 0; }
    virtual uint32_t GetExtraB() { return 0; }
    // The option word (parameter word 7) that saving and the death mark read; 0 for kinds
    // whose word 7 means something else.
    virtual uint32_t GetOptionWord() { return m_Parameters[7]; }

    // The handler class of a class type id and variant (the plain monster for a negative
    // or unlisted variant and for types outside 5-12).
    static const KWClassRecord* GetCharacterClass(int32_t classType, int32_t variant);
    // The first word of the variant's row in item (class type - 5) of the character
    // table; 0 with one warning when the table, the item or the row is missing.
    static HashCode LookUpCharacterFile(int32_t classType, int32_t variant);
    // A character item of the class type's handler class at a position and heading: the
    // handler keeps the variant; the item's class words are the variant and the class
    // type. Null without a file or an item. The caller attaches physics and registers it.
    static XItem* SpawnCharacter(int32_t variant, int32_t classType, const KWVector& position, float heading);
    // Replaces the item's physics by a new one of the class (null: character physics;
    // it must derive from XItemPhysics): gravity on, not unclamped, gravity 9.8, at the
    // item's position, with the NPC flag for a non-player character. Null when the class
    // does not fit or there is no memory.
    static KWItemPhysics* AttachPhysics(XItem* item, XItemHandler* handler, const KWClassRecord* physicsClass);
    // Adds the item to the environment (lists 5, priority 50) and the game lists of its
    // kind.
    static void RegisterCharacterItem(XItem* item);

    bool HasRegion() const { return m_NavMesh != 0 && m_NavMesh != -1; }

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_FlagByte = 0;
    KWVector m_RegionCentre{0, 0, 0, 0};
    float m_RegionRadius = 0.0f;
    int32_t m_NavMesh = -1;
    int32_t m_RegionKey = -1;
    uint8_t m_Dead = 0;
    uint8_t m_SearchAttempts = 0;

protected:
    // Probes the floor under the trigger and takes the navigation mesh, region key and
    // region sphere found there.
    void SearchRegion();
    // The character item of a file (loaded if needed) with the class type's handler class
    // for the variant (which an AI character handler keeps); null without a file or item.
    static XItem* MakeCharacterItem(HashCode fileId, int32_t classType, int32_t variant);
    // Makes, sets up, equips and registers the character; false when it cannot be made.
    bool CreateCharacter();
    // The 60-byte record's fields after the head.
    void PutCharacterFields(XTriggerStateBlock& block);
    void TakeCharacterFields(const XTriggerStateBlock& block);
    bool IsFresh() const { return (m_State & STATE_FRESH) != 0; }
};
