// The attack's events on the AI arena: the projectile shot at the target, the electric
// beam (on, following its marker, shortened by a wall, off) and the bone sweep over a
// particle system with its clamped bone count, watched until the system goes.
#include "Code/Game/ai/AI_Attack.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemHandler_HomingProjectile.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XItemHandler_ElectricityArc.h"
#include "Code/Game/player/XProjectileKindTable.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/AIStateFixture.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr HashCode kBeamTestAttack = 0x090000e8;

// An event record with its argument words (floats as their bits).
std::array<uint8_t, 64> BeamSweepEvent(HashCode id, std::initializer_list<uint32_t> args)
{
    std::array<uint8_t, 64> r = TestSupport::AIStateEvent(id);
    int i = 0;
    for (uint32_t a : args) std::memcpy(&r[size_t(20 + 4 * i++)], &a, 4);
    return r;
}

uint32_t BeamSweepBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Deletes the killed items the world still holds (a deleted beam kills its own script
// items, so until none is left).
void DeleteKilledBeamSweepItems()
{
    for (bool again = true; again;) {
        again = false;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
            if (!item || !item->IsKilled()) continue;
            KWItemEnv::GetInstance()->RemoveItem(item);
            delete item;
            again = true;
            break;
        }
    }
}

class AIBeamSweepTest : public TestSupport::AIStateFixture {
protected:
    void SetUp() override
    {
        AIStateFixture::SetUp();
        attack.Setup(c, kBeamTestAttack, 0.0f, 10.0f, 1.0f, 1, 0, 0.0f, 1000.0f);
    }

    AI_Attack attack;
};


// The level's projectile kinds for the shot event: a plain shot and a homing one (key
// kFireTestHoming), both of the file's own model.
class AIFireEventKinds {
public:
    static constexpr HashCode kFile = 0x010000E1, kEntity = 0x1400000F, kModel = 0x020000E1;
    static constexpr HashCode kPlain = 0x55000011, kHoming = 0x55000012;

    explicit AIFireEventKinds(XGameApp& app) : m_App(app)
    {
        std::vector<XProjectileKindRow> rows(2);
        for (XProjectileKindRow& row : rows) {
            row = {};
            row.m_File = kFile;
            row.m_Entity = kModel;
            row.m_PrimaryExplosion = 0xFFFFFFFFu;
            row.m_Speed = 12.0f;
            row.m_Lifetime = 3.0f;
            row.m_Radius = 0.3f;
            row.m_TurnRate = 90.0f;
        }
        rows[0].m_Key = kPlain;
        rows[1].m_Key = kHoming;
        rows[1].m_Flags = XProjectileKindRow::FLAG_HOMING;
        TestSupport::GeoFileBuilder b(kFile);
        std::vector<uint8_t> bytes(rows.size() * sizeof(XProjectileKindRow));
        std::memcpy(bytes.data(), rows.data(), bytes.size());
        b.AddEntry(TestSupport::kGeoType20, kEntity, b.AddItemList(0, {{true, uint32_t(rows.size()), bytes}}));
        b.AddEntityEntry(kModel, b.AddEntity(0));
        m_File = std::make_unique<TestSupport::RegisteredGeoFile>(b);
        if (XGeoFileHandle* h = m_App.GetDataHandle(XGameApp::kProjectileKinds)) h->Open(kFile, kEntity, false);
    }
    ~AIFireEventKinds()
    {
        if (XGeoFileHandle* h = m_App.GetDataHandle(XGameApp::kProjectileKinds)) h->Release();
    }
    AIFireEventKinds(const AIFireEventKinds&) = delete;
    AIFireEventKinds& operator=(const AIFireEventKinds&) = delete;

    bool Ready() const { return m_File->linked; }

private:
    XGameApp& m_App;
    std::unique_ptr<TestSupport::RegisteredGeoFile> m_File;
};

// The projectiles in the world, in list order.
std::vector<XItemHandler_Projectile*> AIFireEventShots()
{
    std::vector<XItemHandler_Projectile*> out;
    KWList* list = g_GameItemEnv.GetGameList(6);
    for (KWListNode* n = list ? list->m_pFirst : nullptr; n; n = n->m_pNext)
        if (XItem* item = XItem::FromGameNode(n); item && IsKindOf(item->m_pHandler, &XItemHandler_Projectile::s_Class))
            out.push_back(static_cast<XItemHandler_Projectile*>(item->m_pHandler));
    return out;
}

}  // namespace

// The shot event: the record's kind, start locator, (float) speed and aim locator, a new
// attack sequence number for each shot, and the target handed on (a homing shot follows
// it). An unknown kind fires nothing and nothing else changes.
TEST_F(AIBeamSweepTest, ShotEventFiresAtTheTargetWithANewSequence)
{
    constexpr HashCode kStart = 0x10000040, kAim = 0x10000041;
    AIFireEventKinds kinds(arena.m_App);
    ASSERT_TRUE(kinds.Ready());
    // The character's muzzle 1 up, its aim marker 1 up and 1 to the side and ahead.
    item->AddAnimator(TestSupport::TestAnimator::MakeSphereLocator(kStart, 0.1f, {0, 1, 0, 0}));
    item->AddAnimator(TestSupport::TestAnimator::MakeSphereLocator(kAim, 0.1f, {1, 2, 1, 0}));
    PlacePlayer(arena.At(2, 6));

    const uint16_t before = XAttackHitTest::s_Sequence;
    auto fire = [&](HashCode kind, float speed) {
        const auto e = BeamSweepEvent(AI_Attack::kEventFireProjectile, {kind, kStart, BeamSweepBits(speed), kAim});
        return attack.OnEvent(e.data(), 0);
    };
    EXPECT_EQ(fire(AIFireEventKinds::kPlain, 6.0f), 0u);
    EXPECT_EQ(fire(AIFireEventKinds::kHoming, 0.0f), 0u);
    std::vector<XItemHandler_Projectile*> shots = AIFireEventShots();
    ASSERT_EQ(shots.size(), 2u);
    // The plain shot first.
    if (IsKindOf(shots[0], &XItemHandler_HomingProjectile::s_Class)) std::swap(shots[0], shots[1]);
    // Each shot carries the number the character took; its launch takes one more.
    EXPECT_EQ(shots[0]->m_HitTest.m_Sequence, before);
    EXPECT_EQ(shots[1]->m_HitTest.m_Sequence, uint16_t(before + 2));
    EXPECT_EQ(XAttackHitTest::s_Sequence, uint16_t(before + 4));
    EXPECT_EQ(shots[0]->m_HitTest.m_pIgnored, item) << "the character does not shoot itself";

    // The plain shot: from the start marker towards the aim marker at the record's speed.
    const XItem* plain = shots[0]->GetItem();
    EXPECT_NEAR(plain->m_Position.x, item->m_Position.x, 1e-5f);
    EXPECT_NEAR(plain->m_Position.y, item->m_Position.y + 1.0f, 1e-5f);
    EXPECT_NEAR(plain->m_Position.z, item->m_Position.z, 1e-5f);
    const KWVector v = static_cast<XItemPhysics_Projectile*>(plain->m_pPhysics)->m_Velocity;
    const float unit = 6.0f / std::sqrt(3.0f);
    EXPECT_NEAR(v.x, unit, 1e-4f);
    EXPECT_NEAR(v.y, unit, 1e-4f);
    EXPECT_NEAR(v.z, unit, 1e-4f);
    // The homing shot: the row's speed (the record's 0 asks for it) and the player.
    ASSERT_TRUE(IsKindOf(shots[1], &XItemHandler_HomingProjectile::s_Class));
    EXPECT_EQ(static_cast<XItemHandler_HomingProjectile*>(shots[1])->m_pTarget, g_PlayerItem);
    const KWVector w = static_cast<XItemPhysics_Projectile*>(shots[1]->GetItem()->m_pPhysics)->m_Velocity;
    EXPECT_NEAR(std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z), 12.0f, 1e-3f);

    EXPECT_EQ(fire(0x55000099, 6.0f), 0u);
    EXPECT_EQ(AIFireEventShots().size(), 2u);
    for (XItemHandler_Projectile* shot : shots) shot->GetItem()->Kill();
    DeleteKilledBeamSweepItems();
}

// The bone sweep: a new sequence number, the hit flags, the character as attacker, the
// particle system's bones with the radius, mode and the bone count clamped to 0..255
// (NaN 0), lifetime 600000, watched by the character until the system goes. Without a
// sweep particle system nothing starts.
TEST_F(AIBeamSweepTest, BoneSweepWatchesItsParticleSystem)
{
    auto* view = new XGameView();
    KWBaseParticleSys* system = view->GetParticleSysManager()->Create(0x11000001, nullptr, nullptr);
    ASSERT_NE(system, nullptr);
    system->m_EmitterPosition = {3.0f, -2.0f, 5.0f, 1.0f};
    struct Case {
        float count;
        int32_t bones;
    } cases[] = {{12.7f, 12}, {255.0f, 255}, {300.0f, 255}, {-3.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 255}};
    for (const Case& k : cases) {
        const auto e = BeamSweepEvent(AI_Attack::kEventBoneSweep,
                                      {7, BeamSweepBits(0.5f), BeamSweepBits(k.count), 2, 0x40});
        const uint16_t sequence = XAttackHitTest::s_Sequence;
        const int watched = c->m_SweepHitTests.GetCount();
        ASSERT_TRUE(attack.StartBoneSweep(XItemHandlerEvent(e.data()), system)) << k.count;
        ASSERT_EQ(c->m_SweepHitTests.GetCount(), watched + 1);
        EXPECT_EQ(c->m_WatchedParticles[watched], system);
        const XAttackHitTest* t = c->m_SweepHitTests[watched];
        EXPECT_EQ(t->m_Sequence, sequence);
        EXPECT_EQ(XAttackHitTest::s_Sequence, uint16_t(sequence + 1));
        EXPECT_EQ(t->m_BoneCount, k.bones) << k.count;
        EXPECT_EQ(t->m_pAttacker, item);
        EXPECT_NE(t->m_Flags & 0x40, 0u);
        EXPECT_FLOAT_EQ(t->m_Lifetime, AI_Attack::kSweepLifetime);
        if (k.bones > 0) {
            ASSERT_NE(t->m_pBoneSource, nullptr);
            // The bones are the system's: the sweep measures from its emitter.
            const KWVector at = t->m_pBoneSource->GetReferencePoint();
            EXPECT_EQ(at.x, 3.0f);
            EXPECT_EQ(at.y, -2.0f);
            EXPECT_EQ(at.z, 5.0f);
            EXPECT_FLOAT_EQ(t->m_BoneRadius, 0.5f);
            EXPECT_EQ(t->m_BoneMode, 2);
        }
    }
    // The arena's character has no anim-script controller with the sweep item: the event
    // starts nothing.
    const int watched = c->m_SweepHitTests.GetCount();
    const auto e = BeamSweepEvent(AI_Attack::kEventBoneSweep, {7, BeamSweepBits(0.5f), BeamSweepBits(4.0f), 2, 0});
    attack.OnEvent(e.data(), 0);
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), watched);
    EXPECT_FALSE(attack.StartBoneSweep(XItemHandlerEvent(e.data()), nullptr));
    // Watched each frame while the system is listed, dropped once it goes.
    c->UpdateActive();
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), watched);
    view->GetParticleSysManager()->Destroy(system);
    c->UpdateActive();
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), 0);
    delete view;
}

// The beam: made from the player's file at the marker's pose, its end 9 units ahead along
// the heading at the character's height + 0.5, with its sound. Each frame the start
// follows the marker; a wall shortens the drawn arc, while the character's attack test
// (sequence 999, flag 0x2) sweeps the whole beam. A second beam-on moves the same beam;
// beam off stops the sound and kills the beam, and so does leaving the state.
TEST_F(AIBeamSweepTest, BeamReachesAheadIsCutByAWallAndGoesOff)
{
    constexpr HashCode kMarker = 0x10000050;
    arena.m_Set.Mount({{TestSupport::GameDataSet::kPlayerFile,
                        TestSupport::GameDataSet::PlayerFile(TestSupport::GameDataSet::kPlayerFile)}});
    TestSupport::TestAnimator* marker = TestSupport::TestAnimator::MakeSphereLocator(kMarker, 0.1f, {0, 1, 0.5f, 0});
    item->AddAnimator(marker);
    const float yaw = 0.5f;
    item->m_Rotation.y = yaw;
    item->m_WorldValid = 0;
    auto markerPose = [&] {
        KWLocatorRecord r{};
        EXPECT_NE(item->GetLocator(kMarker, &r, 0, nullptr), 0u);
        return r.m_Position;
    };
    auto near = [](const KWVector& a, const KWVector& b) {
        return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
    };
    const auto on = BeamSweepEvent(AI_Attack::kEventBeamOn, {0, kMarker});
    attack.OnEvent(on.data(), 0);
    ASSERT_NE(attack.m_pBeam, nullptr);
    XItem* beam = attack.m_pBeam;
    ASSERT_TRUE(IsKindOf(beam->m_pHandler, &XItemHandler_ElectricityArc::s_Class));
    auto* arcs = static_cast<XItemHandler_ElectricityArc*>(beam->m_pHandler);
    ASSERT_NE(arcs->GetArc(0), nullptr);
    EXPECT_EQ(g_GameItemEnv.ValidateItem(beam), beam);
    const KWVector start = markerPose();
    EXPECT_FALSE(near(start, item->m_Position));
    EXPECT_TRUE(near(beam->m_Position, start));
    const KWVector end = {start.x + 9.0f * std::sin(yaw), item->m_Position.y + 0.5f, start.z + 9.0f * std::cos(yaw), 1};
    EXPECT_TRUE(near(attack.m_BeamEnd, end));
    EXPECT_TRUE(near(arcs->GetArc(0)->m_End, end));
    EXPECT_NEAR(arcs->GetArc(0)->m_Heading, yaw, 1e-5f);
    EXPECT_NE(c->m_Sounds.FindVoice(AI_Attack::kBeamSound), nullptr);

    // Open ground: the arc runs to the end.
    attack.Update();
    EXPECT_TRUE(near(arcs->GetArc(0)->m_End, end));

    // A wall a quarter of the way along, and the marker raised.
    auto* wall = static_cast<XItem*>(XItem::Create());
    wall->m_Position = start;
    g_GameItemEnv.AddItemLast(wall, 1u << KWItemEnv::COLLIDABLE_LIST);
    TestSupport::TestAnimator* wallShape = TestSupport::TestAnimator::Make();
    wallShape->m_RayHit = true;
    wallShape->m_RayHitFraction = 0.25f;
    wall->AddAnimator(wallShape);
    marker->m_Locator.m_Position = {0, 1.5f, 0.5f, 0};
    item->m_WorldValid = 0;
    attack.Update();
    const KWVector moved = markerPose();
    EXPECT_NEAR(moved.y, start.y + 0.5f, 1e-5f);
    EXPECT_TRUE(near(beam->m_Position, moved));
    EXPECT_TRUE(near(arcs->GetArc(0)->m_Start, moved));
    EXPECT_TRUE(near(arcs->GetArc(0)->m_End, moved + (end - moved) * 0.25f));
    EXPECT_TRUE(near(attack.m_BeamEnd, end)) << "the end stays where it was set";
    const XAttackHitTest& test = c->m_AttackTest;
    EXPECT_EQ(test.m_Sequence, AI_Attack::kBeamSequence);
    EXPECT_EQ(test.m_pAttacker, item);
    EXPECT_NE(test.m_Flags & 0x2u, 0u);
    // The capsule runs the whole beam: its middle is the middle of start and end.
    EXPECT_TRUE(near(test.m_StartPoint, moved + (end - moved) * 0.5f));
    const KWVector axis = end - moved;
    EXPECT_NEAR(test.m_StartReach, 0.0625f + 0.5f * (axis.x * axis.x + axis.y * axis.y + axis.z * axis.z), 1e-3f);

    // A second beam-on keeps the one beam.
    attack.OnEvent(on.data(), 0);
    EXPECT_EQ(attack.m_pBeam, beam);

    const auto off = BeamSweepEvent(AI_Attack::kEventBeamOff, {});
    attack.OnEvent(off.data(), 0);
    EXPECT_EQ(attack.m_pBeam, nullptr);
    EXPECT_TRUE(beam->IsKilled());
    EXPECT_EQ(c->m_Sounds.FindVoice(AI_Attack::kBeamSound), nullptr);
    attack.Update();  // nothing left to update

    attack.OnEvent(on.data(), 0);
    XItem* second = attack.m_pBeam;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, beam);
    attack.Exit();
    EXPECT_EQ(attack.m_pBeam, nullptr);
    EXPECT_TRUE(second->IsKilled());

    KWItemEnv::GetInstance()->RemoveItem(wall);
    delete wall;
    DeleteKilledBeamSweepItems();
}

// The sweep event's particle system: layer by layer, controller by controller (newest
// first), the first anim-script controller whose script animator holds item 0x11000008
// gives that item's system; a script with other particles only is passed over.
TEST_F(AIBeamSweepTest, SweepEventTakesTheFirstScriptHoldingTheSweepItem)
{
    using TestSupport::ScriptSpec;
    constexpr HashCode kFile = 0x010000E2, kWith = 0x040000E1, kWithout = 0x040000E2, kOther = 0x11000009;
    TestSupport::GeoFileBuilder b(kFile);
    b.AddParticle(AI_Attack::kSweepScriptItem, {});
    b.AddParticle(kOther, {});
    // The scripts name their particles in index form (the file's particles 0 and 1).
    for (auto [script, particle] : {std::pair{kWith, MakeIndexHashCode(AI_Attack::kSweepScriptItem, 0)},
                                    std::pair{kWithout, MakeIndexHashCode(kOther, 1)}}) {
        ScriptSpec scriptSpec;
        scriptSpec.flags = 0x1;
        scriptSpec.channelStates = {0};
        scriptSpec.curves = {{0, {}}};
        scriptSpec.events = {ScriptSpec::Resource(3, 0, 30, 0, 0, -1, particle), ScriptSpec::Short(18, 40)};
        b.AddScript(script, scriptSpec);
    }
    TestSupport::RegisteredGeoFile file(b);
    ASSERT_TRUE(file.linked);
    KWWnd view;
    SetCurrentView(&view);
    KWItemAnimator_Anim* anim = c->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    const uint8_t layers = anim->m_LayerCount;
    ASSERT_LE(layers, 1);
    // A script controller on the layer with its script animator running.
    auto addScript = [&](int layer, HashCode script) -> KWBaseParticleSys* {
        auto* ctrl = static_cast<KWItemCtrl_AnimScript*>(KWItemCtrl_AnimScript::Create());
        ctrl->m_Resource.Set(GetGeoFile(kFile), script);
        anim->AddController(layer, ctrl);
        ctrl->RunScriptEvents(anim, ctrl->GetScript(), 1.0f, 0.0f, 3.0f);
        KWItemAnimator* channel = ctrl->m_pScript ? ctrl->m_pScript->Channel(0)->m_pAnimator : nullptr;
        EXPECT_TRUE(IsKindOf(channel, &KWItemAnimator_Particle::s_Class));
        return channel ? static_cast<KWItemAnimator_Particle*>(channel)->FindParticleSys() : nullptr;
    };
    const auto e = BeamSweepEvent(AI_Attack::kEventBoneSweep, {7, BeamSweepBits(0.5f), BeamSweepBits(4.0f), 2, 0});

    addScript(1, kWithout);
    EXPECT_EQ(AI_Attack::FindSweepParticles(c), nullptr);
    attack.OnEvent(e.data(), 0);
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), 0);

    KWBaseParticleSys* second = addScript(2, kWith);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(AI_Attack::FindSweepParticles(c), second);
    attack.OnEvent(e.data(), 0);
    ASSERT_EQ(c->m_SweepHitTests.GetCount(), 1);
    EXPECT_EQ(c->m_WatchedParticles[0], second);
    EXPECT_EQ(c->m_SweepHitTests[0]->m_BoneCount, 4);

    KWBaseParticleSys* first = addScript(1, kWith);  // an earlier layer wins
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AI_Attack::FindSweepParticles(c), first);
    // Within a layer the controllers go newest first.
    KWBaseParticleSys* newest = addScript(1, kWith);
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(newest, first);
    EXPECT_EQ(AI_Attack::FindSweepParticles(c), newest);

    for (int layer : {1, 2}) anim->m_Layers[layer].Clear();
    anim->m_LayerCount = layers;
    c->UpdateActive();  // the systems went with their controllers: the sweep is dropped
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), 0);
    SetCurrentView(nullptr);
}
