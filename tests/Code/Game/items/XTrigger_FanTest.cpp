// Fans and fluids: the fan's lift from its boosters, the booster's on time, the air
// column the player enters and leaves, the horizontal stream's push, and the fluid
// surface's set-up and disturbances.
#include "Code/Game/items/XTrigger_Fan.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XItemHandler_Fan.h"
#include "Code/Game/items/XItemHandler_FanHorizontal.h"
#include "Code/Game/items/XItemHandler_Fluid.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_FanBooster.h"
#include "Code/Game/items/XTrigger_FanHorizontal.h"
#include "Code/Game/items/XTrigger_Fluid.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWPFluid.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/DeviceLevel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

using namespace TestSupport;

uint32_t FanFloat(float f) { return std::bit_cast<uint32_t>(f); }

class FanTest : public DeviceLevel {
protected:
    void AddToLevel(GeoFileBuilder& b) override
    {
        for (const auto& [code, columns, rows, extra] :
             {std::tuple{kFluid4x4, 4u, 4u, 0u}, std::tuple{kFluidExtra, 4u, 4u, 1u}, std::tuple{kFluid2x2, 2u, 2u, 0u}}) {
            FluidMeshSpec spec;
            spec.columns = columns;
            spec.rows = rows;
            spec.extraVertices = extra;
            b.AddEntityEntry(code, b.AddFluidMesh(0, spec));
        }
        // The fan's script: one channel showing the blades.
        b.AddEntityEntry(XItemHandler_Fan::kBladesEntity, b.AddEntity(0));
        ScriptSpec fan;
        fan.channelStates = {0};
        fan.curves = std::vector<ScriptSpec::Curve>(1);
        fan.events = {ScriptSpec::Resource(3, 0, 60, 0, 0, -1, XItemHandler_Fan::kBladesEntity, 255, kBladesChannel),
                      ScriptSpec::Short(18, 60)};
        b.AddScript(kFanScript, fan);
    }
    void SetUp() override
    {
        DeviceLevel::SetUp();
        g_FrameRate.frameFactor = 1.0f;
    }
    static constexpr HashCode kFluid4x4 = 0x02000050, kFluidExtra = 0x02000051, kFluid2x2 = 0x02000052;
    static constexpr HashCode kFanScript = 0x04000060, kBladesChannel = 0x15000070;
};

}  // namespace

// The lift is the fan's own strength plus the boosters that are on, up to the first
// empty link; a linked trigger of another kind adds nothing.
TEST_F(FanTest, LiftSumsTheBoostersThatAreOn)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowFan).Param(2, FanFloat(20.0f)).Target(0, 1).Target(1, 2).Target(2, 3).Target(3, 4)
                  .Target(5, 5));
    table.Add(TriggerSpec().Row(kRowFanBooster).Param(0, FanFloat(10.0f)));
    table.Add(TriggerSpec().Row(kRowFanBooster).Param(0, FanFloat(-5.0f)));
    table.Add(TriggerSpec().Row(kRowTimer).Param(0, FanFloat(30.0f)));  // not a booster
    table.Add(TriggerSpec().Row(kRowFanBooster).Param(0, FanFloat(7.0f)));
    table.Add(TriggerSpec().Row(kRowFanBooster).Param(0, FanFloat(100.0f)));  // after the empty link 4
    auto* fan = Build<XTrigger_Fan>(table);
    ASSERT_EQ(fan->GetClass(), &XTrigger_Fan::s_Class);
    EXPECT_EQ(fan->m_HasLinks, 1);
    EXPECT_FLOAT_EQ(fan->GetLift(), 2.0f);
    At<XTrigger_FanBooster>(1)->ReceiveMessage(0x100, nullptr);
    At<XTrigger_FanBooster>(5)->ReceiveMessage(0x100, nullptr);
    EXPECT_FLOAT_EQ(fan->GetLift(), 3.0f);
    EXPECT_FLOAT_EQ(fan->m_TotalLift, 3.0f);
    At<XTrigger_FanBooster>(2)->ReceiveMessage(0x100, nullptr);
    At<XTrigger_FanBooster>(4)->ReceiveMessage(0x100, nullptr);
    EXPECT_FLOAT_EQ(fan->GetLift(), 4.2f);  // 2 + 1 + 0.5 + 0.7
}

// A booster with an on time of 1000 ms goes off after about 60 frames; 0 stays on.
// Neither has a message that switches it off. The fan's byte survives its record.
TEST_F(FanTest, BoosterOnTimeAndFanRecord)
{
    for (const auto& [onTime, frames] : {std::pair{1000u, 60}, std::pair{0u, -1}}) {
        auto* booster = Build<XTrigger_FanBooster>(TriggerSpec().Row(kRowFanBooster).Param(1, onTime));
        EXPECT_EQ(booster->ReceiveMessage(0x100, nullptr), 3u);
        booster->ReceiveMessage(0x200, nullptr);
        int n = 0;
        while (booster->m_On && n < 200) booster->ProcessKind(), ++n;
        EXPECT_NEAR(booster->m_On ? -1 : n, frames, 1) << onTime;
    }
    auto* fan = Build<XTrigger_Fan>(TriggerSpec().Row(kRowFan).Param(3, 1));
    EXPECT_EQ(fan->m_On, 1);
    EXPECT_EQ(fan->ReceiveMessage(0x200, nullptr), 3u);
    XBinaryBuffer buffer;
    ASSERT_EQ(fan->SaveState(buffer), 28);
    fan->m_On = 1;
    buffer.SetReadPosition(0);
    ASSERT_TRUE(fan->LoadState(buffer, 28, 0));
    EXPECT_EQ(fan->m_On, 0);
    // The horizontal fan starts on from word 4 and reads its options from word 5.
    auto* side = Build<XTrigger_FanHorizontal>(TriggerSpec().Row(kRowFanHorizontal).Param(3, 0).Param(4, 1).Param(5, 9));
    ASSERT_EQ(side->GetClass(), &XTrigger_FanHorizontal::s_Class);
    EXPECT_EQ(side->m_On, 1);
    EXPECT_EQ(side->GetOptions(), 9u);
}

// The blades turn about y by three times the lift each update while the fan is on, and
// stand still while it is off.
TEST_F(FanTest, BladesTurnOnlyWhileTheFanIsOn)
{
    g_FrameRate.frameFactor = 1.0f;
    auto* fan = Build<XTrigger_Fan>(TriggerSpec().Row(kRowFan).Entity(int32_t(kFanScript)).Param(0, FanFloat(20))
                                        .Param(1, FanFloat(30)).Param(2, FanFloat(5)).Param(3, 1));
    fan->Activate();
    ASSERT_NE(fan->m_pItem, nullptr);
    auto* h = static_cast<XItemHandler_Fan*>(fan->m_pItem->m_pHandler);
    auto* script = static_cast<KWItemAnimator_Script*>(fan->m_pItem->GetFirstAnimator());
    ASSERT_TRUE(IsKindOf(script, &KWItemAnimator_Script::s_Class));
    script->RunEvents(1.0f);
    KWItemAnimator* blades = script->FindItemByHash(kBladesChannel);
    ASSERT_NE(blades, nullptr);
    blades->m_Rotation = {0, 0, 0, 0};
    ASSERT_FLOAT_EQ(fan->GetLift(), 0.5f);  // as the column step refreshes it
    h->Update();
    EXPECT_FLOAT_EQ(blades->m_Rotation.y, 1.5f);
    h->Update();
    EXPECT_FLOAT_EQ(blades->m_Rotation.y, 3.0f);
    fan->ReceiveMessage(0x200, nullptr);
    ASSERT_EQ(fan->m_On, 0);
    h->Update();
    EXPECT_FLOAT_EQ(blades->m_Rotation.y, 3.0f);
    EXPECT_NE(blades->m_RenderState.flags & 0x1, 0u);
}

// The player enters the column within the entry radius and no higher than the lift,
// stays within the leave radius, keeps a weaker fan, and is dropped when the fan stops.
TEST_F(FanTest, AirColumnEntryAndLeave)
{
    TriggerTableBuilder table;
    // Entry radius 2, leave radius 3, lift 2; a stronger fan (lift 4) beside it.
    table.Add(TriggerSpec().Row(kRowFan).Entity(int32_t(kModel)).Param(0, FanFloat(20)).Param(1, FanFloat(30))
                  .Param(2, FanFloat(20)).Param(3, 1));
    table.Add(TriggerSpec().Row(kRowFan).Entity(int32_t(kModel)).At(1, 0, 0).Param(0, FanFloat(20))
                  .Param(1, FanFloat(30)).Param(2, FanFloat(40)).Param(3, 1));
    auto* fan = Build<XTrigger_Fan>(table);
    auto* strong = At<XTrigger_Fan>(1);
    fan->Activate();
    strong->Activate();
    ASSERT_NE(fan->m_pItem, nullptr);
    ASSERT_EQ(fan->m_pItem->m_pHandler->GetClass(), &XItemHandler_Fan::s_Class);
    auto* column = static_cast<XItemHandler_Fan*>(fan->m_pItem->m_pHandler);
    auto* strongColumn = static_cast<XItemHandler_Fan*>(strong->m_pItem->m_pHandler);
    XItemHandler_Player* player = MakePlayer({1.0f, 2.5f, 0.0f, 1.0f});
    column->UpdateActive();
    EXPECT_EQ(player->m_pCurrentFan, nullptr);  // above the lift
    g_PlayerItem->m_Position = {1.0f, -0.01f, 0.0f, 1.0f};
    column->UpdateActive();
    EXPECT_EQ(player->m_pCurrentFan, nullptr);  // below the fan
    g_PlayerItem->m_Position = {1.0f, 1.5f, 0.0f, 1.0f};
    column->UpdateActive();
    EXPECT_EQ(player->m_pCurrentFan, fan);
    EXPECT_EQ(player->m_MoveState, 51);  // the player floats
    strongColumn->UpdateActive();
    EXPECT_EQ(player->m_pCurrentFan, fan);  // the weaker fan is kept
    g_PlayerItem->m_Position = {2.9f, 1.5f, 0.0f, 1.0f};
    column->UpdateActive();
    EXPECT_EQ(player->m_pCurrentFan, fan);  // within the leave radius
    g_PlayerItem->m_Position = {3.1f, 1.5f, 0.0f, 1.0f};
    column->UpdateActive();
    EXPECT_EQ(player->m_pCurrentFan, nullptr);
    g_PlayerItem->m_Position = {1.0f, 1.5f, 0.0f, 1.0f};
    column->UpdateActive();
    ASSERT_EQ(player->m_pCurrentFan, fan);
    fan->ReceiveMessage(0x200, nullptr);
    column->UpdateActive();
    EXPECT_EQ(player->m_pCurrentFan, nullptr);
    column->UpdateActive();  // off: not caught again
    EXPECT_EQ(player->m_pCurrentFan, nullptr);

    // The item that held the player goes (as the world deletes a killed item): the
    // player is let go of its column; a fan that does not hold it leaves it alone.
    fan->ReceiveMessage(0x100, nullptr);
    column->UpdateActive();
    ASSERT_EQ(player->m_pCurrentFan, fan);
    for (XTrigger_Fan* gone : {strong, fan}) {
        XItem* item = gone->m_pItem;
        gone->RemoveItem(true);
        g_GameItemEnv.RemoveItem(item);
        delete item;
        EXPECT_EQ(player->m_pCurrentFan, gone == fan ? nullptr : fan);
    }
}

// With option 0x1 a fan switched on stops its idle sound, keeps its loop and plays its
// start sound once; switched off it plays its stop sound once, drops the loop and keeps
// the idle sound again. Without the option only the activation of a fan that is on
// keeps its idle sound.
TEST_F(FanTest, StartAndStopSounds)
{
    ASSERT_NE(g_SoundClient, nullptr);
    const HashCode start = 0x1AF00321, stop = 0x1AF0031E, loop = 0x1AF0031D;
    const auto kept = [](XItemHandler* h) {
        std::vector<HashCode> ids;
        for (int32_t i = 0; i < h->m_Sounds.GetRecordCount(); ++i) ids.push_back(h->m_Sounds.GetRecord(i)->m_Id);
        return ids;
    };
    const auto voices = [](HashCode id) {
        int n = 0;
        for (KWListNode* v = g_SoundClient->m_Voices.m_pFirst; v; v = v->m_pNext)
            if (KWSoundVoice::FromClientNode(v)->m_SoundId == id) ++n;
        return n;
    };
    // The fans have no idle sound of their own: a linked object-audio trigger names it.
    const HashCode idle = 0x1AF00400;
    const auto fanWith = [&](uint32_t on, uint32_t options) {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowFan).Entity(int32_t(kModel)).Param(3, on).Param(4, options).Target(0, 1));
        table.Add(TriggerSpec().Row(kRowObjectAudio).Param(0, 0xFFFFFFFFu).Param(1, 0xFFFFFFFFu)
                      .Param(2, 0xFFFFFFFFu).Param(3, idle));
        auto* f = Build<XTrigger_Fan>(table);
        f->Activate();
        return f;
    };
    XTrigger_Fan* fan = fanWith(0, XTrigger_Fan::OPT_SOUNDS);
    ASSERT_NE(fan->m_pItem, nullptr);
    auto* h = static_cast<XItemHandler*>(fan->m_pItem->m_pHandler);
    EXPECT_EQ(fan->GetSoundId(XTrigger_Fan::SOUND_IDLE), idle);
    EXPECT_TRUE(kept(h).empty());  // off at activation: silent
    h->PlaySound(idle, true, 100);  // as if idling
    fan->ReceiveMessage(0x100, nullptr);
    EXPECT_EQ(kept(h), std::vector<HashCode>{loop});
    EXPECT_EQ(voices(start), 1);
    fan->ReceiveMessage(0x100, nullptr);  // already on: nothing again
    EXPECT_EQ(voices(start), 1);
    fan->ReceiveMessage(0x200, nullptr);
    EXPECT_EQ(kept(h), std::vector<HashCode>{idle});
    EXPECT_EQ(voices(stop), 1);
    EXPECT_EQ(voices(start), 1);
    g_GameItemEnv.ClearLevelItems();

    // Without the option: the idle sound is kept from an on activation; messages play nothing.
    XTrigger_Fan* plain = fanWith(1, 0);
    ASSERT_NE(plain->m_pItem, nullptr);
    auto* ph = static_cast<XItemHandler*>(plain->m_pItem->m_pHandler);
    EXPECT_EQ(kept(ph), std::vector<HashCode>{idle});
    plain->ReceiveMessage(0x200, nullptr);
    plain->ReceiveMessage(0x100, nullptr);
    EXPECT_EQ(kept(ph), std::vector<HashCode>{idle});
    EXPECT_EQ(voices(stop), 1);
    EXPECT_EQ(voices(start), 1);
}

// The stream pushes 4 units a second along the heading at full strength, fading
// linearly beyond word 0 x 0.1 to nothing at the far end; a thirtieth in the ball modes;
// nothing outside the cone or while off.
TEST_F(FanTest, HorizontalStreamPush)
{
    // At x 20 (the stream's parameter is measured from the fan), heading +x (yaw pi/2);
    // full strength within 1, length 10, radius 2 growing to 4. Cases give the player's
    // place relative to the fan.
    constexpr float kFanX = 20.0f;
    auto* fan = Build<XTrigger_Fan>(TriggerSpec().Row(kRowFanHorizontal).Entity(int32_t(kModel)).At(kFanX, 0, 0)
                                        .Rotation(0, 1.5707964f, 0).Param(0, FanFloat(10)).Param(1, FanFloat(100))
                                        .Param(2, FanFloat(20)).Param(3, FanFloat(40)).Param(4, 1));
    fan->Activate();
    ASSERT_NE(fan->m_pItem, nullptr);
    auto* stream = static_cast<XItemHandler_FanHorizontal*>(fan->m_pItem->m_pHandler);
    XItemHandler_Player* player = MakePlayer();
    auto* physics = static_cast<XItemPhysics*>(XItemPhysics::Create());
    g_PlayerItem->SetPhysics(physics);
    struct Case {
        float x, z;
        uint8_t mode;
        float push;
        float y = 0.0f;
    } cases[] = {
        {0.5f, 0.0f, 0, 4.0f}, {5.5f, 0.0f, 0, 2.0f},  {5.5f, 0.0f, 1, 2.0f}, {5.5f, 0.0f, 2, 2.0f / 30.0f},
        {10.5f, 0.0f, 0, 0.0f}, {0.5f, 2.5f, 0, 0.0f},
        {3.0f, 1.0f, 0, 4.0f * (1.0f - (std::sqrt(10.0f) - 1.0f) / 9.0f)},  // inside the widened cone
        // Above or below the fan by less than the cone's radius (2.1 here), not by more.
        {0.5f, 0.0f, 0, 4.0f * (1.0f - (std::sqrt(2.5f) - 1.0f) / 9.0f), 1.5f},
        {0.5f, 0.0f, 0, 0.0f, 2.5f}, {0.5f, 0.0f, 0, 0.0f, -2.5f},
    };
    for (const Case& c : cases) {
        app.m_HealthBarStyle = c.mode;
        g_PlayerItem->m_Position = {kFanX + c.x, c.y, c.z, 1.0f};
        physics->m_Velocity = {0, 0, 0, 0};
        player->m_MoveFlags = 0;
        stream->UpdateActive();
        EXPECT_NEAR(physics->m_Velocity.x, c.push, 2e-3f) << c.x << " " << c.y << " " << c.z << " " << int(c.mode);
        EXPECT_NEAR(physics->m_Velocity.z, 0.0f, 1e-4f);  // along the heading only
        EXPECT_EQ((player->m_MoveFlags & XItemHandler_Player::MOVE_JUMP_REFUSED) != 0, c.push != 0.0f);
    }
    // Motion against the stream is cancelled as well.
    app.m_HealthBarStyle = 0;
    g_PlayerItem->m_Position = {kFanX + 0.5f, 0.0f, 0.0f, 1.0f};
    physics->m_PreviousRootMotion = {-3.0f, 0.0f, 0.0f, 0.0f};
    stream->UpdateActive();
    EXPECT_NEAR(physics->m_Velocity.x, 7.0f, 1e-4f);
    physics->m_PreviousRootMotion = {0, 0, 0, 0};
    fan->ReceiveMessage(0x200, nullptr);
    physics->m_Velocity = {0, 0, 0, 0};
    stream->UpdateActive();
    EXPECT_EQ(physics->m_Velocity.x, 0.0f);
}

namespace {

class FluidTriggerTest : public FanTest {
protected:
    XItemHandler_Fluid* Fluid(HashCode mesh, uint32_t columns, uint32_t rows, uint32_t options, uint32_t waves = 1,
                              uint32_t period = 0)
    {
        auto* t = Build<XTrigger_Fluid>(TriggerSpec().Row(kRowFluid).Entity(int32_t(mesh)).Param(0, columns)
                                            .Param(1, rows).Param(2, FanFloat(0.5f)).Param(3, FanFloat(2.0f))
                                            .Param(4, FanFloat(1.0f)).Param(5, waves).Param(6, options).Param(7, period));
        EXPECT_EQ(t->GetClass(), &XTrigger_Fluid::s_Class);
        t->Activate();
        EXPECT_TRUE(t->m_State & KWTrigger::STATE_ITEM_ACTIVE);
        return t->m_pItem ? static_cast<XItemHandler_Fluid*>(t->m_pItem->m_pHandler) : nullptr;
    }
    void SetUp() override
    {
        FanTest::SetUp();
        randomState = g_Random.GetState();
        particleState = KWParticleRandom::GetState();
    }
    void TearDown() override
    {
        // Both generators go on as they were for the tests after this one.
        g_Random.Seed(randomState);
        KWParticleRandom::SetState(particleState);
        FanTest::TearDown();
    }
    static std::vector<float> Heights(const KWPFluid* f)
    {
        return {f->CurrentHeights(), f->CurrentHeights() + f->m_Columns * f->m_Rows};
    }
    uint32_t randomState = 0, particleState = 0;
};

}  // namespace

// A fluid activates fully wherever the bands would leave another trigger dormant: its
// item is asked to be active in the near, middle, fade and far bands alike.
TEST_F(FluidTriggerTest, EveryDormantBandActivatesFully)
{
    XItemHandler_Fluid* h = Fluid(kFluid4x4, 4, 4, 0);
    ASSERT_NE(h, nullptr);
    KWTrigger* t = manager.GetTrigger(0);
    t->m_State |= KWTrigger::STATE_LATCHED;
    for (int32_t band = 0; band < 4; ++band) {
        h->GetItem()->m_RequestedActivity = KWTrigger::ACTIVITY_HIDDEN;
        t->UpdateRange(band, 1e6f);
        EXPECT_EQ(h->GetItem()->m_RequestedActivity, KWTrigger::ACTIVITY_ACTIVE) << band;
    }
}

// A fluid whose mesh does not have one vertex per cell stays a plain model.
TEST_F(FluidTriggerTest, MismatchedMeshStaysAModel)
{
    XItemHandler_Fluid* h = Fluid(kFluidExtra, 4, 4, 0x1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetFluid(), nullptr);
    EXPECT_EQ(h->GetItem()->m_pPhysics, nullptr);
    XItemHandler_Fluid* zero = Fluid(kFluid4x4, 0, 4, 0x1);
    EXPECT_EQ(zero->GetFluid(), nullptr);
    // A grid whose 32-bit product would wrap to the vertex count is no match either.
    XItemHandler_Fluid* wrap = Fluid(kFluid4x4, 16, 0x10000001, 0x1);
    EXPECT_EQ(wrap->GetFluid(), nullptr);
}

// The first wave shapes the surface; without option 0x1 it is never disturbed again
// and not damped; with it a random inner cell is pushed every period.
TEST_F(FluidTriggerTest, DisturbancesOnlyWithTheOption)
{
    XItemHandler_Fluid* calm = Fluid(kFluid4x4, 4, 4, 0, 1, 2);
    ASSERT_NE(calm->GetFluid(), nullptr);
    const std::vector<float> first = Heights(calm->GetFluid());
    EXPECT_NE(first, std::vector<float>(16, 0.0f));
    for (int i = 0; i < 10; ++i) calm->UpdateActive();
    EXPECT_EQ(Heights(calm->GetFluid()), first);
    EXPECT_FLOAT_EQ(calm->GetFluid()->m_CoeffPrev, -1.0f);  // (m - 2) / (m + 2) with no damping

    XItemHandler_Fluid* agitated = Fluid(kFluid4x4, 4, 4, 0x1, 1, 2);
    const std::vector<float> start = Heights(agitated->GetFluid());
    agitated->UpdateActive();
    EXPECT_EQ(agitated->m_Countdown, 1);
    EXPECT_EQ(Heights(agitated->GetFluid()), start);
    agitated->UpdateActive();  // the countdown was 1: a push, and it restarts
    EXPECT_EQ(agitated->m_Countdown, 2);
    EXPECT_NE(Heights(agitated->GetFluid()), start);
}

// Grids of fewer than 3 cells a side have no inner cell to push; the further waves are
// at most one per cell.
TEST_F(FluidTriggerTest, SmallGridsAndCappedWaves)
{
    g_Random.Seed(7);
    KWParticleRandom::SetState(7);
    XItemHandler_Fluid* small = Fluid(kFluid2x2, 2, 2, 0x1, 50, 1);
    ASSERT_NE(small->GetFluid(), nullptr);
    for (int i = 0; i < 3; ++i) small->UpdateActive();
    EXPECT_EQ(g_Random.GetState(), 7u);  // no draw: nowhere to push
    EXPECT_EQ(KWParticleRandom::GetState(), 7u);

    // 0x7FFFFFFF waves are 16 on a 4 x 4 grid: 16 draws of each generator.
    XItemHandler_Fluid* capped = Fluid(kFluid4x4, 4, 4, 0, 0x7FFFFFFF);
    ASSERT_NE(capped->GetFluid(), nullptr);
    KWRandom expected(7);
    uint32_t particle = 7;
    for (int i = 0; i < 16; ++i) expected.Next(), particle = particle * 1664525u + 1013904223u;
    EXPECT_EQ(g_Random.GetState(), expected.GetState());
    EXPECT_EQ(KWParticleRandom::GetState(), particle);
}
