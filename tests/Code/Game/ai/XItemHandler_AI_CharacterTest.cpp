// The AI character handler on the AI arena: set-up, the scripted pause, events, hits,
// the death explosion and the death event, the spawner's death mark, targeting, line of
// sight, the extra animators' channels and the per-frame update.
#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include "Code/Game/ai/AI_Idle.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_Npc.h"
#include "Code/Game/ai/XItemHandler_Npc_Pollo.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/render/KWCameraBase.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/AIScriptedState.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/FloorFaceMap.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

using TestSupport::AIArena;
using TestSupport::AIScriptedState;

namespace {

// An event record: id, first argument word, length in frames.
std::array<uint8_t, 64> AICharEvent(HashCode id, uint32_t arg0 = 0, uint16_t frames = 0)
{
    std::array<uint8_t, 64> r{};
    r[1] = 64;
    std::memcpy(&r[6], &frames, 2);
    std::memcpy(&r[12], &id, 4);
    std::memcpy(&r[20], &arg0, 4);
    return r;
}

int PostAIEvent(XItemHandler_AI_Character* c, HashCode id, uint32_t arg0 = 0, uint16_t frames = 0)
{
    const auto r = AICharEvent(id, arg0, frames);
    return c->PostEvent(reinterpret_cast<uintptr_t>(r.data()), 0);
}

// The blocks of the current heap in use.
int AICharBlocksInUse()
{
    int n = 0;
    for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap)) n += b.free ? 0 : 1;
    return n;
}

// A collidable wall item: one quad of the corners facing along the normal, in a file of
// its own.
class AICharWall {
public:
    AICharWall(const std::array<std::array<float, 3>, 4>& corners, const std::array<float, 3>& normal)
    {
        constexpr HashCode kWallEntity = 0x02000001u;
        TestSupport::GeoFileBuilder b;
        TestSupport::GeoFileBuilder::Texture plain;
        plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0)};
        b.AddTexture(0x06000001u, plain);
        b.AddEntityEntry(kWallEntity, b.AddMesh(0, TestSupport::MeshSpec::QueryQuad(corners, normal)));
        m_File = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        m_File->GeoFile();  // before linking, so that the entities know their file
        m_Linked = m_File->Link();
        m_Item = static_cast<XItem*>(XItem::Create());
        g_GameItemEnv.AddItemLast(m_Item, 1u << KWItemEnv::COLLIDABLE_LIST);
        if (KWItemAnimator* animator = CreateItemAnimator(m_File->GeoFile(), kWallEntity))
            m_Item->AddAnimator(animator);
    }
    ~AICharWall()
    {
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(m_Item);
        delete m_Item;
    }
    bool Ready() const { return m_Linked && m_Item->GetFirstAnimator(); }

private:
    std::unique_ptr<TestSupport::GeoImageFixture> m_File;
    XItem* m_Item = nullptr;
    bool m_Linked = false;
};

class AICharacterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
    }
    void TearDown() override
    {
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
    }
    // The death explosions' kinds (made before the arena, gone after it).
    TestSupport::ExplosionKinds explosions{0x52000011, 0x52000022};
    AIArena arena;
};

}  // namespace

// Set-up leaves the default idle first in the main list and the documented starting
// values, again when it runs after play; the handler registers with the manager while
// it lives.
TEST_F(AICharacterTest, SetUpPutsTheDefaultIdleFirst)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->m_MainList.GetCount(), 1);
    EXPECT_STREQ(c->m_MainList.At(0)->GetName(), "AI_Idle");
    EXPECT_EQ(static_cast<AI_Idle*>(c->m_MainList.At(0))->m_Animation, 0x09000004u);
    EXPECT_EQ(c->m_SecondList.GetCount(), 0);
    EXPECT_FLOAT_EQ(c->m_DefaultTurnRate, 7.853982f);
    EXPECT_FLOAT_EQ(c->m_ProbeRadius, 0.75f);
    EXPECT_EQ(c->m_Variant, -1);
    EXPECT_EQ(c->m_LastHitSequence, 0xFFFF);
    EXPECT_NE(c->m_HandlerFlags & XItemHandler::FLAG_FADE_WHEN_BLOCKING, 0);
    ASSERT_EQ(g_AIManager.GetCharacterCount(), 1);
    EXPECT_EQ(g_AIManager.GetCharacter(0), c);
    // One frame runs the idle: it asks for the idle animation.
    c->UpdateActive();
    EXPECT_EQ(c->m_MainList.GetCurrent(), c->m_MainList.At(0));
    EXPECT_EQ(c->m_NextAnim, 0x09000004u);

    // Set-up again after play: every field is back at its starting value.
    c->m_WalkSpeed = c->m_DesiredHeading = c->m_MinSpeed = c->m_MaxSpeed = 2.5f;
    c->m_DefaultTurnRate = c->m_ProbeRadius = c->m_CameraProximity = 0.25f;
    c->m_UsesNavMesh = c->m_Grounded = c->m_RootMotion = c->m_RecordHitTestLimit = 0;
    c->m_Region = c->m_Triangle = c->m_NavMesh = c->m_AimLocator = c->m_Variant = 7;
    c->m_BehaviourFlags = 0x5;
    c->m_LastHitSequence = 3;
    c->m_HealthByte = 9;
    c->m_ExplosionKindA = c->m_ExplosionKindB = 0x52000011;
    EXPECT_TRUE(c->SetUp());
    EXPECT_EQ(c->m_WalkSpeed, 0.0f);
    EXPECT_FLOAT_EQ(c->m_DefaultTurnRate, 7.853982f);
    EXPECT_EQ(c->m_DesiredHeading, 0.0f);
    EXPECT_EQ(c->m_MinSpeed, 0.0f);
    EXPECT_EQ(c->m_MaxSpeed, 0.0f);
    EXPECT_EQ(c->m_ProbeRadius, 0.75f);
    EXPECT_EQ(c->m_CameraProximity, 1.0f);
    EXPECT_EQ(c->m_UsesNavMesh, 1);
    EXPECT_EQ(c->m_Grounded, 1);
    EXPECT_EQ(c->m_RootMotion, 1);
    EXPECT_EQ(c->m_RecordHitTestLimit, 1);
    EXPECT_EQ(c->m_Region, -1);
    EXPECT_EQ(c->m_Triangle, -1);
    EXPECT_EQ(c->m_NavMesh, 0);
    EXPECT_EQ(c->m_AimLocator, 0u);
    EXPECT_EQ(c->m_Variant, -1);
    EXPECT_EQ(c->m_BehaviourFlags, 0u);
    EXPECT_EQ(c->m_LastHitSequence, 0xFFFF);
    EXPECT_EQ(c->m_HealthByte, 0);
    EXPECT_EQ(c->m_ExplosionKindA, 0xFFFFFFFFu);
    EXPECT_EQ(c->m_ExplosionKindB, 0xFFFFFFFFu);
}

// Each think flips between the line of sight and the ground probe and lights the
// character; its lights leave the game view's shadow source alone (that follows the
// player's).
TEST_F(AICharacterTest, ThinkingLightsTheCharacterButNotTheViewsShadow)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    auto view = std::make_unique<XGameView>();
    ASSERT_EQ(XGameView::GetCurrent(), view.get());
    const KWVector source = {3, 9, 3, 0};
    for (uint8_t toggle : {0, 1}) {
        view->m_LightPoint = source;
        view->m_LightStrength = 0.5f;
        view->m_LightValid = 1;
        c->m_ThinkToggle = toggle;
        c->GetItem()->m_RenderState.flags &= ~XItemHandler::RENDER_CUSTOM_LIT;
        c->Think();
        EXPECT_EQ(c->m_ThinkToggle, toggle ^ 1);
        EXPECT_NE(c->GetItem()->m_RenderState.flags & XItemHandler::RENDER_CUSTOM_LIT, 0u) << int(toggle);
        EXPECT_EQ(view->m_LightValid, 1) << int(toggle);
        EXPECT_EQ(view->m_LightStrength, 0.5f) << int(toggle);
        EXPECT_EQ(view->m_LightPoint.x, source.x) << int(toggle);
        EXPECT_EQ(view->m_LightPoint.y, source.y) << int(toggle);
    }
}

// Thinking lights the character from the floor its ground probe found: the floor's
// colour (0.75, 0.25, 0) through the level's lighting row (scale 1, weight 0.5) becomes
// its target ambient.
TEST_F(AICharacterTest, ThinkingLightsTheCharacterFromItsFloor)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    constexpr HashCode kFloor = 0x02000009u;
    TestSupport::GeoFileBuilder b;
    TestSupport::GeoFileBuilder::Texture plain;
    plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0)};
    b.AddTexture(0x06000001u, plain);
    TestSupport::FloorFaceMap::AddFloorMesh(b, kFloor);
    TestSupport::GeoImageFixture file(b.Build());
    file.GeoFile();  // before linking, so that the floor knows its file
    ASSERT_TRUE(file.Link());
    KWGeoBaseEntity* floor = file.Header()->FindEntity(kFloor)->m_Entry.Target<KWGeoBaseEntity>();
    TestSupport::FloorFaceMap::SetFloorColour(floor, 0x7F602000u);
    const uint8_t* group = reinterpret_cast<KWGeoEntity*>(floor)->FacesBlock() + 8;
    KWShadowCastQuery& probe = c->m_ShadowQuery;
    probe.m_Results[0].m_FaceHit.Init(floor, nullptr, group, group + 4);
    probe.m_Results[0].m_Height = 0.0f;
    probe.m_ResultFlags = 0x01;
    c->m_ThinkToggle = 1;  // this think tests the line of sight: the probe's floor stays
    c->Think();
    const KWVector& target = c->m_Lighting.m_TargetAmbient;
    EXPECT_NEAR(target.x, 0.5726424f, 1e-5f);
    EXPECT_NEAR(target.y, 0.3226424f, 1e-5f);
    EXPECT_NEAR(target.z, 0.1976424f, 1e-5f);
    probe.m_ResultFlags = 0;
}

// A non-player character gets gravity only while it is grounded and its physics stands
// on the ground; otherwise it hangs where the navigation mesh holds it. Other kinds
// keep their gravity bit.
TEST_F(AICharacterTest, NpcGravityFollowsItsGroundContact)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    XItem* item = c->GetItem();
    ASSERT_NE(item->m_pPhysics, nullptr);
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    struct Case {
        bool onGround, grounded, gravity;
    } const cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    item->m_HandlerWords[1] = XItemHandler_AI_Character::kNpcKind;
    for (const Case& k : cases) {
        physics->m_Flags2 = k.onGround ? XItemPhysics::CONTACT_GROUND : 0;
        c->m_Grounded = k.grounded;
        c->UpdateNpcGrounding();
        EXPECT_EQ((physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY) == 0, k.gravity) << k.onGround << k.grounded;
    }
    item->m_HandlerWords[1] = 5;
    physics->m_Flags &= uint16_t(~XItemPhysics::PHYS_NO_GRAVITY);
    physics->m_Flags2 = 0;
    c->UpdateNpcGrounding();
    EXPECT_EQ(physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY, 0);
}

// A scripted animation pauses both lists until the animation-end event; every event
// reaches the current state of both lists.
TEST_F(AICharacterTest, ScriptedPauseAndEvents)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    std::vector<std::string> log;
    auto* main = new AIScriptedState("M", 5, &log);
    auto* second = new AIScriptedState("S", 5, &log);
    main->m_pOwner = second->m_pOwner = c;
    c->AddController(main, 0);
    c->AddController(second, 1);
    EXPECT_FALSE(c->AddController(nullptr, 0));
    AIScriptedState outsider("X", 5, &log);
    EXPECT_FALSE(c->AddController(&outsider, 2));
    c->UpdateActive();
    log.clear();
    c->PauseAIAndPlayAnimation(0x09000003, true);
    EXPECT_EQ(c->m_ScriptDriven, 1);
    EXPECT_TRUE(c->m_MainList.IsPaused());
    EXPECT_TRUE(c->m_SecondList.IsPaused());
    EXPECT_EQ(c->m_NextAnim, 0x09000003u);
    c->UpdateActive();
    EXPECT_TRUE(log.empty());
    PostAIEvent(c, 0x16000001);
    EXPECT_EQ(c->m_ScriptDriven, 0);
    EXPECT_FALSE(c->m_MainList.IsPaused());
    EXPECT_EQ(log, (std::vector<std::string>{"M:Event", "S:Event"}));
    // The cut-scene's character command is the same pause.
    c->OnScriptCharacterCommand(0x09000004, false);
    EXPECT_EQ(c->m_ScriptDriven, 1);
    c->ResumeAI();
    EXPECT_FALSE(c->m_SecondList.IsPaused());
}

// The animation-flag event is outside input: its float is clamped into the byte.
TEST_F(AICharacterTest, AnimationFlagEventClampsItsFloat)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    const std::pair<float, uint8_t> cases[] = {{7.9f, 7},   {300.0f, 255}, {-5.0f, 0},
                                               {std::numeric_limits<float>::quiet_NaN(), 0}, {255.0f, 255}};
    for (const auto& [value, byte] : cases) {
        c->m_AnimFlags[0] = 99;
        PostAIEvent(c, 0x16000007, std::bit_cast<uint32_t>(value));
        EXPECT_EQ(c->m_AnimFlags[0], byte) << value;
    }
    // A character without its skeletal animator (here: without its item) takes no event,
    // and neither does one posted without a record.
    auto* bare = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::s_Class.Create());
    ASSERT_NE(bare, nullptr);
    bare->m_AnimFlags[0] = 99;
    EXPECT_EQ(PostAIEvent(bare, 0x16000007, std::bit_cast<uint32_t>(7.0f)), 0);
    EXPECT_EQ(bare->m_AnimFlags[0], 99);
    delete bare;
    c->m_AnimFlags[0] = 99;
    EXPECT_EQ(c->PostEvent(0, 0), 0);
    EXPECT_EQ(c->m_AnimFlags[0], 99);
}

// OnHit: the sequence rule, self hits, flag filters, damage and the one-hit rules.
TEST_F(AICharacterTest, OnHitRules)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    XItem* self = c->GetItem();
    XItem other;
    struct Case {
        const char* name;
        uint32_t hitFlags;
        bool fromSelf;
        uint32_t behaviour;
        uint8_t kind;
        uint8_t health;
        bool cheat;
        bool taken;
        uint8_t healthAfter;
    };
    const Case cases[] = {
        {"plain hit", 0, false, 0, 5, 3, false, true, 2},
        {"double damage", 0x100, false, 0, 5, 3, false, true, 1},
        {"double damage at health 1 gives 0", 0x100, false, 0, 5, 1, false, true, 0},
        {"own hit without 0x200000", 0, true, 0, 5, 3, false, false, 3},
        {"own hit with 0x200000", 0x200000, true, 0, 5, 3, false, true, 2},
        {"0x80000 spares characters", 0x80000, false, 0, 5, 3, false, false, 3},
        {"0x80000000 without flag 0x8", 0x80000000u, false, 0, 5, 3, false, false, 3},
        {"0x80000000 with flag 0x8", 0x80000000u, false, 0x8, 5, 3, false, true, 2},
        {"0x401C does no damage", 0x10, false, 0, 5, 3, false, true, 3},
        {"the one-hit toggle", 0, false, 0, 5, 9, true, true, 0},
        {"the one-hit toggle spares kind 14", 0, false, 0, 14, 9, true, true, 8},
        {"behaviour 0x40000 kills", 0x4000, false, 0x40000, 5, 9, false, true, 0},
        {"behaviour 0x40000 spares kind 21", 0, false, 0x40000, 21, 9, false, true, 8},
    };
    uint16_t sequence = 100;
    for (const Case& k : cases) {
        c->m_BehaviourFlags = k.behaviour;
        self->m_HandlerWords[1] = k.kind;
        c->m_HealthByte = k.health;
        c->m_WasHit = 0;
        arena.m_App.m_DeveloperToggles[XGameApp::kToggleOneHitKill] = k.cheat ? 1 : 0;
        c->m_HitTest.m_Flags = k.hitFlags;
        c->m_HitTest.m_pAttacker = k.fromSelf ? self : &other;
        c->m_HitTest.m_pIgnored = nullptr;
        c->m_HitTest.m_Sequence = ++sequence;
        EXPECT_EQ(c->OnHit(), k.taken) << k.name;
        EXPECT_EQ(c->m_HealthByte, k.healthAfter) << k.name;
        EXPECT_EQ(c->m_WasHit, k.taken ? 1 : 0) << k.name;
        EXPECT_EQ(c->m_Targetable, !k.taken || k.healthAfter > 0 ? 1 : 0) << k.name;
        c->m_Targetable = 1;
    }
    arena.m_App.m_DeveloperToggles[XGameApp::kToggleOneHitKill] = 0;
    // The same sequence number again does nothing; 0xFFFF is never the same hit.
    c->m_BehaviourFlags = 0;
    self->m_HandlerWords[1] = 5;
    c->m_HealthByte = 5;
    c->m_HitTest.m_Flags = 0;
    c->m_HitTest.m_pAttacker = &other;
    EXPECT_FALSE(c->OnHit());
    EXPECT_EQ(c->m_HealthByte, 5);
    c->m_HitTest.m_Sequence = 0xFFFF;
    EXPECT_TRUE(c->OnHit());
    EXPECT_TRUE(c->OnHit());
    EXPECT_EQ(c->m_HealthByte, 3);
}

// Attack-record events: with a limit of 2 the second test takes over the first's
// sequence number (an item already hit is not hit again); with 1 it replaces the first
// and keeps its own new number.
TEST_F(AICharacterTest, RecordHitTestLimits)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    for (uint8_t limit : {2, 1}) {
        c->ClearRecordHitTests();
        c->m_RecordHitTestLimit = limit;
        PostAIEvent(c, 0x1600000a, 0x10000001, 10);
        ASSERT_EQ(c->GetRecordHitTestCount(), 1);
        const uint16_t first = c->GetRecordHitTest(0)->m_Sequence;
        PostAIEvent(c, 0x1600000a, 0x10000001, 10);
        ASSERT_EQ(c->GetRecordHitTestCount(), int(limit));
        const uint16_t second = c->GetRecordHitTest(limit - 1)->m_Sequence;
        if (limit == 2)
            EXPECT_EQ(second, first);
        else
            EXPECT_NE(second, first);
    }
    // A change of the main animation clears them.
    c->RequestChannelAnimation(0x09000003, 255);
    EXPECT_EQ(c->GetRecordHitTestCount(), 0);

    // A test whose lifetime ran out is dropped in the frame and its block goes back to
    // the heap: a second round leaves as many blocks in use as the first.
    int inUse[2] = {};
    for (int round = 0; round < 2; ++round) {
        PostAIEvent(c, 0x1600000a, 0x10000001, 10);
        ASSERT_EQ(c->GetRecordHitTestCount(), 1);
        c->GetRecordHitTest(0)->m_Lifetime = 0.0f;
        c->UpdateActive();
        EXPECT_EQ(c->GetRecordHitTestCount(), 0);
        inUse[round] = AICharBlocksInUse();
    }
    EXPECT_EQ(inUse[1], inUse[0]);
}

// A character's handler destroyed gives back the blocks of its extra animators and
// their animations.
TEST_F(AICharacterTest, ADestroyedHandlerGivesItsListsBlocksBack)
{
    const int before = AICharBlocksInUse();
    auto* c = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::s_Class.Create());
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->AddExtraAnimator(nullptr), i);
    EXPECT_GT(AICharBlocksInUse(), before + 1);
    delete c;
    EXPECT_EQ(AICharBlocksInUse(), before);
}

// RemoveSelf kills the item and marks the spawner dead once; a monster spawner whose
// word 7 has bit 0x1 gets its outputs pending, an NPC spawner never does.
TEST_F(AICharacterTest, RemoveSelfMarksTheSpawnerOnce)
{
    struct Case {
        const KWClassRecord* trigger;
        uint32_t word7;
        bool outputs;
    } cases[] = {{&XTrigger_Monster::s_Class, 0x1, true},
                 {&XTrigger_Monster::s_Class, 0x100, false},
                 {&XTrigger_NPC::s_Class, 0x1, false}};
    for (const Case& k : cases) {
        XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
        ASSERT_NE(c, nullptr);
        auto* spawner = static_cast<XTrigger_AI_Character*>(k.trigger->Create());
        spawner->m_Parameters[7] = k.word7;
        c->GetItem()->SetOwnerTrigger(spawner);
        c->RemoveSelf();
        EXPECT_TRUE(c->GetItem()->IsKilled());
        EXPECT_EQ(spawner->m_Dead, 1);
        EXPECT_EQ((spawner->m_State & KWTrigger::STATE_OUTPUTS_PENDING) != 0, k.outputs) << k.trigger->m_Name;
        EXPECT_EQ(c->m_Targetable, 0);
        spawner->m_State = 0;
        c->RemoveSelf();  // once only
        EXPECT_EQ(spawner->m_State & KWTrigger::STATE_OUTPUTS_PENDING, 0u);
        c->GetItem()->SetOwnerTrigger(nullptr);
        delete spawner;
    }
}

// The death explosion: chance 0 and 1 always spawn; chance n only when the shared
// generator's draw is divisible by n. Kind A with the one-hit flag, else kind B.
TEST_F(AICharacterTest, DeathExplosionChanceIsSeeded)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    c->m_ExplosionKindA = 0x52000011;
    c->m_ExplosionKindB = 0x52000022;
    EXPECT_TRUE(c->SpawnDeathExplosion(0, false));
    EXPECT_TRUE(c->SpawnDeathExplosion(1, false));
    uint32_t state = KWParticleRandom::GetState();
    int expected = 0, spawned = 0;
    for (int i = 0; i < 30; ++i) {
        state = state * 1664525u + 1013904223u;
        expected += state % 3 == 0;
        spawned += c->SpawnDeathExplosion(3, false);
    }
    EXPECT_EQ(spawned, expected);
    EXPECT_GT(spawned, 0);
    EXPECT_LT(spawned, 30);
    TestSupport::TakeExplosionKinds();
    c->m_BehaviourFlags = XItemHandler_AI_Character::BF_ONE_HIT;
    c->SpawnDeathExplosion(0, true);
    const std::vector<HashCode> kinds = TestSupport::TakeExplosionKinds();
    ASSERT_GE(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], 0x52000011u);
    EXPECT_TRUE(c->GetItem()->IsKilled());
}

// The death event spawns the death explosion for certain (kind B without the one-hit
// flag) and removes the character; one already killed is not removed again.
TEST_F(AICharacterTest, DeathEventExplodesAndRemoves)
{
    auto* spawner = static_cast<XTrigger_AI_Character*>(XTrigger_Monster::s_Class.Create());
    spawner->m_Parameters[7] = 0x1;
    TestSupport::TakeExplosionKinds();
    // Certain each time: whatever the data-table generator draws next.
    for (int i = 0; i < 6; ++i) {
        for (int step = 0; step < i; ++step) KWParticleRandom::Step();
        XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2.0f + float(i), 2));
        ASSERT_NE(c, nullptr);
        c->m_ExplosionKindA = 0x52000011;
        c->m_ExplosionKindB = 0x52000022;
        spawner->m_Dead = 0;
        spawner->m_State = 0;
        c->GetItem()->SetOwnerTrigger(spawner);
        PostAIEvent(c, XItemHandler_AI_Character::kEventDeath);
        EXPECT_EQ(TestSupport::TakeExplosionKinds(), std::vector<HashCode>{0x52000022}) << i;
        EXPECT_TRUE(c->GetItem()->IsKilled()) << i;
        EXPECT_EQ(c->m_Targetable, 0);
        EXPECT_EQ(spawner->m_Dead, 1);
        EXPECT_NE(spawner->m_State & KWTrigger::STATE_OUTPUTS_PENDING, 0u);
        spawner->m_Dead = 0;
        PostAIEvent(c, XItemHandler_AI_Character::kEventDeath);
        EXPECT_EQ(spawner->m_Dead, 0) << "already killed: not removed again";
        TestSupport::TakeExplosionKinds();
        c->GetItem()->SetOwnerTrigger(nullptr);
    }
    delete spawner;
}

// Line of sight runs from 1.5 above the character to 1.5 above the target: a wall
// between them hides the target and the hit point is kept; a wall beyond the target,
// or above the line, does not.
TEST_F(AICharacterTest, LineOfSightBlockedByAWall)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    const KWVector at = c->GetItem()->m_Position;
    TestSupport::BarePlayer player(arena.At(2, 6));
    g_PlayerItem = player.player->GetItem();
    g_PlayerHandler = player.player;
    const KWVector target = g_PlayerItem->m_Position;
    struct Case {
        const char* name;
        float wallZ, wallBottom;  // along the line, from the character
        bool visible;
    } const cases[] = {
        {"nothing between", -1.0f, 0.0f, true},
        {"a wall half way", 2.0f, 0.0f, false},
        {"a wall beyond the target", 4.5f, 0.0f, true},
        {"a wall above the line", 2.0f, 1.6f, true},
    };
    for (const Case& k : cases) {
        std::unique_ptr<AICharWall> wall;
        if (k.wallZ >= 0.0f) {
            const float z = at.z + k.wallZ, y0 = at.y + k.wallBottom, y1 = at.y + 4.0f;
            const std::array<std::array<float, 3>, 4> corners{
                {{at.x - 2, y0, z}, {at.x + 2, y0, z}, {at.x + 2, y1, z}, {at.x - 2, y1, z}}};
            wall = std::make_unique<AICharWall>(corners, std::array<float, 3>{0, 0, -1});
            ASSERT_TRUE(wall->Ready()) << k.name;
        }
        c->m_TargetVisible = k.visible ? 0 : 1;
        c->TestLineOfSight();
        EXPECT_EQ(c->m_TargetVisible, k.visible ? 1 : 0) << k.name;
        const KWVector end = k.visible ? target : KWVector{at.x, at.y, at.z + k.wallZ, 0};
        EXPECT_NEAR(c->m_LineOfSightPoint.x, end.x, 1e-3f) << k.name;
        EXPECT_NEAR(c->m_LineOfSightPoint.y, end.y + 1.5f, 1e-3f) << k.name;
        EXPECT_NEAR(c->m_LineOfSightPoint.z, end.z, 1e-3f) << k.name;
    }
    g_PlayerItem = nullptr;
    g_PlayerHandler = nullptr;
    c->TestLineOfSight();
    EXPECT_EQ(c->m_TargetVisible, 0) << "no target";
}

// Extra animator n: a request runs the animation's commands only when the animation
// changes and keeps the new id when they ran, a force runs them always; an animation
// without commands leaves the id; a missing animator is ignored, and a channel with bit
// 0x80 is the character's main animation.
TEST_F(AICharacterTest, ExtraChannelAnimations)
{
    using TestSupport::GameDataSet;
    constexpr HashCode kWalk = GameDataSet::kAICharacterWalk, kIdle = GameDataSet::kAICharacterIdle;
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(
        c->AttachAnimator(GameDataSet::kCharacterFile, GameDataSet::kCharacterEntity, 0x0E000064, 0, 0, false), 0);
    KWItemAnimator_Anim* extra = c->GetExtraAnimator(0);
    ASSERT_NE(extra, nullptr);
    ASSERT_EQ(c->m_ExtraAnimations.GetCount(), 1);
    EXPECT_EQ(c->m_ExtraAnimations[0], 0u);
    c->m_NextAnim = kIdle;
    c->RequestChannelAnimation(kWalk, 0);
    EXPECT_EQ(c->m_ExtraAnimations[0], kWalk);
    EXPECT_EQ(c->m_NextAnim, kIdle) << "the main animation is not the channel's";
    KWItemCtrl* played = extra->GetLayerController(0);
    ASSERT_NE(played, nullptr);
    c->RequestChannelAnimation(kWalk, 0);
    EXPECT_EQ(extra->GetLayerController(0), played) << "the same animation is not played again";
    c->ForceChannelAnimation(kWalk, 0);
    EXPECT_NE(extra->GetLayerController(0), played) << "forced: played again";
    c->RequestChannelAnimation(0x09000077, 0);
    EXPECT_EQ(c->m_ExtraAnimations[0], kWalk) << "no commands: the id stays";
    c->ForceChannelAnimation(kIdle, 0);
    EXPECT_EQ(c->m_ExtraAnimations[0], kIdle);
    c->RequestChannelAnimation(kWalk, 1);
    c->ForceChannelAnimation(kWalk, 1);
    EXPECT_EQ(c->m_ExtraAnimations.GetCount(), 1) << "no animator 1";
    c->RequestChannelAnimation(kWalk, 0x81);
    EXPECT_EQ(c->m_NextAnim, kWalk);
    EXPECT_EQ(c->m_ExtraAnimations[0], kIdle);
}

// GetTarget: none in the game modes 1-3 and 15 and in the player's move states 1, 29,
// 47 and 62; the watch-bot while the player steers it; else the player.
TEST_F(AICharacterTest, TargetByModeAndPlayerState)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTarget(), nullptr);
    EXPECT_FLOAT_EQ(c->GetDistanceSquaredToTarget(), 999999.0f);
    TestSupport::BarePlayer player({6, 0, 0, 1});
    XItem watchBot;
    player.player->m_pWatchBotItem = &watchBot;
    g_PlayerItem = player.player->GetItem();
    g_PlayerHandler = player.player;
    struct Case {
        int32_t mode;
        uint8_t moveState;
        XItem* target;
    } cases[] = {{0, 0, g_PlayerItem},    {1, 0, nullptr},  {2, 0, nullptr},   {3, 0, nullptr},
                 {15, 0, nullptr},        {4, 0, g_PlayerItem}, {0, 1, nullptr}, {0, 29, nullptr},
                 {0, 47, nullptr},        {0, 62, nullptr}, {0, 42, &watchBot}, {0, 53, &watchBot},
                 {0, 5, g_PlayerItem}};
    for (const Case& k : cases) {
        arena.m_App.m_Modes.ClearGrowableArray(false);
        if (k.mode) arena.m_App.PushMode(k.mode);
        player.player->m_MoveState = k.moveState;
        EXPECT_EQ(c->GetTarget(), k.target) << k.mode << " " << int(k.moveState);
    }
    arena.m_App.m_Modes.ClearGrowableArray(false);
    player.player->m_MoveState = 0;
    // A player item without its handler, or the handler without its item: no target.
    g_PlayerHandler = nullptr;
    EXPECT_EQ(c->GetTarget(), nullptr);
    g_PlayerHandler = player.player;
    g_PlayerItem = nullptr;
    EXPECT_EQ(c->GetTarget(), nullptr);
    g_PlayerItem = player.player->GetItem();
    const KWVector at = c->GetItem()->m_Position;
    EXPECT_FLOAT_EQ(c->GetDistanceSquaredToTarget(), (6 - at.x) * (6 - at.x) + at.y * at.y + at.z * at.z);
    // CanStartAttack: 1.5 s since the last attack start and no hit recovery.
    g_AIManager.m_LastAttackStart = g_AIManager.m_Clock;
    EXPECT_FALSE(c->CanStartAttack());
    g_AIManager.m_LastAttackStart = g_AIManager.m_Clock - 1.5f;
    EXPECT_TRUE(c->CanStartAttack());
    player.player->m_InvulnerabilityTimer = 0.5f;
    EXPECT_TRUE(c->CanStartAttack()) << "the hit recovery counts only for the player's kind (0)";
    g_PlayerItem->m_HandlerWords[1] = 0;
    EXPECT_FALSE(c->CanStartAttack());
    c->m_BehaviourFlags = XItemHandler_AI_Character::BF_FREE_ATTACKS;
    EXPECT_TRUE(c->CanStartAttack());
    player.player->m_InvulnerabilityTimer = 0.0f;
    g_AIManager.m_LastAttackStart = 0.0f;
}

// A character whose zone is not resident keeps its physics frozen and runs no state.
TEST_F(AICharacterTest, NonResidentZoneFreezesTheCharacter)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    arena.SetResident(c->GetItem()->m_Position, false);
    c->UpdateActive();
    EXPECT_NE(AIArena::Physics(c)->m_GameFlags & XItemPhysics::GAME_FROZEN, 0u);
    EXPECT_EQ(c->m_MainList.GetCurrent(), nullptr);
    arena.SetResident(c->GetItem()->m_Position, true);
    c->UpdateHidden();
    EXPECT_EQ(AIArena::Physics(c)->m_GameFlags & XItemPhysics::GAME_FROZEN, 0u);
    EXPECT_NE(c->m_MainList.GetCurrent(), nullptr);
}

// The non-player characters' classes are found by name; the special one derives from the
// plain one and answers its own record.
TEST_F(AICharacterTest, NpcClassesAreFoundByName)
{
    const KWClassRecord* npc = XItemHandler_AI_Character::FindClass("XItemHandler_Npc");
    const KWClassRecord* pollo = XItemHandler_AI_Character::FindClass("XItemHandler_Npc_Pollo");
    EXPECT_EQ(npc, &XItemHandler_Npc::s_Class);
    EXPECT_EQ(pollo, &XItemHandler_Npc_Pollo::s_Class);
    EXPECT_TRUE(pollo->IsKindOf(npc));
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2), pollo, 11);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetClass(), pollo);
    EXPECT_EQ(c->m_MainList.GetCount(), 1);
    EXPECT_EQ(XItemHandler_AI_Character::FindClass("XItemHandler_Nobody"), nullptr);
}

// A non-player character outside the camera's view (here: no game camera) runs no
// state, rests its physics and animates only its root bone.
TEST_F(AICharacterTest, NpcOutOfViewRunsNoState)
{
    ASSERT_EQ(g_CameraHandler, nullptr);
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2), &XItemHandler_Npc::s_Class, 11);
    ASSERT_NE(c, nullptr);
    c->UpdateActive();
    EXPECT_EQ(c->m_InCameraView, 0);
    EXPECT_EQ(c->m_MainList.GetCurrent(), nullptr);
    EXPECT_NE(AIArena::Physics(c)->m_GameFlags & XItemPhysics::GAME_FROZEN, 0u);
    KWItemAnimator_Anim* animator = c->GetAnimAnimator();
    ASSERT_NE(animator, nullptr);
    ASSERT_EQ(animator->m_LodCount, 1);
    EXPECT_EQ(animator->m_pLodTable[0].m_Flags, 0x8E);
    EXPECT_EQ(animator->m_pLodTable[0].m_Bones.m_Words[0], 1u);
    EXPECT_EQ(animator->m_Flags & KWPlacementItem::FLAG_ACTIVE, 0);
    // A monster is not tested against the camera.
    XItemHandler_AI_Character* monster = arena.AddCharacter(arena.At(3, 2));
    monster->UpdateActive();
    EXPECT_NE(monster->m_MainList.GetCurrent(), nullptr);
}

// Back in the camera's view, a non-player character's animator runs again at its two
// levels of detail ({distance 0, flags 0}, {distance 8, flags 0x0A}), its physics
// wakes and its states run.
TEST_F(AICharacterTest, NpcBackInViewAnimatesAtTwoLevelsOfDetail)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2), &XItemHandler_Npc::s_Class, 11);
    ASSERT_NE(c, nullptr);
    c->UpdateActive();
    ASSERT_EQ(c->m_InCameraView, 0);
    // A camera whose view (identity view and projection) holds the character.
    struct FixedRenderCamera : KWCameraBase {
        void UpdateDisplay(int32_t) override {}
    } render;
    const KWTransforms saved = g_Transforms;
    g_Transforms.View = KWMatrix::Identity();
    g_Transforms.CullProjection = KWMatrix::Identity();
    for (float& f : g_Transforms.FrustumFactor) f = 1.0f;
    XItemHandler_Camera* camera = XItemHandler_Camera::CreateCameraItem(3, 1, 100);
    ASSERT_NE(camera, nullptr);
    camera->SetRenderCamera(&render);
    c->UpdateActive();
    EXPECT_EQ(c->m_InCameraView, 1);
    KWItemAnimator_Anim* animator = c->GetAnimAnimator();
    ASSERT_NE(animator, nullptr);
    EXPECT_NE(animator->m_Flags & KWPlacementItem::FLAG_ACTIVE, 0);
    ASSERT_EQ(animator->m_LodCount, 2);
    EXPECT_EQ(animator->m_pLodTable[0].m_Distance, 0.0f);
    EXPECT_EQ(animator->m_pLodTable[0].m_Flags, 0);
    EXPECT_EQ(animator->m_pLodTable[1].m_Distance, 8.0f);
    EXPECT_EQ(animator->m_pLodTable[1].m_Flags, 0x0A);
    EXPECT_EQ(AIArena::Physics(c)->m_GameFlags & XItemPhysics::GAME_FROZEN, 0u);
    // In view it runs its states again: the default idle.
    EXPECT_EQ(c->m_MainList.GetCurrent(), c->m_MainList.At(0));
    camera->SetRenderCamera(nullptr);
    XItemHandler_Camera::DestroyCameraItem();
    g_Transforms = saved;
}

// MayAttack: the player's mesh and region, the player's height rules (3 units in move
// states 5-9, else 1) and the watch-bot's reach with its hysteresis (out above 0.6,
// back below 0.3).
TEST_F(AICharacterTest, MayAttackRules)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    TestSupport::BarePlayer player({6, 0, 0, 1});
    g_PlayerItem = player.player->GetItem();
    g_PlayerItem->m_HandlerWords[1] = 0;
    g_PlayerHandler = player.player;
    player.player->m_ShadowQuery.m_ResultFlags = 0x01;
    player.player->m_ShadowQuery.m_Results[0].m_Height = 0.0f;
    // Off every mesh, on another mesh, in another region, and with the region ignored.
    g_AIManager.m_PlayerNavMesh = 0;
    EXPECT_FALSE(c->MayAttack());
    g_AIManager.m_PlayerNavMesh = 7;
    g_AIManager.m_PlayerRegion = 1;
    c->m_NavMesh = 8;
    c->m_Region = 1;
    EXPECT_FALSE(c->MayAttack());
    c->m_NavMesh = 7;
    EXPECT_TRUE(c->MayAttack());
    c->m_Region = 2;
    EXPECT_FALSE(c->MayAttack());
    c->m_IgnoresRegion = 1;
    EXPECT_TRUE(c->MayAttack());
    c->m_BehaviourFlags = XItemHandler_AI_Character::BF_NEVER_ATTACKER;
    EXPECT_FALSE(c->MayAttack());
    c->m_BehaviourFlags = 0;
    const struct {
        float height;
        uint8_t moveState;
        bool may;
    } playerCases[] = {{0.5f, 0, true}, {1.5f, 0, false}, {1.5f, 6, true}, {3.5f, 6, false}, {2.9f, 9, true}};
    for (const auto& k : playerCases) {
        g_PlayerItem->m_Position.y = k.height;
        player.player->m_MoveState = k.moveState;
        EXPECT_EQ(c->MayAttack(), k.may) << k.height << " " << int(k.moveState);
    }
    g_PlayerItem->m_Position.y = 1.5f;
    player.player->m_MoveState = 0;
    EXPECT_FALSE(c->MayAttack());
    g_PlayerItem->m_GeoRef.m_Code = XItemHandler_AI_Character::kFinalBossPlayerEntity;
    EXPECT_TRUE(c->MayAttack()) << "the final-boss variant has no height rule";
    // The watch-bot while the player steers it.
    XItem* bot = static_cast<XItem*>(XItem::Create());
    auto* botHandler = static_cast<XItemHandler*>(XItemHandler::s_Class.Create());
    bot->SetHandler(botHandler);
    bot->m_HandlerWords[1] = 87;
    botHandler->m_ShadowQuery.m_ResultFlags = 0x01;
    botHandler->m_ShadowQuery.m_Results[0].m_Height = 0.0f;
    player.player->m_pWatchBotItem = bot;
    player.player->m_MoveState = 42;
    const std::pair<float, bool> botCases[] = {{0.5f, true}, {0.7f, false}, {0.4f, false}, {0.2f, true}, {0.55f, true}};
    for (const auto& [height, may] : botCases) {
        bot->m_Position.y = height;
        EXPECT_EQ(c->MayAttack(), may) << height;
    }
    // With a reach marker one unit above the character the same rules count from it.
    TestSupport::TestAnimator* reach = TestSupport::TestAnimator::Make();
    reach->m_LocatorHash = XItemHandler_AI_Character::kReachMarker;
    reach->m_Locator.m_Position = c->GetItem()->m_Position + KWVector{0, 1, 0, 0};
    c->GetItem()->AddAnimator(reach);
    const float base = c->GetItem()->m_Position.y;
    for (const auto& [height, may] : botCases) {
        bot->m_Position.y = base + 1.0f + height;
        EXPECT_EQ(c->MayAttack(), may) << "over the reach marker " << height;
    }
    player.player->m_pWatchBotItem = nullptr;
    delete bot;
}

// The camera proximity moves half the way to 1 near the camera and to 0 away from it.
TEST_F(AICharacterTest, CameraProximityHalvesTowardsItsTarget)
{
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    const KWVector saved = g_CameraState.m_Position;
    g_CameraState.m_Position = c->GetItem()->m_Position + KWVector{50, 0, 0, 0};
    c->UpdateActive();
    EXPECT_FLOAT_EQ(c->m_CameraProximity, 0.5f);
    c->UpdateActive();
    EXPECT_FLOAT_EQ(c->m_CameraProximity, 0.25f);
    g_CameraState.m_Position = c->GetItem()->m_Position + KWVector{4, 2.5f, 0, 0};
    c->UpdateActive();
    EXPECT_FLOAT_EQ(c->m_CameraProximity, 0.625f);
    g_CameraState.m_Position = c->GetItem()->m_Position + KWVector{4, 3.0f, 0, 0};  // too far above
    c->UpdateActive();
    EXPECT_FLOAT_EQ(c->m_CameraProximity, 0.3125f);
    g_CameraState.m_Position = saved;
}

// On a floor three units up the camera's height still counts from the character: 2.5
// above or below it is near, 3 above is not.
TEST(AICharacterCameraProximity, HeightCountsFromTheCharacter)
{
    AIArena arena{8, false, {1, 3, -4, 0}};
    ASSERT_TRUE(arena.Ready());
    XItemHandler_AI_Character* c = arena.AddCharacter(arena.At(2, 2));
    ASSERT_NE(c, nullptr);
    const KWVector saved = g_CameraState.m_Position;
    const struct {
        float up, proximity;
    } cases[] = {{2.5f, 1.0f}, {-2.5f, 1.0f}, {3.0f, 0.5f}};
    for (const auto& k : cases) {
        c->m_CameraProximity = 1.0f;
        g_CameraState.m_Position = c->GetItem()->m_Position + KWVector{4, k.up, 0, 0};
        c->UpdateActive();
        EXPECT_FLOAT_EQ(c->m_CameraProximity, k.proximity) << k.up;
    }
    g_CameraState.m_Position = saved;
}
