// The jumping fish on the AI arena (the water surface at the arena's height, its spawner
// on it): the spawner's settings and targets, the first jump one interval after the
// spawn, the flight and the body along it, the splashes at each crossing, the clamp
// below the surface, interval 0, the disc's centre, and a fin that cannot be attached.
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTrigger_Distance.h"
#include "Code/Game/items/XTrigger_Monster_Fish.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/engine/MonsterKindFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Fish = XItemHandler_Monster_EM07_PiranhaBot;
constexpr float kFishTestPi = std::numbers::pi_v<float>;

class PiranhaBotTest : public TestSupport::MonsterKindFixture {
protected:
    void SetUp() override
    {
        MonsterKindFixture::SetUp();
        AddPartFile(Fish::kFile, {Fish::kFinEntity, Fish::kSplashScripts[0], Fish::kSplashScripts[1]});
    }
    // A fish spawner on the surface at grid point (x, z): home radius in tenths, jump
    // height, interval (seconds), splash kind.
    XTrigger_Monster_Fish* FishSpawner(float x, float z, float height, float interval, uint32_t splash,
                                       uint32_t radiusTenths = 0)
    {
        return Trigger<XTrigger_Monster_Fish>(&XTrigger_Monster_Fish::s_Class, kFishRow, arena.At(x, z),
                                              {{0, 0},
                                               {1, radiusTenths},
                                               {2, std::bit_cast<uint32_t>(height)},
                                               {3, std::bit_cast<uint32_t>(interval)},
                                               {4, splash}});
    }
    // A distance trigger at grid point (x, z) with the range word (tenths) on the
    // spawner's link.
    void LinkTarget(XTrigger_Monster_Fish* spawner, int link, float x, float z, int32_t rangeTenths)
    {
        auto* t = Trigger<XTrigger_Distance>(&XTrigger_Distance::s_Class, 0, arena.At(x, z),
                                             {{0, uint32_t(rangeTenths)}});
        spawner->SetLink(link, t);
    }
    // The fish of the spawner, waiting one unit under the surface.
    Fish* SpawnFish(XTrigger_Monster_Fish* spawner)
    {
        return Spawn<Fish>(spawner, spawner->m_Position - KWVector{0, 1.0f, 0, 0});
    }
    static XItemPhysics_Projectile* Flight(Fish* fish)
    {
        return static_cast<XItemPhysics_Projectile*>(fish->GetItem()->m_pPhysics);
    }
    // One frame: the handler's, then the flight's.
    static void Frame(Fish* fish)
    {
        fish->UpdateActive();
        Flight(fish)->Update();
    }
    // The fish's voices of the sound.
    static int Voices(Fish* fish, HashCode sound)
    {
        int n = 0;
        for (KWSoundVoice* v = fish->m_Sounds.m_Voices.FirstVoice(); v;
             v = KWSoundVoice::FromOwnerNode(v->m_OwnerNode.m_pNext))
            n += v->m_SoundId == sound ? 1 : 0;
        return n;
    }
};

}  // namespace

// The spawn: projectile physics with its own gravity; the spawner's height (NaN or
// negative: 0) and interval in whole frames (NaN 0, saturating); the distance triggers
// on links 4-7 are the targets (their range words' magnitude, a tenth); the underwater
// sound starts.
TEST_F(PiranhaBotTest, SpawnReadsTheSpawnerAndItsTargets)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float height, interval;
        float wantHeight;
        int32_t wantInterval;
    } cases[] = {{2.0f, 3.0f, 2.0f, 180}, {-2.0f, kNaN, 0.0f, 0}, {kNaN, 1e30f, 0.0f, INT32_MAX}};
    for (const Case& k : cases) {
        XTrigger_Monster_Fish* spawner = FishSpawner(2, 2, k.height, k.interval, 1);
        Fish* fish = SpawnFish(spawner);
        ASSERT_NE(fish, nullptr);
        EXPECT_FLOAT_EQ(fish->m_JumpHeight, k.wantHeight) << k.height;
        EXPECT_EQ(fish->m_JumpInterval, k.wantInterval) << k.interval;
        EXPECT_EQ(fish->m_Countdown, k.wantInterval);
        EXPECT_TRUE(IsKindOf(fish->GetItem()->m_pPhysics, &XItemPhysics_Projectile::s_Class));
        EXPECT_FLOAT_EQ(Flight(fish)->m_Gravity, 12.74f);
        EXPECT_NE(Flight(fish)->m_Flags & XItemPhysics::PHYS_UNCLAMPED, 0);
        EXPECT_EQ(fish->m_UsesNavMesh, 0);
        EXPECT_EQ(Voices(fish, Fish::kUnderwaterSound), 1);
        ASSERT_EQ(fish->m_Targets.GetCount(), 1) << "the spawner itself";
        EXPECT_FLOAT_EQ(fish->m_Targets[0].x, spawner->m_Position.x);
        EXPECT_FLOAT_EQ(fish->m_TargetRadii[0], 0.0f);
    }
    XTrigger_Monster_Fish* spawner = FishSpawner(2, 2, 1.0f, 1.0f, 0);
    LinkTarget(spawner, 4, 5, 2, 25);
    spawner->SetLink(5, FishSpawner(6, 6, 1.0f, 1.0f, 0));  // not a distance trigger
    LinkTarget(spawner, 7, 1, 6, -30);
    LinkTarget(spawner, 3, 7, 7, 10);  // not a target link
    Fish* fish = SpawnFish(spawner);
    ASSERT_NE(fish, nullptr);
    ASSERT_EQ(fish->m_Targets.GetCount(), 2);
    EXPECT_FLOAT_EQ(fish->m_Targets[0].x, arena.At(5, 2).x);
    EXPECT_FLOAT_EQ(fish->m_TargetRadii[0], 2.5f);
    EXPECT_FLOAT_EQ(fish->m_Targets[1].z, arena.At(1, 6).z);
    EXPECT_FLOAT_EQ(fish->m_TargetRadii[1], 3.0f);
}

// Without distance triggers and with home radius 0 the fish waits one interval, then
// jumps straight up from one unit under its spawner and falls back: one splash sound and
// one splash script when it leaves the water, one when it comes back, its body pointing
// up, then down; more than one unit under the surface it is clamped and waits again.
TEST_F(PiranhaBotTest, JumpsStraightUpAfterOneIntervalAndSplashesTwice)
{
    XTrigger_Monster_Fish* spawner = FishSpawner(3, 3, 2.0f, 0.5f, 1);
    Fish* fish = SpawnFish(spawner);
    ASSERT_NE(fish, nullptr);
    XItem* item = fish->GetItem();
    const float surface = spawner->m_Position.y;
    int frame = 0;
    while (!fish->m_Jumping && frame < 100) {
        Frame(fish);
        ++frame;
    }
    EXPECT_EQ(frame, 30) << "one interval (0.5 s) after the spawn";
    EXPECT_NEAR(item->m_Position.x, spawner->m_Position.x, 1e-4f);
    EXPECT_NEAR(item->m_Position.z, spawner->m_Position.z, 1e-4f);
    EXPECT_NEAR(Flight(fish)->m_Velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(Flight(fish)->m_Velocity.z, 0.0f, 1e-5f);
    EXPECT_LT(item->m_Rotation.x, -1.5f) << "pointing up";
    float peak = item->m_Position.y;
    bool pointedDown = false;
    int crossings = 0;
    uint8_t above = fish->m_AboveSurface;
    while (fish->m_Jumping && frame < 400) {
        Frame(fish);
        ++frame;
        peak = std::max(peak, item->m_Position.y);
        pointedDown = pointedDown || item->m_Rotation.x > 1.5f;
        if (fish->m_AboveSurface != above) ++crossings;
        above = fish->m_AboveSurface;
        if (crossings == 1) {
            EXPECT_EQ(Voices(fish, Fish::kSplashSound), 1);
            EXPECT_EQ(LiveModels(Fish::kSplashScripts[0]), 1);
            EXPECT_EQ(Voices(fish, Fish::kAirSound), 1) << "in the air";
            EXPECT_EQ(Voices(fish, Fish::kUnderwaterSound), 0);
        }
    }
    EXPECT_FALSE(fish->m_Jumping);
    EXPECT_EQ(crossings, 2);
    EXPECT_GT(peak, surface + 2.0f);
    EXPECT_TRUE(pointedDown);
    EXPECT_EQ(Voices(fish, Fish::kSplashSound), 2);
    EXPECT_EQ(LiveModels(Fish::kSplashScripts[0]), 2);
    EXPECT_EQ(LiveModels(Fish::kSplashScripts[1]), 0);
    EXPECT_EQ(Voices(fish, Fish::kUnderwaterSound), 1);
    EXPECT_EQ(Voices(fish, Fish::kAirSound), 0);
    EXPECT_FLOAT_EQ(item->m_Position.y, surface - 1.0f) << "clamped";
    EXPECT_NE(Flight(fish)->m_Flags & XItemPhysics::PHYS_NO_GRAVITY, 0);
    EXPECT_EQ(fish->m_Countdown, 30) << "waits one interval again";
}

// Toward a target the body follows the flight: yaw along the horizontal velocity, pitch
// from the horizontal and vertical speeds (the fall speed included). Interval 0 jumps on
// the first frame back under water.
TEST_F(PiranhaBotTest, BodyFollowsTheFlightAndIntervalZeroJumpsAtOnce)
{
    XTrigger_Monster_Fish* spawner = FishSpawner(2, 2, 1.0f, 0.0f, 0);
    LinkTarget(spawner, 4, 5, 2, 0);
    Fish* fish = SpawnFish(spawner);
    ASSERT_NE(fish, nullptr);
    XItem* item = fish->GetItem();
    Frame(fish);
    ASSERT_EQ(fish->m_Jumping, 1) << "interval 0: the first frame";
    for (int i = 0; i < 10; ++i) {
        // The body as the handler's frame set it, from the flight before it moves.
        Flight(fish)->Update();
        fish->UpdateActive();
        const XItemPhysics_Projectile* f = Flight(fish);
        EXPECT_NEAR(item->m_Rotation.y, kFishTestPi / 2.0f, 1e-4f);
        const float h = std::hypot(f->m_Velocity.x, f->m_Velocity.z);
        EXPECT_NEAR(item->m_Rotation.x, std::atan2(h, f->m_Velocity.y + f->m_FallSpeed) - kFishTestPi / 2.0f, 1e-4f);
    }
    Flight(fish)->Update();
    int frames = 0;
    float entered = 0.0f;
    while (fish->m_Jumping && frames < 400) {
        const uint8_t wasAbove = fish->m_AboveSurface;
        Frame(fish);
        if (wasAbove && !fish->m_AboveSurface) entered = item->m_Position.x;
        ++frames;
    }
    ASSERT_EQ(fish->m_Jumping, 0);
    EXPECT_NEAR(entered, arena.At(5, 2).x, 0.1f) << "it came down at the target";
    Frame(fish);
    EXPECT_EQ(fish->m_Jumping, 1) << "back under water: it jumps again at once";
}

// Each jump leaves the water from its own point within the spawner's home radius (2.0).
TEST_F(PiranhaBotTest, EachJumpStartsAtAPointOfTheHomeDisc)
{
    XTrigger_Monster_Fish* spawner = FishSpawner(4, 4, 1.0f, 0.0f, 0, 20);
    Fish* fish = SpawnFish(spawner);
    ASSERT_NE(fish, nullptr);
    XItem* item = fish->GetItem();
    std::vector<KWVector> starts;
    for (int frame = 0; frame < 2000 && starts.size() < 5; ++frame) {
        const uint8_t was = fish->m_Jumping;
        Frame(fish);
        if (!was && fish->m_Jumping) starts.push_back(item->m_Position);
    }
    ASSERT_EQ(starts.size(), 5u);
    float farthest = 0.0f, spread = 0.0f;
    for (const KWVector& p : starts) {
        const float d = std::hypot(p.x - spawner->m_Position.x, p.z - spawner->m_Position.z);
        EXPECT_LE(d, 2.0f + 0.1f);
        farthest = std::max(farthest, d);
        spread = std::max(spread, std::hypot(p.x - starts[0].x, p.z - starts[0].z));
    }
    EXPECT_GT(farthest, 0.2f) << "not all from the spawner itself";
    EXPECT_GT(spread, 0.2f) << "not all from one point";
}

// A fish hovering at the surface splashes once; going under splashes once more. The
// splash script of kind 2 stands at the probe's x and z on the surface.
TEST_F(PiranhaBotTest, HoveringAtTheSurfaceSplashesOnce)
{
    XTrigger_Monster_Fish* spawner = FishSpawner(4, 4, 1.0f, 100.0f, 2);
    Fish* fish = SpawnFish(spawner);
    ASSERT_NE(fish, nullptr);
    XItem* item = fish->GetItem();
    fish->m_Jumping = 1;
    item->m_Position = spawner->m_Position + KWVector{0.25f, 0, 0, 0};
    for (int i = 0; i < 5; ++i) fish->AfterUpdate();
    EXPECT_EQ(Voices(fish, Fish::kSplashSound), 1);
    EXPECT_EQ(LiveModels(Fish::kSplashScripts[1]), 1);
    EXPECT_EQ(LiveModels(Fish::kSplashScripts[0]), 0);
    item->m_Position.y -= 0.5f;
    for (int i = 0; i < 5; ++i) fish->AfterUpdate();
    EXPECT_EQ(Voices(fish, Fish::kSplashSound), 2);
    EXPECT_EQ(LiveModels(Fish::kSplashScripts[1]), 2);
    EXPECT_EQ(fish->m_Jumping, 1) << "half a unit under: no clamp";
}

// A disc of radius 0.004 gives its centre (trunc(0.4) = 0); a larger one a point within
// it at the centre's height.
TEST_F(PiranhaBotTest, RandomPointInTheDisc)
{
    const KWVector centre{3.0f, 1.5f, -2.0f, 0.0f};
    for (int i = 0; i < 20; ++i) {
        const KWVector p = Fish::RandomPointInDisc(centre, 0.004f);
        EXPECT_FLOAT_EQ(p.x, centre.x);
        EXPECT_FLOAT_EQ(p.z, centre.z);
        const KWVector q = Fish::RandomPointInDisc(centre, 0.5f);
        EXPECT_LE(std::hypot(q.x - centre.x, q.z - centre.z), 0.5f);
        EXPECT_FLOAT_EQ(q.y, centre.y);
    }
}

// A fin that cannot be attached is a data error: logged, the reset goes no further, and
// the fish still runs. Without a spawner it jumps from the origin to the origin.
TEST_F(PiranhaBotTest, MissingFinAndNoSpawner)
{
    parts.clear();
    testing::internal::CaptureStderr();
    Fish* broken = Make<Fish>(arena.At(2, 2), 12);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(log.find("its fin cannot be attached"), std::string::npos) << log;
    EXPECT_EQ(broken->m_pFin, nullptr);
    EXPECT_EQ(broken->m_UsesNavMesh, 1);
    broken->OnSpawned(nullptr);
    EXPECT_EQ(broken->m_Targets.GetCount(), 0);
    broken->AfterUpdate();
    EXPECT_EQ(broken->m_Jumping, 1);
    EXPECT_FLOAT_EQ(broken->GetItem()->m_Position.x, 0.0f);
    EXPECT_FLOAT_EQ(broken->GetItem()->m_Position.y, -1.0f);
    EXPECT_NEAR(Flight(broken)->m_Velocity.x, 0.0f, 1e-6f);
    EXPECT_TRUE(broken->UpdateActive());
}
