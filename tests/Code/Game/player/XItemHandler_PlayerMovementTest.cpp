// The player's ground movement (stick, standing, idle fidgets, running, ice, footsteps)
// and its jumps, falls and landings.
#include "Code/Game/player/XItemHandler_Player.h"

#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XWeapon.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/FootPrintItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

constexpr float kMovePi = 3.14159265f;

// A player whose slide start and fan catch (later work) say that they ran.
class PlayerMoveProbe : public XItemHandler_Player {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create()
    {
        void* mem = MemAlloc(sizeof(PlayerMoveProbe));
        return mem ? new (mem) PlayerMoveProbe() : nullptr;
    }
    static const KWClassRecord s_Class;
    void StartSlide() override { ++slides; }
    bool CatchFan() override { return ++fanCatches, false; }
    int slides = 0, fanCatches = 0;
};
const KWClassRecord PlayerMoveProbe::s_Class = {&XItemHandler_Player::s_Class, "PlayerMoveProbe",
                                                int32_t(sizeof(PlayerMoveProbe)), &PlayerMoveProbe::Create, nullptr};

class PlayerMovementTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        ASSERT_NE(MakePlayer(kStart, &PlayerMoveProbe::s_Class), nullptr);
        m_Probe = static_cast<PlayerMoveProbe*>(m_Player);
    }
    void TearDown() override
    {
        PlayerRig::TearDown();
    }
    // The stick of this frame as analog values (side: right positive, forward: up).
    void Stick(float side, float forward)
    {
        m_Controls->analog[kActionMoveRight] = side > 0 ? side : 0.0f;
        m_Controls->analog[kActionMoveLeft] = side < 0 ? -side : 0.0f;
        m_Controls->analog[kActionMoveForward] = forward > 0 ? forward : 0.0f;
        m_Controls->analog[kActionMoveBackward] = forward < 0 ? -forward : 0.0f;
    }
    // The player as if it had held the stick at the magnitude and heading last frame.
    void Steer(float magnitude, float heading)
    {
        m_Player->m_StickMagnitude = magnitude;
        m_Player->m_StickHeading = heading;
        m_Player->m_Speed = magnitude;
    }
    float Heading() const { return m_Item->m_Rotation.y; }
    void SetHeading(float h) { m_Item->SetRotation({0, h, 0, 0}); }
    // The shadow query's floor hit at the height.
    void FloorHitAt(float height)
    {
        m_Player->m_ShadowQuery.m_ResultFlags |= 0x01;
        m_Player->m_ShadowQuery.m_Results[0].m_Height = height;
    }
    // The player put back on the floor, standing, with fresh air and move values.
    void Restart(const KWVector& at = kStart)
    {
        m_Item->SetPosition(at);
        m_Physics->m_PreviousPosition = at;
        m_Physics->m_FallSpeed = 0.0f;
        m_Physics->m_Flags2 = 0;
        m_Player->m_MoveState = 2;
        m_Player->m_MoveFlags = 0;
        m_Player->m_AirTime = 0.0f;
        m_Controls->pressed.clear();
    }
    static float TakeOffSpeed(float height) { return std::sqrt(2.0f * height * 25.0f) * (1.0f + 1.0f / 60.0f); }
    PlayerMoveProbe* m_Probe = nullptr;
};

}  // namespace

// ----- Stick and standing -----

TEST_F(PlayerMovementTest, TheStickGivesAHeadingRelativeToTheCameraAndAMagnitudeUpToOne)
{
    struct Case {
        float yaw, side, forward;
        int32_t confusion;
        float heading, magnitude;
    };
    const Case cases[] = {
        {0.7f, 0.0f, 1.0f, 0, 0.7f, 1.0f},                  // forward: the camera's yaw
        {0.7f, 1.0f, 0.0f, 0, 0.7f + kMovePi / 2, 1.0f},    // right adds a quarter turn
        {0.0f, 0.8f, 0.8f, 0, kMovePi / 4, 1.0f},           // (0.8, 0.8) is limited to 1.0
        {0.0f, 0.3f, 0.4f, 0, std::atan2(0.3f, 0.4f), 0.5f},
        {0.0f, 1.0f, 0.0f, 50, -kMovePi / 2, 1.0f},         // confused: right turns left
        {0.0f, 0.0f, -1.0f, 50, 0.0f, 1.0f},                // confused: back goes forward
    };
    for (const Case& c : cases) {
        SetCameraYaw(c.yaw);
        Steer(1.0f, 99.0f);
        m_Player->m_ConfusionTimer = c.confusion;
        Stick(c.side, c.forward);
        ASSERT_TRUE(m_Player->ReadMoveStick());
        EXPECT_NEAR(m_Player->m_StickHeading, c.heading, 1e-5f) << c.side << "," << c.forward << "," << c.confusion;
        EXPECT_NEAR(m_Player->m_StickMagnitude, c.magnitude, 1e-5f) << c.side << "," << c.forward;
    }
}

TEST_F(PlayerMovementTest, ANewDeflectionKeepsTheLastHeadingForOneFrame)
{
    SetCameraYaw(0.0f);
    Steer(0.0f, 0.3f);
    Stick(1.0f, 0.0f);
    ASSERT_TRUE(m_Player->ReadMoveStick());
    EXPECT_EQ(m_Player->m_StickHeading, 0.3f);
    EXPECT_EQ(m_Player->m_StickMagnitude, 1.0f);
    ASSERT_TRUE(m_Player->ReadMoveStick());
    EXPECT_NEAR(m_Player->m_StickHeading, kMovePi / 2, 1e-5f);
}

TEST_F(PlayerMovementTest, TheSpeedRisesSlowlyAndFallsQuickly)
{
    Steer(1.0f, 0.0f);
    Stick(0.0f, 0.0f);
    std::vector<float> falling;
    for (int f = 0; f < 10; ++f) {
        m_Player->ReadMoveStick();
        falling.push_back(m_Player->m_Speed);
    }
    EXPECT_NEAR(falling[0], 0.8f, 1e-6f);
    EXPECT_GT(falling[8], 0.11f);
    EXPECT_LT(falling[9], 0.11f);
    Steer(0.0f, 0.0f);
    Stick(0.0f, 1.0f);
    int frames = 0;
    while (m_Player->m_Speed <= 0.5f && frames < 100) {
        m_Player->ReadMoveStick();
        ++frames;
    }
    EXPECT_EQ(frames, 14);
}

TEST_F(PlayerMovementTest, HoldingTheStickRunsAndReleasingItStands)
{
    SetCameraYaw(0.0f);
    Stick(0.0f, 1.0f);
    for (int f = 0; f < 30; ++f) ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_MoveState, 4);
    EXPECT_EQ(m_Player->m_NextAnim == 0x09000003 || m_Player->m_CurrentAnim == 0x09000003, true);
    EXPECT_NEAR(Heading(), 0.0f, 1e-4f);
    Stick(0.0f, 0.0f);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_MoveState, 2);
}

TEST_F(PlayerMovementTest, RunningTurnsAtMostFifteenDegreesAFrameUnit)
{
    for (uint32_t rate : {60u, 30u}) {
        SetFrameRate(rate);
        const float factor = 60.0f / float(rate);
        struct Case {
            float stickHeading, magnitude, turn;
        };
        for (const Case& c : {Case{2.0f, 1.0f, 0.2617994f * factor}, Case{-2.0f, 1.0f, -0.2617994f * factor},
                              Case{0.1f, 0.5f, 0.05f}}) {
            SetHeading(0.0f);
            m_Player->m_MoveState = 4;
            Steer(c.magnitude, c.stickHeading);
            m_Player->UpdateRunning();
            EXPECT_NEAR(Heading(), c.turn, 1e-5f) << rate << " " << c.stickHeading;
            EXPECT_EQ(m_Player->m_MoveState, 4);
        }
    }
}

// A running player punches or slides on its button unless dazed; either ends the run's
// frame, so the punch keeps its own animation and the heading is not turned.
TEST_F(PlayerMovementTest, RunningPunchesOrSlidesUnlessDazed)
{
    constexpr HashCode kPunch = 0x09000084, kRun = 0x09000003, kDazedRun = 0x090000D6;
    const struct {
        int button;
        int32_t dazed;
        uint8_t state;
        int slides;
        HashCode anim;
    } cases[] = {
        {kActionPunch, 0, 27, 0, kPunch},
        {kActionSlide, 0, 4, 1, 0},  // the slide's start (the probe's) sets nothing else
        {kActionPunch, 30, 4, 0, kDazedRun},
        {kActionSlide, 30, 4, 0, kDazedRun},
        {-1, 0, 4, 0, kRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " dazed " << c.dazed);
        SetHeading(0.0f);
        m_Player->m_MoveState = 4;
        m_Player->m_DazedTimer = c.dazed;
        m_Player->m_NextAnim = 0;
        m_Probe->slides = 0;
        m_Controls->pressed.clear();
        if (c.button >= 0) m_Controls->pressed.insert(c.button);
        Steer(1.0f, 1.0f);
        m_Player->UpdateRunning();
        EXPECT_EQ(m_Player->m_MoveState, c.state);
        EXPECT_EQ(m_Probe->slides, c.slides);
        EXPECT_EQ(m_Player->m_NextAnim, c.anim);
        // Only the frame that stays a run turns toward the stick.
        EXPECT_EQ(Heading() != 0.0f, c.anim == kRun || c.anim == kDazedRun);
    }
}

TEST_F(PlayerMovementTest, TheFidgetStartsOnThe202ndStillFrame)
{
    for (int f = 1; f <= 201; ++f) {
        ASSERT_TRUE(Frame());
        ASSERT_EQ(m_Player->m_MoveState, 2) << f;
    }
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_MoveState, 3);
    const HashCode fidget = m_Player->m_NextAnim;
    EXPECT_TRUE(fidget >= 0x09000045 && fidget <= 0x09000048) << std::hex << fidget;  // the default set
    EXPECT_EQ(m_Player->m_LastIdleAnim, int32_t(fidget));
    EXPECT_EQ(m_Player->m_Counters[0], 0);
    PostAnimEvent(0x16000001);  // the fidget's end
    EXPECT_EQ(m_Player->m_MoveState, 2);
}

TEST_F(PlayerMovementTest, FidgetSetsFollowTheIdleFlagsAndNeverRepeat)
{
    // Draws one fidget for a standing player past its still frames; 0 when none plays.
    const auto draw = [this](uint8_t idleFlags, float idleWeight, bool young) -> HashCode {
        m_Player->m_MoveState = 2;
        m_Player->m_Counters[0] = 201;
        m_Player->m_IdleFlags = idleFlags;
        m_Player->m_IdleWeight = idleWeight;
        m_Player->m_Young = young;
        m_Player->m_NextAnim = 0;
        m_Player->PlayIdleFidget();
        return m_Player->m_MoveState == 3 ? m_Player->m_NextAnim : 0;
    };
    const auto in = [](HashCode a, HashCode first, HashCode last) { return a >= first && a <= last; };
    EXPECT_EQ(draw(0x08, 0, false), 0x0900004Cu);  // slippery ground met
    EXPECT_EQ(m_Player->m_IdleFlags & 0x08, 0);
    EXPECT_EQ(m_Player->m_LastIdleAnim, 0x0900004C);
    EXPECT_NE(draw(0x08, 0, true), 0x0900004Cu);   // not for the young player
    EXPECT_TRUE(in(draw(0x01, 0.9f, false), 0x09000049, 0x0900004B));  // the long idle
    EXPECT_TRUE(m_Player->m_IdleFlags & 0x10);
    EXPECT_EQ(draw(0x11, 0.9f, false), 0u);        // once, until the player runs
    EXPECT_TRUE(in(draw(0x02, 0, false), 0x09000041, 0x09000044));     // enemy near
    EXPECT_TRUE(in(draw(0x04, 0, false), 0x0900004D, 0x09000050));     // enemy far
    EXPECT_TRUE(in(draw(0x02, 0, true), 0x09000045, 0x09000048));      // near, young: default
    // With a weapon other than the bare hands in hand the player does not fidget.
    m_Player->m_pWeapon = static_cast<XWeapon*>(XWeapon::s_Class.Create());
    m_Player->m_pWeapon->m_Slot = 1;
    m_Player->m_CurrentWeaponId = 0x48000003;  // the magnet
    m_Player->m_LastIdleAnim = -1;
    EXPECT_EQ(draw(0, 0, false), 0u);
    m_Player->UnequipWeapon();
    m_Player->m_CurrentWeaponId = int32_t(XItemHandler_Player::kBareHands);
    // The same fidget is never played twice in a row: the same draw again plays nothing.
    m_Player->m_LastIdleAnim = -1;
    const KWRandom saved = g_Random;
    ASSERT_NE(draw(0, 0, false), 0u);
    g_Random = saved;
    EXPECT_EQ(draw(0, 0, false), 0u);
    EXPECT_EQ(m_Player->m_Counters[0], 202);

    // Running clears the long idle's flag.
    m_Player->m_IdleFlags = 0x11;
    m_Player->m_MoveState = 4;
    Steer(1.0f, 0.0f);
    m_Player->UpdateRunning();
    EXPECT_EQ(m_Player->m_IdleFlags & 0x10, 0);
}

// Standing still the idle weight falls by 0.001 a frame; while it stays above 0.5 the
// player is weary (idle flag 0x01, the long idle may play), at or below it that flag and
// the long idle's (0x10) are cleared.
TEST_F(PlayerMovementTest, StandingIsWearyWhileTheIdleWeightStaysAboveHalf)
{
    const struct {
        float weight;
        uint8_t flags, after;
    } cases[] = {{0.9f, 0x00, 0x01}, {0.502f, 0x00, 0x01}, {0.5005f, 0x11, 0x00}, {0.2f, 0x01, 0x00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        m_Player->m_MoveState = 2;
        m_Player->m_Counters[0] = 0;
        m_Player->m_IdleFlags = c.flags;
        m_Player->m_IdleWeight = c.weight;
        Steer(0.0f, 0.0f);
        m_Player->UpdateStanding();
        EXPECT_NEAR(m_Player->m_IdleWeight, c.weight - 0.001f, 1e-6f);
        EXPECT_EQ(m_Player->m_IdleFlags & 0x11, c.after);
    }
}

// Each fidget set plays every one of its animations and nothing else.
TEST_F(PlayerMovementTest, EachFidgetSetPlaysAllOfItsAnimations)
{
    struct Case {
        const char* what;
        uint8_t idleFlags;
        float idleWeight;
        std::set<HashCode> anims;
    };
    const Case cases[] = {
        {"default", 0x00, 0.0f, {0x09000045, 0x09000046, 0x09000047, 0x09000048}},
        {"enemy near", 0x02, 0.0f, {0x09000041, 0x09000042, 0x09000043, 0x09000044}},
        {"enemy far", 0x04, 0.0f, {0x0900004D, 0x0900004E, 0x0900004F, 0x09000050}},
        {"long idle", 0x01, 0.9f, {0x09000049, 0x0900004A, 0x0900004B}},
    };
    for (const Case& c : cases) {
        std::set<HashCode> played;
        for (int draw = 0; draw < 64; ++draw) {
            m_Player->m_MoveState = 2;
            m_Player->m_Counters[0] = 201;
            m_Player->m_IdleFlags = c.idleFlags;
            m_Player->m_IdleWeight = c.idleWeight;
            m_Player->m_LastIdleAnim = -1;
            m_Player->PlayIdleFidget();
            ASSERT_EQ(m_Player->m_MoveState, 3) << c.what;
            played.insert(m_Player->m_NextAnim);
        }
        EXPECT_EQ(played, c.anims) << c.what;
    }
}

TEST_F(PlayerMovementTest, ListOneItemsNearAndFarSetTheEnemyFlags)
{
    struct Case {
        float distance;
        uint8_t flags;
    };
    for (const Case& c : {Case{3.0f, 0x02}, Case{9.9f, 0x02}, Case{10.0f, 0x04}, Case{20.0f, 0x04}}) {
        XItem* other = AddListOneItem({kStart.x + c.distance, kStart.y, kStart.z, 1});
        m_Player->m_IdleFlags = 0;
        m_Player->m_MoveState = 3;  // outside Stand only the flags and the counter change
        m_Player->m_Counters[0] = 50;
        m_Player->PlayIdleFidget();
        EXPECT_EQ(m_Player->m_IdleFlags, c.flags) << c.distance;
        EXPECT_EQ(m_Player->m_Counters[0], 0);
        SetItemListMask(other, 0);
    }
}

TEST_F(PlayerMovementTest, ConfusionFadesFromGreenToWhiteAndDropsTheSkinsAtZero)
{
    m_Player->m_ConfusionTimer = 31;
    m_Player->m_ChildSkins.Add(0x0D000019);
    m_Player->UpdateConfusion();
    EXPECT_EQ(m_Player->m_ConfusionTimer, 30);
    EXPECT_TRUE(m_Item->m_RenderState.flags & 0x04);
    EXPECT_FLOAT_EQ(m_Item->m_RenderState.colour[0], 0.75f);
    EXPECT_FLOAT_EQ(m_Item->m_RenderState.colour[1], 1.0f);
    EXPECT_FLOAT_EQ(m_Item->m_RenderState.colour[2], 0.75f);
    EXPECT_EQ(m_Player->m_ChildSkins.GetCount(), 1);
    m_Player->m_ConfusionTimer = 1;
    m_Player->UpdateConfusion();
    EXPECT_EQ(m_Player->m_ConfusionTimer, 0);
    EXPECT_FLOAT_EQ(m_Item->m_RenderState.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(m_Item->m_RenderState.colour[2], 1.0f);
    EXPECT_EQ(m_Player->m_ChildSkins.GetCount(), 0);
}

// ----- Ice -----

TEST_F(PlayerMovementTest, OnIceTheMomentumSkidsDecaysAndIsCapped)
{
    m_Physics->m_SurfaceClass = 1;
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ON_ICE;
    struct Case {
        float momentumX;
        uint8_t state;
        HashCode anim;
        float after;
    };
    // Released stick: above move magnitude 4.0 the skid animation, else the stand.
    const float five = std::sqrt(5.0f) / 0.9875f;
    for (const Case& c : {Case{five, 28, 0x09000053, five * 0.9875f}, Case{1.5f, 2, 0x09000001, 1.5f * 0.9875f},
                          Case{5.0f, 28, 0x09000053, 3.5f}}) {
        m_Player->m_MoveState = 2;
        m_Player->m_IceMomentum = {c.momentumX, 0, 0, 0};
        Steer(0.0f, 0.0f);
        m_Player->m_NextAnim = 0;
        EXPECT_TRUE(m_Player->UpdateSlipperyGround());
        EXPECT_EQ(m_Player->m_MoveState, c.state) << c.momentumX;
        EXPECT_EQ(m_Player->m_NextAnim, c.anim) << c.momentumX;
        EXPECT_NEAR(m_Player->m_IceMomentum.x, c.after, 1e-5f) << c.momentumX;
    }
    // On a slippery floor the skid keeps the player going: the momentum of a frame moves
    // the player in the next.
    AddFlaggedFloor(20.0f, 0.0f, -5.0f, 0x08);
    const KWVector onIce = {25.0f, kStart.y, 0.0f, 1.0f};
    m_Item->SetPosition(onIce);
    m_Physics->m_PreviousPosition = onIce;
    m_Player->m_MoveState = 28;
    m_Player->m_IceMomentum = {3.0f, 0, 0, 0};
    ASSERT_TRUE(Frame());
    ASSERT_EQ(m_Physics->m_SurfaceClass & 1, 1);
    ASSERT_TRUE(Frame());
    EXPECT_NEAR(m_Item->m_Position.x - onIce.x, 3.0f * 0.9875f / 60.0f, 1e-3f);
    EXPECT_EQ(m_Player->m_MoveState, 28);
}

TEST_F(PlayerMovementTest, ReversingOnIceTurnsFiveDegreesAFrame)
{
    m_Physics->m_SurfaceClass = 1;
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ON_ICE;
    SetHeading(0.0f);
    m_Player->m_MoveState = 4;
    m_Player->m_IceMomentum = {0, 0, 3.0f, 0};
    Steer(1.0f, 3.0f);
    m_Player->UpdateSlipperyGround();
    EXPECT_NEAR(Heading(), 0.08726646f, 1e-6f);
    EXPECT_EQ(m_Player->m_MoveState, 28);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000054u);
    // A turn of less than a quarter keeps the running limit.
    SetHeading(0.0f);
    Steer(1.0f, 1.5f);
    m_Player->UpdateIceMomentum();
    EXPECT_NEAR(Heading(), 0.2617994f, 1e-6f);
    // The first slippery frame of a run starts the skid.
    m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_ON_ICE;
    m_Player->m_MoveState = 4;
    m_Player->m_IdleFlags = 0;
    Steer(0.5f, 0.0f);
    m_Player->UpdateSlipperyGround();
    EXPECT_EQ(m_Player->m_MoveState, 28);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000052u);
    EXPECT_TRUE(m_Player->m_IdleFlags & 0x08);
    // The skid (28) holds the frame until its animation flag, whatever the stick.
    m_Player->m_AnimFlags[0] = 0;
    m_Player->m_NextAnim = 0;
    for (float stick : {0.0f, 1.0f}) {
        Steer(stick, 0.0f);
        EXPECT_TRUE(m_Player->UpdateSlipperyGround()) << stick;
        EXPECT_EQ(m_Player->m_MoveState, 28);
        EXPECT_EQ(m_Player->m_NextAnim, 0u);
    }
    // Once its animation flag is up, a held stick ends the skid: the player stands and
    // runs on from there.
    m_Player->m_AnimFlags[0] = 1;
    Steer(0.5f, Heading());
    EXPECT_TRUE(m_Player->UpdateSlipperyGround());
    EXPECT_EQ(m_Player->m_MoveState, 2);
    m_Physics->m_SurfaceClass = 0;
    EXPECT_FALSE(m_Player->UpdateSlipperyGround());
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_ON_ICE);
}

// ----- Root motion -----

// The animation's root motion moves the player in the states that take it (the
// drowning 47, the shop's hold 59, the watch-bot glide 14) and not in the interaction
// (30), which places the player itself.
TEST_F(PlayerMovementTest, RootMotionMovesThePlayerOnlyInTheStatesThatTakeIt)
{
    for (const auto& [state, moves] : {std::pair<uint8_t, bool>{47, true}, {59, true}, {14, true}, {30, false}}) {
        SCOPED_TRACE(int(state));
        Restart();
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(Frame());  // settle on the floor
        m_Player->ForceAnimation(0x09000003);            // the run: its root goes forward
        m_Player->m_MoveState = state;
        ASSERT_TRUE(Frame());
        const float z = m_Item->m_Position.z;
        for (int f = 0; f < 4; ++f) {
            m_Player->m_MoveState = state;
            if (state == 14) m_Controls->pressed = {kActionMultiUse};  // the glide is held
            ASSERT_TRUE(Frame());
        }
        // The glide moves the player by itself too: the root motion handed to the physics
        // in the last frame tells whether the state takes it.
        const float taken = m_Physics->m_RootMotion.z;
        if (moves) {
            EXPECT_GT(m_Item->m_Position.z - z, 0.05f);
            EXPECT_GT(taken, 0.0f);
        } else {
            EXPECT_NEAR(m_Item->m_Position.z, z, 1e-3f);
            EXPECT_EQ(taken, 0.0f);
        }
    }
}

// A landing moves on at once: without the stick to standing, with it into a run, or into
// the slide the jump asked for; the variants' landing run (11) waits for its animation flag.
TEST_F(PlayerMovementTest, TheLandingStatesMoveOnByStickSlideRequestAndAnimationFlag)
{
    struct Case {
        const char* what;
        uint8_t state;
        float stick;
        uint32_t flags;
        uint8_t animFlag;
        uint8_t next;
        int slides;
    };
    const Case cases[] = {
        {"land, stick at rest", 10, 0.0f, 0, 0, 2, 0},
        {"land, stick held", 10, 1.0f, 0, 0, 4, 0},
        {"land, slide asked", 10, 1.0f, 0x40, 0, 10, 1},
        {"land and run, animation on", 11, 0.0f, 0, 0, 11, 0},
        {"land and run, animation done", 11, 0.0f, 0, 1, 4, 0},
    };
    for (const Case& c : cases) {
        Restart();
        m_Probe->slides = 0;
        m_Player->m_MoveState = c.state;
        m_Player->m_MoveFlags = c.flags;
        m_Player->m_AnimFlags[0] = c.animFlag;
        Steer(c.stick, 0.0f);
        m_Player->UpdateLanding();
        EXPECT_EQ(m_Player->m_MoveState, c.next) << c.what;
        EXPECT_EQ(m_Probe->slides, c.slides) << c.what;
    }
}

// On slippery ground the grown-up player takes no root motion (only the ice momentum, here
// none, moves it); the young player keeps its root motion there.
TEST_F(PlayerMovementTest, OnIceOnlyTheYoungPlayerTakesRootMotion)
{
    AddFlaggedFloor(20.0f, 0.0f, -5.0f, 0x08);
    const KWVector onIce = {25.0f, kStart.y, 0.0f, 1.0f};
    for (const bool young : {false, true}) {
        SCOPED_TRACE(young);
        Restart(onIce);
        m_Player->m_Young = young;
        for (int f = 0; f < 3; ++f) ASSERT_TRUE(Frame());  // settle on the floor
        m_Player->ForceAnimation(0x09000003);            // the run: its root goes forward
        const float z = m_Item->m_Position.z;
        for (int f = 0; f < 4; ++f) {
            m_Player->m_MoveState = 59;
            m_Player->m_IceMomentum = {0, 0, 0, 0};
            ASSERT_TRUE(Frame());
            ASSERT_EQ(m_Physics->m_SurfaceClass & 1, 1);
        }
        if (young)
            EXPECT_GT(m_Item->m_Position.z - z, 0.05f);
        else
            EXPECT_NEAR(m_Item->m_Position.z, z, 1e-3f);
    }
    m_Player->m_Young = 0;
}

// ----- Footsteps -----

TEST_F(PlayerMovementTest, FootstepVolumeByKindSpeedAndAge)
{
    struct Case {
        int kind;
        float speed;
        bool young;
        int32_t volume;
    };
    for (const Case& c : {Case{0, 0.2f, false, 60}, Case{0, 0.75f, false, 75}, Case{1, 1.0f, false, 100},
                          Case{2, 0.0f, false, 100}, Case{5, 0.3f, false, 100}, Case{0, 0.2f, true, 33},
                          Case{2, 0.0f, true, 56}}) {
        EXPECT_EQ(XItemHandler_Player::FootstepVolume(c.kind, c.speed, c.young), c.volume) << c.kind << " " << c.speed;
    }
}

// The footstep's sound: the row of the ground surface type, the column of the kind (the
// landing into a run steps with the right foot).
TEST_F(PlayerMovementTest, FootstepSoundsByGroundSurfaceAndKind)
{
    // The rig's file reader is the sound client: its voices show what played.
    KWSoundClient* sound = g_SoundClient;
    ASSERT_NE(sound, nullptr);
    const auto voices = [sound] {
        int n = 0;
        for (KWListNode* v = sound->m_Voices.m_pFirst; v; v = v->m_pNext) ++n;
        return n;
    };
    struct Case {
        int32_t surfaceWord;
        int kind;
        HashCode id;
    };
    // Every surface type (0 to 4) by kinds 0, 1 and 2 (left, right, landing); kind 5 takes
    // the right step's column, and a word of several bits its lowest.
    std::vector<Case> cases;
    const int32_t surfaceWords[5] = {-1, 0x1, 0x2, 0x4, 0x8};
    const HashCode table[5][3] = {{0x1AF003D5, 0x1AF003D6, 0x1AF003D4},
                                  {0x1AF003DB, 0x1AF003DC, 0x1AF003DA},
                                  {0x1AF003DE, 0x1AF003DF, 0x1AF003DD},
                                  {0x1AF003E1, 0x1AF003E2, 0x1AF003E0},
                                  {0x1AF003D8, 0x1AF003D9, 0x1AF003D7}};
    for (int surface = 0; surface < 5; ++surface)
        for (int kind = 0; kind < 3; ++kind) cases.push_back({surfaceWords[surface], kind, table[surface][kind]});
    cases.push_back({0x4, 5, 0x1AF003E2});
    cases.push_back({0x6, 0, 0x1AF003DE});
    for (const Case& c : cases) {
        m_Player->m_GroundSurface = c.surfaceWord;
        const int before = voices();
        m_Player->PlaceFootEffect(c.kind);
        ASSERT_EQ(voices(), before + 1) << c.kind;
        KWListNode* last = sound->m_Voices.m_pFirst;
        while (last->m_pNext) last = last->m_pNext;
        EXPECT_EQ(KWSoundVoice::FromClientNode(last)->m_SoundId, c.id) << c.surfaceWord << " " << c.kind;
    }
}

// The prints go where the markers are (both feet lie at the item's origin here); the
// landings' second print lies 0.2 along (cos h, 0, sin h).
TEST_F(PlayerMovementTest, FootEffectsLeavePrintsAtTheMarkers)
{
    TestSupport::FootPrintItems::EnableTrail(m_Player->m_Effects, kDustFile, 0x02000001);
    m_Item->SetPosition({4.9f, kStart.y, 0.9f, 1.0f});
    struct Case {
        int kind;
        float heading;
        std::vector<std::pair<float, float>> prints;  // x, z
    };
    const Case cases[] = {
        {0, 0.0f, {{4.9f, 0.9f}}},
        {1, 0.0f, {{4.9f, 0.9f}}},
        {2, 0.0f, {{4.9f, 0.9f}, {5.1f, 0.9f}}},
        {5, kMovePi / 2, {{4.9f, 0.9f}, {4.9f, 1.1f}}},
    };
    for (const Case& c : cases) {
        SetHeading(c.heading);
        TestSupport::FootPrintItems::RemoveAll();
        EXPECT_EQ(m_Player->PlaceFootEffect(c.kind), 0);
        std::vector<std::pair<float, float>> prints;
        for (const XItem* item : TestSupport::FootPrintItems::Items())
            prints.emplace_back(item->m_Position.x, item->m_Position.z);
        std::sort(prints.begin(), prints.end());
        ASSERT_EQ(prints.size(), c.prints.size()) << c.kind;
        for (size_t i = 0; i < prints.size(); ++i) {
            EXPECT_NEAR(prints[i].first, c.prints[i].first, 1e-4f) << c.kind;
            EXPECT_NEAR(prints[i].second, c.prints[i].second, 1e-4f) << c.kind;
        }
    }
}

// ----- Jumps, falls and landings -----

TEST_F(PlayerMovementTest, AJumpIsAllowedForNineFramesAfterLeavingTheGround)
{
    for (int frames : {9, 10}) {
        Restart({50.0f, 20.0f, 0.0f, 1.0f});  // over no floor
        for (int f = 1; f <= frames; ++f) {
            if (f == frames) m_Controls->pressed = {kActionJump};
            ASSERT_TRUE(Frame());
        }
        EXPECT_EQ(m_Player->m_MoveState, frames == 9 ? 5 : 2) << frames;
    }
}

// A fan's stream refuses the jump for the frame it pushes the player (it marks the player
// before the frame); the frame's end lets go of the mark, so the next press jumps.
TEST_F(PlayerMovementTest, AStreamRefusesTheJumpOnlyInTheFrameItPushes)
{
    Restart();
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(Frame());  // settle on the floor
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_JUMP_REFUSED;
    m_Controls->pressed = {kActionJump};
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_MoveState, 2);
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_JUMP_REFUSED);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_MoveState, 5);
}

TEST_F(PlayerMovementTest, JumpSpeedAndHeightFollowTheStickAndTheRefreshRate)
{
    struct Case {
        float stick;
        int32_t refresh;
        uint8_t state;
        float speed;
        HashCode anim;
        float height;
    };
    for (const Case& c : {Case{0.05f, 60, 5, 0.0f, 0x0900000D, 1.0f}, Case{0.3f, 60, 6, 2.0f, 0x09000013, 1.0f},
                          Case{1.0f, 60, 6, 5.0f, 0x09000013, 1.0f}, Case{0.0f, 50, 5, 0.0f, 0x0900000D, 0.85f}}) {
        Restart();
        SetRefreshRate(c.refresh);
        Steer(c.stick, 0.0f);
        m_Player->m_DazedTimer = 7;
        m_Controls->pressed = {kActionJump};
        ASSERT_TRUE(m_Player->TryJump()) << c.stick;
        EXPECT_EQ(m_Player->m_MoveState, c.state) << c.stick;
        EXPECT_EQ(m_Player->m_JumpSpeed, c.speed) << c.stick;
        EXPECT_EQ(m_Player->m_NextAnim, c.anim) << c.stick;
        EXPECT_FLOAT_EQ(m_Physics->m_FallSpeed, TakeOffSpeed(c.height)) << c.stick;
        EXPECT_EQ(m_Player->m_MoveFlags & 0x2, 0x2u);
        EXPECT_EQ(m_Player->m_DazedTimer, 0);
        EXPECT_EQ(m_Player->m_JumpStartHeight, kStart.y);
    }
    // Refused without a press, after a hard landing and while jumping is refused.
    for (uint32_t flags : {0x100000u, 0x2000000u, 0u}) {
        Restart();
        m_Player->m_MoveFlags = flags;
        if (flags) m_Controls->pressed = {kActionJump};
        EXPECT_FALSE(m_Player->TryJump()) << flags;
    }
    // Nor without a controls object to read the press from.
    Restart();
    NoControls();
    EXPECT_FALSE(m_Player->TryJump());
}

TEST_F(PlayerMovementTest, JumpsPeakAtOneAndOneAndThreeQuartersWithTheRealPhysics)
{
    for (int f = 0; f < 5; ++f) ASSERT_TRUE(Frame());  // settle on the floor
    const float takeOff = m_Item->m_Position.y;
    m_Controls->pressed = {kActionJump};
    ASSERT_TRUE(Frame());
    m_Controls->pressed.clear();
    ASSERT_EQ(m_Player->m_MoveState, 5);
    float peak = takeOff;
    int apexFrame = -1;
    for (int f = 0; f < 60 && apexFrame < 0; ++f) {
        ASSERT_TRUE(Frame());
        peak = std::max(peak, m_Item->m_Position.y);
        if (m_Player->m_MoveFlags & 0x10) apexFrame = f;
    }
    ASSERT_GE(apexFrame, 0);
    const float share = TakeOffSpeed(1.0f) / 60.0f;
    EXPECT_NEAR(peak - takeOff, 1.0f, share);
    // The double jump, from where it starts.
    m_Controls->pressed = {kActionJump};
    const float second = m_Item->m_Position.y;
    ASSERT_TRUE(Frame());
    m_Controls->pressed.clear();
    ASSERT_EQ(m_Player->m_MoveState, 7);
    float peak2 = second;
    for (int f = 0; f < 80 && m_Player->m_MoveState == 7; ++f) {
        ASSERT_TRUE(Frame());
        peak2 = std::max(peak2, m_Item->m_Position.y);
    }
    EXPECT_NEAR(peak2 - second, 1.75f, TakeOffSpeed(1.75f) / 60.0f);
    // Back on the floor: a landing, then standing.
    EXPECT_TRUE(m_Player->m_MoveState == 10 || m_Player->m_MoveState == 2) << int(m_Player->m_MoveState);
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_MoveState, 2);
}

TEST_F(PlayerMovementTest, APressDuringTheRiseFiresTheDoubleJumpRightAfterTheApexAndOnlyOnce)
{
    for (int f = 0; f < 5; ++f) ASSERT_TRUE(Frame());
    const int start = m_Controls->Frame();
    m_Controls->Set(kActionJump, start, 1);          // the jump
    m_Controls->Set(kActionJump, start + 4, 40);     // pressed again while rising, and held
    std::vector<uint8_t> states;
    std::vector<bool> descending;
    for (int f = 0; f < 40; ++f) {
        ASSERT_TRUE(Frame());
        states.push_back(m_Player->m_MoveState);
        descending.push_back((m_Player->m_MoveFlags & 0x10) != 0);
    }
    const auto apex = std::find(descending.begin(), descending.end(), true) - descending.begin();
    ASSERT_LT(apex, 39);
    EXPECT_EQ(states[size_t(apex)], 5);
    EXPECT_EQ(states[size_t(apex) + 1], 7);
    for (size_t f = size_t(apex) + 1; f < states.size(); ++f)
        EXPECT_TRUE(states[f] == 7 || states[f] == 10 || states[f] == 2) << f << ": " << int(states[f]);
    // Without the waiting press nothing happens before the apex.
    Restart();
    m_Player->m_MoveState = 5;
    m_Player->m_MoveFlags = 0x2;
    m_Controls->pressed = {kActionJump};
    EXPECT_FALSE(m_Player->TryDoubleJump());
    m_Player->m_MoveFlags = 0x12;
    m_Physics->m_SurfaceClass = 0x10;  // under a ceiling
    EXPECT_FALSE(m_Player->TryDoubleJump());
    m_Physics->m_SurfaceClass = 0;
    SetRefreshRate(50);
    EXPECT_TRUE(m_Player->TryDoubleJump());
    EXPECT_FLOAT_EQ(m_Physics->m_FallSpeed, TakeOffSpeed(1.7f));
}

// A jump from states 5 and 9 doubles into 7, from the running jump's 6 into 8.
TEST_F(PlayerMovementTest, TheDoubleJumpKeepsTheJumpsKind)
{
    for (const auto& [from, to] : {std::pair<uint8_t, uint8_t>{5, 7}, {6, 8}, {9, 7}}) {
        Restart();
        m_Player->m_MoveState = from;
        m_Player->m_MoveFlags = 0x12;
        m_Controls->pressed = {kActionJump};
        ASSERT_TRUE(m_Player->TryDoubleJump()) << int(from);
        EXPECT_EQ(m_Player->m_MoveState, to) << int(from);
        EXPECT_EQ(m_Player->m_NextAnim, 0x09000012u) << int(from);
        EXPECT_EQ(m_Player->m_MoveFlags & 0x10, 0u) << int(from);
    }
    // No double jump out of the double jumps themselves or a standing player.
    for (uint8_t from : {2, 7, 8}) {
        Restart();
        m_Player->m_MoveState = from;
        m_Player->m_MoveFlags = 0x12;
        m_Controls->pressed = {kActionJump};
        EXPECT_FALSE(m_Player->TryDoubleJump()) << int(from);
        EXPECT_EQ(m_Player->m_MoveState, from);
    }
}

// Steering in the air: the heading turns by the stick's angle times the stick magnitude,
// that factor at most 3 degrees' worth (0.05235988) a frame unit; the turn costs jump
// speed ((pi - |turn|) / pi), the jump speed eases a tenth of the way toward that times the
// magnitude, and the push goes along the new heading. Expected values worked out by hand.
TEST_F(PlayerMovementTest, AirControlTurnsByAtMostThreeDegreesAFrameUnitAndEasesTheJumpSpeed)
{
    constexpr float kQuarter = kMovePi / 2.0f;
    struct Case {
        const char* what;
        float stick, stickHeading, factor, jumpSpeed;
        float heading, speed, pushX, pushZ;  // after
    };
    const Case cases[] = {
        {"full stick, right", 1.0f, kQuarter, 1.0f, 5.0f, 0.08224671f, 4.98691f, 0.4096947f, 4.970053f},
        {"full stick, left", 1.0f, -kQuarter, 1.0f, 5.0f, -0.08224671f, 4.98691f, -0.4096947f, 4.970053f},
        {"full stick at frame factor 2", 1.0f, kQuarter, 2.0f, 5.0f, 0.1644934f, 4.97382f, 0.814476f, 4.906681f},
        {"light stick", 0.02f, kQuarter, 1.0f, 2.0f, 0.03141593f, 1.80396f, 0.05666375f, 1.80307f},
        {"half stick ahead", 0.5f, 0.0f, 1.0f, 4.0f, 0.0f, 3.8f, 0.0f, 3.8f},
        {"stick at rest", 0.0f, kQuarter, 1.0f, 4.0f, 0.0f, 3.6f, 0.0f, 3.6f},
    };
    const float savedFactor = g_FrameRate.frameFactor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        g_FrameRate.frameFactor = c.factor;
        SetHeading(0.0f);
        Steer(c.stick, c.stickHeading);
        m_Player->m_JumpSpeed = c.jumpSpeed;
        m_Physics->m_Velocity = {0, 0, 0, 0};
        m_Player->UpdateAirControl();
        EXPECT_NEAR(Heading(), c.heading, 1e-5f);
        EXPECT_NEAR(m_Player->m_JumpSpeed, c.speed, 1e-4f);
        EXPECT_NEAR(m_Physics->m_Velocity.x, c.pushX, 1e-4f);
        EXPECT_NEAR(m_Physics->m_Velocity.z, c.pushZ, 1e-4f);
    }
    g_FrameRate.frameFactor = savedFactor;
}

// The ice momentum a jump lands with is the last applied velocity; a slow one (under 0.2
// across) is stretched to length 0.2, unless the jump speed is above 2.0.
TEST_F(PlayerMovementTest, AirControlKeepsTheLastVelocityAsIceMomentumAtLeastAFifth)
{
    struct Case {
        const char* what;
        KWVector applied;
        float jumpSpeed;
        KWVector momentum;
    };
    const Case cases[] = {
        {"fast", {3.0f, -1.0f, 4.0f, 0.0f}, 0.0f, {3.0f, -1.0f, 4.0f, 0.0f}},
        {"slow", {0.1f, -2.0f, 0.1f, 0.0f}, 0.0f, {0.009975093f, -0.1995019f, 0.009975093f, 0.0f}},
        {"slow at jump speed 2", {0.1f, -2.0f, 0.1f, 0.0f}, 2.0f, {0.009975093f, -0.1995019f, 0.009975093f, 0.0f}},
        {"slow above jump speed 2", {0.1f, -2.0f, 0.1f, 0.0f}, 5.0f, {0.1f, -2.0f, 0.1f, 0.0f}},
        {"still", {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        SetHeading(0.0f);
        Steer(1.0f, 0.0f);  // straight ahead: the jump speed keeps its value
        m_Player->m_JumpSpeed = c.jumpSpeed;
        m_Physics->m_VelocityOut = c.applied;
        m_Player->UpdateAirControl();
        const KWVector& m = m_Player->m_IceMomentum;
        EXPECT_NEAR(m.x, c.momentum.x, 1e-6f);
        EXPECT_NEAR(m.y, c.momentum.y, 1e-6f);
        EXPECT_NEAR(m.z, c.momentum.z, 1e-6f);
        EXPECT_FALSE(std::isnan(m.x));
    }
}

// The standing jump (5) and the double jump out of it (7) are pushed 3 units a second
// along the stick while rising with the stick beyond half; the running jumps are not.
TEST_F(PlayerMovementTest, StandingJumpsArePushedAlongTheStickWhileRising)
{
    constexpr float kQuarter = kMovePi / 2.0f;
    struct Case {
        uint8_t state;
        uint32_t flags;
        float stick;
        float pushX;
    };
    const Case cases[] = {
        {5, 0x2, 1.0f, 3.0f}, {7, 0x2, 1.0f, 3.0f}, {6, 0x2, 1.0f, 0.0f}, {8, 0x2, 1.0f, 0.0f},
        {5, 0x2, 0.5f, 0.0f},  // the stick must exceed half
        {7, 0x0, 1.0f, 0.0f},  // no longer rising
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " flags " << c.flags << " stick " << c.stick);
        Restart({50.0f, 20.0f, 0.0f, 1.0f});  // over no floor
        m_Player->m_MoveState = c.state;
        m_Player->m_MoveFlags = c.flags;
        m_Physics->m_FallSpeed = 4.0f;  // before the apex
        SetHeading(kQuarter);
        Steer(c.stick, kQuarter);
        m_Player->m_JumpSpeed = 0.0f;  // the air control adds nothing
        m_Physics->m_Velocity = {0, 0, 0, 0};
        if (c.state == 5 || c.state == 6)
            m_Player->UpdateAirborne();
        else
            m_Player->UpdateDoubleJump();
        EXPECT_EQ(m_Player->m_MoveState, c.state);
        EXPECT_NEAR(m_Physics->m_Velocity.x, c.pushX, 1e-5f);
        EXPECT_NEAR(m_Physics->m_Velocity.z, 0.0f, 1e-5f);
    }
}

// Rising against a ceiling halves the fall speed every frame; descending it does not.
TEST_F(PlayerMovementTest, ACeilingHalvesTheRise)
{
    struct Case {
        uint8_t state;
        uint32_t flags;
        uint16_t surface;
        float after;
    };
    for (const Case& c : {Case{5, 0x2, 0x10, 2.0f}, Case{6, 0x2, 0x10, 2.0f}, Case{7, 0x2, 0x10, 2.0f},
                          Case{8, 0x2, 0x10, 2.0f}, Case{5, 0x2, 0, 4.0f}, Case{7, 0x12, 0x10, 4.0f},
                          Case{9, 0x12, 0x10, 4.0f}}) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " flags " << c.flags << " surface " << c.surface);
        Restart({50.0f, 20.0f, 0.0f, 1.0f});
        m_Player->m_MoveState = c.state;
        m_Player->m_MoveFlags = c.flags;
        m_Physics->m_SurfaceClass = c.surface;
        m_Physics->m_FallSpeed = 4.0f;
        if (c.state == 7 || c.state == 8)
            m_Player->UpdateDoubleJump();
        else
            m_Player->UpdateAirborne();
        EXPECT_EQ(m_Physics->m_FallSpeed, c.after);
    }
}

// The buttons in the air: Slide asks for a slide on landing; before the double jump Jump is
// remembered for it, and Punch after that remembered press asks for the air stomp; in the
// double jump only Slide and Punch count.
TEST_F(PlayerMovementTest, AirButtonsAreRememberedByTheJumpKind)
{
    constexpr uint32_t kSlide = 0x40, kJumpWaits = 0x20000, kStomp = 0x40000;
    struct Case {
        uint8_t state;
        uint32_t flags;
        std::vector<int> pressed;
        uint32_t remembered;
    };
    const Case cases[] = {
        {5, 0x2, {kActionJump}, kJumpWaits},
        {5, 0x2, {kActionSlide, kActionJump}, kSlide},
        {5, 0x2, {kActionPunch}, 0},
        {5, 0x2 | kJumpWaits, {kActionPunch}, kJumpWaits | kStomp},
        {7, 0x2, {kActionJump}, 0},
        {8, 0x2, {kActionJump}, 0},
        {7, 0x2, {kActionSlide}, kSlide},
        {7, 0x2 | kJumpWaits, {kActionPunch}, kJumpWaits | kStomp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " flags " << c.flags << " first press " << c.pressed[0]);
        Restart({50.0f, 20.0f, 0.0f, 1.0f});
        m_Player->m_MoveState = c.state;
        m_Player->m_MoveFlags = c.flags;
        m_Controls->pressed = {c.pressed.begin(), c.pressed.end()};
        if (c.state == 7 || c.state == 8)
            m_Player->UpdateDoubleJump();
        else
            m_Player->UpdateAirborne();
        EXPECT_EQ(m_Player->m_MoveFlags & (kSlide | kJumpWaits | kStomp), c.remembered);
    }
}

TEST_F(PlayerMovementTest, LandingsByDropSurfaceStickAndFlags)
{
    struct Case {
        const char* what;
        float drop, stick;
        uint16_t surface;
        bool young;
        uint32_t flags;
        uint8_t state;
        HashCode anim;
        int slides;
    };
    const Case cases[] = {
        {"soft", 3.9f, 0.0f, 0, false, 0x10, 10, 0x09000011, 0},
        {"hard", 4.0f, 0.0f, 0, false, 0x10, 10, 0x0900005B, 0},
        {"hard while running", 4.0f, 1.0f, 0, false, 0x10, 10, 0x0900005B, 0},
        {"slippery", 1.0f, 0.0f, 1, false, 0x10, 28, 0x09000051, 0},
        {"slippery, young", 1.0f, 0.0f, 1, true, 0x10, 10, 0x09000011, 0},
        {"into a run", 1.0f, 1.0f, 0, false, 0x10, 4, 0x09000003, 0},
        {"into a slide", 1.0f, 1.0f, 0, false, 0x50, 2, 0, 1},
        {"rising, not yet down", 0.0f, 0.0f, 0, false, 0x2, 10, 0x09000011, 0},
    };
    for (const Case& c : cases) {
        Restart();
        m_Probe->slides = 0;
        m_Physics->m_Flags2 = XItemPhysics::CONTACT_GROUND;
        m_Physics->m_SurfaceClass = c.surface;
        m_Player->m_Young = c.young;
        m_Player->m_FallStartHeight = kStart.y + c.drop;
        m_Player->m_MoveFlags = c.flags | 0x8;
        m_Player->m_NextAnim = 0;
        Steer(c.stick, 0.0f);
        ASSERT_TRUE(m_Player->CheckLanding()) << c.what;
        EXPECT_EQ(m_Player->m_MoveState, c.state) << c.what;
        EXPECT_EQ(m_Player->m_NextAnim, c.anim) << c.what;
        EXPECT_EQ(m_Probe->slides, c.slides) << c.what;
        EXPECT_EQ(m_Player->m_MoveFlags & 0xA, 0u) << c.what;
    }
    m_Player->m_Young = 0;
    // Not down: no ground contact, or rising upward.
    Restart();
    m_Player->m_MoveFlags = 0x2;
    EXPECT_FALSE(m_Player->CheckLanding());
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_GROUND;
    m_Physics->m_VelocityOut = {0, 2.0f, 0, 0};
    EXPECT_FALSE(m_Player->CheckLanding());
}

TEST_F(PlayerMovementTest, AHardLandingAgainstAWallNeedsTheFallSpeedOfItsLimit)
{
    struct Case {
        float speed;
        uint32_t drop;
        bool landed;
    };
    for (const Case& c : {Case{-8.0f, 0, true}, Case{-7.9f, 0, false}, Case{-9.0f, 0x8, false}, Case{-10.0f, 0x8, true}}) {
        Restart();
        m_Physics->m_Flags2 = XItemPhysics::CONTACT_WALL;
        m_Physics->m_VelocityOut = {0, c.speed, 0, 0};
        FloorHitAt(kStart.y - 0.1f);
        m_Player->m_MoveFlags = c.drop;
        m_Player->m_FallStartHeight = kStart.y;
        EXPECT_EQ(m_Player->CheckLanding(), c.landed) << c.speed << " " << c.drop;
        EXPECT_EQ((m_Player->m_MoveFlags & 0x100000) != 0, c.landed) << c.speed;
    }
    // Too high above the floor hit is no landing.
    Restart();
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_WALL;
    m_Physics->m_VelocityOut = {0, -9.0f, 0, 0};
    FloorHitAt(kStart.y - 0.25f);
    EXPECT_FALSE(m_Player->CheckLanding());
}

// Punch in a double jump high over the floor starts the stomp, rising or already falling
// (no rail, hook or ledge is near to catch the player first).
TEST_F(PlayerMovementTest, TheDoubleJumpStompsRisingOrDescending)
{
    struct Case {
        uint8_t state;
        uint32_t flags;
        float fallSpeed;
    };
    for (const Case& c : {Case{7, 0x2, 4.0f}, Case{7, 0x12, -2.0f}, Case{8, 0x12, -2.0f}}) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " flags " << c.flags);
        Restart({50.0f, 20.0f, 0.0f, 1.0f});  // over no floor
        m_Player->m_MoveState = c.state;
        m_Player->m_MoveFlags = c.flags;
        m_Player->m_JumpStartHeight = 15.0f;
        m_Physics->m_FallSpeed = c.fallSpeed;
        m_Controls->pressed = {kActionPunch};
        m_Player->UpdateDoubleJump();
        EXPECT_EQ(m_Player->m_MoveState, 12);
        EXPECT_EQ(m_Player->m_NextAnim, 0x09000018u);
    }
}

TEST_F(PlayerMovementTest, TheStompNeedsHeightAndNoUpdraftAndShakesOnLanding)
{
    SetCameraYaw(0.0f);
    struct Case {
        float above;
        bool fan, started;
    };
    KWTrigger* fan = reinterpret_cast<KWTrigger*>(&m_Player->m_MoveFlags);  // any non-null fan reference
    for (const Case& c : {Case{1.9f, false, false}, Case{2.0f, false, true}, Case{3.0f, true, false}}) {
        Restart();
        m_Player->m_MoveState = 7;
        FloorHitAt(kStart.y - c.above);
        m_Player->m_pCurrentFan = c.fan ? fan : nullptr;
        m_Controls->pressed = {kActionPunch};
        EXPECT_EQ(m_Player->TryAirStomp(), c.started) << c.above;
        EXPECT_EQ(m_Player->m_MoveState, c.started ? 12 : 7) << c.above;
    }
    m_Player->m_pCurrentFan = nullptr;
    EXPECT_EQ(m_Player->m_AttackTest.m_Flags & 0x100, 0x100u);
    // Without a floor hit the height counts from the jump's start.
    Restart();
    m_Player->m_ShadowQuery.m_ResultFlags = 0;
    m_Player->m_JumpStartHeight = kStart.y - 2.5f;
    m_Player->m_MoveFlags = 0x40000;  // the request stands in for the press
    EXPECT_TRUE(m_Player->TryAirStomp());

    // Hanging before the dive, then diving 10 a frame, then the landing's shake.
    m_Player->m_AnimFlags[0] = 1;
    m_Physics->m_FallSpeed = 3.0f;
    m_Player->UpdateStomp();
    EXPECT_EQ(m_Physics->m_FallSpeed, 0.0f);
    m_Player->m_AnimFlags[0] = 0;
    m_Player->UpdateStomp();
    EXPECT_EQ(m_Physics->m_FallSpeed, -10.0f);
    EXPECT_EQ(m_Player->m_MoveState, 12);
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_GROUND;
    m_Player->m_MoveFlags |= 0x10;
    m_Player->UpdateStomp();
    EXPECT_EQ(m_Player->m_MoveState, 13);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900001Au);
    ASSERT_NE(g_CameraHandler->GetCurrentMode(), nullptr);
    EXPECT_FLOAT_EQ(g_CameraHandler->GetCurrentMode()->m_ShakeDuration, 0.25f);
    EXPECT_FLOAT_EQ(g_CameraHandler->GetCurrentMode()->m_ShakeAmplitude[2], 5.0f);
}

TEST_F(PlayerMovementTest, AHighFallStartsAfterTenAirFramesMoreThanTwoAboveTheFloor)
{
    SetCameraYaw(0.0f);
    struct Case {
        float air, above;
        int32_t cameraMode;
        bool falls;
        int32_t cameraAfter;
    };
    for (const Case& c : {Case{10.0f, 2.5f, 2, true, 1}, Case{10.0f, 2.5f, 3, true, 3}, Case{9.9f, 2.5f, 2, false, 2},
                          Case{10.0f, 2.0f, 2, false, 2}}) {
        Restart();
        m_Player->m_MoveState = 4;
        m_Player->m_AirTime = c.air;
        FloorHitAt(kStart.y - c.above);
        g_CameraHandler->SetMode(c.cameraMode, false, 0);
        EXPECT_EQ(m_Player->CheckHighFall(), c.falls) << c.air << " " << c.above;
        EXPECT_EQ(m_Player->m_MoveState, c.falls ? 57 : 4);
        EXPECT_EQ(g_CameraHandler->m_Mode, c.cameraAfter);
        if (c.falls && c.cameraMode == 2) {
            EXPECT_EQ(g_CameraHandler->m_Transition, 0);  // transient, without a fade
        }
        EXPECT_EQ((m_Player->m_MoveFlags & 0x8) != 0, c.falls);
    }
    // Running off the same drop with the stick held falls too, without a jump.
    Restart();
    m_Player->m_MoveState = 4;
    m_Player->m_AirTime = 10.0f;
    FloorHitAt(kStart.y - 2.5f);
    Steer(1.0f, 0.0f);
    m_Player->UpdateRunning();
    EXPECT_EQ(m_Player->m_MoveState, 57);
    EXPECT_NE(m_Player->m_MoveFlags & 0x8, 0u);
}

TEST_F(PlayerMovementTest, AKnockDownThrowsThePlayerUpUnlessDying)
{
    m_Player->m_MoveFlags = 0x10;
    m_Player->KnockDown(2.0f);
    EXPECT_EQ(m_Player->m_MoveState, 43);
    EXPECT_EQ(m_Player->m_MoveFlags, 0x2u);
    EXPECT_FLOAT_EQ(m_Physics->m_FallSpeed, TakeOffSpeed(2.0f));
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900000Du);
    Restart();
    m_Player->m_MoveState = 29;
    m_Player->KnockDown(2.0f);
    EXPECT_EQ(m_Player->m_MoveState, 29);
    EXPECT_EQ(m_Physics->m_FallSpeed, 0.0f);
}

TEST_F(PlayerMovementTest, FallingOffAnEdgeDescendsOrCatchesTheFan)
{
    m_Player->m_MoveState = 52;
    m_Physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    m_Player->StartFall();
    EXPECT_EQ(m_Player->m_MoveState, 9);
    EXPECT_TRUE(m_Player->m_MoveFlags & 0x10);
    EXPECT_EQ(m_Player->m_FallStartHeight, kStart.y);
    EXPECT_FALSE(m_Physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY);
    EXPECT_EQ(m_Probe->fanCatches, 0);
    Restart();
    m_Player->m_Health = 10.0f;
    m_Player->m_pCurrentFan = reinterpret_cast<KWTrigger*>(&m_Player->m_MoveFlags);
    m_Player->StartFall();
    EXPECT_EQ(m_Probe->fanCatches, 1);
    EXPECT_FALSE(m_Player->m_MoveFlags & 0x10);
    m_Player->m_pCurrentFan = nullptr;
}

// ----- Dust and splashes -----

TEST_F(PlayerMovementTest, StepsRaiseDustExceptInTheStomp)
{
    const int before = SpawnedFrom(kDustFile);
    m_Player->m_MoveState = 4;
    m_Player->PlaceFootEffect(0);
    EXPECT_EQ(SpawnedFrom(kDustFile), before + 1);
    m_Player->m_MoveState = 12;
    m_Player->PlaceFootEffect(1);
    EXPECT_EQ(SpawnedFrom(kDustFile), before + 1);
}

TEST_F(PlayerMovementTest, LandingDustRisesToTheWaterAndSplashesOnItsSplashingKind)
{
    // The newest item that is a model of the file.
    const auto newest = [](HashCode file) -> const KWItem* {
        const KWItem* found = nullptr;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
            const KWItem* item = KWItem::FromListNode(node);
            if (item->m_GeoRef.m_pFile && item->m_GeoRef.m_pFile->m_Code == file) found = item;
        }
        return found;
    };
    struct Case {
        uint16_t water;  // the water faces' flags (0: no water)
        float waterY;
        HashCode file;
        float y;
    };
    const Case cases[] = {
        {0, 0.0f, kDustFile, kStart.y},    {0x09, 1.0f, kDustFile, 1.0f}, {0x11, 1.0f, kDustFile, 1.0f},
        {0x21, 1.0f, kSplashFile, 1.0f},  {0x21, 0.2f, kDustFile, kStart.y},  // water below: no splash
    };
    for (const Case& c : cases) {
        KWShadowCastQuery& q = m_Player->m_ShadowQuery;
        q.Init({kStart.x, kStart.y + 1.0f, kStart.z, 1.0f}, kStart.y - 50.0f, kStart.y + 50.0f, 0, 0);
        if (c.water) {
            XItem* pool = AddFlaggedFloor(0.0f, c.waterY, -5.0f, c.water);
            pool->GetFirstAnimator()->ShadowCastQuery(&q);
            ASSERT_TRUE(q.m_ResultFlags & 0x02) << c.water;
        }
        const int dust = SpawnedFrom(kDustFile), splashes = SpawnedFrom(kSplashFile);
        m_Player->SpawnLandingDust();
        EXPECT_EQ(SpawnedFrom(kDustFile), dust + (c.file == kDustFile)) << c.water;
        EXPECT_EQ(SpawnedFrom(kSplashFile), splashes + (c.file == kSplashFile)) << c.water;
        const KWItem* made = newest(c.file);
        ASSERT_NE(made, nullptr);
        EXPECT_FLOAT_EQ(made->m_Position.y, c.y) << c.water;
        EXPECT_EQ(made->m_Position.x, kStart.x);
    }
}

// ----- Flights driven by animation events -----

// In the high fall the player steers at most 6 degrees a frame unit; the animation's flag
// 1 (posted by the animation) plays the fall again and gives gravity back.
TEST_F(PlayerMovementTest, TheHighFallSteersSlowlyAndItsAnimationFlagRestoresGravity)
{
    m_Player->m_MoveState = 57;
    SetHeading(0.0f);
    Steer(1.0f, 1.0f);
    m_Physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
    m_Player->UpdateHighFall();
    EXPECT_NEAR(Heading(), 0.10471976f, 1e-6f);
    EXPECT_TRUE(m_Physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY);
    PostAnimEvent(0x16000007, {std::bit_cast<uint32_t>(1.0f)});
    m_Player->m_NextAnim = 0;
    m_Player->UpdateHighFall();
    EXPECT_FALSE(m_Physics->m_Flags & (XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
    EXPECT_EQ(m_Player->m_AnimFlags[0], 0);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900000Eu);
    EXPECT_EQ(m_Player->m_MoveState, 57);  // not down yet
}

// The knock-down flight is steered like a jump at speed 4 and comes down as a landing
// once it falls.
TEST_F(PlayerMovementTest, TheKnockDownFlightIsSteeredAndLands)
{
    m_Player->KnockDown(1.0f);
    ASSERT_EQ(m_Player->m_MoveState, 43);
    SetHeading(0.0f);
    Steer(1.0f, 0.0f);
    m_Player->UpdateKnockDown();
    EXPECT_NEAR(m_Physics->m_Velocity.z, 4.0f, 1e-5f);  // straight on: the whole speed
    // A stick a quarter turn off: the heading turns 0.0822467 (3 degrees' factor of the
    // quarter) and the speed is 4 x (pi - 0.0822467) / pi = 3.89528, along the new heading.
    const struct {
        float stick, heading, x, z;
    } turns[] = {{1.0f, 0.08224671f, 0.3200129f, 3.882113f}, {0.5f, 0.08224671f, 0.1600064f, 1.941056f}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.stick);
        Restart();
        m_Player->KnockDown(1.0f);
        SetHeading(0.0f);
        Steer(t.stick, kMovePi / 2.0f);
        m_Physics->m_Velocity = {0, 0, 0, 0};
        m_Player->UpdateKnockDown();
        EXPECT_NEAR(Heading(), t.heading, 1e-5f);
        EXPECT_NEAR(m_Physics->m_Velocity.x, t.x, 1e-4f);
        EXPECT_NEAR(m_Physics->m_Velocity.z, t.z, 1e-4f);
    }
    Restart();
    m_Player->KnockDown(1.0f);
    m_Physics->m_FallSpeed = -1.0f;
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_GROUND;
    Steer(0.0f, 0.0f);
    m_Player->UpdateKnockDown();
    EXPECT_EQ(m_Player->m_MoveState, 10);
}

// An animation's foot event places the foot effect of its kind.
TEST_F(PlayerMovementTest, TheFootEventPlacesTheFootEffect)
{
    TestSupport::FootPrintItems::EnableTrail(m_Player->m_Effects, kDustFile, 0x02000001);
    PostAnimEvent(0x16000035, {std::bit_cast<uint32_t>(2.0f)});
    EXPECT_EQ(TestSupport::FootPrintItems::Items().size(), 2u);  // a landing's two prints
}
