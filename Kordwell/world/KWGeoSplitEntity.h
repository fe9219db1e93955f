#pragma once
// KWGeoSplitEntity (class code 0x603): a group of sub-entities under a bounding tree.
//
// File format after the common entity part:
//   84  number of sub-entities
//   88  self-relative offset of the root node group of the split tree (0 = no tree)
//   92  4 x count self-relative offsets of the sub-entities
// Tree node (48 bytes; a group is 16-byte aligned): bytes 0-11 minimum x, y, z;
// 12-15 a signed word (its magnitude in the group's first node is the group's node
// count; > 0 inner node, <= 0 leaf); 16-27 maximum x, y, z; 28-31 self-relative
// offset (from that field) of the child group (inner) or the sub-entity (leaf).
//
// Link checks the whole tree: groups aligned and inside the part, nesting at most
// kMaxDepth deep, and the leaves are exactly the listed sub-entities, each once.
#include <cstdint>

#include "Kordwell/world/KWGeoEntity.h"

struct KWGeoSplitNode {
    float m_Min[3];
    int32_t m_Word;      // count (first node of a group); sign: > 0 inner, <= 0 leaf
    float m_Max[3];
    int32_t m_Target;    // self-relative: child group or sub-entity
    uint8_t m_Unused[16];

    bool IsInner() const { return m_Word > 0; }
    uint8_t* TargetAddress() const
    {
        return SelfRelative<uint8_t>(&m_Target, m_Target);
    }
    const KWBox& Box() const { return *reinterpret_cast<const KWBox*>(this); }
};
static_assert(sizeof(KWGeoSplitNode) == 48);

struct KWGeoSplitEntity {
    KWGeoBaseEntity m_Entity;
    uint32_t m_SubCount;
    int32_t m_Tree;
    int32_t m_Subs[1];  // m_SubCount self-relative offsets

    static constexpr int32_t kClassCode = 0x603;
    static constexpr int kMaxDepth = 32;           // nested split entities and tree levels
    static constexpr uint32_t kMaxShadowLeaves = 128;
    static const KWClassRecord s_Class;
    static const KWGeoEntityOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    KWGeoBaseEntity* Sub(uint32_t i) const
    {
        const int32_t* slot = &m_Subs[i];
        return SelfRelative<KWGeoBaseEntity>(slot, *slot);
    }
    KWGeoSplitNode* Root() const
    {
        return m_Tree ? SelfRelative<KWGeoSplitNode>(&m_Tree, m_Tree) : nullptr;
    }
};
static_assert(sizeof(KWGeoSplitEntity) == 96);

