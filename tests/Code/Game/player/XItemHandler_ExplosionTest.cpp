// Explosions and their drops: the spawn by kind id, the damage, the shake, the drop
// origin, the velocity of impact by the impact item's physics, the drop timing with its
// retries, and the fragments: bounce, rest, crowding, falling off a ledge, collection.
#include "Code/Game/player/XItemHandler_Explosion.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics_PickupAttract.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/SpawnExplosion.h"
#include "Code/Game/player/XExplosionFragment.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/ShapeItem.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/ItemPhysicsTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kBlastKind = 0x52000010, kHarmlessKind = 0x52000011;
constexpr HashCode kBlastDebris = 0x53000001, kBlastScrap = 0x53000002;
constexpr HashCode kBlastScrapId = 0x47000001;

// Controls that keep the rumbles asked of them.
struct BlastControls : ScriptedControls {
    void Rumble(int32_t strength, int32_t frames) override { rumbles.push_back({strength, frames}); }
    std::vector<std::pair<int32_t, int32_t>> rumbles;
};

struct BlastApp : InventoryApp {
    XGameControls* GetInputDevice() override { return &controls; }
    BlastControls controls;
};

class ExplosionTest : public ItemPhysicsTest {
protected:
    void SetUp() override
    {
        ItemPhysicsTest::SetUp();
        m_SavedRandom = g_Random;
        m_SavedStream = KWParticleRandom::GetState();
        m_SavedFrame = g_Timer.m_FrameCount;
        g_ExplosionKinds.Add(ExplosionKinds::Kind(kHarmlessKind));
        g_ExplosionDrops.Add(ExplosionKinds::Drop(kBlastDebris, 0));
        g_ExplosionDrops.Add(ExplosionKinds::Drop(kBlastScrap, XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_OWN_MODEL,
                                                  kBlastScrapId, 5));
        AddPickupDefinition(m_App.definitions, kBlastScrapId, 0, 0, ExplosionKinds::kDropModel, ExplosionKinds::kFile);
    }
    void TearDown() override
    {
        ItemPhysicsTest::TearDown();
        g_Random = m_SavedRandom;
        KWParticleRandom::SetState(m_SavedStream);
        g_Timer.m_FrameCount = m_SavedFrame;
    }
    // A kind row of the drops (the rest -1), damage marker and shake.
    static void AddKind(std::vector<HashCode> drops, HashCode marker = XExplosionKindRow::kNone, uint8_t strength = 0,
                        uint8_t length = 0)
    {
        XExplosionKindRow row = ExplosionKinds::Kind(kBlastKind);
        for (size_t i = 0; i < drops.size(); ++i) row.m_Drops[i] = drops[i];
        row.m_DamageMarker = marker;
        row.m_ShakeStrength = strength;
        row.m_ShakeLength = length;
        row.m_ScatterRadius = 1.0f;
        g_ExplosionKinds.Add(row);
    }
    // A source item with a plain handler at the point.
    XItemHandler* Source(const KWVector& at = {0, 0, 0, 1})
    {
        auto* item = new ShapeItem;
        item->m_Position = at;
        auto* h = new XItemHandler;
        item->SetHandler(h);
        g_GameItemEnv.AddItemLast(item, 0);
        m_Source = item;
        return h;
    }
    static XItemHandler_Explosion* Only()
    {
        const std::vector<XItemHandler_Explosion*> made = ExplosionsInWorld();
        EXPECT_EQ(made.size(), 1u);
        return made.empty() ? nullptr : made[0];
    }

    BlastApp m_App;
    ExplosionKinds m_Kinds;
    ShapeItem* m_Source = nullptr;
    KWRandom m_SavedRandom;
    uint32_t m_SavedStream = 0;
    int32_t m_SavedFrame = 0;
};

TEST_F(ExplosionTest, SpawnNeedsAKnownKindAndAHandlerItem)
{
    AddKind({});
    XItemHandler* h = Source({1, 2, 3, 1});
    EXPECT_FALSE(SpawnExplosion(h, 0x52000099, nullptr, nullptr));
    EXPECT_FALSE(SpawnExplosion(nullptr, kBlastKind, nullptr, nullptr));
    XItemHandler loose;
    EXPECT_FALSE(SpawnExplosion(&loose, kBlastKind, nullptr, nullptr));
    EXPECT_TRUE(ExplosionsInWorld().empty());

    ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, nullptr));
    XItem* blast = Only()->GetItem();
    EXPECT_EQ(blast->m_Position.y, 2.0f);
    EXPECT_EQ(blast->m_GeoRef.m_Code, HashCode(ExplosionKinds::kModel));
    EXPECT_EQ(blast->m_HandlerWords[1], -1);
    // The source's spawn locator places the next one.
    TakeExplosionKinds();
    m_Source->records[XItemHandler_Explosion::kSpawnLocator] = {ShapeItem::Sphere({7, 8, 9, 1}, 0)};
    ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, nullptr));
    EXPECT_EQ(Only()->GetItem()->m_Position.x, 7.0f);
}

// Init answers false, throwing nothing, without its own item or the source's item.
TEST_F(ExplosionTest, InitNeedsItsOwnItemAndTheSourcesItem)
{
    AddKind({kBlastDebris});
    const XExplosionKindRow row = g_ExplosionKinds[g_ExplosionKinds.GetCount() - 1];
    XItemHandler* h = Source();
    XItemHandler_Explosion loose;
    EXPECT_FALSE(loose.Init(row, h, nullptr, nullptr));
    ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, nullptr));
    XItemHandler_Explosion* e = Only();
    const size_t fragments = FragmentsInWorld().size();
    XItemHandler itemless;
    EXPECT_FALSE(e->Init(row, &itemless, nullptr, nullptr));
    EXPECT_FALSE(e->Init(row, nullptr, nullptr, nullptr));
    EXPECT_EQ(FragmentsInWorld().size(), fragments);
}

TEST_F(ExplosionTest, DamageNeedsAMarkerAndSparesTheSparedItemElseTheSource)
{
    AddKind({}, 0x10000050);
    g_ExplosionKinds.Add(ExplosionKinds::Kind(0x52000012));  // marker -1
    XItemHandler* h = Source();
    auto* spared = static_cast<XItem*>(XItem::Create());
    g_GameItemEnv.AddItemLast(spared, 0);
    struct Case {
        HashCode kind;
        XItem* spared;
        uint8_t damage;
        XItem* ignored;
    };
    for (const Case& c : {Case{kBlastKind, spared, 1, spared}, Case{kBlastKind, nullptr, 1, m_Source},
                          Case{0x52000012, spared, 0, nullptr}}) {
        ASSERT_TRUE(SpawnExplosion(h, c.kind, c.spared, nullptr));
        XItemHandler_Explosion* e = Only();
        EXPECT_EQ(e->m_DamageOn, c.damage);
        EXPECT_EQ(e->m_HitTest.m_pIgnored, c.ignored);
        if (c.damage) { EXPECT_EQ(e->m_HitTest.m_Marker, 0x10000050u); }
        TakeExplosionKinds();
    }
}

TEST_F(ExplosionTest, ShakeNeedsStrengthLengthAndASourceThatShakes)
{
    struct Case {
        uint8_t strength, length, sourceFlags;
        bool shakes;
    };
    for (const Case& c : {Case{3, 20, 0, true}, Case{0, 20, 0, false}, Case{3, 0, 0, false},
                          Case{3, 20, XItemHandler::FLAG_NO_SHAKE, false}}) {
        g_ExplosionKinds.SetCount(0);
        AddKind({}, XExplosionKindRow::kNone, c.strength, c.length);
        XItemHandler* h = Source();
        h->m_HandlerFlags = c.sourceFlags;
        m_App.controls.rumbles.clear();
        ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, nullptr));
        EXPECT_EQ(m_App.controls.rumbles.size(), c.shakes ? 1u : 0u);
        if (c.shakes) { EXPECT_EQ(m_App.controls.rumbles[0], std::make_pair(3, 20)); }
    }
}

TEST_F(ExplosionTest, ImpactVelocityFollowsTheImpactItemsPhysics)
{
    AddKind({});
    XItemHandler* h = Source({0, 0, 0, 1});
    auto* hitter = static_cast<XItem*>(XItem::Create());
    hitter->m_Position = {0, 0, -2, 1};
    g_GameItemEnv.AddItemLast(hitter, 0);
    // No physics, and game physics: the unit vector away from the impact item.
    for (bool gamePhysics : {false, true}) {
        if (gamePhysics) hitter->SetPhysics(new XItemPhysics);
        ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, hitter));
        const KWVector v = Only()->m_Impact;
        EXPECT_NEAR(v.z, 1.0f, 1e-6f);
        EXPECT_NEAR(v.x, 0.0f, 1e-6f);
        TakeExplosionKinds();
    }
    // A rolling sphere: 60 x its speed along its direction bent toward the away vector.
    delete hitter->m_pPhysics;
    hitter->SetPhysics(nullptr);
    auto* ball = new XItemPhysicsSphere;
    hitter->SetPhysics(ball);
    const float root30 = std::sqrt(30.0f);
    const struct {
        KWVector velocity;
        float speed;
        KWVector direction;
    } rolls[] = {
        {{0.1f, 0, 0, 0}, 6.0f, {std::sqrt(0.5f), 0, std::sqrt(0.5f), 0}},  // (1, 0, 0) + (0, 0, 1)
        {{0.1f, 0.2f, 0.2f, 0}, 18.0f, {1.0f / root30, 2.0f / root30, 5.0f / root30, 0}},  // (1, 2, 2) / 3 + (0, 0, 1)
    };
    for (const auto& r : rolls) {
        SCOPED_TRACE(r.speed);
        ball->m_Velocity = r.velocity;
        ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, hitter));
        const KWVector v = Only()->m_Impact;
        EXPECT_NEAR(v.x, r.direction.x * r.speed, 1e-4f);
        EXPECT_NEAR(v.y, r.direction.y * r.speed, 1e-4f);
        EXPECT_NEAR(v.z, r.direction.z * r.speed, 1e-4f);
        TakeExplosionKinds();
    }
}

TEST_F(ExplosionTest, DropsComeOnFrames2And5And8AndAFailedStepIsRetriedNextFrame)
{
    struct Case {
        const char* name;
        std::vector<HashCode> drops;
        std::vector<int> fragmentsAfterFrame;  // after Init, then after frames 1, 2, ...
    };
    const HashCode none = XExplosionKindRow::kNone;
    const Case cases[] = {
        {"every third frame", {kBlastDebris, kBlastDebris, kBlastDebris, kBlastDebris}, {1, 1, 2, 2, 2, 3, 3, 3, 4}},
        {"retry", {kBlastDebris, none, kBlastDebris}, {1, 1, 1, 2, 2, 2}},
        {"unknown drop", {0x53000099, kBlastDebris}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_ExplosionKinds.SetCount(0);
        AddKind(c.drops);
        ASSERT_TRUE(SpawnExplosion(Source(), kBlastKind, nullptr, nullptr));
        XItemHandler_Explosion* e = Only();
        for (size_t frame = 0; frame < c.fragmentsAfterFrame.size(); ++frame) {
            if (frame > 0) e->UpdateActive();
            EXPECT_EQ(int(FragmentsInWorld().size()), c.fragmentsAfterFrame[frame]) << "frame " << frame;
        }
        g_GameItemEnv.ClearLevelItems();
    }
}

TEST_F(ExplosionTest, TenEmptyDropsMakeNothingAndTheRowIsForgottenAfterTenSteps)
{
    AddKind({});
    ASSERT_TRUE(SpawnExplosion(Source(), kBlastKind, nullptr, nullptr));
    XItemHandler_Explosion* e = Only();
    for (int frame = 1; frame <= 9; ++frame) e->UpdateActive();  // each failed step retried at once
    EXPECT_EQ(e->m_NextDrop, 10);
    EXPECT_EQ(e->m_HasRow, 1);
    e->UpdateActive();
    EXPECT_EQ(e->m_HasRow, 0);
    EXPECT_EQ(e->m_pSourceItem, nullptr);
    EXPECT_TRUE(FragmentsInWorld().empty());
}

TEST_F(ExplosionTest, DropsStartOnTheOriginSphereAndFlyToTheScatterRing)
{
    AddKind({kBlastDebris});
    XItemHandler* h = Source({10, 0, 0, 1});
    m_Source->records[XItemHandler_Explosion::kDropOriginLocator] = {ShapeItem::Sphere({10, 3, 0, 1}, 2.0f)};
    ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, nullptr));
    const std::vector<XExplosionFragment*> made = FragmentsInWorld();
    ASSERT_EQ(made.size(), 1u);
    const KWVector d = made[0]->m_Start - KWVector{10, 3, 0, 1};
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.0f, 1e-5f);
    EXPECT_GE(d.x, 0.0f);
    EXPECT_GE(d.y, 0.0f);
    EXPECT_GE(d.z, 0.0f);
    XItem* item = made[0]->GetItem();
    EXPECT_EQ(item->m_Position.y, made[0]->m_Start.y);
    EXPECT_EQ(item->m_TargetFade, 0.0f);
    // Without the origin locator: 0.2 above the explosion.
    m_Source->records.clear();
    ASSERT_TRUE(SpawnExplosion(h, kBlastKind, nullptr, nullptr));
    const std::vector<XExplosionFragment*> more = FragmentsInWorld();
    ASSERT_EQ(more.size(), 2u);
    const XExplosionFragment* second = more[0] == made[0] ? more[1] : more[0];
    EXPECT_FLOAT_EQ(second->m_Start.y, 0.2f);
    EXPECT_EQ(second->m_Start.x, 10.0f);
}

// The values of the game's second random stream from its state: [0, 1) each.
std::vector<float> SecondStreamFrom(uint32_t state, int n)
{
    const uint32_t saved = KWParticleRandom::GetState();
    KWParticleRandom::SetState(state);
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(float(double(KWParticleRandom::Step() >> 1) * 0x1p-31));
    KWParticleRandom::SetState(saved);
    return out;
}

// A drop lands around the explosion: on the scatter ring (heading 2 pi r1, distance
// 0.3 + R r2, clearance 0.25 + (R + 0.15) r3) or, with flag 0x100 and a velocity of
// impact v, on in the impact's direction (heading within pi / 3 after it, distance |v| +
// 0.9 r2, clearance 0.2 |v| + 0.8 r3) under gravity 14 in place of 9.8. The flight aims
// from the start point, 0.2 above the explosion, at the landing point.
TEST_F(ExplosionTest, DropsLandOnTheScatterRingOrFlyOnAlongTheImpact)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    constexpr HashCode kFlyOnDebris = 0x53000003;
    g_ExplosionDrops.Add(ExplosionKinds::Drop(kFlyOnDebris, XExplosionDropRow::FLAG_FLY_ON));
    XExplosionKindRow ring = ExplosionKinds::Kind(kBlastKind);
    ring.m_Drops[0] = kBlastDebris;
    ring.m_ScatterRadius = 2.5f;
    g_ExplosionKinds.Add(ring);
    XExplosionKindRow flyOn = ring;
    flyOn.m_Kind = 0x52000013;
    flyOn.m_Drops[0] = kFlyOnDebris;
    g_ExplosionKinds.Add(flyOn);
    const KWVector at{10, 0, -4, 1};
    enum Impact { kNone, kPlain, kBall };
    const struct Case {
        const char* name;
        HashCode kind;
        Impact impact;
        bool flyOn;
        float speed, heading;
    } cases[] = {
        {"ring", kBlastKind, kNone, false, 0, 0},
        {"ring, hit", kBlastKind, kPlain, false, 0, 0},
        {"fly-on without an impact", 0x52000013, kNone, false, 0, 0},
        {"fly-on, hit", 0x52000013, kPlain, true, 1.0f, 0.0f},
        {"fly-on, hit by a ball", 0x52000013, kBall, true, 6.0f, kPi / 4.0f},
    };
    for (const Case& c : cases) {
        for (const uint32_t seed : {1u, 77u, 4000u}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << seed);
            g_GameItemEnv.ClearLevelItems();
            XItemHandler* h = Source(at);
            XItem* hitter = c.impact == kNone ? nullptr : AddItem(0, at - KWVector{0, 0, 2, 0});  // away: +z
            if (c.impact == kBall) {
                auto* ball = new XItemPhysicsSphere;
                ball->m_Velocity = {0.1f, 0, 0, 0};  // 60 x 0.1 along (1, 0, 1) / sqrt 2
                hitter->SetPhysics(ball);
            }
            const std::vector<float> r = SecondStreamFrom(seed, 3);
            KWParticleRandom::SetState(seed);
            ASSERT_TRUE(SpawnExplosion(h, c.kind, nullptr, hitter));
            const std::vector<XExplosionFragment*> made = FragmentsInWorld();
            ASSERT_EQ(made.size(), 1u);
            float heading, distance, clearance;
            if (c.flyOn) {
                heading = c.heading + r[0] * kPi / 3.0f;
                distance = c.speed + 0.9f * r[1];
                clearance = 0.2f * c.speed + 0.8f * r[2];
            } else {
                heading = r[0] * 2.0f * kPi;
                distance = 0.3f + 2.5f * r[1];
                clearance = 0.25f + 2.65f * r[2];
            }
            const KWVector start = at + KWVector{0, 0.2f, 0, 0};
            EXPECT_EQ(made[0]->m_Start.y, start.y);
            XItemPhysics_Projectile want;
            want.m_Gravity = c.flyOn ? 14.0f : 9.8f;
            want.AimAt(start, at + KWVector{std::sin(heading) * distance, 0, std::cos(heading) * distance, 0},
                       clearance, 0.0f);
            const XItemPhysics* got = made[0]->Flight();
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->m_Gravity, want.m_Gravity);
            EXPECT_NEAR(got->m_Velocity.x, want.m_Velocity.x, 1e-4f);
            EXPECT_NEAR(got->m_Velocity.z, want.m_Velocity.z, 1e-4f);
            EXPECT_NEAR(got->m_FallSpeed, want.m_FallSpeed, 1e-4f);
        }
    }
}

// The fragment tests place one fragment of the drop row directly.
class FragmentTest : public ExplosionTest {
protected:
    XExplosionFragment* Throw(HashCode drop, const KWVector& at = {0, 0, 0, 1})
    {
        g_ExplosionKinds.SetCount(0);
        AddKind({drop});
        EXPECT_TRUE(SpawnExplosion(Source(at), kBlastKind, nullptr, nullptr));
        const std::vector<XExplosionFragment*> made = FragmentsInWorld();
        return made.empty() ? nullptr : made.back();
    }
    static XItemPhysics* Flight(XExplosionFragment* f) { return f->Flight(); }
    // Runs the fragment until its phase comes round.
    static void ToPhase(XExplosionFragment* f)
    {
        for (int i = 0; i < 30 && g_Timer.m_FrameCount % 30 != f->m_Phase; ++i) ++g_Timer.m_FrameCount;
    }
};

TEST_F(FragmentTest, ABouncingDropReflectsItsVelocityAndComesToRest)
{
    g_ExplosionDrops.Add(ExplosionKinds::Drop(0x53000005, XExplosionDropRow::FLAG_BOUNCE | XExplosionDropRow::FLAG_SPIN));
    XExplosionFragment* f = Throw(0x53000005);
    ASSERT_NE(f, nullptr);
    XItemPhysics* p = Flight(f);
    ASSERT_NE(p, nullptr);
    p->m_ContactNormal = {0, 1, 0, 0};
    p->m_Velocity = {3, -4, 0, 0};
    p->m_FallSpeed = 0.0f;
    f->m_Spin = {1, 1, 0, 0};
    f->OnContact();
    // (3, -4, 0) x 0.98, reflected on the floor: (2.94, 3.92, 0); the vertical part goes
    // into the fall speed.
    EXPECT_NEAR(p->m_Velocity.x, 2.94f, 1e-5f);
    EXPECT_EQ(p->m_Velocity.y, 0.0f);
    EXPECT_NEAR(p->m_FallSpeed, 3.92f, 1e-5f);
    EXPECT_NEAR(f->m_Spin.x, 0.98f, 1e-6f);
    EXPECT_EQ(f->m_Bounces, 1);
    EXPECT_FALSE(f->GetItem()->IsKilled());
    // Falling at 5 with no stored vertical velocity: 0.7 x -5 = -3.5 down, x 0.98 and
    // reflected, rises again at 3.43.
    p->m_Velocity = {3, 0, 0, 0};
    p->m_FallSpeed = -5.0f;
    f->OnContact();
    EXPECT_NEAR(p->m_Velocity.x, 2.94f, 1e-5f);
    EXPECT_NEAR(p->m_FallSpeed, 3.43f, 1e-5f);
    EXPECT_EQ(f->m_Bounces, 2);
    // Slow on the ground: comes to rest, and debris ends there.
    p->m_Velocity = {0.3f, -0.3f, 0, 0};
    p->m_FallSpeed = 0.0f;
    p->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
    f->OnContact();
    EXPECT_EQ(f->m_Spin.x, 0.0f);  // below 0.4 upward the spin stops
    EXPECT_EQ(p->m_Velocity.x, 0.0f);
    EXPECT_EQ(p->m_Velocity.y, 0.0f);
    EXPECT_EQ(p->m_Velocity.z, 0.0f);
    EXPECT_EQ(p->m_FallSpeed, 0.0f);
    EXPECT_TRUE(f->GetItem()->IsKilled());
    EXPECT_TRUE(f->m_DropFlags & XExplosionDropRow::FLAG_FINISHED);
}

// Only a bouncing drop (flag 0x02) bounces, and only off a contact with a normal; any
// other contact in the air leaves its flight alone. On the ground a drop that bounced off
// fast flies on; one that did not bounce has landed and ends there.
TEST_F(FragmentTest, OnlyABouncingDropBouncesOffANormal)
{
    const struct {
        uint32_t flags;
        KWVector normal;
        bool bounces;
        bool ground = false;
    } cases[] = {{XExplosionDropRow::FLAG_BOUNCE, {0, 1, 0, 0}, true},
                 {0, {0, 1, 0, 0}, false},
                 {XExplosionDropRow::FLAG_BOUNCE, {0, 0, 0, 0}, false},
                 {XExplosionDropRow::FLAG_BOUNCE, {0, 1, 0, 0}, true, true},
                 {0, {0, 1, 0, 0}, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " ground " << c.ground);
        g_ExplosionDrops.SetCount(0);
        g_ExplosionDrops.Add(ExplosionKinds::Drop(0x53000005, c.flags));
        XExplosionFragment* f = Throw(0x53000005);
        ASSERT_NE(f, nullptr);
        XItemPhysics* p = Flight(f);
        ASSERT_NE(p, nullptr);
        p->m_Flags2 &= ~XItemPhysics::CONTACT_GROUND;
        if (c.ground) p->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
        p->m_ContactNormal = c.normal;
        p->m_Velocity = {3, -4, 0, 0};
        p->m_FallSpeed = 0.0f;
        f->OnContact();
        EXPECT_EQ(f->m_Bounces, c.bounces ? 1 : 0);
        EXPECT_FLOAT_EQ(p->m_Velocity.x, c.bounces ? 2.94f : 3.0f);
        EXPECT_EQ(p->m_Velocity.y, c.bounces ? 0.0f : -4.0f);
        EXPECT_EQ(f->GetItem()->IsKilled(), c.ground && !c.bounces);
        g_GameItemEnv.ClearLevelItems();
    }
}

// A drop that finishes, or lands on the ground, leaves a pickup only when it is a pickup
// drop not yet collected; debris and collected pickups leave nothing.
TEST_F(FragmentTest, FinishingLeavesAPickupOnlyForAnUncollectedPickupDrop)
{
    const uint32_t pickup = XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_OWN_MODEL;
    const struct {
        uint32_t flags;
        bool collected;
        int pickups;
    } cases[] = {{pickup, false, 1}, {pickup, true, 0}, {XExplosionDropRow::FLAG_OWN_MODEL, false, 0}};
    for (const auto& c : cases) {
        for (bool lands : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.flags << " " << c.collected << " lands " << lands);
            g_ExplosionDrops.SetCount(0);
            g_ExplosionDrops.Add(ExplosionKinds::Drop(0x53000007, c.flags, kBlastScrapId, 2));
            XExplosionFragment* f = Throw(0x53000007);
            ASSERT_NE(f, nullptr);
            if (c.collected) f->m_DropFlags |= XExplosionDropRow::FLAG_COLLECTED;
            if (lands) {
                XItemPhysics* p = Flight(f);
                ASSERT_NE(p, nullptr);
                p->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
                p->m_ContactNormal = {0, 1, 0, 0};
                f->OnContact();
            } else {
                f->Finish();
            }
            EXPECT_TRUE(f->GetItem()->IsKilled());
            int pickups = 0;
            for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
                auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
                pickups += !item->IsKilled() && IsKindOf(item->m_pHandler, &XItemHandler_Pickup::s_Class);
            }
            EXPECT_EQ(pickups, c.pickups);
            g_GameItemEnv.ClearLevelItems();
        }
    }
}

TEST_F(FragmentTest, DebrisFadesOutAfterItsFirstBounce)
{
    g_ExplosionDrops.Add(ExplosionKinds::Drop(0x53000005, XExplosionDropRow::FLAG_BOUNCE));
    XExplosionFragment* f = Throw(0x53000005);
    ASSERT_NE(f, nullptr);
    Flight(f)->m_ContactCount = 0;
    f->Update();
    EXPECT_NEAR(f->GetItem()->m_TargetFade, 0.06f, 1e-6f);  // fading in
    f->m_Bounces = 1;
    f->Update();
    EXPECT_TRUE(f->m_DropFlags & XExplosionDropRow::FLAG_FADING_OUT);
    EXPECT_NEAR(f->GetItem()->m_TargetFade, 0.0f, 1e-6f);
    EXPECT_TRUE(f->GetItem()->IsKilled());
}

// A drop script waiting on the fragment (event 0x16000034 with 11) is held until the
// fragment fades out; asked then, the fragment fades in again and lets the script go on.
TEST_F(FragmentTest, AWaitingScriptIsHeldUntilTheFragmentFadesOutThenItFadesInAgain)
{
    g_ExplosionDrops.Add(ExplosionKinds::Drop(0x53000005, XExplosionDropRow::FLAG_BOUNCE));
    XExplosionFragment* f = Throw(0x53000005);
    ASSERT_NE(f, nullptr);
    Flight(f)->m_ContactCount = 0;
    std::vector<uint8_t> wait = ScriptSpec::HandlerEvent(0, XExplosionFragment::kEventFadeIn, {11});
    wait[1] = uint8_t(wait.size());
    for (int i = 0; i < 5; ++i) f->Update();
    EXPECT_EQ(f->HandleEvent(wait.data(), 0, nullptr), 1);
    EXPECT_FALSE(f->m_DropFlags & XExplosionDropRow::FLAG_FADING_IN);
    f->m_Bounces = 1;
    f->Update();
    ASSERT_TRUE(f->m_DropFlags & XExplosionDropRow::FLAG_FADING_OUT);
    EXPECT_NEAR(f->GetItem()->m_TargetFade, 0.24f, 1e-5f);
    EXPECT_EQ(f->HandleEvent(wait.data(), 0, nullptr), 0);
    EXPECT_TRUE(f->m_DropFlags & XExplosionDropRow::FLAG_FADING_IN);
    f->Update();
    EXPECT_NEAR(f->GetItem()->m_TargetFade, 0.30f, 1e-5f);
    EXPECT_FALSE(f->GetItem()->IsKilled());
}

TEST_F(FragmentTest, WithTenPickupsInFlightANewPickupDoesNotBounceAndLandsOnItsPhase)
{
    g_ExplosionDrops.Add(ExplosionKinds::Drop(0x53000006,
                                              XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_BOUNCE |
                                                  XExplosionDropRow::FLAG_OWN_MODEL,
                                              kBlastScrapId, 5));
    for (int i = 0; i < 10; ++i) SetItemListMask(AddItem(0, {0, 0, 0, 1}), 1u << 9);
    XExplosionFragment* f = Throw(0x53000006);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->m_DropFlags & XExplosionDropRow::FLAG_BOUNCE);
    EXPECT_TRUE(f->m_DropFlags & XExplosionDropRow::FLAG_CROWDED);
    EXPECT_EQ(f->GetItem()->m_GameListMask & (1u << 9), 0u);
    f->GetItem()->m_Position = {4, 7, 5, 1};
    ToPhase(f);
    f->Update();
    EXPECT_TRUE(f->GetItem()->IsKilled());
    const std::vector<XItemHandler_Pickup*> pickups = [] {
        std::vector<XItemHandler_Pickup*> out;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
            if (!item->IsKilled() && IsKindOf(item->m_pHandler, &XItemHandler_Pickup::s_Class))
                out.push_back(static_cast<XItemHandler_Pickup*>(item->m_pHandler));
        }
        return out;
    }();
    ASSERT_EQ(pickups.size(), 1u);
    const XItem* landed = pickups[0]->GetItem();
    EXPECT_EQ(landed->m_Position.x, 4.0f);
    EXPECT_EQ(landed->m_Position.y, f->m_Start.y);
    EXPECT_EQ(pickups[0]->m_Amount, 5);
}

TEST_F(FragmentTest, APickupFallenTwoBelowItsStartVanishesUnlessFlagged)
{
    for (uint32_t extra : {0u, uint32_t(XExplosionDropRow::FLAG_PICKUP_BELOW_START)}) {
        SCOPED_TRACE(extra);
        g_ExplosionDrops.SetCount(0);
        g_ExplosionDrops.Add(ExplosionKinds::Drop(
            0x53000007, XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_OWN_MODEL | extra, kBlastScrapId, 2));
        XExplosionFragment* f = Throw(0x53000007);
        ASSERT_NE(f, nullptr);
        f->GetItem()->m_Position = f->m_Start - KWVector{0, 2.5f, 0, 0};
        Flight(f)->m_ContactCount = 0;
        ToPhase(f);
        f->Update();
        EXPECT_TRUE(f->GetItem()->IsKilled());
        int pickups = 0;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
            pickups += !item->IsKilled() && IsKindOf(item->m_pHandler, &XItemHandler_Pickup::s_Class);
        }
        EXPECT_EQ(pickups, extra ? 1 : 0);
        g_GameItemEnv.ClearLevelItems();
    }
}

// A pickup that comes to rest on the ground lands on its sphere; a spinning one that keeps
// its full rotation (flags 0x01 and 0x40) lands with its lowest bound on the ground point.
TEST_F(FragmentTest, ASpinningPickupKeepingItsRotationLandsOnItsLowestBound)
{
    struct Case {
        uint32_t flags;
        float y;
    } cases[] = {{XExplosionDropRow::FLAG_SPIN, 1.2f},
                 {XExplosionDropRow::FLAG_FULL_ROTATION, 1.2f},
                 {XExplosionDropRow::FLAG_SPIN | XExplosionDropRow::FLAG_FULL_ROTATION, 1.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        g_ExplosionDrops.SetCount(0);
        g_ExplosionDrops.Add(ExplosionKinds::Drop(
            0x53000008, XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_OWN_MODEL | c.flags, kBlastScrapId, 1));
        XExplosionFragment* f = Throw(0x53000008);
        ASSERT_NE(f, nullptr);
        XItem* item = f->GetItem();
        item->m_Position = {4, 1.5f, 5, 1};
        item->m_Rotation = {0, 0, 0, 0};
        ASSERT_NE(item->GetFirstAnimator(), nullptr);
        item->GetFirstAnimator()->m_Bounds = {{-0.5f, -0.7f, -0.5f, 0}, {0.5f, 0.7f, 0.5f, 0}};
        XItemPhysics* p = Flight(f);
        p->m_Velocity = {0, 0, 0, 0};
        p->m_FallSpeed = 0.0f;
        p->m_ContactNormal = {0, 1, 0, 0};
        p->m_ContactPoint = {4, 1, 5, 1};
        p->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
        f->OnContact();
        EXPECT_TRUE(item->IsKilled());
        const XItem* landed = nullptr;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* other = static_cast<XItem*>(KWItem::FromListNode(n));
            if (!other->IsKilled() && IsKindOf(other->m_pHandler, &XItemHandler_Pickup::s_Class)) landed = other;
        }
        ASSERT_NE(landed, nullptr);
        EXPECT_NEAR(landed->m_Position.y, c.y, 1e-5f);  // the ground at 1, the sphere 0.2, the bound 0.7 below
        g_GameItemEnv.ClearLevelItems();
    }
}

// Flag 0x200 sizes a drop 0.4 + 0.6 r (r the shared generator's first draw), else 1;
// flag 0x01 spins it by (r', r', 0) a frame, r' = 0.10471976 x the second stream's fifth
// value (after the landing's three and one skipped), times the frame factor.
// Every fragment flies alone (no item contacts, no step limit) on a 0.2 sphere, phases
// one after another; pickups and bouncing drops join the flying list (item list 1, game
// list 9), flag 0x400 gives its hit test flag 0x20000.
TEST_F(FragmentTest, AFragmentsFlightListsAndHitFlagsFollowItsDropFlags)
{
    using Drop = XExplosionDropRow;
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t category, gameLists, hitFlags;
    } cases[] = {
        {"debris", 0, 0, 0, 0},
        {"pickup", Drop::FLAG_PICKUP | Drop::FLAG_OWN_MODEL, 1, 1u << 9, 0},
        {"bouncing", Drop::FLAG_BOUNCE, 1, 1u << 9, 0},
        {"hit flag", Drop::FLAG_HIT_0x20000, 0, 0, 0x20000},
    };
    int previousPhase = -1;
    HashCode id = 0x53000020;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_ExplosionDrops.Add(ExplosionKinds::Drop(id, c.flags, kBlastScrapId, 5));
        XExplosionFragment* f = Throw(id++);
        ASSERT_NE(f, nullptr);
        const XItem* item = f->GetItem();
        EXPECT_EQ(item->m_CategoryMask, c.category);
        EXPECT_EQ(item->m_GameListMask, c.gameLists);
        EXPECT_EQ(f->m_HitTest.m_Flags, c.hitFlags);
        const XItemPhysics* flight = Flight(f);
        ASSERT_NE(flight, nullptr);
        EXPECT_TRUE(flight->m_GameFlags & XItemPhysics::GAME_NO_STEP_LIMIT);
        EXPECT_EQ(flight->m_Flags, XItemPhysics::PHYS_NO_ITEM_CONTACTS);
        EXPECT_EQ(flight->m_Shape.m_Slots[1].x, 0.2f);
        if (previousPhase >= 0) { EXPECT_EQ(f->m_Phase, (previousPhase + 1) % 30); }
        EXPECT_LT(f->m_Phase, 30);
        previousPhase = f->m_Phase;
    }
}

// A scrap pickup drop without a model of its own takes the table's file and the model
// that the position (100 x a random draw, 0, 0) picks for its kind: in a level of kind 0
// the (x x x x 1.01) mod 3rd of the three scrap models.
TEST_F(FragmentTest, AScrapPickupDropTakesTheModelOfARandomPosition)
{
    constexpr HashCode kScrapDrop = 0x53000030;
    g_ExplosionDrops.Add(ExplosionKinds::Drop(kScrapDrop, XExplosionDropRow::FLAG_PICKUP, kBlastScrapId, 5));
    bool seen[3] = {};
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t seed = 1 + 7919 * i;
        SCOPED_TRACE(seed);
        g_Random.Seed(seed);
        KWRandom draws = g_Random;
        const float x = 100.0f * draws.NextFloat();
        const int h = int(x * x * 1.01f) % 3;
        seen[h] = true;
        XExplosionFragment* f = Throw(kScrapDrop);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->GetItem()->m_GeoRef.m_Code, HashCode(ExplosionKinds::kScrapModels[h]));
        g_GameItemEnv.ClearLevelItems();
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// Flag 0x02: the fragment carries the row's effect, following the fragment's item; a
// drop without the flag carries none.
TEST_F(FragmentTest, AnEffectDropCarriesTheRowsEffect)
{
    constexpr HashCode kGlowing = 0x53000013;
    XExplosionDropRow row = ExplosionKinds::Drop(kGlowing, XExplosionDropRow::FLAG_EFFECT);
    row.m_Effect = ExplosionKinds::kDropEffect;
    row.m_EffectFile = ExplosionKinds::kFile;
    g_ExplosionDrops.Add(row);
    XExplosionFragment* glowing = Throw(kGlowing);
    ASSERT_NE(glowing, nullptr);
    EXPECT_EQ(glowing->m_Effects.m_pOwner, glowing->GetItem());
    ASSERT_EQ(glowing->m_Effects.GetCount(), 1);
    EXPECT_EQ(glowing->m_Effects.GetEffect(0)->GetKind(), XEffectList::kItemEffect);
    XExplosionFragment* plain = Throw(kBlastDebris);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_Effects.GetCount(), 0);
}

TEST_F(FragmentTest, RandomSizeAndSpin)
{
    constexpr HashCode kSized = 0x53000010, kSpinning = 0x53000011;
    g_ExplosionDrops.Add(ExplosionKinds::Drop(kSized, XExplosionDropRow::FLAG_RANDOM_SIZE));
    g_ExplosionDrops.Add(ExplosionKinds::Drop(kSpinning, XExplosionDropRow::FLAG_SPIN));
    for (const uint32_t seed : {3u, 9000u}) {
        SCOPED_TRACE(seed);
        g_Random.Seed(seed);
        KWRandom draws = g_Random;
        KWParticleRandom::SetState(seed);
        const std::vector<float> stream = SecondStreamFrom(seed, 5);
        XExplosionFragment* sized = Throw(kSized);
        ASSERT_NE(sized, nullptr);
        const float scale = 0.4f + 0.6f * draws.NextFloat();
        EXPECT_FLOAT_EQ(sized->GetItem()->m_Scale.x, scale);
        EXPECT_FLOAT_EQ(sized->GetItem()->m_Scale.z, scale);
        EXPECT_EQ(sized->m_Spin.x, 0.0f);

        KWParticleRandom::SetState(seed);
        XExplosionFragment* spinning = Throw(kSpinning);
        ASSERT_NE(spinning, nullptr);
        EXPECT_EQ(spinning->GetItem()->m_Scale.x, 1.0f);
        const float r = 0.10471976f * stream[4];
        EXPECT_FLOAT_EQ(spinning->m_Spin.x, r);
        EXPECT_FLOAT_EQ(spinning->m_Spin.y, r);
        EXPECT_EQ(spinning->m_Spin.z, 0.0f);
        // Each frame turns it by the spin times the frame factor; the sized one stays.
        g_FrameRate.frameFactor = 2.0f;
        for (XExplosionFragment* f : {sized, spinning}) {
            Flight(f)->m_ContactCount = 0;
            f->GetItem()->m_Rotation = {0, 0, 0, 0};
            f->Update();
        }
        EXPECT_FLOAT_EQ(spinning->GetItem()->m_Rotation.x, 2.0f * r);
        EXPECT_FLOAT_EQ(spinning->GetItem()->m_Rotation.y, 2.0f * r);
        EXPECT_EQ(sized->GetItem()->m_Rotation.x, 0.0f);
        g_FrameRate.frameFactor = 1.0f;
        g_GameItemEnv.ClearLevelItems();
    }
}

// Flag 0x08: while the flight's speed (the horizontal velocity and the vertical one plus
// the fall speed) is above 1, the fragment's sphere hurts what it touches and a hit ends it.
TEST_F(FragmentTest, ADamagingDropHurtsWhileItMovesFasterThanOne)
{
    constexpr HashCode kDamaging = 0x53000012;
    constexpr uint32_t kShapes = 0x10000010, kHittable = 0x800;
    g_ExplosionDrops.Add(ExplosionKinds::Drop(kDamaging, XExplosionDropRow::FLAG_DAMAGE));
    const struct Case {
        const char* name;
        HashCode drop;
        KWVector velocity;
        float fall;
        bool hit;
    } cases[] = {
        {"fast sideways", kDamaging, {1.5f, 0, 0, 0}, 0.0f, true},
        {"exactly 1", kDamaging, {0.6f, 0, 0.8f, 0}, 0.0f, false},
        {"rising by the fall speed", kDamaging, {0, -0.5f, 0, 0}, 1.6f, true},
        {"falling slowed by the fall speed", kDamaging, {0, -1.5f, 0, 0}, 1.0f, false},
        {"the fall speed alone", kDamaging, {0, 0, 0, 0}, 1.2f, true},
        {"without the flag", kBlastDebris, {3, 0, 0, 0}, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XExplosionFragment* f = Throw(c.drop);
        ASSERT_NE(f, nullptr);
        XItem* item = f->GetItem();
        auto* victim = new ShapeItem;
        victim->m_Position = item->m_Position;
        victim->SetHandler(new XItemHandler_Script);
        victim->records[kShapes] = {ShapeItem::Sphere(item->m_Position, 0.5f)};
        g_GameItemEnv.AddItemLast(victim, 0);
        SetItemListMask(victim, kHittable);
        XItemPhysics* p = Flight(f);
        p->m_ContactCount = 0;
        p->m_Velocity = c.velocity;
        p->m_FallSpeed = c.fall;
        f->Update();
        const bool hurt = static_cast<XItemHandler_Script*>(victim->m_pHandler)->m_ScriptFlags & XItemHandler_Script::SCRIPT_HIT;
        EXPECT_EQ(hurt, c.hit);
        EXPECT_EQ(item->IsKilled(), c.hit);
        EXPECT_EQ((f->m_DropFlags & XExplosionDropRow::FLAG_FINISHED) != 0, c.hit);
        g_GameItemEnv.ClearLevelItems();
    }
    // The first test is at the drop alone: nothing between the world's origin and the
    // drop is swept on the way.
    XExplosionFragment* f = Throw(kDamaging, {10, 0, 0, 1});
    ASSERT_NE(f, nullptr);
    auto* between = new ShapeItem;
    between->m_Position = {5, 0.2f, 0, 1};
    between->SetHandler(new XItemHandler_Script);
    between->records[kShapes] = {ShapeItem::Sphere(between->m_Position, 0.5f)};
    g_GameItemEnv.AddItemLast(between, 0);
    SetItemListMask(between, kHittable);
    XItemPhysics* p = Flight(f);
    p->m_ContactCount = 0;
    p->m_Velocity = {1.5f, 0, 0, 0};
    f->Update();
    EXPECT_FALSE(static_cast<XItemHandler_Script*>(between->m_pHandler)->m_ScriptFlags & XItemHandler_Script::SCRIPT_HIT);
    EXPECT_FALSE(f->GetItem()->IsKilled());
}

// A pickup drop older than 30 frames that the player takes is pulled to the player on its
// phase; near the goal (squared offset below 0.4) the pickup's table takes it (a
// collection piece its bit) and it is collected: a drop without a script leaves the
// collect burst in its place, a scripted one plays on from its first label after frame 0.
TEST_F(FragmentTest, APulledPickupReachingThePlayerIsCollected)
{
    constexpr HashCode kPieceId = 0x47000002, kScrapDrop = 0x53000013, kPieceDrop = 0x53000014;
    AddPickupDefinition(m_App.definitions, kPieceId, XPickupDefinition::kCollection, 8, ExplosionKinds::kDropModel,
                        ExplosionKinds::kFile);
    const uint32_t pickup = XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_OWN_MODEL;
    g_ExplosionDrops.Add(ExplosionKinds::Drop(kScrapDrop, pickup, kBlastScrapId, 5));
    XExplosionDropRow piece = ExplosionKinds::Drop(kPieceDrop, pickup, kPieceId, 3);
    piece.m_Entity = ExplosionKinds::kScriptedDropModel;
    g_ExplosionDrops.Add(piece);
    BarePlayer bare;
    g_PlayerHandler = bare.player;
    XItem* playerItem = bare.player->GetItem();
    for (const HashCode drop : {kScrapDrop, kPieceDrop}) {
        SCOPED_TRACE(drop);
        XExplosionFragment* f = Throw(drop);
        ASSERT_NE(f, nullptr);
        XItem* item = f->GetItem();
        // The pull's goal, 0.5 above the player, lies 1 beside the drop: within the
        // player's reach of 2.
        playerItem->m_Position = item->m_Position + KWVector{1.0f, -0.5f, 0, 0};
        Flight(f)->m_ContactCount = 0;
        // Thirty frames old: not yet.
        f->m_Frames = 29;
        ToPhase(f);
        f->Update();
        EXPECT_FALSE(f->m_DropFlags & XExplosionDropRow::FLAG_ATTRACTED);
        f->m_Frames = 30;
        f->Update();
        ASSERT_TRUE(f->m_DropFlags & XExplosionDropRow::FLAG_ATTRACTED);
        auto* pull = static_cast<XItemPhysics_PickupAttract*>(item->m_pPhysics);
        ASSERT_TRUE(IsKindOf(pull, &XItemPhysics_PickupAttract::s_Class));
        EXPECT_EQ(pull->m_pTarget, playerItem);
        // Pulled without a kick: the first push is straight up at 0.1.
        EXPECT_EQ(pull->m_Velocity.x, 0.0f);
        EXPECT_FLOAT_EQ(pull->m_Velocity.y, 0.1f);
        EXPECT_EQ(pull->m_Velocity.z, 0.0f);
        // Off its phase nothing is taken; on it, within reach of the goal (the squared
        // length of the whole offset, 0.48 and then 0.3675), it is.
        const KWVector goal = item->m_Position - pull->GetOffsetToGoal();
        const struct {
            float d;
            int frames;
        } steps[] = {{0.0f, 1}, {0.4f, 29}, {0.35f, 30}};
        for (const auto& step : steps) {
            EXPECT_FALSE(f->m_DropFlags & XExplosionDropRow::FLAG_COLLECTED) << step.d;
            item->m_Position = goal + KWVector{step.d, step.d, step.d, 0};
            g_Timer.m_FrameCount += step.frames;
            f->Update();
        }
        ASSERT_TRUE(f->m_DropFlags & XExplosionDropRow::FLAG_COLLECTED);
        if (drop == kScrapDrop) {
            // Taken once: its next phase, still at the goal, takes nothing more.
            g_Timer.m_FrameCount += 30;
            f->Update();
            EXPECT_EQ(bare.player->m_Pickups.GetCount(kBlastScrapId), 5);
            EXPECT_TRUE(item->IsKilled());
            const XItem* burst = nullptr;
            for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
                auto* other = static_cast<XItem*>(KWItem::FromListNode(n));
                if (!other->IsKilled() && other->m_GeoRef.m_Code == HashCode(ExplosionKinds::kCollectBurst)) burst = other;
            }
            ASSERT_NE(burst, nullptr);
            EXPECT_EQ(burst->m_Position.x, item->m_Position.x);
        } else {
            EXPECT_EQ(bare.player->m_Pickups.GetCount(kPieceId), 1);
            EXPECT_TRUE(bare.player->m_Pickups.HasPiece(kPieceId, 3));
            EXPECT_FALSE(item->IsKilled());
            const KWItemAnimator* script = item->GetFirstAnimator();
            ASSERT_TRUE(IsKindOf(script, &KWItemAnimator_Script::s_Class));
            EXPECT_FLOAT_EQ(script->GetTime(), float(ExplosionKinds::kScriptedDropCollectFrame) / 30.0f);
        }
        g_GameItemEnv.ClearLevelItems();
    }
    g_PlayerHandler = nullptr;
}

// Event 0x16000041 with 0 drops the flight (not the pull to the player); other values keep
// it. Event 0x16000034 with a value other than 11 is the script handler's.
TEST_F(FragmentTest, TheDropFlightEventRemovesTheFlight)
{
    const auto event = [](HashCode id, uint32_t value) {
        std::vector<uint8_t> e = ScriptSpec::HandlerEvent(0, id, {value});
        e[1] = uint8_t(e.size());
        return e;
    };
    XExplosionFragment* f = Throw(kBlastDebris);
    ASSERT_NE(f, nullptr);
    XItem* item = f->GetItem();
    EXPECT_EQ(f->HandleEvent(event(XExplosionFragment::kEventDropFlight, 1).data(), 0, nullptr), 0);
    EXPECT_NE(item->m_pPhysics, nullptr);
    EXPECT_EQ(f->HandleEvent(event(XExplosionFragment::kEventDropFlight, 0).data(), 0, nullptr), 0);
    EXPECT_EQ(item->m_pPhysics, nullptr);
    // The pull stays.
    XItem* player = AddItem(0, item->m_Position);
    ASSERT_TRUE(XItemPhysics_PickupAttract::AttractItem(item, player, 10.0f, {0, 0, 0, 0}, true, false));
    KWItemPhysics* pull = item->m_pPhysics;
    EXPECT_EQ(f->HandleEvent(event(XExplosionFragment::kEventDropFlight, 0).data(), 0, nullptr), 0);
    EXPECT_EQ(item->m_pPhysics, pull);
    // Not the fade-in request: the script handler answers, and nothing fades in.
    f->m_DropFlags |= XExplosionDropRow::FLAG_FADING_OUT;
    XItemHandler_Script plain;
    const std::vector<uint8_t> other = event(XExplosionFragment::kEventFadeIn, 10);
    EXPECT_EQ(f->HandleEvent(other.data(), 0, nullptr), plain.HandleEvent(other.data(), 0, nullptr));
    EXPECT_FALSE(f->m_DropFlags & XExplosionDropRow::FLAG_FADING_IN);
}

}  // namespace
