// The player's side of the weapons: selection and waiting ids, the fire control's input,
// the aim view's refusals, opening and closing, the scrambler throws and the watch-bot
// command.
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudHealthBar.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/XItemHandler_ElectroBombMissile.h"
#include "Code/Game/player/XItemHandler_ScramblerMissile.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_FirstPersonArm.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XItemHandler_ScramblerAimPath.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kSelMagnet = 0x48000003, kSelScrapGun = 0x48000005, kSelScrambler = 0x48000006;
constexpr HashCode kSelAimUpgrade = 0x48000026, kSelCommand = 0x48000009;
constexpr HashCode kSelScramblerAmmo = 0x47000032;

class PlayerWeaponsTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        m_SavedHud = g_Hud;
        g_Hud = &m_Hud;
        AddPickupDefinition(m_App.m_PickupDefinitions, kSelScramblerAmmo, 0, 99);
        AddPickupDefinition(m_App.m_PickupDefinitions, 0x4700002D, 0, 99);
        for (HashCode u : {kSelAimUpgrade, kSelCommand, kSelMagnet, kSelScrapGun, XItemHandler_Player::kWatchBotUpgrade})
            AddUpgradeDefinition(m_App.m_UpgradeDefinitions, u, 0);
        ASSERT_NE(LoadGeoFile(GameDataSet::kWatchBotFile, false, 0), nullptr);
        GeoFileSet::PumpAll();
        ASSERT_NE(MakePlayer(), nullptr);
    }
    void TearDown() override
    {
        ReleaseGeoFileByHash(GameDataSet::kWatchBotFile, true);
        PlayerRig::TearDown();
        g_Hud = m_SavedHud;
    }
    // The missiles of the class thrown so far (items of game list 6, the projectiles).
    static std::vector<XItem*> Missiles(const KWClassRecord* handlerClass)
    {
        std::vector<XItem*> found;
        KWList* list = g_GameItemEnv.GetGameList(6);
        for (KWListNode* n = list ? list->m_pFirst : nullptr; n; n = n->m_pNext)
            if (XItem* item = XItem::FromGameNode(n); item && item->m_pHandler->GetClass() == handlerClass)
                found.push_back(item);
        return found;
    }
    // The missile flies on the arc from the player's throw marker at the target with the
    // clearance and gravity, sparing the player.
    void ExpectThrownAt(XItem* missile, const KWVector& target, float clearance, float gravity)
    {
        KWLocatorRecord marker{};
        ASSERT_NE(m_Item->GetLocator(GameDataSet::kThrowStart, &marker, 0, nullptr), 0);
        XItemPhysics_Projectile reference;
        reference.m_Gravity = gravity;
        reference.AimAt(marker.m_Position, target, clearance, 0.0f);
        const auto* flight = static_cast<XItemPhysics_Projectile*>(missile->m_pPhysics);
        EXPECT_EQ(flight->m_Gravity, gravity);
        EXPECT_NEAR(missile->m_Position.y, marker.m_Position.y, 1e-4f);
        EXPECT_NEAR(flight->m_Velocity.x, reference.m_Velocity.x, 1e-4f);
        EXPECT_NEAR(flight->m_Velocity.z, reference.m_Velocity.z, 1e-4f);
        EXPECT_NEAR(flight->m_FallSpeed, reference.m_FallSpeed, 1e-4f);
        EXPECT_EQ(static_cast<XItemHandler_Projectile*>(missile->m_pHandler)->m_HitTest.m_pIgnored, m_Item);
    }
    uint8_t Slot() const { return m_Player->m_pWeapon ? m_Player->m_pWeapon->GetSlot() : 0xFF; }
    // A game camera in its follow mode.
    XItemHandler_Camera* MakeCamera()
    {
        SetCameraYaw(0.0f);
        g_CameraHandler->SetMode(1, false, 0);
        return g_CameraHandler;
    }
    // The aim view's opening conditions: on the ground, the upgrade, WeaponAim pressed.
    void ReadyForAimView()
    {
        m_Physics->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
        m_Player->m_Upgrades.Add(kSelAimUpgrade, 1);
        m_Controls->pressed = {kActionWeaponAim};
    }

    XHud m_Hud;
    XHud* m_SavedHud = nullptr;
};

TEST_F(PlayerWeaponsTest, AWeaponChosenWhileHangingWaitsForStanding)
{
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrapGun, 1));
    EXPECT_EQ(Slot(), 3);
    EXPECT_EQ(m_Hud.m_HealthMeterForced, 0);
    // Hanging at a ledge: stored as waiting, the energy gauge shows, the gun stays.
    m_Player->m_MoveState = 22;
    EXPECT_FALSE(m_Player->CanSwitchWeapon());
    EXPECT_FALSE(m_Player->SelectWeapon(kSelMagnet, 0));
    EXPECT_EQ(m_Player->m_WaitingWeaponId, int32_t(kSelMagnet));
    EXPECT_EQ(m_Hud.m_HealthMeterForced, 1);
    EXPECT_EQ(Slot(), 3);
    // The first standing frame selects it.
    m_Player->m_MoveState = 2;
    m_Player->UpdateStanding();
    EXPECT_EQ(m_Player->m_CurrentWeaponId, int32_t(kSelMagnet));
    EXPECT_EQ(Slot(), 1);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, -1);
}

// A punch puts a weapon other than the bare hand away and keeps it waiting; the first
// standing frame takes it back. With the bare hand nothing waits.
TEST_F(PlayerWeaponsTest, APunchPutsTheWeaponAwayAndStandingTakesItBack)
{
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrapGun, 1));
    m_Controls->pressed = {kActionPunch};
    EXPECT_TRUE(m_Player->TryStartPunch());
    EXPECT_EQ(m_Player->m_MoveState, 27);
    EXPECT_EQ(Slot(), 0);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, int32_t(kSelScrapGun));
    m_Controls->pressed.clear();
    m_Player->m_MoveState = 2;
    m_Player->UpdateStanding();
    EXPECT_EQ(Slot(), 3);
    EXPECT_EQ(m_Player->m_CurrentWeaponId, int32_t(kSelScrapGun));
    EXPECT_EQ(m_Player->m_WaitingWeaponId, -1);

    ASSERT_TRUE(m_Player->SelectWeapon(XItemHandler_Player::kBareHands, 1));
    m_Controls->pressed = {kActionPunch};
    EXPECT_TRUE(m_Player->TryStartPunch());
    EXPECT_EQ(m_Player->m_WaitingWeaponId, -1);
    EXPECT_EQ(Slot(), 0);
}

// The dazed stance ends with its timer: the idle counter starts at 200 and, with a weapon
// held, the dazed animation gives way to the stand at once; with the bare hand it plays on.
TEST_F(PlayerWeaponsTest, TheDazeEndingWithAWeaponHeldReturnsToTheStand)
{
    for (const bool armed : {true, false}) {
        SCOPED_TRACE(armed);
        ASSERT_TRUE(m_Player->SelectWeapon(armed ? kSelScrapGun : XItemHandler_Player::kBareHands, 1));
        m_Player->m_MoveState = 2;
        m_Player->m_CurrentAnim = XItemHandler_Player::kDazedAnim;
        m_Player->m_NextAnim = XItemHandler_Player::kDazedAnim;
        m_Player->m_DazedTimer = 2;
        m_Player->UpdateDazedTimer();
        EXPECT_EQ(m_Player->m_NextAnim, XItemHandler_Player::kDazedAnim);
        m_Player->UpdateDazedTimer();
        EXPECT_EQ(m_Player->m_DazedTimer, 0);
        EXPECT_EQ(m_Player->m_Counters[0], 200);
        EXPECT_EQ(m_Player->m_MoveState, 2);
        EXPECT_EQ(m_Player->m_NextAnim, armed ? GameDataSet::kPlayerStand : XItemHandler_Player::kDazedAnim);
    }
}

// The hand model is hidden while no hand pose is set; the stance a held weapon put into
// the second animation set stays.
TEST_F(PlayerWeaponsTest, AHeldWeaponKeepsItsStanceWhileTheHandModelIsHidden)
{
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrapGun, 1));
    ASSERT_EQ(m_Player->m_AnimSets[1], GameDataSet::kWeaponStance);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(Frame());
        EXPECT_EQ(m_Player->m_pHandModel->m_RenderState.colour[3], 0.0f);
        EXPECT_EQ(m_Player->m_AnimSets[1], GameDataSet::kWeaponStance) << frame;
    }
}

TEST_F(PlayerWeaponsTest, WaitingIdSwitchesEvenWhileWaitingAndOtherIdsClearNothing)
{
    m_Player->m_MoveState = 22;
    m_Player->m_WaitingWeaponId = int32_t(kSelMagnet);
    EXPECT_TRUE(m_Player->SelectWeapon(kSelMagnet, 0));
    EXPECT_EQ(Slot(), 1);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, -1);
    m_Player->m_MoveState = 2;
    m_Player->m_WaitingWeaponId = int32_t(kSelMagnet);
    EXPECT_TRUE(m_Player->SelectWeapon(kSelScrapGun, 0));
    EXPECT_EQ(Slot(), 3);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, int32_t(kSelMagnet));
    // The hook (slot 6) makes every switch wait.
    ASSERT_TRUE(m_Player->EquipWeaponSlot(6));
    EXPECT_FALSE(m_Player->CanSwitchWeapon());
}

TEST_F(PlayerWeaponsTest, WithTheBareHandAWaitingWeaponComesOnTheRelease)
{
    m_Player->m_WaitingWeaponId = int32_t(kSelMagnet);
    m_Controls->Set(kActionRanged, 2, 3);
    // Held in frames 2 to 4, released in frame 5.
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        Frame();
        EXPECT_EQ(m_Player->m_CurrentWeaponId, int32_t(frame < 5 ? XItemHandler_Player::kBareHands : kSelMagnet));
    }
    EXPECT_EQ(Slot(), 1);
    EXPECT_EQ(m_Player->m_pWeapon->m_InputBits, 0);
}

TEST_F(PlayerWeaponsTest, AimViewRefusals)
{
    XItemHandler_Camera* camera = MakeCamera();
    std::optional<XGameView> view;
    struct Case {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"screen fade running", [&] { view.emplace().m_FadeMode = XGameView::kFadeOut; }},
        {"menu on top", [&] { m_App.PushMode(2); }},
        {"in the air", [&] { m_Physics->m_Flags2 &= ~XItemPhysics::CONTACT_GROUND; }},
        {"dazed", [&] { m_Player->m_CurrentAnim = XItemHandler_Player::kDazedAnim; }},
        {"no upgrade", [&] { m_Player->m_Upgrades.Clear(); }},
        {"camera not free", [&] { camera->m_ModifierFlags |= XCameraState::MOD_FREE_FOLLOW_OFF; }},
        {"watch-bot preset", [&] { camera->SelectModePreset(1, 22); }},
        {"WeaponAim not pressed", [&] { m_Controls->pressed.clear(); }},
        {"no controls", [&] { m_App.m_pControls = nullptr; }},
    };
    const int32_t preset = camera->GetModePreset(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadyForAimView();
        c.spoil();
        EXPECT_FALSE(m_Player->UpdateAimView());
        EXPECT_EQ(m_Player->m_AimView, 0);
        EXPECT_EQ(camera->m_Mode, 1);
        m_Player->m_CurrentAnim = 0;
        camera->m_ModifierFlags = 0;
        camera->SelectModePreset(1, preset);
        view.reset();
        m_App.RemoveMode(2);
        m_App.m_pControls = m_Controls.get();
    }
}

TEST_F(PlayerWeaponsTest, AimViewOpensTheAimingCameraAndClosesWhenFiring)
{
    XItemHandler_Camera* camera = MakeCamera();
    ReadyForAimView();
    m_Player->m_Upgrades.Add(XItemHandler_Player::kWatchBotUpgrade, 1);
    m_Player->CreateWatchBot();
    XItem* bot = m_Player->m_pWatchBotItem;
    ASSERT_NE(bot, nullptr);
    EXPECT_TRUE(m_Player->UpdateAimView());
    EXPECT_EQ(m_Player->m_AimView, 1);
    EXPECT_EQ(camera->m_Mode, 2);
    EXPECT_EQ(camera->GetModePreset(2), 3);
    EXPECT_EQ(m_Hud.m_MarkerRequested, 1);
    EXPECT_EQ(m_Player->m_pLookTarget, nullptr);
    ASSERT_NE(m_Player->m_pAimViewArmItem, nullptr);
    EXPECT_TRUE(bot->IsKilled());  // the watch-bot goes while the aim view is open
    EXPECT_EQ(m_Player->m_pWatchBotItem, nullptr);
    // The arm is made and started: lowered, in its start pose.
    XItem* arm = m_Player->m_pAimViewArmItem;
    ASSERT_TRUE(IsKindOf(arm->m_pHandler, &XItemHandler_FirstPersonArm::s_Class));
    auto* armHandler = static_cast<XItemHandler_FirstPersonArm*>(arm->m_pHandler);
    EXPECT_EQ(armHandler->m_ArmState, XItemHandler_FirstPersonArm::ARM_LOWERED);
    EXPECT_EQ(armHandler->m_NextAnim, XItemHandler_FirstPersonArm::kStartAnim);
    // Held on while the camera moves in: it stays.
    EXPECT_FALSE(m_Player->UpdateAimView());
    EXPECT_EQ(m_Player->m_AimView, 1);
    // Touching the fire control closes it: the arm ends and goes, the watch-bot returns.
    m_Player->m_pWeapon->m_InputBits = XWeapon::INPUT_PRESSED;
    EXPECT_FALSE(m_Player->UpdateAimView());
    EXPECT_EQ(m_Player->m_AimView, 0);
    EXPECT_EQ(m_Player->m_pAimViewArmItem, nullptr);
    EXPECT_TRUE(arm->IsKilled());
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_EQ(m_Hud.m_MarkerRequested, 0);
    ASSERT_NE(m_Player->m_pWatchBotItem, nullptr);
    EXPECT_NE(m_Player->m_pWatchBotItem, bot);

    // In the hook states: preset 31 and no arm.
    m_Player->m_pWeapon->m_InputBits = 0;
    m_Player->m_MoveState = 36;
    EXPECT_TRUE(m_Player->UpdateAimView());
    EXPECT_EQ(camera->GetModePreset(2), 31);
    EXPECT_EQ(m_Player->m_pAimViewArmItem, nullptr);
    // Without an arm the player restores the camera itself, gliding back: the field of
    // view and the roll only get new goals.
    g_CameraState.m_FOV = g_CameraState.m_GoalFOV = 5.0f;
    g_CameraState.m_Roll = g_CameraState.m_GoalRoll = 7.0f;
    m_Player->LeaveAimView();
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_EQ(m_Player->m_AimView, 0);
    EXPECT_EQ(g_CameraState.m_FOV, 5.0f);
    EXPECT_NE(g_CameraState.m_GoalFOV, 5.0f);
    EXPECT_EQ(g_CameraState.m_Roll, 7.0f);
    EXPECT_EQ(g_CameraState.m_GoalRoll, 0.0f);

    // Once the camera has moved in (another aiming preset), the view stays only while
    // WeaponAim is held and the camera is still aiming.
    m_Player->m_MoveState = 2;
    const auto reopen = [&] {
        m_Controls->pressed = {kActionWeaponAim};
        ASSERT_TRUE(m_Player->UpdateAimView());
        camera->SelectModePreset(2, 4);
    };
    reopen();
    EXPECT_FALSE(m_Player->UpdateAimView());
    EXPECT_EQ(m_Player->m_AimView, 1);
    m_Controls->pressed.clear();  // let go
    EXPECT_FALSE(m_Player->UpdateAimView());
    EXPECT_EQ(m_Player->m_AimView, 0);
    reopen();
    ASSERT_TRUE(camera->SetMode(1, true, 0));  // the camera left the aiming mode
    EXPECT_FALSE(m_Player->UpdateAimView());
    EXPECT_EQ(m_Player->m_AimView, 0);
}

// The arm swings toward the aim target only for a weapon that uses the lock-on target
// (magnet, scrap gun), never for the bare hand or the hand holding the control stick.
// The target stands 3 across, 4 ahead and 5 above the eye (1.8 over the item): the arm
// eases a tenth of the way to yaw atan2(3, 4) and pitch -45 degrees, and back toward
// rest without move flag 0x1000.
TEST_F(PlayerWeaponsTest, TheArmAimsOnlyWithAWeaponThatUsesTheLockOnTarget)
{
    m_Item->m_Rotation.y = 0.0f;
    XItem* target = AddListOneItem(m_Item->m_Position + KWVector{3.0f, 6.8f, 4.0f, 0.0f});
    KWItemRender_SkinAnim* skeleton = m_Player->GetAnimAnimator()->m_pSkeleton;
    constexpr float kYaw = 0.6435011f, kPitch = -0.7853982f;
    const struct {
        int32_t slot;
        bool aims;
    } cases[] = {{0, false}, {1, true}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        ASSERT_TRUE(m_Player->EquipWeaponSlot(c.slot));
        m_Player->m_pAimTarget = target;
        m_Player->m_ArmYaw = m_Player->m_ArmPitch = 0.0f;
        m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ARM_AIM;
        m_Player->UpdateArmAim(skeleton);
        const float share = c.aims ? 0.1f : 0.0f;
        EXPECT_NEAR(m_Player->m_ArmYaw, share * kYaw, 1e-4f);
        EXPECT_NEAR(m_Player->m_ArmPitch, share * kPitch, 1e-4f);
        m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_ARM_AIM;
        m_Player->UpdateArmAim(skeleton);
        EXPECT_NEAR(m_Player->m_ArmYaw, 0.9f * share * kYaw, 1e-4f);
    }
}

TEST_F(PlayerWeaponsTest, ScramblerThrowNeedsAmmunition)
{
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrambler, 1));
    EXPECT_EQ(Slot(), 0);
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ARM_AIM;
    m_Controls->pressed = {kActionRanged};
    EXPECT_FALSE(m_Player->TryScramblerThrow());
    EXPECT_EQ(m_Player->m_MoveState, 2);
    m_Player->m_Pickups.Add(kSelScramblerAmmo, 2);
    m_Player->UpdateGadgets();
    EXPECT_EQ(m_Player->m_MoveState, 39);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900009Cu);
    // A throw under way (wind-up 39, aim 40, release 41) is not started again; without the
    // arm aim flag or the fire press none starts.
    const struct {
        uint8_t state;
        bool armAim, pressed, starts;
    } cases[] = {{39, true, true, false}, {40, true, true, false}, {41, true, true, false},
                 {2, false, true, false}, {2, true, false, false}, {2, true, true, true}};
    for (const auto& c : cases) {
        m_Player->m_MoveState = c.state;
        m_Player->m_NextAnim = 0;
        if (c.armAim)
            m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ARM_AIM;
        else
            m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_ARM_AIM;
        m_Controls->pressed.clear();
        if (c.pressed) m_Controls->pressed = {kActionRanged};
        EXPECT_EQ(m_Player->TryScramblerThrow(), c.starts) << int(c.state) << c.armAim << c.pressed;
        EXPECT_EQ(m_Player->m_MoveState, c.starts ? 39 : c.state) << int(c.state);
        EXPECT_EQ(m_Player->m_NextAnim, c.starts ? 0x0900009Cu : 0u) << int(c.state);
    }
    EXPECT_EQ(m_Player->m_Pickups.GetCount(kSelScramblerAmmo), 2);  // taken at the release only
}

// Selection and throws pop up the HUD's counters: the scrap counter (the first bar's slot 0)
// for the scrap gun, the weapon counter (slot 1, shown for the counted gadgets) for the
// others, and a throw asked for without ammunition still pops its counter up.
TEST_F(PlayerWeaponsTest, SelectionAndThrowsPopUpTheirCounters)
{
    auto* bar = new XHudHealthBar(&m_Hud.m_pHealthBar);  // the HUD deletes it
    m_Hud.m_pHealthBar = bar;
    struct Case {
        const char* name;
        std::function<void()> act;
        int32_t pending;
    } cases[] = {
        {"scrap gun: scrap counter", [&] { m_Player->SelectWeapon(kSelScrapGun, 1); }, 0},
        {"magnet: weapon counter, not shown for it", [&] { m_Player->SelectWeapon(kSelMagnet, 1); }, -1},
        {"scrambler: weapon counter", [&] { m_Player->SelectWeapon(kSelScrambler, 1); }, 1},
        {"throw without ammunition",
         [&] {
             m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ARM_AIM;
             m_Controls->pressed = {kActionRanged};
             EXPECT_FALSE(m_Player->TryScramblerThrow());
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->m_PendingSlot = -1;
        c.act();
        EXPECT_EQ(bar->m_PendingSlot, c.pending);
    }
}

TEST_F(PlayerWeaponsTest, QuickThrowGoesTenUnitsAheadOrToTheAimTarget)
{
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrambler, 1));
    m_Player->m_Pickups.Add(kSelScramblerAmmo, 3);
    std::vector<XItem*> before;  // the missiles of the throws before
    // Ten ahead along the player's yaw: along +z, then turned 0.5 toward +x.
    const struct {
        bool withTarget;
        float yaw;
    } cases[] = {{false, 0.0f}, {false, 0.5f}, {true, 0.0f}};
    int throws = 0;
    for (const auto& [withTarget, yaw] : cases) {
        SCOPED_TRACE(testing::Message() << withTarget << " " << yaw);
        m_Item->SetRotation({0, yaw, 0, 0});
        XItem* target = withTarget ? AddListOneItem({kStart.x + 2.0f, kStart.y, kStart.z + 6.0f, 1.0f}) : nullptr;
        m_Player->m_pAimTarget = target;
        m_Player->m_MoveState = 39;
        m_Player->m_AnimFlags[0] = 0;
        m_Controls->pressed.clear();
        m_Player->DoScramblerThrow();  // released before the animation flag: still winding up
        EXPECT_EQ(m_Player->m_MoveState, 39);
        m_Player->m_AnimFlags[0] = 1;
        m_Player->DoScramblerThrow();
        EXPECT_EQ(m_Player->m_MoveState, 41);
        m_Player->m_AnimFlags[0] = 2;
        m_Player->DoScramblerThrow();
        ++throws;
        std::vector<XItem*> missiles = Missiles(&XItemHandler_ScramblerMissile::s_Class);
        ASSERT_EQ(missiles.size(), size_t(throws));
        for (XItem* old : before) std::erase(missiles, old);
        ASSERT_EQ(missiles.size(), 1u);
        XItem* thrown = missiles[0];
        before.push_back(thrown);
        const KWVector expected = withTarget ? target->m_Position + KWVector{0, 1, 0, 0}
                                             : m_Item->m_Position + KWVector{10.0f * std::sin(yaw), 0,
                                                                             10.0f * std::cos(yaw), 0};
        ExpectThrownAt(thrown, expected, 0.5f, 14.7f);
        EXPECT_EQ(m_Player->m_Pickups.GetCount(kSelScramblerAmmo), 3 - throws);
        EXPECT_EQ(m_Player->m_AnimFlags[0], 0);
    }
}

// A release while aiming is still a quick throw (10 ahead, clearance 0.5, gravity 14.7)
// while the throw phase, counted once more in the release frame, stays below 10; from 10
// on it is the aimed throw, here 3 units ahead (the swing not yet begun).
TEST_F(PlayerWeaponsTest, ReleaseEarlyInTheAimIsAQuickThrow)
{
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrambler, 1));
    struct Case {
        int aimFrames;  // held in state 40 before the release
        float reach, clearance, gravity;
    } const cases[] = {{0, 10.0f, 0.5f, 14.7f}, {8, 10.0f, 0.5f, 14.7f}, {9, 3.0f, 3.0f, 24.5f}};
    std::vector<XItem*> before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aimFrames);
        m_Player->m_Pickups.Add(kSelScramblerAmmo, 1);
        m_Player->m_pAimTarget = nullptr;
        m_Player->m_MoveState = 39;
        m_Player->m_AnimFlags[0] = 2;
        m_Controls->pressed = {kActionRanged};
        m_Player->DoScramblerThrow();
        ASSERT_EQ(m_Player->m_MoveState, 40);
        for (int i = 0; i < c.aimFrames; ++i) m_Player->DoScramblerThrow();
        m_Controls->pressed.clear();
        m_Player->DoScramblerThrow();
        ASSERT_EQ(m_Player->m_MoveState, 41);
        m_Player->DoScramblerThrow();
        std::vector<XItem*> missiles = Missiles(&XItemHandler_ScramblerMissile::s_Class);
        for (XItem* old : before) std::erase(missiles, old);
        ASSERT_EQ(missiles.size(), 1u);
        ExpectThrownAt(missiles[0], m_Item->m_Position + KWVector{0, 0, c.reach, 0}, c.clearance, c.gravity);
        before.push_back(missiles[0]);
    }
}

// Going into the aim, the camera glides to the throw view: its field of view, roll and
// place stay where they were and only the goals change.
TEST_F(PlayerWeaponsTest, TheAimViewGlidesInRatherThanCutting)
{
    MakeCamera();
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrambler, 1));
    g_CameraState.m_FOV = g_CameraState.m_GoalFOV = 5.0f;
    g_CameraState.m_Roll = g_CameraState.m_GoalRoll = 7.0f;
    const KWVector position = g_CameraState.m_Position;
    m_Player->m_MoveState = 39;
    m_Player->m_AnimFlags[0] = 2;
    m_Controls->pressed = {kActionRanged};
    m_Player->DoScramblerThrow();
    ASSERT_EQ(m_Player->m_MoveState, 40);
    EXPECT_EQ(g_CameraState.m_FOV, 5.0f);
    EXPECT_NE(g_CameraState.m_GoalFOV, 5.0f);
    EXPECT_EQ(g_CameraState.m_Roll, 7.0f);
    EXPECT_EQ(g_CameraState.m_GoalRoll, 0.0f);
    EXPECT_EQ(g_CameraState.m_Position.x, position.x);
    EXPECT_EQ(g_CameraState.m_Position.z, position.z);
    m_Controls->pressed.clear();
}

// Turning while aiming: a full stick turns by 2 degrees a frame while the throw animation
// flag is 1, by half a degree otherwise.
TEST_F(PlayerWeaponsTest, AimingTurnsFastOnlyWhileTheAnimationFlagIsOne)
{
    Frame();  // the animation layers
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrambler, 1));
    for (const auto& [flag, turn] : {std::pair{uint8_t(1), 0.034906585f}, {uint8_t(2), 0.008726646f}}) {
        SCOPED_TRACE(int(flag));
        m_Player->m_MoveState = 40;
        m_Player->m_ThrowPhase = 11;
        m_Player->m_AnimFlags[0] = flag;
        m_Controls->pressed = {kActionRanged};
        m_Controls->analog[kActionMoveRight] = 1.0f;
        m_Player->m_StickMagnitude = 1.0f;
        m_Item->SetRotation({0, 0, 0, 0});
        m_Player->DoScramblerThrow();
        EXPECT_EQ(m_Player->m_MoveState, 40);
        EXPECT_NEAR(m_Item->m_Rotation.y, turn, 1e-6f);
    }
    m_Controls->analog.clear();
}

// While aiming, the animation's step blend eases a tenth of the way toward the stick's
// size (at least 0.5 while the stick is used) or toward 0 without it; only then does
// the swing timer move on by 5 degrees.
TEST_F(PlayerWeaponsTest, AimingStepBlendFollowsTheStick)
{
    Frame();  // the animation layers
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrambler, 1));
    KWItemAnimator_Anim* anim = m_Player->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    KWItemCtrl* ctrl = anim->GetLayerController(0);
    ASSERT_TRUE(ctrl && ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class));
    float& blend = *static_cast<KWItemCtrl_Anim*>(ctrl)->m_pStepBlend;
    const struct {
        float axis, magnitude, from, to, timerStep;
    } cases[] = {{1.0f, 1.0f, 0.5f, 0.55f, 0.0f},
                 {0.2f, 1.0f, 0.6f, 0.59f, 0.0f},
                 {-0.8f, 1.0f, 0.0f, 0.08f, 0.0f},
                 {0.0f, 0.0f, 0.5f, 0.45f, 0.0872665f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        m_Player->m_MoveState = 40;
        m_Player->m_ThrowPhase = 11;
        m_Player->m_AnimFlags[0] = 2;
        m_Player->m_ThrowTimer = 0.0f;
        m_Controls->pressed = {kActionRanged};
        m_Controls->analog.clear();
        if (c.axis > 0) m_Controls->analog[kActionMoveRight] = c.axis;
        if (c.axis < 0) m_Controls->analog[kActionMoveLeft] = -c.axis;
        m_Player->m_StickMagnitude = c.magnitude;
        blend = c.from;
        m_Player->DoScramblerThrow();
        EXPECT_NEAR(blend, c.to, 1e-5f);
        EXPECT_NEAR(m_Player->m_ThrowTimer, c.timerStep, 1e-6f);
    }
    m_Controls->analog.clear();
    // With no layer-0 controller the aim goes no further: the swing does not advance.
    while (KWItemCtrl* c = anim->GetLayerController(0)) anim->m_Layers[0].RemoveController(c);
    m_Player->m_MoveState = 40;
    m_Player->m_ThrowPhase = 11;
    m_Player->m_ThrowTimer = 0.0f;
    m_Player->m_StickMagnitude = 0.0f;
    m_Player->DoScramblerThrow();
    EXPECT_EQ(m_Player->m_ThrowTimer, 0.0f);
    m_Controls->pressed.clear();
}

// The fire control reaches the weapon unless a menu (game mode 1, 2 or 3) is on top.
TEST_F(PlayerWeaponsTest, AMenuOnTopKeepsTheFireControlFromTheWeapon)
{
    ASSERT_TRUE(m_Player->SelectWeapon(kSelScrapGun, 1));
    ASSERT_EQ(Slot(), 3);
    for (const auto& [top, reaches] : {std::pair{0, true}, {1, false}, {2, false}, {3, false}, {4, true}}) {
        SCOPED_TRACE(top);
        if (top) m_App.PushMode(top);
        m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ARM_AIM;
        m_Controls->pressed = {kActionRanged};
        m_Player->UpdateWeaponInput();
        EXPECT_EQ(m_Player->m_pWeapon->m_InputBits,
                  reaches ? XWeapon::INPUT_PRESSED | XWeapon::INPUT_HELD : 0);
        if (top) m_App.RemoveMode(top);
    }
}

TEST_F(PlayerWeaponsTest, AimedThrowSwingsThreeToElevenUnitsAhead)
{
    Frame();  // the animation layers
    ASSERT_TRUE(m_Player->SelectWeapon(0x4800001E, 1));
    m_Player->m_Pickups.Add(0x4700002D, 1);
    m_Player->m_MoveState = 39;
    m_Player->m_AnimFlags[0] = 2;
    m_Controls->pressed = {kActionRanged};
    m_Player->DoScramblerThrow();
    EXPECT_EQ(m_Player->m_MoveState, 40);
    XItem* path = g_GameItemEnv.ValidateItem(m_Player->m_pAimPathItem);
    ASSERT_NE(path, nullptr);
    // 11 frames before aiming, then half a swing (36 frames) to the far end.
    for (int i = 0; i < 11 + 36; ++i) m_Player->DoScramblerThrow();
    EXPECT_NEAR(m_Player->m_ThrowTimer, 36 * 0.0872665f, 1e-3f);
    const XEffect_Arc* arc = static_cast<XItemHandler_ScramblerAimPath*>(path->m_pHandler)->m_pPathArc;
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->m_PointCount, 10);
    EXPECT_EQ(arc->m_Gravity, 24.5f);
    EXPECT_EQ(arc->m_LaunchHeight, 3.0f);
    EXPECT_NEAR(arc->m_End.z - m_Item->m_Position.z, 11.0f, 0.05f);
    m_Controls->pressed.clear();
    m_Player->DoScramblerThrow();
    EXPECT_EQ(m_Player->m_MoveState, 41);
    // The swing's reach at the throw: 3 units out and back up to 11.
    const float reach = (std::cos(m_Player->m_ThrowTimer + 3.14159265f) + 1.0f) * 4.0f + 3.0f;
    EXPECT_NEAR(reach, 11.0f, 0.05f);
    m_Player->DoScramblerThrow();
    EXPECT_TRUE(path->IsKilled());
    const std::vector<XItem*> bombs = Missiles(&XItemHandler_ElectroBombMissile::s_Class);
    ASSERT_EQ(bombs.size(), 1u);
    ExpectThrownAt(bombs[0], m_Item->m_Position + KWVector{0, 0, reach, 0}, 3.0f, 24.5f);
    EXPECT_EQ(m_Player->m_Pickups.GetCount(0x4700002D), 0);
}

TEST_F(PlayerWeaponsTest, WatchBotCommandNeedsASettledCamera)
{
    MakeCamera();
    XItem* bot = AddItem(0, {0, 0, 0, 1});
    auto* h = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::s_Class.Create());
    bot->SetHandler(h);
    h->m_Mode = 1;
    m_Player->m_pWatchBotItem = bot;
    m_Player->m_Upgrades.Add(kSelCommand, 1);
    m_Player->m_CurrentWeaponId = int32_t(kSelCommand);
    m_Controls->pressed = {kActionRanged};
    g_CameraState.m_Position = g_CameraState.m_GoalPosition + KWVector{0.2f, 0, 0, 0};
    g_CameraState.m_Target = g_CameraState.m_GoalTarget;
    m_Player->UpdateGadgets();
    EXPECT_EQ(h->GetModeObject(1)->GetState(), 0);
    g_CameraState.m_Position = g_CameraState.m_GoalPosition + KWVector{0.05f, 0, 0, 0};
    m_Player->UpdateGadgets();
    EXPECT_EQ(h->GetModeObject(1)->GetState(), 9);
    // With the camera settled, neither the gadget without a Ranged press, nor a watch-bot
    // in mode 0 (no behaviour mode object), nor the gadget without its upgrade commands it.
    h->GetModeObject(1)->SetState(0);
    m_Controls->pressed.clear();
    m_Player->UpdateGadgets();
    EXPECT_EQ(h->GetModeObject(1)->GetState(), 0);
    m_Controls->pressed = {kActionRanged};
    h->m_Mode = 0;
    m_Player->UpdateGadgets();
    EXPECT_EQ(h->GetModeObject(1)->GetState(), 0);
    h->m_Mode = 1;
    m_Player->m_Upgrades.Clear();
    m_Player->UpdateGadgets();
    EXPECT_EQ(h->GetModeObject(1)->GetState(), 0);
    m_Player->m_pWatchBotItem = nullptr;
}

}  // namespace
