#pragma once
// XAttackHitTest: decides what an attack touches. The attacker starts an attack with a
// marker on its item, a lifetime and flags; every frame the marker's collision record
// becomes a sphere, swept from last frame's centre into a capsule, and is tested against
// the collision shapes of every item in the hittable list. Every attack takes a new
// number from one 16-bit sequence, and a hit copies the whole test, number included,
// into the victim's own hit test: an item is hit at most once per attack. The test can
// also follow a bone source, test a given sphere or segment, or a copy of any shape.
#include "Code/Game/items/XAttackBoneSource.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/physics/KWCollisionShape.h"

#include <cstdint>

class XItem;
class XItemHandlerEvent;
struct KWLocatorRecord;

class XAttackHitTest {
public:
    // Flags.
    enum : uint32_t {
        FLAG_SWEEP = 0x1,
        FLAG_REACH = 0x80,
        FLAG_BONES = 0x200,
        FLAG_ALL_MARKERS = 0x400,
        FLAG_NO_MARKER_SWEEP = 0x800,
        FLAG_FRIENDLY_FIRE = 0x2000,
        FLAG_SPARE_CHARACTERS = 0x20000,
        FLAG_HIT_OWN = 0x200000,
    };
    // Bone options: mark a hit bone used; go on after a hit; apply the bone reach.
    enum : uint8_t { BONE_MARK_HIT = 0x1, BONE_ALL = 0x2, BONE_REACH = 0x4 };
    // The game item list of hittable items.
    static constexpr int kHittableList = 11;
    // Item categories (the item's category word): characters and monsters; the player.
    static constexpr int32_t kCategoryCharacter = 1, kCategoryPlayer = 2;

    XAttackHitTest() { Reset(); }
    virtual ~XAttackHitTest() = default;
    XAttackHitTest(const XAttackHitTest&) = default;
    // Copies every field, the sequence number included.
    XAttackHitTest& operator=(const XAttackHitTest&) = default;

    // One frame of the attack: false once it has ended or when nothing was hit.
    virtual bool Update();

    // Clears the attack (the sequence number stays).
    void Reset();
    // A new attack with a new sequence number; a marker of -1 ends here (-1).
    int32_t Begin(HashCode marker, float lifetime, XItem* attacker, XItem* ignored, uint32_t flags);
    // Begin from an attack event's record: its first argument is the marker, twice its
    // length in (30 a second) script frames the lifetime in 60 Hz frames; no ignored
    // item, no flags.
    int32_t BeginFromRecord(const XItemHandlerEvent& record, XItem* attacker);
    void SetBoneSweep(XAttackBoneSource* source, float radius, float reach, int32_t count, uint8_t mode,
                      uint8_t options);
    void SetStartFromMarker(HashCode marker);
    void MakeSweep();
    bool TestSphere(const KWVector& centre, float radius, XItem* item);
    bool TestSegment(const KWVector& start, const KWVector& end, float radius, XItem* item);
    void TestShapeAt(const KWVector& offset, const KWCollisionShape& shape);
    void HandOverToItem(XItem* item);

    bool TestAllItems();
    bool TestItem(XItem* item);
    bool TestItemShapes(XItem* item);
    bool TestBoneSweep(XItem* item);
    // Whether the squared-radius spheres lie apart; squared radii below 0.001 count as 2.
    static bool SpheresApart(const KWVector& a, float r2a, const KWVector& b, float r2b);
    // The hit test that the item is hit by: its handler's when that is hittable.
    static XAttackHitTest* ItemHitTest(const XItem* item);
    // The shared sequence counter.
    static uint16_t s_Sequence;

    KWCollisionShape m_Shape;
    XItem* m_pAttacker;
    XItem* m_pIgnored;
    XItem* m_pHitItem;
    XAttackBoneSource* m_pBoneSource;
    KWVector m_PreviousCentre;
    KWVector m_StartPoint;
    float m_Lifetime;
    float m_StartReach;
    float m_BoneRadius;
    float m_BoneReach;
    HashCode m_Marker;
    int32_t m_BoneCount;
    uint32_t m_Flags;
    uint16_t m_Sequence = 0xFFFF;
    int16_t m_PartHit;
    uint8_t m_BoneMode;
    uint8_t m_BoneOptions;

private:
    // Whether the item is left out of this attack before its shapes are tested.
    bool Skips(const XItem* item) const;
    // The bone sweep; `touched` tells whether any bone hit, which with BONE_ALL the
    // result does not (the item's hit is handed over all the same).
    bool SweepBones(XItem* item, bool* touched);
};
