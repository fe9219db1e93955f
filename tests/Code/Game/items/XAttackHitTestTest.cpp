// The attack hit test: attacks begin with a new sequence number, marker shapes are swept
// from frame to frame, the hittable list is walked with its skip rules, a hit hands the
// whole test to the victim, and bone sweeps follow a particle system's live particles.
#include "Code/Game/items/XAttackHitTest.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XParticleBones.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "tests/support/ShapeItem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using TestSupport::ShapeItem;

namespace {

constexpr uint32_t kMarker = 0x0E000005, kShapes = 0x10000010, kHittable = 0x800;

class AttackHitTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_FrameRate.frameFactor = 1.0f;
    }
    // An item in the hittable list with a scripted handler (its hit reaction sets script
    // flag 0x01) and one shape sphere.
    ShapeItem* Victim(const KWVector& at, float radius = 0.5f, int32_t category = 0, uint16_t part = 7)
    {
        ShapeItem* item = Item(at, category);
        item->SetHandler(new XItemHandler_Script);
        item->records[kShapes] = {ShapeItem::Sphere(at, radius, part)};
        SetItemListMask(item, kHittable);
        return item;
    }
    ShapeItem* Item(const KWVector& at, int32_t category = 0)
    {
        auto* item = new ShapeItem;
        item->m_Position = at;
        item->m_HandlerWords[0] = category;
        g_GameItemEnv.AddItemLast(item, 0);
        return item;
    }
    // An attacker whose marker is a sphere at the point.
    ShapeItem* Attacker(const KWVector& at, float radius = 0.5f, int32_t category = 0)
    {
        ShapeItem* item = Victim({100, 100, 100, 0}, 0.5f, category);
        item->records[kMarker] = {ShapeItem::Sphere(at, radius)};
        return item;
    }
    static XItemHandler_Script* HandlerOf(XItem* item) { return static_cast<XItemHandler_Script*>(item->m_pHandler); }
    static bool WasHit(XItem* item) { return HandlerOf(item)->m_ScriptFlags & XItemHandler_Script::SCRIPT_HIT; }
    static void ClearHit(XItem* item) { HandlerOf(item)->m_ScriptFlags = 0; }
};

TEST_F(AttackHitTest, BeginTakesANewNumberAndAtLeastOneFrame)
{
    XAttackHitTest t;
    EXPECT_EQ(t.m_Sequence, 0xFFFF);
    EXPECT_EQ(t.Begin(kMarker, 0.5f, nullptr, nullptr, 0x8000), 0);
    const uint16_t first = t.m_Sequence;
    EXPECT_EQ(t.m_Lifetime, 1.0f);
    EXPECT_EQ(t.m_Flags, 0x8000u);
    EXPECT_EQ(t.m_Marker, kMarker);
    EXPECT_EQ(t.Begin(kMarker, 3.0f, nullptr, nullptr, 0), 0);
    EXPECT_EQ(t.m_Lifetime, 3.0f);
    EXPECT_EQ(uint16_t(t.m_Sequence - first), 1);
    // A marker of -1 still takes a number, then stops with the test reset.
    EXPECT_EQ(t.Begin(0xFFFFFFFFu, 3.0f, nullptr, nullptr, 0x1), -1);
    EXPECT_EQ(uint16_t(t.m_Sequence - first), 2);
    EXPECT_EQ(t.m_Lifetime, 0.0f);
    EXPECT_EQ(t.m_Flags, 0u);
    // The shape is cleared to an empty sphere at the origin.
    KWVector centre{9, 9, 9, 0};
    t.m_Shape.GetCentre(&centre);
    EXPECT_TRUE(t.m_Shape.IsType(KWShapeType::Sphere));
    EXPECT_EQ(t.m_Shape.GetSphereRadius(), 0.0f);
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(centre.y, 0.0f);
    EXPECT_EQ(centre.z, 0.0f);
    EXPECT_FALSE(t.Update());
}

TEST_F(AttackHitTest, BeginFromAnAttackEventRecord)
{
    // A handler event 12 script frames long whose first argument is the marker.
    uint8_t record[28] = {11, 28};
    const uint16_t frames = 12;
    std::memcpy(record + 6, &frames, 2);
    std::memcpy(record + 20, &kMarker, 4);
    XItem* attacker = Item({0, 0, 0, 0});
    XItem* ignored = Item({1, 0, 0, 0});
    XAttackHitTest t;
    t.Begin(kMarker, 5.0f, nullptr, ignored, 0x8000);
    const uint16_t before = t.m_Sequence;
    EXPECT_EQ(t.BeginFromRecord(XItemHandlerEvent(record), attacker), 0);
    EXPECT_EQ(uint16_t(t.m_Sequence - before), 1);
    EXPECT_EQ(t.m_Marker, kMarker);
    EXPECT_EQ(t.m_Lifetime, 24.0f);
    EXPECT_EQ(t.m_pAttacker, attacker);
    EXPECT_EQ(t.m_pIgnored, nullptr);
    EXPECT_EQ(t.m_Flags, 0u);
    // A record naming no marker ends the attack.
    const uint32_t none = 0xFFFFFFFFu;
    std::memcpy(record + 20, &none, 4);
    EXPECT_EQ(t.BeginFromRecord(XItemHandlerEvent(record), attacker), -1);
    EXPECT_EQ(t.m_pAttacker, nullptr);
}

TEST_F(AttackHitTest, AnItemIsHitOncePerAttackAndAgainByTheNext)
{
    ShapeItem* attacker = Attacker({0, 0, 0, 0});
    ShapeItem* victim = Victim({0.8f, 0, 0, 0}, 0.5f, 0, 9);
    XAttackHitTest t;
    t.Begin(kMarker, 5.0f, attacker, nullptr, 0x8000);

    EXPECT_TRUE(t.Update());
    EXPECT_EQ(t.m_pHitItem, victim);
    EXPECT_TRUE(WasHit(victim));
    const XAttackHitTest& copy = HandlerOf(victim)->m_HitTest;
    EXPECT_EQ(copy.m_Sequence, t.m_Sequence);
    EXPECT_EQ(copy.m_Flags, 0x8000u);  // the attack kind bits reach the victim
    EXPECT_EQ(copy.m_pAttacker, attacker);
    EXPECT_EQ(copy.m_PartHit, 9);
    EXPECT_EQ(t.m_Lifetime, 4.0f);

    // The shapes still overlap in the following frames: no second hit.
    ClearHit(victim);
    EXPECT_FALSE(t.Update());
    EXPECT_FALSE(WasHit(victim));
    // The next attack by the same attacker hits it again.
    t.Begin(kMarker, 5.0f, attacker, nullptr, 0);
    EXPECT_TRUE(t.Update());
    EXPECT_TRUE(WasHit(victim));

    // The lifetime runs out by the frame factor: the test resets.
    g_FrameRate.frameFactor = 2.0f;
    t.Begin(kMarker, 3.0f, attacker, nullptr, 0);
    t.Update();
    EXPECT_EQ(t.m_Lifetime, 1.0f);
    t.Update();
    EXPECT_EQ(t.m_Marker, 0xFFFFFFFFu);
    EXPECT_EQ(t.m_Lifetime, 0.0f);
    EXPECT_FALSE(t.Update());
}

TEST_F(AttackHitTest, MarkerShapesThatCannotHit)
{
    ShapeItem* attacker = Attacker({0, 0, 0, 0}, 0.0005f);
    ShapeItem* victim = Victim({0, 0, 0, 0});
    XAttackHitTest t;
    t.Begin(kMarker, 5.0f, attacker, nullptr, 0);
    EXPECT_FALSE(t.Update());  // radius below 0.001: nothing tested
    EXPECT_FALSE(WasHit(victim));
    EXPECT_EQ(t.m_Lifetime, 5.0f);
    t.Begin(0x0E000099, 5.0f, attacker, nullptr, 0);  // no such marker
    EXPECT_FALSE(t.Update());
    t.Begin(kMarker, 5.0f, nullptr, nullptr, 0);  // no attacker: the attack ends
    EXPECT_FALSE(t.Update());
    EXPECT_EQ(t.m_Marker, 0xFFFFFFFFu);
}

TEST_F(AttackHitTest, AMarkerSweepBecomesACapsuleFromLastFramesCentre)
{
    ShapeItem* attacker = Attacker({0, 0, 0, 0}, 0.25f);
    ShapeItem* between = Victim({5, 0, 0, 0}, 0.25f);
    XAttackHitTest t;
    t.Begin(kMarker, 5.0f, attacker, nullptr, 0);
    EXPECT_FALSE(t.Update());
    EXPECT_TRUE(t.m_Flags & XAttackHitTest::FLAG_SWEEP);
    // The marker jumps past the victim: the capsule back to x 0 passes through it.
    attacker->records[kMarker] = {ShapeItem::Sphere({10, 0, 0, 0}, 0.25f)};
    EXPECT_TRUE(t.Update());
    EXPECT_TRUE(WasHit(between));
    ASSERT_TRUE(t.m_Shape.IsType(KWShapeType::Capsule));
    EXPECT_EQ(t.m_Shape.m_Slots[0].x, 10.0f);
    EXPECT_EQ(t.m_Shape.m_Slots[1].x, -10.0f);
    EXPECT_EQ(t.m_Shape.GetSphereRadius(), 0.25f);
    EXPECT_EQ(t.m_PreviousCentre.x, 10.0f);

    // TestShapeAt moves a copy of the shape, sweeps it and leaves the sweep on.
    XAttackHitTest s;
    s.Begin(kMarker, 5.0f, attacker, nullptr, 0);
    ClearHit(between);
    s.TestShapeAt({5, 0, 0, 0}, KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.3f));
    EXPECT_TRUE(WasHit(between));
    EXPECT_TRUE(s.m_Flags & XAttackHitTest::FLAG_SWEEP);
    EXPECT_EQ(s.m_PreviousCentre.x, 5.0f);
}

TEST_F(AttackHitTest, EveryMarkerShapeOfTheAttackerIsTried)
{
    // The victim sits at x 5; the current shape and the attacker's first marker shape lie
    // far off; the last frame's centre is the origin and the sweep is on.
    struct Case {
        const char* name;
        uint32_t flags;
        KWVector second;  // centre of the attacker's second marker shape
        bool hit;
    };
    const Case cases[] = {
        {"only the current shape", 0, {5, 0.3f, 0, 0}, false},
        {"a later shape hits", 0x400 | 0x800, {5, 0.3f, 0, 0}, true},
        {"unswept shapes pass by", 0x400 | 0x800, {10, 0, 0, 0}, false},
        {"swept back to the origin", 0x400, {10, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        ShapeItem* victim = Victim({5, 0, 0, 0}, 0.25f, 0, 3);
        ShapeItem* attacker = Attacker({0, 50, 0, 0}, 0.25f);
        attacker->records[kMarker].push_back(ShapeItem::Sphere(c.second, 0.25f));
        XAttackHitTest t;
        t.Begin(kMarker, 5.0f, attacker, nullptr, c.flags | XAttackHitTest::FLAG_SWEEP);
        t.m_Shape = KWCollisionShape::MakeSphere({0, 50, 0, 0}, 0.25f);
        EXPECT_EQ(t.TestAllItems(), c.hit) << c.name;
        EXPECT_EQ(WasHit(victim), c.hit) << c.name;
        EXPECT_EQ(t.m_pHitItem, c.hit ? victim : nullptr) << c.name;
        EXPECT_EQ(HandlerOf(victim)->m_HitTest.m_PartHit, c.hit ? 3 : 0) << c.name;
        g_GameItemEnv.ClearLevelItems();
    }
    // Without an attacker there are no marker shapes to try.
    ShapeItem* victim = Victim({0, 0, 0, 0});
    XAttackHitTest t;
    t.Begin(kMarker, 5.0f, nullptr, nullptr, 0x400 | 0x800);
    EXPECT_FALSE(t.TestSphere({0, 0, 0, 0}, 1.0f, nullptr));
    EXPECT_FALSE(WasHit(victim));
}

TEST_F(AttackHitTest, TheReachSphereIsTakenFromAnAttackersMarker)
{
    constexpr uint32_t kReach = 0x0E000007;
    ShapeItem* attacker = Attacker({0, 0, 0, 0});
    attacker->records[kReach] = {ShapeItem::Sphere({3, 4, 5, 0}, 7.0f)};
    XAttackHitTest t;
    // Without an attacker, or without the marker on it, nothing is set.
    t.Begin(kMarker, 5.0f, nullptr, nullptr, 0x8000);
    t.SetStartFromMarker(kReach);
    t.Begin(kMarker, 5.0f, attacker, nullptr, 0x8000);
    t.SetStartFromMarker(0x0E000099);
    EXPECT_EQ(t.m_Flags, 0x8000u);
    EXPECT_EQ(t.m_StartReach, 0.0f);
    EXPECT_EQ(t.m_StartPoint.x, 0.0f);
    t.SetStartFromMarker(kReach);
    EXPECT_EQ(t.m_Flags, 0x8080u);
    EXPECT_EQ(t.m_StartPoint.x, 3.0f);
    EXPECT_EQ(t.m_StartPoint.y, 4.0f);
    EXPECT_EQ(t.m_StartPoint.z, 5.0f);
    EXPECT_EQ(t.m_StartReach, 7.0f);
}

TEST_F(AttackHitTest, SkipRules)
{
    // The categories of attacker, ignored item and target, the flags, and whether the
    // target is hit.
    struct Case {
        const char* name;
        int32_t attacker, ignored, target;
        uint32_t flags;
        bool targetIsAttacker, targetIsIgnored, sameSequence;
        KWVector start;
        float reach;
        bool hit;
    };
    const KWVector far{50, 0, 0, 0}, near{1, 0, 0, 0};
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, false, false, false, near, 0, true},
        {"attacker", 0, 0, 0, 0, true, false, false, near, 0, false},
        {"attacker hits itself", 0, 0, 0, 0x200000, true, false, false, near, 0, true},
        {"ignored", 0, 0, 0, 0, false, true, false, near, 0, false},
        {"ignored hit too", 0, 0, 0, 0x200000, false, true, false, near, 0, true},
        {"same sequence", 0, 0, 0, 0, false, false, true, near, 0, false},
        {"spare characters", 0, 0, 1, 0x20000, false, false, false, near, 0, false},
        {"spare characters, other", 0, 0, 2, 0x20000, false, false, false, near, 0, true},
        // Tiny squared radii count as 2.0 each: 4 reaches 1.9 units along an axis.
        {"reach out", 0, 0, 0, 0x80, false, false, false, {2.1f, 0, 0, 0}, 0.0001f, false},
        {"reach in", 0, 0, 0, 0x80, false, false, false, {1.9f, 0, 0, 0}, 0.0001f, true},
        {"reach given", 0, 0, 0, 0x80, false, false, false, far, 2600.0f, true},
        {"monster on monster", 1, 0, 1, 0, false, false, false, near, 0, false},
        {"ignored monster", 0, 1, 1, 0, false, false, false, near, 0, false},
        {"monster on monster, friendly fire", 1, 0, 1, 0x2000, false, false, false, near, 0, true},
        {"player on player", 2, 0, 2, 0, false, false, false, near, 0, false},
        {"player on player, friendly fire", 2, 0, 2, 0x2000, false, false, false, near, 0, true},
        {"player on monster", 2, 0, 1, 0, false, false, false, near, 0, true},
    };
    for (const Case& c : cases) {
        ShapeItem* attacker = Item({30, 30, 30, 0}, c.attacker);
        ShapeItem* ignored = Item({40, 40, 40, 0}, c.ignored);
        ShapeItem* target = c.targetIsAttacker ? attacker : c.targetIsIgnored ? ignored : Item({0, 0, 0, 0}, c.target);
        target->SetHandler(new XItemHandler_Script);
        target->m_Position = {0, 0, 0, 0};
        target->records[kShapes] = {ShapeItem::Sphere({0, 0, 0, 0}, 0.5f)};
        SetItemListMask(target, kHittable);

        XAttackHitTest t;
        t.Begin(kMarker, 5.0f, attacker, ignored, c.flags);
        t.m_StartPoint = c.start;
        t.m_StartReach = c.reach;
        if (c.sameSequence) HandlerOf(target)->m_HitTest.m_Sequence = t.m_Sequence;
        EXPECT_EQ(t.TestSphere({0.5f, 0, 0, 0}, 0.5f, nullptr), c.hit) << c.name;
        EXPECT_EQ(WasHit(target), c.hit) << c.name;
        g_GameItemEnv.ClearLevelItems();
    }
}

TEST_F(AttackHitTest, SeveralItemsInOneFrameAndItemsThatCannotBeHit)
{
    ShapeItem* a = Victim({0, 0, 0, 0});
    ShapeItem* b = Victim({0.5f, 0, 0, 0});
    ShapeItem* out = Victim({5, 0, 0, 0});
    // In the list without a hittable handler, and without shapes: never hit.
    ShapeItem* plain = Item({0, 0, 0, 0});
    plain->SetHandler(new XItemHandler);
    plain->records[kShapes] = {ShapeItem::Sphere({0, 0, 0, 0}, 1.0f)};
    SetItemListMask(plain, kHittable);
    ShapeItem* shapeless = Victim({0, 0, 0, 0});
    shapeless->records.clear();

    XAttackHitTest t;
    t.Begin(kMarker, 5.0f, nullptr, nullptr, 0);
    EXPECT_TRUE(t.TestSphere({0.25f, 0, 0, 0}, 0.5f, nullptr));
    EXPECT_TRUE(WasHit(a));
    EXPECT_TRUE(WasHit(b));
    EXPECT_FALSE(WasHit(out));
    EXPECT_FALSE(WasHit(shapeless));
    // The list is walked front to back (new members go to the front): the last hit is
    // the earliest added.
    EXPECT_EQ(t.m_pHitItem, a);

    // A segment test sets the reach sphere around its midpoint.
    EXPECT_TRUE(t.TestSegment({4, 0, 0, 0}, {6, 0, 0, 0}, 0.1f, out));
    EXPECT_EQ(t.m_StartPoint.x, 5.0f);
    EXPECT_FLOAT_EQ(t.m_StartReach, 0.01f + 2.0f);
    // Along every axis: (1, 2, 2) is 3 long, so the reach is 0.01 + 9 / 2.
    t.TestSegment({1, 1, 1, 0}, {2, 3, 3, 0}, 0.1f, out);
    EXPECT_EQ(t.m_StartPoint.x, 1.5f);
    EXPECT_EQ(t.m_StartPoint.y, 2.0f);
    EXPECT_EQ(t.m_StartPoint.z, 2.0f);
    EXPECT_FLOAT_EQ(t.m_StartReach, 0.01f + 4.5f);
    EXPECT_FALSE(WasHit(out));  // a single item is tested, not handed the hit
}

TEST_F(AttackHitTest, BoneSweeps)
{
    // Three live particles along x (0, 2, 4) as the bones and the emitter at x -2 as the
    // reference point; targets around the bones and the gaps between them.
    auto* system = new KWBaseParticleSys;
    system->m_pPool = static_cast<KWParticle*>(MemAlloc(3 * sizeof(KWParticle)));
    ASSERT_NE(system->m_pPool, nullptr);
    std::memset(system->m_pPool, 0, 3 * sizeof(KWParticle));
    system->m_PoolSize = system->m_LiveCount = 3;
    for (int i = 0; i < 3; ++i) {
        system->m_pPool[i].lifeStep = 1.0f;
        system->m_pPool[i].position = {2.0f * float(i), 0, 0, 0};
    }
    system->m_EmitterPosition = {-2, 0, 0, 0};
    XParticleBones<8> skin;
    skin.m_pSystem = system;

    struct Case {
        const char* name;
        uint8_t mode, options;
        float reach;
        int32_t count;
        std::vector<float> targets;   // x of each target (radius 0.2)
        std::vector<bool> hits;
        std::vector<float> values;    // the bones' values afterwards
    };
    const Case cases[] = {
        {"spheres", 0, 0, 0, 3, {2.0f, 3.0f}, {true, false}, {0, 0, 0}},
        {"segments between bones", 1, 0, 0, 3, {3.0f, -1.0f}, {true, false}, {0, 0, 0}},
        {"segments from the reference", 2, 0, 0, 3, {-1.0f, 3.0f}, {true, true}, {0, 0, 0}},
        {"mark the hit bone", 0, 0x1, 0, 3, {2.0f}, {true}, {0, 100, 0}},
        {"mark every hit bone", 0, 0x3, 0, 3, {0.0f, 4.0f}, {true, true}, {100, 0, 100}},
        {"bones out of reach", 0, 0x4, 3.0f, 3, {4.0f, 0.0f}, {false, true}, {0, 100, 100}},
        {"a bone right at the reach is kept", 0, 0x4, 4.0f, 3, {2.0f, 4.0f}, {true, false}, {0, 0, 100}},
        {"no reach given keeps every bone", 0, 0x4, 0, 3, {4.0f, 0.0f}, {true, true}, {0, 0, 0}},
        {"more bones asked than the skin has", 0, 0, 0, 50, {4.0f, 9.0f}, {true, false}, {0, 0, 0}},
        {"other modes test nothing", 3, 0, 0, 3, {0.0f}, {false}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (XAttackBone& b : skin.m_Bones) b.m_Value = 0.0f;
        std::vector<ShapeItem*> targets;
        for (float x : c.targets) targets.push_back(Victim({x, 0, 0, 0}, 0.2f));
        ShapeItem* attacker = Item({20, 20, 20, 0});

        XAttackHitTest t;
        t.Begin(kMarker, 5.0f, attacker, nullptr, 0);
        t.SetBoneSweep(&skin, 0.5f, c.reach, c.count, c.mode, c.options);
        ASSERT_TRUE(t.m_Flags & XAttackHitTest::FLAG_BONES) << c.name;
        EXPECT_EQ(t.m_Lifetime, 1.0f);
        t.Update();
        for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(WasHit(targets[i]), c.hits[i]) << c.name << " " << i;
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(skin.m_Bones[i].m_Value, c.values[i]) << c.name << " bone " << i;
        g_GameItemEnv.ClearLevelItems();
    }

    // Sweeps that are refused keep the marker attack.
    XAttackHitTest t;
    t.Begin(kMarker, 5.0f, nullptr, nullptr, 0);
    t.SetBoneSweep(nullptr, 0.5f, 0, 3, 0, 0);
    t.SetBoneSweep(&skin, 0.0005f, 0, 3, 0, 0);
    t.SetBoneSweep(&skin, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(t.m_Flags, 0u);
    EXPECT_EQ(t.m_Lifetime, 5.0f);
    // The smallest radius a sweep takes is 0.001 itself.
    t.SetBoneSweep(&skin, 0.001f, 0, 3, 0, 0);
    EXPECT_EQ(t.m_Flags, 0x200u);
    EXPECT_EQ(t.m_Lifetime, 1.0f);
    EXPECT_EQ(t.m_BoneRadius, 0.001f);

    // Without option 0x2 the sweep stops at the first hit bone and answers true; with it
    // every bone is tested and the answer is false.
    ShapeItem* target = Victim({0, 0, 0, 0}, 0.2f);
    XAttackHitTest one;
    one.Begin(kMarker, 5.0f, nullptr, nullptr, 0);
    one.SetBoneSweep(&skin, 0.5f, 0, 3, 0, 0x1);
    for (XAttackBone& b : skin.m_Bones) b.m_Value = 0.0f;
    EXPECT_TRUE(one.TestBoneSweep(target));
    one.SetBoneSweep(&skin, 0.5f, 0, 3, 0, 0x2);
    EXPECT_FALSE(one.TestBoneSweep(target));
    // A particle that dies leaves the bones; the one that takes its slot starts unspent.
    skin.m_Bones[1].m_Value = XAttackBoneSource::kUsed;
    system->m_pPool[1].lifeStep = 0.0f;
    system->m_LiveCount = 2;
    XAttackBone* records = nullptr;
    ASSERT_EQ(skin.GetBoneRecords(&records), 2);
    EXPECT_FLOAT_EQ(records[1].m_Point.x, 4.0f);
    EXPECT_EQ(records[1].m_Value, 0.0f);
    delete system;
}

TEST_F(AttackHitTest, SpheresApart)
{
    struct Case { KWVector b; float r2a, r2b; bool apart; };
    const Case cases[] = {
        {{1.9f, 0, 0, 0}, 0, 0, false},     // 2 + 2 = 4 > 1.9^2
        {{2.1f, 0, 0, 0}, 0, 0, true},
        {{1.4f, 1.4f, 0, 0}, 0, 0, false},
        {{1.5f, 1.5f, 0, 0}, 0, 0, true},  // each axis within 4, the sum not
        // A squared difference equal to R is not beyond it, on any axis.
        {{2, 0, 0, 0}, 0, 0, false},
        {{0, 2, 0, 0}, 0, 0, false},
        {{0, 0, 2, 0}, 0, 0, false},
        {{0, 0, 2.1f, 0}, 0, 0, true},
        {{3, 0, 0, 0}, 5, 5, false},
        {{3, 3, 3, 0}, 5, 5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XAttackHitTest::SpheresApart({0, 0, 0, 0}, c.r2a, c.b, c.r2b), c.apart) << c.b.x << "," << c.b.y << "," << c.b.z;
}

}  // namespace
