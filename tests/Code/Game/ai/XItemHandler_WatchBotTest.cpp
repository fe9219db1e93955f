// The watch-bot's handler and its companion and remote modes on the player's rig: mode
// requests (seamless between 2 and 3, behind a fade back to 1, at once while the world
// is paused) with the end of the player's control; switch use and its spark; hits and
// animation ends reaching the mode; the state machine held by the mission briefing and
// the paused world; the companion's formation and its flight to it; the remote mode's
// stick, boost, climb and hand-back; the path mode along a path; the companion's visits
// to collectables, its homing with trails, its idle shows and its tricks; the bot held
// above the camera while the shop is open; the ground probe taking turns with the
// player's.
#include "Code/Game/ai/XItemHandler_WatchBot.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudShop.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/items/XTrigger_Watchbot.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XEffect_Item.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/WatchBotRig.h"
#include "tests/support/engine/CallbackController.h"
#include "tests/support/engine/FloorFaceMap.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/RecordingSoundClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

namespace {

using namespace TestSupport;
using Bot = XItemHandler_WatchBot;

class WatchBotHandlerTest : public WatchBotRig {
protected:
    XWatchBotMode* Mode(int32_t m) const { return m_Bot->GetModeObject(m); }
    int PostBotEvent(HashCode id)
    {
        EventRecord record(id, {});
        return m_Bot->PostEvent(reinterpret_cast<uintptr_t>(record.bytes.data()), 0);
    }
};

}  // namespace

// Attaching the bot to its owner asks for the companion behind a fade: from the remote
// mode the change waits for the screen to go dark.
TEST_F(WatchBotHandlerTest, AttachingToTheOwnerAsksForTheCompanionBehindAFade)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    m_Bot->AttachToOwner(m_Item);
    EXPECT_EQ(m_Bot->m_RequestedMode, Bot::MODE_COMPANION);
    EXPECT_EQ(m_Bot->m_FadeOnModeChange, 1);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
}

// The mode taken enters its first state (3) afresh, even when it was left in that state
// and while the world is paused: the remote mode's entry clears its bump count.
TEST_F(WatchBotHandlerTest, ATakenModeEntersItsFirstStateAfresh)
{
    const struct {
        int32_t leftIn;
        bool paused;
    } cases[] = {{XWatchBotMode::kStateMove, false}, {XWatchBotMode::kStateLost, true}};
    for (const auto& c : cases) {
        auto* remote = static_cast<XWatchBotMode_Remote*>(Mode(Bot::MODE_REMOTE));
        remote->m_State = c.leftIn;
        remote->m_BumpFrames = 50;
        if (c.paused) m_App.PushMode(2);
        m_Bot->RequestMode(Bot::MODE_REMOTE, false);
        if (c.paused) m_App.RemoveMode(2);
        ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE) << c.leftIn;
        EXPECT_EQ(remote->GetState(), XWatchBotMode::kStateMove) << c.leftIn;
        EXPECT_EQ(remote->m_BumpFrames, 0) << c.leftIn;
        m_Bot->RequestMode(Bot::MODE_COMPANION, false);
        ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_COMPANION);
    }
}

// Ending the rest animations: the rest (0x9000001) and the hover (0x9000003), current or
// next, are ended at once; any other animation is left to play.
TEST_F(WatchBotHandlerTest, ResettingTheAnimationsEndsOnlyTheRestAnimations)
{
    const struct {
        HashCode anim;
        bool ended;
    } cases[] = {{0x09000001, true}, {0x09000003, true}, {0x09000071, false}};
    for (const auto& c : cases) {
        m_Bot->m_CurrentAnim = m_Bot->m_NextAnim = c.anim;
        m_Bot->ResetAnimations();
        EXPECT_EQ(m_Bot->m_CurrentAnim, c.ended ? 0u : c.anim) << std::hex << c.anim;
        EXPECT_EQ(m_Bot->m_NextAnim, c.ended ? 0u : c.anim) << std::hex << c.anim;
    }
}

// Each update lights the bot from the floor its probe found: the floor's colour (0.75,
// 0.25, 0) through the level's lighting row (scale 1, weight 0.5) becomes its target
// ambient.
TEST_F(WatchBotHandlerTest, TheBotIsLitFromItsFloor)
{
    constexpr HashCode kFloor = 0x02000009u;
    GeoFileBuilder b;
    GeoFileBuilder::Texture plain;
    plain.images = {std::vector<uint8_t>(plain.ImageBytes(), 0)};
    b.AddTexture(0x06000001u, plain);
    FloorFaceMap::AddFloorMesh(b, kFloor);
    GeoImageFixture file(b.Build());
    file.GeoFile();  // before linking, so that the floor knows its file
    ASSERT_TRUE(file.Link());
    KWGeoBaseEntity* floor = file.Header()->FindEntity(kFloor)->m_Entry.Target<KWGeoBaseEntity>();
    FloorFaceMap::SetFloorColour(floor, 0x7F602000u);
    const uint8_t* group = reinterpret_cast<KWGeoEntity*>(floor)->FacesBlock() + 8;
    KWShadowCastQuery& probe = m_Bot->m_ShadowQuery;
    probe.m_Results[0].m_FaceHit.Init(floor, nullptr, group, group + 4);
    probe.m_Results[0].m_Height = 0.0f;
    probe.m_ResultFlags = 0x01;
    m_Player->m_FrameToggle = 0;  // the player's probing frame: the bot keeps its probe
    m_Bot->UpdateActive();
    const KWVector& target = m_Bot->m_Lighting.m_TargetAmbient;
    EXPECT_NEAR(target.x, 0.5726424f, 1e-5f);
    EXPECT_NEAR(target.y, 0.3226424f, 1e-5f);
    EXPECT_NEAR(target.z, 0.1976424f, 1e-5f);
    probe.m_ResultFlags = 0;
}

// A surface the bot's physics met is reported to the mode: a companion homing into the
// docking player (state 10) follows again; with no surface met, or without physics at
// all (none could be made), it stays docked.
TEST_F(WatchBotHandlerTest, ASurfaceMetIsReportedToTheMode)
{
    auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics);
    ASSERT_NE(physics, nullptr);
    XWatchBotMode* companion = Mode(Bot::MODE_COMPANION);
    const uint8_t moveState = m_Player->m_MoveState;
    m_Player->m_MoveState = 14;  // docking: the homing keeps the bot at the point
    const struct {
        bool withPhysics;
        uint16_t surface;
        int32_t after;
    } cases[] = {{true, 3, XWatchBotMode::kStateMove},
                 {true, 0, XWatchBotMode::kStateCarry},
                 {false, 3, XWatchBotMode::kStateCarry}};
    for (const auto& c : cases) {
        companion->m_State = XWatchBotMode::kStateCarry;
        physics->m_SurfaceClass = c.surface;
        if (!c.withPhysics) m_BotItem->SetPhysics(nullptr);
        m_Bot->UpdateActive();
        m_BotItem->SetPhysics(physics);
        EXPECT_EQ(companion->GetState(), c.after) << c.withPhysics << " " << int(c.surface);
    }
    physics->m_SurfaceClass = 0;
    m_Player->m_MoveState = moveState;
}

// Requests: between 2 and 3 the change is made in the call, without a fade; 2 to 1 with a
// fade ends the player's control and fades out, switches once the screen is dark and
// fades in; while the world is paused a fade request changes at once.
TEST_F(WatchBotHandlerTest, ModeRequestsFadeOnlyOnTheWayBackToTheCompanion)
{
    m_Player->StartWatchBotControl(nullptr, false);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);  // no fade asked: at once
    EXPECT_EQ(m_BotItem->m_HandlerWords[0], 7);
    const struct {
        int32_t to;
        bool fade;
    } seamless[] = {{Bot::MODE_PATH, true}, {Bot::MODE_REMOTE, true}, {Bot::MODE_PATH, false}, {Bot::MODE_REMOTE, false}};
    for (const auto& c : seamless) {
        m_Bot->m_NextAnim = 0;
        m_Bot->m_ForceFlag = 0;
        m_Bot->RequestMode(c.to, c.fade);
        m_Bot->ApplyModeRequest();
        EXPECT_EQ(m_Bot->m_Mode, c.to) << c.to << c.fade;
        EXPECT_EQ(m_Bot->m_RequestedMode, 0);
        EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeNone);
        // The new mode starts hovering, and the next request fades again unless told.
        EXPECT_EQ(m_Bot->m_NextAnim, Bot::kHoverAnim) << c.to << c.fade;
        EXPECT_EQ(m_Bot->m_ForceFlag, 1) << c.to << c.fade;
        EXPECT_EQ(m_Bot->m_FadeOnModeChange, 1) << c.to << c.fade;
    }
    m_Player->m_MoveState = 42;
    EXPECT_TRUE(m_Bot->RequestMode(Bot::MODE_COMPANION, true));
    m_Bot->ApplyModeRequest();
    EXPECT_EQ(m_App.m_HealthBarStyle, 0);
    EXPECT_EQ(m_Player->m_MoveState, 2);  // the player's control ended
    EXPECT_EQ(m_BotItem->m_HandlerWords[0], 2);
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeOut);
    EXPECT_EQ(m_View->m_FadeFrames, 30);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    m_View->m_FadeValue = 0.5f;
    m_Bot->ApplyModeRequest();
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);  // not dark yet
    m_View->m_FadeValue = 0.0f;
    m_Bot->ApplyModeRequest();
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_COMPANION);
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeIn);
    EXPECT_EQ(Mode(1)->GetState(), XWatchBotMode::kStateMove);

    ClearFade();
    m_App.PushMode(2);
    EXPECT_FALSE(m_Bot->RequestMode(Bot::MODE_REMOTE, true));  // applied, nothing left pending
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeNone);
    m_App.RemoveMode(2);
}

// A switch is used only in mode 2 with no return to 1 or 2 pending and the remote mode
// not crashed (state 7); the remote mode then plays its switch state.
TEST_F(WatchBotHandlerTest, SwitchUseNeedsTheRemoteModeFreeToAct)
{
    XItem* sw = AddItem(0, {0, 0, 0, 1});
    EXPECT_FALSE(m_Bot->UseSwitch(sw));  // mode 1
    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    const struct {
        int32_t pending, state;
        bool used;
    } cases[] = {{Bot::MODE_COMPANION, XWatchBotMode::kStateMove, false},
                 {Bot::MODE_REMOTE, XWatchBotMode::kStateMove, false},
                 {0, XWatchBotMode::kStateLost, false},
                 {Bot::MODE_PATH, XWatchBotMode::kStateMove, true},
                 {0, XWatchBotMode::kStateHover, true}};
    for (const auto& c : cases) {
        m_Bot->m_RequestedMode = c.pending;
        Mode(2)->m_State = c.state;
        m_Bot->m_pSwitch = nullptr;
        EXPECT_EQ(m_Bot->UseSwitch(sw), c.used) << c.pending << " " << c.state;
        EXPECT_EQ(Mode(2)->GetState(), c.used ? XWatchBotMode::kStateUseSwitch : c.state);
        EXPECT_EQ(m_Bot->m_pSwitch, c.used ? sw : nullptr);
    }
    m_Bot->m_RequestedMode = 0;
    m_Bot->ClearSwitchTarget(AddItem(0, {0, 0, 0, 1}));
    EXPECT_EQ(m_Bot->m_pSwitch, sw);  // another switch: kept
    m_Bot->ClearSwitchTarget(sw);
    EXPECT_EQ(m_Bot->m_pSwitch, nullptr);
}

// A hit crashes the remote mode (not while it uses a switch), and the crash animation's
// end hands back to the companion behind a fade; a hit on the companion loses it, and
// its animation end puts it one above the camera's resting position.
TEST_F(WatchBotHandlerTest, HitsAndAnimationEndsReachTheMode)
{
    EXPECT_TRUE(m_Bot->OnHit());
    EXPECT_EQ(Mode(1)->GetState(), XWatchBotMode::kStateLost);
    EXPECT_EQ(m_Bot->m_NextAnim, XWatchBotMode::kLostAnim);
    PostBotEvent(XWatchBotMode::kEventAnimEnd);
    EXPECT_EQ(Mode(1)->GetState(), XWatchBotMode::kStateMove);
    EXPECT_FLOAT_EQ(m_BotItem->m_Position.y, 1.0f);  // no camera item: its rest is the origin

    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    Mode(2)->SetState(XWatchBotMode::kStateUseSwitch);
    m_Bot->OnHit();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateUseSwitch);
    Mode(2)->SetState(XWatchBotMode::kStateMove);
    m_Bot->OnHit();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateLost);
    PostBotEvent(XWatchBotMode::kEventAnimEnd);
    EXPECT_EQ(m_Bot->m_RequestedMode, Bot::MODE_COMPANION);
    EXPECT_EQ(m_Bot->m_FadeOnModeChange, 1);
}

namespace {

// The bot's file also carries the switch spark (a particle definition of its own); the
// game view is the current view, whose manager holds the particle systems.
class WatchBotSwitchSparkTest : public WatchBotHandlerTest {
protected:
    void SetUp() override
    {
        WatchBotHandlerTest::SetUp();
        m_PreviousView = GetCurrentView();
        SetCurrentView(m_View.get());
    }
    void TearDown() override
    {
        SetCurrentView(m_PreviousView);
        WatchBotHandlerTest::TearDown();
    }
    void AddRigFiles(std::vector<GeoFileSet::File>& files) override
    {
        for (GeoFileSet::File& f : files) {
            if (f.code != GameDataSet::kWatchBotFile) continue;
            GeoFileBuilder b(GameDataSet::kWatchBotFile);
            b.AddEntityEntry(0x02000001, b.AddEntity(0));
            GameDataSet::AddWatchBotModel(b);
            b.AddParticle(0x1100000E, ParticleSpec{});
            f.bytes = GeoFileSet::Bytes(b);
        }
    }
    // The live models of the spark on the bot's item effects, with the matrix each hangs on.
    std::vector<const KWMatrix*> SparkModels() const
    {
        std::vector<const KWMatrix*> found;
        for (const XEffect* e = m_Bot->m_Effects.FindEffect(XEffectList::kItemEffect); e;
             e = m_Bot->m_Effects.FindEffect(XEffectList::kItemEffect, e)) {
            const XItem* item = static_cast<const XEffect_Item*>(e)->m_pItem;
            for (KWItemAnimator* a = item ? item->GetFirstAnimator() : nullptr; a; a = a->GetNextAnimator())
                if (a->m_GeoRef.m_Code == 0x1100000E && !(a->m_Flags & KWPlacementItem::FLAG_REMOVE))
                    found.push_back(a->m_pExternalMatrix);
        }
        return found;
    }

    KWWnd* m_PreviousView = nullptr;
};

}  // namespace

// The end of the switch-use animation is followed by one of the two follow-ups at random
// and a spark at the bot's switch marker; the end of any other animation in the switch
// state returns the bot to hovering without a spark.
TEST_F(WatchBotSwitchSparkTest, TheSwitchUseEndsWithAFollowUpAndASparkAtTheMarker)
{
    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    KWSkinBone* marker = m_Bot->GetAnimAnimator()->m_pSkeleton->FindBone(0x0E00001C, 0);
    ASSERT_NE(marker, nullptr);
    std::set<HashCode> followUps;
    for (int i = 0; i < 16; ++i) {
        Mode(2)->SetState(XWatchBotMode::kStateUseSwitch, true);
        m_Bot->m_CurrentAnim = 0x090000A9;
        m_Bot->m_NextAnim = 0;
        PostBotEvent(XWatchBotMode::kEventAnimEnd);
        EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateUseSwitch);
        followUps.insert(m_Bot->m_NextAnim);
        const std::vector<const KWMatrix*> sparks = SparkModels();
        ASSERT_EQ(sparks.size(), size_t(i + 1));
        EXPECT_EQ(sparks.back(), marker->m_pMatrix);
    }
    EXPECT_EQ(followUps, (std::set<HashCode>{0x090000FE, 0x090000FF}));

    m_Bot->m_CurrentAnim = 0x090000DF;
    PostBotEvent(XWatchBotMode::kEventAnimEnd);
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateHover);
    EXPECT_EQ(SparkModels().size(), size_t(16));
}

// Clearing the level with a spark still on the bot deletes the spark's item (it comes
// first in the world's list) before the bot, whose effects then stop without touching
// the deleted item.
TEST_F(WatchBotSwitchSparkTest, ClearingTheLevelWithASparkOnTheBotLeavesItsDeletedItemAlone)
{
    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    Mode(2)->SetState(XWatchBotMode::kStateUseSwitch, true);
    m_Bot->m_CurrentAnim = 0x090000A9;
    PostBotEvent(XWatchBotMode::kEventAnimEnd);
    ASSERT_EQ(SparkModels().size(), size_t(1));
    g_GameItemEnv.ClearLevelItems();
    m_Bot = nullptr;
    m_BotItem = nullptr;
    EXPECT_EQ(g_GameItemEnv.GetMainList().m_pFirst, nullptr);
}

// While the mission briefing is on top of the game-mode stack, or the world is paused
// (mode 2 or 3 on top), a state change that is not forced runs no enter handler (the
// lost state's animation is not asked for); a forced one does, and other modes on top
// (the pause screen, the shop) stop nothing.
TEST_F(WatchBotHandlerTest, TheBriefingAndThePausedWorldHoldTheStatesUnlessForced)
{
    const struct {
        int32_t top;
        bool runs;
    } cases[] = {{15, false}, {2, false}, {3, false}, {4, true}, {11, true}, {0, true}};
    for (const auto& c : cases) {
        for (bool force : {false, true}) {
            XWatchBotMode* companion = Mode(1);
            companion->SetState(XWatchBotMode::kStateMove, true);
            m_Bot->m_NextAnim = 0;
            if (c.top) m_App.PushMode(c.top);
            companion->SetState(XWatchBotMode::kStateLost, force);
            if (c.top) m_App.RemoveMode(c.top);
            EXPECT_EQ(companion->GetState(), XWatchBotMode::kStateLost) << c.top << force;
            const bool ran = m_Bot->m_NextAnim == XWatchBotMode::kLostAnim;
            EXPECT_EQ(ran, c.runs || force) << c.top << " forced " << force;
        }
    }
}

// The body leans toward where its lagging spring point lies, seen from its heading: the
// first lean layer by sin x 2s, the second by cos x 2s (s the horizontal lag, at most 1),
// both at weight 0.5; flying back into the player (state 10) it does not lean. While the
// world is paused both layers hold still at value 0.
TEST_F(WatchBotHandlerTest, TheBodyLeansTowardItsLaggingSpringPoint)
{
    const float half = std::numbers::pi_v<float> / 2.0f;
    const struct {
        float yaw, dx, dz;
        int32_t state;
        float lean[2];
        float stiffness = 0.0f;
    } cases[] = {
        {0.0f, 0.0f, 0.25f, XWatchBotMode::kStateMove, {0.0f, 0.5f}},
        {0.0f, 0.5f, 0.0f, XWatchBotMode::kStateMove, {1.0f, 0.0f}},
        // A spring of stiffness 1 without damping catches up with the bot in one step.
        {0.0f, 0.5f, 0.0f, XWatchBotMode::kStateMove, {0.0f, 0.0f}, 1.0f},
        {0.0f, -3.0f, 0.0f, XWatchBotMode::kStateMove, {-2.0f, 0.0f}},  // the lag counts as 1 at most
        {half, 0.5f, 0.0f, XWatchBotMode::kStateMove, {0.0f, 1.0f}},
        {0.0f, 0.0f, -0.5f, XWatchBotMode::kStateMove, {0.0f, -1.0f}},
        {0.0f, 0.5f, 0.0f, XWatchBotMode::kStateCarry, {0.0f, 0.0f}},
    };
    XWatchBotMode* companion = Mode(1);
    KWItemAnimator_Anim* body = m_Bot->GetAnimAnimator();
    ASSERT_NE(body, nullptr);
    // The lean layers' controllers (the body model here has no lean anims of its own).
    for (int layer = 1; layer <= 2; ++layer)
        if (!body->GetLayerController(layer)) body->AddController(layer, new CallbackController);
    g_FrameRate.frameFactor = 1.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.dx << " " << c.dz << " " << c.state);
        const KWVector at{5.0f, 2.0f, 5.0f, 1.0f};
        m_BotItem->m_Position = at;
        m_BotItem->m_Rotation = {0.0f, c.yaw, 0.0f, 0.0f};
        // A spring without stiffness stays where it is put.
        m_Bot->m_LeanSpring.Reset(c.stiffness, 1.0f, {at.x + c.dx, at.y, at.z + c.dz, 1.0f});
        m_Bot->m_LeanWeights[0] = m_Bot->m_LeanWeights[1] = 0.0f;
        companion->SetState(c.state, true);
        m_Bot->UpdateLean(companion);
        for (int layer = 0; layer < 2; ++layer) {
            EXPECT_NEAR(m_Bot->m_LeanValues[layer], c.lean[layer], 1e-5f) << layer;
            EXPECT_EQ(m_Bot->m_LeanWeights[layer], 0.5f) << layer;
            KWItemCtrl* ctrl = body->GetLayerController(layer + 1);
            ASSERT_NE(ctrl, nullptr);
            EXPECT_NEAR(ctrl->GetTime(), c.lean[layer], 1e-5f) << layer;
            EXPECT_EQ(ctrl->GetWeight(), 0.5f) << layer;
        }
    }

    companion->SetState(XWatchBotMode::kStateMove, true);
    m_Bot->m_LeanValues[0] = m_Bot->m_LeanValues[1] = 0.7f;
    m_Bot->m_LeanWeights[0] = m_Bot->m_LeanWeights[1] = 0.9f;
    m_App.PushMode(2);
    m_Bot->UpdateActive();
    m_App.RemoveMode(2);
    for (int layer = 0; layer < 2; ++layer) {
        EXPECT_EQ(m_Bot->m_LeanValues[layer], 0.0f) << layer;
        EXPECT_EQ(m_Bot->m_LeanWeights[layer], 0.5f) << layer;
    }
}

// While the world is paused (mode 2 on top) the companion gives up an idle show, a crash
// or a trick: its rotor parts come back and it follows again (state 3). Other states
// wait for the world to go on.
TEST_F(WatchBotHandlerTest, ThePausedWorldEndsTheCompanionsShowsAndCrash)
{
    using M = XWatchBotMode;
    ASSERT_NE(m_Bot->m_pRotorAnimator, nullptr);
    SetCameraYaw(0.0f);
    XWatchBotMode* companion = Mode(1);
    const struct {
        int32_t state, after;
    } cases[] = {{M::kStateIdle, M::kStateMove},  {M::kStateLost, M::kStateMove},  {M::kStateCommandAction, M::kStateMove},
                 {M::kStateHover, M::kStateHover}, {M::kStateVisit, M::kStateVisit}, {M::kStateCarry, M::kStateCarry}};
    for (const auto& c : cases) {
        companion->m_State = c.state;
        m_Bot->ShowRotorParts(false);
        m_Bot->m_NextAnim = 0;
        g_CameraHandler->SelectModePreset(1, XWatchBotMode_Companion::kTrickCameraPreset);
        m_App.PushMode(2);
        companion->Update();
        m_App.RemoveMode(2);
        EXPECT_EQ(companion->GetState(), c.after) << c.state;
        const bool shown = (m_Bot->m_pRotorAnimator->m_Flags & KWPlacementItem::FLAG_VISIBLE) != 0;
        EXPECT_EQ(shown, c.after != c.state) << c.state;
        // The restart runs even though the world is paused: the follow state's entry asks
        // for the hover, and a trick left gives the camera its usual preset back.
        EXPECT_EQ(m_Bot->m_NextAnim, c.after != c.state ? Bot::kHoverAnim : 0u) << c.state;
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), c.state == M::kStateCommandAction ? 1 : 22) << c.state;
    }
}

// Handed back to the companion behind the fade, the camera follows the player again and
// is already in its place when the screen lights up, not gliding back from the view it
// had (a fixed view elsewhere here).
TEST_F(WatchBotHandlerTest, TheCompanionsReturnCutsTheCameraBackToThePlayer)
{
    SetCameraYaw(0.0f);
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(g_CameraSubject.m_pItem, m_BotItem);
    g_CameraHandler->SetMode(XItemHandler_Camera::MODE_FIXED, false, 0);
    g_CameraHandler->SetPosition({15, 8, 15, 1}, false);
    m_Bot->RequestMode(Bot::MODE_COMPANION, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_COMPANION);
    EXPECT_EQ(g_CameraSubject.m_pItem, m_Item);
    EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_FOLLOW);
    EXPECT_EQ(g_CameraHandler->GetModePreset(XItemHandler_Camera::MODE_FOLLOW), 1);
    EXPECT_LT(Length3(g_CameraState.m_Position - g_CameraState.m_GoalPosition), 1e-4f);
    EXPECT_GT(Length3(g_CameraState.m_Position - KWVector{15, 8, 15, 1}), 1.0f);
}

// The formation points lie 1.5 from the owner in world directions, at 1.5 times the
// slot's height factor.
TEST_F(WatchBotHandlerTest, FormationSlotsAroundTheOwner)
{
    auto* companion = static_cast<XWatchBotMode_Companion*>(Mode(1));
    const KWVector o = m_Item->m_Position;
    const struct {
        int32_t slot;
        float dx, dy, dz;
    } slots[] = {{0, 0.0f, 1.5f, 1.5f}, {2, 1.5f, 1.875f, 0.0f}, {4, 0.0f, 2.25f, -1.5f}, {6, -1.5f, 1.875f, 0.0f}};
    for (const auto& c : slots) {
        const KWVector p = companion->SlotPoint(c.slot);
        EXPECT_NEAR(p.x - o.x, c.dx, 1e-5f) << c.slot;
        EXPECT_NEAR(p.y - o.y, c.dy, 1e-5f) << c.slot;
        EXPECT_NEAR(p.z - o.z, c.dz, 1e-5f) << c.slot;
    }
}

// The companion flies from its entry point to its formation slot beside the standing
// player and settles there into its hover state.
TEST_F(WatchBotHandlerTest, TheCompanionFliesToItsSlotAndHovers)
{
    auto* companion = static_cast<XWatchBotMode_Companion*>(Mode(1));
    companion->m_FormationSlot = 4;
    const KWVector slot = companion->SlotPoint(4);
    const KWVector start = m_BotItem->m_Position;
    ASSERT_GT(Length3(slot - start), 3.0f);
    for (int i = 0; i < 600 && companion->GetState() != XWatchBotMode::kStateHover; ++i) BotFrame();
    EXPECT_EQ(companion->GetState(), XWatchBotMode::kStateHover);
    EXPECT_LT(Length3(m_BotItem->m_Position - companion->SlotPoint(companion->m_FormationSlot)), 0.5f);
}

// Remote: forward on the stick flies the bot along the camera's heading (+z without a
// camera); the boost control gives state 8 and its release drops it at once; the climb
// controls lift and drop the bot; the exit control asks for the companion with a fade.
TEST_F(WatchBotHandlerTest, TheRemoteModeFliesByTheStick)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    const KWVector start = m_BotItem->m_Position;
    m_Controls->Set(kActionMoveForward, 0, 60);
    for (int i = 0; i < 60; ++i) BotFrame();
    EXPECT_GT(m_BotItem->m_Position.z - start.z, 1.0f);
    EXPECT_NEAR(m_BotItem->m_Position.x, start.x, 0.01f);

    m_Controls->Set(kActionFlitterBoost, m_Controls->Frame(), 2);
    BotFrame();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateBoost);
    BotFrame();
    BotFrame();
    EXPECT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateMove);

    const float y = m_BotItem->m_Position.y;
    m_Controls->Set(kActionFlitterUp, m_Controls->Frame(), 30);
    for (int i = 0; i < 30; ++i) BotFrame();
    EXPECT_GT(m_BotItem->m_Position.y, y + 0.5f);

    m_Controls->Set(kActionFlitterExit, m_Controls->Frame(), 1);
    BotFrame();
    EXPECT_EQ(m_Bot->m_RequestedMode, Bot::MODE_COMPANION);
    BotFrame();
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeOut);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);  // until the screen is dark
}

// The remote and path modes read the controls only while the bot is free to fly: not
// while it bumps off a wall, lies crashed (state 7) or uses a switch (state 12). Free,
// the stick sets the speed, the boost control gives state 8 (on a path only inside a zone
// that allows boosting) and the exit control asks for the companion.
TEST_F(WatchBotHandlerTest, TheRemoteControlsWaitWhileTheBotBumpsCrashesOrUsesASwitch)
{
    using M = XWatchBotMode;
    XTrigger_Watchbot boostZone, plainZone;
    boostZone.m_Parameters[2] = XTrigger_Watchbot::kAllowsBoost;
    const struct {
        int32_t mode;
        bool bumping;
        int32_t state;
        KWTrigger* zone;
        bool reads;
        int32_t after;
    } cases[] = {
        {Bot::MODE_REMOTE, false, M::kStateMove, nullptr, true, M::kStateBoost},
        {Bot::MODE_REMOTE, true, M::kStateMove, nullptr, false, M::kStateMove},
        {Bot::MODE_REMOTE, false, M::kStateLost, nullptr, false, M::kStateLost},
        {Bot::MODE_REMOTE, false, M::kStateUseSwitch, nullptr, false, M::kStateUseSwitch},
        {Bot::MODE_PATH, false, M::kStateMove, &boostZone, true, M::kStateBoost},
        {Bot::MODE_PATH, false, M::kStateMove, &plainZone, true, M::kStateMove},
        {Bot::MODE_PATH, false, M::kStateMove, nullptr, true, M::kStateMove},
        {Bot::MODE_PATH, true, M::kStateMove, &boostZone, false, M::kStateMove},
        {Bot::MODE_PATH, false, M::kStateLost, &boostZone, false, M::kStateLost},
        {Bot::MODE_PATH, false, M::kStateUseSwitch, &boostZone, false, M::kStateUseSwitch},
    };
    m_Controls->Set(kActionMoveForward, m_Controls->Frame(), 1);
    m_Controls->Set(kActionFlitterBoost, m_Controls->Frame(), 1);
    m_Controls->Set(kActionFlitterExit, m_Controls->Frame(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " bumping " << c.bumping << " state " << c.state << " zone "
                                        << (c.zone == &boostZone ? "boost" : c.zone ? "plain" : "none"));
        auto* mode = static_cast<XWatchBotMode_Remote*>(Mode(c.mode));
        mode->m_State = c.state;
        mode->m_Bumping = c.bumping ? 1 : 0;
        mode->m_StickMagnitude = 0.5f;
        m_Bot->m_pControlTrigger = c.zone;
        m_Bot->m_RequestedMode = 0;
        mode->PostUpdate();
        EXPECT_EQ(mode->GetState(), c.after);
        EXPECT_EQ(mode->m_StickMagnitude, c.reads ? 1.0f : 0.5f);
        EXPECT_EQ(m_Bot->m_RequestedMode, c.reads ? Bot::MODE_COMPANION : 0);
    }
    m_Bot->m_pControlTrigger = nullptr;
    m_Bot->m_RequestedMode = 0;
}

// Remote, hovering in place: no climb-end animation while the bot neither climbs nor
// has climbed, nor while a climb control is held; releasing the climb control asks for
// the climb end (0x90000df), releasing the descent control for the descent end
// (0x90000e1).
TEST_F(WatchBotHandlerTest, ReleasingAClimbControlInPlaceEndsTheClimb)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    const auto isClimbEnd = [](HashCode anim) { return anim == 0x090000DFu || anim == 0x090000E1u; };
    const struct {
        int control;
        HashCode end;
    } cases[] = {{kActionFlitterUp, 0x090000DF}, {kActionFlitterDown, 0x090000E1}};
    m_Bot->m_NextAnim = 0;
    for (int i = 0; i < 10; ++i) BotFrame();
    EXPECT_FALSE(isClimbEnd(m_Bot->m_NextAnim)) << std::hex << m_Bot->m_NextAnim;
    for (const auto& c : cases) {
        m_Bot->m_NextAnim = 0;
        m_Controls->Set(c.control, m_Controls->Frame(), 20);
        for (int i = 0; i < 20; ++i) {
            BotFrame();
            ASSERT_FALSE(isClimbEnd(m_Bot->m_NextAnim)) << c.control << " held, frame " << i;
        }
        BotFrame();
        EXPECT_EQ(m_Bot->m_NextAnim, c.end) << c.control;
    }
}

// The climb ends only with the bot in place: a horizontal speed squared below 0.001; at
// exactly 0.001 it still drifts and no climb-end animation is asked for.
TEST_F(WatchBotHandlerTest, AClimbEndsOnlyBelowTheDriftSpeed)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    auto* remote = static_cast<XWatchBotMode_Remote*>(Mode(2));
    constexpr float kDriftX = 0.015625f, kDriftZ = 0x1.c27192p-6f;  // squared sum 0.001f
    ASSERT_EQ(kDriftX * kDriftX + kDriftZ * kDriftZ, 0.001f);
    const struct {
        float z;
        HashCode anim;
    } cases[] = {{kDriftZ, 0}, {std::nextafter(kDriftZ, 0.0f), 0x090000DF}};
    for (const auto& c : cases) {
        remote->m_State = XWatchBotMode::kStateMove;
        remote->m_Climb = 1.0f;
        remote->m_Velocity = {kDriftX, 0, c.z, 0};
        m_Bot->m_NextAnim = 0;
        remote->PostUpdate();
        EXPECT_EQ(m_Bot->m_NextAnim, c.anim) << c.z;
    }
}

// Remote, left alone: the bot settles into the hover, hovers 201 more frames and on the
// next one turns to an idle animation, one of the eight remote idle shows (0x9000007-a,
// 0x9000034, 0x900006f, 0x9000070, 0x900007a), which the hover animation ends. The hover
// and the idle entries leave a busy animation (0x9000071, 0x9000072) playing.
TEST_F(WatchBotHandlerTest, TheRemoteBotHoversThenShowsAnIdleAnimation)
{
    using M = XWatchBotMode;
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    XWatchBotMode* remote = Mode(2);
    for (int i = 0; i < 600 && remote->GetState() != M::kStateHover; ++i) BotFrame();
    ASSERT_EQ(remote->GetState(), M::kStateHover);
    m_Bot->m_CurrentAnim = M::kHoverAnim;
    for (int i = 0; i < 201; ++i) {
        BotFrame();
        ASSERT_EQ(remote->GetState(), M::kStateHover) << "hover frame " << i + 1;
    }
    m_Bot->m_NextAnim = 0;
    BotFrame();
    EXPECT_EQ(remote->GetState(), M::kStateIdle);
    const std::set<HashCode> idleShows = {0x09000007, 0x09000008, 0x09000009, 0x0900000A,
                                          0x09000034, 0x0900006F, 0x09000070, 0x0900007A};
    EXPECT_EQ(idleShows.count(m_Bot->m_NextAnim), 1u) << std::hex << m_Bot->m_NextAnim;

    // An idle show playing keeps the idle state; the hover animation back ends it.
    m_Bot->m_CurrentAnim = m_Bot->m_NextAnim = 0x0900007A;
    BotFrame();
    EXPECT_EQ(remote->GetState(), M::kStateIdle);
    m_Bot->m_CurrentAnim = m_Bot->m_NextAnim = M::kHoverAnim;
    BotFrame();
    EXPECT_EQ(remote->GetState(), M::kStateMove);

    std::set<HashCode> drawn;
    for (int i = 0; i < 100; ++i) {
        m_Bot->m_CurrentAnim = M::kHoverAnim;
        m_Bot->m_NextAnim = 0;
        remote->SetState(M::kStateIdle, true);
        drawn.insert(m_Bot->m_NextAnim);
    }
    EXPECT_EQ(drawn, idleShows);

    const struct {
        int32_t state;
        HashCode playing, requested;
    } entries[] = {
        {M::kStateHover, 0x090000DF, M::kHoverAnim}, {M::kStateHover, M::kBusyAnims[0], 0},
        {M::kStateHover, M::kBusyAnims[1], 0},       {M::kStateIdle, M::kBusyAnims[0], 0},
        {M::kStateIdle, M::kBusyAnims[1], 0},
    };
    for (const auto& e : entries) {
        m_Bot->m_CurrentAnim = e.playing;
        m_Bot->m_NextAnim = 0;
        remote->SetState(e.state, true);
        EXPECT_EQ(m_Bot->m_NextAnim, e.requested) << e.state << " " << std::hex << e.playing;
    }
}

// The remote bot turns to face the way it flies in the world: with the camera looking
// along yaw 1, forward on the stick flies it along that heading, and its yaw settles on
// the heading with the roll levelled out.
TEST_F(WatchBotHandlerTest, TheRemoteBotTurnsToTheCamerasHeading)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    constexpr float kHeading = 1.0f;
    SetCameraYaw(kHeading);
    m_BotItem->m_Rotation.y = 0.0f;
    const KWVector start = m_BotItem->m_Position;
    m_Controls->Set(kActionMoveForward, m_Controls->Frame(), 120);
    for (int i = 0; i < 120; ++i) BotFrame();
    const KWVector moved = m_BotItem->m_Position - start;
    ASSERT_GT(std::sqrt(moved.x * moved.x + moved.z * moved.z), 1.0f);
    EXPECT_NEAR(std::atan2(moved.x, moved.z), kHeading, 0.05f);
    EXPECT_NEAR(std::remainder(m_BotItem->m_Rotation.y - kHeading, 2.0f * std::numbers::pi_v<float>), 0.0f, 0.01f);
    EXPECT_NEAR(m_BotItem->m_Rotation.z, 0.0f, 0.01f);
}

// Steering pushes only toward a target beyond squared distance 0.1: a target straight
// above at exactly that squared distance gets no push; one a step further is pushed
// straight up by the acceleration, then damped.
TEST_F(WatchBotHandlerTest, SteeringPushesOnlyBeyondSquaredDistanceOneTenth)
{
    XWatchBotMode* mode = Mode(1);
    auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics);
    ASSERT_NE(physics, nullptr);
    const float boundary = 0x1.43d136p-2f;  // its float square is 0.1f exactly
    ASSERT_EQ(boundary * boundary, 0.1f);
    const struct {
        float up, pushed;
    } cases[] = {{boundary, 0.0f}, {std::nextafter(boundary, 1.0f), 0.3f * 0.5f}};
    for (const auto& c : cases) {
        m_BotItem->m_Position = {5, 0, 0, 1};
        mode->m_Velocity = {0, 0, 0, 0};
        const KWVector target = {5, c.up, 0, 1};
        mode->SteerTo(target, target, 0.5f, 0.3f, true);
        EXPECT_FLOAT_EQ(mode->m_Velocity.y, c.pushed) << c.up;
        EXPECT_FLOAT_EQ(physics->m_Velocity.y, c.pushed) << c.up;
        EXPECT_EQ(mode->m_Velocity.x, 0.0f) << c.up;
        EXPECT_EQ(mode->m_Velocity.z, 0.0f) << c.up;
    }
}

// A bot within horizontal squared distance 2 of its owner, flying to a point nearer the
// owner than itself, steers around the owner: its horizontal push points at a waypoint a
// tenth of the way round from the bot toward the point (about the owner), at most 0.3
// long; the climb stays as it was. Not when avoidance is off, at exactly squared distance
// 2, or when the point lies farther from the owner than from the bot: then the push is the
// acceleration straight at the point. The push is damped by the factor given (0.5 here).
TEST_F(WatchBotHandlerTest, SteeringBendsAroundTheOwnerOnTheWayToAPointBeyondIt)
{
    XWatchBotMode* mode = Mode(1);
    const KWVector owner = m_Item->m_Position;
    const struct {
        KWVector bot, target;  // both from the owner
        bool noAvoid;
        KWVector push;  // before damping
    } cases[] = {
        // Waypoint (0.81309, 1.12759, 0.66437) from the owner, 0.27970 from the bot.
        {{1, 1, 0.5f, 0}, {-1, 1.5f, 0.5f, 0}, false, {-0.186911f, 0.3f, 0.164370f, 0}},
        {{1, 1, 0.5f, 0}, {-1, 1.5f, 0.5f, 0}, true, {-0.3f, 0.3f, 0, 0}},
        {{1, 1, 1, 0}, {-1, 1.5f, 1, 0}, false, {-0.3f, 0.3f, 0, 0}},
        {{1, 1, 0.5f, 0}, {3, 1, 0.5f, 0}, false, {0.3f, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bot " << c.bot.x << "," << c.bot.y << "," << c.bot.z << " target "
                                        << c.target.x << " noAvoid " << c.noAvoid);
        mode->m_Velocity = {0, 0, 0, 0};
        m_BotItem->m_Position = owner + c.bot;
        const KWVector target = owner + c.target;
        mode->SteerTo(target, target, 0.5f, 0.3f, c.noAvoid);
        EXPECT_NEAR(mode->m_Velocity.x, c.push.x * 0.5f, 1e-5f);
        EXPECT_NEAR(mode->m_Velocity.y, c.push.y * 0.5f, 1e-5f);
        EXPECT_NEAR(mode->m_Velocity.z, c.push.z * 0.5f, 1e-5f);
    }
}

// Each steering step turns the bot a 32nd of the way to its face target; only a companion
// within one unit (horizontally) of where it flies, and not idling, in state 6 or doing a
// command trick, turns to the player's heading instead. The remote bot always faces its
// face target. Steering levels the bot's pitch and roll.
TEST_F(WatchBotHandlerTest, SteeringFacesTheFaceTargetUnlessTheCompanionIsAtItsPoint)
{
    // The face target lies 4 along +x and 4 along +z from the bot: heading a quarter pi.
    constexpr float kPlayerYaw = -1.0f, kFaceYaw = std::numbers::pi_v<float> / 4.0f;
    const struct {
        bool remote;
        float away;  // the move target's distance along +z
        int32_t state;
        float yaw;   // the heading turned toward
    } cases[] = {{false, 3.0f, XWatchBotMode::kStateMove, kFaceYaw},
                 {false, 0.5f, XWatchBotMode::kStateMove, kPlayerYaw},
                 {false, 0.5f, XWatchBotMode::kStateIdle, kFaceYaw},
                 {false, 0.5f, 6, kFaceYaw},
                 {false, 0.5f, XWatchBotMode::kStateCommandAction, kFaceYaw},
                 {true, 0.5f, XWatchBotMode::kStateMove, kFaceYaw}};
    for (const auto& c : cases) {
        if (c.remote && m_Bot->m_Mode != Bot::MODE_REMOTE) m_Player->StartWatchBotControl(nullptr, false);
        ASSERT_EQ(m_Bot->m_Mode, c.remote ? Bot::MODE_REMOTE : Bot::MODE_COMPANION);
        m_Item->m_Rotation.y = kPlayerYaw;
        XWatchBotMode* mode = Mode(1);
        mode->m_State = c.state;
        mode->m_Velocity = {0, 0, 0, 0};
        m_BotItem->m_Position = {5, 0, 2, 1};
        m_BotItem->m_Rotation = {0.3f, 0.0f, -0.2f, 0.0f};
        mode->SteerTo({5, 0, 2 + c.away, 1}, {9, 0, 6, 1}, 0.5f, 0.3f, true);
        EXPECT_NEAR(m_BotItem->m_Rotation.y, c.yaw / 32.0f, 1e-6f) << c.remote << " " << c.away << " " << c.state;
        EXPECT_EQ(m_BotItem->m_Rotation.x, 0.0f) << c.remote << " " << c.away << " " << c.state;
        EXPECT_EQ(m_BotItem->m_Rotation.z, 0.0f) << c.remote << " " << c.away << " " << c.state;
    }
}

// When the bot goes while the camera looks through it, the camera is handed back to the
// player at once: the follow mode's first preset on the player, cut to its place rather
// than gliding there from the view it had (a fixed view elsewhere here).
TEST_F(WatchBotHandlerTest, RemovingTheBotCutsTheCameraBackToThePlayer)
{
    SetCameraYaw(0.0f);
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(g_CameraSubject.m_pItem, m_BotItem);
    g_CameraHandler->SetMode(XItemHandler_Camera::MODE_FIXED, false, 0);
    g_CameraHandler->SetPosition({15, 8, 15, 1}, false);
    g_GameItemEnv.RemoveItem(m_BotItem);
    delete m_BotItem;
    m_Player->m_pWatchBotItem = nullptr;
    m_Bot = nullptr;
    m_BotItem = nullptr;
    EXPECT_EQ(g_CameraSubject.m_pItem, m_Item);
    EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_FOLLOW);
    EXPECT_EQ(g_CameraHandler->GetModePreset(XItemHandler_Camera::MODE_FOLLOW), 1);
    EXPECT_LT(Length3(g_CameraState.m_Position - g_CameraState.m_GoalPosition), 1e-4f);
    EXPECT_LT(Length3(g_CameraState.m_Target - g_CameraState.m_GoalTarget), 1e-4f);
    EXPECT_GT(Length3(g_CameraState.m_Position - KWVector{15, 8, 15, 1}), 1.0f);
}

namespace {

// The handler with two paths in the map: six points along +x at height 2 (x 2 to 12)
// and a path of a single point.
class WatchBotPathTest : public WatchBotHandlerTest {
protected:
    static constexpr HashCode kAlongX = 0x0B000761, kOnePoint = 0x0B000762, kTwoPoints = 0x0B000763;
    void EditMap(MapSpec& map) override
    {
        map.paths.push_back(
            MapSpec::Path::Through(kAlongX, {{2, 2, 0}, {4, 2, 0}, {6, 2, 0}, {8, 2, 0}, {10, 2, 0}, {12, 2, 0}}));
        map.paths.push_back(MapSpec::Path::Through(kOnePoint, {{5, 2, 0}}));
        map.paths.push_back(MapSpec::Path::Through(kTwoPoints, {{5, 2, 0}, {9, 2, 0}}));
    }
    void SetUp() override
    {
        WatchBotHandlerTest::SetUp();
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
    }
    void TearDown() override
    {
        g_GameItemEnv.m_PathManager.Clear();
        WatchBotHandlerTest::TearDown();
    }
    XWatchBotMode_Path* Path() const { return static_cast<XWatchBotMode_Path*>(Mode(3)); }
    // The remote control, then the path mode on the path with the bot at the point.
    void EnterPath(HashCode path, const KWVector& at)
    {
        m_Player->StartWatchBotControl(nullptr, false);
        m_BotItem->m_Position = at;
        m_Bot->SetPath(g_GameItemEnv.m_PathManager.FindPath(path));
        m_Bot->RequestMode(Bot::MODE_PATH, false);
        ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_PATH);
    }
};

}  // namespace

// The spline starts at the path's end nearer the bot: the points are taken in reverse
// when the nearest one lies in the second half.
TEST_F(WatchBotPathTest, TheSplineStartsAtTheNearerEnd)
{
    const struct {
        float x, firstX;
    } cases[] = {{2.5f, 2.0f}, {6.5f, 2.0f}, {7.5f, 12.0f}, {11.5f, 12.0f}};
    for (const auto& c : cases) {
        EnterPath(kAlongX, {c.x, 2, 0, 1});
        EXPECT_EQ(Path()->m_Spline.GetCount(), 6);
        EXPECT_EQ(Path()->m_Spline.GetControlPoint(0).x, c.firstX) << c.x;
        m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    }
}

// With the camera looking along +z and the path along +x, the stick's left and right move
// the bot along the path the other way round from the remote mode (right: toward -x);
// forward moves it nowhere along a path across the view.
TEST_F(WatchBotPathTest, TheStickMovesTheBotAlongThePath)
{
    const struct {
        int action;
        float dx;  // sign of the move along x
    } cases[] = {{kActionMoveRight, -1.0f}, {kActionMoveLeft, 1.0f}, {kActionMoveForward, 0.0f}};
    for (const auto& c : cases) {
        EnterPath(kAlongX, {7, 2, 0, 1});
        for (int i = 0; i < 5; ++i) BotFrame();
        const KWVector start = m_BotItem->m_Position;
        m_Controls->Set(c.action, m_Controls->Frame(), 60);
        for (int i = 0; i < 60; ++i) BotFrame();
        const float moved = m_BotItem->m_Position.x - start.x;
        if (c.dx == 0.0f)
            EXPECT_NEAR(moved, 0.0f, 0.1f) << c.action;
        else
            EXPECT_GT(moved * c.dx, 1.0f) << c.action;
        EXPECT_NEAR(m_BotItem->m_Position.z, 0.0f, 0.25f) << c.action;  // kept on the path
        EXPECT_NEAR(m_BotItem->m_Position.y, 2.0f, 0.25f) << c.action;
        for (int i = 0; i < 30; ++i) BotFrame();
        m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    }
}

// Path steering, one frame at the path's third point (x 6, height 2) with the bot one unit
// off it in -x and -z: the stick's magnitude pushes the velocity a quarter of it toward the
// point, then keeps 0.95 of it; a bot a unit below the point is pushed up by the sine of
// the point's elevation (1 / sqrt 3) as well; with the stick let go nothing pushes and 0.8
// of it is kept.
TEST_F(WatchBotPathTest, PathSteeringPushesTowardTheSplinePoint)
{
    EnterPath(kAlongX, {7, 2, 0, 1});
    XWatchBotMode_Path* path = Path();
    const float diagonal = 0.25f * 0.95f / std::numbers::sqrt2_v<float>;
    const float rising = 0.25f * 0.95f / std::sqrt(3.0f);
    const struct {
        float stick, height;
        KWVector from, to;
    } cases[] = {{1.0f, 2.0f, {0, 0, 0, 0}, {diagonal, 0, diagonal, 0}},
                 {0.5f, 2.0f, {0, 0, 0, 0}, {diagonal * 0.5f, 0, diagonal * 0.5f, 0}},
                 {1.0f, 1.0f, {0, 0, 0, 0}, {diagonal, rising, diagonal, 0}},
                 {0.0f, 2.0f, {1, 0.5f, -2, 0}, {0.8f, 0.4f, -1.6f, 0}}};
    for (const auto& c : cases) {
        path->m_State = XWatchBotMode::kStateMove;
        path->m_StickMagnitude = c.stick;
        path->m_Velocity = c.from;
        path->m_SplineParam = 2.0f;
        path->m_AlongStep = 0.0f;
        m_BotItem->m_Position = {5, c.height, -1, 1};
        float distance = -1.0f;
        EXPECT_EQ(path->Steer(&distance), XWatchBotMode::kStateMove);
        EXPECT_NEAR(path->m_Velocity.x, c.to.x, 1e-5f) << c.stick << " " << c.height;
        EXPECT_NEAR(path->m_Velocity.y, c.to.y, 1e-5f) << c.stick << " " << c.height;
        EXPECT_NEAR(path->m_Velocity.z, c.to.z, 1e-5f) << c.stick << " " << c.height;
        EXPECT_EQ(distance, path->m_SplineParam) << c.stick << " " << c.height;
    }
}

// The stick moves the bot along the path only while it is within horizontal squared
// distance 1 of its spline point (the path's third point, x 6): with the camera along +z
// and the path along +x the along step is the stick's x; from exactly one unit off the
// path on, the step is 0.
TEST_F(WatchBotPathTest, TheStickStepsAlongThePathOnlyNearTheSplinePoint)
{
    EnterPath(kAlongX, {7, 2, 0, 1});
    SetCameraYaw(0.0f);
    XWatchBotMode_Path* path = Path();
    const struct {
        float off;  // the bot's offset from the spline point along -z
        float step;
    } cases[] = {{1.0f, 0.0f}, {std::nextafter(1.0f, 0.0f), 0.6f}, {0.5f, 0.6f}, {2.0f, 0.0f}};
    for (const auto& c : cases) {
        path->m_State = XWatchBotMode::kStateMove;
        path->m_Stick = {0.6f, 0, 0.3f, 0};
        path->m_StickMagnitude = 0.0f;
        path->m_Velocity = {0, 0, 0, 0};
        path->m_SplineParam = 2.0f;
        path->m_AlongStep = 0.0f;
        m_BotItem->m_Position = {6, 2, -c.off, 1};
        float distance = -1.0f;
        path->Steer(&distance);
        EXPECT_NEAR(path->m_AlongStep, c.step, 1e-5f) << c.off;
    }
}

// With the stick let go the spline parameter settles where the bot is, between its whole
// part and the next point, never past the path's last point (parameter 5 of 6 points along
// x 2 to 12, evenly: x = 2 + 2t); the distance reported is that parameter.
TEST_F(WatchBotPathTest, ALetGoStickSettlesTheParameterAtTheBotsPlace)
{
    EnterPath(kAlongX, {7, 2, 0, 1});
    XWatchBotMode_Path* path = Path();
    const struct {
        float x, from, settled;
    } cases[] = {{11.5f, 4.0f, 4.75f}, {13.0f, 5.0f, 5.0f}, {12.5f, 4.5f, 5.0f}};
    for (const auto& c : cases) {
        path->m_State = XWatchBotMode::kStateMove;
        path->m_StickMagnitude = 0.0f;
        path->m_Velocity = {0, 0, 0, 0};
        path->m_SplineParam = c.from;
        path->m_AlongStep = 0.0f;
        m_BotItem->m_Position = {c.x, 2, 0, 1};
        float distance = -1.0f;
        path->Steer(&distance);
        EXPECT_NEAR(path->m_SplineParam, c.settled, 0.01f) << c.x;
        EXPECT_EQ(distance, path->m_SplineParam) << c.x;
    }
}

// On a path the bot turns a tenth of the way (times the stick's magnitude) from its yaw
// to the heading of its flight, whatever the camera, and banks by a fifth of that turn
// times its horizontal speed (at most 1.5), the other way.
TEST_F(WatchBotPathTest, PathSteeringTurnsTheBotToItsFlight)
{
    EnterPath(kAlongX, {7, 2, 0, 1});
    SetCameraYaw(1.0f);
    XWatchBotMode_Path* path = Path();
    constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
    const struct {
        float yaw, stick;
        KWVector velocity;
        float turnedYaw, roll;
    } cases[] = {{0.5f, 1.0f, {1, 0, 0, 0}, 0.5f + (kQuarter - 0.5f) * 0.1f, -(1.0f * 0.2f * (kQuarter - 0.5f))},
                 {-0.4f, 0.5f, {0, 0, 2, 0}, -0.4f + 0.4f * 0.5f * 0.1f, -(1.5f * 0.2f * 0.4f)}};
    for (const auto& c : cases) {
        path->m_State = XWatchBotMode::kStateMove;
        path->m_StickMagnitude = c.stick;
        path->m_Velocity = c.velocity;
        path->m_SplineParam = 2.0f;
        path->m_AlongStep = 0.0f;
        m_BotItem->m_Position = {6, 2, 0, 1};
        m_BotItem->m_Rotation = {0, c.yaw, 0, 0};
        float distance = -1.0f;
        path->Steer(&distance);
        EXPECT_NEAR(m_BotItem->m_Rotation.y, c.turnedYaw, 1e-5f) << c.yaw;
        EXPECT_NEAR(m_BotItem->m_Rotation.z, c.roll, 1e-5f) << c.yaw;
    }
}

// A path of one point makes no spline to move along: the stick leaves the bot where it
// is.
TEST_F(WatchBotPathTest, ASinglePointPathMovesNothing)
{
    EnterPath(kOnePoint, {7, 2, 0, 1});
    const KWVector start = m_BotItem->m_Position;
    m_Controls->Set(kActionMoveForward, m_Controls->Frame(), 30);
    m_Controls->Set(kActionMoveRight, m_Controls->Frame(), 30);
    for (int i = 0; i < 30; ++i) BotFrame();
    EXPECT_EQ(Path()->m_AlongStep, 0.0f);
    EXPECT_NEAR(Length3(m_BotItem->m_Position - start), 0.0f, 0.01f);
}

// Two points already make a spline: a bot a unit beside its middle (x 7) is pushed
// straight at it, a quarter of the stick kept at 0.95.
TEST_F(WatchBotPathTest, ATwoPointPathPullsTheBotToItsSpline)
{
    EnterPath(kTwoPoints, {6, 2, 0, 1});
    XWatchBotMode_Path* path = Path();
    ASSERT_EQ(path->m_Spline.GetCount(), 2);
    path->m_State = XWatchBotMode::kStateMove;
    path->m_StickMagnitude = 1.0f;
    path->m_Velocity = {0, 0, 0, 0};
    path->m_SplineParam = 0.5f;
    path->m_AlongStep = 0.0f;
    m_BotItem->m_Position = {7, 2, -1, 1};
    float distance = -1.0f;
    path->Steer(&distance);
    EXPECT_NEAR(path->m_Velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(path->m_Velocity.z, 0.25f * 0.95f, 1e-5f);
    EXPECT_FLOAT_EQ(distance, 0.5f);
}

// From the path mode the remote mode blends the path's velocity into its own over 20
// frames, where the bot is; the exit control of the path mode drops the path and the
// controlling trigger and asks for the companion behind a fade.
TEST_F(WatchBotPathTest, PathToRemoteBlendsAndExitReturnsToTheCompanion)
{
    EnterPath(kAlongX, {7, 2, 0, 1});
    Path()->m_Velocity = {3, 0, 0, 0};
    const KWVector at = m_BotItem->m_Position;
    m_Bot->RequestMode(Bot::MODE_REMOTE, false);
    EXPECT_EQ(Mode(2)->m_BlendFrames, 20u);
    EXPECT_EQ(Mode(2)->m_BlendFromVelocity.x, 3.0f);
    EXPECT_EQ(m_BotItem->m_Position.x, at.x);  // not placed anew

    m_Bot->RequestMode(Bot::MODE_PATH, false);
    m_Controls->Set(kActionFlitterExit, m_Controls->Frame(), 1);
    BotFrame();
    EXPECT_EQ(m_Bot->m_pPath, nullptr);
    EXPECT_EQ(m_Bot->m_pControlTrigger, nullptr);
    EXPECT_EQ(m_Bot->m_RequestedMode, Bot::MODE_COMPANION);
    EXPECT_EQ(m_Bot->m_FadeOnModeChange, 1);
    // The way back to the companion goes through the fade: the path mode holds until the
    // screen is dark.
    BotFrame();
    EXPECT_EQ(m_View->m_FadeMode, XGameView::kFadeOut);
    EXPECT_EQ(m_Bot->m_Mode, Bot::MODE_PATH);
}

// On a path the engine runs only inside a zone that allows boosting; the remote mode
// always runs it.
TEST_F(WatchBotPathTest, ThePathModeRunsTheEngineOnlyWhereBoostingIsAllowed)
{
    XTrigger_Watchbot boostZone, plainZone;
    boostZone.m_Parameters[2] = XTrigger_Watchbot::kAllowsBoost;
    const struct {
        KWTrigger* zone;
        bool engine;
    } cases[] = {{nullptr, false}, {&plainZone, false}, {&boostZone, true}};
    for (const auto& c : cases) {
        m_Player->StartWatchBotControl(nullptr, false);
        ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
        EXPECT_NE(m_Bot->m_Sounds.FindVoice(XWatchBotMode::kEngineSound), nullptr);
        m_Bot->m_pControlTrigger = c.zone;
        m_Bot->SetPath(g_GameItemEnv.m_PathManager.FindPath(kAlongX));
        m_Bot->RequestMode(Bot::MODE_PATH, false);
        ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_PATH);
        EXPECT_EQ(m_Bot->m_Sounds.FindVoice(XWatchBotMode::kEngineSound) != nullptr, c.engine) << c.engine;
        m_Bot->m_pControlTrigger = nullptr;
    }
}

// A velocity handed to the physics adds to its velocity; during a blend (two frames or
// more left) one frame is used up and a frame factor over the frames left of the way
// from the blend's start velocity to the new one is added instead, the whole new one
// once that share reaches 1.
TEST_F(WatchBotHandlerTest, AVelocityBlendAddsItsShareOfTheWay)
{
    XWatchBotMode* mode = Mode(1);
    auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics);
    ASSERT_NE(physics, nullptr);
    const KWVector from = {4, 0, 0, 0}, v = {0, 1, 2, 0};
    const struct {
        uint32_t frames;
        float factor;
        KWVector added;
        uint32_t framesAfter;
    } cases[] = {{0, 1.0f, {0, 1, 2, 0}, 0},        {1, 1.0f, {0, 1, 2, 0}, 1},
                 {5, 1.0f, {3, 0.25f, 0.5f, 0}, 4}, {5, 2.0f, {2, 0.5f, 1, 0}, 4},
                 {2, 1.0f, {0, 1, 2, 0}, 1},        {3, 2.0f, {0, 1, 2, 0}, 2}};
    for (const auto& c : cases) {
        g_FrameRate.frameFactor = c.factor;
        mode->m_BlendFrames = c.frames;
        mode->m_BlendFromVelocity = from;
        physics->m_Velocity = {1, 1, 1, 0};
        mode->ApplyVelocity(v);
        EXPECT_FLOAT_EQ(physics->m_Velocity.x, 1 + c.added.x) << c.frames << " " << c.factor;
        EXPECT_FLOAT_EQ(physics->m_Velocity.y, 1 + c.added.y) << c.frames << " " << c.factor;
        EXPECT_FLOAT_EQ(physics->m_Velocity.z, 1 + c.added.z) << c.frames << " " << c.factor;
        EXPECT_EQ(mode->m_BlendFrames, c.framesAfter) << c.frames << " " << c.factor;
    }
    g_FrameRate.frameFactor = 1.0f;
}

// The trick bag gives each trick the player owns once before it shuffles again, and
// nothing while the player owns none.
TEST_F(WatchBotHandlerTest, TheTrickBagShowsEachOwnedTrickOncePerShuffle)
{
    XWatchBotTrickBag& bag = Mode(1)->m_TrickBag;
    EXPECT_EQ(bag.Pick(), nullptr);
    const int owned[] = {2, 9, 14};
    for (int row : owned) {
        const HashCode item = XWatchBotTrickBag::s_Tricks[row].item;
        AddUpgradeDefinition(m_App.m_UpgradeDefinitions, item, 0);
        m_Player->m_Upgrades.Add(item, 1);
    }
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
        std::set<int> shown;
        for (int i = 0; i < 3; ++i) {
            const XWatchBotTrick* trick = bag.Pick();
            ASSERT_NE(trick, nullptr);
            shown.insert(int(trick - XWatchBotTrickBag::s_Tricks));
        }
        EXPECT_EQ(shown, std::set<int>(std::begin(owned), std::end(owned))) << shuffle;
    }
    // The rows: animation, the item that unlocks it, show distance, ends at the camera.
    const XWatchBotTrick rows[16] = {
        {0x090000A4, 0x4800000E, 1.5f, 0}, {0x090000A5, 0x4800000F, 1.5f, 0}, {0x090000A6, 0x48000010, 1.5f, 0},
        {0x090000A7, 0x48000011, 1.5f, 0}, {0x090000C9, 0x48000012, 1.5f, 0}, {0x090000CA, 0x48000013, 1.5f, 0},
        {0x090000CB, 0x48000014, 1.5f, 0}, {0x090000CC, 0x48000015, 1.5f, 0}, {0x090000CD, 0x48000016, 1.5f, 0},
        {0x090000CE, 0x48000017, 0.4f, 0}, {0x090000CF, 0x48000018, 1.5f, 0}, {0x090000D0, 0x48000019, 1.5f, 0},
        {0x090000D1, 0x4800001A, 1.5f, 0}, {0x090000D2, 0x4800001B, 1.5f, 0}, {0x090000D3, 0x4800001C, 1.5f, 1},
        {0x090000DE, 0x4800001D, 1.5f, 0}};
    for (int row = 0; row < 16; ++row) {
        const XWatchBotTrick& t = XWatchBotTrickBag::s_Tricks[row];
        EXPECT_EQ(t.anim, rows[row].anim) << row;
        EXPECT_EQ(t.item, rows[row].item) << row;
        EXPECT_EQ(t.distance, rows[row].distance) << row;
        EXPECT_EQ(t.atCamera, rows[row].atCamera) << row;
    }
}

namespace {

// The companion's own behaviours: the bot's file carries the three trail definitions and
// the four locators they are stretched between; the camera rests behind the player
// looking at it, settled; a recording sound client holds the music volume; collectables
// (game list 4, kind 44, pickup handlers) with their pickup triggers.
class WatchBotCompanionTest : public WatchBotHandlerTest {
protected:
    static constexpr HashCode kCollectable = 0x47000040, kFullCollectable = 0x47000041;
    static constexpr HashCode kTrailLocators[4] = {0x10000015, 0x10000016, 0x1000001B, 0x1000001C};
    static constexpr float kTrailLocatorAt[4][3] = {{-0.3f, 0, 0}, {0.3f, 0, 0}, {0, 0.2f, -0.3f}, {0, -0.2f, -0.3f}};
    static constexpr KWVector kCameraAt = {5.0f, 3.0f, -6.0f, 1.0f}, kLookAt = {5.0f, 1.0f, 0.0f, 1.0f};

    static std::vector<uint8_t> TrailBotFile()
    {
        GeoFileBuilder b(GameDataSet::kWatchBotFile);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        GeoFileBuilder::SkinSpec skin;
        skin.parents = {0xFFFF};
        for (int n = 0; n < 4; ++n) {
            GeoFileBuilder::SkinLocatorSpec locator;
            locator.hash = kTrailLocators[n];
            locator.chain = {0};
            for (int i = 0; i < 3; ++i) locator.position[i] = kTrailLocatorAt[n][i];
            skin.locators.push_back(locator);
        }
        const HashCode entity = GameDataSet::kWatchBotEntity;
        b.AddEntry(kGeoAnimSkins, entity, b.AddSkin(0, skin));
        b.SetSkinEntry(entity, {entity});
        GeoFileBuilder::AnimSpec spec;
        spec.frameCount = 10;
        spec.frameRate = 60;
        spec.boneCount = 1;
        spec.key = entity;
        const std::vector<uint8_t> keys = EncodeKeyBlock(std::vector<KeyChannel>(9, ConstantChannel(0, 10)), 0, 10);
        b.AddAnimEntry(entity, b.AddAnim(0, spec), b.AddBlob(0, keys, 4), uint32_t(keys.size()));
        b.SetAnimModel(entity, entity);
        constexpr HashCode kHoverList = 0x0A000300;
        b.AddPlayList(0, kHoverList, {{0, 1.0f, {{entity}}}});
        b.AddCommandSet(0, 0x09000002, {{1, {{0x0c000004u, kHoverList}}}});
        b.AddCommandSet(0, GameDataSet::kWatchBotHover, {});
        // The trails' records name the file's first texture.
        b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
        for (int k = 0; k < 3; ++k) {
            GeoFileBuilder::SwooshSpec trail;
            trail.duration = 10.0f;
            trail.locators = {uint32_t(XWatchBotMode::kTrailLocators[k][0]), uint32_t(XWatchBotMode::kTrailLocators[k][1])};
            b.AddSwoosh(XWatchBotMode::kTrails[k], trail);
        }
        return GeoFileSet::Bytes(b);
    }
    void AddRigFiles(std::vector<GeoFileSet::File>& files) override
    {
        for (GeoFileSet::File& f : files)
            if (f.code == GameDataSet::kWatchBotFile) f.bytes = TrailBotFile();
    }
    void SetUp() override
    {
        WatchBotHandlerTest::SetUp();
        m_SavedCamera = g_CameraState;
        m_SavedSound = g_SoundClient;
        SetSoundClient(&m_Sound);
        SetCameraYaw(0.0f);
        g_CameraItem->m_Position = kCameraAt;
        SettleCamera();
        AddPickupDefinition(m_App.m_PickupDefinitions, kCollectable, 0, 10);
        AddPickupDefinition(m_App.m_PickupDefinitions, kFullCollectable, 0, 1);
        m_Player->m_Pickups.SetDefinitions(&m_App.m_PickupDefinitions);
        m_Player->m_Pickups.Add(kFullCollectable, 1);
        m_Companion = static_cast<XWatchBotMode_Companion*>(Mode(1));
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        m_Triggers.clear();
        SetSoundClient(m_SavedSound);
        g_CameraState = m_SavedCamera;
        WatchBotHandlerTest::TearDown();
    }
    void SettleCamera()
    {
        g_CameraState.m_Position = g_CameraState.m_GoalPosition = kCameraAt;
        g_CameraState.m_Target = g_CameraState.m_GoalTarget = kLookAt;
    }
    void Own(HashCode item)
    {
        AddUpgradeDefinition(m_App.m_UpgradeDefinitions, item, 0);
        m_Player->m_Upgrades.Add(item, 1);
    }
    // A collectable at the point: an item of game list 4 of the kind with a pickup handler
    // (another handler when not), owned by a pickup trigger of the class row (none for -1;
    // row 25 is type 44, row 27 type 45).
    XItem* AddCollectable(const KWVector& at, HashCode id = kCollectable, uint8_t kind = 44, int32_t triggerRow = 25,
                          bool disabled = false, bool pickup = true)
    {
        XItem* item = AddItem(0, at);
        item->m_HandlerWords[1] = kind;
        if (pickup) {
            auto* h = static_cast<XItemHandler_Pickup*>(XItemHandler_Pickup::s_Class.Create());
            h->m_PickupId = id;
            h->m_Amount = 1;
            item->SetHandler(h);
        } else {
            item->SetHandler(static_cast<KWItemHandler*>(XItemHandler_Script::s_Class.Create()));
        }
        if (triggerRow >= 0) {
            m_Triggers.push_back(std::make_unique<XTrigger_Pickup>());
            XTrigger_Pickup* trigger = m_Triggers.back().get();
            trigger->m_ClassRow = triggerRow;
            if (disabled) trigger->Disable();
            item->SetOwnerTrigger(trigger);
        }
        SetItemListMask(item, 1u << XWatchBotMode_Companion::kCollectableList);
        return item;
    }
    // The swoosh effects of the bot not marked for removal.
    int LiveTrails() const
    {
        int n = 0;
        for (const XEffect* e = m_Bot->m_Effects.FindEffect(XEffectList::kSwoosh); e;
             e = m_Bot->m_Effects.FindEffect(XEffectList::kSwoosh, e))
            n += !(e->m_Flags & XEffect::kRemove);
        return n;
    }
    KWVector DockPoint() const
    {
        KWVector p = {0, 0, 0, 0};
        EXPECT_TRUE(m_Companion->DockPoint(&p));
        return p;
    }
    // The companion flies to its slot and hovers there.
    void Hover()
    {
        for (int i = 0; i < 600 && m_Companion->GetState() != XWatchBotMode::kStateHover; ++i) BotFrame();
        ASSERT_EQ(m_Companion->GetState(), XWatchBotMode::kStateHover);
    }

    XCameraState m_SavedCamera;
    KWSoundClient* m_SavedSound = nullptr;
    RecordingSoundClient m_Sound;
    std::vector<std::unique_ptr<XTrigger_Pickup>> m_Triggers;
    XWatchBotMode_Companion* m_Companion = nullptr;
};

}  // namespace

// While the shop window is open and the player exists, the bot steers one unit above the
// camera's resting position whatever it was steered to; the squared distance answered
// is to that point.
TEST_F(WatchBotCompanionTest, WhileTheShopIsOpenTheBotWaitsAboveTheCamera)
{
    XHud hud;
    XHudShop shop;
    XItem* const player = g_PlayerItem;
    const struct {
        const char* name;
        bool shopOpen, playerExists;
        float distanceSq, pushX, pushZ;
    } cases[] = {
        // The bot at (5, 4, 0): the target (10, 4, 0) lies 5 along +x; one above the
        // camera is (5, 4, -6), 6 along -z.
        {"shop open", true, true, 36.0f, 0.0f, -0.3f},
        {"shop closed", false, true, 25.0f, 0.3f, 0.0f},
        {"shop open, no player", true, false, 25.0f, 0.3f, 0.0f},
    };
    for (const auto& c : cases) {
        g_Hud = &hud;
        g_pHudShop = c.shopOpen ? &shop : nullptr;
        g_PlayerItem = c.playerExists ? player : nullptr;
        m_Companion->PlaceAt({5, 4, 0, 1});
        m_Companion->m_Velocity = {0, 0, 0, 0};
        const KWVector target = {10, 4, 0, 1};
        const float distanceSq = m_Companion->SteerTo(target, target, 1.0f, 0.3f, true);
        g_PlayerItem = player;
        g_pHudShop = nullptr;
        g_Hud = nullptr;
        EXPECT_NEAR(distanceSq, c.distanceSq, 1e-4f) << c.name;
        EXPECT_NEAR(m_Companion->m_Velocity.x, c.pushX, 1e-5f) << c.name;
        EXPECT_NEAR(m_Companion->m_Velocity.y, 0.0f, 1e-5f) << c.name;
        EXPECT_NEAR(m_Companion->m_Velocity.z, c.pushZ, 1e-5f) << c.name;
    }
}

// The search takes the nearest collectable the player can still take with a clear line
// from the bot: a nearer one is passed over for its kind, its trigger's type or state, its
// handler, a full inventory or a blocked line, and nothing lies beyond 10 units.
TEST_F(WatchBotCompanionTest, FindTargetTakesTheNearestClearCandidate)
{
    m_BotItem->m_Position = {5, 2, 0, 1};
    // A wall across z = -2 (x 3 to 7) hides what lies behind it from the bot.
    AddMeshItem(MeshSpec::QueryQuad({{{3, 0, -2}, {7, 0, -2}, {7, 4, -2}, {3, 4, -2}}}, {0, 0, 1}));
    const KWVector open = {7, 0.5f, 0, 1}, hidden = {5, 0.5f, -3.5f, 1}, far = {5, 0.5f, 4, 1};
    const struct {
        const char* name;
        KWVector at;
        HashCode id;
        uint8_t kind;
        int32_t triggerRow;
        bool disabled, pickup, nearWins;
    } cases[] = {
        {"plain", open, kCollectable, 44, 25, false, true, true},
        {"no trigger", open, kCollectable, 44, -1, false, true, true},
        {"another kind", open, kCollectable, 43, 25, false, true, false},
        {"a trigger of another type", open, kCollectable, 44, 27, false, true, false},
        {"a disabled trigger", open, kCollectable, 44, 25, true, true, false},
        {"another handler", open, kCollectable, 44, 25, false, false, false},
        {"a full inventory", open, kFullCollectable, 44, 25, false, true, false},
        {"a blocked line", hidden, kCollectable, 44, 25, false, true, false},
    };
    for (const auto& c : cases) {
        XItem* nearItem = AddCollectable(c.at, c.id, c.kind, c.triggerRow, c.disabled, c.pickup);
        XItem* farItem = AddCollectable(far);
        EXPECT_TRUE(m_Companion->FindTarget()) << c.name;
        EXPECT_EQ(m_Companion->m_pTarget, c.nearWins ? nearItem : farItem) << c.name;
        SetItemListMask(nearItem, 0);
        SetItemListMask(farItem, 0);
    }
    XItem* beyond = AddCollectable({5, 0.5f, 10.5f, 1});
    EXPECT_FALSE(m_Companion->FindTarget());
    EXPECT_EQ(m_Companion->m_pTarget, nullptr);
    SetItemListMask(beyond, 0);
    // Without a player there is nothing to measure from: no target.
    XItem* reachable = AddCollectable(open);
    XItem* const player = g_PlayerItem;
    g_PlayerItem = nullptr;
    EXPECT_FALSE(m_Companion->FindTarget());
    g_PlayerItem = player;
    EXPECT_EQ(m_Companion->m_pTarget, nullptr);
    SetItemListMask(reachable, 0);
}

// While the player owns the visit item the companion leaves its slot for a collectable
// within reach and flies above it; once the collectable is gone it goes back to the
// player.
TEST_F(WatchBotCompanionTest, TheCompanionVisitsACollectableWhileThePlayerOwnsTheVisitItem)
{
    XItem* collectable = AddCollectable({5, 0.5f, 3, 1});
    Hover();
    for (int i = 0; i < 30; ++i) {
        BotFrame();
        ASSERT_NE(m_Companion->GetState(), XWatchBotMode::kStateVisit) << i;
    }
    Own(XWatchBotMode_Companion::kVisitItem);
    m_Companion->SetState(XWatchBotMode::kStateHover);  // from hovering (the shows have no animations here)
    for (int i = 0; i < 120 && m_Companion->GetState() != XWatchBotMode::kStateVisit; ++i) BotFrame();
    ASSERT_EQ(m_Companion->GetState(), XWatchBotMode::kStateVisit);
    EXPECT_EQ(m_Companion->m_pTarget, collectable);
    for (int i = 0; i < 180; ++i) BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateVisit);
    const KWVector above = collectable->m_Position + KWVector{0, 0.5f, 0, 0};
    EXPECT_LT(Length3(m_BotItem->m_Position - above), 0.5f);
    // A target no longer in the game's item list (not killed, just gone from the level)
    // is given up for the collectable still there.
    XItem gone;
    gone.m_Position = {8, 0.5f, 3, 1};
    m_Companion->m_pTarget = &gone;
    BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateVisit);
    EXPECT_EQ(m_Companion->m_pTarget, collectable);
    collectable->Kill();
    BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateMove);
    EXPECT_EQ(m_Companion->m_pTarget, nullptr);
}

// A trick needs the player owning the trick permission and a camera within 0.1 of its
// reference; a recall needs the companion mode. Refused, neither changes the bot's state.
TEST_F(WatchBotCompanionTest, TricksAndRecallsAreRefusedOutsideTheirConditions)
{
    m_Companion->SetState(XWatchBotMode::kStateMove, true);
    EXPECT_FALSE(m_Bot->StartTrick());  // the permission not owned
    Own(XItemHandler_WatchBot::kTrickItem);
    g_CameraState.m_GoalPosition.y += 1.0f;
    EXPECT_FALSE(m_Bot->StartTrick());  // the camera still moving
    SettleCamera();
    g_PlayerHandler = nullptr;
    EXPECT_FALSE(m_Bot->StartTrick());
    g_PlayerHandler = m_Player;
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateMove);

    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    EXPECT_FALSE(m_Bot->Recall());
    EXPECT_NE(m_Companion->GetState(), XWatchBotMode::kStateCarry);
}

// Recall homes the bot into the player's docking point in 10 frames with its three trails
// stretched between its locators and collisions off; a docking player keeps it at the
// point, else it goes back to following. A blocked way home shows the flash at the point.
TEST_F(WatchBotCompanionTest, RecallHomesInTenFramesWithTrailsAndDocks)
{
    const struct {
        int32_t moveState;
        bool docks;
    } cases[] = {{2, false}, {14, true}, {55, true}};
    for (const auto& c : cases) {
        m_Companion->SetState(XWatchBotMode::kStateMove, true);
        m_Companion->PlaceAt({1, 2, -1, 1});
        m_Player->m_MoveState = c.moveState;
        ASSERT_TRUE(m_Bot->Recall());
        EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateCarry);
        EXPECT_EQ(m_Companion->m_HomingFrames, 10);
        EXPECT_EQ(LiveTrails(), 3) << c.moveState;
        auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics);
        EXPECT_TRUE(physics->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE);
        for (int i = 0; i < 10; ++i) BotFrame();
        EXPECT_EQ(m_Companion->m_HomingFrames, 0);
        // The last step is the physics' move of the next frame.
        Frame(physics);
        EXPECT_LT(Length3(m_BotItem->m_Position - DockPoint()), 0.01f) << c.moveState;
        m_Bot->UpdateActive();
        EXPECT_FALSE(physics->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE);
        EXPECT_EQ(LiveTrails(), 0) << c.moveState;
        if (c.docks) {
            EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateCarry);
            EXPECT_NEAR(Length3(m_BotItem->m_Position - DockPoint()), 0.0f, 1e-4f) << c.moveState;
            EXPECT_EQ(m_BotItem->m_Rotation.y, m_Item->m_Rotation.y);
            EXPECT_EQ(Length3(physics->m_Velocity), 0.0f);
            // Docked, it stays at the point as the player moves.
            m_Item->m_Position.x += 1.0f;
            m_Item->m_WorldValid = 0;
            BotFrame();
            EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateCarry);
            EXPECT_NEAR(Length3(m_BotItem->m_Position - DockPoint()), 0.0f, 1e-4f) << c.moveState;
            m_Item->m_Position.x -= 1.0f;
            m_Item->m_WorldValid = 0;
        } else {
            EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateMove);
        }
    }

    // A wall between the bot and the player: no homing, the flash at the point.
    AddMeshItem(MeshSpec::QueryQuad({{{2.5f, 0, -3}, {2.5f, 0, 3}, {2.5f, 5, 3}, {2.5f, 5, -3}}}, {-1, 0, 0}));
    m_Companion->SetState(XWatchBotMode::kStateMove, true);
    m_Companion->PlaceAt({0, 2, 0, 1});
    m_Player->m_MoveState = 2;
    const int flashes = SpawnedFrom(XWatchBotMode_Companion::kFlashFile);
    ASSERT_TRUE(m_Bot->Recall());
    EXPECT_EQ(m_Companion->m_HomingFrames, 0);
    EXPECT_EQ(LiveTrails(), 0);
    EXPECT_EQ(SpawnedFrom(XWatchBotMode_Companion::kFlashFile), flashes + 1);
    BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateMove);
}

// Every frame each of the bot's trails is stretched between its two locators, each point
// moved back by the offset between the physics position and the item's.
TEST_F(WatchBotCompanionTest, TrailsFollowTheirLocators)
{
    m_Companion->PlaceAt({1, 2, -1, 1});
    ASSERT_TRUE(m_Bot->Recall());
    KWSwooshList* list = m_View->GetSwooshList();
    ASSERT_NE(list, nullptr);
    auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics);
    for (int frame = 0; frame < 3; ++frame) {
        Frame(physics);
        // Where each trail's edges belong this frame, before the update moves the bot on.
        KWVector offset = physics->m_PreviousPosition - m_BotItem->m_Position;
        offset.w = 0.0f;
        std::vector<std::pair<KWSwooshSys*, std::array<KWVector, 2>>> expected;
        for (int32_t i = 0; i < list->GetCount(); ++i) {
            KWSwooshSys* trail = list->GetTrail(i);
            if (trail->m_pItem != m_BotItem) continue;
            const auto* kind =
                std::find(std::begin(XWatchBotMode::kTrails), std::end(XWatchBotMode::kTrails), trail->m_Hash);
            ASSERT_NE(kind, std::end(XWatchBotMode::kTrails));
            const auto k = size_t(kind - std::begin(XWatchBotMode::kTrails));
            std::array<KWVector, 2> at;
            for (uint32_t edge = 0; edge < 2; ++edge) {
                KWLocatorRecord r = {};
                ASSERT_TRUE(m_BotItem->GetLocator(XWatchBotMode::kTrailLocators[k][edge], &r, 0, nullptr));
                at[edge] = r.m_Position - offset;
            }
            expected.push_back({trail, at});
        }
        ASSERT_EQ(expected.size(), 3u);
        m_Bot->UpdateActive();
        for (const auto& [trail, at] : expected)
            for (uint32_t edge = 0; edge < 2; ++edge)
                EXPECT_LT(Length3(*trail->Position(trail->m_RingPos, edge) - at[edge]), 1e-4f)
                    << frame << " " << trail->m_Hash << " " << edge;
    }
}

// The idle shows: a companion hovering still beside the standing player shows in place;
// only after 600 settled frames with the camera settled does it fly to the show point
// before the camera. The stick sends it back to hovering.
TEST_F(WatchBotCompanionTest, IdleShowsInPlaceThenFliesToTheShowPoint)
{
    Hover();
    for (int i = 0; i < 120 && m_Companion->GetState() != XWatchBotMode::kStateIdle; ++i) BotFrame();
    ASSERT_EQ(m_Companion->GetState(), XWatchBotMode::kStateIdle);
    const auto isShow = [](HashCode anim) {
        return std::any_of(std::begin(XWatchBotMode_Companion::s_IdleShows),
                           std::end(XWatchBotMode_Companion::s_IdleShows),
                           [anim](const XWatchBotTrick& row) { return row.anim == anim; });
    };
    BotFrame();
    EXPECT_TRUE(isShow(m_Bot->m_NextAnim) || isShow(m_Bot->m_CurrentAnim));
    const KWVector showPoint = XWatchBotMode::PointBeforeCamera(1.5f);
    const KWVector slot = m_BotItem->m_Position;
    const struct {
        uint32_t settledFrames;
        bool cameraSettled, flies;
    } cases[] = {{599, true, false}, {600, false, false}, {600, true, true}};
    for (const auto& c : cases) {
        m_Companion->PlaceAt(slot);
        m_Companion->m_SettledFrames = c.settledFrames;
        SettleCamera();
        if (!c.cameraSettled) g_CameraState.m_GoalPosition.y += 1.0f;
        for (int i = 0; i < 240; ++i) BotFrame();
        EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateIdle) << c.settledFrames;
        const KWVector goal = c.flies ? showPoint : slot;
        EXPECT_LT(Length3(m_BotItem->m_Position - goal), c.flies ? 0.1f : 0.01f) << c.settledFrames << c.cameraSettled;
    }
    m_Controls->Set(kActionMoveForward, m_Controls->Frame(), 1);
    BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateHover);
    // Either stick axis or a press of one of the controls 1 to 7 ends the show; the camera
    // controls do not.
    const struct {
        int action;
        int32_t after;
    } presses[] = {{kActionMoveLeft, XWatchBotMode::kStateHover},
                   {kActionRanged, XWatchBotMode::kStateHover},
                   {kActionInventory, XWatchBotMode::kStateHover},
                   {kActionCameraAlign, XWatchBotMode::kStateIdle},
                   {kActionCameraLeft, XWatchBotMode::kStateIdle}};
    for (const auto& p : presses) {
        m_Companion->PlaceAt(slot);
        m_Companion->SetState(XWatchBotMode::kStateIdle, true);
        m_Controls->Set(p.action, m_Controls->Frame(), 1);
        BotFrame();
        EXPECT_EQ(m_Companion->GetState(), p.after) << p.action;
    }
}

// Flying to a show point: the push (0.3 straight at the point, here level) is damped by
// 0.95, by 0.475 only within squared distance 0.2 of the point; within squared distance
// 0.5 the bot also slides 3 % of the way there, at exactly 0.5 it does not.
TEST_F(WatchBotCompanionTest, FlyingToAShowPointSlowsDownWithinItsLastStretch)
{
    constexpr float kAcross = 0.375f;
    constexpr float kAlongToPointTwo = 0x1.f30930p-3f;  // 0.375 and it: squared length 0.2f
    ASSERT_EQ(kAcross * kAcross + kAlongToPointTwo * kAlongToPointTwo, 0.2f);
    const struct {
        float x, z;  // the point from the bot
        float speed;
        bool slides;
    } cases[] = {{kAcross, kAlongToPointTwo, 0.3f * 0.95f, true},
                 {kAcross, std::nextafter(kAlongToPointTwo, 0.0f), 0.3f * 0.475f, true},
                 {0.5f, 0.5f, 0.3f * 0.95f, false},
                 {0.25f, 0.5f, 0.3f * 0.95f, true}};
    const KWVector start = {0, 2, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z);
        m_Companion->m_Velocity = {0, 0, 0, 0};
        m_BotItem->m_Position = start;
        const KWVector point = {c.x, 2, c.z, 1};
        m_Companion->FlyToShowPoint(point, point, XWatchBotTrickBag::s_Tricks[0]);
        EXPECT_NEAR(std::hypot(m_Companion->m_Velocity.x, m_Companion->m_Velocity.z), c.speed, 1e-6f);
        EXPECT_NEAR(std::atan2(m_Companion->m_Velocity.x, m_Companion->m_Velocity.z), std::atan2(c.x, c.z), 1e-5f);
        EXPECT_EQ(m_Companion->m_Velocity.y, 0.0f);
        const float share = c.slides ? 0.03f : 0.0f;
        EXPECT_NEAR(m_BotItem->m_Position.x, c.x * share, 1e-6f);
        EXPECT_NEAR(m_BotItem->m_Position.z, c.z * share, 1e-6f);
        EXPECT_EQ(m_BotItem->m_Position.y, 2.0f);
    }
}

// A trick flies the bot to its show point before the camera with the camera's trick view,
// the music at half volume and the environment parameters set; a trick whose row places
// the bot at the camera ends there, and leaving gives the camera, the music and the
// environment back.
TEST_F(WatchBotCompanionTest, ATrickShowsBeforeTheCameraAndEndsThere)
{
    Own(XItemHandler_WatchBot::kTrickItem);
    Own(XWatchBotTrickBag::s_Tricks[14].item);  // shown at 1.5, ends at the camera
    m_Sound.SetMusicVolume(70);
    ASSERT_TRUE(m_Bot->StartTrick());
    ASSERT_EQ(m_Companion->GetState(), XWatchBotMode::kStateCommandAction);
    EXPECT_EQ(m_Companion->m_pTrick, &XWatchBotTrickBag::s_Tricks[14]);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 22);
    EXPECT_EQ(m_Sound.GetMusicVolume(), 35);
    EXPECT_EQ(m_Sound.m_EnvParam2, 1);
    for (int i = 0; i < 240; ++i) BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateCommandAction);
    EXPECT_LT(Length3(m_BotItem->m_Position - XWatchBotMode::PointBeforeCamera(1.5f)), 0.1f);

    PostBotEvent(XWatchBotMode::kEventAnimEnd);
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateMove);
    EXPECT_LT(Length3(m_BotItem->m_Position - (kCameraAt + KWVector{0, 1, 0, 0})), 1e-4f);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 1);
    EXPECT_EQ(m_Sound.GetMusicVolume(), 70);
    EXPECT_EQ(m_Sound.m_EnvParam2, 0);

    // The camera moving away from its goal ends the trick.
    ASSERT_TRUE(m_Bot->StartTrick());
    g_CameraState.m_GoalPosition.y += 1.0f;
    BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateHover);
}

// An item collision while the bot moves sends a hovering, idling or trick-showing
// companion back to its hover, restarted, with a new formation slot; a still bot, or a
// companion in any other state, is left as it was.
TEST_F(WatchBotCompanionTest, AnItemCollisionWhileMovingRestartsTheHover)
{
    using M = XWatchBotMode;
    auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics);
    ASSERT_NE(physics, nullptr);
    const struct {
        int32_t state;
        bool moving;
        int32_t after;
    } cases[] = {
        {M::kStateHover, true, M::kStateHover}, {M::kStateIdle, true, M::kStateHover},
        {M::kStateCommandAction, true, M::kStateHover}, {M::kStateMove, true, M::kStateMove},
        {M::kStateVisit, true, M::kStateVisit}, {M::kStateCarry, true, M::kStateCarry},
        {M::kStateHover, false, M::kStateHover}, {M::kStateIdle, false, M::kStateIdle},
    };
    for (const auto& c : cases) {
        m_Companion->m_State = c.state;
        physics->m_PreviousPosition = m_BotItem->m_Position - KWVector{c.moving ? 0.05f : 0.0f, 0, 0, 0};
        KWRandom next = g_Random;
        const int32_t drawn = int32_t(next.Next() % 8u);
        m_Companion->m_FormationSlot = (drawn + 1) % 8;
        const bool restarts = c.moving && c.after == M::kStateHover;
        m_Bot->OnItemCollision(nullptr);
        EXPECT_EQ(m_Companion->GetState(), c.after) << c.state << " " << c.moving;
        EXPECT_EQ(m_Companion->m_FormationSlot, restarts ? drawn : (drawn + 1) % 8) << c.state << " " << c.moving;
    }
}

// Beside the standing player (horizontally within the square root of 7.25) the companion
// is settled unless a busy animation or the crash plays; further off, or with the player
// not standing (move state 2 or 3), it is not; showing a trick (state 9) it always is.
TEST_F(WatchBotCompanionTest, SettledBesideTheStandingPlayerUnlessABusyOrLostAnimationPlays)
{
    ASSERT_NE(m_Companion->m_pOwner, nullptr);
    using M = XWatchBotMode;
    const struct {
        int32_t state, moveState;
        HashCode playing;
        float dx, dz;  // the bot from the owner, one unit above it
        bool settled;
    } cases[] = {
        {M::kStateMove, 2, 0x09000003, 2.0f, 1.0f, true},   {M::kStateMove, 2, 0x09000071, 2.0f, 1.0f, false},
        {M::kStateMove, 2, 0x09000072, 2.0f, 1.0f, false},  {M::kStateMove, 2, 0x090000A8, 2.0f, 1.0f, false},
        {M::kStateMove, 3, 0x09000003, 2.0f, 1.0f, true},   {M::kStateMove, 4, 0x09000003, 2.0f, 1.0f, false},
        {M::kStateMove, 2, 0x09000003, 2.5f, 1.0f, false},  {M::kStateMove, 2, 0x09000003, 2.0f, 2.0f, false},
        {M::kStateHover, 2, 0x09000003, 1.0f, 2.5f, false}, {M::kStateCommandAction, 4, 0x090000A8, 9.0f, 9.0f, true},
    };
    for (const auto& c : cases) {
        g_PlayerHandler->m_MoveState = c.moveState;
        m_BotItem->m_Position = m_Companion->m_pOwner->m_Position + KWVector{c.dx, 1.0f, c.dz, 0.0f};
        m_Companion->m_State = c.state;
        m_Bot->m_CurrentAnim = c.playing;
        EXPECT_EQ(m_Companion->IsSettled(), c.settled)
            << c.state << " " << c.moveState << " " << std::hex << c.playing << std::dec << " " << c.dx << " " << c.dz;
    }
}

// The remote mode's boost draws the first two trails; dropping the boost removes them.
TEST_F(WatchBotCompanionTest, TheRemoteBoostDrawsTwoTrails)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, Bot::MODE_REMOTE);
    m_Controls->Set(kActionFlitterBoost, m_Controls->Frame(), 2);
    BotFrame();
    ASSERT_EQ(Mode(2)->GetState(), XWatchBotMode::kStateBoost);
    EXPECT_EQ(LiveTrails(), 2);
    BotFrame();
    BotFrame();
    EXPECT_NE(Mode(2)->GetState(), XWatchBotMode::kStateBoost);
    EXPECT_EQ(LiveTrails(), 0);
}

// A trick whose show point the bot cannot see is dropped: the companion goes back to
// hovering and the music comes back.
TEST_F(WatchBotCompanionTest, ATrickWithoutAClearShowPointIsDropped)
{
    Own(XItemHandler_WatchBot::kTrickItem);
    Own(XWatchBotTrickBag::s_Tricks[14].item);
    m_Sound.SetMusicVolume(70);
    // A wall across z = -2.5 between the bot beside the player and the show point.
    AddMeshItem(MeshSpec::QueryQuad({{{2, 0, -2.5f}, {8, 0, -2.5f}, {8, 5, -2.5f}, {2, 5, -2.5f}}}, {0, 0, 1}));
    m_Companion->PlaceAt({5, 2, 0, 1});
    ASSERT_TRUE(m_Bot->StartTrick());
    EXPECT_EQ(m_Companion->m_pTrick, nullptr);
    BotFrame();
    EXPECT_EQ(m_Companion->GetState(), XWatchBotMode::kStateHover);
    EXPECT_EQ(m_Sound.GetMusicVolume(), 70);
}

// In the item list the bot follows the player, which probes its ground every other frame:
// the bot probes on the frames between, so exactly one of the two probes each frame.
// Without a player the bot probes every frame.
TEST_F(WatchBotHandlerTest, TheBotProbesItsGroundOnThePlayersOffFrames)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    ASSERT_NE(env, nullptr);
    constexpr int32_t kNotProbed = 0x7777;
    bool botProbedLast = false;
    for (int frame = 0; frame < 6; ++frame) {
        m_Player->m_GroundSurface = m_Bot->m_GroundSurface = kNotProbed;
        env->UpdateItems();
        const bool player = m_Player->m_GroundSurface != kNotProbed, bot = m_Bot->m_GroundSurface != kNotProbed;
        EXPECT_NE(player, bot) << frame;
        if (frame > 0) {
            EXPECT_NE(bot, botProbedLast) << frame;
        }
        botProbedLast = bot;
    }
    XItemHandler_Player* const player = g_PlayerHandler;
    g_PlayerHandler = nullptr;
    // The bot lights itself from the floor but leaves the view's shadow source alone.
    ASSERT_EQ(XGameView::GetCurrent(), m_View.get());
    for (int frame = 0; frame < 2; ++frame) {
        m_Bot->m_GroundSurface = kNotProbed;
        m_View->m_LightValid = 1;
        m_View->m_LightPoint = {9, 9, 9, 0};
        m_Bot->UpdateActive();
        EXPECT_NE(m_Bot->m_GroundSurface, kNotProbed) << frame;
        EXPECT_EQ(m_View->m_LightValid, 1) << frame;
        EXPECT_EQ(m_View->m_LightPoint.x, 9.0f) << frame;
    }
    g_PlayerHandler = player;
}

// Homing: the first five frames move the bot in the update itself; the last five hand the
// step, as a velocity of step x 60, to the physics, which moves the bot on its next step,
// by twice the step at a frame factor of 2.
TEST_F(WatchBotCompanionTest, TheLastFiveHomingFramesMoveThroughThePhysics)
{
    // The frame rate is given back however the test ends.
    struct HomingRateBack {
        KWFrameRate saved = g_FrameRate;
        ~HomingRateBack() { g_FrameRate = saved; }
    } rateBack;
    for (const float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        m_Companion->SetState(XWatchBotMode::kStateMove, true);
        m_Companion->PlaceAt({1, 2, -1, 1});
        m_Player->m_MoveState = 2;
        ASSERT_TRUE(m_Bot->Recall());
        ASSERT_EQ(m_Companion->m_HomingFrames, 10);
        auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics);
        KWVector handedOn = {0, 0, 0, 0};  // the step the physics moves the bot by next
        for (int left = 10; left >= 0; --left) {
            const KWVector start = m_BotItem->m_Position;
            Frame(physics);
            EXPECT_LT(Length3(m_BotItem->m_Position - start - handedOn * factor), 1e-4f) << factor << " " << left;
            if (left == 0) break;
            const KWVector before = m_BotItem->m_Position;
            KWVector step = (DockPoint() - before) * (1.0f / float(left));
            step.w = 0.0f;
            m_Bot->UpdateActive();
            const bool byVelocity = left < 6;
            handedOn = byVelocity ? step : KWVector{0, 0, 0, 0};
            const KWVector moved = m_BotItem->m_Position - before;
            EXPECT_LT(Length3(moved - (byVelocity ? KWVector{0, 0, 0, 0} : step)), 1e-4f) << factor << " " << left;
            EXPECT_LT(Length3(physics->m_Velocity - handedOn * 60.0f), 1e-3f) << factor << " " << left;
        }
    }
}

// A visit goes on while the owner is within 10 units of the bot and the collectable has a
// clear line to the player, steering to half a unit above the collectable; a blocked line
// or a player further off sends the bot back to following.
TEST_F(WatchBotCompanionTest, AVisitEndsWhenTheCollectableLosesSightOfThePlayer)
{
    XItem* collectable = AddCollectable({5, 0.5f, 3, 1});
    Own(XWatchBotMode_Companion::kVisitItem);
    const KWVector owner = m_Item->m_Position;
    const struct {
        const char* name;
        KWVector botAt;
        bool wall, visits;
    } cases[] = {
        {"near, clear", {5, 1.5f, 3, 1}, false, true},
        {"10 units off", {owner.x + 10.0f, 1.5f, owner.z, 1}, false, true},
        {"10.05 units off", {owner.x + 10.05f, 1.5f, owner.z, 1}, false, false},
        {"a wall between the collectable and the player", {5, 1.5f, 3, 1}, true, false},
    };
    for (const auto& c : cases) {
        // Across z = 1.5, between the collectable (z 3) and the player (z 0).
        if (c.wall) AddMeshItem(MeshSpec::QueryQuad({{{3, 0, 1.5f}, {7, 0, 1.5f}, {7, 4, 1.5f}, {3, 4, 1.5f}}}, {0, 0, 1}));
        m_Companion->m_pTarget = collectable;
        m_Companion->SetState(XWatchBotMode::kStateVisit, true);
        m_Companion->PlaceAt(c.botAt);
        m_Companion->m_Velocity = {0, 0, 0, 0};
        m_Bot->UpdateActive();
        EXPECT_EQ(m_Companion->GetState(), c.visits ? XWatchBotMode::kStateVisit : XWatchBotMode::kStateMove) << c.name;
        EXPECT_EQ(m_Companion->m_pTarget, collectable) << c.name;
        if (c.botAt.x == 5.0f && c.visits) {
            // Half a unit straight above the point it visits: pushed down by 0.6, damped by
            // 0.95.
            EXPECT_NEAR(m_Companion->m_Velocity.y, -0.6f * 0.95f, 1e-5f) << c.name;
            EXPECT_EQ(m_Companion->m_Velocity.x, 0.0f) << c.name;
            EXPECT_EQ(m_Companion->m_Velocity.z, 0.0f) << c.name;
        }
    }
}
