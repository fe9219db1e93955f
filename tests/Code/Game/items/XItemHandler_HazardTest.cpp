// Hazards: the trigger's item, its on/off messages (repeated whatever the state) with
// the jump to the off label and its 28-byte record; the handler's arcs between markers
// (built, following the markers, removed when off, refused by a full effect list), its
// attack only while running and not hidden, and its events.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XItemHandler_Hazard.h"
#include "Code/Game/items/XItemHandler_Lift.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Hazard.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"
#include "Code/Game/player/XArcModifier.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/ShapeItem.h"
#include "tests/support/engine/TestAnimator.h"

#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

// The class-table row of the hazard (type id 24).
constexpr uint32_t kHazardRow = 32;
constexpr HashCode kHazardTexture = 0x06000031;
// A script with label 0 at frame 10 and the hazard's off label at frame 30 (of 60).
constexpr HashCode kHazardOffScript = 0x04000031;

class HazardTest : public DeviceLevel {
protected:
    void AddToLevel(GeoFileBuilder& b) override
    {
        ScriptSpec script;
        script.frameRate = 30.0f;
        script.events = {ScriptSpec::HandlerEvent(10, kLabelEvent, {kLabel0}),
                         ScriptSpec::HandlerEvent(30, kLabelEvent, {XTrigger_Hazard::kOffLabel}), ScriptSpec::Short(18, 60)};
        b.AddScript(kHazardOffScript, script);
    }
    void SetUp() override
    {
        DeviceLevel::SetUp();
        SetFrameRate(60);
    }
    // A hazard of the mode, on, with the arc texture and the attack style.
    XTrigger_Hazard* MakeHazard(uint32_t mode, uint32_t style = 1, HashCode texture = kHazardTexture,
                                HashCode entity = kModel)
    {
        auto* hazard = Build<XTrigger_Hazard>(TriggerSpec().Row(kHazardRow).Entity(int32_t(entity)).At(0, 0, 0)
                                                  .Param(0, mode).Param(1, 1).Param(4, texture).Param(5, style));
        EXPECT_EQ(hazard->GetClass(), &XTrigger_Hazard::s_Class);
        hazard->Activate();
        return hazard;
    }
    // Markers on the hazard's item: the start markers then the end markers.
    static TestAnimator* AddMarkers(XItem* item, const std::vector<KWVector>& starts, const std::vector<KWVector>& ends)
    {
        auto* markers = TestAnimator::Make();
        for (const KWVector& s : starts) markers->AddMarker(XItemHandler_Hazard::kArcStartMarker, s);
        for (const KWVector& e : ends) markers->AddMarker(XItemHandler_Hazard::kArcEndMarker, e);
        item->AddAnimator(markers);
        return markers;
    }
    static const XEffect_Arc* ArcOf(const XEffectList& list, int32_t i)
    {
        const XEffect* arc = i >= 0 ? list.FindEffect(XEffect_Arc::kKind) : nullptr;
        for (int32_t k = 0; arc && k < i; ++k) arc = list.FindEffect(XEffect_Arc::kKind, arc);
        return static_cast<const XEffect_Arc*>(arc);
    }
    static int32_t HazardArcCount(const XEffectList& list)
    {
        int32_t n = 0;
        for (const XEffect* arc = list.FindEffect(XEffect_Arc::kKind); arc; arc = list.FindEffect(XEffect_Arc::kKind, arc))
            ++n;
        return n;
    }
    static void ExpectArc(const XEffect_Arc* arc, const KWVector& start, const KWVector& end)
    {
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->m_Start.x, start.x);
        EXPECT_EQ(arc->m_Start.z, start.z);
        EXPECT_EQ(arc->m_End.x, end.x);
        EXPECT_EQ(arc->m_End.z, end.z);
    }
};

}  // namespace

// The item (priority 20, environment lists by the options), the mode and running byte
// for the handler; an attack number drawn from the game's second generator.
TEST_F(HazardTest, TriggerMakesTheHazardItem)
{
    KWParticleRandom::SetState(1234);
    auto* hazard = MakeHazard(0x102);
    XItemHandler_Hazard* handler = hazard->GetHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->m_Mode, 2);
    EXPECT_EQ(handler->m_Running, 1);
    EXPECT_EQ(handler->m_pController, nullptr);
    EXPECT_EQ(hazard->m_pItem->m_pPhysics, nullptr);  // no gravity option, no path
    const uint32_t next = 1234u * 1664525u + 1013904223u;
    EXPECT_EQ(handler->m_AttackNumber, uint16_t((next & 0xFFFF) >> 1));

    // Option 0x1 without a path: gravity physics.
    auto* falling = Build<XTrigger_Hazard>(TriggerSpec().Row(kHazardRow).Entity(int32_t(kModel)).Param(3, XTrigger_Hazard::OPT_GRAVITY));
    falling->Activate();
    ASSERT_NE(falling->m_pItem, nullptr);
    auto* physics = static_cast<XItemPhysics*>(falling->m_pItem->m_pPhysics);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->m_Gravity, 9.8f);
    EXPECT_EQ(physics->m_Flags & 0x3, 0);
}

// Messages 0x100 and 0x200 act whatever the state (a repeated message repeats its
// sounds); with option 0x400 switching off jumps the script to the off label. The
// record is the base 24 bytes and the on/off byte.
TEST_F(HazardTest, MessagesRepeatAndTheOffLabel)
{
    constexpr HashCode kLoop = 0x1AF00888;
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kHazardRow).Entity(int32_t(kHazardOffScript)).Param(1, 0)
                  .Param(3, XTrigger_Hazard::OPT_SOUNDS | XTrigger_Hazard::OPT_OFF_LABEL).Target(0, 1));
    table.Add(TriggerSpec().Row(kRowObjectAudio).Param(0, 0xFFFFFFFFu).Param(1, 0xFFFFFFFFu).Param(2, kLoop));
    auto* hazard = Build<XTrigger_Hazard>(table);
    hazard->Activate();
    XItemHandler_Hazard* handler = hazard->GetHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->m_Running, 0);
    for (int i = 0; i < 2; ++i) {
        hazard->ReceiveMessage(0x100, nullptr);
        EXPECT_EQ(hazard->m_On, 1);
        EXPECT_EQ(handler->m_Running, 1);
        EXPECT_TRUE(IsSoundPlaying(handler, kLoop));
            EXPECT_EQ(handler->m_Sounds.GetRecordCount(), 1);  // kept once
    }
    hazard->ReceiveMessage(0x200, nullptr);
    EXPECT_EQ(hazard->m_On, 0);
    EXPECT_EQ(handler->m_Running, 0);
    EXPECT_FALSE(IsSoundPlaying(handler, kLoop));
    ASSERT_NE(handler->m_Labels.GetCurrent(), nullptr);
    EXPECT_EQ(handler->m_Labels.GetCurrent()->m_Id, XTrigger_Hazard::kOffLabel);

    XBinaryBuffer buffer;
    hazard->m_On = 1;
    ASSERT_EQ(hazard->SaveState(buffer), 28);
    hazard->m_On = 0;
    buffer.SetReadPosition(0);
    ASSERT_TRUE(hazard->LoadState(buffer, 28, 0));
    EXPECT_EQ(hazard->m_On, 1);
    buffer.SetReadPosition(0);
    EXPECT_FALSE(hazard->LoadState(buffer, 48, 0));
}

// Two start and five end markers: arcs from start 0 to end 0 and from start 1 to ends
// 1-4, each with one tapered bolt; the arcs follow the markers while on; off, they go at
// the next upkeep and come back anew when on again. Without a start marker an arc starts
// at the item; without a texture there are none.
TEST_F(HazardTest, ArcsRunBetweenTheMarkers)
{
    auto* hazard = MakeHazard(2);
    XItemHandler_Hazard* handler = hazard->GetHandler();
    ASSERT_NE(handler, nullptr);
    const std::vector<KWVector> starts = {{0, 1, 0, 0}, {0, 2, 1, 0}};
    const std::vector<KWVector> ends = {{5, 0, 0, 0}, {5, 0, 1, 0}, {5, 0, 2, 0}, {5, 0, 3, 0}, {5, 0, 4, 0}};
    TestAnimator* markers = AddMarkers(hazard->m_pItem, starts, ends);
    handler->Update();
    XEffectList& effects = handler->m_Effects;
    ASSERT_EQ(HazardArcCount(effects), 5);
    for (int i = 0; i < 5; ++i) ExpectArc(ArcOf(effects, i), starts[i < 2 ? i : 1], ends[i]);
    ASSERT_EQ(ArcOf(effects, 0)->m_Bolts.GetCount(), 1);
    EXPECT_EQ(static_cast<const XArcBolt*>(ArcOf(effects, 0)->m_Bolts[0])->m_Taper, 1);
    EXPECT_EQ(ArcOf(effects, 0)->m_SegmentLength, 1.5f);
    EXPECT_EQ(ArcOf(effects, 0)->m_Colour, 0x3CFF3232u);
    EXPECT_EQ(ArcOf(effects, 0)->m_Texture, kHazardTexture);
    EXPECT_EQ(handler->m_ArcStarts.GetCount(), 2);
    EXPECT_EQ(handler->m_ArcEnds.GetCount(), 5);

    // The markers move: the arcs follow.
    markers->MoveMarker(6, {7, 0, 4, 0});
    handler->Update();
    ExpectArc(ArcOf(effects, 4), starts[1], {7, 0, 4, 0});

    hazard->ReceiveMessage(0x200, nullptr);
    handler->Update();  // marked for removal, gone at the next list update
    EXPECT_EQ(handler->m_ArcEnds.GetCount(), 0);
    handler->Update();
    EXPECT_EQ(HazardArcCount(effects), 0);
    EXPECT_EQ(handler->m_ArcEnds.GetCount(), 0);
    hazard->ReceiveMessage(0x100, nullptr);
    handler->Update();
    EXPECT_EQ(HazardArcCount(effects), 5);

    // Fewer end markers: the first arcs of the list go.
    markers->m_MarkerCount = 2 + 3;
    handler->Update();
    EXPECT_EQ(HazardArcCount(effects), 3);
    ExpectArc(ArcOf(effects, 2), starts[1], ends[2]);

    // Every end marker gone: the arcs go (gone by the next upkeep) and the points are
    // cleared.
    markers->m_MarkerCount = 2;
    handler->Update();
    handler->Update();
    EXPECT_EQ(HazardArcCount(effects), 0);
    EXPECT_EQ(handler->m_ArcEnds.GetCount(), 0);

    // No start marker: from the item; no texture (0, -1 or the bare type 0x06000000):
    // nothing.
    for (const HashCode texture : {kHazardTexture, HashCode(0), HashCode(0xFFFFFFFFu), HashCode(0x06000000)}) {
        SCOPED_TRACE(texture);
        auto* single = MakeHazard(2, 1, texture);
        single->m_pItem->m_Position = {3, 0, 3, 1};
        single->m_pItem->m_WorldValid = 0;
        AddMarkers(single->m_pItem, {}, {{5, 0, 5, 0}});  // in the item's frame
        single->GetHandler()->Update();
        XEffectList& list = single->GetHandler()->m_Effects;
        if (texture == kHazardTexture) {
            ASSERT_EQ(HazardArcCount(list), 1);
            ExpectArc(ArcOf(list, 0), {3, 0, 3, 0}, {8, 0, 8, 0});
        } else {
            EXPECT_EQ(HazardArcCount(list), 0);
        }
    }
}

// Seven end markers give seven arcs, each following its marker.
TEST_F(HazardTest, EveryEndMarkerHasItsArc)
{
    auto* hazard = MakeHazard(2);
    XItemHandler_Hazard* handler = hazard->GetHandler();
    ASSERT_NE(handler, nullptr);
    std::vector<KWVector> ends;
    for (int i = 0; i < 7; ++i) ends.push_back({float(i), 0, 5, 0});
    TestAnimator* markers = AddMarkers(hazard->m_pItem, {{0, 1, 0, 0}}, ends);
    handler->Update();
    XEffectList& effects = handler->m_Effects;
    ASSERT_EQ(HazardArcCount(effects), 7);
    EXPECT_EQ(handler->m_ArcEnds.GetCount(), 7);
    markers->MoveMarker(5, {4, 0, 9, 0});  // end 4 moves
    handler->Update();
    EXPECT_EQ(HazardArcCount(effects), 7);
    ExpectArc(ArcOf(effects, 4), {0, 1, 0, 0}, {4, 0, 9, 0});
}

// The hazard attacks (its attacker, number and kind bit armed) only while running, in
// active and dormant frames, never while hidden; a script waiting for a hit makes the
// hazard a target (list 11); without a trigger no event is answered.
TEST_F(HazardTest, AttackOnlyWhileRunningAndNotHidden)
{
    // A particle style without a particle system: the attack is armed (attacker, number,
    // kind bit 0x4) in every mode and runs no test that could end it.
    for (const uint32_t mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        auto* hazard = MakeHazard(mode, 2);
        XItemHandler_Hazard* handler = hazard->GetHandler();
        ASSERT_NE(handler, nullptr);
        handler->UpdateHidden();
        EXPECT_EQ(handler->m_Attack.m_pAttacker, nullptr);
        handler->m_Running = 0;
        handler->UpdateActive();
        handler->UpdateDormant();
        EXPECT_EQ(handler->m_Attack.m_pAttacker, nullptr);
        handler->m_Running = 1;
        handler->UpdateDormant();
        EXPECT_EQ(handler->m_Attack.m_pAttacker, hazard->m_pItem);
        EXPECT_TRUE(handler->m_Attack.m_Flags & XItemHandler_Hazard::kKindJet);
        EXPECT_EQ(handler->m_Attack.m_Sequence, handler->m_AttackNumber);
    }
    auto* hazard = MakeHazard(0);
    XItemHandler_Hazard* handler = hazard->GetHandler();
    EXPECT_FALSE(hazard->m_pItem->m_GameListMask & 0x800);
    handler->HandleEvent(Event(XItemHandler_Hazard::kEventWaitHit).data(), 0, hazard);
    EXPECT_TRUE(hazard->m_pItem->m_GameListMask & 0x800);
    hazard->m_pItem->SetListMask(0x4);
    EXPECT_EQ(handler->HandleEvent(Event(XItemHandler_Hazard::kEventWaitHit).data(), 0, nullptr), 0);
    EXPECT_FALSE(hazard->m_pItem->m_GameListMask & 0x800);
}

namespace {

constexpr HashCode kHazardJetParticles = 0x11000031;
// A script whose channel 0 runs the jet's particles.
constexpr HashCode kHazardJetScript = 0x04000032;

// Hazards reaching other items: victims in the hittable list with one shape sphere each
// (a scripted handler, whose hit reaction sets its hit flag), and a particle definition
// for the particle styles, whose systems the current view's manager keeps.
class HazardHitTest : public HazardTest {
protected:
    void AddToLevel(GeoFileBuilder& b) override
    {
        HazardTest::AddToLevel(b);
        b.AddParticle(kHazardJetParticles, {});
        ScriptSpec jet;
        jet.channelStates = {0};
        jet.curves = {{0, {}}};
        jet.events = {ScriptSpec::Resource(3, 0, 30, 0, 0, -1, kHazardJetParticles), ScriptSpec::Short(18, 40)};
        b.AddScript(kHazardJetScript, jet);
    }
    void SetUp() override
    {
        HazardTest::SetUp();
        SetCurrentView(&m_HazardView);
    }
    void TearDown() override
    {
        HazardTest::TearDown();
        SetCurrentView(nullptr);
    }
    static ShapeItem* HazardVictim(const KWVector& at)
    {
        auto* item = new ShapeItem;
        item->m_Position = at;
        item->SetHandler(new XItemHandler_Script);
        item->records[0x10000010] = {ShapeItem::Sphere(at, 0.3f)};
        g_GameItemEnv.AddItemLast(item, 0);
        SetItemListMask(item, 0x800);
        return item;
    }
    static XItemHandler_Script* HazardVictimHandler(XItem* item)
    {
        return static_cast<XItemHandler_Script*>(item->m_pHandler);
    }
    static bool HazardHit(XItem* item)
    {
        return (HazardVictimHandler(item)->m_ScriptFlags & XItemHandler_Script::SCRIPT_HIT) != 0;
    }
    static void HazardClearHit(XItem* item) { HazardVictimHandler(item)->m_ScriptFlags = 0; }
    KWWnd m_HazardView;
};

}  // namespace

// Two start and five end markers: the arcs run from start 1 to ends 1-4, but the attack
// tests five segments all from start 0 (5 / 2 is not 1). An item it hit is not hit
// again while its own test carries the hazard's number; once another attack has hit
// it, the hazard hits it again.
TEST_F(HazardHitTest, ArcAttackTestsEverySegmentFromTheFirstStart)
{
    auto* hazard = MakeHazard(2);
    XItemHandler_Hazard* handler = hazard->GetHandler();
    ASSERT_NE(handler, nullptr);
    std::vector<KWVector> ends;
    for (int i = 0; i < 5; ++i) ends.push_back({10, 0, 2.0f * float(i), 0});
    AddMarkers(hazard->m_pItem, {{0, 0, 0, 0}, {0, 0, 10, 0}}, ends);
    handler->Update();
    ASSERT_EQ(handler->m_ArcStarts.GetCount(), 2);
    ASSERT_EQ(handler->m_ArcEnds.GetCount(), 5);

    ShapeItem* onAttack = HazardVictim({5, 0, 4, 0});  // halfway from start 0 to end 4
    ShapeItem* onArc = HazardVictim({5, 0, 7, 0});     // halfway from start 1 to end 2
    handler->UpdateActive();
    EXPECT_TRUE(HazardHit(onAttack));
    EXPECT_FALSE(HazardHit(onArc));
    const XAttackHitTest& copy = HazardVictimHandler(onAttack)->m_HitTest;
    EXPECT_EQ(copy.m_Sequence, handler->m_AttackNumber);
    EXPECT_EQ(copy.m_pAttacker, hazard->m_pItem);
    EXPECT_TRUE(copy.m_Flags & XItemHandler_Hazard::kKindArc);

    HazardClearHit(onAttack);
    handler->UpdateActive();
    handler->UpdateDormant();
    EXPECT_FALSE(HazardHit(onAttack));

    ShapeItem* other = HazardVictim({100, 100, 100, 0});
    XAttackHitTest otherAttack;
    otherAttack.Begin(0x0E000005, 1.0f, other, nullptr, 0);
    EXPECT_TRUE(otherAttack.TestSphere({5, 0, 4, 0}, 0.5f, nullptr));
    ASSERT_NE(HazardVictimHandler(onAttack)->m_HitTest.m_Sequence, handler->m_AttackNumber);
    HazardClearHit(onAttack);
    handler->UpdateActive();
    EXPECT_TRUE(HazardHit(onAttack));
    EXPECT_FALSE(HazardHit(onArc));
}

// A hazard whose item has lost its model file draws no arcs but still attacks along its
// markers, frame after frame the same pairs: two starts and three ends pair start 0 with
// end 0 and start 1 with end 1 (3 / 2 is 1); end 2 has no segment.
TEST_F(HazardHitTest, ArcAttackWithoutAModelKeepsItsPairs)
{
    auto* hazard = MakeHazard(2);
    XItemHandler_Hazard* handler = hazard->GetHandler();
    ASSERT_NE(handler, nullptr);
    KWGeoFile* const model = hazard->m_pItem->m_GeoRef.m_pFile;
    hazard->m_pItem->m_GeoRef.m_pFile = nullptr;
    EXPECT_EQ(hazard->m_pItem->GetGeoFileCode(), 0xFFFFFFFFu);
    AddMarkers(hazard->m_pItem, {{0, 0, 0, 0}, {0, 0, 10, 0}}, {{10, 0, 0, 0}, {10, 0, 10, 0}, {10, 0, -10, 0}});
    ShapeItem* onPair = HazardVictim({5, 0, 10, 0});  // halfway from start 1 to end 1
    ShapeItem* offPair = HazardVictim({5, 0, -5, 0}); // halfway from start 0 to end 2
    for (int frame = 0; frame < 3; ++frame) handler->Update();
    EXPECT_EQ(HazardArcCount(handler->m_Effects), 0);
    handler->UpdateActive();
    EXPECT_TRUE(HazardHit(onPair));
    EXPECT_FALSE(HazardHit(offPair));
    hazard->m_pItem->m_GeoRef.m_pFile = model;
}

// The particle styles sweep the first three live particles of the item's particle
// system with radius 0.2: style 3 along segments between consecutive particles, style
// 4 along segments from the system's reference point to each particle, any other
// style about each particle; a free slot is no particle.
TEST_F(HazardHitTest, ParticleStylesSweepTheLiveParticles)
{
    const KWVector reference{0, 0, 10, 1};
    const KWVector particles[] = {{-4, 0, 0, 1}, {20, 0, 20, 1}, {4, 0, 0, 1}, {-4, 0, -4, 1}};
    ShapeItem* betweenFirstTwo = HazardVictim({0, 0, 0, 0});
    ShapeItem* onRayToThird = HazardVictim({-2, 0, 3, 0});
    ShapeItem* atSecond = HazardVictim({4, 0, 0.3f, 0});
    ShapeItem* atFreeSlot = HazardVictim(particles[1]);
    const struct {
        uint32_t style;
        bool between, ray, at;
    } cases[] = {{3, true, false, true}, {4, false, true, true}, {2, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        auto* hazard = MakeHazard(1, c.style);
        XItemHandler_Hazard* handler = hazard->GetHandler();
        ASSERT_NE(handler, nullptr);
        XItem* item = hazard->m_pItem;
        KWItemAnimator* jet = item->AddAnimator(CreateItemAnimator(GetGeoFile(kLevel), kHazardJetParticles));
        ASSERT_TRUE(IsKindOf(jet, &KWItemAnimator_Particle::s_Class));
        item->m_Animators.Remove(&jet->m_ListNode);
        item->m_Animators.AddHead(&jet->m_ListNode);
        KWBaseParticleSys* system = static_cast<KWItemAnimator_Particle*>(jet)->FindParticleSys();
        ASSERT_NE(system, nullptr);
        ASSERT_GE(system->m_PoolSize, 4);
        for (int32_t i = 0; i < system->m_PoolSize; ++i) system->m_pPool[i].lifeStep = 0.0f;
        for (int32_t i = 0; i < 4; ++i) {
            system->m_pPool[i].position = particles[i];
            system->m_pPool[i].lifeStep = i == 1 ? 0.0f : 1.0f;
        }
        system->m_LiveCount = 3;
        system->m_EmitterPosition = reference;
        for (XItem* victim : {betweenFirstTwo, onRayToThird, atSecond, atFreeSlot}) HazardClearHit(victim);

        handler->UpdateActive();
        EXPECT_EQ(HazardHit(betweenFirstTwo), c.between);
        EXPECT_EQ(HazardHit(onRayToThird), c.ray);
        EXPECT_EQ(HazardHit(atSecond), c.at);
        EXPECT_FALSE(HazardHit(atFreeSlot));
        const XAttackHitTest& copy = HazardVictimHandler(atSecond)->m_HitTest;
        EXPECT_EQ(copy.m_Sequence, handler->m_AttackNumber);
        EXPECT_TRUE(copy.m_Flags & XItemHandler_Hazard::kKindJet);
    }
}

// A jet whose particles run on a channel of its script: in modes 1 and 3 the script's
// particle systems stop emitting while the hazard is off and emit while it is on (mode 0
// leaves them alone), and the particle attack sweeps the channel's particles. A reach
// marker (0x10000002) on the item keeps the attack to the items about it.
TEST_F(HazardHitTest, ScriptedJetEmitsWhileOnAndSweepsItsChannelParticles)
{
    constexpr HashCode kReachMarker = 0x10000002;
    ShapeItem* victim = HazardVictim({4, 0, 0, 0});
    const struct {
        uint32_t mode;
        bool reachFarOff;
        uint8_t stoppedOff, stoppedOn;
        bool hit;
    } cases[] = {{1, false, 1, 0, true}, {3, false, 1, 0, true}, {0, false, 7, 7, true}, {1, true, 1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " reach far off " << c.reachFarOff);
        auto* hazard = MakeHazard(c.mode, 2, kHazardTexture, kHazardJetScript);
        XItemHandler_Hazard* handler = hazard->GetHandler();
        ASSERT_NE(handler, nullptr);
        XItem* item = hazard->m_pItem;
        KWItemAnimator* first = item->GetFirstAnimator();
        ASSERT_TRUE(IsKindOf(first, &KWItemAnimator_Script::s_Class));
        auto* script = static_cast<KWItemAnimator_Script*>(first);
        script->RunEvents(1.0f);
        KWItemAnimator* channel = script->Channel(0)->m_pAnimator;
        ASSERT_TRUE(IsKindOf(channel, &KWItemAnimator_Particle::s_Class));
        KWBaseParticleSys* system = static_cast<KWItemAnimator_Particle*>(channel)->FindParticleSys();
        ASSERT_NE(system, nullptr);
        if (c.reachFarOff) item->AddAnimator(TestAnimator::MakeSphereLocator(kReachMarker, 1.0f, {0, 0, 50, 0}));

        system->m_Stopped = 7;
        handler->m_Running = 0;
        handler->Update();
        EXPECT_EQ(system->m_Stopped, c.stoppedOff);
        handler->m_Running = 1;
        handler->Update();
        EXPECT_EQ(system->m_Stopped, c.stoppedOn);

        ASSERT_GE(system->m_PoolSize, 1);
        for (int32_t i = 0; i < system->m_PoolSize; ++i) system->m_pPool[i].lifeStep = 0.0f;
        system->m_pPool[0].position = {4, 0, 0, 1};
        system->m_pPool[0].lifeStep = 1.0f;
        system->m_LiveCount = 1;
        HazardClearHit(victim);
        handler->UpdateActive();
        EXPECT_EQ(HazardHit(victim), c.hit);
    }
}
