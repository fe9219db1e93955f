// The player ball: set-up and placement, rolling, boost and boost pads, jumps, fan
// updrafts, item contacts, rolling sounds, hits and deaths; then the race and chase
// forms (rationed boost, spin-out, lean, guide paths, rails, obstacles, look-back).
#include "Code/Game/player/XItemHandler_PlayerBall.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_TBall.h"
#include "Code/Game/items/XItemHandler_Track.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathManager.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_PlayerBallChase.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/SkinFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

constexpr float kBallPi = 3.14159265f;
using PBall = XItemHandler_PlayerBall;

class PlayerBallRig : public PlayerRig {
protected:
    void AddRigFiles(std::vector<GeoFileSet::File>& files) override
    {
        files.push_back({GameDataSet::kBallFile, GameDataSet::BallFile(m_MissingPart)});
        files.push_back({GameDataSet::kBallSoundFile, GameDataSet::BallSoundFile()});
    }
    void SetUp() override
    {
        PlayerRig::SetUp();
        m_BallFile = LoadGeoFile(GameDataSet::kBallFile, false, 0);
        ASSERT_NE(m_BallFile, nullptr);
        GeoFileSet::PumpAll();
        m_App.m_HealthBarStyle = 0;
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        // The sound data file is loaded by the ball's set-up when it is needed.
        for (HashCode code : {GameDataSet::kBallFile, GameDataSet::kBallSoundFile}) ReleaseGeoFileByHash(code, true);
        PlayerRig::TearDown();
    }
    // The ball as the player trigger makes it: the item with the handler through its
    // class record (set up), the lists, the placement, the skin change.
    PBall* MakeBall(const KWVector& at = kStart, float yaw = 0.0f, const KWClassRecord* cls = &PBall::s_Class)
    {
        XItem* item = XGameItemEnv::CreateItem(m_BallFile, int32_t(PBall::kBodyAnim), cls);
        if (!item || !IsKindOf(item->m_pHandler, &PBall::s_Class)) return nullptr;
        item->m_Position = at;
        item->m_Rotation = {0, yaw, 0, 0};
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
        SetItemListMask(item, kGameLists);
        auto* ball = static_cast<PBall*>(item->m_pHandler);
        EXPECT_TRUE(ball->PlaceOnItem());
        ball->OnSkinChanged(0);
        g_PlayerItem = item;
        g_PlayerHandler = ball;
        m_Player = m_Ball = ball;
        m_Item = item;
        return ball;
    }
    XItemPhysicsSphere* Sphere() const { return m_Ball->Sphere(); }
    // One game frame: the sphere's step, then the ball's update; the controls move on.
    bool BallFrame()
    {
        if (XItemPhysicsSphere* s = Sphere()) {
            s->Update();
            s->ResolveCollisions();
        }
        const bool result = m_Ball->Update();
        m_Controls->Step();
        return result;
    }
    void RunFrames(int n)
    {
        for (int i = 0; i < n; ++i) BallFrame();
    }

    KWGeoFile* m_BallFile = nullptr;
    PBall* m_Ball = nullptr;
    HashCode m_MissingPart = 0;
};

// ----- Set-up and placement -----

TEST_F(PlayerBallRig, SetUpAttachesTheFourPartsAndTheSoundsOfItsRow)
{
    ASSERT_NE(MakeBall(), nullptr);
    // In order: the shell, the inner part, the body animation (bound to the character's
    // skeleton), the glow.
    std::vector<KWItemAnimator*> parts;
    for (KWItemAnimator* a = m_Item->GetFirstAnimator(); a; a = a->GetNextAnimator()) parts.push_back(a);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0]->m_GeoRef.m_Code, PBall::kShellPart);
    EXPECT_EQ(parts[1]->m_GeoRef.m_Code, PBall::kInnerPart);
    EXPECT_EQ(parts[2], m_Ball->m_pBodyAnimator);
    EXPECT_EQ(parts[3]->m_GeoRef.m_Code, PBall::kGlowPart);
    KWItemAnimator* glow = m_Item->FindAnimatorByHashCode(PBall::kGlowPart);
    EXPECT_FALSE(glow->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    EXPECT_EQ(glow->m_RenderState.colour[3], 0.0f);
    EXPECT_NE(m_Ball->m_pBodyAnimator, nullptr);
    EXPECT_EQ(m_App.m_HealthBarStyle, 2);
    EXPECT_EQ(m_Ball->m_Health, m_Ball->m_MaxHealth);
    // The rolling, rail and overlay loops of row 0, all silent.
    ASSERT_EQ(m_Ball->m_Sounds.GetRecordCount(), 3);
    for (int column : {0, 1, 8}) EXPECT_EQ(m_Ball->m_Sounds.GetVolume(PBall::kSounds[0][column]), 0) << column;
    // The boost and bump lists of the sound data, each waiting 10 between sounds.
    EXPECT_EQ(m_Ball->m_BoostSequence.m_Ids.GetCount(), 2);
    EXPECT_EQ(m_Ball->m_BumpSequence.m_Ids.GetCount(), 3);
    EXPECT_EQ(m_Ball->m_BoostSequence.m_Interval, 10);
    EXPECT_EQ(m_Ball->m_BumpSequence.m_Interval, 10);
}

class PlayerBallMissingPartTest : public PlayerBallRig, public ::testing::WithParamInterface<HashCode> {
protected:
    void SetUp() override
    {
        m_MissingPart = GetParam();
        PlayerBallRig::SetUp();
    }
};

// A file without one of the parts gives a set-up that fails at once: no handler is left
// half made (the sanitizer sees no leak) and no later step ran.
TEST_P(PlayerBallMissingPartTest, SetUpFailsCleanly)
{
    XItem* item = XGameItemEnv::CreateItem(m_BallFile, int32_t(PBall::kBodyAnim), &PBall::s_Class);
    if (item) {
        auto* ball = static_cast<PBall*>(item->m_pHandler);
        EXPECT_EQ(item->FindAnimatorByHashCode(GetParam()), nullptr);
        EXPECT_NE(m_App.m_HealthBarStyle, 2);
        EXPECT_EQ(ball->m_Sounds.GetRecordCount(), 0);
        delete item;
    }
}
INSTANTIATE_TEST_SUITE_P(Parts, PlayerBallMissingPartTest,
                         ::testing::Values(PBall::kShellPart, PBall::kInnerPart, PBall::kGlowPart));

TEST_F(PlayerBallRig, PlacementMakesANewSphereWithTheBallSettings)
{
    ASSERT_NE(MakeBall({5, 0.98f, 0, 1}, 0.5f), nullptr);
    XItemPhysicsSphere* s = Sphere();
    ASSERT_NE(s, nullptr);
    const KWSphereSettings& p = m_Ball->m_SphereSettings;
    const float want[11] = {0.98f, 6.25f, 1.0f, 0.1f, 1.0f, 0.7f, 0.7f, 0.1f, 1.1f, 0.001f, 0.0002f};
    const float got[11] = {p.Radius, p.GravityScale, p.Mass, p.Bounce, p.Friction, p.SpinGrip,
                           p.DriveSpin, p.SpinLimit, p.MaxSpeed, p.DriveAccel, p.DriveSpeedLimit};
    for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    EXPECT_TRUE(s->m_StepFlags & KWItemPhysicsSphere::STEP_MOTION_PER_SECOND);
    EXPECT_TRUE(m_Item->m_CategoryMask & (1u << XGameItemEnv::kPhysicsList));
    // The orientation is the yaw's, the facing and stick headings the yaw.
    EXPECT_FLOAT_EQ(s->m_Orientation.y, std::sin(0.25f));
    EXPECT_FLOAT_EQ(m_Ball->m_FacingYaw, 0.5f);
    EXPECT_FLOAT_EQ(m_Ball->m_StickHeading, 0.5f);
    EXPECT_FLOAT_EQ(m_Ball->m_StartDirection.x, std::sin(0.5f));
    EXPECT_FLOAT_EQ(m_Ball->m_StartDirection.z, std::cos(0.5f));
    // Another placement replaces the sphere.
    EXPECT_TRUE(m_Ball->PlaceOnItem());
    EXPECT_NE(Sphere(), nullptr);
    // No weapons; pickups are pulled from 2.8 toward the ball's centre.
    EXPECT_FALSE(m_Ball->EquipWeaponSlot(0));
    EXPECT_FLOAT_EQ(m_Ball->GetPickupAttractRange(), 2.8f);
    KWVector offset{1, 1, 1, 1};
    m_Ball->GetPickupAttractOffset(&offset);
    EXPECT_EQ(offset.y, 0.0f);
}

// An animation request waits while the item's geometry is not loaded.
TEST_F(PlayerBallRig, AnimationRequestsWaitForTheGeometry)
{
    ASSERT_NE(MakeBall(), nullptr);
    const HashCode current = m_Ball->m_CurrentAnim;
    m_Ball->RequestAnimation(PBall::kLandAnim);
    KWGeoFile* file = m_Item->m_GeoRef.m_pFile;
    m_Item->m_GeoRef.m_pFile = nullptr;
    EXPECT_FALSE(m_Ball->ApplyAnimationRequest());
    m_Item->m_GeoRef.m_pFile = file;
    EXPECT_EQ(m_Ball->m_CurrentAnim, current);
    EXPECT_TRUE(m_Ball->ApplyAnimationRequest());
    EXPECT_EQ(m_Ball->m_CurrentAnim, PBall::kLandAnim);
}

TEST_F(PlayerBallRig, PlacementWithoutItemAnswersFalse)
{
    auto* ball = static_cast<PBall*>(PBall::s_Class.Create());
    EXPECT_FALSE(ball->PlaceOnItem());
    delete ball;
}

// ----- Rolling -----

// The tuning row follows the control mode byte; a byte outside 2..4 (written by
// cut-scenes and other player forms) takes the ball's own row.
TEST_F(PlayerBallRig, TuningRowByControlMode)
{
    ASSERT_NE(MakeBall(), nullptr);
    const struct {
        uint8_t mode;
        int row;
    } cases[] = {{2, 0}, {3, 1}, {4, 2}, {0, 0}, {5, 0}, {255, 0}};
    for (const auto& c : cases) {
        m_App.m_HealthBarStyle = c.mode;
        EXPECT_EQ(m_Ball->Tuning(), PBall::kTuning[c.row]) << int(c.mode);
    }
}

TEST_F(PlayerBallRig, WithoutStickOrBoostTheBallRollsToAStop)
{
    ASSERT_NE(MakeBall(), nullptr);
    m_Ball->m_DriveSpeed = 0.15f;
    Sphere()->m_Velocity = {0.1f, 0, 0, 0};
    BallFrame();
    EXPECT_FLOAT_EQ(Sphere()->m_SpinDamping, 1.06f);
    EXPECT_NEAR(m_Ball->m_DriveSpeed, 0.15f - 0.15f * 0.01f, 1e-6f);
    RunFrames(600);
    EXPECT_LT(m_Ball->m_DriveSpeed, 0.01f);
    EXPECT_LT(std::hypot(Sphere()->m_Velocity.x, Sphere()->m_Velocity.z), 0.005f);
}

// The spin damping handed to the sphere: idle without stick (at rest too), braking with
// the brake; none while driven, unless the drive speed is falling to a lower target.
TEST_F(PlayerBallRig, SpinDampingByInput)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    const struct {
        const char* name;
        float driveSpeed, stick;
        bool brake;
        float pad;
        float damping;  // 0: none handed over
    } cases[] = {
        {"idle at rest", 0.0f, 0.0f, false, 0.0f, 1.06f},
        {"idle, slowing", 0.15f, 0.0f, false, 0.0f, 1.06f},
        {"braking at rest", 0.0f, 1.0f, true, 0.0f, 1.25f},
        {"driven", 0.0f, 1.0f, false, 0.0f, 0.0f},
        {"driven, slowing to half stick", 0.2f, 0.5f, false, 0.0f, 1.06f},
        {"pad burst", 0.0f, 0.0f, false, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Controls->pressed.clear();
        if (c.brake) m_Controls->pressed.insert(PBall::kActionBrake);
        m_Ball->m_MoveState = PBall::BALL_ROLL;
        m_Ball->m_DriveSpeed = c.driveSpeed;
        m_Ball->m_StickMagnitude = c.stick;
        m_Ball->m_PadBoostTime = c.pad;
        s->m_Velocity = {0, 0, 0, 0};
        s->m_SpinDamping = 0.0f;
        s->m_SpinDampingPending = 0;
        m_Ball->UpdateRolling();
        EXPECT_EQ(s->m_SpinDampingPending != 0, c.damping > 0.0f);
        if (c.damping > 0.0f) { EXPECT_FLOAT_EQ(s->m_SpinDamping, c.damping); }
    }
}

TEST_F(PlayerBallRig, BrakeOverridesTheStick)
{
    ASSERT_NE(MakeBall(), nullptr);
    m_Controls->Set(PBall::kActionBrake, 0, 100);
    m_Ball->m_StickMagnitude = 1.0f;
    m_Ball->m_MoveState = PBall::BALL_ROLL;
    Sphere()->m_Velocity = {0.3f, 0, 0, 0};
    m_Ball->m_RunBlend = 0.0f;
    m_Ball->UpdateRolling();
    EXPECT_FLOAT_EQ(Sphere()->m_SpinDamping, 1.25f);
    // Faster than 0.05 a frame: the play rate heads for -1.
    EXPECT_FLOAT_EQ(m_Ball->m_RunBlend, -0.1f);
    EXPECT_EQ(m_Ball->m_DriveSpeed, 0.0f);
}

// The speed cap limits the horizontal speed and never changes the vertical velocity.
TEST_F(PlayerBallRig, SpeedCapKeepsTheVerticalVelocity)
{
    ASSERT_NE(MakeBall(), nullptr);
    const KWVector cases[] = {{1.0f, 0.5f, 0.0f, 0}, {0.3f, -2.0f, 0.4f, 0}, {0.2f, 0.3f, 0.0f, 0}, {0, 5.0f, 0, 0}};
    for (const KWVector& v : cases) {
        Sphere()->m_Velocity = v;
        m_Ball->UpdateRolling();
        const KWVector u = Sphere()->m_Velocity;
        const float h = std::hypot(u.x, u.z), was = std::hypot(v.x, v.z);
        EXPECT_FLOAT_EQ(u.y, v.y) << v.x << " " << v.y;
        EXPECT_LE(h, std::max(0.4f, was) + 0.01f) << v.x << " " << v.y;
        if (was > 0.5f) { EXPECT_LT(h, 0.4f); }
    }
}

// The roll animation's play rate by speed and spin damping: its controller's, while the
// body animator's own rate stays 1 for the animations played after it.
TEST_F(PlayerBallRig, RollAnimationRates)
{
    ASSERT_NE(MakeBall(), nullptr);
    KWItemCtrl* roll = m_Ball->m_pBodyAnimator->GetLayerController(0);
    ASSERT_NE(roll, nullptr);
    const struct {
        float speed, damping, start, expected;
    } cases[] = {
        {0.2f, 1.25f, 0.0f, -0.1f},  // braking: toward -1
        {0.2f, 1.06f, 0.0f, 0.05f},  // idle: toward 0.5
        {0.2f, -1.0f, 0.0f, 0.1f},   // driven: toward 1
        {0.03f, 1.25f, 0.0f, -0.025f}, {0.03f, 1.06f, 0.0f, 0.0f}, {0.005f, 1.25f, 0.0f, 0.0f},
        // From a running rate: a tenth of the way fast, a twentieth slow or at rest.
        {0.2f, 1.25f, 1.0f, 0.8f},
        {0.2f, 1.06f, 1.0f, 0.95f},
        {0.03f, 1.25f, 1.0f, 0.925f},
        {0.03f, -1.0f, 1.0f, 0.95f},
        {0.005f, 1.25f, 1.0f, 0.95f},
        {0.005f, -1.0f, -1.0f, -0.95f},
    };
    for (const auto& c : cases) {
        m_Ball->m_RunBlend = c.start;
        Sphere()->m_Velocity = {c.speed, 0, 0, 0};
        m_Ball->UpdateRollAnimation(c.damping);
        EXPECT_FLOAT_EQ(m_Ball->m_RunBlend, c.expected) << c.speed << " " << c.damping << " " << c.start;
        EXPECT_FLOAT_EQ(roll->GetSpeed(), c.expected);
        EXPECT_FLOAT_EQ(m_Ball->m_pBodyAnimator->m_Speed, 1.0f);
    }
}

// ----- Boost and boost pad -----

TEST_F(PlayerBallRig, PlainBallBoostsWithoutSpendingAndRecharges)
{
    ASSERT_NE(MakeBall(), nullptr);
    m_Controls->Set(PBall::kActionBoost, 0, 30);
    m_Ball->m_BoostEnergy = 0.5f;
    BallFrame();
    EXPECT_TRUE(m_Ball->m_BallFlags & PBall::BALL_BOOSTING);
    EXPECT_FLOAT_EQ(m_Ball->m_WobblePhase, kBallPi);
    EXPECT_EQ(m_Ball->m_Sounds.GetRecordCount(), 4);  // the boost loop beside the rolling loops
    RunFrames(20);
    EXPECT_FLOAT_EQ(m_Ball->m_BoostEnergy, 0.5f);
    EXPECT_GT(m_Ball->m_DriveSpeed, 0.1f);
    RunFrames(20);  // released: the loop stops, the energy recharges 0.002 a frame
    EXPECT_FALSE(m_Ball->m_BallFlags & PBall::BALL_BOOSTING);
    EXPECT_EQ(m_Ball->m_Sounds.GetRecordCount(), 3);
    EXPECT_NEAR(m_Ball->m_BoostEnergy, 0.5f + 11 * 0.002f, 1e-4f);
    m_Ball->m_BoostEnergy = 0.999f;
    RunFrames(2);
    EXPECT_EQ(m_Ball->m_BoostEnergy, 1.0f);
}

TEST_F(PlayerBallRig, BoostGlowFadesInAndOutWithTheAttackFlags)
{
    ASSERT_NE(MakeBall(), nullptr);
    KWItemAnimator* glow = m_Item->FindAnimatorByHashCode(PBall::kGlowPart);
    m_Ball->m_BallFlags |= PBall::BALL_BOOSTING;
    m_Ball->UpdateBodyParts();
    EXPECT_TRUE(glow->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    EXPECT_FLOAT_EQ(glow->m_RenderState.colour[3], 0.1f);
    EXPECT_EQ(m_Ball->m_AttackTest.m_Flags, 0x18000u);
    m_Ball->m_BallFlags = 0;
    m_Ball->UpdateBodyParts();
    EXPECT_FLOAT_EQ(glow->m_RenderState.colour[3], 0.09f);
    EXPECT_EQ(m_Ball->m_AttackTest.m_Flags, 0x18000u);
    glow->m_RenderState.colour[3] = 0.001f;
    m_Ball->UpdateBodyParts();
    EXPECT_FALSE(glow->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    EXPECT_EQ(m_Ball->m_AttackTest.m_Flags, 0x28000u);
}

// The glow spins 0.6981317 an update (wrapped to [-pi, pi]) on top of the item's
// rotation; the character turns toward the stick at most 10 degrees an update, and while
// dying stands upright facing its yaw inside the rolling shell.
TEST_F(PlayerBallRig, BodyPartsSpinTheGlowAndTurnTheCharacter)
{
    ASSERT_NE(MakeBall(), nullptr);
    KWItemAnimator* glow = m_Item->FindAnimatorByHashCode(PBall::kGlowPart);
    KWItemAnimator* shell = m_Item->FindAnimatorByHashCode(PBall::kShellPart);
    KWItemAnimator* inner = m_Item->FindAnimatorByHashCode(PBall::kInnerPart);
    KWItemAnimator* body = m_Ball->m_pBodyAnimator;
    // The shell rolled a quarter turn about x.
    const float h = std::sqrt(0.5f);
    const KWQuat rolled = {h, 0.0f, 0.0f, h};
    m_Item->m_Rotation = {rolled.x, rolled.y, rolled.z, rolled.w};
    m_Ball->m_GlowSpin = 0.0f;
    m_Ball->m_StickMagnitude = 0.0f;
    m_Ball->m_FacingYaw = 0.5f;
    m_Ball->m_StickHeading = 2.0f;
    inner->m_RenderState.flags |= 0x02;
    body->m_RenderState.flags |= 0x02;
    shell->m_WorldValid = inner->m_WorldValid = body->m_WorldValid = 1;
    inner->m_Rotation = body->m_Rotation = {0.25f, 0.5f, 0.75f, 1.0f};
    m_Ball->UpdateBodyParts();
    // Alive, the character rolls with the shell: its parts keep their own rotation.
    for (KWItemAnimator* part : {inner, body}) {
        EXPECT_EQ(part->m_Rotation.x, 0.25f);
        EXPECT_EQ(part->m_Rotation.w, 1.0f);
    }
    // No spin yet: the glow has the item's rotation, as a quaternion.
    EXPECT_EQ(glow->m_RotationOrder, KW_EULER_QUAT);
    EXPECT_NEAR(glow->m_Rotation.x, h, 1e-6f);
    EXPECT_NEAR(glow->m_Rotation.y, 0.0f, 1e-6f);
    EXPECT_NEAR(glow->m_Rotation.z, 0.0f, 1e-6f);
    EXPECT_NEAR(glow->m_Rotation.w, h, 1e-6f);
    EXPECT_FLOAT_EQ(m_Ball->m_GlowSpin, 0.6981317f);
    EXPECT_FALSE(inner->m_RenderState.flags & 0x02);
    EXPECT_FALSE(body->m_RenderState.flags & 0x02);
    EXPECT_EQ(shell->m_WorldValid, 0);
    EXPECT_EQ(inner->m_WorldValid, 0);
    EXPECT_EQ(body->m_WorldValid, 0);
    EXPECT_FLOAT_EQ(m_Ball->m_FacingYaw, 0.5f);  // a stick at rest turns nothing
    m_Ball->m_GlowSpin = 3.0f;
    m_Ball->UpdateBodyParts();
    EXPECT_NEAR(m_Ball->m_GlowSpin, 3.6981317f - 2.0f * kBallPi, 1e-5f);

    // Turning: at most 10 degrees either way, the short way round.
    m_Ball->m_StickMagnitude = 1.0f;
    const struct {
        float facing, stick, after;
    } turns[] = {{0.5f, 2.0f, 0.5f + 0.17453292f}, {0.5f, 0.6f, 0.6f}, {0.5f, -1.0f, 0.5f - 0.17453292f},
                 {3.0f, -3.0f, 3.0f + 0.17453292f}};
    for (const auto& t : turns) {
        m_Ball->m_FacingYaw = t.facing;
        m_Ball->m_StickHeading = t.stick;
        m_Ball->UpdateBodyParts();
        EXPECT_NEAR(m_Ball->m_FacingYaw, t.after, 1e-5f) << t.facing << " " << t.stick;
    }

    // Dying: the inner part and the body, on top of the rolled item, face the yaw upright.
    m_Ball->m_StickMagnitude = 0.0f;
    m_Ball->m_FacingYaw = 0.5f;
    m_Ball->m_MoveState = PBall::BALL_DYING_STATE;
    m_Ball->UpdateBodyParts();
    for (KWItemAnimator* part : {inner, body}) {
        EXPECT_EQ(part->m_RotationOrder, KW_EULER_QUAT);
        const KWQuat local = {part->m_Rotation.x, part->m_Rotation.y, part->m_Rotation.z, part->m_Rotation.w};
        const KWQuat world = local * rolled;
        EXPECT_NEAR(world.x, 0.0f, 1e-5f);
        EXPECT_NEAR(world.y, std::sin(0.25f), 1e-5f);
        EXPECT_NEAR(world.z, 0.0f, 1e-5f);
        EXPECT_NEAR(world.w, std::cos(0.25f), 1e-5f);
    }
}

TEST_F(PlayerBallRig, WobbleRunsFromPiIntoTheView)
{
    ASSERT_NE(MakeBall(), nullptr);
    auto* view = new XGameView();
    ASSERT_EQ(XGameView::GetCurrent(), view);
    m_Ball->m_WobblePhase = kBallPi * 0.5f;
    m_Ball->m_BallSpeed = 0.2f;  // above the stick speed 0.15
    m_Ball->UpdateSpeedEffects();
    EXPECT_FLOAT_EQ(view->m_Wobble, 0.75f);
    EXPECT_FLOAT_EQ(m_Ball->m_WobblePhase, kBallPi * 0.5f - 0.05235988f);
    for (float speed : {0.1f, 0.15f}) {  // not above the stick speed: no wobble, the phase waits
        m_Ball->m_BallSpeed = speed;
        m_Ball->UpdateSpeedEffects();
        EXPECT_EQ(view->m_Wobble, 0.0f) << speed;
        EXPECT_FLOAT_EQ(m_Ball->m_WobblePhase, kBallPi * 0.5f - 0.05235988f) << speed;
    }
    delete view;
}

TEST_F(PlayerBallRig, BoostPadGrantsABurstAlongTheFacing)
{
    ASSERT_NE(MakeBall(), nullptr);
    KWTrigger pad;
    const struct {
        float padYaw;
        bool granted;
    } cases[] = {{0.0f, true}, {1.5f, true}, {-1.5f, true}, {1.6f, false}, {kBallPi, false}};
    for (const auto& c : cases) {
        m_Ball->m_PadBoostTime = 0.0f;
        pad.m_Rotation.y = c.padYaw;
        EXPECT_EQ(m_Ball->ApplyBoostPad(&pad), c.granted) << c.padYaw;
        EXPECT_EQ(m_Ball->m_PadBoostTime, c.granted ? 1.5f : 0.0f);
    }
    EXPECT_FALSE(m_Ball->ApplyBoostPad(nullptr));
    // A renewal starts the pad loop again only once less than half the burst is left.
    pad.m_Rotation.y = 0.0f;
    const struct {
        float left;
        bool loop;
    } renewals[] = {{0.0f, true}, {0.74f, true}, {0.75f, false}, {1.0f, false}, {1.5f, false}};
    for (const auto& r : renewals) {
        m_Ball->m_PadBoostTime = r.left;
        const int records = m_Ball->m_Sounds.GetRecordCount();
        EXPECT_TRUE(m_Ball->ApplyBoostPad(&pad));
        EXPECT_EQ(m_Ball->m_Sounds.GetRecordCount() - records, r.loop ? 1 : 0) << r.left;
        EXPECT_EQ(m_Ball->m_PadBoostTime, 1.5f);
    }
}

class PlayerBallPadTest : public PlayerBallRig, public ::testing::WithParamInterface<int> {};

// 1.5 s whatever the frame rate, driven along the facing yaw whatever the stick says.
TEST_P(PlayerBallPadTest, BurstLastsOneAndAHalfSeconds)
{
    const int rate = GetParam();
    SetFrameRate(rate);
    ASSERT_NE(MakeBall(), nullptr);
    KWTrigger pad;
    ASSERT_TRUE(m_Ball->ApplyBoostPad(&pad));
    m_Ball->m_StickMagnitude = 0.0f;
    int frames = 0;
    while (m_Ball->m_PadBoostTime > 0.0f && frames < 1000) {
        m_Ball->UpdateRolling();
        ++frames;
    }
    // 90 frames at 60 a second, 45 at 30 (the float countdown may take one more).
    EXPECT_NEAR(frames, rate == 60 ? 90 : 45, 1);
    EXPECT_GT(m_Ball->m_DriveSpeed, 0.3f);
    EXPECT_GT(Sphere()->m_DriveForce.z, 0.0f);
    EXPECT_NEAR(Sphere()->m_DriveForce.x, 0.0f, 1e-6f);
}
INSTANTIATE_TEST_SUITE_P(Rates, PlayerBallPadTest, ::testing::Values(60, 30));

// ----- Jumps and landings -----

// Jump refusals: a cooldown (not for the chase kind), the air time, the jumped flag.
TEST_F(PlayerBallRig, JumpIsRefusedByCooldownAirTimeOrTheJumpedFlag)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    const struct {
        const char* name;
        uint8_t kind;
        int8_t cooldown;
        float airTime;
        bool jumped, grounded, expected;
    } cases[] = {
        {"ready on the ground", 2, 0, 0.0f, false, true, true},
        {"cooldown 3 (less 2 on the ground)", 2, 3, 0.0f, false, true, false},
        {"cooldown 2 runs out on the ground", 2, 2, 0.0f, false, true, true},
        {"chase ignores the cooldown", 4, 20, 0.0f, false, true, true},
        {"rolled off an edge, air time 9", 2, 0, 8.0f, false, false, true},
        {"air time 10", 2, 0, 9.0f, false, false, false},
        {"still rising", 2, 0, 0.0f, true, false, false},
    };
    m_Controls->pressed = {PBall::kActionJump};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_App.m_HealthBarStyle = c.kind;
        m_Ball->m_MoveState = PBall::BALL_ROLL;
        m_Ball->m_JumpCooldown = c.cooldown;
        m_Ball->m_AirTime = c.airTime;
        m_Ball->m_MoveFlags = c.jumped ? uint32_t(XItemHandler_Player::MOVE_RISING) : 0u;
        s->m_Grounded = c.grounded ? 1 : 0;
        s->m_PendingLift = 0.0f;
        EXPECT_EQ(m_Ball->TryJump(), c.expected);
        if (c.expected) {
            EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_JUMP);
            EXPECT_EQ(m_Ball->m_JumpCooldown, 20);
            EXPECT_EQ(m_Ball->m_AirTime, 11.0f);
            EXPECT_TRUE(m_Ball->m_MoveFlags & XItemHandler_Player::MOVE_RISING);
        }
    }
    // Without the control object no jump is even considered.
    m_App.m_HealthBarStyle = 2;
    m_Ball->m_MoveState = PBall::BALL_ROLL;
    m_Ball->m_JumpCooldown = 0;
    m_Ball->m_AirTime = 0.0f;
    m_Ball->m_MoveFlags = 0;
    s->m_Grounded = 1;
    m_App.m_pControls = nullptr;
    EXPECT_FALSE(m_Ball->TryJump());
    m_App.m_pControls = m_Controls.get();
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_ROLL);
}

// A landing from the jump control's check: only after 10 frame units in the air and a
// fall of more than 1, at clamp((fall - 1) / 6 x 100); falls from 5 and 7 and more are
// loud, 1 or less silent.
TEST_F(PlayerBallRig, LandingLevelByFall)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    // The landing sound is a ranged sample, so its start carries the level as its volume.
    TestSupport::RecordingSoundClient client;
    KWSoundClient* const previous = g_SoundClient;
    SetSoundClient(&client);
    const uint32_t landing = PBall::kSounds[0][6] & 0xFFFFFF;  // as the start names it
    const uint32_t extra = PBall::kSounds[0][9] & 0xFFFFFF;    // class-32 ground's own
    TestSupport::SoundBankDataBuilder bank;
    bank.SetEntry(PBall::kSounds[0][6] & 0xFFFFF, {5, 50, 0, 0, 0, 1});
    bank.SetEntry(PBall::kSounds[0][9] & 0xFFFFF, {5, 50, 0, 0, 0, 1});
    ASSERT_NE(bank.AddLoadedBank(), nullptr);
    const struct {
        float fall, airTime;
        bool lands;
        uint32_t level;
        uint16_t surface;
    } cases[] = {{5.0f, 10.0f, true, 67, 0},   {7.0f, 10.0f, true, 100, 0},  {4.0f, 10.0f, true, 50, 0},
                 {2.5f, 10.0f, true, 25, 0},   {13.0f, 10.0f, true, 100, 0}, {1.0f, 10.0f, false, 0, 0},
                 {5.0f, 9.0f, false, 0, 0},    {4.0f, 10.0f, true, 50, PBall::SURFACE_ATTACK}};
    for (const auto& c : cases) {
        client.TakeStarts3D();
        s->m_SurfaceClass = c.surface;
        m_Ball->m_MoveState = PBall::BALL_ROLL;
        m_Ball->m_CurrentAnim = PBall::kRollAnim;
        m_Ball->m_NextAnim = PBall::kRollAnim;
        m_Ball->m_ForceFlag = 0;
        m_Ball->m_LastGroundHeight = m_Item->m_Position.y + c.fall;
        m_Ball->m_AirTime = c.airTime;
        s->m_Grounded = 1;
        s->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
        m_Ball->TryJump();
        EXPECT_EQ(m_Ball->m_ForceFlag != 0, c.lands) << c.fall << " " << c.airTime;
        EXPECT_EQ(m_Ball->m_LastGroundHeight, m_Item->m_Position.y);
        EXPECT_EQ(m_Ball->m_AirTime, 0.0f);
        std::vector<uint32_t> levels, extras;
        for (const auto& start : client.TakeStarts3D()) {
            if (start.sound == landing) levels.push_back(start.volume);
            if (start.sound == extra) extras.push_back(start.volume);
        }
        EXPECT_EQ(levels, c.lands ? std::vector<uint32_t>{c.level} : std::vector<uint32_t>{}) << c.fall;
        const bool withExtra = c.lands && c.surface;
        EXPECT_EQ(extras, withExtra ? std::vector<uint32_t>{c.level} : std::vector<uint32_t>{}) << c.fall;
    }
    UnloadAllSoundBankFiles();
    SetSoundClient(previous);
}

// A jump or fall ends when the sphere touches ground while not rising faster than 0.02:
// the landing effect plays once (dust below the ball, the landing animation forced) and
// the state becomes landed; the jump cooldown runs down one a frame in the air.
TEST_F(PlayerBallRig, AirborneLandsOnceOnGroundContact)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    const struct {
        const char* name;
        uint8_t state;
        bool contact;
        float vy;
        uint16_t surface;
        int8_t cooldown;
        bool effect;
        uint8_t after;
        int8_t cooldownAfter;
    } cases[] = {
        {"jump lands", PBall::BALL_JUMP, true, 0.0f, 0, 5, true, PBall::BALL_LANDED, 4},
        {"fall lands", PBall::BALL_FALL, true, 0.01f, 0, 0, true, PBall::BALL_LANDED, 0},
        {"hard landing", PBall::BALL_JUMP, true, -0.5f, 0, 1, true, PBall::BALL_LANDED, 0},
        {"already landed", PBall::BALL_LANDED, true, 0.0f, 0, 2, false, PBall::BALL_LANDED, 1},
        {"no contact", PBall::BALL_JUMP, false, 0.0f, 0, 20, false, PBall::BALL_JUMP, 19},
        {"still rising", PBall::BALL_JUMP, true, 0.02f, 0, 0, false, PBall::BALL_JUMP, 0},
        {"shrinking ground: no effect", PBall::BALL_JUMP, true, 0.0f, PBall::SURFACE_SHRINK, 0, false,
         PBall::BALL_LANDED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Ball->m_MoveState = c.state;
        m_Ball->m_CurrentAnim = m_Ball->m_NextAnim = PBall::kRollAnim;
        m_Ball->m_ForceFlag = 0;
        m_Ball->m_JumpCooldown = c.cooldown;
        m_Ball->m_AnimFlags[0] = 0;
        m_Ball->m_RunBlend = 0.5f;
        s->m_Flags2 = c.contact ? uint16_t(s->m_Flags2 | XItemPhysics::CONTACT_GROUND)
                                : uint16_t(s->m_Flags2 & ~XItemPhysics::CONTACT_GROUND);
        s->m_Velocity = {0.0f, c.vy, 0.0f, 0.0f};
        s->m_SurfaceClass = c.surface;
        const auto models = [] {
            std::vector<const KWItem*> out;
            for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
                const KWItem* item = KWItem::FromListNode(n);
                if (item->m_GeoRef.m_pFile && item->m_GeoRef.m_pFile->m_Code == GameDataSet::kBallFile) out.push_back(item);
            }
            return out;
        };
        const std::vector<const KWItem*> before = models();
        m_Ball->UpdateAirborne();
        const std::vector<const KWItem*> after = models();
        EXPECT_EQ(m_Ball->m_MoveState, c.after);
        EXPECT_EQ(m_Ball->m_JumpCooldown, c.cooldownAfter);
        EXPECT_EQ(m_Ball->m_ForceFlag != 0, c.effect);
        EXPECT_EQ(m_Ball->m_NextAnim, c.effect ? PBall::kLandAnim : PBall::kRollAnim);
        ASSERT_EQ(after.size() - before.size(), c.effect ? 1u : 0u);
        for (const KWItem* d : after) {
            if (std::find(before.begin(), before.end(), d) != before.end()) continue;
            EXPECT_FLOAT_EQ(d->m_Position.y, m_Item->m_Position.y - 0.9f);  // the dust, under the ball
            EXPECT_FLOAT_EQ(d->m_Position.x, m_Item->m_Position.x);
        }
        if (!c.effect) { EXPECT_EQ(m_Ball->m_RunBlend, 0.5f); }  // the first animation flag is clear
    }
}

// ----- Fans -----

TEST_F(PlayerBallRig, FanHoldIsKeptSixFramesAndLeftOnTheSeventh)
{
    ASSERT_NE(MakeBall(), nullptr);
    KWTrigger fan;
    m_Ball->m_pCurrentFan = &fan;
    Sphere()->m_Velocity = {0.3f, -0.2f, 0.1f, 0.5f};
    ASSERT_TRUE(m_Ball->CatchFan());
    XItemPhysicsSphere* s = Sphere();
    // The catch stops the ball dead: no part of its velocity is left over to count
    // against the speed limit of the next contact push.
    const KWVector v = s->m_Velocity;
    EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f)
        << v.x << " " << v.y << " " << v.z << " " << v.w;
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_HOVER);
    EXPECT_TRUE(s->m_Flags & PBall::kSphereHover);
    EXPECT_EQ(s->m_Settings.GravityScale, 0.0f);
    // A hovering frame sets the first animation flag, which keeps the roll animation's
    // rate at 0 in the air afterwards.
    m_Ball->m_AnimFlags[0] = 0;
    EXPECT_TRUE(m_Ball->RunRollState(0.0f));
    EXPECT_EQ(m_Ball->m_AnimFlags[0], 1);
    m_Ball->m_MoveState = PBall::BALL_JUMP;
    m_Ball->m_RunBlend = 1.0f;
    EXPECT_TRUE(m_Ball->RunRollState(0.0f));
    EXPECT_EQ(m_Ball->m_RunBlend, 0.0f);
    m_Ball->m_MoveState = PBall::BALL_HOVER;
    // A float frame moves the sphere up by its bob speed for a sixtieth of a second:
    // (b x 0.1 + 0) x 0.96 with b the height up to the top of the column (the fan's).
    fan.m_Position = {0.0f, m_Item->m_Position.y + 10.0f, 0.0f, 1.0f};
    m_Ball->m_FloatSpeed = 0.0f;
    m_Ball->m_FloatAngle = 0.0f;
    const float y = s->m_Position.y;
    m_Ball->UpdateFanFloat();
    EXPECT_NEAR(s->m_Position.y - y, 0.96f / 60.0f, 1e-4f);
    EXPECT_FLOAT_EQ(m_Ball->m_FloatAngle, 0.0872664f);  // 5 degrees a frame
    // At a phase of a quarter turn the bob adds 0.2 upward and sin(pi/4) x 0.2 along x and
    // z; at the top of the column the bob speed only decays, to 0.96 of itself.
    m_Ball->m_FloatAngle = kBallPi * 0.5f;
    m_Ball->m_FloatSpeed = 0.5f;
    const KWVector at = s->m_Position;
    m_Item->m_Position.y = fan.m_Position.y;
    m_Ball->UpdateFanFloat();
    EXPECT_FLOAT_EQ(m_Ball->m_FloatSpeed, 0.48f);
    EXPECT_NEAR(s->m_Position.y - at.y, (0.48f + 0.2f) / 60.0f, 1e-5f);
    EXPECT_NEAR(s->m_Position.x - at.x, std::sin(kBallPi * 0.25f) * 0.2f / 60.0f, 1e-5f);
    EXPECT_NEAR(s->m_Position.z - at.z, std::sin(kBallPi * 0.25f) * 0.2f / 60.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_Ball->m_FloatAngle, kBallPi * 0.5f + 0.0872664f);
    m_Ball->m_FloatAngle = 3.1f;  // wrapped past pi
    m_Ball->UpdateFanFloat();
    EXPECT_NEAR(m_Ball->m_FloatAngle, 3.1f + 0.0872664f - 2.0f * kBallPi, 1e-5f);
    m_Ball->m_pCurrentFan = nullptr;
    for (int frame = 1; frame <= 6; ++frame) {
        m_Ball->UpdateFanFloat();
        EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_HOVER) << frame;
    }
    m_Ball->UpdateFanFloat();
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_ROLL);
    EXPECT_FALSE(s->m_Flags & PBall::kSphereHover);
    const KWSphereSettings& p = m_Ball->m_SphereSettings;
    EXPECT_EQ(p.GravityScale, 6.25f);
    EXPECT_EQ(p.DriveAccel, 0.001f);
    EXPECT_EQ(p.DriveSpeedLimit, 0.0002f);
    // Without an updraft fan nothing is caught.
    EXPECT_FALSE(m_Ball->CatchFan());
}

// ----- Hits and deaths -----

TEST_F(PlayerBallRig, HitTakesAFifthAndGivesThreeSecondsOfInvulnerability)
{
    ASSERT_NE(MakeBall(), nullptr);
    m_Ball->m_HitTest.m_Flags = 0;
    ASSERT_TRUE(m_Ball->OnHit());
    EXPECT_FLOAT_EQ(m_Ball->m_Health, 0.8f * m_Ball->m_MaxHealth);
    EXPECT_FLOAT_EQ(m_Ball->m_InvulnerabilityTimer, 3.0f);
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_HIT);
    EXPECT_EQ(m_Ball->m_NextAnim, PBall::kHitAnim);
    // No further hit while invulnerable, or in the states that refuse one.
    EXPECT_FALSE(m_Ball->OnHit());
    m_Ball->m_InvulnerabilityTimer = 0.0f;
    for (uint8_t state : {26, 28, 29, 60}) {
        m_Ball->m_MoveState = state;
        EXPECT_FALSE(m_Ball->OnHit()) << int(state);
    }
    EXPECT_FLOAT_EQ(m_Ball->m_Health, 0.8f * m_Ball->m_MaxHealth);
    // The developer lock keeps the health.
    m_App.m_HealthLock = 1;
    m_Ball->m_MoveState = PBall::BALL_ROLL;
    EXPECT_TRUE(m_Ball->OnHit());
    EXPECT_FLOAT_EQ(m_Ball->m_Health, 0.8f * m_Ball->m_MaxHealth);
}

TEST_F(PlayerBallRig, HitReactionsByHitFlags)
{
    ASSERT_NE(MakeBall(), nullptr);
    // The staggers' particles are held for the dazed timer less 10 frames (kNoHold: none).
    constexpr int32_t kNoHold = -999;
    const struct {
        uint32_t flags;
        int32_t dazedBefore, dazed, confusion, hold;
    } cases[] = {{0x2, 100, 100, 0, 90},         {0x4, 100, 420, 0, 410},     {0x8, 0, 0, 480, kNoHold},
                 {0x6, 100, 100, 0, 90},         {0x1000, 0, 0, 0, kNoHold},  {0x0, 0, 0, 0, kNoHold}};
    for (const auto& c : cases) {
        m_Ball->m_InvulnerabilityTimer = 0.0f;
        m_Ball->m_MoveState = PBall::BALL_ROLL;
        m_Ball->m_DazedTimer = c.dazedBefore;
        m_Ball->m_ConfusionTimer = 0;
        m_Ball->m_EmissionHold = kNoHold;
        m_Ball->m_Health = m_Ball->m_MaxHealth;
        KWTrigger fan;
        m_Ball->m_pCurrentFan = &fan;
        m_Ball->m_HitTest.m_Flags = c.flags;
        ASSERT_TRUE(m_Ball->OnHit()) << c.flags;
        EXPECT_EQ(m_Ball->m_DazedTimer, c.dazed) << c.flags;
        EXPECT_EQ(m_Ball->m_ConfusionTimer, c.confusion) << c.flags;
        EXPECT_EQ(m_Ball->m_EmissionHold, c.hold) << c.flags;
        EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_HIT);
        EXPECT_EQ(m_Ball->m_pCurrentFan, nullptr);
    }
}

TEST_F(PlayerBallRig, LosingTheLastHealthStartsDying)
{
    ASSERT_NE(MakeBall(), nullptr);
    m_Ball->m_Health = 0.2f * m_Ball->m_MaxHealth;
    m_Ball->m_HitTest.m_Flags = 0;
    EXPECT_TRUE(m_Ball->OnHit());
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_DYING_STATE);
    EXPECT_TRUE(m_Ball->m_BallFlags & PBall::BALL_DYING);
    EXPECT_EQ(m_Ball->m_InvulnerabilityTimer, 0.0f);
    EXPECT_TRUE(m_Ball->m_MoveFlags & PBall::MOVE_DEATH_MUSIC);
    // Once nearly still the death animation is asked for and the shell breaks, once.
    Sphere()->m_Velocity = {0.01f, 0, 0, 0};
    const int before = SpawnedFrom(GameDataSet::kBallFile);
    m_Ball->UpdateRolling();  // a rolling frame while dying runs the death
    EXPECT_EQ(m_Ball->m_NextAnim, PBall::kDeathAnim);
    EXPECT_TRUE(m_Ball->m_MoveFlags & PBall::MOVE_SHELL_BROKEN);
    EXPECT_FALSE(m_Item->FindAnimatorByHashCode(PBall::kShellPart)->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    m_Ball->UpdateDeath();
    EXPECT_LE(SpawnedFrom(GameDataSet::kBallFile) - before, 1);
    // Without physics the dying frame leaves the sphere work out and goes on.
    KWItemPhysics* physics = m_Item->m_pPhysics;
    m_Item->m_pPhysics = nullptr;
    m_Ball->UpdateDeath();
    m_Item->m_pPhysics = physics;
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_DYING_STATE);
}

TEST_F(PlayerBallRig, DamageSmokeBelowFortyPercent)
{
    ASSERT_NE(MakeBall(), nullptr);
    // A view to hold the particle systems, current for this test only.
    struct ViewScope {
        KWWnd view;
        ViewScope() { SetCurrentView(&view); }
        ~ViewScope() { SetCurrentView(nullptr); }
    } scope;
    KWItemAnimator_Anim* body = m_Ball->m_pBodyAnimator;
    m_Ball->m_Health = 0.39f * m_Ball->m_MaxHealth;
    m_Ball->UpdateSpeedEffects();
    KWBaseParticleSys* smoke = body->FindParticleSys();
    EXPECT_NE(smoke, nullptr);
    if (smoke) { EXPECT_EQ(smoke->GetHashCode(), GameDataSet::kBallDamageSmoke); }
    m_Ball->UpdateSpeedEffects();  // attached once
    EXPECT_EQ(body->FindParticleSys(), smoke);
    KWParticleSysManager* manager = scope.view.GetParticleSysManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->FindByOwnerHash(body, GameDataSet::kBallDamageSmoke), smoke);
    // At forty per cent it is let go: it plays out, no longer the body's.
    m_Ball->m_Health = 0.4f * m_Ball->m_MaxHealth;
    m_Ball->UpdateSpeedEffects();
    EXPECT_EQ(manager->FindByOwnerHash(body, GameDataSet::kBallDamageSmoke), nullptr);
    body->DestroyParticleSystems();
}

TEST_F(PlayerBallRig, ShrinkingOnClassFourGround)
{
    ASSERT_NE(MakeBall(), nullptr);
    SetCameraYaw(0.0f);
    XItemPhysicsSphere* s = Sphere();
    s->m_SurfaceClass = PBall::SURFACE_SHRINK;
    m_Ball->TryShrink();
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_SHRINKING);
    EXPECT_EQ(s->m_Flags & 0x22, 0x22);
    EXPECT_EQ(m_Ball->m_NextAnim, PBall::kShrinkAnim);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), PBall::kPresetShrink);
}

TEST_F(PlayerBallRig, FallingThroughTheFloor)
{
    ASSERT_NE(MakeBall({5, 0.5f, 0, 1}), nullptr);
    XItemPhysicsSphere* s = Sphere();
    const int before = SpawnedFrom(kSplashFile);
    m_Ball->m_ShadowQuery.m_Results[1].m_Height = 1.0f;  // 0.5 - 0.98 is below it
    m_Ball->CheckDrowning();
    EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_FALLEN);
    EXPECT_FALSE(m_Item->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    EXPECT_EQ(s->m_Flags & 0x22, 0x22);
    EXPECT_EQ(SpawnedFrom(kSplashFile) - before, 1);
    m_Ball->CheckDrowning();  // once
    EXPECT_EQ(SpawnedFrom(kSplashFile) - before, 1);
}

// Under a menu, the inventory or a cut-scene mode the ball is not driven and its spin is
// damped (100) to a stop; the boost ends.
TEST_F(PlayerBallRig, BlockedControlStopsDrivingAndDampsTheSpin)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    for (const int32_t top : {1, 2, 3, 15}) {
        SCOPED_TRACE(top);
        s->m_DriveForce = {1, 0, 2, 0};
        s->m_SpinDamping = 1.0f;
        s->m_SpinDampingPending = 0;
        m_Ball->m_BallFlags |= PBall::BALL_BOOSTING;
        m_App.PushMode(top);
        EXPECT_TRUE(m_Ball->UpdateBall());
        m_App.PopMode(top, true);
        EXPECT_EQ(s->m_DriveForce.x, 0.0f);
        EXPECT_EQ(s->m_DriveForce.z, 0.0f);
        EXPECT_EQ(s->m_SpinDamping, 100.0f);
        EXPECT_EQ(s->m_SpinDampingPending, 1);
        EXPECT_FALSE(m_Ball->m_BallFlags & PBall::BALL_BOOSTING);
    }
}

// The ground's class sets the ball's surface flags and grip: class 1 marks rough ground
// (unmarked only once resting on other ground), class 256 slippery ground with the
// row's slippery grip; other ground, once rested on, clears the slippery and spun-out marks.
TEST_F(PlayerBallRig, SurfaceClassSetsFlagsAndGrip)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    constexpr uint32_t kRough = PBall::BALL_ROUGH, kSlippery = PBall::BALL_SLIPPERY, kSpun = PBall::BALL_SPUN_OUT;
    const struct {
        const char* name;
        uint16_t surface;
        bool grounded;
        uint32_t before, after;
        float grip, word5;
    } cases[] = {
        {"rough, in the air", PBall::SURFACE_ROUGH, false, 0, kRough, 1.0f, 0.7f},
        {"rough, resting", PBall::SURFACE_ROUGH, true, kSlippery | kSpun, kRough, 1.0f, 0.7f},
        {"plain, resting", 0, true, kRough | kSlippery | kSpun, 0, 1.0f, 0.7f},
        {"plain, in the air", 0, false, kRough | kSlippery | kSpun, kRough | kSlippery | kSpun, 1.0f, 0.7f},
        {"slippery, resting", PBall::SURFACE_SLIPPERY, true, kRough | kSpun, kSlippery | kSpun, 0.2f, 0.3f},
        {"slippery, in the air", PBall::SURFACE_SLIPPERY, false, kRough, kRough | kSlippery, 0.2f, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Ball->m_MoveState = PBall::BALL_ROLL;
        m_Ball->m_BallFlags = c.before;
        m_Ball->m_SphereSettings.Friction = 0.5f;
        m_Ball->m_SphereSettings.SpinGrip = 0.5f;
        s->m_SurfaceClass = c.surface;
        s->m_Grounded = c.grounded ? 1 : 0;
        EXPECT_TRUE(m_Ball->UpdateBall());
        EXPECT_EQ(m_Ball->m_BallFlags & (kRough | kSlippery | kSpun), c.after);
        EXPECT_FLOAT_EQ(m_Ball->m_SphereSettings.Friction, c.grip);
        EXPECT_FLOAT_EQ(m_Ball->m_SphereSettings.SpinGrip, c.word5);
    }
    // The race rows' slippery grip: 0.2 for the race ball, 0.1 for the chase ball.
    for (const auto& [kind, grip] : {std::pair<uint8_t, float>{3, 0.2f}, {4, 0.1f}}) {
        m_App.m_HealthBarStyle = kind;
        s->m_SurfaceClass = PBall::SURFACE_SLIPPERY;
        m_Ball->UpdateBall();
        EXPECT_FLOAT_EQ(m_Ball->m_SphereSettings.Friction, grip) << int(kind);
    }
}

// The splash of the fall is picked by the floor face's material: the second for bit 0x08,
// the third for 0x10 (0x08 winning over it), else the first; it lands at the floor height.
TEST_F(PlayerBallRig, FallSplashFollowsTheFloorMaterial)
{
    const struct {
        uint16_t faces;
        HashCode splash;
    } cases[] = {{0x01, kDrownSplashes[0]}, {0x09, kDrownSplashes[1]}, {0x11, kDrownSplashes[2]},
                 {0x19, kDrownSplashes[1]}};
    ASSERT_NE(MakeBall({5, 0.5f, 0, 1}), nullptr);
    const float surface = 1.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faces);
        m_Ball->m_MoveState = PBall::BALL_ROLL;
        KWShadowCastQuery& q = m_Ball->m_ShadowQuery;
        q.Init({5.0f, 3.0f, 0.0f, 1.0f}, -50.0f, 50.0f, 0, 0);
        XItem* pool = AddFlaggedFloor(0.0f, surface, -5.0f, c.faces);
        pool->GetFirstAnimator()->ShadowCastQuery(&q);
        ASSERT_TRUE(q.m_ResultFlags & 0x02);
        const int before = SpawnedFrom(kSplashFile);
        m_Ball->CheckDrowning();
        EXPECT_EQ(m_Ball->m_MoveState, PBall::BALL_FALLEN);
        ASSERT_EQ(SpawnedFrom(kSplashFile), before + 1);
        const KWItem* splash = LastSpawnedFrom(kSplashFile);
        ASSERT_NE(splash, nullptr);
        EXPECT_EQ(splash->m_GeoRef.m_Code, c.splash);
        EXPECT_FLOAT_EQ(splash->m_Position.y, surface);
    }
}

// ----- Rolling sounds -----

TEST_F(PlayerBallRig, RollingSoundVolumesFollowTheDistanceAndTheMixes)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    s->m_Grounded = 1;
    s->m_SurfaceClass = PBall::SURFACE_ATTACK;
    m_Ball->m_RailMix = 0.5f;
    m_Ball->m_SurfaceMix = 0.5f;
    m_Ball->m_LastPosition = s->m_Position - KWVector{0.2f, 0, 0, 0};  // 0.2 a frame: target 84
    m_Ball->UpdateRollSounds();
    const float rail = 0.5f - 0.5f * 0.02f, surface = 0.5f + 0.5f * 0.1f;
    const float v = 84.0f * 0.04f;
    EXPECT_EQ(m_Ball->m_Sounds.GetVolume(PBall::kSounds[0][0]), int32_t(std::lround((1 - rail) * v)));
    EXPECT_EQ(m_Ball->m_Sounds.GetVolume(PBall::kSounds[0][1]), int32_t(std::lround(rail * v)));
    EXPECT_EQ(m_Ball->m_Sounds.GetVolume(PBall::kSounds[0][8]), int32_t(std::lround((1 - rail) * v * surface)));
    // A fast roll: the pitch stops at 4760.
    for (int i = 0; i < 20; ++i) {
        m_Ball->m_LastPosition = s->m_Position - KWVector{1.0f, 0, 0, 0};
        m_Ball->UpdateRollSounds();
    }
    EXPECT_EQ(m_Ball->m_Sounds.GetPitch(PBall::kSounds[0][0]), 4760);
}

// Off the ground the rolling loop fades by 18% a frame while jumping, falling or landing,
// by 14% in any other state.
TEST_F(PlayerBallRig, RollingSoundFadesFasterWhileJumpingFallingOrLanding)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    // In the air: not grounded, no push, no ground contact, no rail.
    s->m_Grounded = 0;
    s->m_Push = {0, 0, 0, 0};
    s->m_Flags2 = 0;
    s->m_SurfaceClass = 0;
    const struct {
        uint8_t state;
        int32_t volume;  // 100 less 18% or 14%
    } rows[] = {{PBall::BALL_JUMP, 82}, {PBall::BALL_FALL, 82}, {PBall::BALL_LANDED, 82}, {0, 86}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.state));
        m_Ball->m_MoveState = row.state;
        m_Ball->m_RailMix = 0.0f;
        m_Ball->m_LastPosition = s->m_Position;
        m_Ball->m_Sounds.SetVolume(PBall::kSounds[0][0], 100);
        m_Ball->m_Sounds.SetVolume(PBall::kSounds[0][1], 0);
        m_Ball->UpdateRollSounds();
        EXPECT_EQ(m_Ball->m_Sounds.GetVolume(PBall::kSounds[0][0]), row.volume);
    }
}

// One frame of the rolling loop from a known volume and pitch: the volume eases toward
// 420 x the distance rolled (none below 0.04 a frame, else 32 to 100), up by 4% and down
// by 14% of the gap, while the ball rests on the ground, is pushed, touched ground or
// rides a rail; otherwise it fades. The pitch eases toward 350 x the distance, up by 40%
// and down by 50%, in hundredths, at most 4760, on all three columns.
TEST_F(PlayerBallRig, RollingSoundEasesTowardTheDistanceRolled)
{
    ASSERT_NE(MakeBall(), nullptr);
    XItemPhysicsSphere* s = Sphere();
    const HashCode c0 = PBall::kSounds[0][0], c1 = PBall::kSounds[0][1], c8 = PBall::kSounds[0][8];
    const struct {
        const char* what;
        float distance;
        uint8_t grounded;
        float push;  // along x
        uint16_t contact, surface;
        int32_t volume0, volume1, pitch;  // before
        int32_t expected0, expected1, expectedPitch;
    } rows[] = {
        {"grounded, 0.1 a frame: up 4% of 42", 0.1f, 1, 0, 0, 0, 0, 0, 0, 2, 0, 1400},
        {"both columns count, down 14% toward 42", 0.1f, 1, 0, 0, 0, 30, 20, 0, 49, 0, 1400},
        {"below 0.04: toward silence", 0.03f, 1, 0, 0, 0, 50, 0, 0, 43, 0, 420},
        {"0.05: at least 32", 0.05f, 1, 0, 0, 0, 0, 0, 0, 1, 0, 700},
        {"0.5: at most 100, pitch capped", 0.5f, 1, 0, 0, 0, 0, 0, 0, 4, 0, 4760},
        {"slowing: pitch down by half the gap", 0.02f, 1, 0, 0, 0, 0, 0, 2000, 0, 0, 1350},
        {"airborne but pushed", 0.1f, 0, 0.04f, 0, 0, 0, 0, 0, 2, 0, 1400},
        {"airborne, push too weak: fades 14%", 0.1f, 0, 0.03f, 0, 0, 50, 0, 0, 43, 0, 1400},
        {"airborne but touched ground", 0.1f, 0, 0, XItemPhysics::CONTACT_GROUND, 0, 50, 0, 0, 49, 0, 1400},
        {"airborne on a rail: the rail mix takes 2%", 0.1f, 0, 0, 0, PBall::SURFACE_RAIL, 50, 0, 0, 48, 1, 1400},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        m_Ball->m_MoveState = PBall::BALL_ROLL;
        m_Ball->m_RailMix = 0.0f;
        m_Ball->m_SurfaceMix = 0.0f;
        s->m_Grounded = r.grounded;
        s->m_Push = {r.push, 0, 0, 0};
        s->m_Flags2 = r.contact;
        s->m_SurfaceClass = r.surface;
        m_Ball->m_LastPosition = s->m_Position - KWVector{0, 0, r.distance, 0};
        m_Ball->m_Sounds.SetVolume(c0, r.volume0);
        m_Ball->m_Sounds.SetVolume(c1, r.volume1);
        m_Ball->m_Sounds.SetPitch(c0, r.pitch);
        m_Ball->UpdateRollSounds();
        EXPECT_NEAR(m_Ball->m_DistanceRolled, r.distance, 1e-5f);
        EXPECT_EQ(m_Ball->m_Sounds.GetVolume(c0), r.expected0);
        EXPECT_EQ(m_Ball->m_Sounds.GetVolume(c1), r.expected1);
        EXPECT_EQ(m_Ball->m_Sounds.GetVolume(c8), 0);  // no surface mix
        for (HashCode id : {c0, c1, c8}) EXPECT_EQ(m_Ball->m_Sounds.GetPitch(id), r.expectedPitch);
    }
}

// ----- Contacts -----

TEST_F(PlayerBallRig, ContactPushesAnotherItemApart)
{
    ASSERT_NE(MakeBall({5, 1, 0, 1}), nullptr);
    // A collidable item with one sphere shape of radius 0.5 beside the ball.
    XItem* other = AddItem(1u << KWItemEnv::COLLIDABLE_LIST, {5.5f, 1, 0, 1});
    auto* mover = new XItemPhysicsSphere();
    other->SetPhysics(mover);
    auto* handler = static_cast<XItemHandler*>(XItemHandler::s_Class.Create());
    other->SetHandler(handler);
    KWLocatorRecord shape{};
    shape.m_Position = {5.5f, 1, 0, 1};
    handler->m_Shapes.Add(shape);
    handler->m_Shapes[0].m_Size[0] = 0.5f;
    mover->m_Velocity = {0.1f, 0, 0.2f, 0};
    Sphere()->m_Velocity = {0.3f, 0, 0.6f, 0};
    const KWVector before = Sphere()->m_Velocity;
    m_Ball->CollideWithItems();
    KWVector v;
    mover->GetVelocity(&v);
    EXPECT_GT(v.x, 0.0f);  // pushed away along +x
    // The ball keeps a sixtieth of its velocity plus e x k' a frame, away from the other.
    EXPECT_LT(Sphere()->m_Velocity.x, before.x);
    // Overlap 1.0: the other item's k is capped at 0.45 x its radius 0.5, the ball's at
    // 0.45 x 1.0; each velocity goes through the sphere's per-second set operation.
    EXPECT_NEAR(v.x, (0.1f + 0.225f * 60.0f) / 60.0f, 1e-5f);
    EXPECT_NEAR(v.z, 0.2f / 60.0f, 1e-6f);
    EXPECT_NEAR(Sphere()->m_Velocity.x, 0.3f / 60.0f - 0.45f, 1e-5f);
    EXPECT_NEAR(Sphere()->m_Velocity.z, 0.6f / 60.0f, 1e-6f);
}

// Shapes just inside and just outside the ball's reach (radius 1) in the collidable
// pass, which centres each shape on its item: only those inside push the ball. The
// capsules (half-length 2 along y, radius 0.25, starting at the item) reach the ball
// with their upper end, beside it, and so are seen whole, not by their middle. The
// records' own positions are far off: this pass does not use them.
TEST_F(PlayerBallRig, ShapesAtTheEdgeOfReachTouchOnlyFromInside)
{
    ASSERT_NE(MakeBall({5, 1, 0, 1}), nullptr);
    const auto sphere = [](float radius) {
        KWLocatorRecord r{};
        r.m_Position = {100, 1, 0, 0};
        r.m_Rotation = KWQuat::Identity();
        r.m_Size[0] = radius;
        return r;
    };
    KWLocatorRecord capsule = sphere(2.0f);
    capsule.m_Size[1] = 0.25f;
    capsule.m_Kind = KWLocatorRecord::kKindCapsule;
    const struct {
        const char* what;
        KWLocatorRecord shape;
        KWVector at;
        bool touches;
    } cases[] = {
        {"sphere 1.499 off along x", sphere(0.5f), {6.499f, 1, 0, 1}, true},
        {"sphere 1.501 off along x", sphere(0.5f), {6.501f, 1, 0, 1}, false},
        {"sphere 1.499 off along -z", sphere(0.5f), {5, 1, -1.499f, 1}, true},
        {"sphere 1.499 off on a diagonal", sphere(0.5f), {5 + 1.06f, 1, 1.06f, 1}, true},
        {"capsule end 1.204 off", capsule, {5.8f, 1 - 0.9f - 4, 0, 1}, true},
        {"capsule end 1.273 off", capsule, {5.9f, 1 - 0.9f - 4, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XItem* other = AddItem(1u << KWItemEnv::COLLIDABLE_LIST, c.at);
        auto* handler = static_cast<XItemHandler*>(XItemHandler::s_Class.Create());
        other->SetHandler(handler);
        handler->m_Shapes.Add(c.shape);
        m_Item->m_Position = Sphere()->m_Position = {5, 1, 0, 1};
        Sphere()->m_Velocity = {0, 0, 0, 0};
        m_Ball->CollideWithItems();
        const KWVector v = Sphere()->m_Velocity;
        EXPECT_EQ(Length3(v) > 0.0f, c.touches);
        other->m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;  // out of the next case
    }
}

// The pass over the main list takes another item's shapes as they are this frame: a
// shape that the item's move or its skeleton's pose brings onto the ball touches it
// in that frame, though the same shape out of reach was taken the frame before.
TEST_F(PlayerBallRig, ShapesMovedOrPosedIntoReachTouchTheBall)
{
    ASSERT_NE(MakeBall({5, 1, 0, 1}), nullptr);
    TestSupport::GeoFileBuilder::SkinSpec spec;
    spec.parents = {0xFFFF};
    TestSupport::GeoFileBuilder::SkinLocatorSpec shape;
    shape.extent[0] = shape.extent[1] = shape.extent[2] = 0.5f;
    shape.chain = {0};
    spec.locators = {shape};
    TestSupport::SkinFile file(spec);
    ASSERT_TRUE(file.Linked());
    const struct {
        const char* what;
        void (*change)(XItem* other, KWItemRender_SkinAnim* skeleton);
    } cases[] = {
        {"moved", [](XItem* other, KWItemRender_SkinAnim*) { other->m_Position.x = 5.5f; }},
        {"posed", [](XItem*, KWItemRender_SkinAnim* skeleton) { skeleton->m_pBones[0].m_Translation.x = -14.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only in the main list, 15 units off.
        XItem* other = AddItem(0, {20, 1, 0, 1});
        other->SetHandler(new XItemHandler());
        auto* anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        anim->m_pSkeleton = file.BuildSkeleton();
        ASSERT_NE(anim->m_pSkeleton, nullptr);
        other->AddAnimator(anim);
        Sphere()->m_Velocity = {0, 0, 0, 0};
        m_Ball->CollideWithItems();
        EXPECT_EQ(Sphere()->m_Velocity.x, 0.0f);
        c.change(other, anim->m_pSkeleton);
        m_Ball->CollideWithItems();
        EXPECT_LT(Sphere()->m_Velocity.x, 0.0f);  // pushed off along -x
        other->m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;  // out of the next case
    }
}

// A track ball moves the ball by half the horizontal overlap and leaves its velocity;
// the hit that follows counts only when the track ball takes the bump (not again while
// its cooldown runs) and the ball takes hits.
TEST_F(PlayerBallRig, TrackBallBumpMovesTheBallHalfTheOverlap)
{
    ASSERT_NE(MakeBall({5, 1, 0, 1}), nullptr);
    XItem* other = AddItem(1u << KWItemEnv::COLLIDABLE_LIST, {6.5f, 1, 0, 1});
    other->m_HandlerWords[1] = XItemHandler_Track::kBallItemKind;
    auto* track = static_cast<XItemHandler_TBall*>(XItemHandler_TBall::s_Class.Create());
    other->SetHandler(track);
    XItemPhysicsSphere* s = Sphere();
    // The track ball's shape (the pass over the main list gathers it again from the
    // item's locators, which this bare item has none of): overlap 0.5 with the ball.
    const auto bump = [&] {
        KWLocatorRecord shape{};
        shape.m_Size[0] = 1.0f;
        track->m_Shapes.SetCount(0);
        track->m_Shapes.Add(shape);
        m_Item->m_Position = s->m_Position = s->m_ShownPosition = {5, 1, 0, 1};
        m_Ball->CollideWithItems();
    };
    s->m_Velocity = {0.1f, 0, 0.05f, 0};
    const float x = 5.0f;
    m_Ball->m_HitTest.m_Flags = 0x4;
    // A taken bump sounds once and starts the bump sequence.
    TestSupport::RecordingSoundClient client;
    KWSoundClient* const previous = g_SoundClient;
    SetSoundClient(&client);
    TestSupport::SoundBankDataBuilder bank;
    bank.SetEntry(0x1AF003A1 & 0xFFFFF, {5, 50, 0, 0, 0, 1});
    ASSERT_NE(bank.AddLoadedBank(), nullptr);
    const auto bumpSounds = [&client] {
        int n = 0;
        for (const auto& start : client.TakeStarts3D()) n += start.sound == (0x1AF003A1 & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    g_GameItemEnv.m_AudioManager.m_Delay = 0.0f;
    m_Ball->m_BumpSequence.m_Countdown = 0.0f;
    m_Ball->m_BumpSequence.m_Triggered = 0;
    bump();
    EXPECT_EQ(bumpSounds(), 1);
    EXPECT_EQ(m_Ball->m_BumpSequence.m_Triggered, 1);
    EXPECT_FLOAT_EQ(g_GameItemEnv.m_AudioManager.m_Delay, 1.0f);
    EXPECT_NEAR(s->m_Position.x, x - 0.25f, 1e-5f);
    EXPECT_NEAR(s->m_ShownPosition.x, x - 0.25f, 1e-5f);
    EXPECT_EQ(s->m_Velocity.x, 0.1f);
    EXPECT_EQ(s->m_Velocity.z, 0.05f);
    EXPECT_FLOAT_EQ(m_Ball->m_Health, 0.8f * m_Ball->m_MaxHealth);
    EXPECT_EQ(m_Ball->m_DazedTimer, 0);  // the hit flags were cleared: a knock-back
    // The track ball's cooldown refuses the next bump: moved, no hit.
    m_Ball->m_InvulnerabilityTimer = 0.0f;
    m_Ball->m_MoveState = PBall::BALL_ROLL;
    bump();
    EXPECT_NEAR(s->m_Position.x, x - 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(m_Ball->m_Health, 0.8f * m_Ball->m_MaxHealth);
    EXPECT_EQ(bumpSounds(), 0);
    // Taken by the track ball but refused by an invulnerable ball: no hit either.
    track->m_BumpCooldown = 0;
    m_Ball->m_InvulnerabilityTimer = 1.0f;
    bump();
    EXPECT_EQ(track->m_BumpCooldown, XItemHandler_TBall::kBumpCooldown);
    EXPECT_FLOAT_EQ(m_Ball->m_Health, 0.8f * m_Ball->m_MaxHealth);
    EXPECT_EQ(bumpSounds(), 1);  // taken by the track ball: it sounds
    UnloadAllSoundBankFiles();
    SetSoundClient(previous);
}

// ----- Race form -----

using PRace = XItemHandler_PlayerBallRace;
using PChase = XItemHandler_PlayerBallChase;

class PlayerBallRaceTest : public PlayerBallRig {
protected:
    PRace* MakeRace()
    {
        PBall* ball = MakeBall(kStart, 0.0f, &PRace::s_Class);
        return ball ? static_cast<PRace*>(ball) : nullptr;
    }
    // One drive frame of the race form with the controls moving on.
    void RaceFrame()
    {
        m_Ball->UpdateRolling();
        m_Controls->Step();
    }
};

TEST_F(PlayerBallRaceTest, SetUpTakesRowOneAndTheFlame)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(m_App.m_HealthBarStyle, 3);
    EXPECT_EQ(race->m_SoundRow, 1);
    EXPECT_EQ(race->Tuning(), PBall::kTuning[1]);
    // The control mode byte picks the row whatever the form; a byte outside 2..4 leaves
    // the form's own row.
    const struct {
        uint8_t mode;
        int row;
    } modes[] = {{2, 0}, {4, 2}, {3, 1}, {1, 1}, {5, 1}};
    for (const auto& m : modes) {
        m_App.m_HealthBarStyle = m.mode;
        EXPECT_EQ(race->Tuning(), PBall::kTuning[m.row]) << int(m.mode);
    }
    m_App.m_HealthBarStyle = 3;
    KWItemAnimator* flame = m_Item->FindAnimatorByHashCode(PRace::kFlamePart);
    ASSERT_NE(flame, nullptr);
    EXPECT_EQ(flame->m_RenderState.colour[3], 0.0f);
    EXPECT_TRUE(flame->m_RenderState.flags & 0x02);
    EXPECT_EQ(race->m_BoostSequence.m_pManager, &g_GameItemEnv.m_AudioManager);
    EXPECT_EQ(race->m_BumpSequence.m_pManager, &g_GameItemEnv.m_AudioManager);
    EXPECT_FLOAT_EQ(race->GetPickupAttractRange(), 6.0f);
    EXPECT_EQ(race->m_Health, race->m_MaxHealth);
    EXPECT_FALSE(race->m_HandlerFlags & XItemHandler::FLAG_FADE_WHEN_BLOCKING);
    EXPECT_EQ(race->m_Effects.m_pOwner, m_Item);  // effects follow the ball
    // Five parts in order, each placed by its own quaternion: shell, inner part, body
    // (bound to the skeleton, so its code is the skin's), the glow (white, clear, hidden) and the flame (white).
    std::vector<KWItemAnimator*> parts;
    for (KWItemAnimator* a = m_Item->GetFirstAnimator(); a; a = a->GetNextAnimator()) parts.push_back(a);
    ASSERT_EQ(parts.size(), 5u);
    const HashCode codes[] = {PBall::kShellPart, PBall::kInnerPart, 0, PBall::kGlowPart, PRace::kFlamePart};
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        if (i != 2) { EXPECT_EQ(parts[i]->m_GeoRef.m_Code, codes[i]); }
        EXPECT_TRUE(parts[i]->m_TransformFlags & KWPlacementItem::XF_OWN);
        EXPECT_EQ(parts[i]->m_RotationOrder, KW_EULER_QUAT);
    }
    EXPECT_EQ(parts[2], race->m_pBodyAnimator);
    KWItemAnimator* glow = parts[3];
    EXPECT_FALSE(glow->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    for (KWItemAnimator* part : {glow, flame}) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(part->m_RenderState.colour[c], 1.0f) << c;
        EXPECT_EQ(part->m_RenderState.colour[3], 0.0f);
    }
    // Only the rolling loop of row 1, silent.
    ASSERT_EQ(race->m_Sounds.GetRecordCount(), 1);
    EXPECT_EQ(race->m_Sounds.GetRecord(0)->m_Id, PBall::kSounds[1][0]);
    EXPECT_EQ(race->m_Sounds.GetVolume(PBall::kSounds[1][0]), 0);
}

// A boost start above 0.15 sets the flag, starts the boost loop at 100, triggers the
// boost sequence, pays 0.15 and starts the wobble unless it is already going; a frame
// the energy cannot pay stops the loop and the boost.
TEST_F(PlayerBallRaceTest, BoostStartAndStopLeaveTheLoopAndTheWobble)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    const struct {
        float energy, wobble;
        bool starts;
        float energyAfter, wobbleAfter;
    } cases[] = {{0.16f, 0.0f, true, 0.01f, kBallPi},
                 {0.5f, 0.001f, true, 0.35f, kBallPi},
                 {0.5f, 0.5f, true, 0.35f, 0.5f},
                 {0.15f, 0.0f, false, 0.15f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.energy << " " << c.wobble);
        race->m_Sounds.StopSound(PBall::kBoostLoop);
        race->m_BallFlags = 0;
        // The world's ambient sound idle, as earlier tests may leave it otherwise.
        XAudioManager& ambient = g_GameItemEnv.m_AudioManager;
        ambient.m_Delay = 0.0f;
        ambient.m_Emitter.RemoveAllSounds();
        for (XRandomSoundSequence* sequence : ambient.m_Sequences) sequence->m_Triggered = 0;
        race->m_BoostEnergy = c.energy;
        race->m_WobblePhase = c.wobble;
        race->StartBoost();
        EXPECT_EQ((race->m_BallFlags & PBall::BALL_BOOSTING) != 0, c.starts);
        EXPECT_NEAR(race->m_BoostEnergy, c.energyAfter, 1e-6f);
        EXPECT_FLOAT_EQ(race->m_WobblePhase, c.wobbleAfter);
        EXPECT_EQ(race->m_BoostSequence.m_Triggered, c.starts ? 1 : 0);
        EXPECT_EQ(race->m_Sounds.GetRecordCount(), c.starts ? 2 : 1);
        EXPECT_EQ(race->m_Sounds.GetVolume(PBall::kBoostLoop), c.starts ? 100 : 0);
    }
    race->m_BoostEnergy = 0.16f;
    race->StartBoost();
    ASSERT_EQ(race->m_Sounds.GetRecordCount(), 2);
    // 0.01 pays three frames exactly; the fourth stops.
    for (int frame = 1; frame <= 3; ++frame) EXPECT_TRUE(race->CanBoost()) << frame;
    EXPECT_FALSE(race->CanBoost());
    EXPECT_FALSE(race->m_BallFlags & PBall::BALL_BOOSTING);
    EXPECT_EQ(race->m_Sounds.GetRecordCount(), 1);
    EXPECT_GT(race->m_BoostEnergy, 0.0f);  // what is left is not spent
}

// 0.15 is not enough to start; 0.16 starts, leaves 0.01, pays three more frames and the
// fourth stops the boost.
TEST_F(PlayerBallRaceTest, BoostIsRationed)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    m_Controls->Set(PBall::kActionBoost, 0, 10);
    race->m_BoostEnergy = 0.15f;
    RaceFrame();
    EXPECT_FALSE(race->m_BallFlags & PBall::BALL_BOOSTING);
    EXPECT_FLOAT_EQ(race->m_BoostEnergy, 0.15f);

    m_Controls = std::make_unique<ScriptedControls>();
    m_App.m_pControls = m_Controls.get();
    m_Controls->Set(PBall::kActionBoost, 0, 10);
    race->m_BoostEnergy = 0.16f;
    RaceFrame();
    EXPECT_TRUE(race->m_BallFlags & PBall::BALL_BOOSTING);
    EXPECT_NEAR(race->m_BoostEnergy, 0.01f, 1e-6f);
    for (int frame = 1; frame <= 3; ++frame) {
        RaceFrame();
        EXPECT_TRUE(race->m_BallFlags & PBall::BALL_BOOSTING) << frame;
    }
    RaceFrame();
    EXPECT_FALSE(race->m_BallFlags & PBall::BALL_BOOSTING);
}

TEST_F(PlayerBallRaceTest, FullChargeLasts350FramesAndRecharges500)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    race->m_BoostEnergy = 1.0f;
    int frames = 0;
    while (race->CanBoost() && frames < 1000) ++frames;
    EXPECT_NEAR(frames, 350, 1);
    race->m_BoostEnergy = 0.0f;
    for (int i = 0; i < 499; ++i) RaceFrame();
    EXPECT_LT(race->m_BoostEnergy, 1.0f);
    RaceFrame();
    RaceFrame();
    EXPECT_EQ(race->m_BoostEnergy, 1.0f);
}

// Rough ground spins the race ball out once until it has rested off slippery ground;
// the spin grows 15 degrees a frame and the state returns to rolling after 2 s.
TEST_F(PlayerBallRaceTest, SpinOutOncePerRoughContact)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    race->m_MoveState = PBall::BALL_ROLL;
    race->m_BallFlags |= PBall::BALL_ROUGH;
    EXPECT_TRUE(race->UpdateBall());  // the ball's own frame runs on
    EXPECT_EQ(race->m_MoveState, PBall::BALL_SPIN_OUT);
    EXPECT_TRUE(race->m_BallFlags & PBall::BALL_SPUN_OUT);
    EXPECT_FLOAT_EQ(race->m_Health, 0.8f * race->m_MaxHealth);
    const float spin = race->m_SpinAngle;
    race->UpdateSpinOut();
    EXPECT_FLOAT_EQ(race->m_SpinAngle - spin, 0.2617994f);
    int frames = 1;
    while (!race->UpdateSpinOut() && frames < 500) ++frames;
    EXPECT_NEAR(frames, 120, 1);
    EXPECT_EQ(race->m_MoveState, PBall::BALL_ROLL);
    // Still flagged: no second spin-out.
    race->m_InvulnerabilityTimer = 0.0f;
    race->UpdateBall();
    EXPECT_EQ(race->m_MoveState, PBall::BALL_ROLL);
    // The race's own drive frame runs the spin-out too: rolling again after 2 s.
    race->m_MoveState = PBall::BALL_SPIN_OUT;
    race->m_SpinOutTimer = 0.0f;
    frames = 0;
    while (race->m_MoveState == PBall::BALL_SPIN_OUT && frames < 500) {
        RaceFrame();
        ++frames;
    }
    EXPECT_NEAR(frames, 120, 1);
    EXPECT_EQ(race->m_MoveState, PBall::BALL_ROLL);
    // Resting on plain ground (through the ball's frame) clears the marks; the next rough
    // contact spins the ball out again.
    XItemPhysicsSphere* s = Sphere();
    s->m_SurfaceClass = 0;
    s->m_Grounded = 1;
    EXPECT_TRUE(race->UpdateBall());
    EXPECT_FALSE(race->m_BallFlags & (PBall::BALL_ROUGH | PBall::BALL_SPUN_OUT));
    race->m_MoveState = PBall::BALL_ROLL;
    race->m_InvulnerabilityTimer = 0.0f;
    s->m_SurfaceClass = PBall::SURFACE_ROUGH;
    race->UpdateBall();  // marks the rough ground
    race->UpdateBall();  // and spins out on it
    EXPECT_EQ(race->m_MoveState, PBall::BALL_SPIN_OUT);
}

TEST_F(PlayerBallRaceTest, ReversePresetFacingAwayFromTheCamera)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    const struct {
        float facing;
        int32_t preset;
    } cases[] = {{0.0f, 17}, {2.3f, 17}, {2.4f, 18}, {-2.4f, 18}, {kBallPi, 18}};
    SetCameraYaw(0.0f);
    for (const auto& c : cases) {
        race->m_FacingYaw = c.facing;
        race->UpdateRolling();
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), c.preset) << c.facing;
    }
}

// The slope lean ignores slopes under 15 degrees; the bank is the lean times the
// sideways part of the normal, and the camera reads it.
TEST_F(PlayerBallRaceTest, LeanAndBank)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    race->m_FacingYaw = 0.0f;  // sideways is +x
    const float slope10 = 10.0f * kBallPi / 180.0f, slope30 = 30.0f * kBallPi / 180.0f;
    race->UpdateLean({std::sin(slope10), std::cos(slope10), 0, 0}, 0.2f);
    EXPECT_EQ(race->m_Lean, 0.0f);
    race->UpdateLean({std::sin(slope30), std::cos(slope30), 0, 0}, 0.2f);
    EXPECT_NEAR(race->m_Lean, -slope30 * 0.2f, 1e-5f);
    EXPECT_NEAR(race->m_Bank, race->m_Lean, 1e-5f);
    EXPECT_EQ(race->GetCameraLean(), race->m_Bank);
    race->UpdateLean({0, std::cos(slope30), std::sin(slope30), 0}, 0.2f);  // tilted along the facing
    EXPECT_NEAR(race->m_Bank, 0.0f, 1e-5f);
    // On the slope the lean settles at the slope's angle; on flat ground it gives up a
    // fifth a frame.
    for (int i = 0; i < 60; ++i) race->UpdateLean({std::sin(slope30), std::cos(slope30), 0, 0}, 0.2f);
    EXPECT_NEAR(race->m_Lean, -slope30, 1e-4f);
    EXPECT_NEAR(race->GetCameraLean(), -slope30, 1e-4f);
    race->UpdateLean({0, 1, 0, 0}, 0.2f);
    EXPECT_NEAR(race->m_Lean, -slope30 * 0.8f, 1e-4f);
}

// The race character turns toward the stick by the angle between, at most 10 degrees a
// frame either way.
TEST_F(PlayerBallRaceTest, TheCharacterTurnsTowardTheStickAtMostTenDegreesAFrame)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    race->m_FacingYaw = 0.0f;
    race->m_StickMagnitude = 1.0f;
    const struct {
        float stick, facing;  // the stick heading, the facing yaw after
    } steps[] = {{kBallPi / 2.0f, 0.17453292f}, {0.2f, 0.2f}, {-1.0f, 0.2f - 0.17453292f}};
    for (const auto& s : steps) {
        race->m_StickHeading = s.stick;
        race->UpdateBodyParts();
        EXPECT_NEAR(race->m_FacingYaw, s.facing, 1e-5f) << s.stick;
    }
}

// The wheel turns by the horizontal speed each frame, wrapped to [-pi, pi]; dying it
// runs down by a tenth a frame.
TEST_F(PlayerBallRaceTest, TheWheelTurnsWithTheSpeedAndRunsDownWhenDying)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    Sphere()->m_Velocity = {0.3f, 0.0f, 0.4f, 0.0f};
    race->m_WheelAngle = 3.0f;
    race->UpdateBodyParts();
    EXPECT_NEAR(race->m_WheelAngle, 3.5f - 2.0f * kBallPi, 1e-5f);
    race->m_MoveState = PBall::BALL_DYING_STATE;
    race->m_WheelAngle = 1.0f;
    race->UpdateBodyParts();
    EXPECT_NEAR(race->m_WheelAngle, 0.9f, 1e-6f);
}

// The race ball dies without the death music and keeps its shell whole.
TEST_F(PlayerBallRaceTest, DyingStartsNoMusicAndLeavesTheShell)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    race->UpdateDeath();
    EXPECT_EQ(race->m_MoveState, PBall::BALL_DYING_STATE);
    EXPECT_FALSE(race->m_MoveFlags & PBall::MOVE_DEATH_MUSIC);
    Sphere()->m_Velocity = {0.01f, 0, 0, 0};
    race->UpdateDeath();
    EXPECT_EQ(race->m_NextAnim, PBall::kDeathAnim);
    const KWItemAnimator* shell = m_Item->FindAnimatorByHashCode(PBall::kShellPart);
    ASSERT_NE(shell, nullptr);
    EXPECT_TRUE(shell->m_Flags & KWPlacementItem::FLAG_VISIBLE);
}

// The character's parts and the flame all take the yaw of (facing + spin) relative to
// the rolling item, cleared of the body's light flag; with no stick and a ball slower
// than 0.01 the facing stays, faster it turns toward the smoothed travel direction.
TEST_F(PlayerBallRaceTest, BodyPartsTakeTheFacingRelativeToTheRollingItem)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    KWItemAnimator* body = race->m_pBodyAnimator;
    ASSERT_NE(body, nullptr);
    std::vector<KWItemAnimator*> parts = {m_Item->FindAnimatorByHashCode(PBall::kShellPart),
                                          m_Item->FindAnimatorByHashCode(PBall::kInnerPart), body,
                                          m_Item->FindAnimatorByHashCode(PRace::kFlamePart)};
    const struct {
        const char* name;
        float itemYaw, facing, spin;  // the item's rolling rotation is a yaw here
        float wantYaw;                // of the parts, relative to the item
    } cases[] = {{"facing", 0.0f, 0.5f, 0.0f, 0.5f},
                 {"facing and spin", 0.0f, 0.5f, 0.3f, 0.8f},
                 {"item turned with it", 0.5f, 0.5f, 0.0f, 0.0f},
                 {"item turned the other way", -0.25f, 0.5f, 0.0f, 0.75f}};
    race->m_StickMagnitude = 0.0f;
    Sphere()->m_Velocity = {0.005f, 0.0f, 0.005f, 0.0f};  // slower than 0.01
    Sphere()->m_GroundNormal = {0, 1, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Item->m_Rotation = {0.0f, std::sin(c.itemYaw / 2.0f), 0.0f, std::cos(c.itemYaw / 2.0f)};
        race->m_MoveState = PBall::BALL_DYING_STATE;  // the wheel stays at 0
        race->m_WheelAngle = 0.0f;
        race->m_FacingYaw = c.facing;
        race->m_SpinAngle = c.spin;
        race->m_Lean = race->m_Bank = 0.0f;
        body->m_RenderState.flags |= 0x02;
        for (KWItemAnimator* part : parts) {
            part->m_RotationOrder = KW_EULER_ZXY;
            part->m_WorldValid = 1;
        }
        race->UpdateBodyParts();
        EXPECT_FLOAT_EQ(race->m_FacingYaw, c.facing);
        EXPECT_FALSE(body->m_RenderState.flags & 0x02);
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            KWItemAnimator* part = parts[i];
            EXPECT_EQ(part->m_RotationOrder, KW_EULER_QUAT);
            EXPECT_EQ(part->m_WorldValid, 0);
            // The same rotation up to the quaternion's sign.
            const float sign = part->m_Rotation.w < 0.0f ? -1.0f : 1.0f;
            EXPECT_NEAR(sign * part->m_Rotation.x, 0.0f, 1e-5f);
            EXPECT_NEAR(sign * part->m_Rotation.y, std::sin(c.wantYaw / 2.0f), 1e-5f);
            EXPECT_NEAR(sign * part->m_Rotation.z, 0.0f, 1e-5f);
            EXPECT_NEAR(sign * part->m_Rotation.w, std::cos(c.wantYaw / 2.0f), 1e-5f);
        }
    }
    // Moving at 1 along +x with the start direction along +z: the start direction goes
    // halfway, (0.5, 0, 0.5), and the facing turns toward its 45 degrees, 10 at most.
    m_Item->m_Rotation = {0, 0, 0, 1};
    race->m_MoveState = PBall::BALL_ROLL;
    race->m_FacingYaw = 0.0f;
    race->m_SpinAngle = 0.0f;
    race->m_StartDirection = {0, 0, 1, 0};
    Sphere()->m_Velocity = {1.0f, 0.0f, 0.0f, 0.0f};
    const float glowSpin = race->m_GlowSpin = 0.0f;
    race->UpdateBodyParts();
    EXPECT_NEAR(race->m_StartDirection.x, 0.5f, 1e-6f);
    EXPECT_NEAR(race->m_StartDirection.z, 0.5f, 1e-6f);
    EXPECT_NEAR(race->m_FacingYaw, 0.17453292f, 1e-6f);
    EXPECT_NEAR(race->m_GlowSpin - glowSpin, 0.6981317f, 1e-6f);
    // Moving along -x now: the halfway point is (-0.25, 0, 0.25), 135 degrees the other
    // way; the facing turns back by 10 degrees.
    Sphere()->m_Velocity = {-1.0f, 0.0f, 0.0f, 0.0f};
    race->UpdateBodyParts();
    EXPECT_NEAR(race->m_StartDirection.x, -0.25f, 1e-6f);
    EXPECT_NEAR(race->m_StartDirection.z, 0.25f, 1e-6f);
    EXPECT_NEAR(race->m_FacingYaw, 0.0f, 1e-6f);
    // A slow roll, 0.015 along +x, still steers: toward (0.0075, 0, 0.5).
    race->m_StartDirection = {0, 0, 1, 0};
    Sphere()->m_Velocity = {0.015f, 0.0f, 0.0f, 0.0f};
    race->UpdateBodyParts();
    EXPECT_NEAR(race->m_StartDirection.x, 0.0075f, 1e-6f);
    EXPECT_NEAR(race->m_FacingYaw, std::atan2(0.0075f, 0.5f), 1e-6f);
}

// Outside the spin-out the spin angle gives back a tenth a frame.
TEST_F(PlayerBallRaceTest, TheSpinAngleShrinksOutsideTheSpinOut)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    race->m_MoveState = PBall::BALL_ROLL;
    race->m_SpinAngle = 1.0f;
    RaceFrame();
    EXPECT_NEAR(race->m_SpinAngle, 0.9f, 1e-6f);
    RaceFrame();
    EXPECT_NEAR(race->m_SpinAngle, 0.81f, 1e-6f);
    race->m_MoveState = PBall::BALL_SPIN_OUT;
    race->m_SpinOutTimer = 0.0f;
    RaceFrame();
    EXPECT_NEAR(race->m_SpinAngle, 0.81f + 0.2617994f, 1e-6f);
}

// The character's parts turn together only while the shell, the inner part and the body
// are all there: with one of the first two gone the body keeps its light flag and its
// rotation (and the missing part is never touched).
class PlayerBallRaceLostPartTest : public PlayerBallRaceTest, public ::testing::WithParamInterface<HashCode> {};

TEST_P(PlayerBallRaceLostPartTest, BodyIsLeftAlone)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    KWItemAnimator_Anim* body = race->m_pBodyAnimator;
    ASSERT_NE(body, nullptr);
    m_Item->RemoveAnimator(m_Item->FindAnimatorByHashCode(GetParam()));
    ASSERT_EQ(m_Item->FindAnimatorByHashCode(GetParam()), nullptr);
    body->m_RenderState.flags |= 0x02;
    body->m_RotationOrder = KW_EULER_ZXY;
    body->m_Rotation = {0.25f, 0.5f, 0.75f, 1.0f};
    race->m_StickMagnitude = 1.0f;
    race->m_StickHeading = 1.0f;
    race->UpdateBodyParts();
    EXPECT_TRUE(body->m_RenderState.flags & 0x02);
    EXPECT_EQ(body->m_RotationOrder, KW_EULER_ZXY);
    EXPECT_EQ(body->m_Rotation.x, 0.25f);
    EXPECT_EQ(body->m_Rotation.w, 1.0f);
    EXPECT_NEAR(race->m_FacingYaw, 0.17453292f, 1e-5f);  // the character still turns
}
INSTANTIATE_TEST_SUITE_P(Parts, PlayerBallRaceLostPartTest,
                         ::testing::Values(PRace::kShellPart, PRace::kInnerPart));

TEST_F(PlayerBallRaceTest, FlameVolumeFollowsItsAlpha)
{
    PRace* race = MakeRace();
    ASSERT_NE(race, nullptr);
    KWItemAnimator* flame = m_Item->FindAnimatorByHashCode(PRace::kFlamePart);
    race->m_Sounds.AddSound(PBall::kPadLoop, m_Item->m_Position, 100);
    race->m_PadBoostTime = 1.0f;
    race->UpdateBodyParts();
    EXPECT_FLOAT_EQ(flame->m_RenderState.colour[3], 0.1f);
    EXPECT_EQ(race->m_Sounds.GetVolume(PBall::kPadLoop), 50);
    race->UpdateBodyParts();  // 0.19 x 500: 95
    EXPECT_EQ(race->m_Sounds.GetVolume(PBall::kPadLoop), 95);
    race->UpdateBodyParts();  // 0.271 x 500 stops at 100
    EXPECT_EQ(race->m_Sounds.GetVolume(PBall::kPadLoop), 100);
    race->m_PadBoostTime = 0.0f;
    flame->m_RenderState.colour[3] = 0.001f;
    race->UpdateBodyParts();
    EXPECT_EQ(race->m_Sounds.GetRecordCount(), 1);  // the loop stopped; the rolling loop stays
}

// ----- Chase form -----

class PlayerBallChaseTest : public PlayerBallRig {
protected:
    static constexpr HashCode kGuide = 0x0b000101, kRail = 0x0b000102, kPlainRail = 0x0b000103,
                               kGuideAcross = 0x0b000104;
    static constexpr uint32_t kGuideFlags = 0x400;
    void EditMap(MapSpec& map) override
    {
        // A guide along +z at x = 5, and a spline rail along +z at x = 30.
        std::vector<std::array<float, 3>> guide, rail;
        for (int i = 0; i < 10; ++i) guide.push_back({5.0f, 0.0f, float(i) * 2.0f});
        for (int i = 0; i < 10; ++i) rail.push_back({30.0f, 0.0f, float(i) * 2.0f});
        map.paths.push_back(MapSpec::Path::Through(kGuide, guide, kGuideFlags));
        map.paths.push_back(
            MapSpec::Path::Through(kRail, rail, kGuideFlags | PChase::kRailPathFlag | MapSpec::Path::kSpline));
        // A rail flag on a plain path (no spline) at x = 60.
        std::vector<std::array<float, 3>> plain;
        for (int i = 0; i < 10; ++i) plain.push_back({60.0f, 0.0f, float(i) * 2.0f});
        map.paths.push_back(MapSpec::Path::Through(kPlainRail, plain, kGuideFlags | PChase::kRailPathFlag));
        // A guide along +x at z = 60.
        std::vector<std::array<float, 3>> across;
        for (int i = 0; i < 10; ++i) across.push_back({100.0f + float(i) * 2.0f, 0.0f, 60.0f});
        map.paths.push_back(MapSpec::Path::Through(kGuideAcross, across, kGuideFlags));
    }
    void SetUp() override
    {
        PlayerBallRig::SetUp();
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        ASSERT_NE(Path(kRail), nullptr);
    }
    void AddRigFiles(std::vector<GeoFileSet::File>& files) override
    {
        PlayerBallRig::AddRigFiles(files);
        files.push_back({GameDataSet::kChaseFile, GameDataSet::ChaseFile()});
    }
    void TearDown() override
    {
        g_GameItemEnv.m_PathManager.Clear();
        PlayerBallRig::TearDown();
        ReleaseGeoFileByHash(GameDataSet::kChaseFile, true);
    }
    // The chase form on the ball's file (its own parts are not there: its set-up stops
    // early, which leaves the drive, rails and states to test).
    PChase* MakeChase(const KWVector& at = {5, 1, 2, 1})
    {
        PBall* ball = MakeBall(at, 0.0f, &PChase::s_Class);
        m_App.m_HealthBarStyle = 4;
        return ball ? static_cast<PChase*>(ball) : nullptr;
    }
    XPath* Path(HashCode id) { return g_GameItemEnv.m_PathManager.FindPath(id); }
};

// On its own file the chase attaches its body and the rail marker (white, clear), and
// adds its loops: rolling silent, rail at 100, overlay silent.
TEST_F(PlayerBallChaseTest, SetUpAttachesTheBodyAndTheRailMarker)
{
    KWGeoFile* file = LoadGeoFile(GameDataSet::kChaseFile, false, 0);
    ASSERT_NE(file, nullptr);
    GeoFileSet::PumpAll();
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(GameDataSet::kChaseBody), &PChase::s_Class);
    ASSERT_NE(item, nullptr);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
    auto* chase = static_cast<PChase*>(item->m_pHandler);
    ASSERT_TRUE(IsKindOf(chase, &PChase::s_Class));
    EXPECT_NE(chase->m_pBodyAnimator, nullptr);
    KWItemAnimator* marker = item->FindAnimatorByHashCode(PChase::kRailMarker);
    ASSERT_NE(marker, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(marker->m_RenderState.colour[i], 1.0f) << i;
    EXPECT_EQ(marker->m_RenderState.colour[3], 0.0f);
    ASSERT_EQ(chase->m_Sounds.GetRecordCount(), 3);
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][0]), 0);
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][1]), 100);
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][8]), 0);

    // The marker's alpha eases toward 1 riding a rail, toward 0 off it or in a hop (by a
    // tenth of the gap a frame, half in a hop).
    const struct {
        uint8_t onRail;
        float hop, from, to;
    } cases[] = {{1, 0.0f, 0.0f, 0.1f}, {0, 0.0f, 1.0f, 0.9f}, {1, 0.5f, 1.0f, 0.5f}, {0, 0.5f, 1.0f, 0.5f}};
    for (const auto& c : cases) {
        chase->m_OnRail = c.onRail;
        chase->m_HopHeight = c.hop;
        marker->m_RenderState.colour[3] = c.from;
        chase->UpdateBodyParts();
        EXPECT_FLOAT_EQ(marker->m_RenderState.colour[3], c.to) << int(c.onRail) << " " << c.hop;
    }
    chase->m_OnRail = 0;
}

TEST_F(PlayerBallChaseTest, HeadingStaysWithinFortyFiveDegreesOfTheGuide)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    // The guide runs along +z (yaw 0): a stick heading inside 45 degrees stays, one past
    // it stops at the side it lies on.
    const struct {
        float stick, heading;
    } cases[] = {{0.0f, 0.0f},          {0.5f, 0.5f},          {-0.5f, -0.5f},        {1.0f, 0.7853982f},
                 {2.0f, 0.7853982f},    {-1.0f, -0.7853982f}, {-2.5f, -0.7853982f}, {3.0f, 0.7853982f}};
    for (const auto& c : cases) {
        chase->m_StickMagnitude = 1.0f;
        chase->m_StickHeading = c.stick;
        chase->UpdateRolling();
        EXPECT_NEAR(chase->m_GuideYaw, 0.0f, 1e-5f);
        EXPECT_NEAR(chase->m_StickHeading, c.heading, 1e-4f) << c.stick;
    }
}

// On rough ground (class 1) the ball is not driven when the steer vector points away from
// the guide point (dot above 0.001 with the direction from the point to the ball); the
// ball stands right above the point, so that direction is straight up and only the steer
// vector's y counts (it shrinks by a tenth before the test).
TEST_F(PlayerBallChaseTest, RoughGroundStopsTheDriveAwayFromTheGuide)
{
    PChase* chase = MakeChase({5, 1, 2, 1});
    ASSERT_NE(chase, nullptr);
    const struct {
        float steerY, strength;
    } cases[] = {{1.0f, 0.0f}, {-1.0f, 3.0f}, {0.0012f / 0.9f, 0.0f}, {0.0008f / 0.9f, 3.0f}};
    for (const auto& c : cases) {
        m_Item->m_Position = Sphere()->m_Position = {5, 1, 2, 1};
        Sphere()->m_SurfaceClass = PBall::SURFACE_ROUGH;
        chase->m_SteerVector = {0.0f, c.steerY, 0.0f, 0.0f};
        chase->UpdateRolling();
        EXPECT_EQ(chase->m_DriveStrength, c.strength) << c.steerY;
    }
    // Off rough ground the strength is always 3.
    m_Item->m_Position = Sphere()->m_Position = {5, 1, 2, 1};
    Sphere()->m_SurfaceClass = 0;
    chase->m_SteerVector = {0.0f, 1.0f, 0.0f, 0.0f};
    chase->UpdateRolling();
    EXPECT_EQ(chase->m_DriveStrength, 3.0f);
}

// The guide yaw takes the first guide's direction at once, then eases toward the
// direction by a twentieth a frame.
TEST_F(PlayerBallChaseTest, TheGuideYawStartsAtTheGuidesDirection)
{
    PChase* chase = MakeChase({105, 1, 60, 1});
    ASSERT_NE(chase, nullptr);
    ASSERT_NE(Path(kGuideAcross), nullptr);
    chase->UpdateRolling();
    EXPECT_NEAR(chase->m_GuideYaw, kBallPi / 2.0f, 1e-4f);  // along +x
    chase->m_GuideYaw = 0.0f;
    chase->UpdateRolling();
    EXPECT_NEAR(chase->m_GuideYaw, kBallPi / 2.0f * 0.05f, 1e-4f);
}

TEST_F(PlayerBallChaseTest, RailsAreAttachedFollowedAndLeft)
{
    PChase* chase = MakeChase({30, 1, 2, 1});
    ASSERT_NE(chase, nullptr);
    chase->UpdateRolling();
    ASSERT_TRUE(chase->m_OnRail);
    EXPECT_EQ(chase->m_pCurrentRail, Path(kRail));
    EXPECT_TRUE(chase->m_BallFlags & PBall::BALL_RAIL);
    EXPECT_EQ(Sphere()->m_Silent, 1);
    // Followed at the rail speed: 30 units a second, half a unit a frame at 60. The
    // sphere's velocity is the step it was moved, its push and motion are dropped, and
    // the character turns halfway toward the rail's direction (+z, yaw 0).
    const KWVector was = Sphere()->m_Position;
    const float z = m_Item->m_Position.z;
    Sphere()->m_Push = {1.0f, 2.0f, 3.0f, 0.0f};
    Sphere()->m_Motion = {3.0f, 2.0f, 1.0f, 0.0f};
    chase->m_FacingYaw = 1.0f;
    chase->FollowRail();
    EXPECT_NEAR(m_Item->m_Position.z - z, 0.5f, 0.05f);
    EXPECT_NEAR(m_Item->m_Position.y, 1.0f, 0.01f);
    // (The step is given as the velocity per second: the sphere keeps a 60th of it a frame.)
    const KWVector v = Sphere()->m_Velocity * 60.0f;
    EXPECT_NEAR(v.x, Sphere()->m_Position.x - was.x, 1e-4f);
    EXPECT_NEAR(v.y, Sphere()->m_Position.y - was.y, 1e-4f);
    EXPECT_NEAR(v.z, Sphere()->m_Position.z - was.z, 1e-4f);
    EXPECT_GT(v.z, 0.4f);
    for (const KWVector* cleared : {&Sphere()->m_Push, &Sphere()->m_Motion}) {
        EXPECT_EQ(cleared->x, 0.0f);
        EXPECT_EQ(cleared->y, 0.0f);
        EXPECT_EQ(cleared->z, 0.0f);
        EXPECT_EQ(cleared->w, 0.0f);
    }
    EXPECT_NEAR(chase->m_FacingYaw, 0.5f, 1e-3f);
    // Left: the sphere is lifted by 0.2 and the rail is remembered.
    const float y = Sphere()->m_Position.y;
    chase->LeaveRail();
    EXPECT_FALSE(chase->m_OnRail);
    EXPECT_EQ(chase->m_pLastRail, Path(kRail));
    EXPECT_EQ(Sphere()->m_Silent, 0);
    EXPECT_FLOAT_EQ(Sphere()->m_Position.y, y + 0.2f);
    // The rail left last is passed over near its start.
    XPath* path = nullptr;
    int32_t index = -1;
    float direction = 0.0f;
    m_Item->m_Position = {30, 1, 2, 1};
    ASSERT_TRUE(chase->FindGuide(&path, &index, &direction));
    EXPECT_EQ(path, Path(kGuide));
    // Past index 3 of a guide the last rail is forgotten.
    m_Item->m_Position = Sphere()->m_Position = {5, 1, 10, 1};
    chase->UpdateRolling();
    EXPECT_EQ(chase->m_pLastRail, nullptr);
}

// A hop ends when its height drops below 0.001 while falling; the landing plays only when
// the hop had been higher than 0.001 the frame before.
TEST_F(PlayerBallChaseTest, ARailHopLandsWithTheLandingEffectOnlyFromAboveTheThreshold)
{
    PChase* chase = MakeChase({30, 1, 2, 1});
    ASSERT_NE(chase, nullptr);
    chase->UpdateRolling();
    ASSERT_TRUE(chase->m_OnRail);
    const struct {
        float height;
        bool lands;
    } cases[] = {{0.01f, true}, {0.002f, true}, {0.001f, false}, {0.0f, false}};
    for (const auto& c : cases) {
        chase->m_HopHeight = c.height;
        chase->m_HopVelocity = 0.0f;
        chase->m_CurrentAnim = PBall::kRollAnim;
        chase->m_NextAnim = PBall::kRollAnim;
        chase->m_ForceFlag = 0;
        chase->FollowRail();
        EXPECT_EQ(chase->m_HopHeight, 0.0f) << c.height;
        EXPECT_EQ(chase->m_HopVelocity, 0.0f) << c.height;
        EXPECT_EQ(chase->m_ForceFlag != 0, c.lands) << c.height;
    }
}

// A path flagged as a rail without a spline has nothing to ride: the ball stays off it.
TEST_F(PlayerBallChaseTest, ARailWithoutASplineIsNotRidden)
{
    PChase* chase = MakeChase({60, 1, 2, 1});
    ASSERT_NE(chase, nullptr);
    ASSERT_NE(Path(kPlainRail), nullptr);
    chase->UpdateRolling();
    EXPECT_FALSE(chase->m_OnRail);
    EXPECT_EQ(chase->m_pCurrentRail, nullptr);
    EXPECT_FALSE(chase->m_BallFlags & PBall::BALL_RAIL);
}

TEST_F(PlayerBallChaseTest, HopIsRefusedWhileOneIsInTheAir)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    chase->m_OnRail = 1;
    m_Controls->pressed = {PBall::kActionJump};
    EXPECT_TRUE(chase->TryJump());
    EXPECT_FLOAT_EQ(chase->m_HopVelocity, PChase::kHopSpeed);
    EXPECT_EQ(chase->m_Sounds.GetVolume(PChase::kHopSound), 100);  // kept on the ball's emitter
    chase->m_HopHeight = 0.5f;
    chase->m_HopVelocity = 1.0f;
    EXPECT_FALSE(chase->TryJump());
    EXPECT_FLOAT_EQ(chase->m_HopVelocity, 1.0f);
    for (uint8_t state : {28, 29, 63, 64, 65}) {
        chase->m_HopHeight = 0.0f;
        chase->m_MoveState = state;
        EXPECT_FALSE(chase->TryJump()) << int(state);
    }
    // Nor on slippery ground (ball flag 0x40).
    chase->m_MoveState = PBall::BALL_ROLL;
    chase->m_HopVelocity = 1.0f;
    chase->m_BallFlags |= PBall::BALL_SLIPPERY;
    EXPECT_FALSE(chase->TryJump());
    EXPECT_FLOAT_EQ(chase->m_HopVelocity, 1.0f);
    chase->m_BallFlags &= ~PBall::BALL_SLIPPERY;
}

// An obstacle face below the ball's height bounces it, one above crashes it; either only
// once until the ball leaves class-64 faces.
TEST_F(PlayerBallChaseTest, ObstaclesBounceOrCrashOncePerContact)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    XItemPhysicsSphere* s = Sphere();
    const struct {
        float faceAbove;  // the face height over the ball's
        HashCode anim;
    } cases[] = {{-0.5f, PChase::kBounceAnim}, {0.5f, PChase::kCrashAnim}};
    for (const auto& c : cases) {
        chase->m_BallFlags &= ~PBall::BALL_OBSTACLE;
        chase->m_MoveState = PBall::BALL_ROLL;
        chase->m_InvulnerabilityTimer = 0.0f;
        chase->m_NextAnim = chase->m_CurrentAnim;
        chase->m_ShadowQuery.m_ResultFlags = 0;
        s->m_SurfaceClass = PBall::SURFACE_OBSTACLE;
        s->m_SpecialFaceHeight = s->m_Position.y + c.faceAbove;
        const float health = chase->m_Health;
        EXPECT_TRUE(chase->UpdateBall());  // the ball goes on being updated
        EXPECT_EQ(chase->m_NextAnim, c.anim) << c.faceAbove;
        EXPECT_TRUE(chase->m_BallFlags & PBall::BALL_OBSTACLE);
        EXPECT_LT(chase->m_Health, health);
        // Once: the flag holds until class 64 is left.
        chase->m_InvulnerabilityTimer = 0.0f;
        const float after = chase->m_Health;
        chase->m_MoveState = PBall::BALL_ROLL;
        chase->UpdateBall();
        EXPECT_EQ(chase->m_Health, after);
        s->m_SurfaceClass = 0;
        chase->UpdateBall();
        EXPECT_FALSE(chase->m_BallFlags & PBall::BALL_OBSTACLE);
    }
}

// Off a rail the bounce lifts the ball and its sphere 1.5 over the obstacle.
TEST_F(PlayerBallChaseTest, BounceOffARailLiftsTheBallOneAndAHalf)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    XItemPhysicsSphere* s = Sphere();
    chase->m_OnRail = 0;
    s->m_PendingLift = 5.0f;  // a lift still waiting is replaced, and the bounce's applied at once
    const KWVector sphereAt = s->m_Position;
    const float itemY = m_Item->m_Position.y;
    chase->BounceOverObstacle();
    EXPECT_FLOAT_EQ(m_Item->m_Position.y, itemY + 1.5f);
    EXPECT_FLOAT_EQ(s->m_Position.x, sphereAt.x);
    EXPECT_FLOAT_EQ(s->m_Position.y, sphereAt.y + 1.5f);
    EXPECT_FLOAT_EQ(s->m_Position.z, sphereAt.z);
    EXPECT_EQ(s->m_PendingLift, 0.0f);
    EXPECT_EQ(chase->m_NextAnim, PChase::kBounceAnim);
    // The bump model is left 2 under the lifted ball, turned as it is.
    const KWItem* bump = LastSpawnedFrom(kSplashFile);
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump->m_GeoRef.m_Code, PBall::kBumpEffect);
    EXPECT_FLOAT_EQ(bump->m_Position.x, m_Item->m_Position.x);
    EXPECT_FLOAT_EQ(bump->m_Position.y, m_Item->m_Position.y - 2.0f);
    EXPECT_FLOAT_EQ(bump->m_Position.z, m_Item->m_Position.z);
}

// A crash is not taken while the ball looks back (states 63 and 64) or under the pause
// modes 2 and 3; the end of the look back (65) and plain rolling crash.
TEST_F(PlayerBallChaseTest, CrashesAreSkippedWhileLookingBackOrPaused)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    const struct {
        uint8_t state;
        int32_t mode;  // pushed on the game-mode stack, 0 for none
        bool crashes;
    } cases[] = {{PChase::LOOK_HOLD, 0, false}, {PChase::LOOK_START, 0, false}, {PChase::LOOK_END, 0, true},
                 {PBall::BALL_ROLL, 0, true},   {PBall::BALL_ROLL, 2, false},   {PBall::BALL_ROLL, 3, false},
                 {PBall::BALL_ROLL, 1, true}};
    for (const auto& c : cases) {
        chase->m_BallFlags &= ~PBall::BALL_OBSTACLE;
        chase->m_MoveState = c.state;
        chase->m_InvulnerabilityTimer = 0.0f;
        chase->m_NextAnim = chase->m_CurrentAnim;
        const float health = chase->m_Health;
        if (c.mode) m_App.PushMode(c.mode);
        chase->CrashIntoObstacle();
        if (c.mode) m_App.PopMode(c.mode, true);
        EXPECT_EQ(chase->m_Health < health, c.crashes) << int(c.state) << " " << c.mode;
        EXPECT_EQ(bool(chase->m_BallFlags & PBall::BALL_OBSTACLE), c.crashes) << int(c.state) << " " << c.mode;
        if (c.crashes) {
            EXPECT_EQ(chase->m_MoveState, PBall::BALL_HIT);
            EXPECT_EQ(chase->m_NextAnim, PChase::kCrashAnim);
        } else {
            EXPECT_EQ(chase->m_MoveState, c.state);
        }
    }
}

// Slippery ground (class 256) spins the chase ball out once: a hit, the spin animation
// and state 28; it does not again while flag 0x80 stays set.
TEST_F(PlayerBallChaseTest, SlipperyGroundSpinsOutOnce)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    XItemPhysicsSphere* s = Sphere();
    s->m_SurfaceClass = PBall::SURFACE_SLIPPERY;
    chase->m_MoveState = PBall::BALL_ROLL;
    chase->m_InvulnerabilityTimer = 0.0f;
    chase->m_BallFlags |= PBall::BALL_SLIPPERY;
    // The spin-out shakes the pad too: strength 20 for 10 frames.
    struct RumblePad : ScriptedControls {
        void Rumble(int32_t strength, int32_t frames) override { rumbles.push_back({strength, frames}); }
        std::vector<std::pair<int32_t, int32_t>> rumbles;
    } pad;
    m_App.m_pControls = &pad;
    const float health = chase->m_Health;
    chase->UpdateBall();
    m_App.m_pControls = m_Controls.get();
    EXPECT_EQ(pad.rumbles, (std::vector<std::pair<int32_t, int32_t>>{{20, 10}}));
    EXPECT_LT(chase->m_Health, health);
    EXPECT_EQ(chase->m_NextAnim, 0x09000054u);
    EXPECT_EQ(chase->m_MoveState, PBall::BALL_SPIN_OUT);
    EXPECT_TRUE(chase->m_BallFlags & PBall::BALL_SPUN_OUT);
    chase->m_InvulnerabilityTimer = 0.0f;
    chase->m_MoveState = PBall::BALL_ROLL;
    const float after = chase->m_Health;
    chase->UpdateBall();
    EXPECT_EQ(chase->m_Health, after);
    EXPECT_EQ(chase->m_MoveState, PBall::BALL_ROLL);
}

// The first call of the death starts it (state 29, the death animation, the death music);
// later calls stop the drive with spin damping 1.2, slow the rail speed by 1% a frame
// and restart from the continue point once the animation has ended.
TEST_F(PlayerBallChaseTest, DeathStopsTheDriveAndRestartsWhenTheAnimationEnds)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    chase->m_MoveState = PBall::BALL_ROLL;
    chase->UpdateDeath();
    EXPECT_EQ(chase->m_MoveState, PBall::BALL_DYING_STATE);
    EXPECT_EQ(chase->m_NextAnim, PBall::kDeathAnim);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    EXPECT_FLOAT_EQ(chase->m_RailSpeed, 30.0f);

    XItemPhysicsSphere* s = Sphere();
    s->m_Velocity = {0, 0, 0, 0};
    chase->m_AnimFlags[0] = 0;
    chase->UpdateDeath();
    EXPECT_EQ(chase->m_MoveState, PBall::BALL_DYING_STATE);
    EXPECT_EQ(s->m_DriveForce.x, 0.0f);
    EXPECT_EQ(s->m_DriveForce.y, 0.0f);
    EXPECT_EQ(s->m_DriveForce.z, 0.0f);
    EXPECT_FLOAT_EQ(s->m_SpinDamping, 1.2f);
    EXPECT_FLOAT_EQ(chase->m_RailSpeed, 29.7f);
    EXPECT_NE(m_App.GetTopMode(), XGameApp::kModeLevelChange);
    chase->m_AnimFlags[0] = 1;
    chase->UpdateDeath();
    EXPECT_FLOAT_EQ(chase->m_RailSpeed, 29.7f * 0.99f);
    EXPECT_EQ(m_App.GetTopMode(), XGameApp::kModeLevelChange);
}

// On a rail the lean follows the face under the floor probe's best hit (a level floor:
// slope 0, so the lean halves); with no hit it halves as well.
TEST_F(PlayerBallChaseTest, OnARailTheLeanFollowsTheFaceUnderTheProbe)
{
    // The body animator is needed: the chase on its own file.
    KWGeoFile* file = LoadGeoFile(GameDataSet::kChaseFile, false, 0);
    ASSERT_NE(file, nullptr);
    GeoFileSet::PumpAll();
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(GameDataSet::kChaseBody), &PChase::s_Class);
    ASSERT_NE(item, nullptr);
    item->m_Position = {5, 1.5f, 2, 1};
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
    auto* chase = static_cast<PChase*>(item->m_pHandler);
    ASSERT_NE(chase->m_pBodyAnimator, nullptr);
    chase->m_OnRail = 1;
    chase->m_FacingYaw = 0.0f;
    KWShadowCastQuery& q = chase->m_ShadowQuery;
    q.Init({5.0f, 3.0f, 2.0f, 1.0f}, -50.0f, 50.0f, 0, 0);
    XItem* floor = AddFlaggedFloor(0.0f, 0.5f, -3.0f, 0);
    floor->GetFirstAnimator()->ShadowCastQuery(&q);
    ASSERT_NE(chase->GetBestShadowHit(q), nullptr);
    chase->m_Lean = 0.4f;
    chase->UpdateBodyParts();
    EXPECT_NEAR(chase->m_Lean, 0.2f, 1e-4f);
    EXPECT_NEAR(chase->m_Bank, 0.0f, 1e-4f);
    q.m_ResultFlags = 0;
    chase->UpdateBodyParts();
    EXPECT_NEAR(chase->m_Lean, 0.1f, 1e-4f);
    chase->m_OnRail = 0;
}

// MultiUse held starts no look back on slippery ground, while dying, while already
// looking back, or in a hop on a rail; a rail without a hop does not stop it.
TEST_F(PlayerBallChaseTest, LookBackIsRefusedWhereTheBallCannotTurn)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    m_Controls->pressed = {PBall::kActionMultiUse};
    const struct {
        uint8_t state;
        uint32_t flags;
        uint8_t onRail;
        float hop;
        bool starts;
    } cases[] = {{PBall::BALL_ROLL, 0, 0, 0.0f, true},
                 {PBall::BALL_ROLL, PBall::BALL_SLIPPERY, 0, 0.0f, false},
                 {PBall::BALL_DYING_STATE, 0, 0, 0.0f, false},
                 {PChase::LOOK_HOLD, 0, 0, 0.0f, false},
                 {PChase::LOOK_END, 0, 0, 0.0f, false},
                 {PBall::BALL_ROLL, 0, 1, 0.5f, false},
                 {PBall::BALL_ROLL, 0, 1, 0.001f, true},
                 {PBall::BALL_ROLL, 0, 0, 0.5f, true}};
    for (const auto& c : cases) {
        chase->m_MoveState = c.state;
        chase->m_BallFlags = (chase->m_BallFlags & ~PBall::BALL_SLIPPERY) | c.flags;
        chase->m_OnRail = c.onRail;
        chase->m_HopHeight = c.hop;
        chase->m_NextAnim = chase->m_CurrentAnim;
        chase->m_AnimFlags[0] = 1;
        chase->CheckLookBack();
        SCOPED_TRACE(testing::Message() << int(c.state) << " " << c.flags << " " << int(c.onRail) << " " << c.hop);
        if (c.starts) {
            EXPECT_EQ(chase->m_MoveState, PChase::LOOK_START);
            EXPECT_EQ(chase->m_NextAnim, PChase::kLookStartAnim);
            EXPECT_EQ(chase->m_AnimFlags[0], 0);
        } else {
            EXPECT_EQ(chase->m_MoveState, c.state);
            EXPECT_EQ(chase->m_AnimFlags[0], 1);
        }
    }
    chase->m_OnRail = 0;
    chase->m_HopHeight = 0.0f;
}

TEST_F(PlayerBallChaseTest, LookBackStates)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    chase->m_MoveState = PBall::BALL_ROLL;
    chase->CheckLookBack();  // MultiUse not held: no look back
    EXPECT_EQ(chase->m_MoveState, PBall::BALL_ROLL);
    m_Controls->pressed = {PBall::kActionMultiUse};
    chase->CheckLookBack();
    EXPECT_EQ(chase->m_MoveState, PChase::LOOK_START);
    EXPECT_EQ(chase->m_NextAnim, PChase::kLookStartAnim);
    // Its sound is kept by the ball's emitter at level 100.
    EXPECT_NE(chase->m_Sounds.FindVoice(0x1AF00072), nullptr);
    EXPECT_EQ(chase->m_Sounds.GetVolume(0x1AF00072), 100);
    chase->m_AnimFlags[0] = 1;
    chase->UpdateLookBack();
    EXPECT_EQ(chase->m_MoveState, PChase::LOOK_HOLD);
    for (int i = 0; i < 60; ++i) chase->UpdateLookBack();
    EXPECT_EQ(chase->m_MoveState, PChase::LOOK_HOLD);  // the timer has reached 0, not below
    chase->UpdateLookBack();
    chase->UpdateLookBack();
    EXPECT_EQ(chase->m_MoveState, PChase::LOOK_END);
    EXPECT_EQ(chase->m_LookBackTimer, 60.0f);
    chase->m_AnimFlags[0] = 1;
    chase->UpdateLookBack();
    EXPECT_EQ(chase->m_MoveState, PBall::BALL_ROLL);
    // Letting go of MultiUse ends the hold at once, with time left.
    chase->CheckLookBack();
    chase->m_AnimFlags[0] = 1;
    chase->UpdateLookBack();
    ASSERT_EQ(chase->m_MoveState, PChase::LOOK_HOLD);
    chase->UpdateLookBack();
    m_Controls->pressed.clear();
    chase->UpdateLookBack();
    EXPECT_EQ(chase->m_MoveState, PChase::LOOK_END);
    EXPECT_EQ(chase->m_NextAnim, PChase::kLookEndAnim);
    EXPECT_EQ(chase->m_LookBackTimer, 60.0f);
    chase->m_AnimFlags[0] = 1;
    chase->UpdateLookBack();
    EXPECT_EQ(chase->m_MoveState, PBall::BALL_ROLL);
    m_Controls->pressed = {PBall::kActionMultiUse};
    // Under a top game mode of 1, 2 or 3 a rolling frame looks for neither a jump nor the
    // look back; otherwise MultiUse held starts it.
    for (int32_t mode : {1, 2, 3}) {
        m_App.PushMode(mode);
        chase->UpdateRolling();
        EXPECT_EQ(chase->m_MoveState, PBall::BALL_ROLL) << mode;
        m_App.PopMode(mode, true);
    }
    chase->UpdateRolling();
    EXPECT_EQ(chase->m_MoveState, PChase::LOOK_START);
}

// The chase's loops: columns 0 and 1 stop at 75; the overlay (v x surface mix, v in the
// hundreds) is held to 100.
TEST_F(PlayerBallChaseTest, RollingSoundCaps)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    chase->m_SoundRow = 2;
    for (int column : {0, 1, 8}) chase->AddRowSound(column, 100, 0);
    XItemPhysicsSphere* s = Sphere();
    s->m_Grounded = 1;
    s->m_SurfaceClass = PBall::SURFACE_ATTACK;
    chase->m_SurfaceMix = 1.0f;
    chase->m_RailMix = 50.0f;
    chase->m_OnRail = 1;
    for (int i = 0; i < 60; ++i) {
        chase->m_LastPosition = m_Item->m_Position - KWVector{0.1f, 0, 0, 0};
        chase->UpdateRollSounds();
    }
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][0]), 0);  // 100 - rail mix (100)
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][1]), 75);
    // v starts each frame from column 0 (0 on the rail): 1740 x 0.04 = 69.6.
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][8]), 70);
    chase->m_OnRail = 0;
    chase->m_RailMix = 0.0f;
    chase->m_Sounds.SetVolume(PBall::kSounds[2][0], 75);
    chase->m_LastPosition = m_Item->m_Position - KWVector{0.1f, 0, 0, 0};
    chase->UpdateRollSounds();
    EXPECT_LE(chase->m_Sounds.GetVolume(PBall::kSounds[2][0]), 75);
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][8]), 100);
    // The rolling loop sounds where the ball is.
    m_Item->m_Position = m_Item->m_Position + KWVector{1.0f, 0.0f, 2.0f, 0.0f};
    chase->UpdateRollSounds();
    ASSERT_NE(chase->m_Sounds.FindVoice(PBall::kSounds[2][0]), nullptr);
    const KWVector& at = chase->m_Sounds.m_Voices.m_LastPosition;
    EXPECT_FLOAT_EQ(at.x, m_Item->m_Position.x);
    EXPECT_FLOAT_EQ(at.z, m_Item->m_Position.z);
    // A hop in the air fades the rolling loop by 0.18 a frame, even on the ground and off
    // the rail: 50 -> 41.
    chase->m_HopHeight = 0.5f;
    chase->m_Sounds.SetVolume(PBall::kSounds[2][0], 50);
    chase->m_LastPosition = m_Item->m_Position - KWVector{0.1f, 0, 0, 0};
    chase->UpdateRollSounds();
    EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][0]), 41);
    // Without a hop the loop fades only for a ball off the ground and more than 0.1 above
    // it; otherwise it rises toward the distance's volume (capped at 75).
    chase->m_HopHeight = 0.0f;
    const struct {
        uint8_t grounded;
        float above;
        int volume;
    } rows[] = {{0, 0.5f, 41}, {0, 0.05f, 75}, {1, 0.5f, 75}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.grounded) << " " << r.above);
        s->m_Grounded = r.grounded;
        chase->m_ShadowQuery.m_ResultFlags |= 0x01;
        chase->m_ShadowQuery.m_Results[0].m_Height = m_Item->m_Position.y - r.above;
        chase->m_Sounds.SetVolume(PBall::kSounds[2][0], 50);
        chase->m_LastPosition = m_Item->m_Position - KWVector{0.1f, 0, 0, 0};
        chase->UpdateRollSounds();
        EXPECT_EQ(chase->m_Sounds.GetVolume(PBall::kSounds[2][0]), r.volume);
    }
}

// The rolling pitch (columns 0 and 8) moves from column 0's toward the horizontal distance
// x 350: by 0.4 of the gap going up, 0.5 going down, and at most 4760.
TEST_F(PlayerBallChaseTest, RollingPitchFollowsTheDistance)
{
    PChase* chase = MakeChase();
    ASSERT_NE(chase, nullptr);
    chase->m_SoundRow = 2;
    for (int column : {0, 1, 8}) chase->AddRowSound(column, 100, 0);
    const HashCode c0 = PBall::kSounds[2][0], c1 = PBall::kSounds[2][1], c8 = PBall::kSounds[2][8];
    const struct {
        int32_t stored;
        float distance;
        int32_t pitch;
    } cases[] = {{0, 0.1f, 1400}, {3000, 0.05f, 2375}, {2000, 0.2f, 4000}, {0, 1.0f, 4760}, {4000, 0.0f, 2000}};
    for (const auto& c : cases) {
        chase->m_Sounds.SetPitch(c0, c.stored);
        chase->m_Sounds.SetPitch(c1, 777);
        chase->m_LastPosition = m_Item->m_Position - KWVector{c.distance, 0, 0, 0};
        chase->UpdateRollSounds();
        EXPECT_NEAR(chase->m_Sounds.GetPitch(c0), c.pitch, 1) << c.stored << " " << c.distance;
        EXPECT_NEAR(chase->m_Sounds.GetPitch(c8), c.pitch, 1) << c.stored << " " << c.distance;
        EXPECT_EQ(chase->m_Sounds.GetPitch(c1), 777);
    }
}

}  // namespace
