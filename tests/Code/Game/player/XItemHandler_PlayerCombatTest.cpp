// The player's combat: the slide and its chain, the punch's decal, the hit reactions by
// hit flags and state, health and invulnerability, the ends of a life; then targeting
// and the interaction target.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Interact.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/ShapeItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

// The rig's application with a settable health-lock toggle and counted restarts.
class CombatRigApp : public PlayerRigApp {
public:
    const uint8_t* GetDeveloperToggle(int toggle) override
    {
        return toggle == kToggleHealthLock ? &healthLock : nullptr;
    }
    void RestartFromContinuePoint() override { ++restarts; }
    uint8_t healthLock = 0;
    int restarts = 0;
};

// Controls that keep the rumbles asked of them.
struct CombatRumbleControls : ScriptedControls {
    void Rumble(int32_t strength, int32_t frames) override { rumbles.push_back({strength, frames}); }
    std::vector<std::pair<int32_t, int32_t>> rumbles;
};

class PlayerCombatTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        m_SavedApp = g_App;
        m_CombatApp.m_CurrentState = XGameApp::kStateLevel;
        m_CombatApp.m_pControls = m_Controls.get();
        g_App = &m_CombatApp;
        g_FrameRate.frameFactor = 1.0f;
        m_Camera = XItemHandler_Camera::CreateCameraItem(3, 1, 100);
        g_GameItemEnv.m_MusicLock = 0;
        g_GameItemEnv.m_StateFlags = 0;
        MakePlayer();
        g_CameraItem = m_Item;  // any item: the presets need a camera item
    }
    void TearDown() override
    {
        g_CameraItem = nullptr;
        XItemHandler_Camera::DestroyCameraItem();
        g_App = m_SavedApp;
        PlayerRig::TearDown();
        g_GameItemEnv.m_MusicLock = 0;
        g_GameItemEnv.m_StateFlags = 0;
    }
    // An AI character in game list 1 (and the item environment) at the position.
    XItem* CombatTarget(const KWVector& at, uint8_t kind = 5)
    {
        XItem* item = static_cast<XItem*>(XItem::Create());
        item->SetHandler(static_cast<KWItemHandler*>(XItemHandler_AI_Character::Create()));
        item->m_Position = at;
        item->m_HandlerWords[1] = kind;
        g_GameItemEnv.AddItemLast(item, 0);
        item->SetListMask(0x2);
        return item;
    }
    // A switch device owning an interaction target one unit ahead of the player (+z),
    // the target facing +z; the caller detaches and deletes the device.
    std::pair<XTrigger_Interact*, XItem*> SwitchOneUnitAhead()
    {
        auto* device = static_cast<XTrigger_Interact*>(XTrigger_Interact::s_Class.Create());
        device->m_ClassRow = kRowSwitch;
        XItem* item = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 1.0f, 0.0f}, 32);
        item->SetOwnerTrigger(device);
        item->m_Rotation.y = 0.0f;
        return {device, item};
    }
    // A hit as an attack delivers it: the hit flags in the player's hit test, then OnHit.
    bool HitWith(uint32_t flags)
    {
        m_Player->m_HitTest.m_Flags = flags;
        return m_Player->OnHit();
    }
    int32_t Preset() const { return m_Camera->GetModePreset(1); }
    // The player's interaction icon showing `entity` for the interaction kind. The rig does
    // not load the icon file: a model of the player's file stands for the icon.
    KWItemAnimator* StandInIcon(int32_t entity, int8_t kind)
    {
        KWItemAnimator* icon = CreateItemAnimator(m_File, GameDataSet::kPlayerHandModel);
        if (!icon) return nullptr;
        m_Item->AddAnimator(icon);
        m_Player->m_pInteractIcon = icon;
        m_Player->m_IconEntity = entity;
        m_Player->m_InteractKind = kind;
        return icon;
    }

    CombatRigApp m_CombatApp;
    KWApp* m_SavedApp = nullptr;
    XItemHandler_Camera* m_Camera = nullptr;
};

constexpr float kCombatPi = std::numbers::pi_v<float>;

// A level map with a wall that every ray meets half way along once it is raised.
class WallMap : public KWItemAnimator_Map {
public:
    void RayQuery(const KWMatrix*, KWRayQuery* query, uint32_t*) override
    {
        if (!raised) return;
        query->m_HitFraction = 0.5f;
        query->m_HitFlags |= 1;
    }
    bool raised = false;
};

// The combat rig whose level map is a wall map.
class PlayerCombatWallTest : public PlayerCombatTest {
protected:
    KWItemAnimator_Map* MakeMapAnimator() override
    {
        auto* map = new WallMap;
        if (!map->Bind(m_Maps->File(), MapFileFixture::Code(0))) {
            delete map;
            return nullptr;
        }
        return m_Wall = map;
    }
    WallMap* m_Wall = nullptr;
};

}  // namespace

// ----- Slide -----

TEST_F(PlayerCombatTest, TheFifthSlideInAChainIsExhaustedAndResetsIt)
{
    ASSERT_TRUE(Frame());  // the stand animation gives the animator its controller
    for (int slide = 1; slide <= 5; ++slide) {
        m_Player->StartSlide();
        EXPECT_EQ(m_Player->m_MoveState, 15);
        EXPECT_EQ(m_Player->m_NextAnim, 0x0900005Cu) << slide;  // the slide's start
        EXPECT_EQ(m_Player->m_SlideChainCount, slide);
        m_Player->m_AnimFlags[0] = 1;  // the start animation signals
        m_Player->UpdateSlide();
        EXPECT_EQ(m_Player->m_MoveState, 16);
        EXPECT_EQ(m_Player->m_NextAnim, 0x0900005Du);
        m_Player->m_AnimFlags[0] = 0;
        m_Player->UpdateSlide();  // the Slide control is not held: the slide ends
        EXPECT_EQ(m_Player->m_MoveState, 17);
        EXPECT_EQ(m_Player->m_NextAnim, slide == 5 ? 0x0900005Fu : 0x0900005Eu) << slide;
    }
    EXPECT_EQ(m_Player->m_SlideChainCount, 0);
    EXPECT_EQ(m_Player->m_SlideChainTimer, 0);
}

TEST_F(PlayerCombatTest, TheSlideStartsWhenSlideIsPressed)
{
    EXPECT_FALSE(m_Player->TryStartSlide());
    EXPECT_NE(m_Player->m_MoveState, 15);
    m_Controls->pressed.insert(kActionSlide);
    XItem stray;
    m_Player->m_pSlideUnderTrigger = &stray;  // the last slide's passage is forgotten
    EXPECT_TRUE(m_Player->TryStartSlide());
    EXPECT_EQ(m_Player->m_MoveState, 15);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900005Cu);
    EXPECT_EQ(m_Player->m_pSlideUnderTrigger, nullptr);
    // The slide is a blow: the attack test runs from the slide marker, strength 100, the
    // player attacking, with flag 0x40.
    EXPECT_EQ(m_Player->m_AttackTest.m_Marker, 0x10000009u);
    EXPECT_EQ(m_Player->m_AttackTest.m_Lifetime, 100.0f);
    EXPECT_EQ(m_Player->m_AttackTest.m_pAttacker, m_Item);
    EXPECT_EQ(m_Player->m_AttackTest.m_Flags, 0x40u);
    // Only a slide started within 100 frames of the last counts toward the chain.
    for (const auto& [timer, count] : {std::pair{99, 3}, std::pair{100, 2}}) {
        m_Player->m_SlideChainCount = 2;
        m_Player->m_SlideChainTimer = uint16_t(timer);
        m_Player->StartSlide();
        EXPECT_EQ(m_Player->m_SlideChainCount, count) << timer;
    }
}

TEST_F(PlayerCombatTest, ASlowSlideEndsAfterItsFifthFrameAndAStruckOneWithItsOwnAnimation)
{
    ASSERT_TRUE(Frame());
    m_Controls->pressed.insert(kActionSlide);
    for (bool struck : {false, true}) {
        m_Player->StartSlide();
        m_Player->m_AnimFlags[0] = 1;
        m_Player->UpdateSlide();
        m_Player->m_AnimFlags[0] = 0;
        int frames = 0;
        while (m_Player->m_MoveState == 16 && frames < 30) {
            if (struck) m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_PUNCH_STRUCK;
            m_Player->UpdateSlide();
            ++frames;
        }
        // Frames 0 to 4 count; the sixth call finds the slide blocked.
        EXPECT_EQ(frames, 6) << struck;
        EXPECT_EQ(m_Player->m_NextAnim, struck ? 0x09000115u : 0x0900005Eu);
        m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_PUNCH_STRUCK;
    }
}

// The slide lunges 5 units a second along the heading while it runs and eases that by a
// tenth each frame of its end, where the end's animation flag restores the camera preset.
TEST_F(PlayerCombatTest, TheSlideLungesFiveUnitsASecondAndEasesOffByATenthAtItsEnd)
{
    ASSERT_TRUE(Frame());
    m_Item->m_Rotation.y = kCombatPi / 2.0f;  // along +x
    m_Controls->pressed.insert(kActionSlide);
    m_Player->m_SlideLungeSpeed = 0.0f;
    m_Player->StartSlide();
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateSlide();
    ASSERT_EQ(m_Player->m_MoveState, 16);
    m_Player->m_AnimFlags[0] = 0;
    const auto lungeX = [this] {
        m_Physics->m_Velocity = {0, 0, 0, 0};
        m_Player->UpdateSlide();
        EXPECT_NEAR(m_Physics->m_Velocity.z, 0.0f, 1e-5f);
        return m_Physics->m_Velocity.x;
    };
    EXPECT_NEAR(lungeX(), 5.0f, 1e-5f);
    EXPECT_EQ(m_Player->m_MoveState, 16);
    m_Controls->pressed.clear();  // let go: the slide ends
    EXPECT_NEAR(lungeX(), 5.0f, 1e-5f);
    ASSERT_EQ(m_Player->m_MoveState, 17);
    for (float expected : {4.5f, 4.05f, 3.645f}) EXPECT_NEAR(lungeX(), expected, 1e-5f);
    // The end's animation flag 1 brings the normal camera preset back, not before.
    m_Player->SelectCameraPreset(9);
    lungeX();
    EXPECT_EQ(Preset(), 9);
    m_Player->m_AnimFlags[0] = 1;
    lungeX();
    EXPECT_EQ(Preset(), 1);
}

// ----- Hits -----

TEST_F(PlayerCombatTest, HitsReactByFlagsAndState)
{
    struct Case {
        uint32_t flags;
        uint8_t state;
        uint8_t after;
        HashCode anim;  // the animation forced (0: not checked)
        int16_t returnState;  // the hold the hit returns to (-1: none)
        int32_t returnAnim;   // and its animation (0: the one playing at the hit)
    };
    constexpr int32_t kPlaying = 0x09001234;
    const Case cases[] = {
        {0x2, 2, 26, 0x0900006B, -1, -1},  // harmful ground
        {0x4, 2, 26, 0x09000005, -1, -1},  // shock: dazed, knocked back
        {0x0, 2, 26, 0x09000005, -1, -1},  // knock-back
        {0x0, 14, 55, 0x090000BD, 14, kPlaying},
        {0x0, 19, 60, 0x09000103, 19, 0x0900001C},
        {0x0, 51, 60, 0x09000103, 19, 0x0900001C},
        {0x0, 22, 58, 0x090000DA, 22, 0x0900005A},
        {0x0, 25, 58, 0x090000DA, 22, 0x0900005A},
        {0x0, 23, 61, 0x09000005, -1, -1},
        {0x0, 24, 61, 0x09000005, -1, -1},
        {0x0, 49, 61, 0x09000005, -1, -1},
        {0x0, 33, 54, 0x090000BF, 33, kPlaying},
        {0x0, 37, 56, 0x090000BE, 37, kPlaying},
        {0x0, 4, 26, 0x09000005, -1, -1},
    };
    CombatRumbleControls pad;
    m_CombatApp.m_pControls = &pad;
    for (const Case& c : cases) {
        pad.rumbles.clear();
        m_Player->m_MoveState = c.state;
        m_Player->m_StaggerCooldown = 0;
        m_Player->m_InvulnerabilityTimer = 0.0f;
        m_Player->m_DazedTimer = 0;
        m_Player->m_Health = m_Player->m_MaxHealth;
        m_Player->m_ReturnState = -1;
        m_Player->m_ReturnAnim = -1;
        m_Player->m_CurrentAnim = HashCode(kPlaying);
        m_Player->m_RailSpeed = m_Player->m_RunBlend = 2.0f;
        m_Camera->GetCurrentMode()->StopShake();
        EXPECT_TRUE(HitWith(c.flags)) << int(c.state);
        EXPECT_EQ(m_Player->m_MoveState, c.after) << int(c.state) << " flags " << c.flags;
        EXPECT_EQ(m_Player->m_NextAnim, c.anim) << int(c.state);
        EXPECT_EQ(m_Player->m_ReturnState, c.returnState) << int(c.state);
        EXPECT_EQ(m_Player->m_ReturnAnim, c.returnAnim) << int(c.state);
        // A hit on the rail stops the ride.
        EXPECT_EQ(m_Player->m_RailSpeed, c.state == 33 ? 0.0f : 2.0f) << int(c.state);
        EXPECT_EQ(m_Player->m_RunBlend, c.state == 33 ? 0.0f : 2.0f) << int(c.state);
        // ShakeCameraAndPad(20, 10, 1, 1): 10 frames at frame factor 1.
        EXPECT_NEAR(m_Camera->GetCurrentMode()->m_ShakeDuration, 10.0f / 60.0f, 1e-5f) << int(c.state);
        // and the pad rumbles at strength 20 for 10 frames.
        EXPECT_EQ(pad.rumbles, (std::vector<std::pair<int32_t, int32_t>>{{20, 10}})) << int(c.state);
    }
    m_CombatApp.m_pControls = m_Controls.get();
    // The ledge hit returns to the hang with its animation.
    m_Player->m_MoveState = 22;
    m_Player->m_StaggerCooldown = 0;
    m_Player->m_InvulnerabilityTimer = 0.0f;
    HitWith(0);
    EXPECT_EQ(m_Player->m_ReturnState, 22);
    EXPECT_EQ(m_Player->m_ReturnAnim, 0x0900005A);
    m_Player->ResetMoveState();
    EXPECT_EQ(m_Player->m_MoveState, 22);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900005Au);
    // The other ledge type has its own hit and hang animations.
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_LEDGE_TYPE;
    m_Player->m_MoveState = 25;
    m_Player->m_StaggerCooldown = 0;
    m_Player->m_InvulnerabilityTimer = 0.0f;
    HitWith(0);
    EXPECT_EQ(m_Player->m_MoveState, 58);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000D9u);
    EXPECT_EQ(m_Player->m_ReturnState, 22);
    EXPECT_EQ(m_Player->m_ReturnAnim, 0x09000020);
    m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_LEDGE_TYPE;
}

// A hit while grabbing the hook rail or letting go of it ends the hang first: gravity
// back, the normal camera preset, a descent from here and the weapon held before the
// grab; then the knock-back.
TEST_F(PlayerCombatTest, AHitOnTheHookEndsTheHangBeforeTheKnockBack)
{
    constexpr uint16_t kNoGravity = XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
    for (uint8_t state : {36, 38}) {
        SCOPED_TRACE(int(state));
        ASSERT_TRUE(m_Player->EquipWeaponSlot(6));  // the hook gadget
        m_Player->m_WaitingWeaponId = 0x48000005;   // the scrap gun, held before the grab
        m_Physics->m_Flags |= kNoGravity;
        m_Player->SelectCameraPreset(12);
        m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_DESCENDING;
        m_Item->m_Position.y = 3.0f;
        m_Player->m_MoveState = state;
        m_Player->m_StaggerCooldown = 0;
        m_Player->m_InvulnerabilityTimer = 0.0f;
        EXPECT_TRUE(HitWith(0));
        EXPECT_EQ(m_Player->m_MoveState, 26);
        EXPECT_EQ(m_Player->m_NextAnim, 0x09000005u);
        EXPECT_EQ(m_Physics->m_Flags & kNoGravity, 0);
        EXPECT_EQ(Preset(), 1);
        EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_DESCENDING);
        EXPECT_EQ(m_Player->m_FallStartHeight, 3.0f);
        ASSERT_NE(m_Player->m_pWeapon, nullptr);
        EXPECT_EQ(m_Player->m_pWeapon->GetSlot(), 3);
        EXPECT_EQ(m_Player->m_WaitingWeaponId, -1);
    }
}

TEST_F(PlayerCombatTest, ReactToHitRefusesInTheHitStatesTheCooldownAndBlockedModes)
{
    for (uint8_t state : {1, 26, 29, 54, 55, 56, 58, 60, 61, 62}) {
        m_Player->m_MoveState = state;
        EXPECT_FALSE(m_Player->ReactToHit()) << int(state);
        EXPECT_EQ(m_Player->m_MoveState, state);
    }
    m_Player->m_MoveState = 2;
    // Nor while the top of the mode stack is 1, 2 or 3: the hit costs nothing; other modes react.
    for (int32_t top : {0, 1, 2, 3}) {
        SCOPED_TRACE(top);
        m_CombatApp.PushMode(top);
        m_Player->m_MoveState = 2;
        m_Player->m_StaggerCooldown = 0;
        m_Player->m_InvulnerabilityTimer = 0.0f;
        m_Player->m_Health = m_Player->m_MaxHealth;
        EXPECT_EQ(HitWith(0), top == 0);
        EXPECT_NEAR(m_Player->m_Health, m_Player->m_MaxHealth * (top == 0 ? 0.8f : 1.0f), 1e-3f);
        m_CombatApp.PopMode(top, true);
    }
    m_Player->m_Health = m_Player->m_MaxHealth;
    m_Player->m_InvulnerabilityTimer = 0.0f;
    m_Player->m_MoveState = 2;
    m_Player->m_StaggerCooldown = 10;
    EXPECT_FALSE(m_Player->ReactToHit());
    m_Player->m_StaggerCooldown = 0;
    m_CombatApp.m_HealthBarStyle = 1;  // steering the watch-bot
    EXPECT_FALSE(m_Player->ReactToHit());
    m_CombatApp.m_HealthBarStyle = 0;
    m_Player->m_ConfusionTimer = 50;
    EXPECT_TRUE(m_Player->ReactToHit());
    EXPECT_EQ(m_Player->m_ConfusionTimer, 0);
    // The stagger's end blocks new reactions for 10 frames.
    m_Player->ResetMoveState();
    EXPECT_EQ(m_Player->m_StaggerCooldown, 10);
    EXPECT_FALSE(m_Player->ReactToHit());
    // An attack that is not reacted to costs nothing, shakes nothing and plays no hit sound.
    for (const auto& [state, cooldown] : {std::pair<uint8_t, int>{2, 10}, std::pair<uint8_t, int>{1, 0}}) {
        SCOPED_TRACE(int(state));
        m_Player->m_MoveState = state;
        m_Player->m_StaggerCooldown = cooldown;
        m_Player->m_InvulnerabilityTimer = 0.0f;
        m_Player->m_HitTest.m_Flags = 0;
        m_Camera->GetCurrentMode()->StopShake();
        m_Player->OnAttacked(nullptr);
        EXPECT_EQ(m_Player->m_Health, m_Player->m_MaxHealth);
        EXPECT_EQ(m_Camera->GetCurrentMode()->m_ShakeDuration, 0.0f);
        EXPECT_EQ(m_Player->m_Sounds.FindVoice(0x1AF0002D), nullptr);
        EXPECT_EQ(m_Player->m_InvulnerabilityTimer, 0.0f);
    }
}

// A hit that the player reacts to ends the track (aiming) camera: the camera goes back
// to the mode before it; a refused hit leaves it, and other modes stay.
TEST_F(PlayerCombatTest, AHitReturnsTheTrackCameraToItsPreviousMode)
{
    ASSERT_TRUE(m_Camera->SetMode(XItemHandler_Camera::MODE_FOLLOW, true, 0));
    ASSERT_TRUE(m_Camera->SetMode(XItemHandler_Camera::MODE_TRACK, true, 0));
    m_Player->m_MoveState = 26;  // already staggering: refused
    EXPECT_FALSE(m_Player->ReactToHit());
    EXPECT_EQ(m_Camera->m_Mode, XItemHandler_Camera::MODE_TRACK);
    m_Player->m_MoveState = 2;
    EXPECT_TRUE(m_Player->ReactToHit());
    EXPECT_EQ(m_Camera->m_Mode, XItemHandler_Camera::MODE_FOLLOW);
    EXPECT_EQ(m_Camera->m_PreviousMode, XItemHandler_Camera::MODE_TRACK);
    // In the follow mode a hit changes no mode.
    m_Player->m_MoveState = 2;
    m_Player->m_StaggerCooldown = 0;
    m_Player->m_InvulnerabilityTimer = 0.0f;
    EXPECT_TRUE(m_Player->ReactToHit());
    EXPECT_EQ(m_Camera->m_Mode, XItemHandler_Camera::MODE_FOLLOW);
    EXPECT_EQ(m_Camera->m_PreviousMode, XItemHandler_Camera::MODE_TRACK);
}

TEST_F(PlayerCombatTest, ASecondDazeWithinItsTimeIsIgnored)
{
    m_Player->m_HitTest.m_Flags = 0x4;
    m_Player->StaggerDazed();
    EXPECT_EQ(m_Player->m_DazedTimer, 240);
    m_Player->m_MoveState = 2;
    // While dazed the idle timers restart every frame.
    m_Player->m_Counters[0] = 50;
    m_Player->m_StandTimer = 50;
    m_Player->UpdateDazedTimer();
    EXPECT_EQ(m_Player->m_Counters[0], 0);
    EXPECT_EQ(m_Player->m_StandTimer, 0);
    for (int i = 1; i < 239; ++i) m_Player->UpdateDazedTimer();
    m_Player->StaggerDazed();
    EXPECT_EQ(m_Player->m_MoveState, 2);
    EXPECT_EQ(m_Player->m_DazedTimer, 1);
    m_Player->m_Counters[0] = 50;
    m_Player->UpdateDazedTimer();
    // The daze's end: the idle counter starts at 200; bare-handed the state stays.
    EXPECT_EQ(m_Player->m_DazedTimer, 0);
    EXPECT_EQ(m_Player->m_Counters[0], 200);
    EXPECT_EQ(m_Player->m_MoveState, 2);
    m_Player->StaggerDazed();
    EXPECT_EQ(m_Player->m_MoveState, 26);
    EXPECT_EQ(m_Player->m_DazedTimer, 240);
    // A daze that ends holding a weapon ends the stagger with it; bare-handed it runs on.
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed);
        if (armed) {
            ASSERT_TRUE(m_Player->EquipWeaponSlot(6));
        }
        m_Player->m_MoveState = 26;
        m_Player->m_DazedTimer = 1;
        m_Player->UpdateDazedTimer();
        EXPECT_EQ(m_Player->m_MoveState, armed ? 2 : 26);
        EXPECT_EQ(m_Player->m_Counters[0], 200);
    }
    // Not dazed: the idle timers run on.
    m_Player->m_Counters[0] = 50;
    m_Player->m_StandTimer = 50;
    m_Player->UpdateDazedTimer();
    EXPECT_EQ(m_Player->m_Counters[0], 50);
    EXPECT_EQ(m_Player->m_StandTimer, 50);
}

// The knock-back plays the step of its animation that the hit's angle picks: the
// angle from the heading to the direction away from the hit, in degrees (the test
// model's steps lie at 0, 90, 180, 270 and 360, the last the first's anim again). It
// holds through the next frame.
TEST_F(PlayerCombatTest, TheKnockBackPlaysTheStepAwayFromTheHit)
{
    const struct {
        float hitX, hitZ, heading;
        int step;
        float degrees;  // the blend value written, in degrees
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 0, 0.0f},                // hit from the front
        {1.0f, 0.0f, 0.0f, 1, 90.0f},               // from the right (+x): 90 degrees
        {0.0f, -1.0f, 0.0f, 2, 180.0f},             // from behind: pushed forward
        {-1.0f, 0.0f, 0.0f, 3, 270.0f},             // from the left: 270 degrees
        {1.0f, 0.0f, kCombatPi / 2.0f, 0, -1.0f},   // turned toward the hit: from the front
        {0.0f, 0.0f, 0.0f, 2, 180.0f},              // at the item itself: heading 0, no NaN
        {-1.0e-6f, 1.0f, 0.0f, 0, 359.9999f},       // a hair left of the front: the full turn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hitX << "," << c.hitZ << " heading " << c.heading);
        m_Player->m_MoveState = 2;
        m_Player->m_StaggerCooldown = 0;
        ASSERT_TRUE(Frame());
        m_Item->m_Rotation.y = c.heading;
        m_Player->m_HitTest.m_Shape =
            KWCollisionShape::MakeSphere(m_Item->m_Position + KWVector{c.hitX, 0.0f, c.hitZ, 0.0f}, 0.5f);
        m_Player->StartKnockBack();
        EXPECT_FALSE(std::isnan(m_Player->m_KnockBackHeading));
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_EQ(m_Player->m_MoveState, 26);
            EXPECT_EQ(m_Player->m_CurrentAnim, GameDataSet::kPlayerKnockBack);
            KWItemAnimator_Anim* anim = m_Player->GetAnimAnimator();
            ASSERT_NE(anim, nullptr);
            KWItemCtrl* ctrl = anim->GetLayerController(0);
            ASSERT_TRUE(ctrl && ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class));
            const auto* playing = static_cast<KWItemCtrl_Anim*>(ctrl);
            float fraction = -1.0f;
            const int step = playing->GetCurrentStep(&fraction);
            if (frame == 0 && c.degrees >= 0.0f) {
                EXPECT_NEAR(*playing->m_pStepBlend, c.degrees, 1e-3f);
            }
            ASSERT_EQ(playing->m_StepCount, 5);
            EXPECT_EQ(playing->m_pSteps[step].m_Anim.m_Code, GameDataSet::kKnockBackSteps[c.step]) << frame;
            EXPECT_LT(fraction, 0.01f);
            ASSERT_TRUE(Frame());
        }
        m_Player->ResetMoveState();
    }
}

// A hit on the ledge (21) drops from it, one on the rail (32, 34) leaves it, each before
// the knock-back: gravity back, and the drop's flag or the rail's descent.
TEST_F(PlayerCombatTest, AHitOnTheLedgeOrTheRailLetsGoBeforeTheKnockBack)
{
    constexpr uint16_t kNoGravity = XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
    struct Case {
        uint8_t state;
        uint8_t after;
        uint32_t flags;  // move flags set by letting go
    };
    for (const Case& c : {Case{21, 26, 0x8}, Case{23, 61, 0x8}, Case{24, 61, 0x8}, Case{49, 61, 0x8},
                          Case{32, 26, 0x10}, Case{34, 26, 0x10}}) {
        SCOPED_TRACE(int(c.state));
        m_Player->m_MoveState = c.state;
        m_Player->m_MoveFlags &= ~0x18u;
        m_Player->m_StaggerCooldown = 0;
        m_Player->m_InvulnerabilityTimer = 0.0f;
        m_Player->m_Health = m_Player->m_MaxHealth;
        m_Physics->m_Flags |= kNoGravity;
        m_Player->SelectCameraPreset(12);
        m_Item->m_Position.y = 3.0f;
        EXPECT_TRUE(HitWith(0));
        EXPECT_EQ(m_Player->m_MoveState, c.after);
        EXPECT_EQ(m_Player->m_NextAnim, 0x09000005u);
        EXPECT_EQ(m_Physics->m_Flags & kNoGravity, 0);
        EXPECT_EQ(m_Player->m_MoveFlags & 0x18u, c.flags);
        if (c.flags == 0x10) {
            EXPECT_EQ(Preset(), 1);
            EXPECT_EQ(m_Player->m_FallStartHeight, 3.0f);
        }
    }
}

// A confusing hit (hit flag 0x8) costs no health: four seconds of confusion with its
// animation and its skin alone, the stagger, gravity back and the normal camera preset; not while
// invulnerable or already confused.
TEST_F(PlayerCombatTest, AConfusingHitStaggersForFourSecondsAndCostsNothing)
{
    ASSERT_TRUE(Frame());
    constexpr uint16_t kNoGravity = XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
    m_Physics->m_Flags |= kNoGravity;
    m_Player->SelectCameraPreset(7);
    m_Camera->GetCurrentMode()->StopShake();
    ASSERT_TRUE(m_Player->AttachChildSkin(GameDataSet::kPlayerChildSkins[0], false));
    m_Player->m_MoveState = 2;
    EXPECT_FALSE(HitWith(0x8));  // reacted to, but no damage
    // The confusion's skin replaces the others.
    ASSERT_EQ(m_Player->m_ChildSkins.GetCount(), 1);
    EXPECT_EQ(m_Player->m_ChildSkins[0], 0x0D000019u);
    EXPECT_EQ(m_Player->m_Health, m_Player->m_MaxHealth);
    EXPECT_EQ(m_Player->m_InvulnerabilityTimer, 0.0f);
    EXPECT_EQ(m_Player->m_MoveState, 26);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000D4u);
    EXPECT_EQ(m_Player->m_ConfusionTimer, 240);
    EXPECT_EQ(m_Physics->m_Flags & kNoGravity, 0);
    EXPECT_EQ(Preset(), 1);
    EXPECT_NEAR(m_Camera->GetCurrentMode()->m_ShakeDuration, 10.0f / 60.0f, 1e-5f);
    // Not again while confused, nor while invulnerable.
    for (const auto& [confusion, invulnerable] : {std::pair{50, 0.0f}, std::pair{0, 1.0f}}) {
        m_Player->m_MoveState = 2;
        m_Player->m_NextAnim = 0;
        m_Player->m_ConfusionTimer = confusion;
        m_Player->m_InvulnerabilityTimer = invulnerable;
        m_Player->StaggerConfused();
        EXPECT_EQ(m_Player->m_MoveState, 2) << confusion;
        EXPECT_EQ(m_Player->m_ConfusionTimer, confusion);
        EXPECT_EQ(m_Player->m_NextAnim, 0u);
    }
}

// Letting go of the ground on a stagger: gravity back only where it was off, and the
// normal camera preset only from the hanging presets (7, 8, 11, 12). A hit also ends the
// throw view's preset (20).
TEST_F(PlayerCombatTest, AStaggerLetsGoOfTheGroundAndTheHangingPresets)
{
    constexpr uint16_t kNoGravity = XItemPhysics::PHYS_NO_GRAVITY, kUnclamped = XItemPhysics::PHYS_UNCLAMPED;
    const struct {
        int32_t preset, after;
    } presets[] = {{7, 1}, {8, 1}, {11, 1}, {12, 1}, {9, 9}, {10, 10}, {13, 13}};
    for (const auto& c : presets) {
        m_Player->SelectCameraPreset(c.preset);
        m_Player->ReleaseGround();
        EXPECT_EQ(Preset(), c.after) << c.preset;
    }
    const struct {
        uint16_t before, after;
    } flags[] = {{kNoGravity | kUnclamped, 0}, {kNoGravity, 0}, {kUnclamped, kUnclamped}};
    for (const auto& c : flags) {
        m_Physics->m_Flags = uint16_t((m_Physics->m_Flags & ~(kNoGravity | kUnclamped)) | c.before);
        m_Player->ReleaseGround();
        EXPECT_EQ(m_Physics->m_Flags & (kNoGravity | kUnclamped), c.after) << c.before;
    }
    for (const auto& [preset, after] : {std::pair{20, 1}, std::pair{9, 9}}) {
        m_Player->SelectCameraPreset(preset);
        m_Player->m_MoveState = 2;
        m_Player->m_StaggerCooldown = 0;
        EXPECT_TRUE(m_Player->ReactToHit());
        EXPECT_EQ(Preset(), after) << preset;
    }
}

// Harmful ground staggers the player through a ground hit (with its skin alone); an attack is a plain hit that
// also shows the hit particle for the invulnerability less a fifth of a second (in frames
// of the frame factor) and starts the hit sound once. Neither reaches a staggering player.
TEST_F(PlayerCombatTest, HarmfulGroundAndAttacksHitUnlessStaggering)
{
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(m_Player->AttachChildSkin(GameDataSet::kPlayerChildSkins[1], false));
    m_Player->m_MoveState = 2;
    m_Player->m_HitTest.m_Flags = 0;
    m_Player->OnHarmfulGround();
    EXPECT_EQ(m_Player->m_HitTest.m_Flags, 0x2u);
    EXPECT_EQ(m_Player->m_MoveState, 26);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900006Bu);
    // The ground stagger's skin replaces the others.
    ASSERT_EQ(m_Player->m_ChildSkins.GetCount(), 1);
    EXPECT_EQ(m_Player->m_ChildSkins[0], 0x0D000016u);
    EXPECT_NEAR(m_Player->m_Health, m_Player->m_MaxHealth * 0.8f, 1e-3f);
    EXPECT_EQ(m_Player->m_HitKind, 1);
    // Staggering: nothing.
    m_Player->m_HitTest.m_Flags = 0;
    m_Player->m_InvulnerabilityTimer = 0.0f;
    m_Player->OnHarmfulGround();
    m_Player->OnAttacked(nullptr);
    EXPECT_EQ(m_Player->m_HitTest.m_Flags, 0u);
    EXPECT_NEAR(m_Player->m_Health, m_Player->m_MaxHealth * 0.8f, 1e-3f);

    for (float factor : {1.0f, 2.0f}) {
        SCOPED_TRACE(factor);
        g_FrameRate.frameFactor = factor;
        m_Player->m_Sounds.StopSound(0x1AF0002D);
        m_Player->m_MoveState = 2;
        m_Player->m_StaggerCooldown = 0;
        m_Player->m_InvulnerabilityTimer = 0.0f;
        m_Player->m_Health = m_Player->m_MaxHealth;
        m_Player->m_HitTest.m_Flags = 0;
        m_Player->m_EmissionHold = 0;
        m_Camera->GetCurrentMode()->StopShake();
        m_Player->OnAttacked(nullptr);
        EXPECT_EQ(m_Player->m_HitTest.m_Flags, 0x1000u);
        EXPECT_NEAR(m_Player->m_Health, m_Player->m_MaxHealth * 0.8f, 1e-3f);
        EXPECT_EQ(m_Player->m_HitKind, 4);
        EXPECT_EQ(m_Player->m_EmissionHold, int32_t(std::lround(288.0f / factor)));
        EXPECT_GT(m_Camera->GetCurrentMode()->m_ShakeDuration, 0.0f);
        EXPECT_NE(m_Player->m_Sounds.FindVoice(0x1AF0002D), nullptr);
        EXPECT_EQ(m_Player->m_Sounds.GetRecordCount(), 1);
    }
    g_FrameRate.frameFactor = 1.0f;
    // The sound still plays: not added again.
    m_Player->m_MoveState = 2;
    m_Player->m_StaggerCooldown = 0;
    m_Player->OnAttacked(nullptr);
    EXPECT_EQ(m_Player->m_Sounds.GetRecordCount(), 1);
    // An attack that kills shows no hit particle.
    m_Player->m_MoveState = 2;
    m_Player->m_StaggerCooldown = 0;
    m_Player->m_InvulnerabilityTimer = 0.0f;
    m_Player->m_Health = m_Player->m_MaxHealth * 0.2f;
    m_Player->m_EmissionHold = 0;
    m_Player->OnAttacked(nullptr);
    EXPECT_EQ(m_Player->m_MoveState, 29);
    EXPECT_EQ(m_Player->m_EmissionHold, 0);
    // An attack during the invulnerability of a shock: the daze refuses (no stagger, no
    // cost), yet the attack still shakes the camera and the pad.
    m_Player->m_MoveState = 2;
    m_Player->m_StaggerCooldown = 0;
    m_Player->m_Health = m_Player->m_MaxHealth;
    m_Player->m_InvulnerabilityTimer = 3.0f;
    m_Player->m_HitTest.m_Flags = 0x4;
    m_Camera->GetCurrentMode()->StopShake();
    m_Player->OnAttacked(nullptr);
    EXPECT_EQ(m_Player->m_MoveState, 2);
    EXPECT_EQ(m_Player->m_Health, m_Player->m_MaxHealth);
    EXPECT_NEAR(m_Camera->GetCurrentMode()->m_ShakeDuration, 10.0f / 60.0f, 1e-5f);
}

// A hit particle's fade keeps its hold while the invulnerability lasts; the hold counts
// down only once the invulnerability is over.
TEST_F(PlayerCombatTest, TheHitParticleHoldsWhileTheInvulnerabilityLasts)
{
    ASSERT_TRUE(Frame());
    m_Player->m_MoveState = 2;
    m_Player->m_EmissionLevel = 50;
    m_Player->m_EmissionHold = 10;
    m_Player->m_InvulnerabilityTimer = 1.0f;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_EmissionHold, 10);
    m_Player->m_InvulnerabilityTimer = 0.0f;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(m_Player->m_EmissionHold, 9);
    EXPECT_EQ(m_Player->m_EmissionLevel, 50u);
}

// While a ground or shock stagger lasts (states 26, 54, 61) the invulnerability stays at
// five seconds; animation flag 99 skips one frame's restart and clears the flag.
TEST_F(PlayerCombatTest, AGroundOrShockStaggerKeepsTheInvulnerabilityFull)
{
    struct Case {
        uint32_t flags;
        uint8_t animFlag;
        float timer;  // after, from 2.0
        int32_t kind;
    };
    for (const Case& c : {Case{0x2, 0, 5.0f, 1}, Case{0x4, 0, 5.0f, 2}, Case{0x1000, 0, 2.0f, 7}, Case{0x0, 0, 2.0f, 7},
                          Case{0x2, 99, 2.0f, 7}}) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " anim flag " << int(c.animFlag));
        m_Player->m_HitTest.m_Flags = c.flags;
        m_Player->m_AnimFlags[0] = c.animFlag;
        m_Player->m_InvulnerabilityTimer = 2.0f;
        m_Player->m_HitKind = 7;
        m_Player->UpdateStagger();
        EXPECT_EQ(m_Player->m_InvulnerabilityTimer, c.timer);
        EXPECT_EQ(m_Player->m_HitKind, c.kind);
        EXPECT_EQ(m_Player->m_AnimFlags[0], 0);
    }
    // A frame in each stagger state restarts it after the frame's countdown.
    for (uint8_t state : {26, 54, 61}) {
        ASSERT_TRUE(Frame());
        m_Player->m_MoveState = state;
        m_Player->m_HitTest.m_Flags = 0x4;
        m_Player->m_AnimFlags[0] = 0;
        m_Player->m_InvulnerabilityTimer = 2.0f;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(m_Player->m_InvulnerabilityTimer, 5.0f) << int(state);
    }
}

// ----- Health -----

TEST_F(PlayerCombatTest, FiveHitsKillAndInvulnerabilityCostsNothing)
{
    for (int hit = 1; hit <= 5; ++hit) {
        m_Player->m_MoveState = 2;
        m_Player->m_StaggerCooldown = 0;
        m_Player->m_InvulnerabilityTimer = 0.0f;
        EXPECT_TRUE(HitWith(0));
        EXPECT_NEAR(m_Player->m_Health, m_Player->m_MaxHealth * (1.0f - 0.2f * float(hit)), 1e-3f);
        if (hit < 5) { EXPECT_EQ(m_Player->m_InvulnerabilityTimer, 5.0f); }
    }
    EXPECT_EQ(m_Player->m_MoveState, 29);
    // The killing hit starts no invulnerability.
    EXPECT_EQ(m_Player->m_InvulnerabilityTimer, 0.0f);

    // A hit inside the invulnerability costs nothing and restarts nothing.
    m_Player->m_MoveState = 2;
    m_Player->m_Health = m_Player->m_MaxHealth;
    m_Player->m_InvulnerabilityTimer = 3.0f;
    EXPECT_TRUE(HitWith(0));
    EXPECT_EQ(m_Player->m_Health, m_Player->m_MaxHealth);
    EXPECT_EQ(m_Player->m_InvulnerabilityTimer, 3.0f);

    // At exactly 0.001 the invulnerability is over: the hit costs its fifth and restarts it.
    m_Player->m_MoveState = 2;
    m_Player->m_StaggerCooldown = 0;
    m_Player->m_InvulnerabilityTimer = 0.001f;
    EXPECT_TRUE(HitWith(0));
    EXPECT_NEAR(m_Player->m_Health, m_Player->m_MaxHealth * 0.8f, 1e-3f);
    EXPECT_EQ(m_Player->m_InvulnerabilityTimer, 5.0f);
    m_Player->m_Health = m_Player->m_MaxHealth;

    // With the health lock nothing is lost.
    m_CombatApp.healthLock = 1;
    m_Player->m_MoveState = 2;
    m_Player->m_InvulnerabilityTimer = 0.0f;
    EXPECT_TRUE(HitWith(0));
    EXPECT_EQ(m_Player->m_Health, m_Player->m_MaxHealth);
}

TEST_F(PlayerCombatTest, InvulnerabilityCountsFrameFactorSixtiethsAndEndsTheHitReaction)
{
    for (float factor : {1.0f, 2.0f}) {
        g_FrameRate.frameFactor = factor;
        m_Player->m_HitTest.m_Flags = 0x2;  // ground hits show no flashing model
        m_Player->StartInvulnerability(5.0f);
        EXPECT_EQ(m_Player->m_HitKind, 1);
        m_Player->m_HitTest.m_Sequence = 77;
        // The hit's sound and skin last as long as the invulnerability.
        m_Player->m_Sounds.AddSound(0x1AF0002D, m_Item->m_Position, 100);
        ASSERT_TRUE(m_Player->AttachChildSkin(GameDataSet::kPlayerChildSkins[0], false));
        int frames = 0;
        bool modelShown = false, lasting = true;
        while (m_Player->m_InvulnerabilityTimer > 0.001f && frames < 1000) {
            m_Player->UpdateInvulnerability();
            modelShown = modelShown || m_Player->m_pInvulnerabilityEffect;
            if (m_Player->m_InvulnerabilityTimer > 0.001f)
                lasting = lasting && m_Player->m_Sounds.FindVoice(0x1AF0002D) && m_Player->m_ChildSkins.GetCount() == 1;
            ++frames;
        }
        EXPECT_TRUE(lasting);
        EXPECT_NEAR(frames, int(300.0f / factor), 1) << factor;
        EXPECT_EQ(m_Player->m_HitTest.m_Sequence, 0);
        EXPECT_FALSE(modelShown);
        EXPECT_EQ(m_Player->m_Sounds.FindVoice(0x1AF0002D), nullptr);
        EXPECT_EQ(m_Player->m_ChildSkins.GetCount(), 0);
    }
}

// A plain hit's invulnerability shows a model over the head: fully opaque until its last
// two seconds, then flashing between half and full, and fading out over the last second.
TEST_F(PlayerCombatTest, TheInvulnerabilityModelFlashesInItsLastTwoSeconds)
{
    m_Item->m_Position = {-3.0f, 0.5f, 7.0f, 1.0f};
    m_Item->m_Rotation.y = 2.0f;
    ASSERT_TRUE(Frame());
    m_Player->m_HitTest.m_Flags = 0;
    m_Player->StartInvulnerability(5.0f);
    // The model hangs on the player's item a quarter unit above the head, in the item's frame.
    m_Player->UpdateInvulnerability();
    const KWItemAnimator* model = m_Player->m_pInvulnerabilityEffect;
    ASSERT_NE(model, nullptr);
    bool onTheItem = false;
    for (KWItemAnimator* a = m_Item->GetFirstAnimator(); a; a = a->GetNextAnimator()) onTheItem |= a == model;
    EXPECT_TRUE(onTheItem);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(model->m_RenderState.colour[i], 1.0f) << i;
    const KWVector at = model->m_Position;
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);
    EXPECT_NEAR(at.y, GameDataSet::kPlayerHeadHeight + 0.25f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    float steadyMin = 2.0f, flashMin = 2.0f, flashMax = 0.0f;
    bool fadeBounded = true, placedEachFrame = true;
    int frames = 0;
    while (m_Player->m_InvulnerabilityTimer > 0.001f && frames < 400) {
        // As a draw leaves it: the model's matrix is valid until it is placed again.
        if (KWItemAnimator* drawn = m_Player->m_pInvulnerabilityEffect) drawn->m_WorldValid = 1;
        m_Player->UpdateInvulnerability();
        ++frames;
        const KWItemAnimator* effect = m_Player->m_pInvulnerabilityEffect;
        const float t = m_Player->m_InvulnerabilityTimer;
        if (!effect) continue;
        EXPECT_EQ(effect, model) << "one model for the whole invulnerability";
        placedEachFrame = placedEachFrame && effect->m_WorldValid == 0;
        const float alpha = effect->m_RenderState.colour[3];
        if (t > 2.0f) steadyMin = std::min(steadyMin, alpha);
        else if (t > 1.0f) flashMin = std::min(flashMin, alpha), flashMax = std::max(flashMax, alpha);
        else fadeBounded = fadeBounded && alpha <= 2.0f * t + 1e-5f;
    }
    EXPECT_NEAR(frames, 300, 1);
    ASSERT_LE(steadyMin, 1.0f);  // the model was there
    EXPECT_FLOAT_EQ(steadyMin, 1.0f);
    EXPECT_LT(flashMin, 0.55f);
    EXPECT_GT(flashMax, 0.95f);
    EXPECT_GE(flashMin, 0.5f - 1e-5f);
    EXPECT_TRUE(fadeBounded);
    EXPECT_TRUE(placedEachFrame);
}

// ----- Ends of a life -----

TEST_F(PlayerCombatTest, DeathPlaysOneOfThreeAnimationsThenRestartsOnTheAnimationFlag)
{
    const uint32_t seed = g_Random.GetState();
    KWRandom copy(seed);
    copy.Next();  // the death music's draw comes first
    const uint32_t r = copy.Next();
    m_Player->UpdateDeath();
    EXPECT_EQ(m_Player->m_MoveState, 29);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000065u + r % 3);
    EXPECT_EQ(Preset(), r % 3 != 0 ? 25 : 24);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    EXPECT_TRUE(g_GameItemEnv.m_StateFlags & 0x02);
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_DEATH_MUSIC);
    // The music starts once per life.
    g_GameItemEnv.m_MusicLock = 0;
    m_Player->StartDeathMusic();
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);

    m_Player->UpdateDeath();
    EXPECT_EQ(m_CombatApp.restarts, 0);
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateDeath();
    EXPECT_EQ(m_CombatApp.restarts, 1);
    EXPECT_EQ(m_Player->m_AnimFlags[0], 2);
    m_Player->UpdateDeath();
    EXPECT_EQ(m_CombatApp.restarts, 1);

    // A death takes the aim path away; with a mission running the level's state is left.
    XItem* path = CombatTarget(m_Item->m_Position);
    m_Player->m_pAimPathItem = path;
    m_Player->m_AimView = 1;
    XTrigger_Mission mission;
    m_CombatApp.m_pMissionTrigger = &mission;
    g_GameItemEnv.m_StateFlags = 0;
    m_Player->m_MoveState = 2;
    m_Player->UpdateDeath();
    m_CombatApp.m_pMissionTrigger = nullptr;
    EXPECT_EQ(m_Player->m_MoveState, 29);
    EXPECT_TRUE(path->IsKilled());
    EXPECT_EQ(m_Player->m_pAimPathItem, nullptr);
    EXPECT_EQ(m_Player->m_AimView, 0);
    EXPECT_EQ(g_GameItemEnv.m_StateFlags & 0x02, 0);
}

// The death music is one of four streams, chosen by the low two bits of a random draw; the
// client only plays a stream the file index holds, so the four are mounted.
TEST_F(PlayerCombatTest, DeathMusicIsChosenByTheLowTwoBitsOfADraw)
{
    constexpr HashCode kDeathStreams[4] = {0x1B000037, 0x1B000041, 0x1B000042, 0x1B000043};
    std::vector<GeoFileSet::File> files;
    for (HashCode music : kDeathStreams)
        files.push_back({0x2100F000u | (music & 0xFFFu), std::vector<uint8_t>(16, 1), -1,
                         "D" + std::to_string(music & 0xFFFu) + ".STR"});
    m_Set.Mount(files);
    ASSERT_NE(g_SoundClient, nullptr);
    g_SoundClient->CollectSoundFiles();
    bool seen[4] = {};
    for (uint32_t seed = 1; seed < 64; ++seed) {
        const uint32_t bits = KWRandom(seed).Next() & 3;
        if (seen[bits]) continue;
        seen[bits] = true;
        g_Random.Seed(seed);
        g_SoundClient->m_MusicId = -1;
        m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_DEATH_MUSIC;
        m_Player->StartDeathMusic();
        EXPECT_EQ(g_SoundClient->m_MusicId, int32_t(kDeathStreams[bits])) << seed;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

// Dying in a hold's hit state (rail 54, glide 55, hook 56, ledge 58 and 61, fan 60) lets
// go of the hold and falls through 62 to 29 on the ground.
TEST_F(PlayerCombatTest, DyingWhileFloatingFallsThrough62To29OnTheGround)
{
    for (uint8_t held : {60, 54, 55, 56, 58, 61}) {
        SCOPED_TRACE(int(held));
        m_Player->m_MoveState = held;
        m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_DEATH_STARTED;
        m_Physics->m_Flags2 &= uint16_t(~XItemPhysics::CONTACT_GROUND);
        m_Player->UpdateDeath();
        EXPECT_EQ(m_Player->m_MoveState, 62);
        EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_DEATH_STARTED);
        m_Player->UpdateDeath();
        EXPECT_EQ(m_Player->m_MoveState, 62);
        m_Physics->m_Flags2 |= XItemPhysics::CONTACT_GROUND;
        m_Player->UpdateDeath();
        EXPECT_EQ(m_Player->m_MoveState, 29);
        EXPECT_EQ(m_Player->m_NextAnim, 0x090000C3u);
    }
}

TEST_F(PlayerCombatTest, ShrinkingTakesNinetyFramesThenRestarts)
{
    // Only the surface class bit 4 shrinks: ice (1) and the others do not.
    for (uint8_t other : {1, 2, 3}) {
        m_Physics->m_SurfaceClass = other;
        m_Player->TryShrink();
        EXPECT_NE(m_Player->m_MoveState, 48) << int(other);
    }
    m_Physics->m_SurfaceClass = 4;
    m_Player->TryShrink();
    EXPECT_EQ(m_Player->m_MoveState, 48);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000B7u);
    EXPECT_EQ(Preset(), 21);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    // Once shrinking, the surface shrinks nothing more: the animation is not forced again.
    m_Player->m_NextAnim = 0;
    m_Player->TryShrink();
    EXPECT_EQ(m_Player->m_NextAnim, 0u);
    // Each frame takes a ninetieth of the full size off all three axes alike.
    m_Item->m_Flags &= uint16_t(~0x3u);
    m_Player->UpdateShrunk();
    EXPECT_EQ(m_Item->m_Flags & 0x3, 0x3);
    for (float axis : {m_Item->m_Scale.x, m_Item->m_Scale.y, m_Item->m_Scale.z}) EXPECT_NEAR(axis, 89.0f / 90.0f, 1e-5f);
    EXPECT_EQ(m_Item->m_Scale.w, 1.0f);
    m_Player->UpdateShrunk();
    EXPECT_NEAR(m_Item->m_Scale.y, 88.0f / 90.0f, 1e-5f);
    int frames = 2;
    while (m_CombatApp.restarts == 0 && frames < 200) {
        m_Player->UpdateShrunk();
        ++frames;
    }
    EXPECT_NEAR(frames, 90, 1);
    EXPECT_GT(m_Item->m_Scale.x, 0.0f);
    // A death on the shrinking surface shrinks rather than plays a death.
    m_Player->m_MoveState = 2;
    m_Player->m_NextAnim = 0;
    m_Player->UpdateDeath();
    EXPECT_EQ(m_Player->m_MoveState, 48);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000B7u);
}

TEST_F(PlayerCombatTest, WaterWithFlag20NeverDrowns)
{
    m_Player->m_ShadowQuery.m_ResultFlags |= 0x02;
    // Standing at the surface is not under it.
    m_Player->m_ShadowQuery.m_Results[1].m_Height = m_Item->m_Position.y;
    m_Player->CheckDrowning();
    EXPECT_NE(m_Player->m_MoveState, 47);
    m_Player->m_ShadowQuery.m_Results[1].m_Height = m_Item->m_Position.y + 1.0f;
    // Without a face the material reads 0: deep water drowns.
    m_Player->CheckDrowning();
    EXPECT_EQ(m_Player->m_MoveState, 47);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000AFu);
    EXPECT_TRUE(m_Physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY);
    m_Player->CheckDrowning();
    EXPECT_FALSE(m_Item->m_Flags & KWPlacementItem::FLAG_VISIBLE);
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateDeath();
    EXPECT_EQ(Preset(), 26);
    EXPECT_EQ(m_CombatApp.restarts, 1);
}

// Deep water by its faces' kind: 0x20 never drowns; otherwise the player drowns with the
// splash of the kind (0x08 the second, 0x10 the third, none the first) on the surface.
TEST_F(PlayerCombatTest, DeepWaterSplashesByItsKindAndFlag20NeverDrowns)
{
    const struct {
        uint16_t faces;  // water (0x01) and its kind
        bool drowns;
        HashCode splash;
    } cases[] = {
        {0x01, true, kDrownSplashes[0]}, {0x09, true, kDrownSplashes[1]}, {0x11, true, kDrownSplashes[2]},
        {0x21, false, 0},                {0x29, false, 0},
    };
    const float surface = kStart.y + 1.0f;
    m_Item->m_Position.z = 0.7f;  // off the axes: the splash's place shows
    for (const auto& c : cases) {
        m_Player->m_MoveState = 2;
        m_Physics->m_Flags &= uint16_t(~XItemPhysics::PHYS_NO_GRAVITY);
        KWShadowCastQuery& q = m_Player->m_ShadowQuery;
        q.Init({kStart.x, kStart.y + 2.0f, kStart.z, 1.0f}, kStart.y - 50.0f, kStart.y + 50.0f, 0, 0);
        XItem* pool = AddFlaggedFloor(0.0f, surface, -5.0f, c.faces);
        pool->GetFirstAnimator()->ShadowCastQuery(&q);
        ASSERT_TRUE(q.m_ResultFlags & 0x02) << c.faces;
        const int before = SpawnedFrom(kSplashFile);
        m_Player->CheckDrowning();
        EXPECT_EQ(m_Player->m_MoveState == 47, c.drowns) << c.faces;
        EXPECT_EQ(SpawnedFrom(kSplashFile), before + (c.drowns ? 1 : 0)) << c.faces;
        if (!c.drowns) continue;
        const KWItem* splash = LastSpawnedFrom(kSplashFile);
        ASSERT_NE(splash, nullptr);
        EXPECT_EQ(splash->m_GeoRef.m_Code, c.splash) << c.faces;
        // Where the player went in, raised to the surface, unturned.
        EXPECT_FLOAT_EQ(splash->m_Position.x, m_Item->m_Position.x);
        EXPECT_FLOAT_EQ(splash->m_Position.y, surface);
        EXPECT_FLOAT_EQ(splash->m_Position.z, m_Item->m_Position.z);
        EXPECT_EQ(splash->m_Rotation.y, 0.0f);
    }
}

// ----- Targeting -----

TEST_F(PlayerCombatTest, TheLookTargetIsTakenAfterItsCounterPassesThirtyAndKeptThirtyOneFramesAfter)
{
    m_Item->m_Rotation.y = 0.0f;
    XItem* target = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 5.0f, 0.0f});
    int frames = 0;
    while (!m_Player->m_pLookTarget && frames < 100) {
        m_Player->UpdateTargeting();
        ++frames;
    }
    EXPECT_EQ(frames, 33);
    EXPECT_EQ(m_Player->m_pLookTarget, target);
    EXPECT_EQ(m_Player->m_pAimTarget, target);
    m_Player->UpdateTargeting();  // the best again: the candidate once more
    target->m_Position.z += 100.0f;  // out of the search
    frames = 0;
    while (m_Player->m_pLookTarget && frames < 100) {
        m_Player->UpdateTargeting();
        EXPECT_EQ(m_Player->m_pAimTarget, nullptr);
        ++frames;
    }
    EXPECT_EQ(frames, 31);
}

// Under the watch-bot's remote control (control mode 1) the head looks at the watch-bot
// and nothing is targeted; in the player's own control the watch-bot is no look target
// and the targets are searched as ever, as they are under remote control without one.
TEST_F(PlayerCombatTest, TheWatchBotIsTheLookTargetOnlyUnderRemoteControl)
{
    m_Item->m_Rotation.y = 0.0f;
    XItem* target = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 5.0f, 0.0f});
    XItem* bot = static_cast<XItem*>(XItem::Create());
    g_GameItemEnv.AddItemLast(bot, 0);
    struct RemoteCase {
        uint8_t controlMode;
        bool withBot;
        XItem *look, *aim;
    } const cases[] = {{1, true, bot, nullptr}, {0, true, nullptr, target}, {1, false, nullptr, target}};
    for (const RemoteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "control mode " << int(c.controlMode) << " bot " << c.withBot);
        m_CombatApp.m_HealthBarStyle = c.controlMode;
        m_Player->m_pWatchBotItem = c.withBot ? bot : nullptr;
        m_Player->m_pLookTarget = c.withBot ? bot : nullptr;
        m_Player->m_pAimTarget = nullptr;
        m_Player->UpdateTargeting();
        EXPECT_EQ(m_Player->m_pLookTarget, c.look);
        EXPECT_EQ(m_Player->m_pAimTarget, c.aim);
    }
    m_CombatApp.m_HealthBarStyle = 0;
    m_Player->m_pWatchBotItem = nullptr;
    target->SetListMask(0);
}

TEST_F(PlayerCombatTest, TargetsLieBetweenRootFiveAndThirtyAndTheConeNarrowsWithDistance)
{
    m_Item->m_Rotation.y = 0.0f;
    const KWVector at = m_Item->m_Position;
    struct {
        KWVector offset;
        bool found, inCone;
    } cases[] = {
        {{0, 0, 2.2f, 0}, false, false},   // closer than sqrt(5)
        {{0, 0, 2.3f, 0}, true, true},
        {{0, 1.0f, 2.0f, 0}, true, true},   // exactly sqrt(5): still found
        {{0, 2.0f, 1.5f, 0}, true, true},   // 2.5 away, most of it above: the height counts
        {{0, 0, 29.9f, 0}, true, true},
        {{0, 0, 30.1f, 0}, false, false},
        {{0, 0, 30.0f, 0}, true, false},    // exactly 30: found, but the cone ends short of the range
        {{0, 0, -5.0f, 0}, false, false},   // behind
        {{3.0f, 0, 3.0f, 0}, true, true},   // 45 degrees near: inside the wide cone
        {{20.0f, 0, 20.0f, 0}, true, false}, // 45 degrees far: outside
        {{13.0f, 0, 13.0f, 0}, true, false}, // 45 degrees at 18.4: the cone there is 40 degrees
        {{10.0f, 0, 0.0f, 0}, true, false},  // square to the side: 90 degrees is still ahead
        {{10.0f, 0, -0.1f, 0}, false, false}, // just behind the side
    };
    for (const auto& c : cases) {
        XItem* t = CombatTarget(at + c.offset);
        bool inCone = true;
        XItem* found = m_Player->FindPlayerTarget(1, &inCone, 30.0f, 5.0f, 1.0f, 1.0f);
        EXPECT_EQ(found == t, c.found) << c.offset.x << "," << c.offset.z;
        if (c.found) { EXPECT_EQ(inCone, c.inCone) << c.offset.x << "," << c.offset.z; }
        // Not targetable: passed by.
        static_cast<XItemHandler_AI_Character*>(t->m_pHandler)->m_Targetable = 0;
        EXPECT_EQ(m_Player->FindPlayerTarget(1, &inCone, 30.0f, 5.0f, 1.0f, 1.0f), nullptr);
        t->Kill();
        t->SetListMask(0);
    }
    // Beyond the weapon's lock-on range a target is found but outside the cone, however
    // straight ahead it stands.
    for (float range : {10.0f, 30.0f}) {
        XItem* t = CombatTarget(at + KWVector{0, 0, 15.0f, 0});
        bool inCone = range < 20.0f;
        EXPECT_EQ(m_Player->FindPlayerTarget(1, &inCone, range, 5.0f, 1.0f, 1.0f), t) << range;
        EXPECT_EQ(inCone, range > 15.0f) << range;
        t->SetListMask(0);
    }
    // NPCs and fish are looked at but never aimed at.
    for (uint8_t kind : {11, 12}) {
        XItem* t = CombatTarget(at + KWVector{0, 0, 5.0f, 0}, kind);
        m_Player->UpdateTargeting();
        EXPECT_EQ(m_Player->m_pAimTarget, nullptr) << int(kind);
        t->SetListMask(0);
    }
}

// ----- Interaction -----

TEST_F(PlayerCombatTest, OfTwoOffersTheOneNearerThePointAheadWinsAndOffersFarAboveAreIgnored)
{
    m_Item->m_Rotation.y = 0.0f;
    const KWVector at = m_Item->m_Position;
    XItem* ahead = CombatTarget(at + KWVector{0.0f, 0.0f, 1.5f, 0.0f}, 32);
    XItem* side = CombatTarget(at + KWVector{1.5f, 0.0f, 0.0f, 0.0f}, 32);
    m_Player->OfferInteractTarget(side, side->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, side);
    m_Player->OfferInteractTarget(ahead, ahead->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, ahead);
    m_Player->OfferInteractTarget(side, side->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, ahead);
    // As near the point ahead as the target: the offer wins.
    XItem* otherSide = CombatTarget(at + KWVector{-1.5f, 0.0f, 0.0f, 0.0f}, 32);
    m_Player->m_pInteractTarget = side;
    m_Player->OfferInteractTarget(otherSide, otherSide->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, otherSide);
    m_Player->m_pInteractTarget = ahead;

    // 1.6 above: not offered, and withdrawn when it was the target.
    ahead->m_Position.y = at.y + 1.6f;
    m_Player->OfferInteractTarget(ahead, ahead->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, nullptr);
    // Outside the facing limit: the same.
    m_Player->OfferInteractTarget(side, side->m_Position, 2.5f, 0.5f);
    EXPECT_EQ(m_Player->m_pInteractTarget, nullptr);

    // While interacting (states 30 and 31) the target is kept, however good the offer.
    ahead->m_Position.y = at.y;
    for (const uint8_t state : {30, 31}) {
        m_Player->m_pInteractTarget = side;
        m_Player->m_MoveState = state;
        m_Player->OfferInteractTarget(ahead, ahead->m_Position, 2.5f, kCombatPi);
        EXPECT_EQ(m_Player->m_pInteractTarget, side) << int(state);
    }
    m_Player->m_MoveState = 2;
}

TEST_F(PlayerCombatTest, KeptKindsStayWhileTheWatchBotCommandRefusesNpcs)
{
    const KWVector at = m_Item->m_Position;
    XItem* npc = CombatTarget(at + KWVector{0.0f, 0.0f, 1.0f, 0.0f}, 11);
    XItem* bot = static_cast<XItem*>(XItem::Create());
    auto* botHandler = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::Create());
    bot->SetHandler(botHandler);
    g_GameItemEnv.AddItemLast(bot, 0);
    m_Player->m_pWatchBotItem = bot;
    botHandler->GetModeObject(1)->SetState(XWatchBotMode::kStateCommandAction);
    m_Player->OfferInteractTarget(npc, npc->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, nullptr);
    // Only NPCs are refused: a device is taken during the command.
    XItem* device = CombatTarget(at + KWVector{0.0f, 0.0f, 1.2f, 0.0f}, 32);
    m_Player->OfferInteractTarget(device, device->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, device);
    m_Player->m_pInteractTarget = nullptr;
    botHandler->GetModeObject(1)->SetState(0);
    m_Player->OfferInteractTarget(npc, npc->m_Position, 2.5f, kCombatPi);
    EXPECT_EQ(m_Player->m_pInteractTarget, npc);

    // A kept kind is not cleared by another kind's offer from far away.
    for (uint8_t kind : {35, 76, 78, 88, 89}) {
        XItem* kept = CombatTarget(at + KWVector{0.0f, 0.0f, 20.0f, 0.0f}, kind);
        XItem* other = CombatTarget(at + KWVector{0.0f, 0.0f, 30.0f, 0.0f}, 32);
        m_Player->m_pInteractTarget = kept;
        m_Player->OfferInteractTarget(other, other->m_Position, 2.5f, kCombatPi);
        EXPECT_EQ(m_Player->m_pInteractTarget, kept) << int(kind);
        kept->m_HandlerWords[1] = 33;
        m_Player->OfferInteractTarget(other, other->m_Position, 2.5f, kCombatPi);
        EXPECT_EQ(m_Player->m_pInteractTarget, nullptr) << int(kind);
    }
    m_Player->m_pWatchBotItem = nullptr;
}

TEST_F(PlayerCombatTest, ChooseInteractionKindByTheTargetsKind)
{
    const struct {
        uint8_t kind;
        int8_t chosen;
    } cases[] = {{11, 2}, {35, 6}, {76, 3}, {78, 9}, {88, 5}, {89, -1}, {32, -1}};
    for (const auto& c : cases) {
        XItem* t = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 1.0f, 0.0f}, c.kind);
        m_Player->m_pInteractTarget = t;
        EXPECT_TRUE(m_Player->ChooseInteractionKind()) << int(c.kind);
        EXPECT_EQ(m_Player->m_InteractKind, c.chosen) << int(c.kind);
    }
    // Devices: a switch (device kind 0) or a fix-switch (5) must be faced from its front,
    // a shop's by more than 0.6; other devices (a lever) are usable from any side; a
    // switch used up offers nothing.
    auto* device = static_cast<XTrigger_Interact*>(XTrigger_Interact::s_Class.Create());
    m_Item->m_Rotation.y = 0.0f;
    const struct {
        uint8_t kind;
        int32_t row;
        float heading;  // the device's; the player stands `distance` before it along -z
        uint8_t on;
        int8_t chosen;
        float distance = 1.0f;
    } devices[] = {
        {32, kRowSwitch, 0.0f, 0, 0},          {32, kRowSwitch, kCombatPi, 0, -1},
        {32, kRowSwitch, 1.5707964f, 0, -1},   {32, kRowSwitch, 1.0471976f, 0, 0},
        {82, kRowSwitch, 1.0471976f, 0, -1},   {82, kRowSwitch, 0.6f, 0, 0},
        {82, kRowSwitch, 1.0471976f, 0, -1, 2.0f},  // the facing test takes the direction, not the distance
        {32, kRowFixSwitch, 0.0f, 0, 1},       {32, kRowFixSwitch, kCombatPi, 0, -1},
        {32, kRowLever, kCombatPi, 0, 0},      {32, kRowLever, 0.0f, 0, 0},
        {32, kRowSwitch, 0.0f, 1, -1},
    };
    for (const auto& c : devices) {
        XItem* t = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, c.distance, 0.0f}, c.kind);
        device->m_ClassRow = c.row;
        device->m_On = c.on;
        device->m_Parameters[1] = c.on ? XTrigger_Interact::OPT_ONCE : 0u;
        t->SetOwnerTrigger(device);
        t->m_Rotation.y = c.heading;
        m_Player->m_pInteractTarget = t;
        EXPECT_TRUE(m_Player->ChooseInteractionKind()) << c.row << " " << c.heading;
        EXPECT_EQ(m_Player->m_InteractKind, c.chosen) << c.row << " " << c.heading;
        t->SetOwnerTrigger(nullptr);
        t->SetListMask(0);
    }
    // An alert icon takes its kind from its owner's word 0 (low byte).
    XItem* alert = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 1.0f, 0.0f}, 89);
    device->m_Parameters[0] = 0x1234560Au;
    alert->SetOwnerTrigger(device);
    m_Player->m_pInteractTarget = alert;
    EXPECT_TRUE(m_Player->ChooseInteractionKind());
    EXPECT_EQ(m_Player->m_InteractKind, 10);
    alert->SetOwnerTrigger(nullptr);
    alert->SetListMask(0);
    delete device;
    // No interaction in states 19, 39, 40 and 41.
    XItem* t = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 1.0f, 0.0f}, 35);
    m_Player->m_pInteractTarget = t;
    for (uint8_t state : {19, 39, 40, 41}) {
        m_Player->m_MoveState = state;
        m_Player->m_InteractKind = 6;
        EXPECT_FALSE(m_Player->ChooseInteractionKind()) << int(state);
        EXPECT_EQ(m_Player->m_InteractKind, -1) << int(state);
    }
    m_Player->m_MoveState = 2;
    m_Player->m_pInteractTarget = nullptr;
    EXPECT_FALSE(m_Player->ChooseInteractionKind());
    EXPECT_EQ(m_Player->m_InteractKind, -1);
}

// ----- Slide-under passage and punch -----

TEST_F(PlayerCombatTest, ASlideUnderPassageTurnsAtMostADegreeAFrameAndKeepsItsLinkOn)
{
    auto* passage = static_cast<RecordingTrigger*>(RecordingTrigger::s_Class.Create());
    auto* forward = static_cast<RecordingTrigger*>(RecordingTrigger::s_Class.Create());
    passage->m_pManager = forward->m_pManager = &g_TriggerManager;
    passage->m_MapIndex = 1;
    forward->m_MapIndex = 2;
    passage->m_Rotation.y = 0.5f;
    passage->SetLink(0, forward);
    m_Item->m_Rotation.y = 0.0f;
    m_Player->m_pSlideUnderTrigger = passage;
    for (int frame = 1; frame <= 3; ++frame) {
        m_Player->TurnTowardSlidePassage();
        EXPECT_NEAR(m_Item->m_Rotation.y, 0.017453292f * float(frame), 1e-5f);
        EXPECT_EQ(forward->messages.size(), size_t(frame));
    }
    EXPECT_EQ(forward->messages.back(), (RecordingTrigger::Message{0x100, 1}));
    // Not while the top mode is 1, 2 or 3.
    m_CombatApp.PushMode(2);
    m_Player->TurnTowardSlidePassage();
    EXPECT_EQ(forward->messages.size(), 3u);
    m_CombatApp.PopMode(2, true);
    // Facing away takes the backward side: the heading turns toward the passage's back
    // (0.5 + pi); no link 1 there, the outside preset.
    m_Item->m_Rotation.y = 0.4f + kCombatPi;
    m_Player->TurnTowardSlidePassage();
    EXPECT_NEAR(m_Item->m_Rotation.y, 0.4f + kCombatPi + 0.017453292f, 1e-5f);
    EXPECT_EQ(forward->messages.size(), 3u);
    EXPECT_EQ(Preset(), 9);
    m_Player->m_pSlideUnderTrigger = nullptr;

    // Sliding through the passage: however slow, the slide is not blocked and its frame
    // count holds while the heading turns toward the passage.
    ASSERT_TRUE(Frame());
    m_Controls->pressed.insert(kActionSlide);
    m_Player->StartSlide();
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateSlide();
    ASSERT_EQ(m_Player->m_MoveState, 16);
    m_Player->m_pSlideUnderTrigger = passage;
    m_Item->m_Rotation.y = 0.0f;
    m_Player->m_AnimFlags[0] = 5;
    for (int frame = 1; frame <= 3; ++frame) {
        m_Physics->m_Velocity = {0, 0, 0, 0};
        m_Player->UpdateSlide();
        EXPECT_EQ(m_Player->m_MoveState, 16) << frame;
        EXPECT_EQ(m_Player->m_AnimFlags[0], 5) << frame;
        EXPECT_NEAR(m_Item->m_Rotation.y, 0.017453292f * float(frame), 1e-5f);
    }
    m_Player->m_pSlideUnderTrigger = nullptr;
    delete forward;
    delete passage;
}

TEST_F(PlayerCombatTest, ThePunchTurnsTowardItsTargetOnlyWhileTheTargetAllowsIt)
{
    // The punch starts with the struck and attack-started flags of the last one cleared.
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_PUNCH_STRUCK | XItemHandler_Player::MOVE_ATTACK_STARTED;
    EXPECT_FALSE(m_Player->TryStartPunch());  // Punch not pressed
    EXPECT_NE(m_Player->m_MoveState, 27);
    // A held weapon is put away for the punch and waits to be selected again.
    ASSERT_TRUE(m_Player->EquipWeaponSlot(6));
    const int32_t held = m_Player->m_CurrentWeaponId;
    m_Player->m_WaitingWeaponId = -1;
    XItem stray;
    m_Player->m_pPunchTarget = &stray;  // the last punch's target is forgotten
    m_Controls->pressed.insert(kActionPunch);
    ASSERT_TRUE(m_Player->TryStartPunch());
    EXPECT_EQ(m_Player->m_MoveState, 27);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000084u);
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_PUNCH_STRUCK);
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_ATTACK_STARTED);
    EXPECT_EQ(m_Player->m_pPunchTarget, nullptr);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, held);
    ASSERT_NE(m_Player->m_pWeapon, nullptr);
    EXPECT_EQ(m_Player->m_pWeapon->GetSlot(), 0);
    m_Item->m_Rotation.y = 0.0f;
    // Away from the origin: the turn follows the offset to the target, not its position.
    m_Item->m_Position = {-20.0f, m_Item->m_Position.y, 30.0f, 1.0f};
    XItem* target = CombatTarget(m_Item->m_Position + KWVector{5.0f, 0.0f, 0.0f, 0.0f});
    m_Player->m_pPunchTarget = target;
    m_Player->UpdatePunch();
    EXPECT_NEAR(m_Item->m_Rotation.y, 0.17453292f, 1e-5f);  // ten degrees a frame
    // The stick, when pushed past 0.001, steers the punch instead of the target: by the
    // turn to the stick's heading times the push, at most ten degrees a frame (of the
    // frame factor).
    const struct {
        float magnitude, turn, factor, turned;
    } sticks[] = {
        {0.5f, 0.2f, 1.0f, 0.1f},        // half the way to the stick
        {1.0f, -0.1f, 1.0f, -0.1f},      // the other way
        {1.0f, 1.0f, 1.0f, 0.17453292f}, // ten degrees at most
        {1.0f, 1.0f, 2.0f, 0.34906584f}, // twenty at frame factor 2
        {0.001f, 1.0f, 1.0f, 0.0f},      // not past 0.001: the target (straight ahead) holds
    };
    XItem* ahead = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 5.0f, 0.0f});
    for (const auto& c : sticks) {
        SCOPED_TRACE(testing::Message() << c.magnitude << " " << c.turn << " " << c.factor);
        g_FrameRate.frameFactor = c.factor;
        m_Item->m_Rotation.y = 0.0f;
        m_Player->m_pPunchTarget = ahead;
        m_Player->m_StickMagnitude = c.magnitude;
        m_Player->m_StickHeading = c.turn;
        m_Player->UpdatePunch();
        EXPECT_NEAR(m_Item->m_Rotation.y, c.turned, 1e-5f);
        EXPECT_EQ(m_Player->m_pPunchTarget, ahead);
    }
    g_FrameRate.frameFactor = 1.0f;
    m_Player->m_StickMagnitude = 0.0f;
    // Animation flag 99 holds the heading; a target killed meanwhile is forgotten.
    m_Item->m_Rotation.y = 1.0f;
    m_Player->m_AnimFlags[0] = 99;
    m_Player->UpdatePunch();
    EXPECT_EQ(m_Item->m_Rotation.y, 1.0f);
    EXPECT_EQ(m_Player->m_pPunchTarget, ahead);
    m_Player->m_AnimFlags[0] = 0;
    ahead->Kill();
    m_Player->UpdatePunch();
    EXPECT_EQ(m_Player->m_pPunchTarget, nullptr);
    EXPECT_EQ(m_Item->m_Rotation.y, 1.0f);
    ahead->SetListMask(0);

    m_Item->m_Rotation.y = 0.17453292f;
    m_Player->m_pPunchTarget = target;
    static_cast<XItemHandler_AI_Character*>(target->m_pHandler)->m_Targetable = 0;
    m_Player->UpdatePunch();
    EXPECT_EQ(m_Player->m_pPunchTarget, nullptr);
    EXPECT_NEAR(m_Item->m_Rotation.y, 0.17453292f, 1e-5f);
}

// The punch's ray (through the reach marker, ahead of the player) strikes a wall: each
// attack sequence leaves one decal however often its ray hits, a new sequence another,
// and none in state 12.
TEST_F(PlayerCombatTest, ThePunchLeavesOneDecalForEachAttackSequence)
{
    ASSERT_TRUE(Frame());
    // A wall across the player's front: a floor stood up about x, half a unit ahead.
    XItem* wall = AddFlaggedFloor(0.0f, 0.0f, -5.0f, 0);
    wall->m_Rotation = {kCombatPi / 2.0f, 0.0f, 0.0f, 0.0f};
    wall->m_Position = {0.0f, 0.0f, kStart.z + 0.5f, 1.0f};
    wall->m_WorldValid = 0;
    m_Item->m_Rotation.y = 0.0f;
    m_Player->m_MoveState = 27;
    const int before = SpawnedFrom(kSplashFile);
    for (int sequence = 1; sequence <= 2; ++sequence) {
        m_Player->m_Young = sequence == 2 ? 1 : 0;  // the young player leaves a decal of its own
        m_Player->m_AttackTest.Begin(GameDataSet::kPlayerPunchMarker, 8.0f, m_Item, nullptr, 0);
        for (int ray = 0; ray < 3; ++ray) EXPECT_TRUE(m_Player->CastPunchRay(false)) << sequence << " " << ray;
        EXPECT_EQ(SpawnedFrom(kSplashFile), before + sequence);
        // The ray runs level from the item's position: the decal sits on the wall at that height.
        const KWItem* decal = LastSpawnedFrom(kSplashFile);
        ASSERT_NE(decal, nullptr);
        EXPECT_EQ(decal->m_GeoRef.m_Code, sequence == 2 ? kYoungPunchDecal : kPunchDecal);
        EXPECT_NEAR(decal->m_Position.y, m_Item->m_Position.y, 1e-3f);
        EXPECT_NEAR(decal->m_Position.z, kStart.z + 0.5f, 1e-3f);
        EXPECT_EQ(decal->m_Position.w, 1.0f);  // a point
    }
    m_Player->m_Young = 0;
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_PUNCH_STRUCK);
    m_Player->m_MoveState = 12;
    m_Player->m_AttackTest.Begin(GameDataSet::kPlayerPunchMarker, 8.0f, m_Item, nullptr, 0);
    EXPECT_TRUE(m_Player->CastPunchRay(false));
    EXPECT_EQ(SpawnedFrom(kSplashFile), before + 2);
    // Turned away from the wall the ray hits nothing.
    m_Item->m_Rotation.y = kCombatPi;
    m_Item->m_WorldValid = 0;
    ASSERT_TRUE(Frame());
    m_Player->m_MoveState = 27;
    m_Player->m_AttackTest.Begin(GameDataSet::kPlayerPunchMarker, 8.0f, m_Item, nullptr, 0);
    EXPECT_FALSE(m_Player->CastPunchRay(false));
    EXPECT_EQ(SpawnedFrom(kSplashFile), before + 2);
}

// A scripted item with a half-unit sphere at `at`, in the list the punch searches (0x800).
ShapeItem* AddPunchVictimAt(const KWVector& at)
{
    auto* victim = new ShapeItem;
    victim->SetHandler(new XItemHandler_Script);
    victim->m_Position = at;
    victim->records[0x10000010] = {ShapeItem::Sphere(at, 0.5f)};
    g_GameItemEnv.AddItemLast(victim, 0);
    SetItemListMask(victim, 0x800);
    return victim;
}

// Once the punch's attack has started (move flag 0x20), an item that the attack touches
// becomes the punch target and a spark shows at the blow; before it, or with nothing in
// reach, nothing happens.
TEST_F(PlayerCombatTest, APunchThatTouchesAnItemTargetsItAndSparks)
{
    ASSERT_TRUE(Frame());
    KWLocatorRecord marker{};
    ASSERT_NE(m_Item->GetLocator(GameDataSet::kPlayerPunchMarker, &marker, 0, nullptr), 0u);
    const auto models = [] {
        std::vector<const KWItem*> found;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
            const KWItem* item = KWItem::FromListNode(node);
            if (item->m_GeoRef.m_pFile && item->m_GeoRef.m_pFile->m_Code == kSplashFile) found.push_back(item);
        }
        return found;
    };
    const std::vector<const KWItem*> before = models();
    m_Player->m_MoveState = 27;
    m_Player->m_AttackTest.Begin(GameDataSet::kPlayerPunchMarker, 8.0f, m_Item, nullptr, 0);
    // Nothing in reach.
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ATTACK_STARTED;
    EXPECT_TRUE(m_Player->CheckPunchImpact());
    EXPECT_EQ(m_Player->m_pPunchTarget, nullptr);
    EXPECT_EQ(models(), before);
    // An item at the reach marker.
    ShapeItem* victim = AddPunchVictimAt(marker.m_Position);
    m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_ATTACK_STARTED;
    m_Player->UpdatePunch();
    EXPECT_EQ(m_Player->m_pPunchTarget, nullptr);  // the attack has not started
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ATTACK_STARTED;
    m_Player->UpdatePunch();
    EXPECT_EQ(m_Player->m_pPunchTarget, victim);
    const std::vector<const KWItem*> after = models();
    ASSERT_EQ(after.size(), before.size() + 1);
    const KWItem* spark = *std::find_if(after.begin(), after.end(), [&](const KWItem* item) {
        return std::find(before.begin(), before.end(), item) == before.end();
    });
    EXPECT_EQ(spark->m_GeoRef.m_Code, kPunchSpark);
    EXPECT_NEAR(spark->m_Position.x, marker.m_Position.x, 1e-4f);
    EXPECT_NEAR(spark->m_Position.y, marker.m_Position.y, 1e-4f);
    EXPECT_NEAR(spark->m_Position.z, marker.m_Position.z, 1e-4f);
}

// The punch's impact asks the map first: a blow on a map wall strikes, leaves its decal
// where the ray meets the wall and ends the impact there, before any item is touched.
TEST_F(PlayerCombatWallTest, APunchOnAMapWallStrikesAndLeavesItsDecalThere)
{
    ASSERT_NE(m_Wall, nullptr);
    ASSERT_TRUE(Frame());
    KWLocatorRecord marker{};
    ASSERT_NE(m_Item->GetLocator(GameDataSet::kPlayerPunchMarker, &marker, 0, nullptr), 0u);
    m_Player->m_MoveState = 27;
    m_Player->m_AttackTest.Begin(GameDataSet::kPlayerPunchMarker, 8.0f, m_Item, nullptr, 0);
    const int before = SpawnedFrom(kSplashFile);
    // No wall, no item: nothing struck.
    EXPECT_TRUE(m_Player->CheckPunchImpact());
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_PUNCH_STRUCK);
    EXPECT_EQ(SpawnedFrom(kSplashFile), before);
    // The wall raised, an item in the blow's reach behind it.
    m_Wall->raised = true;
    AddPunchVictimAt(marker.m_Position);
    EXPECT_TRUE(m_Player->CheckPunchImpact());
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_PUNCH_STRUCK);
    EXPECT_EQ(m_Player->m_pPunchTarget, nullptr);  // the wall stopped the blow
    ASSERT_EQ(SpawnedFrom(kSplashFile), before + 1);
    const KWItem* decal = LastSpawnedFrom(kSplashFile);
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->m_GeoRef.m_Code, kPunchDecal);
    // Half way along the level ray toward the marker, reaching 1.1 marker sizes beyond it.
    const float dx = marker.m_Position.x - m_Item->m_Position.x, dz = marker.m_Position.z - m_Item->m_Position.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    ASSERT_GT(length, 0.0f);
    const float half = 0.5f * (length + 1.1f * marker.m_Size[0]) / length;
    EXPECT_NEAR(decal->m_Position.x, m_Item->m_Position.x + dx * half, 1e-3f);
    EXPECT_NEAR(decal->m_Position.y, m_Item->m_Position.y, 1e-3f);
    EXPECT_NEAR(decal->m_Position.z, m_Item->m_Position.z + dz * half, 1e-3f);
}

// ----- Interaction moves -----

TEST_F(PlayerCombatTest, TheInteractionStateSendsItsMessageOnceAndThePadWaitsItsLeaveDelay)
{
    auto* device = static_cast<RecordingTrigger*>(RecordingTrigger::s_Class.Create());
    device->m_pManager = &g_TriggerManager;
    XItem* item = CombatTarget(m_Item->m_Position + KWVector{0.0f, 0.0f, 1.0f, 0.0f}, 32);
    item->SetOwnerTrigger(device);
    m_Player->m_pInteractTarget = item;
    m_Player->m_MoveState = 30;
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateInteraction();
    m_Player->UpdateInteraction();
    ASSERT_EQ(device->messages.size(), 1u);
    EXPECT_EQ(device->messages[0].message, 0x100u);  // off: switched on
    EXPECT_EQ(m_Player->m_AnimFlags[0], 2);
    // A trigger without its manager, or no trigger: nothing is sent, the flag stays.
    device->m_pManager = nullptr;
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateInteraction();
    item->SetOwnerTrigger(nullptr);
    m_Player->UpdateInteraction();
    EXPECT_EQ(device->messages.size(), 1u);
    EXPECT_EQ(m_Player->m_AnimFlags[0], 1);

    // The pad hold ends 20 frames on, once MultiUse is let go.
    m_Player->m_MoveState = 45;
    m_Player->m_LeaveDelay = 20;
    m_Player->m_WaitingWeaponId = 0x48000003;
    int frames = 0;
    while (m_Player->m_MoveState == 45 && frames < 100) {
        m_Player->UpdatePadUse();
        ++frames;
    }
    EXPECT_EQ(frames, 21);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000AEu);
    // The waiting magnet is selected.
    EXPECT_EQ(m_Player->m_CurrentWeaponId, 0x48000003);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, -1);
    delete device;
}

// ----- Head aim -----

TEST_F(PlayerCombatTest, TheHeadTurnsWithinItsLimitsEasedByATenth)
{
    m_Item->m_Rotation.y = 0.0f;
    // The head turns from its marker: the targets are placed around it.
    KWLocatorRecord head{};
    ASSERT_NE(m_Item->GetLocator(GameDataSet::kPlayerHeadMarker, &head, 0, nullptr), 0u);
    const KWVector at = {head.m_Position.x, head.m_Position.y, head.m_Position.z, 1.0f};
    const struct {
        KWVector offset;
        float yaw, pitch;  // the limited angles the head eases toward
    } cases[] = {
        {{20.0f, 0.0f, 0.0f, 0}, 1.2217305f, 0.0f},     // far to the side: 70 degrees
        {{-20.0f, 0.0f, 0.0f, 0}, -1.2217305f, 0.0f},
        {{0.0f, 200.0f, 1.0f, 0}, 0.0f, -1.2217305f},   // straight up: -70
        {{0.0f, -200.0f, 1.0f, 0}, 0.0f, 0.6981317f},   // straight down: +40
    };
    KWItemRender_SkinAnim* skeleton = m_Player->GetAnimAnimator()->m_pSkeleton;
    for (const auto& c : cases) {
        XItem* target = CombatTarget(at + c.offset);
        m_Player->m_pLookTarget = target;
        m_Player->m_HeadYaw = m_Player->m_HeadPitch = 0.0f;
        m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_HEAD_TURN;
        m_Player->UpdateHeadAim(skeleton);
        EXPECT_NEAR(m_Player->m_HeadYaw, 0.1f * c.yaw, 2e-3f) << c.offset.x << "," << c.offset.y;
        EXPECT_NEAR(m_Player->m_HeadPitch, 0.1f * c.pitch, 2e-3f) << c.offset.x << "," << c.offset.y;
        // Without the frame's permission the head eases back toward rest.
        m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_HEAD_TURN;
        m_Player->UpdateHeadAim(skeleton);
        EXPECT_NEAR(m_Player->m_HeadYaw, 0.09f * c.yaw, 2e-3f);
        EXPECT_NEAR(m_Player->m_HeadPitch, 0.09f * c.pitch, 2e-3f);
        target->SetListMask(0);
    }
    // Without a head marker the head turns from 1.8 above the feet: targets one unit ahead
    // and one unit aside or above that point sit 45 degrees off.
    KWItemAnimator_Anim* body = m_Player->GetAnimAnimator();
    body->m_pSkeleton = nullptr;  // the item answers no marker
    ASSERT_EQ(m_Item->GetLocator(GameDataSet::kPlayerHeadMarker, &head, 0, nullptr), 0u);
    const KWVector eye = m_Item->m_Position + KWVector{0.0f, 1.8f, 0.0f, 0.0f};
    const struct {
        KWVector offset;
        float yaw, pitch;
    } fallback[] = {
        {{1.0f, 0.0f, 1.0f, 0}, 0.7853982f, 0.0f},
        {{0.0f, 1.0f, 1.0f, 0}, 0.0f, -0.7853982f},
    };
    for (const auto& c : fallback) {
        XItem* target = CombatTarget(eye + c.offset);
        m_Player->m_pLookTarget = target;
        m_Player->m_HeadYaw = m_Player->m_HeadPitch = 0.0f;
        m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_HEAD_TURN;
        m_Player->UpdateHeadAim(skeleton);
        EXPECT_NEAR(m_Player->m_HeadYaw, 0.1f * c.yaw, 1e-4f) << c.offset.x << "," << c.offset.y;
        EXPECT_NEAR(m_Player->m_HeadPitch, 0.1f * c.pitch, 1e-4f) << c.offset.x << "," << c.offset.y;
        target->SetListMask(0);
    }
    body->m_pSkeleton = skeleton;
    // A look target gone from the item environment is dropped.
    XItem stray;
    m_Player->m_pLookTarget = &stray;
    m_Player->UpdateHeadAim(skeleton);
    EXPECT_EQ(m_Player->m_pLookTarget, nullptr);
}

// The weapon arm turns toward the aim target from 1.8 above the feet, within -30..+70
// degrees of yaw and -70..+40 of pitch, eased by a tenth; only a weapon that uses the
// lock-on target and a frame that lets the arm aim turn it, else it eases back to rest.
TEST_F(PlayerCombatTest, TheArmAimsWithinItsLimitsEasedByATenth)
{
    m_Item->m_Rotation.y = 0.0f;
    const KWVector eye = m_Item->m_Position + KWVector{0.0f, 1.8f, 0.0f, 0.0f};
    KWItemRender_SkinAnim* skeleton = m_Player->GetAnimAnimator()->m_pSkeleton;
    m_Player->m_pWeapon = static_cast<XWeapon*>(XWeapon::s_Class.Create());
    m_Player->m_pWeapon->m_Slot = 1;
    const struct {
        KWVector offset;
        float yaw, pitch;  // the limited angles the arm eases toward
    } cases[] = {
        {{0.0f, 0.0f, 5.0f, 0}, 0.0f, 0.0f},              // level, straight ahead
        {{5.0f, 0.0f, 5.0f, 0}, 0.7853982f, 0.0f},        // 45 degrees to the side
        {{20.0f, 0.0f, 0.0f, 0}, 1.2217305f, 0.0f},       // 90 degrees: +70
        {{-20.0f, 0.0f, 1.0f, 0}, -0.5235988f, 0.0f},     // the other side: -30
        {{0.0f, 5.0f, 5.0f, 0}, 0.0f, -0.7853982f},       // 45 degrees up
        {{0.0f, -200.0f, 1.0f, 0}, 0.0f, 0.6981317f},     // straight down: +40
    };
    for (const auto& c : cases) {
        XItem* target = CombatTarget(eye + c.offset);
        for (const uint32_t slotFlags : {0u, uint32_t(XWeaponSlotTable::SLOT_LOCK_ON)}) {
            for (const bool armAim : {false, true}) {
                const bool turns = slotFlags != 0 && armAim;
                m_Player->m_pWeapon->m_SlotFlags = slotFlags;
                if (armAim)
                    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_ARM_AIM;
                else
                    m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_ARM_AIM;
                m_Player->m_pAimTarget = target;
                m_Player->m_ArmYaw = m_Player->m_ArmPitch = 0.5f;
                m_Player->UpdateArmAim(skeleton);
                const float yaw = turns ? c.yaw : 0.0f, pitch = turns ? c.pitch : 0.0f;
                EXPECT_NEAR(m_Player->m_ArmYaw, 0.5f + (yaw - 0.5f) * 0.1f, 1e-4f)
                    << c.offset.x << "," << c.offset.y << " " << slotFlags << armAim;
                EXPECT_NEAR(m_Player->m_ArmPitch, 0.5f + (pitch - 0.5f) * 0.1f, 1e-4f)
                    << c.offset.x << "," << c.offset.y << " " << slotFlags << armAim;
            }
        }
        target->SetListMask(0);
    }
    // An aim target gone from the item environment is dropped.
    XItem stray;
    m_Player->m_pAimTarget = &stray;
    m_Player->UpdateArmAim(skeleton);
    EXPECT_EQ(m_Player->m_pAimTarget, nullptr);
    // Without a weapon the arm is left as it is.
    m_Player->UnequipWeapon();
    m_Player->m_ArmYaw = 0.5f;
    m_Player->UpdateArmAim(skeleton);
    EXPECT_EQ(m_Player->m_ArmYaw, 0.5f);
}

// The skeleton's notification hands the evaluated skeleton to the effect list after the
// head's turn: a bone scale blend of the list scales its bone.
TEST_F(PlayerCombatTest, TheBoneCallbackHandsTheSkeletonToTheEffects)
{
    KWItemRender_SkinAnim* skeleton = m_Player->GetAnimAnimator()->m_pSkeleton;
    ASSERT_EQ(skeleton->m_Word, &XItemHandler_Player::PlayerBoneCallback);
    KWSkinBone* bone = skeleton->FindBone(GameDataSet::kPlayerHandMarker, 0);
    ASSERT_NE(bone, nullptr);
    skeleton->m_pMatrices[bone->m_Index] = KWMatrix::Identity();
    skeleton->m_EvaluatedBones.Set(bone->m_Index);
    const int32_t bones[] = {int32_t(GameDataSet::kPlayerHandMarker)};
    ASSERT_NE(m_Player->m_Effects.CreateBoneScaleBlend({2, 3, 4, 1}, {2, 3, 4, 1}, bones, 1, 0), nullptr);
    skeleton->m_Word(1, skeleton);
    const KWMatrix& m = skeleton->m_pMatrices[bone->m_Index];
    EXPECT_FLOAT_EQ(m.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], 3.0f);
    EXPECT_FLOAT_EQ(m.m[2][2], 4.0f);
    m_Player->m_Effects.RemoveAll(true);
}

// ----- Interaction icon -----

TEST_F(PlayerCombatTest, TheIconFadesToHalfByTwentiethsOutForAnotherKindAndGoesAtOnceWhileBlocked)
{
    // The ammunition point's icon.
    KWItemAnimator* icon = StandInIcon(0x020000AB, 9);
    ASSERT_NE(icon, nullptr);
    m_Player->m_IconFade = 0.0f;
    for (int frame = 1; frame <= 12; ++frame) {
        m_Player->DisplayInteractAwarnessIcon();
        EXPECT_NEAR(m_Player->m_IconFade, std::min(0.05f * float(frame), 0.5f), 1e-5f) << frame;
    }
    EXPECT_EQ(icon->m_RenderState.colour[3], m_Player->m_IconFade);
    // Another kind: the old icon fades out first and goes at 0.
    m_Player->m_InteractKind = 3;
    int frames = 0;
    while (m_Player->m_pInteractIcon && frames < 30) {
        m_Player->DisplayInteractAwarnessIcon();
        ++frames;
    }
    EXPECT_EQ(frames, 10);
    EXPECT_TRUE(icon->m_Flags & KWPlacementItem::FLAG_REMOVE);

    // While control is blocked the icon goes at once.
    KWItemAnimator* second = CreateItemAnimator(m_File, GameDataSet::kPlayerHandModel);
    m_Item->AddAnimator(second);
    m_Player->m_pInteractIcon = second;
    m_Player->m_IconEntity = 0x02000026;
    m_Player->m_IconFade = 0.5f;
    m_CombatApp.PushMode(15);
    m_Player->DisplayInteractAwarnessIcon();
    EXPECT_EQ(m_Player->m_pInteractIcon, nullptr);
    EXPECT_TRUE(second->m_Flags & KWPlacementItem::FLAG_REMOVE);
    m_CombatApp.PopMode(15, true);

    // By state: the gliding, floating, rail, hook and fan states fade a fully shown icon
    // out; dying, or remote control while the watch-bot is in mode 1 or 2, takes it at once.
    XItem* bot = static_cast<XItem*>(XItem::Create());
    auto* botHandler = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::Create());
    bot->SetHandler(botHandler);
    g_GameItemEnv.AddItemLast(bot, 0);
    m_Player->m_pWatchBotItem = bot;
    enum Seen { kShown, kFading, kGone };
    const struct {
        uint8_t state;
        int32_t botMode;
        Seen seen;
    } states[] = {
        {2, 1, kShown},   {13, 1, kShown},  {14, 1, kFading}, {19, 1, kFading}, {20, 1, kFading},
        {31, 1, kShown},  {32, 1, kFading}, {35, 1, kFading}, {38, 1, kFading}, {39, 1, kShown},
        {51, 1, kFading}, {52, 1, kFading}, {60, 1, kFading}, {29, 1, kGone},   {62, 1, kGone},
        {42, 1, kGone},   {53, 2, kGone},   {42, 3, kShown},  {53, 0, kShown},
    };
    for (const auto& c : states) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " bot mode " << c.botMode);
        KWItemAnimator* shown = StandInIcon(0x020000AB, 9);
        ASSERT_NE(shown, nullptr);
        m_Player->m_IconFade = 0.5f;
        m_Player->m_MoveState = c.state;
        botHandler->m_Mode = c.botMode;
        m_Player->DisplayInteractAwarnessIcon();
        EXPECT_EQ(m_Player->m_pInteractIcon == nullptr, c.seen == kGone);
        if (c.seen != kGone) {
            EXPECT_NEAR(m_Player->m_IconFade, c.seen == kFading ? 0.45f : 0.5f, 1e-6f);
        }
        if (m_Player->m_pInteractIcon) shown->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    }
    m_Player->m_MoveState = 2;
    m_Player->m_pInteractIcon = nullptr;
    m_Player->m_pWatchBotItem = nullptr;
}

// The icon faces the camera: it is tilted by the camera's pitch and turned by the camera's
// yaw less the player's heading (the player's item carries it), and stands half a unit
// above the head marker: in the item's frame, so that away from the world's origin and
// turned it still floats over the head.
TEST_F(PlayerCombatTest, TheIconFacesTheCameraAboveTheHead)
{
    m_Item->m_Position = {6.0f, 1.0f, -4.0f, 1.0f};
    ASSERT_TRUE(Frame());  // the stand animation poses the skeleton: the head at its height
    // The talk icon.
    KWItemAnimator* icon = StandInIcon(0x02000025, 2);
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(g_CameraHandler, m_Camera);
    struct Case {
        float cameraPitch, cameraYaw, heading;
        float pitch, yaw;
    };
    const Case cases[] = {
        {0.4f, 1.0f, 0.3f, 0.4f, 0.7f}, {-0.25f, -0.5f, 1.0f, -0.25f, -1.5f}, {0.0f, 2.0f, 2.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        m_Camera->m_Pitch = c.cameraPitch;
        m_Camera->m_Yaw = c.cameraYaw;
        m_Item->m_Rotation.y = c.heading;
        m_Player->DisplayInteractAwarnessIcon();
        ASSERT_EQ(m_Player->m_pInteractIcon, icon);
        EXPECT_NEAR(icon->m_Rotation.x, c.pitch, 1e-6f) << c.cameraPitch;
        EXPECT_NEAR(icon->m_Rotation.y, c.yaw, 1e-6f) << c.cameraYaw;
        EXPECT_EQ(icon->m_Rotation.z, 0.0f);
        EXPECT_EQ(icon->m_Rotation.w, 0.0f);
    }
    // Without a camera the icon is neither tilted nor turned by one: only the player's
    // heading is taken off.
    g_CameraHandler = nullptr;
    m_Item->m_Rotation.y = 0.5f;
    m_Player->DisplayInteractAwarnessIcon();
    g_CameraHandler = m_Camera;
    EXPECT_EQ(icon->m_Rotation.x, 0.0f);
    EXPECT_NEAR(icon->m_Rotation.y, -0.5f, 1e-6f);
    EXPECT_NEAR(icon->m_Position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(icon->m_Position.y, GameDataSet::kPlayerHeadHeight + 0.5f, 1e-5f);
    EXPECT_NEAR(icon->m_Position.z, 0.0f, 1e-5f);
    // The icon bobs: the bob angle b grows by 0.1 a frame, wrapped past a full turn, and
    // the scale is (1 + (sin b + 1) x 0.1, 1 + (cos b + 1) x 0.1, 1, 1).
    const struct {
        float bob, x, y, next;
    } bobs[] = {{0.0f, 1.1099833f, 1.1995004f, 0.1f},
                {1.5f, 1.1999574f, 1.0970800f, 1.6f},
                {6.25f, 1.1066765f, 1.1997769f, 0.0668147f}};
    for (const auto& b : bobs) {
        XItemHandler_Player::s_IconBob = b.bob;
        m_Player->DisplayInteractAwarnessIcon();
        EXPECT_NEAR(XItemHandler_Player::s_IconBob, b.next, 1e-5f) << b.bob;
        EXPECT_NEAR(icon->m_Scale.x, b.x, 1e-5f) << b.bob;
        EXPECT_NEAR(icon->m_Scale.y, b.y, 1e-5f) << b.bob;
        EXPECT_EQ(icon->m_Scale.z, 1.0f);
        EXPECT_EQ(icon->m_Scale.w, 1.0f);
    }
}

// MultiUse at a device starts the walk to it; without the press, or with the
// interaction already under way (30), nothing starts.
TEST_F(PlayerCombatTest, UsingADeviceStartsTheWalkUnlessAnInteractionIsUnderWay)
{
    auto [device, item] = SwitchOneUnitAhead();
    m_Item->m_Rotation.y = 0.0f;
    struct UseCase {
        uint8_t state;
        bool press;
        uint8_t after;
    } const uses[] = {{2, false, 2}, {30, true, 30}, {2, true, 31}};
    for (const UseCase& c : uses) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " press " << c.press);
        m_Player->m_pInteractTarget = item;
        m_Player->m_MoveState = c.state;
        m_Player->m_StepCounter = 0;
        if (c.press)
            m_Controls->pressed = {kActionMultiUse};
        else
            m_Controls->pressed.clear();
        m_Player->UpdateInteractionInput();
        EXPECT_EQ(m_Player->m_MoveState, c.after);
        EXPECT_EQ(m_Player->m_StepCounter, c.after == 31 ? 20 : 0);
    }
    m_Controls->pressed.clear();
    item->SetOwnerTrigger(nullptr);
    delete device;
}

TEST_F(PlayerCombatTest, AWalkOfOneUnitTakesTwentyFramesTurningAtMostTenDegreesAStep)
{
    auto [device, item] = SwitchOneUnitAhead();
    m_Item->m_Rotation.y = 1.0f;
    m_Player->m_pInteractTarget = item;
    // A device without a marker on the player (a pressure pad): refused, nothing changes.
    device->m_ClassRow = kRowPressurePad;
    m_Player->m_MoveState = 2;
    EXPECT_FALSE(m_Player->StartInteraction());
    EXPECT_EQ(m_Player->m_MoveState, 2);
    device->m_ClassRow = kRowSwitch;
    // A switch works only from the front: from behind it is refused, nothing changes.
    item->m_Rotation.y = kCombatPi;
    EXPECT_FALSE(m_Player->StartInteraction());
    EXPECT_EQ(m_Player->m_MoveState, 2);
    item->m_Rotation.y = 0.0f;
    // From the front: the last approach's from-behind flag and facing are cleared.
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_FROM_BEHIND;
    m_Player->m_InteractFacing = kCombatPi;
    ASSERT_TRUE(m_Player->StartInteraction());
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_FROM_BEHIND);
    EXPECT_EQ(m_Player->m_InteractFacing, 0.0f);
    EXPECT_EQ(m_Player->m_MoveState, 31);
    EXPECT_EQ(m_Player->m_StepCounter, 20);
    int frames = 0;
    float heading = m_Item->m_Rotation.y;
    while (m_Player->m_MoveState == 31 && frames < 100) {
        m_Player->UpdateInteraction();
        EXPECT_LE(std::fabs(m_Item->m_Rotation.y - heading), 0.17453292f + 1e-6f);
        heading = m_Item->m_Rotation.y;
        ++frames;
    }
    EXPECT_EQ(frames, 21);  // twenty steps, then the arrival
    EXPECT_EQ(m_Player->m_MoveState, 30);
    EXPECT_NEAR(m_Item->m_Rotation.y, 0.0f, 1e-4f);
    EXPECT_NEAR(m_Item->m_Position.z, item->m_Position.z, 1e-4f);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000068u);
    // The arrival places the interaction marker on the goal, wherever the walk ended.
    const KWVector arrived = m_Item->m_Position;
    m_Item->m_Position = arrived + KWVector{0.3f, 0.0f, -0.2f, 0.0f};
    m_Item->m_WorldValid = 0;
    // The matrix of the place the walk ended at, current and valid.
    const KWMatrix root = KWMatrix::Identity();
    uint32_t matrixFlags = 0;
    m_Item->GetWorldMatrix(&root, &matrixFlags);
    ASSERT_EQ(m_Item->m_WorldValid, 1);
    m_Player->m_MoveState = 31;
    m_Player->UpdateInteraction();
    EXPECT_EQ(m_Player->m_MoveState, 30);
    EXPECT_NEAR(m_Item->m_Position.x, arrived.x, 1e-4f);
    EXPECT_NEAR(m_Item->m_Position.z, arrived.z, 1e-4f);
    EXPECT_EQ(m_Item->m_WorldValid, 0);  // moved: its matrix is stale

    // A lever seen from the front, though at an angle (0.5 along its facing): worked from
    // the front.
    device->m_ClassRow = kRowLever;
    item->m_Rotation.y = 1.0471976f;
    m_Item->m_Position = item->m_Position - KWVector{0.0f, 0.0f, 1.0f, 0.0f};
    m_Player->m_MoveState = 2;
    ASSERT_TRUE(m_Player->StartInteraction());
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_FROM_BEHIND);
    EXPECT_EQ(m_Player->m_InteractFacing, 0.0f);

    // A lever from behind: refused with option 0x2, otherwise worked facing back.
    device->m_ClassRow = kRowLever;
    item->m_Rotation.y = kCombatPi;
    m_Item->m_Position = item->m_Position - KWVector{0.0f, 0.0f, 1.0f, 0.0f};
    for (uint32_t options : {0x2u, 0u}) {
        device->m_Parameters[1] = options;
        m_Player->m_MoveState = 2;
        EXPECT_EQ(m_Player->StartInteraction(), options == 0) << options;
    }
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_FROM_BEHIND);
    EXPECT_FLOAT_EQ(m_Player->m_InteractFacing, kCombatPi);
    // Arriving at the lever: pull it on (0x09000069) when it is off and worked from the
    // front, or on and from behind; push it off (0x0900006A) otherwise.
    struct LeverCase {
        uint8_t on;
        bool behind;
        HashCode anim;
    } const levers[] = {{0, false, 0x09000069}, {1, true, 0x09000069}, {1, false, 0x0900006A}, {0, true, 0x0900006A}};
    for (const LeverCase& c : levers) {
        device->m_On = c.on;
        if (c.behind)
            m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_FROM_BEHIND;
        else
            m_Player->m_MoveFlags &= ~XItemHandler_Player::MOVE_FROM_BEHIND;
        m_Player->m_MoveState = 31;
        m_Player->m_StepCounter = 0;
        m_Player->UpdateInteraction();
        EXPECT_EQ(m_Player->m_NextAnim, c.anim) << int(c.on) << " " << c.behind;
    }
    // Arriving at an activation pad (device kind 5): the pad use starts (44) with bare
    // hands, the held weapon waiting, and a leave delay of 20 frames.
    m_Player->m_InteractDeviceKind = 5;
    m_Player->m_MoveState = 31;
    m_Player->m_StepCounter = 0;
    m_Player->m_LeaveDelay = 0;
    m_Player->UpdateInteraction();
    EXPECT_EQ(m_Player->m_MoveState, 44);
    EXPECT_EQ(m_Player->m_LeaveDelay, 20);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000ACu);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, m_Player->m_CurrentWeaponId);

    // Side-on to a lever (its facing across the line to it) the player is not behind it:
    // a lever that refuses work from behind takes it, from the front.
    device->m_ClassRow = kRowLever;
    device->m_Parameters[1] = 0x2;
    item->m_Rotation.y = 0.0f;
    m_Item->m_Position = item->m_Position + KWVector{1.0f, 0.0f, 0.0f, 0.0f};
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_FROM_BEHIND;
    m_Player->m_MoveState = 2;
    EXPECT_TRUE(m_Player->StartInteraction());
    EXPECT_FALSE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_FROM_BEHIND);
    EXPECT_EQ(m_Player->m_InteractFacing, 0.0f);
    device->m_Parameters[1] = 0;

    // A device standing higher than the player: the walk stays on the player's level.
    device->m_ClassRow = kRowSwitch;
    item->m_Rotation.y = 0.0f;
    m_Item->m_Rotation.y = 0.0f;
    item->m_Position = m_Item->m_Position + KWVector{0.0f, 0.4f, 1.0f, 0.0f};
    m_Player->m_MoveState = 2;
    ASSERT_TRUE(m_Player->StartInteraction());
    EXPECT_EQ(m_Player->m_InteractionStep.y, 0.0f);
    EXPECT_EQ(m_Player->m_InteractionStep.w, 0.0f);
    const KWVector before = m_Item->m_Position;
    m_Player->UpdateInteraction();
    EXPECT_EQ(m_Item->m_Position.y, before.y);
    EXPECT_EQ(m_Item->m_Position.w, before.w);
    EXPECT_GT(m_Item->m_Position.z, before.z);
    item->SetOwnerTrigger(nullptr);
    delete device;
}
