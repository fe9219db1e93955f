// The player's variants: the young player's camera presets and refusals, the aim view's
// first-person arm (start delay, weapon swaps, the wall check, fire input, the carried
// invulnerability) and the final-boss player (fire, attackers, hits and running out of
// health).
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_FinalBoss_Player.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/player/XItemHandler_FirstPersonArm.h"
#include "Code/Game/player/XItemHandler_PlayerYoung.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Code/Game/player/XWeapon.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/ExplosionKinds.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TestSupport;

namespace {

constexpr HashCode kVariantsMagnet = 0x48000003, kVariantsScrapGun = 0x48000005, kVariantsAimUpgrade = 0x48000026;
constexpr HashCode kVariantsAnimEnd = 0x16000001;
constexpr HashCode kVariantsExplosion = 0x52000022;
constexpr float kVariantsHalfPi = 1.5707964f;

// The rig's application with counted restarts.
class VariantsRigApp : public PlayerRigApp {
public:
    void RestartFromContinuePoint() override { ++restarts; }
    int restarts = 0;
};

class PlayerVariantsTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        m_SavedApp = g_App;
        m_VariantsApp.m_CurrentState = XGameApp::kStateLevel;
        m_VariantsApp.m_pControls = m_Controls.get();
        g_App = &m_VariantsApp;
        m_SavedHud = g_Hud;
        g_Hud = &m_Hud;
        for (HashCode u : {kVariantsMagnet, kVariantsScrapGun, kVariantsAimUpgrade})
            AddUpgradeDefinition(m_VariantsApp.m_UpgradeDefinitions, u, 0);
        g_FrameRate.frameFactor = 1.0f;
    }
    void TearDown() override
    {
        PlayerRig::TearDown();
        g_Hud = m_SavedHud;
        g_App = m_SavedApp;
    }
    // The arm item as the aim view makes it, the player standing with its weapon.
    XItemHandler_FirstPersonArm* MakeArm()
    {
        XItem* item = XItemHandler_FirstPersonArm::CreateArmItem();
        if (!item) return nullptr;
        auto* arm = static_cast<XItemHandler_FirstPersonArm*>(item->m_pHandler);
        arm->Start();
        m_Arm = arm;
        return arm;
    }
    // The arm's item gets an animation end.
    void EndArmAnimation()
    {
        EventRecord record(kVariantsAnimEnd, {});
        m_Arm->PostEvent(reinterpret_cast<uintptr_t>(record.bytes.data()), 0);
    }
    // A ready arm holding the carried scrap gun, WeaponAim held.
    XItemHandler_FirstPersonArm* ReadyArm()
    {
        if (!MakePlayer()) return nullptr;
        m_Player->m_Upgrades.Add(kVariantsScrapGun, 1);
        if (!m_Player->SelectWeapon(kVariantsScrapGun, 1)) return nullptr;
        SetCameraYaw(0.0f);
        if (!MakeArm()) return nullptr;
        m_Arm->m_StartDelay = 0;
        m_Controls->pressed = {kActionWeaponAim};
        m_Arm->Update();
        EndArmAnimation();
        m_Arm->Update();
        return m_Arm->m_ArmState == XItemHandler_FirstPersonArm::ARM_READY ? m_Arm : nullptr;
    }
    uint8_t ArmSlot() const { return m_Arm->m_pWeapon ? m_Arm->m_pWeapon->GetSlot() : 0xFF; }
    KWVector ArmMarker(HashCode code)
    {
        KWLocatorRecord record{};
        EXPECT_NE(m_Arm->GetItem()->GetLocator(code, &record, 0, nullptr), 0u);
        return record.m_Position;
    }
    // An AI character of game list 1 at the position.
    XItem* Attacker(const KWVector& at)
    {
        XItem* item = static_cast<XItem*>(XItem::Create());
        item->SetHandler(static_cast<KWItemHandler*>(XItemHandler_AI_Character::Create()));
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, 0);
        item->SetListMask(0x2);
        return item;
    }
    // A seed whose next draw modulo 100 is below 91 (struck) or not (removed).
    static uint32_t VariantsSeed(bool strike)
    {
        for (uint32_t seed = 1;; ++seed) {
            KWRandom r(seed);
            if ((r.Next() % 100 < 91) == strike) return seed;
        }
    }

    VariantsRigApp m_VariantsApp;
    KWApp* m_SavedApp = nullptr;
    XHud m_Hud;
    XHud* m_SavedHud = nullptr;
    XItemHandler_FirstPersonArm* m_Arm = nullptr;
};

}  // namespace

// ----- Young player -----

// Row 5 makes the young player: its follow presets 1, 8 and 11 are its own, others pass;
// it neither stomps nor opens the aim view; the camera follows it as the young kind.
TEST_F(PlayerVariantsTest, YoungPlayerPresetsAndRefusals)
{
    ASSERT_EQ(XPlayerVariantTable::GetRow(XPlayerVariantTable::ROW_YOUNG).m_HandlerClass,
              &XItemHandler_PlayerYoung::s_Class);
    ASSERT_NE(MakePlayer({0, 4, 0, 1}, &XItemHandler_PlayerYoung::s_Class), nullptr);
    SetCameraYaw(0.0f);
    for (const auto& [asked, given] : {std::pair{1, 27}, {8, 29}, {11, 28}, {20, 20}, {2, 2}}) {
        m_Player->SelectCameraPreset(asked);
        EXPECT_EQ(g_CameraHandler->GetModePreset(XItemHandler_Camera::MODE_FOLLOW), given) << asked;
    }
    g_CameraHandler->SetMode(XItemHandler_Camera::MODE_FOLLOW, false, 0);
    m_Player->m_Upgrades.Add(kVariantsAimUpgrade, 1);
    m_Physics->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
    m_Controls->pressed = {kActionWeaponAim, kActionPunch};
    EXPECT_FALSE(m_Player->UpdateAimView());
    EXPECT_EQ(m_Player->m_AimView, 0);
    m_Player->m_JumpStartHeight = 0.0f;
    EXPECT_FALSE(m_Player->TryAirStomp());
    XCameraSubject subject;
    subject.SetItem(m_Item);
    EXPECT_EQ(subject.m_Kind, XCameraSubject::KIND_YOUNG_PLAYER);
}

// ----- First-person arm -----

// For its first ten updates the arm stays constructed, unmoved and unseen; then it shows
// at the camera, lowered, and raises the carried scrap gun (slot 9) of the player's.
TEST_F(PlayerVariantsTest, ArmWaitsTenUpdatesThenShowsAtTheCameraWithTheCarriedWeapon)
{
    ASSERT_NE(MakePlayer(), nullptr);
    m_Player->m_Upgrades.Add(kVariantsScrapGun, 1);
    ASSERT_TRUE(m_Player->SelectWeapon(kVariantsScrapGun, 1));
    SetCameraYaw(0.5f);
    XItem* item = XItemHandler_FirstPersonArm::CreateArmItem();
    ASSERT_NE(item, nullptr);
    m_Arm = static_cast<XItemHandler_FirstPersonArm*>(item->m_pHandler);
    KWVector camera;
    GetCameraPosition(&camera);
    EXPECT_NEAR(item->m_Rotation.y, 0.5f, 1e-6f);
    item->m_Position = {50, 50, 50, 1};
    item->m_Flags &= uint16_t(~0x01);
    m_Controls->pressed = {kActionWeaponAim};
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(m_Arm->Update());
        EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_CONSTRUCTED);
        EXPECT_EQ(item->m_Position.x, 50.0f);
        EXPECT_EQ(item->m_Flags & 0x01, 0);
    }
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_LOWERED);
    EXPECT_EQ(item->m_Flags & 0x01, 0x01);
    EXPECT_FLOAT_EQ(item->m_Position.x, camera.x);
    EXPECT_FLOAT_EQ(item->m_Position.z, camera.z);
    m_Arm->Update();
    EXPECT_EQ(ArmSlot(), 9);
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_RAISING);
    EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kRaiseAnim);
    EndArmAnimation();
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_READY);
    // The end of the raise goes on to the looped ready pose.
    EXPECT_EQ(m_Arm->m_NextAnim, HashCode(0x090000C4));
}

// Ready with the magnet (slot 7), the player's change to the scrap gun lowers the arm,
// swaps to slot 9 at the animation end and raises it again; the bare hand lowers it to
// stay (state 4, slot 0).
TEST_F(PlayerVariantsTest, ArmSwapsWeaponsThroughLowerAndRaise)
{
    ASSERT_NE(MakePlayer(), nullptr);
    for (HashCode u : {kVariantsMagnet, kVariantsScrapGun}) m_Player->m_Upgrades.Add(u, 1);
    ASSERT_TRUE(m_Player->SelectWeapon(kVariantsMagnet, 1));
    SetCameraYaw(0.0f);
    ASSERT_NE(MakeArm(), nullptr);
    m_Arm->m_StartDelay = 0;
    m_Controls->pressed = {kActionWeaponAim};
    m_Arm->Update();
    ASSERT_EQ(ArmSlot(), 7);
    EndArmAnimation();
    ASSERT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_READY);

    ASSERT_TRUE(m_Player->SelectWeapon(kVariantsScrapGun, 1));
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_LOWERING_TO_SWAP);
    EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kLowerAnim);
    EXPECT_EQ(ArmSlot(), 7);
    EndArmAnimation();
    EXPECT_EQ(ArmSlot(), 9);
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_RAISING);
    EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kRaiseAnim);
    EXPECT_EQ(m_Arm->m_PendingWeaponSlot, 0);
    EndArmAnimation();

    m_Player->UnequipWeapon();
    m_Player->EquipWeaponSlot(0);
    m_Arm->Update();
    EndArmAnimation();
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_LOWERED);
    EXPECT_EQ(ArmSlot(), 0);
}

// Start puts the arm at the camera (w 0) but leaves its turn, shows it fully faded in and
// starts the start pose, lowered.
TEST_F(PlayerVariantsTest, ArmStartsLoweredAtTheCamera)
{
    ASSERT_NE(MakePlayer(), nullptr);
    SetCameraYaw(0.0f);
    g_CameraState.m_Position = {3.0f, 4.0f, 5.0f, 1.0f};
    XItem* item = XItemHandler_FirstPersonArm::CreateArmItem();
    ASSERT_NE(item, nullptr);
    m_Arm = static_cast<XItemHandler_FirstPersonArm*>(item->m_pHandler);
    item->m_Position = {50, 50, 50, 1};
    item->SetRotation({0.0f, 1.0f, 0.0f, 0.0f});
    item->SetFadeLevel(0.0f);
    item->m_CurrentFade = 0.0f;
    ASSERT_TRUE(m_Arm->Start());
    EXPECT_EQ(item->m_Position.x, 3.0f);
    EXPECT_EQ(item->m_Position.y, 4.0f);
    EXPECT_EQ(item->m_Position.z, 5.0f);
    EXPECT_EQ(item->m_Position.w, 0.0f);
    EXPECT_EQ(item->m_Rotation.y, 1.0f);
    EXPECT_EQ(item->m_TargetFade, 1.0f);
    EXPECT_EQ(item->m_CurrentFade, 1.0f);
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_LOWERED);
    EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kStartAnim);
}

// With the bare hand (or no weapon) the arm takes the slot of the player's waiting weapon:
// a scrap gun waiting gives the carried scrap gun (slot 9).
TEST_F(PlayerVariantsTest, ArmCarriesThePlayersWaitingWeaponWhenTheHandIsBare)
{
    ASSERT_NE(MakePlayer(), nullptr);
    m_Player->m_Upgrades.Add(kVariantsScrapGun, 1);
    m_Player->UnequipWeapon();
    m_Player->EquipWeaponSlot(0);
    m_Player->m_WaitingWeaponId = int32_t(kVariantsScrapGun);
    SetCameraYaw(0.0f);
    ASSERT_NE(MakeArm(), nullptr);
    m_Arm->m_StartDelay = 0;
    m_Controls->pressed = {kActionWeaponAim};
    m_Arm->Update();
    EXPECT_EQ(ArmSlot(), 9);
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_RAISING);
}

// The block ray starts a quarter unit behind the first locator (away from the second)
// and runs to the second: a floor that far behind the first locator blocks the arm; one
// half a unit behind does not.
TEST_F(PlayerVariantsTest, ArmBlockRayStartsAQuarterBehindTheFirstLocator)
{
    ASSERT_NE(MakePlayer(), nullptr);
    ASSERT_NE(MakeArm(), nullptr);
    XItem* item = m_Arm->GetItem();
    // Pointing down: the second locator straight under the first. Off the origin, so that a
    // sum of the locators does not point the same way as their difference.
    for (float pitch : {kVariantsHalfPi, -kVariantsHalfPi}) {
        item->SetRotation({pitch, 0, 0, 0});
        item->SetPosition({2.0f, 3.0f, 2.0f, 1.0f});
        if (ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd).y < ArmMarker(XItemHandler_FirstPersonArm::kBlockStart).y)
            break;
    }
    const KWVector a = ArmMarker(XItemHandler_FirstPersonArm::kBlockStart);
    const KWVector b = ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd);
    ASSERT_NEAR(a.x, b.x, 1e-3f);
    ASSERT_NEAR(a.z, b.z, 1e-3f);
    ASSERT_LT(b.y, a.y);
    const struct {
        float below;  // the first locator's depth under the floor (y 0)
        bool blocked;
    } cases[] = {{0.1f, true}, {0.35f, false}};
    for (const auto& c : cases) {
        item->SetPosition({2.0f, 3.0f - a.y - c.below, 2.0f, 1.0f});
        m_Arm->m_ArmState = XItemHandler_FirstPersonArm::ARM_READY;
        EXPECT_EQ(m_Arm->CheckBlocked(), c.blocked) << c.below;
        EXPECT_EQ(m_Arm->m_ArmState,
                  c.blocked ? XItemHandler_FirstPersonArm::ARM_BLOCKED : XItemHandler_FirstPersonArm::ARM_READY)
            << c.below;
    }
}

// The block ray passes through faces of material bit 0x02 and stops at any other: a
// floor of such faces between the locators leaves the arm ready.
TEST_F(PlayerVariantsTest, ArmBlockRayPassesThroughFacesOfMaterialTwo)
{
    ASSERT_NE(MakePlayer(), nullptr);
    ASSERT_NE(MakeArm(), nullptr);
    XItem* item = m_Arm->GetItem();
    const struct {
        uint16_t faces;
        float x;  // each floor lies apart, 10 under the rig's floor
        bool blocked;
    } cases[] = {{0x01, 20.0f, true}, {0x02, 40.0f, false}, {0x08, 60.0f, true}, {0x03, 80.0f, false}};
    for (const auto& c : cases) {
        AddFlaggedFloor(c.x - 5.0f, -10.0f, -5.0f, c.faces);
        for (float pitch : {kVariantsHalfPi, -kVariantsHalfPi}) {
            item->SetRotation({pitch, 0, 0, 0});
            item->SetPosition({c.x, -9.5f, 0.0f, 1.0f});
            if (ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd).y < -10.0f) break;
        }
        ASSERT_LT(ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd).y, -10.0f);
        ASSERT_GT(ArmMarker(XItemHandler_FirstPersonArm::kBlockStart).y, -10.0f);
        m_Arm->m_ArmState = XItemHandler_FirstPersonArm::ARM_READY;
        EXPECT_EQ(m_Arm->CheckBlocked(), c.blocked) << c.faces;
    }
}

// On the player's toggle frames the arm lights itself as a shadow source: with no zone
// light about, the game view's light point is no longer valid. Other frames leave it.
TEST_F(PlayerVariantsTest, ArmLightsItselfAsAShadowSourceOnToggleFrames)
{
    ASSERT_NE(ReadyArm(), nullptr);
    XGameView view;
    for (const auto& [toggle, valid] : {std::pair{uint8_t(0), uint8_t(1)}, {uint8_t(1), uint8_t(0)}}) {
        m_Player->m_FrameToggle = toggle;
        view.m_LightValid = 1;
        m_Arm->Update();
        EXPECT_EQ(view.m_LightValid, valid) << int(toggle);
    }
}

// The arm's update looks for a wall only while the player's weapon slot is not the bare
// hand's: with the camera pointing down at the floor the ready scrap gun lowers (state
// 6), the ready bare hand stays.
TEST_F(PlayerVariantsTest, ArmUpdateLooksForAWallOnlyWithAWeapon)
{
    ASSERT_NE(ReadyArm(), nullptr);
    XItem* item = m_Arm->GetItem();
    g_CameraState.m_Position = {0.0f, 0.5f, 0.0f, 1.0f};
    for (float pitch : {kVariantsHalfPi, -kVariantsHalfPi}) {
        g_CameraHandler->m_Pitch = pitch;
        item->SetRotation({pitch, g_CameraHandler->m_Yaw, g_CameraHandler->m_Roll, g_CameraHandler->m_AngleW});
        item->SetPosition({0.0f, 0.5f, 0.0f, 0.0f});
        if (ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd).y < 0.0f) break;
    }
    ASSERT_LT(ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd).y, 0.0f);
    m_Controls->pressed = {kActionWeaponAim};
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_BLOCKED);

    m_Player->UnequipWeapon();
    m_Player->EquipWeaponSlot(0);
    m_Arm->UnequipWeapon();
    m_Arm->EquipWeaponSlot(0);
    ASSERT_EQ(ArmSlot(), 0);
    m_Arm->m_ArmState = XItemHandler_FirstPersonArm::ARM_READY;
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_READY);
}

// A wall between the two locators lowers the arm (state 6); clear again it raises.
TEST_F(PlayerVariantsTest, ArmLowersAtAWallAndRaisesWhenClear)
{
    ASSERT_NE(MakePlayer(), nullptr);
    ASSERT_NE(MakeArm(), nullptr);
    XItem* item = m_Arm->GetItem();
    // Pointing down at the rig's floor (y 0): the locators lie on either side of it.
    for (float pitch : {kVariantsHalfPi, -kVariantsHalfPi}) {
        item->SetRotation({pitch, 0, 0, 0});
        item->SetPosition({0.0f, 0.5f, 0.0f, 1.0f});
        if (ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd).y < 0.0f) break;
    }
    ASSERT_LT(ArmMarker(XItemHandler_FirstPersonArm::kBlockEnd).y, 0.0f);
    ASSERT_GT(ArmMarker(XItemHandler_FirstPersonArm::kBlockStart).y, 0.0f);
    m_Arm->m_ArmState = XItemHandler_FirstPersonArm::ARM_READY;
    EXPECT_TRUE(m_Arm->CheckBlocked());
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_BLOCKED);
    EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kLowerAnim);
    m_Arm->m_NextAnim = 0;
    EXPECT_TRUE(m_Arm->CheckBlocked());
    EXPECT_EQ(m_Arm->m_NextAnim, 0u);
    item->SetPosition({0.0f, 3.0f, 0.0f, 1.0f});
    EXPECT_FALSE(m_Arm->CheckBlocked());
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_RAISING);
    EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kRaiseAnim);
}

// The fire control reaches the arm's weapon only while ready; the player's
// invulnerability runs through the arm; letting WeaponAim go lowers the arm and ends it;
// the arm's end puts the aim overlay off, and so does its destruction.
TEST_F(PlayerVariantsTest, ArmPassesFireOnlyWhenReadyAndEndsOnLettingGo)
{
    ASSERT_NE(MakePlayer(), nullptr);
    m_Player->m_Upgrades.Add(kVariantsScrapGun, 1);
    ASSERT_TRUE(m_Player->SelectWeapon(kVariantsScrapGun, 1));
    SetCameraYaw(0.0f);
    ASSERT_NE(MakeArm(), nullptr);
    m_Arm->m_StartDelay = 0;
    m_Controls->pressed = {kActionWeaponAim};
    m_Arm->Update();
    ASSERT_EQ(ArmSlot(), 9);
    m_Controls->pressed = {kActionWeaponAim, kActionRanged};
    m_Arm->Update();  // raising: no fire input
    EXPECT_EQ(m_Arm->m_pWeapon->m_InputBits, 0);
    EndArmAnimation();
    m_Player->StartInvulnerability(2.0f);
    m_Arm->m_NextAnim = 0;
    m_Arm->Update();  // ready: the fire control plays the ready animation
    EXPECT_EQ(m_Arm->m_pWeapon->m_InputBits, XWeapon::INPUT_PRESSED | XWeapon::INPUT_HELD);
    EXPECT_EQ(m_Arm->m_NextAnim, 0x090000C4u);
    EXPECT_NEAR(m_Player->m_InvulnerabilityTimer, 2.0f - 1.0f / 60.0f, 1e-5f);
    EXPECT_EQ(m_Arm->m_InvulnerabilityTimer, m_Player->m_InvulnerabilityTimer);

    m_Hud.m_MarkerRequested = 1;
    m_Controls->pressed.clear();
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_ArmState, XItemHandler_FirstPersonArm::ARM_LOWERING_TO_END);
    EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kLowerAnim);
    EndArmAnimation();
    EXPECT_EQ(m_Arm->m_pWeapon, nullptr);
    EXPECT_EQ(m_Hud.m_MarkerRequested, 0);
    m_Hud.m_MarkerRequested = 1;
    XItem* armItem = m_Arm->GetItem();
    g_GameItemEnv.RemoveItem(armItem);
    delete armItem;
    EXPECT_EQ(m_Hud.m_MarkerRequested, 0);
}

// The move stick sways the ready arm: each blend layer's value moves a tenth of the way
// to its axis a frame (layer 0 the side axis, right minus left; layer 1 forward minus
// back), both layers weighing 0.5; with no layer 1 controller layer 0 weighs 1.0 and
// nothing moves. Stick to the right keeps the idle counter at 0.
TEST_F(PlayerVariantsTest, ArmSwaysWithTheMoveStick)
{
    ASSERT_NE(ReadyArm(), nullptr);
    KWItemAnimator_Anim* anim = m_Arm->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    for (int layer : {0, 1}) ASSERT_NE(anim->PlayAnim(layer, GameDataSet::kPlayerArmEntity, 0), nullptr) << layer;
    const auto blend = [&](int layer) {
        return *static_cast<KWItemCtrl_Anim*>(anim->GetLayerController(layer))->m_pStepBlend;
    };
    struct Case {
        int action;
        float side, ahead;  // the layers' values after one and two frames: x 0.1, x 0.19
    };
    for (const Case& c : {Case{kActionMoveRight, 1.0f, 0.0f}, Case{kActionMoveLeft, -1.0f, 0.0f},
                          Case{kActionMoveForward, 0.0f, 1.0f}, Case{kActionMoveBackward, 0.0f, -1.0f}}) {
        for (int layer : {0, 1}) *static_cast<KWItemCtrl_Anim*>(anim->GetLayerController(layer))->m_pStepBlend = 0.0f;
        m_Controls->analog = {{c.action, 1.0f}};
        for (float share : {0.1f, 0.19f}) {
            m_Arm->Update();
            EXPECT_NEAR(blend(0), c.side * share, 1e-5f) << c.action;
            EXPECT_NEAR(blend(1), c.ahead * share, 1e-5f) << c.action;
        }
        EXPECT_FLOAT_EQ(anim->m_Layers[0].m_Weight, 0.5f);
        EXPECT_FLOAT_EQ(anim->m_Layers[1].m_Weight, 0.5f);
    }
    m_Controls->analog = {{kActionMoveRight, 1.0f}};
    m_Arm->m_Counters[0] = 150;
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_Counters[0], 0);
    m_Controls->analog.clear();
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_Counters[0], 1);

    const float side = blend(0);
    anim->m_Layers[1].Clear();
    m_Controls->analog = {{kActionMoveRight, 1.0f}};
    m_Arm->Update();
    EXPECT_FLOAT_EQ(anim->m_Layers[0].m_Weight, 1.0f);
    EXPECT_EQ(blend(0), side);
}

// Only the ready arm counts idle frames: on the frame after the counter passed 200 it
// starts one of its two fidgets (the generator's low bit picks) and counts from 0 again.
TEST_F(PlayerVariantsTest, ArmFidgetsWhenReadyAndIdle)
{
    ASSERT_NE(ReadyArm(), nullptr);
    for (uint32_t bit : {0u, 1u}) {
        uint32_t seed = 1;
        while ((KWRandom(seed).Next() & 1u) != bit) ++seed;
        g_Random.Seed(seed);
        m_Arm->m_Counters[0] = 200;
        m_Arm->m_NextAnim = 0;
        m_Arm->Update();
        EXPECT_EQ(m_Arm->m_Counters[0], 201);
        EXPECT_EQ(m_Arm->m_NextAnim, 0u);
        m_Arm->Update();
        EXPECT_EQ(m_Arm->m_Counters[0], 0);
        EXPECT_EQ(m_Arm->m_StandTimer, 0);
        EXPECT_EQ(m_Arm->m_NextAnim, XItemHandler_FirstPersonArm::kFidgetAnim + bit) << bit;
    }
    m_Arm->m_ArmState = XItemHandler_FirstPersonArm::ARM_LOWERED;
    m_Arm->m_Counters[0] = 300;
    m_Arm->m_NextAnim = 0;
    m_Arm->Update();
    EXPECT_EQ(m_Arm->m_Counters[0], 300);
    EXPECT_EQ(m_Arm->m_NextAnim, 0u);
}

// With a menu (game modes 1, 2, 3) on top the arm does nothing else: it neither counts
// down its start delay nor follows the camera; under the scripted camera it ends (its
// weapon put away), under any other mode it keeps its weapon. Other modes on top let it
// run.
TEST_F(PlayerVariantsTest, ArmWaitsUnderAMenuAndEndsThereUnderTheScriptedCamera)
{
    ASSERT_NE(ReadyArm(), nullptr);
    XItem* item = m_Arm->GetItem();
    struct Case {
        int32_t top, cameraMode;
        bool waits, ends;
    };
    for (const Case& c : {Case{1, XItemHandler_Camera::MODE_FOLLOW, true, false},
                          Case{2, XItemHandler_Camera::MODE_TRACK, true, false},
                          Case{3, XItemHandler_Camera::MODE_SCRIPT, true, true},
                          Case{1, XItemHandler_Camera::MODE_SCRIPT, true, true},
                          Case{4, XItemHandler_Camera::MODE_SCRIPT, false, false}}) {
        if (!m_Arm->m_pWeapon) m_Arm->EquipWeaponSlot(9);
        ASSERT_NE(m_Arm->m_pWeapon, nullptr);
        ASSERT_TRUE(g_CameraHandler->SetMode(c.cameraMode, false, 0));
        m_Arm->m_ArmState = XItemHandler_FirstPersonArm::ARM_READY;
        m_Arm->m_StartDelay = 3;
        item->m_Position = {50, 50, 50, 1};
        m_Hud.m_MarkerRequested = 1;
        m_VariantsApp.PushMode(c.top);
        EXPECT_TRUE(m_Arm->Update());
        m_VariantsApp.PopMode(c.top, true);
        EXPECT_EQ(m_Arm->m_StartDelay, c.waits ? 3 : 2) << c.top << " " << c.cameraMode;
        EXPECT_EQ(item->m_Position.x, 50.0f) << c.top << " " << c.cameraMode;
        EXPECT_EQ(m_Arm->m_pWeapon == nullptr, c.ends) << c.top << " " << c.cameraMode;
        EXPECT_EQ(m_Hud.m_MarkerRequested, c.ends ? 0 : 1) << c.top << " " << c.cameraMode;
    }
}

// ----- Final-boss player -----

// Holding the fire control fires at the press, then whenever the frame factor summed
// since exceeds 20: every 21 frames at 60 a second, every 11 at 30. Each shot shows the
// gun's alternate model.
TEST_F(PlayerVariantsTest, FinalBossFiresAtThePressThenEveryTwentyFrameUnits)
{
    ASSERT_EQ(XPlayerVariantTable::GetRow(XPlayerVariantTable::ROW_FINAL_BOSS).m_HandlerClass,
              &XItemHandler_FinalBoss_Player::s_Class);
    ASSERT_NE(MakePlayer(kStart, &XItemHandler_FinalBoss_Player::s_Class), nullptr);
    auto* boss = static_cast<XItemHandler_FinalBoss_Player*>(m_Player);
    EXPECT_EQ(m_VariantsApp.m_HealthBarStyle, 6);
    EXPECT_EQ(m_Hud.m_ScrapCounterSymbol, 1);
    SetCameraYaw(0.0f);
    // The first frame equips the carried gun with its plain model.
    m_Controls->Step();
    ASSERT_TRUE(boss->Update());
    ASSERT_NE(boss->m_pWeapon, nullptr);
    ASSERT_NE(boss->m_pWeapon->m_pHeldModel, nullptr);
    EXPECT_EQ(boss->m_pWeapon->m_pHeldModel->m_GeoRef.m_Code, 0x0400009Cu);
    for (const auto& [factor, period] : {std::pair{1.0f, 21}, {2.0f, 11}}) {
        g_FrameRate.frameFactor = factor;
        // Let go for a frame, then held from the press on.
        m_Controls->Step();
        boss->Update();
        EXPECT_EQ(boss->m_AutoFireTimer, 0.0f);
        m_Controls->Step();
        m_Controls->Set(kActionRanged, m_Controls->Frame(), 2 * period + 2);
        ASSERT_TRUE(boss->Update());
        EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_LOOK_AROUND);
        ASSERT_NE(boss->m_pWeapon, nullptr);
        EXPECT_EQ(boss->m_pWeapon->GetSlot(), 9);
        EXPECT_EQ(boss->m_pWeapon->m_pHeldModel->m_GeoRef.m_Code, 0x040002F1u);
        EXPECT_EQ(boss->m_pAimViewArmItem, m_Item);
        EXPECT_EQ(boss->m_AutoFireTimer, 0.0f);
        std::vector<int> shots;
        for (int frame = 1; frame <= 2 * period + 1; ++frame) {
            m_Controls->Step();
            boss->Update();
            if (boss->m_AutoFireTimer == 0.0f) shots.push_back(frame);
        }
        EXPECT_EQ(shots, (std::vector<int>{period, 2 * period})) << factor;
    }
    g_FrameRate.frameFactor = 1.0f;
}

// While the camera's current mode uses preset 6 (the scripted camera) the final-boss
// player only takes its carried gun: the camera is not switched to look around, nothing
// fires, attackers in reach are left alone and the crosshair stays off. Once the camera
// leaves that preset the fight goes on.
TEST_F(PlayerVariantsTest, FinalBossWaitsWhileTheCameraIsScripted)
{
    ASSERT_NE(MakePlayer(kStart, &XItemHandler_FinalBoss_Player::s_Class), nullptr);
    auto* boss = static_cast<XItemHandler_FinalBoss_Player*>(m_Player);
    SetCameraYaw(0.0f);
    ASSERT_TRUE(g_CameraHandler->SetMode(XItemHandler_Camera::MODE_SCRIPT, false, 0));
    ASSERT_EQ(g_CameraHandler->GetModePreset(XItemHandler_Camera::MODE_SCRIPT), 6);
    XItem* near = Attacker(kStart + KWVector{1.0f, 0.0f, 0.0f, 0.0f});
    const float full = boss->m_MaxHealth;
    const uint16_t shots = XAttackHitTest::s_Sequence;
    m_Hud.m_CrossHairOn = 0;
    m_Controls->pressed = {kActionRanged};
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(boss->Update());
        ASSERT_NE(boss->m_pWeapon, nullptr);
        EXPECT_EQ(boss->m_pWeapon->GetSlot(), 9);
        EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_SCRIPT);
        EXPECT_EQ(XAttackHitTest::s_Sequence, shots) << "no shot, no repel";
        EXPECT_EQ(boss->m_Health, full);
        EXPECT_EQ(m_Hud.m_CrossHairOn, 0);
        EXPECT_EQ(boss->m_pAimViewArmItem, nullptr);
    }
    EXPECT_FALSE(near->IsKilled());
    EXPECT_EQ(static_cast<XItemHandler_AI_Character*>(near->m_pHandler)->m_HitTest.m_pAttacker, nullptr);

    // Another preset for the script mode: the fight runs.
    g_CameraHandler->SelectModePreset(XItemHandler_Camera::MODE_SCRIPT, 7);
    EXPECT_TRUE(boss->Update());
    EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_LOOK_AROUND);
    EXPECT_EQ(m_Hud.m_CrossHairOn, 1);
    EXPECT_LT(boss->m_Health, full);
}

// An attacker within 3 units is struck (91 in 100 draws) or is removed without an
// explosion; either way the player loses 20 per cent and is then invulnerable for 4
// seconds, during which a further attacker costs nothing. Farther or untargetable
// attackers do nothing.
TEST_F(PlayerVariantsTest, FinalBossRepelsAttackersAndTakesTheirHits)
{
    ASSERT_NE(MakePlayer(kStart, &XItemHandler_FinalBoss_Player::s_Class), nullptr);
    auto* boss = static_cast<XItemHandler_FinalBoss_Player*>(m_Player);
    const float full = boss->m_MaxHealth;
    XItem* far = Attacker(kStart + KWVector{3.0f, 0.0f, 0.0f, 0.0f});
    XItem* farAcross = Attacker(kStart + KWVector{1.0f, 0.0f, -2.9f, 0.0f});  // 1 + 8.41 out of 9
    XItem* calm = Attacker(kStart + KWVector{1.0f, 0.0f, 0.0f, 0.0f});
    static_cast<XItemHandler_AI_Character*>(calm->m_pHandler)->m_Targetable = 0;
    EXPECT_FALSE(boss->RepelAttackers());
    EXPECT_EQ(boss->m_Health, full);

    XItem* near = Attacker(kStart + KWVector{2.0f, 5.0f, 2.0f, 0.0f});  // height does not count
    g_Random.Seed(VariantsSeed(true));
    EXPECT_TRUE(boss->RepelAttackers());
    auto* struck = static_cast<XItemHandler_AI_Character*>(near->m_pHandler);
    EXPECT_EQ(struck->m_HitTest.m_pAttacker, m_Item);
    EXPECT_EQ(struck->m_HitTest.m_Flags, 0x40000u);
    EXPECT_FALSE(near->IsKilled());
    EXPECT_FLOAT_EQ(boss->m_Health, 0.8f * full);
    EXPECT_FLOAT_EQ(boss->m_InvulnerabilityTimer, 4.0f);
    EXPECT_FALSE(far->IsKilled());
    EXPECT_EQ(static_cast<XItemHandler_AI_Character*>(farAcross->m_pHandler)->m_HitTest.m_pAttacker, nullptr);

    struck->m_Targetable = 0;
    XItem* second = Attacker(kStart + KWVector{-1.0f, 0.0f, 1.0f, 0.0f});
    // The removed attacker has an explosion of its own, which the repel does not set off.
    ExplosionKinds explosions{kVariantsExplosion};
    auto* removed = static_cast<XItemHandler_AI_Character*>(second->m_pHandler);
    removed->m_ExplosionKindA = removed->m_ExplosionKindB = kVariantsExplosion;
    g_Random.Seed(VariantsSeed(false));
    EXPECT_FALSE(boss->RepelAttackers());
    EXPECT_TRUE(second->IsKilled());
    EXPECT_EQ(removed->m_Targetable, 0);
    EXPECT_TRUE(TakeExplosionKinds().empty());
    EXPECT_FLOAT_EQ(boss->m_Health, 0.8f * full);
    // The countdown: no flashing model; at its end the hit sequence is cleared.
    for (int i = 0; i < 240; ++i) boss->UpdateInvulnerability();
    EXPECT_LT(boss->m_InvulnerabilityTimer, 0.001f);
    EXPECT_EQ(boss->m_HitTest.m_Sequence, 0);
    EXPECT_EQ(boss->m_pInvulnerabilityEffect, nullptr);
}

// A hit costs 20 per cent and shakes the camera, unless a menu blocks the controls or the
// player is still invulnerable; an animation's end brings back the ready animation. Each
// frame the player turns with the look-around camera and is shown.
TEST_F(PlayerVariantsTest, FinalBossHitsTurnsAndReadies)
{
    ASSERT_NE(MakePlayer(kStart, &XItemHandler_FinalBoss_Player::s_Class), nullptr);
    auto* boss = static_cast<XItemHandler_FinalBoss_Player*>(m_Player);
    SetCameraYaw(0.0f);
    // The switch to looking around is immediate: the camera stands at its goal at once.
    g_CameraState.m_Position = {40, 40, 40, 0};
    m_Controls->Step();
    ASSERT_TRUE(boss->Update());
    EXPECT_EQ(g_CameraHandler->m_Mode, XItemHandler_Camera::MODE_LOOK_AROUND);
    EXPECT_EQ(g_CameraState.m_Position.x, g_CameraState.m_GoalPosition.x);
    EXPECT_EQ(g_CameraState.m_Position.y, g_CameraState.m_GoalPosition.y);
    EXPECT_NE(g_CameraState.m_Position.y, 40.0f);
    const float full = boss->m_MaxHealth;
    struct Case {
        int32_t top;          // the mode on top of the application, 0 for none
        float invulnerable;   // the timer before the hit
        bool costs;
    } cases[] = {{0, 0.0f, true}, {2, 0.0f, false}, {0, 0.5f, false}, {0, 0.001f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.invulnerable);
        ASSERT_TRUE(g_CameraHandler->SetMode(XItemHandler_Camera::MODE_LOOK_AROUND, false, 0));
        EXPECT_FALSE(g_CameraHandler->IsShaking());
        boss->m_Health = full;
        boss->m_InvulnerabilityTimer = c.invulnerable;
        if (c.top) m_VariantsApp.PushMode(c.top);
        EXPECT_EQ(boss->OnHit(), c.costs);
        if (c.top) m_VariantsApp.PopMode(c.top, true);
        EXPECT_FLOAT_EQ(boss->m_Health, c.costs ? 0.8f * full : full);
        EXPECT_EQ(g_CameraHandler->IsShaking(), c.costs);
        EXPECT_FLOAT_EQ(boss->m_InvulnerabilityTimer, c.costs ? 4.0f : c.invulnerable);
    }

    boss->m_NextAnim = 0;
    EXPECT_EQ(boss->PostEvent(0, 0), 0);
    EventRecord other(0x1600001E, {});
    boss->PostEvent(reinterpret_cast<uintptr_t>(other.bytes.data()), 0);
    EXPECT_EQ(boss->m_NextAnim, 0u);
    EventRecord end(kVariantsAnimEnd, {});
    boss->PostEvent(reinterpret_cast<uintptr_t>(end.bytes.data()), 0);
    EXPECT_EQ(boss->m_NextAnim, 0x090000C4u);

    m_Item->m_Flags &= ~uint16_t(0x01);
    g_CameraHandler->m_Pitch = 0.25f;
    g_CameraHandler->m_Yaw = 1.5f;
    g_CameraHandler->m_Roll = -0.5f;
    ASSERT_TRUE(boss->Update());
    EXPECT_EQ(m_Item->m_Flags & 0x01, 0x01);
    EXPECT_EQ(m_Item->m_Rotation.x, 0.25f);
    EXPECT_EQ(m_Item->m_Rotation.y, 1.5f);
    EXPECT_EQ(m_Item->m_Rotation.z, -0.5f);
    EXPECT_EQ(m_Item->m_WorldValid, 0);  // the matrix follows the new rotation
    EXPECT_EQ(m_Item->m_Position.x, kStart.x);  // the camera does not move it
}

// At no health: with the fight's trigger at link 1 of the owning trigger, the state
// gather, message 0x1 to it and a full refill; without link 1 false and the low health
// kept; with no owning trigger a restart. The health lock costs nothing.
TEST_F(PlayerVariantsTest, FinalBossOutOfHealthMessagesTheFightOrRestarts)
{
    ASSERT_NE(MakePlayer(kStart, &XItemHandler_FinalBoss_Player::s_Class), nullptr);
    auto* boss = static_cast<XItemHandler_FinalBoss_Player*>(m_Player);
    auto* owner = static_cast<RecordingTrigger*>(RecordingTrigger::Create());
    auto* fight = static_cast<RecordingTrigger*>(RecordingTrigger::Create());
    const float full = boss->m_MaxHealth;

    m_VariantsApp.m_HealthLock = 1;
    boss->m_Health = 0.1f * full;
    EXPECT_TRUE(boss->OnHit());
    EXPECT_FLOAT_EQ(boss->m_Health, 0.1f * full);
    m_VariantsApp.m_HealthLock = 0;

    m_Item->SetOwnerTrigger(owner);
    boss->m_InvulnerabilityTimer = 0.0f;
    EXPECT_FALSE(boss->OnHit());
    EXPECT_FLOAT_EQ(boss->m_Health, -0.1f * full);
    EXPECT_FALSE(boss->OnHit());  // no health: no further hit
    EXPECT_FLOAT_EQ(boss->m_Health, -0.1f * full);

    owner->SetLink(1, fight);
    boss->m_Health = 0.2f * full;
    EXPECT_TRUE(boss->OnHit());
    EXPECT_EQ(fight->messages, (std::vector<RecordingTrigger::Message>{{0x1, -1}}));
    EXPECT_EQ(boss->m_Health, full);
    EXPECT_EQ(m_VariantsApp.restarts, 0);
    // The gather it started is finished and dropped, so no later test finds one running.
    EXPECT_TRUE(g_ContinuePointManager.IsGathering());
    g_ContinuePointManager.GatherTriggerState(true);
    g_ContinuePointManager.Clear(false);

    m_Item->SetOwnerTrigger(nullptr);
    boss->m_Health = 0.2f * full;
    EXPECT_TRUE(boss->OnHit());
    EXPECT_EQ(m_VariantsApp.restarts, 1);
    delete owner;
    delete fight;
}
