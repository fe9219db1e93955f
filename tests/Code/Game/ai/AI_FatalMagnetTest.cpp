// The death and the magnet lift on the AI arena: the kill sound, the explode event's
// chance, the fade and removal, the character sunk below its floor; the lift to 2 units
// above the catch point, the bob, the spin and the drop.
#include "Code/Game/ai/AI_HitFatal.h"
#include "Code/Game/ai/AI_MagneticHit.h"
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/app/XAudioManager.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AIStateFixture.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/ExplosionKinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr HashCode kFatalAnim = 0x090000c0, kMagnetAnim = 0x090000c8;

constexpr HashCode kFatalExplosion = 0x52000022;

class AIFatalMagnetTest : public TestSupport::AIStateFixture {
protected:

    void SetUp() override
    {
        AIStateFixture::SetUp();
        c->m_HealthByte = 0;
        c->m_ExplosionKindA = c->m_ExplosionKindB = kFatalExplosion;
        m_SavedDelay = g_GameItemEnv.m_AudioManager.m_Delay;
        g_GameItemEnv.m_AudioManager.m_Delay = 0.0f;
    }
    void TearDown() override
    {
        if (m_pMagnet) {
            player->player->m_pWeapon = nullptr;
            player->player->m_pWeaponHeldItem = nullptr;
            delete m_pMagnet;
        }
        g_GameItemEnv.m_AudioManager.m_Delay = m_SavedDelay;
        TestSupport::TakeExplosionKinds();
        if (auto* app = static_cast<XTovrelApp*>(XGameApp::Get())) app->m_AmbientSequences[0].m_Triggered = 0;
        AIStateFixture::TearDown();
    }
    // A blow by the attacker with the hit flags.
    void Strike(XItem* attacker, uint32_t flags = 0)
    {
        c->m_HitTest.m_Flags = flags;
        c->m_HitTest.m_pAttacker = attacker;
        c->m_HitTest.m_pIgnored = nullptr;
        c->m_HitTest.m_Sequence = 7;
        c->m_LastHitSequence = 7;
        c->m_WasHit = 1;
    }
    void SendExplode(uint32_t parameter)
    {
        const auto e = TestSupport::AIStateEvent(AI_HitFatal::kEventExplode, parameter);
        c->m_MainList.SendEvent(e.data(), 0);
    }
    // The player's magnet holds the character (or lets it go).
    void Hold(bool held)
    {
        if (!m_pMagnet) {
            m_pMagnet = new XWeapon;
            m_pMagnet->m_Slot = 1;
            player->player->m_pWeapon = m_pMagnet;
        }
        player->player->m_pWeaponHeldItem = held ? item : nullptr;
    }
    // One frame: the main list, then the physics' own velocity (units per second) moves
    // the item, as the physics update consumes it.
    void Frame()
    {
        c->m_MainList.Update();
        XItemPhysics* physics = TestSupport::AIArena::Physics(c);
        item->m_Position.y += physics->m_Velocity.y * g_FrameRate.frameFactor / 60.0f;
        physics->m_Velocity.y = 0.0f;
    }

    XWeapon* m_pMagnet = nullptr;
    float m_SavedDelay = 0.0f;
    // The death explosion's kind; TearDown takes the explosions before the file goes.
    TestSupport::ExplosionKinds m_Explosions{kFatalExplosion};
};

}  // namespace

// A kill by the player: the fatal state takes the blow that left no health, the
// character never attacks again, the explode event triggers the kill sound one second
// on and spawns the explosion, and the 0.1 s fade ends in the removal.
TEST_F(AIFatalMagnetTest, KillByPlayerExplodesFadesAndRemoves)
{
    auto* f = new AI_HitFatal;
    f->Setup(c, kFatalAnim, 0, 0, 0, 3.0f, 0, 0.0f);
    ASSERT_TRUE(c->AddController(f, 0));
    PlacePlayer(arena.At(2, 5));
    c->m_HealthByte = 2;
    Strike(g_PlayerItem);
    EXPECT_EQ(f->GetBasePriority(), 1) << "health left";
    c->m_HealthByte = 0;
    EXPECT_EQ(f->GetBasePriority(), 200);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), f);
    EXPECT_EQ(c->m_NextAnim, kFatalAnim);
    EXPECT_NE(c->m_BehaviourFlags & XItemHandler_AI_Character::BF_NEVER_ATTACKER, 0u);
    TestSupport::TakeExplosionKinds();
    SendExplode(0);
    EXPECT_EQ(f->m_Exploded, 1);
    EXPECT_EQ(TestSupport::TakeExplosionKinds(), std::vector<HashCode>{kFatalExplosion});
    EXPECT_FLOAT_EQ(g_GameItemEnv.m_AudioManager.m_Delay, 1.0f);
    EXPECT_EQ(static_cast<XTovrelApp*>(XGameApp::Get())->m_AmbientSequences[0].m_Triggered, 1);
    // 0.1 s: five frames fade, the sixth removes.
    for (int frame = 1; frame <= 5; ++frame) {
        c->m_MainList.Update();
        EXPECT_FALSE(item->IsKilled()) << frame;
    }
    EXPECT_NEAR(f->m_FadeTime, 0.1f - 5.0f / 60.0f, 1e-5f);
    c->m_MainList.Update();
    EXPECT_TRUE(item->IsKilled());
}

// A kill by another item triggers no kill sound; the explode event's first parameter
// chooses the chance: 0 always, 1 and 2 one in three, anything else (negative too) the
// first entry.
TEST_F(AIFatalMagnetTest, ExplodeChanceAndNoKillSoundForOthers)
{
    struct Case {
        int32_t parameter;
        int32_t chance;
    } cases[] = {{0, 1}, {1, 3}, {2, 3}, {3, 1}, {-1, 1}, {-1000000, 1}};
    for (const Case& k : cases) EXPECT_EQ(AI_HitFatal::ExplosionChance(k.parameter), k.chance) << k.parameter;
    auto* f = new AI_HitFatal;
    f->Setup(c, kFatalAnim, 0, 0, 0, 3.0f, 0, 0.0f);
    ASSERT_TRUE(c->AddController(f, 0));
    PlacePlayer(arena.At(2, 5));
    XItem other;
    Strike(&other);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), f);
    SendExplode(uint32_t(-7));
    EXPECT_EQ(f->m_Exploded, 1) << "chance 1";
    EXPECT_FLOAT_EQ(g_GameItemEnv.m_AudioManager.m_Delay, 0.0f);
}

// A character that sank below the floor under it is taken without a blow and removed
// at once (with the ground impact).
TEST_F(AIFatalMagnetTest, SunkBelowFloorIsRemoved)
{
    auto* f = new AI_HitFatal;
    f->Setup(c, kFatalAnim, 0, 0, 0, 3.0f, 0, 0.0f);
    ASSERT_TRUE(c->AddController(f, 0));
    c->m_HealthByte = 3;
    c->m_ShadowQuery.m_ResultFlags = 0x01;
    c->m_ShadowQuery.m_Results[0].m_Height = item->m_Position.y - 0.5f;
    EXPECT_EQ(f->GetBasePriority(), 1) << "above its floor";
    c->m_ShadowQuery.m_Results[0].m_Height = item->m_Position.y + 0.003f;
    EXPECT_EQ(f->GetBasePriority(), 1) << "a physics step's dip is not sunk";
    c->m_ShadowQuery.m_Results[0].m_Height = item->m_Position.y + 0.5f;
    EXPECT_EQ(f->GetBasePriority(), 200);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), f);
    EXPECT_EQ(f->m_Fell, 1);
    EXPECT_TRUE(item->IsKilled());
}

// The magnet lift at weight 40: the character rises to about 2 units above the catch
// point and bobs there, spinning at its spin rate; released, it ends once it is back
// within 0.1 of the catch height, or after 2 seconds, clearing was-hit.
TEST_F(AIFatalMagnetTest, MagnetLiftBobsAndDrops)
{
    auto* m = new AI_MagneticHit;
    m->Setup(c, kMagnetAnim, 1.5f);
    ASSERT_TRUE(c->AddController(m, 0));
    PlacePlayer(arena.At(2, 6));
    c->m_HealthByte = 4;
    Strike(g_PlayerItem, AI_Hit::kHitElectric);
    EXPECT_EQ(m->GetBasePriority(), 1) << "not the magnet";
    Strike(g_PlayerItem, AI_Hit::kHitMagnet);
    Hold(true);
    const float caught = item->m_Position.y;
    Frame();
    ASSERT_EQ(c->m_MainList.GetCurrent(), m);
    EXPECT_EQ(c->m_NextAnim, kMagnetAnim);
    EXPECT_NE(TestSupport::AIArena::Physics(c)->m_Flags & XItemPhysics::PHYS_NO_GRAVITY, 0) << "lifted: no gravity";
    EXPECT_NEAR(item->m_Rotation.y, 1.5f / 60.0f, 1e-5f);
    EXPECT_FLOAT_EQ(c->m_DesiredHeading, item->m_Rotation.y);
    for (int frame = 0; frame < 180; ++frame) Frame();
    EXPECT_EQ(m->m_Bobbing, 1);
    float low = 1e9f, high = -1e9f;
    for (int frame = 0; frame < 240; ++frame) {
        Frame();
        low = std::fmin(low, item->m_Position.y - caught);
        high = std::fmax(high, item->m_Position.y - caught);
    }
    EXPECT_GT(low, 1.5f);
    EXPECT_LT(high, 2.5f);
    EXPECT_GT(high - low, 0.05f) << "it bobs";
    // Released: gravity back; it ends when it is within 0.1 of the catch height.
    Hold(false);
    Frame();
    EXPECT_EQ(m->m_Phase, AI_MagneticHit::kDropped);
    EXPECT_EQ(TestSupport::AIArena::Physics(c)->m_Flags & XItemPhysics::PHYS_NO_GRAVITY, 0);
    item->m_Position.y = caught + 0.11f;
    Frame();
    EXPECT_FALSE(m->IsFinished());
    item->m_Position.y = caught + 0.09f;
    Frame();
    EXPECT_TRUE(m->IsFinished());
    EXPECT_EQ(c->m_WasHit, 0);
    // Caught again and dropped, hanging above: the drop ends after 2 seconds.
    Strike(g_PlayerItem, AI_Hit::kHitMagnet);
    c->m_MainList.Update();
    ASSERT_EQ(c->m_MainList.GetCurrent(), m);
    Hold(false);
    item->m_Position.y = m->m_StartHeight + 1.0f;
    int frames = 0;
    while (!m->IsFinished() && frames < 200) {
        c->m_MainList.Update();
        ++frames;
    }
    EXPECT_NEAR(frames, 121, 1) << "2 seconds of dropping";
}

// The bob starts from phase 0 on each catch: at weight 40, with the character held at
// 2 above the catch height (no pull), the first bobbing frame adds sin 0 = 0 to the
// vertical velocity, and each later one sin(phase) x 0.5 with the phase 5 degrees on.
TEST_F(AIFatalMagnetTest, MagnetBobStartsFromPhaseZeroOnEachCatch)
{
    PlacePlayer(arena.At(2, 6));
    Hold(true);
    AI_MagneticHit m;
    m.Setup(c, kMagnetAnim, 0.0f);
    XItemPhysics* physics = TestSupport::AIArena::Physics(c);
    constexpr float kStep = 5.0f * std::numbers::pi_v<float> / 180.0f;
    for (int catchNo = 0; catchNo < 2; ++catchNo) {
        m.Enter();
        for (int frame = 0; frame < 4; ++frame) {
            item->m_Position.y = m.m_StartHeight + 2.0f;
            physics->m_Velocity.y = 0.0f;
            m.Update();
            EXPECT_EQ(m.m_Bobbing, 1);
            EXPECT_NEAR(physics->m_Velocity.y, std::sin(float(frame) * kStep) * 0.5f, 1e-5f) << catchNo << " " << frame;
        }
        m.Exit();
    }
}

// With the effect file loaded a catch starts the held particles on the character's
// skeleton, and the bob puts the bob model on it once, however long it bobs. The exit
// takes the particles away, but not a system that has taken their place.
TEST_F(AIFatalMagnetTest, MagnetEffectsComeAndGo)
{
    TestSupport::GeoFileBuilder b(AI_MagneticHit::kEffectFile);
    b.AddParticle(AI_MagneticHit::kHeldParticles, {});
    b.AddParticle(0x1100000c, {});
    b.AddEntityEntry(AI_MagneticHit::kBobEntity, b.AddEntity(0));
    TestSupport::RegisteredGeoFile file(b);
    ASSERT_TRUE(file.linked);
    KWWnd view;  // the particle systems' manager
    KWWnd* const previousView = GetCurrentView();
    SetCurrentView(&view);
    KWItemAnimator_Anim* anim = c->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    const auto bobModels = [this] {
        int n = 0;
        for (KWItemAnimator* a = item->GetFirstAnimator(); a; a = a->GetNextAnimator())
            n += a->m_GeoRef.m_Code == AI_MagneticHit::kBobEntity;
        return n;
    };
    PlacePlayer(arena.At(2, 6));
    Hold(true);
    AI_MagneticHit m;
    m.Setup(c, kMagnetAnim, 0.0f);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced);
        m.Enter();
        ASSERT_NE(m.m_pParticles, nullptr);
        EXPECT_EQ(anim->FindParticleSys(), m.m_pParticles);
        for (int frame = 0; frame < 6; ++frame) {
            item->m_Position.y = m.m_StartHeight + 2.0f;
            m.Update();
        }
        EXPECT_EQ(m.m_Bobbing, 1);
        EXPECT_EQ(bobModels(), replaced ? 2 : 1) << "one bob model for each catch";
        const HashCode running = replaced ? HashCode(0x1100000c) : AI_MagneticHit::kHeldParticles;
        KWParticleSysManager* manager = view.GetParticleSysManager();
        ASSERT_NE(manager, nullptr);
        if (replaced) {  // another system takes the held particles' place
            ASSERT_TRUE(anim->AttachParticleSys(GetGeoFile(AI_MagneticHit::kEffectFile), running));
            ASSERT_TRUE(manager->Destroy(m.m_pParticles));
            ASSERT_NE(anim->FindParticleSys(), m.m_pParticles);
        }
        ASSERT_NE(manager->FindByOwnerHash(anim, running), nullptr);
        m.Exit();
        EXPECT_EQ(m.m_pParticles, nullptr);
        EXPECT_EQ(manager->FindByOwnerHash(anim, running) != nullptr, replaced) << "held particles let go";
        anim->DestroyParticleSystems();
    }
    for (KWItemAnimator* a = item->GetFirstAnimator(); a;) {
        KWItemAnimator* next = a->GetNextAnimator();
        if (a->m_GeoRef.m_Code == AI_MagneticHit::kBobEntity) item->RemoveAnimator(a);
        a = next;
    }
    SetCurrentView(previousView);
}

// A monster weighs its magnet weight: at 40 it sheds its scrap while it bobs, one pickup
// every 20, 17, 14, ... frames (never sooner than every 5), the count dropping with
// each; at 101 the magnet cannot lift it. Other characters weigh 40 and shed nothing.
TEST_F(AIFatalMagnetTest, MonsterWeightAndScrap)
{
    EXPECT_FLOAT_EQ(AI_MagneticHit().GetWeight(), 40.0f) << "no owner";
    c = arena.AddCharacter(arena.At(4, 2), &XItemHandler_Monster::s_Class);
    ASSERT_NE(c, nullptr);
    item = c->GetItem();
    auto* monster = static_cast<XItemHandler_Monster*>(c);
    monster->m_MagnetWeight = 40;
    monster->m_ScrapCount = 7;
    auto* m = new AI_MagneticHit;
    m->Setup(c, kMagnetAnim, 0.0f);
    ASSERT_TRUE(c->AddController(m, 0));
    PlacePlayer(arena.At(4, 6));
    c->m_HealthByte = 4;
    Strike(g_PlayerItem, AI_Hit::kHitMagnet);
    Hold(true);
    std::vector<int> gaps;
    int last = -1;
    for (int frame = 0; frame < 600 && monster->m_ScrapCount > 0; ++frame) {
        const uint8_t before = monster->m_ScrapCount;
        Frame();
        if (monster->m_ScrapCount == before) continue;
        EXPECT_EQ(monster->m_ScrapCount, before - 1);
        if (last >= 0) gaps.push_back(frame - last);
        last = frame;
    }
    EXPECT_EQ(monster->m_ScrapCount, 0);
    EXPECT_EQ(gaps, (std::vector<int>{17, 14, 11, 8, 5, 5}));
    // Too heavy: held, but the lift adds nothing to its velocity.
    monster->m_MagnetWeight = 101;
    AI_MagneticHit heavy;
    heavy.Setup(c, kMagnetAnim, 0.0f);
    EXPECT_FLOAT_EQ(heavy.GetWeight(), 101.0f);
    heavy.Enter();
    XItemPhysics* physics = TestSupport::AIArena::Physics(c);
    for (int frame = 0; frame < 30; ++frame) {
        physics->m_Velocity.y = 0.0f;
        heavy.Update();
        EXPECT_FLOAT_EQ(physics->m_Velocity.y, 0.0f);
    }
    heavy.Exit();
}
