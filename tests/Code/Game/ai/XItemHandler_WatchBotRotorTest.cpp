// The watch-bot's rotor, tint, fall check and attack on the player's rig: set-up makes the
// rotor playing its script at its marker (loose without one), the script running at the
// rotor's speed; each mode's update turns it (the remote modes by their spin, with the
// hum's pitch); the tint counter tints the bot red and fades it out; with the height check
// on a bot below the limit is lost; an attack event starts the handler's hit test, which
// the boost state runs.
#include "Code/Game/ai/XItemHandler_WatchBot.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/WatchBotRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace TestSupport;
using RotorBot = XItemHandler_WatchBot;

class WatchBotRotorTest : public WatchBotRig {
protected:
    // A watch-bot file whose model has no marker bones.
    static constexpr HashCode kBareBotFile = 0x0100071E;

    void AddRigFiles(std::vector<GeoFileSet::File>& files) override
    {
        GeoFileBuilder b(kBareBotFile);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        GameDataSet::AddWatchBotModel(b, false);
        files.push_back({kBareBotFile, GeoFileSet::Bytes(b)});
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        ReleaseGeoFileByHash(kBareBotFile, true);
        WatchBotRig::TearDown();
    }
    float RotorYaw() const { return m_Bot->m_pRotorAnimator->m_Rotation.y; }
};

}  // namespace

// The rotor is a second animator of the bot (the body stays the first), visible and
// fresh, playing its script on layer 0 and taking up to six controllers on each layer;
// it hangs on the rotor's marker bone, and on a model without that marker it is made
// all the same but left loose.
TEST_F(WatchBotRotorTest, SetUpMakesTheRotorAtItsMarkerAndLeavesItLooseWithoutOne)
{
    KWGeoFile* bare = LoadGeoFile(kBareBotFile, false, 0);
    ASSERT_NE(bare, nullptr);
    XItem* looseItem = XGameItemEnv::CreateItem(bare, int32_t(GameDataSet::kWatchBotEntity), &RotorBot::s_Class);
    ASSERT_NE(looseItem, nullptr);
    const struct {
        XItem* item;
        bool attached;
    } cases[] = {{m_BotItem, true}, {looseItem, false}};
    for (const auto& c : cases) {
        auto* bot = static_cast<RotorBot*>(c.item->m_pHandler);
        KWItemAnimator_Anim* rotor = bot->m_pRotorAnimator;
        ASSERT_NE(rotor, nullptr) << c.attached;
        EXPECT_EQ(bot->GetAnimAnimator(), c.item->GetFirstAnimator()) << c.attached;
        EXPECT_EQ(c.item->GetFirstAnimator()->GetNextAnimator(), rotor) << c.attached;
        EXPECT_EQ(rotor->m_Flags & 0xF, RotorBot::kRotorFlags) << c.attached;
        ASSERT_NE(rotor->GetLayerController(0), nullptr) << c.attached;
        EXPECT_EQ(rotor->GetLayerController(0)->m_Resource.m_Code, RotorBot::kRotorScript) << c.attached;
        for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(rotor->m_Layers[layer].m_MaxControllers, 6) << layer;
        KWSkinBone* bone = bot->GetAnimAnimator()->m_pSkeleton->FindBone(RotorBot::kRotorLocator, 0);
        if (c.attached) {
            ASSERT_NE(bone, nullptr);
            EXPECT_EQ(rotor->m_pExternalMatrix, bone->m_pMatrix);
        } else {
            EXPECT_EQ(bone, nullptr);
            EXPECT_EQ(rotor->m_pExternalMatrix, nullptr);
        }
    }
}

// Each update turns the rotor about its vertical axis: the companion by a tenth of a
// half turn; the remote and path modes by their spin (4; while climbing a tenth of the
// way on to 10)
// times pi / 60, with the hum's pitch at (spin - 6) x 750.
TEST_F(WatchBotRotorTest, EachModeTurnsTheRotorAtItsOwnRate)
{
    const struct {
        int32_t mode;
        int action;  // held during the frame, -1 none
        float spin;  // 0: the companion's fixed step
    } cases[] = {{RotorBot::MODE_COMPANION, -1, 0.0f},
                 {RotorBot::MODE_REMOTE, -1, 4.0f},
                 {RotorBot::MODE_REMOTE, kActionFlitterUp, 4.6f},
                 {RotorBot::MODE_PATH, -1, 4.0f}};
    for (const auto& c : cases) {
        m_Bot->RequestMode(c.mode, false);
        ASSERT_EQ(m_Bot->m_Mode, c.mode);
        m_Bot->GetCurrentModeObject()->m_RotorSpin = 4.0f;
        if (c.action >= 0) m_Controls->Set(c.action, m_Controls->Frame(), 1);
        const float before = RotorYaw();
        BotFrame();
        const float step = c.spin == 0.0f ? XWatchBotMode::kRotorStep : c.spin * 3.1415927f / 60.0f;
        EXPECT_NEAR(WrapAngle(RotorYaw() - before), step, 1e-4f) << c.mode << " " << c.action;
        if (c.spin != 0.0f) { EXPECT_NEAR(m_Bot->m_HumPitch, (c.spin - 6.0f) * 750.0f, 2) << c.mode << " " << c.action; }
    }
}

// The tint counter counts down each update; the bot is tinted red, fully while more than
// a second is left, then its green and blue come back with the last 60 frames; an
// empty counter leaves the colour alone.
TEST_F(WatchBotRotorTest, TheTintFadesFromRedOverItsLastSecond)
{
    XWatchBotMode* mode = m_Bot->GetCurrentModeObject();
    KWRenderState& state = m_BotItem->m_RenderState;
    const struct {
        int32_t counter;
        float greenBlue;
    } cases[] = {{90, 0.0f}, {61, 0.0f}, {31, 0.5f}, {1, 1.0f}};
    for (const auto& c : cases) {
        mode->m_TintCounter = c.counter;
        state.colour[1] = -1.0f;
        BotFrame();
        EXPECT_EQ(mode->m_TintCounter, c.counter - 1);
        EXPECT_TRUE(state.flags & XItemHandler::RENDER_CUSTOM_LIT);
        EXPECT_FLOAT_EQ(state.colour[0], 1.0f) << c.counter;
        EXPECT_NEAR(state.colour[1], c.greenBlue, 1e-5f) << c.counter;
        EXPECT_NEAR(state.colour[2], c.greenBlue, 1e-5f) << c.counter;
        EXPECT_FLOAT_EQ(state.colour[3], 1.0f) << c.counter;
    }
    state.colour[1] = -1.0f;
    BotFrame();
    EXPECT_EQ(mode->m_TintCounter, 0);
    EXPECT_EQ(state.colour[1], -1.0f);
}

// With the height check on, a bot whose height less 0.25 lies below the limit is lost
// (state 7); at the limit plus 0.25 it is not, and with the check off nothing happens.
TEST_F(WatchBotRotorTest, ABotBelowTheHeightLimitIsLostWhileTheCheckIsOn)
{
    const struct {
        uint8_t check;
        float height;  // of the bot above the limit
        bool lost;
    } cases[] = {{1, 0.2f, true}, {1, 0.3f, false}, {0, -2.0f, false}};
    for (const auto& c : cases) {
        XWatchBotMode* mode = m_Bot->GetCurrentModeObject();
        mode->SetState(XWatchBotMode::kStateMove, true);
        m_Bot->m_HeightLimitCheck = c.check;
        m_Bot->m_HeightLimit = 3.0f;
        m_BotItem->m_Position.y = 3.0f + c.height;
        mode->Update();
        EXPECT_EQ(mode->GetState() == XWatchBotMode::kStateLost, c.lost) << int(c.check) << " " << c.height;
    }
}

// An attack event starts the handler's hit test at the marker it names, the bot the
// attacker; the remote mode's boost runs the test every frame (its lifetime runs down),
// its plain flight does not.
TEST_F(WatchBotRotorTest, AnAttackEventStartsTheHitTestThatTheBoostRuns)
{
    m_Player->StartWatchBotControl(nullptr, false);
    ASSERT_EQ(m_Bot->m_Mode, RotorBot::MODE_REMOTE);
    EventRecord record(XWatchBotMode::kEventAttack, {GameDataSet::kWatchBotRamMarker, 0, 0, 0});
    record.bytes[6] = 30;  // the attack's length in script frames
    const uint16_t sequence = XAttackHitTest::s_Sequence;
    m_Bot->PostEvent(reinterpret_cast<uintptr_t>(record.bytes.data()), 0);
    XAttackHitTest& test = m_Bot->m_AttackTest;
    EXPECT_EQ(test.m_Marker, GameDataSet::kWatchBotRamMarker);
    EXPECT_EQ(test.m_pAttacker, m_BotItem);
    EXPECT_EQ(test.m_Sequence, sequence);
    EXPECT_FLOAT_EQ(test.m_Lifetime, 60.0f);

    BotFrame();
    EXPECT_NE(m_Bot->GetCurrentModeObject()->GetState(), XWatchBotMode::kStateBoost);
    EXPECT_FLOAT_EQ(test.m_Lifetime, 60.0f);
    m_Controls->Set(kActionFlitterBoost, m_Controls->Frame(), 3);
    for (int i = 0; i < 3; ++i) BotFrame();
    EXPECT_EQ(m_Bot->GetCurrentModeObject()->GetState(), XWatchBotMode::kStateBoost);
    EXPECT_LT(test.m_Lifetime, 60.0f);
}

// The rotor's speed closes 15 % of the gap to its target each frame: 1 + v (v the vertical
// velocity x 0.3 for the companion, x 0.25 otherwise, within -1..1), halved about 1 for
// the remote mode, 0.8 while the companion flies back into the player; the companion
// pitches its hum by v x 3000. The rotor's script plays at that speed.
TEST_F(WatchBotRotorTest, TheRotorSpeedClosesOnItsTargetByFifteenPercent)
{
    const struct {
        int32_t mode, state;
        float vy, speed;
        int32_t pitch;
    } cases[] = {
        {RotorBot::MODE_COMPANION, XWatchBotMode::kStateMove, 2.0f, 1.09f, 1800},
        {RotorBot::MODE_COMPANION, XWatchBotMode::kStateMove, 10.0f, 1.15f, 3000},
        {RotorBot::MODE_COMPANION, XWatchBotMode::kStateMove, -10.0f, 0.85f, -3000},
        {RotorBot::MODE_COMPANION, XWatchBotMode::kStateCarry, 2.0f, 0.97f, 1800},
        {RotorBot::MODE_REMOTE, XWatchBotMode::kStateMove, 2.0f, 1.0375f, 7},
        {RotorBot::MODE_REMOTE, XWatchBotMode::kStateMove, -10.0f, 0.925f, 7},
        {RotorBot::MODE_PATH, XWatchBotMode::kStateMove, 2.0f, 1.075f, 7},
    };
    KWItemCtrl* played = m_Bot->m_pRotorAnimator->GetLayerController(0);
    ASSERT_NE(played, nullptr);
    for (const auto& c : cases) {
        XWatchBotMode* mode = m_Bot->GetModeObject(c.mode);
        ASSERT_NE(mode, nullptr);
        m_Bot->m_Mode = c.mode;
        mode->SetState(c.state, true);
        mode->m_Velocity = {0.0f, c.vy, 0.0f, 0.0f};
        m_Bot->m_RotorSpeed = 1.0f;
        m_Bot->m_HumPitch = 7;
        m_Bot->UpdateRotorSpeed(mode);
        EXPECT_NEAR(m_Bot->m_RotorSpeed, c.speed, 1e-5f) << c.mode << " " << c.state << " " << c.vy;
        EXPECT_NEAR(played->GetSpeed(), c.speed, 1e-5f) << c.mode << " " << c.state << " " << c.vy;
        EXPECT_EQ(m_Bot->m_HumPitch, c.pitch) << c.mode << " " << c.state << " " << c.vy;
    }
}

// The rotor's script runs with the bot's own update: after the fresh rotor's first frame,
// each frame moves it on in proportion to the rotor's speed (ramping up here from a slow
// start), and it loops rather than ending.
TEST_F(WatchBotRotorTest, TheRotorScriptRunsAtTheRotorSpeedAndLoops)
{
    KWItemAnimator_Anim* rotor = m_Bot->m_pRotorAnimator;
    ASSERT_NE(rotor, nullptr);
    KWItemCtrl* played = rotor->GetLayerController(0);
    ASSERT_NE(played, nullptr);
    ASSERT_TRUE(played->GetClass()->IsKindOf(&KWItemCtrl_AnimScript::s_Class));
    auto* script = static_cast<KWItemCtrl_AnimScript*>(played);
    ASSERT_TRUE(m_BotItem->m_Flags & KWPlacementItem::FLAG_ACTIVE);
    m_Bot->m_RotorSpeed = 0.2f;
    bool wrapped = false;
    float perSpeed = 0.0f, slowest = 10.0f, fastest = 0.0f;
    for (int frame = 0; frame < 90; ++frame) {
        const float before = script->m_ScriptPosition;
        if (auto* physics = static_cast<XItemPhysics*>(m_BotItem->m_pPhysics)) Frame(physics);
        m_BotItem->UpdateItem();
        m_Controls->Step();
        float moved = script->m_ScriptPosition - before;
        if (moved < 0.0f) {
            moved += 1.0f;
            wrapped = true;
        }
        // Fresh from the set-up, the script holds its first frame.
        if (frame == 0) {
            EXPECT_EQ(moved, 0.0f);
            continue;
        }
        ASSERT_GT(moved, 0.0f) << frame;
        slowest = std::min(slowest, script->GetSpeed());
        fastest = std::max(fastest, script->GetSpeed());
        const float rate = moved / script->GetSpeed();
        if (frame == 1) perSpeed = rate;
        EXPECT_NEAR(rate, perSpeed, 1e-4f) << frame;
    }
    EXPECT_GT(fastest - slowest, 0.5f);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(rotor->GetLayerController(0), played);
    EXPECT_FALSE(played->IsFinished());
}
