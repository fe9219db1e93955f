#pragma once
// Anim-skin objects used in place inside geometry files: KWGeoBaseAnimSkin (class
// code 0x201) and KWGeoAnimSkin (0x200): the bones of a skeleton (bind data, hierarchy,
// ids), its locators and float-channel groups. They are read in place and never
// written; their link hook checks everything the skeleton reads.
//
// Also the two lookups on a file's anim-skin data: a skin's optional values and the
// level-of-detail chain of the anim-skin entries.
#include <cstdint>

#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWGeoCommonObject.h"

struct KWGeoRef;
struct KWGeoTableEntry;

// Bone table entry: parent (0xffff for a root) and subtree end (one past the last
// descendant; bones are stored depth first), two further words not read.
struct KWSkinBoneEntry {
    uint16_t m_Parent;
    uint16_t m_SubtreeEnd;
    uint16_t m_Unused[2];
};

// Bone-id list pair, the list ended by id 0xffff.
struct KWSkinBoneId {
    uint16_t m_Bone;
    uint16_t m_Id;
};

// A locator defined on a bone: a 48-byte placement record (id at 4, a flag byte at 6,
// extent at 8, position at 20, rotation at 32), the bone, the chain length and the
// chain of bones from the root down to that bone.
struct KWSkinLocatorDef {
    uint32_t m_Word0;
    uint16_t m_Id;
    uint8_t m_FlagByte;
    uint8_t m_Byte7;
    float m_Extent[3];
    float m_Position[3];
    float m_Rotation[4];
    uint8_t m_Bone;
    uint8_t m_ChainLength;
    uint8_t m_Chain[2];  // m_ChainLength bytes
};
static_assert(sizeof(KWSkinLocatorDef) == 52);

// A model record of a skin used as a render model (20 bytes): the skinned entities
// (counts A and B) and the bone attachments (count C) drawn with it.
struct KWSkinModelRecord {
    int32_t m_BoneLists;     // rel: one rel per leaf index of the entity to a KWSkinBoneList
    uint32_t m_PartCount;    // sub-entities (the leaves of a split entity, else 1)
    uint32_t m_Bone;         // attachments: the model bone it hangs on
    uint32_t m_EntityCode;   // low 24 bits: index into the file's entity table
    int32_t m_MorphSet;      // -1: none

    uint32_t EntityIndex() const { return m_EntityCode & 0xFFFFFFu; }
    // The bone list of a leaf index (null when the table or its entry is absent).
    const struct KWSkinBoneList* BoneList(uint32_t leaf) const;
};
static_assert(sizeof(KWSkinModelRecord) == 20);

// The bones and vertex weights of one skinned entity.
struct KWSkinBoneList {
    int32_t m_Count;
    int32_t m_Bones;    // rel: one byte a bone, model bone numbers
    int32_t m_Weights;  // rel: one KWSkinWeight a vertex

    const uint8_t* Bones() const;
    const struct KWSkinWeight* Weights() const;
};

// A vertex's weights: the constant-register offsets (0, 3, ..., 39) of up to four
// bones and their weights. The same records are the skin weight stream.
struct KWSkinWeight {
    uint8_t m_Slots[4];
    float m_Weights[4];
};
static_assert(sizeof(KWSkinWeight) == 20);

// A morph set (the skin's float-channel groups seen by the skinned draw, 16 bytes):
// the number of targets, the first float channel, the mode (0 additive, 1 sequence)
// and the sequence list {u16 count, u16 target numbers}.
struct KWSkinMorphSet {
    uint8_t m_Unused0[6];
    uint16_t m_TargetCount;
    uint16_t m_FirstChannel;
    int16_t m_Mode;
    int32_t m_Sequence;  // rel

    static constexpr int16_t kAdditive = 0, kSequence = 1;
    // The sequence list, or null.
    const uint16_t* Sequence() const;
};
static_assert(sizeof(KWSkinMorphSet) == 16);

struct KWGeoAnimSkin {
    KWGeoCommonObject m_Base;
    uint32_t m_BoneCount;        // 4
    uint32_t m_Word8;
    uint32_t m_OptionalValues;   // 12: presence bits 0-7; bits 8-31 self-relative offset of the 32-bit values
    uint8_t m_Bytes16[32];
    uint8_t m_Signature[16];     // 48: equal signatures, equal bone layouts
    int32_t m_BindPositions;     // 64: rel, model-space bind position of each bone (KWVector)
    int32_t m_BindLocal;         // 68: rel, bind local translation of each bone (KWVector)
    int32_t m_BoneTable;         // 72: rel, KWSkinBoneEntry a bone
    uint8_t m_Bytes76[12];
    int32_t m_SortedIds;         // 88: rel, KWSkinBoneId list sorted by id
    int32_t m_LookupIds;         // 92: rel, KWSkinBoneId list for look-ups
    uint32_t m_Word96;
    int32_t m_LocatorBlock;      // 100: rel
    uint32_t m_EntityCountA;     // 104: model entities, two counts
    int32_t m_ModelRecords;      // 108: rel, A + B entity records, then the C attachments
    uint32_t m_EntityCountB;     // 112
    uint32_t m_Word116;
    uint32_t m_AttachmentCount;  // 120: C
    int32_t m_Attachments;       // 124: rel, the attachment records
    uint32_t m_ChannelCount;     // 128
    uint32_t m_ChannelGroupCount;// 132
    int32_t m_ChannelGroups;     // 136: rel, 16 bytes a group, u16 channel count at 6

    static constexpr uint32_t kMaxBones = 128;
    static constexpr uint32_t kMaxChannels = 64;  // the pose channel buffer
    static constexpr uint32_t kMaxDepth = 32;
    static constexpr uint32_t kMaxChain = 32;

    // ----- Data (after a successful link every pointer lies inside the part) -----
    const KWVector* BindPositions() const;
    const KWVector* BindLocal() const;
    const KWSkinBoneEntry* BoneTable() const;
    const KWSkinBoneId* SortedIds() const;
    const KWSkinBoneId* LookupIds() const;
    int LocatorCount() const;
    // Locator entry i: its hash code, the count of following entries that belong to it
    // and its definition.
    uint32_t LocatorHash(int i) const;
    int LocatorFollowing(int i) const;
    const KWSkinLocatorDef* LocatorDef(int i) const;
    // Channels of group g.
    uint32_t GroupChannels(uint32_t g) const;

    // ----- Render model (the skin drawn as a model) -----
    // The bone pivots are the model-space bind positions.
    const KWVector* Pivots() const { return BindPositions(); }
    uint32_t EntityRecordCount() const { return m_EntityCountA + m_EntityCountB; }
    uint32_t ModelRecordCount() const { return EntityRecordCount() + m_AttachmentCount; }
    // Record i of the A + B + C model records (entities, then attachments); null when
    // the skin has none.
    const KWSkinModelRecord* ModelRecord(uint32_t i) const;
    // Morph set i (the channel groups), or null past the group count or for -1.
    const KWSkinMorphSet* MorphSet(int32_t i) const;
    // Part j of a split entity (its sub-entity offsets at +92), or null past its
    // sub-entity count or when the offset is 0.
    static void* GetBlock(const void* object, uint32_t j);
    // The entity of a model record in the header's entity table (null when absent or
    // not resolved).
    static struct KWGeoBaseEntity* ModelEntity(const struct KWGeoFileHeader* header, const KWSkinModelRecord& r);
    // The leaves of a model entity: a split entity's part count (counted when still 0),
    // 1 for any other entity or none.
    static uint32_t LeafCount(struct KWGeoBaseEntity* entity);
    // Sub-entity j of a model entity: part j of a split entity, the entity itself for
    // j 0 of any other; null past the parts.
    static struct KWGeoBaseEntity* ModelPart(struct KWGeoBaseEntity* entity, uint32_t j);
    static constexpr uint32_t kMaxModelRecords = 128;

    static constexpr int32_t kClassCode = 0x200;
    static constexpr int32_t kBaseClassCode = 0x201;
    static constexpr uint32_t kMinSize = 140;
    static const KWClassRecord s_BaseClass;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_Ops;
    static bool InstallBase(void* object, uint32_t space, int32_t registryIndex);
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    // Value n (the k-th table entry, k = presence bits below n); 0 when bit n is clear.
    uint32_t GetOptionalValue(int n) const;

    // The anim-skin entry to draw at `distance`: from the reference's entry, follow the
    // next-level index (low 24 bits of entry byte 20) while the level is below the
    // maximum and, once at the minimum, the distance is not closer than the entry's
    // switch distance (float at byte 24; 0 stops). Null when the file is not loaded or
    // lacks the entry; level receives the level reached.
    static KWGeoTableEntry* FindSkinLod(KWGeoRef* reference, int* level, int minimum, int maximum, float distance);
};
