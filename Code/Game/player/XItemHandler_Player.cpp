#include "Code/Game/player/XItemHandler_Player.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudShop.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XItemPhysics_PickupAttract.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

XItemHandler_Player* g_PlayerHandler = nullptr;

const KWClassRecord XItemHandler_Player::s_Class = {&XItemHandler_Character::s_Class, "XItemHandler_Player",
                                                    int32_t(sizeof(XItemHandler_Player)), &XItemHandler_Player::Create,
                                                    nullptr};

namespace {

constexpr HashCode kNone = 0xFFFFFFFFu;

// Events the player answers.
enum : HashCode {
    kEventAnimEnd = 0x16000001,
    kEventRequestAnim = 0x16000004,
    kEventLanded = 0x16000006,
    kEventAnimFlag = 0x16000007,
    kEventAttack = 0x1600000A,
    kEventWeapon = 0x1600001E,
    kEventWeapon2 = 0x1600001F,
    kEventEffect = 0x16000021,
    kEventEffect2 = 0x16000022,
    kEventItemEffect = 0x16000023,
    kEventPunchFollowUp = 0x16000028,
    kEventFootEffect = 0x16000035,
    kEventRemoveEffect = 0x1600003F,
};

// Animations the move-state rules request.
constexpr HashCode kFanFloatAnim = 0x0900001C;
constexpr HashCode kLedgeHangAnim = 0x09000020, kLedgeHangAnimB = 0x0900005A;
constexpr HashCode kRailRideAnim = 0x0900006D;
constexpr HashCode kHookHangAnim = 0x09000079;
constexpr HashCode kPadHoldAnim = 0x090000AD;
constexpr HashCode kWatchBotControlAnim = 0x0900009F;
constexpr HashCode kFallAnim = 0x0900000E;
constexpr HashCode kGlideLostAnim = 0x09000074;
// The return animation that means "fall".
constexpr int32_t kReturnFall = 32;
// The follow camera's mode and the presets the player switches between.
constexpr int32_t kFollowMode = 1, kNormalPreset = 1, kThrowPreset = 20;
// Whether the top of the game-mode stack is one of the modes.
bool IsTop(int32_t top, std::initializer_list<int32_t> modes)
{
    return std::find(modes.begin(), modes.end(), top) != modes.end();
}

XItemPhysics* GamePhysicsOf(const XItem* item)
{
    KWItemPhysics* p = item ? item->m_pPhysics : nullptr;
    return p && IsGamePhysics(p) ? static_cast<XItemPhysics*>(p) : nullptr;
}

uint8_t ControlMode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_HealthBarStyle : 0;
}

}  // namespace

void* XItemHandler_Player::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Player));
    return mem ? new (mem) XItemHandler_Player() : nullptr;
}

XItemHandler_Player::XItemHandler_Player()
{
    m_Pickups.m_pOwner = this;
    if (auto* app = dynamic_cast<XGameApp*>(g_App)) {
        m_Pickups.SetDefinitions(app->GetPickupDefinitions());
        m_Upgrades.SetDefinitions(app->GetUpgradeDefinitions());
        m_Missions.SetDefinitions(app->GetMissionDefinitions());
        m_Pickups.m_pKeepScrap = app->GetDeveloperToggle(XGameApp::kToggleKeepScrap);
    }
    SetEnergy(100.0f);
}

XItemHandler_Player::~XItemHandler_Player()
{
    // The item may be in its own destruction (it deletes its handler): compared by address.
    const void* item = m_pOwner;
    if ((item && static_cast<const void*>(g_PlayerItem) == item) || g_PlayerHandler == this) {
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
    }
    if (XItem* bot = g_GameItemEnv.ValidateItem(m_pWatchBotItem)) bot->Kill();
    m_pWatchBotItem = nullptr;
    delete m_pRailController;
    m_pRailController = nullptr;
    // The item deletes its animators before its handler: the weapon forgets its models
    // (already gone) and is deleted without Unequip.
    if (XWeapon* weapon = m_pWeapon) {
        m_pWeapon = nullptr;
        weapon->ForgetModels();
        weapon->m_pOwner = nullptr;
        delete weapon;
    }
    // The tables (missions, upgrades, pickups) and the character part go with the members.
}

// ----- Life cycle -----

bool XItemHandler_Player::SetUp()
{
    XItem* item = GetItem();
    if (!GetAnimAnimator()) XItemHandler_Character::SetUp();
    m_MoveState = STATE_STAND;
    if (item) {
        item->m_RenderState.texture = Platform::ToAddr32(&m_LightSet);
        item->m_RenderState.flags |= RENDER_LIGHT_SET;
    }
    m_Health = m_MaxHealth;
    m_pUpdraftFan = nullptr;
    m_pGrabbedItem = nullptr;
    m_KnockBackHeading = 0.0f;
    m_IceMomentum = {0, 0, 0, 0};
    m_AirTime = 0.0f;
    if (KWItemAnimator_Anim* anim = GetAnimAnimator(); anim && anim->m_pSkeleton)
        anim->m_pSkeleton->m_Word = &XItemHandler_Player::PlayerBoneCallback;
    // The reference goes without unequipping: the next frame equips slot 0.
    m_pWeapon = nullptr;
    if (XGameApp* app = XGameApp::Get()) app->SetHealthBarStyle(m_Young ? 5 : 0);
    if (!m_pRailController) {
        m_pRailController = static_cast<XPathController*>(XPathController::s_Class.Create());
        if (m_pRailController) {
            m_pRailController->Reset();
            m_pRailController->m_pItem = item;
        }
    }
    if (!m_Effects.m_pOwner) m_Effects.SetOwner(item);
    m_HandlerFlags |= FLAG_TRACK_LOCATION;
    return true;
}

void XItemHandler_Player::OnSkinChanged(uint32_t word)
{
    (void)word;
    const uint8_t mode = ControlMode();
    if (mode != 2 && mode != 3 && mode != 4 && mode != 6) CreateWatchBot();
    RebindSkin();
    XItem* item = GetItem();
    if (item) {
        m_FollowSmoother.SetAnchor(5.0f, 0.97f, item->m_Position);
        m_FollowSmoother.Reset(0.004f, 0.97f, item->m_Position);
    }
    EquipWeaponSlot(0);
    CreateHandModel();
    if (XItemPhysics* physics = GamePhysicsOf(item)) {
        physics->m_MaxFallSpeed = 15.0f;
        physics->m_StepLimit = 0.7f;
        physics->m_GameFlags |= XItemPhysics::GAME_SWEEP | XItemPhysics::GAME_LIMIT_FALL;
        physics->m_Gravity = kGravity;
    }
}

bool XItemHandler_Player::Update()
{
    if (m_StaggerCooldown > 0) --m_StaggerCooldown;
    if (XItem* item = GetItem()) item->UpdateLocation(item->m_Position);
    m_Effects.Update();
    UpdateSounds();
    SetFadeIfEnabled(IsHiddenFromView() ? 0.0f : 1.0f);
    const bool result = UpdateActive();
    if (m_pHandModel) UpdateHandModel();
    m_MoveFlags &= ~MOVE_JUMP_REFUSED;
    return result;
}

bool XItemHandler_Player::UpdateActive()
{
    XItem* item = GetItem();
    if (!item) return false;
    // The weapon: equipped when missing, else fed the fire control; the aim view's arm
    // fires on its own, so while it is on the weapon runs without input.
    if (!m_pWeapon) {
        EquipWeaponSlot(0);
    } else if (!m_AimView) {
        UpdateWeaponInput();
    } else {
        m_pWeapon->m_InputBits = 0;
        m_pWeapon->Update();
    }
    if (m_FrameToggle) ProbeGroundSurface();
    m_FrameToggle ^= 1;
    UpdateLighting(1, true);
    DisplayInteractAwarnessIcon();
    if (IsControlBlocked()) {
        m_MoveFlags |= MOVE_FRAME_MARKER;
        UpdateBlocked();
        return true;
    }
    ApplyAnimationRequest();
    // Every frame before the states; a state that needs another gravity sets it again.
    XItemPhysics* physics = GamePhysicsOf(item);
    if (physics) physics->m_Gravity = kGravity;
    if (m_MoveState == STATE_DYING || m_MoveState == STATE_DYING_AFTER_HIT) {
        m_MoveFlags = (m_MoveFlags & ~MOVE_HAND_POSE) | MOVE_FRAME_MARKER;
        UpdateDeath();
        return true;
    }
    if (KWItemAnimator_Anim* anim = GetAnimAnimator()) anim->m_Speed = 1.0f;
    if (m_AimView) {
        UpdateAimView();
        return true;
    }
    UpdateTargeting();
    if (!physics) return false;

    if (!(physics->m_Flags2 & XItemPhysics::CONTACT_GROUND)) {
        m_AirTime = std::min(m_AirTime + g_FrameRate.frameFactor, 10.0f);
    } else {
        const bool belowFirstHit =
            (m_ShadowQuery.m_ResultFlags & 0x01) && item->m_Position.y < m_ShadowQuery.m_Results[0].m_Height - 0.001f;
        if (!belowFirstHit) m_AirTime = 0.0f;
        m_MoveFlags &= ~MOVE_HARD_LANDING;
    }
    if (!ReadMoveStick()) return false;
    if (!UpdateEnergyRegeneration() && m_InvulnerabilityTimer < 0.001f && m_MoveState != STATE_DYING)
        UpdateParticleFade();
    UpdateInvulnerability();
    UpdateConfusion();
    UpdateDazedTimer();
    if (m_ShadowQuery.m_ResultFlags & 0x02) CheckDrowning();
    TryShrink();
    if (m_MoveState == 42 || m_MoveState == 53) {
        m_HandlerFlags |= FLAG_FADE_WHEN_BLOCKING;
        UpdateWatchBotControl();
        return true;
    }
    m_HandlerFlags &= ~FLAG_FADE_WHEN_BLOCKING;

    m_MoveFlags &= ~(MOVE_HEAD_TURN | MOVE_ARM_AIM | MOVE_GADGET_STEP | MOVE_INTERACTION_STEP);
    m_MoveFlags |= MOVE_FRAME_MARKER;
    if (m_SlideChainTimer < 100) ++m_SlideChainTimer;
    if (m_SlideChainTimer >= 100) m_SlideChainCount = 0;
    if (item->m_Scale.x < 0.999f) m_MoveState = STATE_SHRINKING;

    const bool rootMotion = RunStateHandler();

    if (m_MoveFlags & MOVE_GADGET_STEP) UpdateGadgets();
    if ((m_MoveFlags & MOVE_FRAME_MARKER) || HoldsSlotWeapon()) m_MoveFlags &= ~MOVE_HAND_POSE;
    if (m_MoveFlags & MOVE_INTERACTION_STEP) UpdateInteractionInput();
    if (m_MoveState < 39 || m_MoveState > 41) {
        if (XItem* path = g_GameItemEnv.ValidateItem(m_pAimPathItem)) path->Kill();
        m_pAimPathItem = nullptr;
    }
    if (!m_Young && (physics->m_SurfaceClass & 1)) {
        // Slippery ground: the ice momentum moves the player, no root motion.
        m_IceMomentum.w = 0.0f;
        physics->AddMoveVector(m_IceMomentum);
        return true;
    }
    if (physics->m_SurfaceClass & 2) OnHarmfulGround();
    if (rootMotion) ApplyRootMotion(0.0f, 1.0f, 1.0f);
    return true;
}

bool XItemHandler_Player::RunStateHandler()
{
    constexpr uint32_t kHead = MOVE_HEAD_TURN, kArm = MOVE_ARM_AIM, kMarker = MOVE_FRAME_MARKER;
    constexpr uint32_t kSteps = MOVE_GADGET_STEP | MOVE_INTERACTION_STEP;
    uint32_t& f = m_MoveFlags;
    switch (m_MoveState) {
    case 2: f = (f & ~kMarker) | kHead | kArm | kSteps; UpdateStanding(); return true;
    case 3: f |= kArm | kSteps; UpdateStanding(); return true;
    case 4: f |= kHead | kArm | kSteps; UpdateRunning(); f &= ~kMarker; return false;
    case 5: case 6: case 9: f |= kHead | kArm; UpdateAirborne(); f &= ~kMarker; return false;
    case 7: case 8: f |= kHead | kArm; UpdateDoubleJump(); f &= ~kMarker; return false;
    case 10: case 11: f |= kHead; UpdateLanding(); f &= ~kMarker; return true;
    case 12: CheckPunchImpact(); UpdateStomp(); return true;
    case 13: UpdateStomp(); return true;
    case 14: f |= kHead; UpdateGlide(); return true;
    case 15: case 16: f &= ~MOVE_PUNCH_STRUCK; CheckPunchImpact(); UpdateSlide(); return true;
    case 17: UpdateSlide(); return true;
    case 19: case 51: case 60: UpdateFanFloat(); return true;
    case 20: case 24: UpdateDropLanding(); return true;
    case 21: f |= kHead; UpdateLedgeGrab(); return true;
    case 22: case 25: case 58: f |= kHead; UpdateLedgeHang(); return true;
    case 23: UpdateLedgeClimb(); return true;
    case 26: case 54: case 61: UpdateStagger(); return true;
    case 27: f = (f & ~kMarker) | kHead | MOVE_HAND_POSE; UpdatePunch(); return false;
    case 28: f |= kHead; UpdateRunning(); return false;
    case 30: UpdateInteraction(); return false;
    case 31: f |= kHead; UpdateInteraction(); return false;
    // The rail catch runs the ride's step once the grab is done; the ride waits for the
    // catch animation's flag.
    case 32:
        f |= kHead;
        if (UpdateLedgeGrab()) UpdateRailRide();
        return true;
    case 33: f |= kHead; UpdateRailRide(); return true;
    case 34: UpdateRailLeave(); return true;
    case 36: SettleHookGrab(); UpdateHookRail(); return false;
    case 37: case 56: f |= kHead; UpdateHookRail(); return false;
    case 38: RideGrabbedItem(); UpdateHookLetGo(); return true;
    case 39: case 40: case 41: DoScramblerThrow(); return false;
    case 43: UpdateKnockDown(); return true;
    case 44: case 45: f &= ~kMarker; UpdatePadUse(); f |= MOVE_HAND_POSE; return true;
    case 46: UpdatePadUse(); f |= MOVE_HAND_POSE; return true;
    case 47: UpdateDeath(); return true;
    case 48: UpdateShrunk(); return true;
    case 49:
        if (XItemPhysics* physics = GamePhysicsOf(GetItem())) {
            const float h = GetItem()->m_Rotation.y;
            physics->m_Velocity = {std::sin(h) * 1.25f, 0.0f, std::cos(h) * 1.25f, 0.0f};
        }
        f |= kHead | kArm;
        UpdateAirborne();
        f &= ~kMarker;
        return false;
    case 52: StartFall(); return true;
    case 55: f |= kHead; UpdateGlide(); return true;
    case 57: UpdateHighFall(); return true;
    // 0, 1, 18, 35, 50, 59 and anything past the table wait for events.
    default: return true;
    }
}

void XItemHandler_Player::UpdateBlocked()
{
    if (g_Hud) g_Hud->m_CrossHairOn = 0;
    if (m_AimView) {
        const XGameView* view = XGameView::GetCurrent();
        if (view && view->m_FadeValue < 0.001f && view->m_FadeMode == XGameView::kFadeOut) LeaveAimView();
    }
    m_DazedTimer = 0;
    switch (m_MoveState) {
    case 5: case 6: case 8: case 9:
        if (m_ShadowQuery.m_ResultFlags & 0x02) CheckDrowning();
        TryShrink();
        CheckLanding();
        return;
    case 14:
        RequestAnimation(kGlideLostAnim);
        StartFall();
        return;
    case 21: case 22: case 23: case 25: StartLedgeDrop(); return;
    case 24:
        m_AnimFlags[0] = 1;
        UpdateDropLanding();
        return;
    case 33: LeaveRail(); return;
    case 34: UpdateRailLeave(); return;
    default: break;
    }
    if (!IsUnderScriptControl() && m_MoveState != STATE_DYING && m_MoveState != STATE_DROWNING &&
        m_MoveState != STATE_DYING_AFTER_HIT) {
        ResetMoveState();
        ApplyAnimationRequest();
    }
    m_pInteractTarget = nullptr;
    m_pLookTarget = nullptr;
    if (ControlMode() == 1) {
        UpdateWatchBotControl();
    } else {
        SelectCameraPreset(kNormalPreset);
        FollowCarrier();
    }
}

void XItemHandler_Player::ResetMoveState()
{
    const HashCode ledgeAnim = (m_MoveFlags & MOVE_LEDGE_TYPE) ? kLedgeHangAnim : kLedgeHangAnimB;
    const HashCode standAnim = m_DazedTimer > 0 ? kDazedAnim : kStandAnim;
    switch (m_MoveState) {
    case 3:
        RequestAnimation(kStandAnim);
        m_MoveState = STATE_STAND;
        return;
    case 5: case 29: case 38: case 43: case 47: case 62: return;
    case 19: case 51: RequestAnimation(kFanFloatAnim); return;
    case 21: case 22: RequestAnimation(ledgeAnim); return;
    case 23:
        RequestAnimation(kStandAnim);
        m_MoveState = STATE_STAND;
        if (XItemPhysics* physics = GamePhysicsOf(GetItem()))
            physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
        return;
    case 25:
        RequestAnimation(ledgeAnim);
        m_MoveState = 22;
        return;
    case 26:
        RequestAnimation(standAnim);
        m_MoveState = STATE_STAND;
        m_StaggerCooldown = 10;
        return;
    case 32: case 33:
        RequestAnimation(kRailRideAnim);
        m_MoveState = 33;
        return;
    case 36: case 37:
        RequestAnimation(kHookHangAnim);
        m_MoveState = 37;
        return;
    case 44:
        RequestAnimation(kPadHoldAnim);
        m_MoveState = 45;
        return;
    case 53:
        RequestAnimation(kWatchBotControlAnim);
        m_MoveState = 42;
        return;
    case 54: case 58: case 60:
        if (m_ReturnAnim == kReturnFall) {
            RequestAnimation(kFallAnim);
            m_MoveState = STATE_STANDING_JUMP;
            if (const XItem* item = GetItem()) m_FallStartHeight = item->m_Position.y;
            m_MoveFlags |= MOVE_DESCENDING;
        } else {
            RequestAnimation(HashCode(m_ReturnAnim));
            m_MoveState = uint8_t(m_ReturnState);
        }
        return;
    default:
        if (g_CameraHandler && g_CameraHandler->GetModePreset(kFollowMode) == kThrowPreset)
            SelectCameraPreset(kNormalPreset);
        RequestAnimation(standAnim);
        m_MoveState = STATE_STAND;
        return;
    }
}

int XItemHandler_Player::PostEvent(uintptr_t record, uintptr_t value)
{
    const XItemHandlerEvent e(reinterpret_cast<const uint8_t*>(record));
    if (!record) return 0;
    switch (e.Id()) {
    case kEventAnimEnd: ResetMoveState(); break;
    case kEventRequestAnim:
        if (e.Arg(0) != kNone && e.Arg(0) != 0) RequestAnimation(e.Arg(0));
        break;
    case kEventLanded:
        m_Effects.MarkKindForRemoval(XEffectList::kSwoosh);
        // Landing out of a knock-back clears the hit-reaction word (the own hit test's
        // sequence number), so the attack that caused it can hit again.
        if (m_MoveState == STATE_STAGGER) m_HitTest.m_Sequence = 0;
        if (m_MoveState >= 21 && m_MoveState <= 25)
            m_MoveState = 22;
        else if (m_MoveState != STATE_KNOCK_DOWN)
            m_MoveState = STATE_STAND;
        break;
    case kEventAnimFlag: m_AnimFlags[0] = uint8_t(e.ArgInt(0)); break;
    case kEventAttack:
        m_MoveFlags |= MOVE_ATTACK_STARTED;
        m_AttackTest.BeginFromRecord(e, GetItem());
        break;
    case kEventWeapon:
    case kEventWeapon2:
        if (m_pWeapon) m_pWeapon->HandleEvent(record, value);
        break;
    case kEventEffect:
    case kEventEffect2: CreateEffect(e.Arg(0), e.Arg(1)); break;
    case kEventItemEffect: AttachItemEffect(e.Arg(0), e.Arg(1), e.Arg(2), int32_t(e.Arg(3))); break;
    case kEventPunchFollowUp:
        if (XGameControls* controls = GetControls();
            controls && 2.0f * e.ArgFloat(0) > controls->m_IdleTimes[kActionPunch]) {
            m_MoveFlags &= ~MOVE_PUNCH_STRUCK;
            RequestAnimation(e.Arg(1));
        }
        break;
    case kEventFootEffect: PlaceFootEffect(e.ArgInt(0)); break;
    case kEventRemoveEffect: RemoveEffect(e.Arg(0)); break;
    default: break;
    }
    (void)value;
    return 0;
}

void XItemHandler_Player::OnZoneChange(int16_t previousCode)
{
    (void)previousCode;
    const XItem* item = GetItem();
    XGameView* view = XGameView::GetCurrent();
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!item || !view || !env) return;
    const int16_t code = item->m_LocationCode;
    if (code == -1) {
        view->m_EffectFlags &= uint8_t(~XGameView::kEffectHeatHaze);
        return;
    }
    KWGeoMap* map = env->GetGeoMap(int8_t(code >> 8));
    if (!map) return;
    const KWGeoMapZoneInfo* room = map->GetZoneInfo(code & 0xFF);
    if (room && ((room->m_Flags32 & 0xFF) & kRoomHeatHaze))
        view->m_EffectFlags |= XGameView::kEffectHeatHaze;
    else
        view->m_EffectFlags &= uint8_t(~XGameView::kEffectHeatHaze);
}

bool XItemHandler_Player::IsControlBlocked()
{
    const XGameApp* app = XGameApp::Get();
    const int32_t top = app ? app->GetTopMode() : -1;
    const uint8_t mode = ControlMode();
    if (mode == 2 || mode == 3 || mode == 4) {
        if (IsTop(top, {1, 2, 3})) return true;
    } else if (app && app->m_CutsceneControl) {
        if (IsTop(top, {1, 2, 3})) return true;
    } else if (IsTop(top, {2, 3})) {
        return true;
    }
    if (IsTop(top, {15, 11})) return true;
    if (g_Hud && g_Hud->IsShopOpen()) {
        if (XHudShop::IsActive() || g_Hud->GetShopScript() == 0x0400006Cu) return true;
    }
    return IsUnderScriptControl();
}

bool XItemHandler_Player::CanOpenInventory() const
{
    switch (m_MoveState) {
    case 19: case 20: case 29: case 39: case 40: case 41: case 47: case 48: case 51: case 60: case 62: return false;
    default: return true;
    }
}

void XItemHandler_Player::ReturnToIdle()
{
    ForceAnimation(kStandAnim);
    m_MoveState = STATE_STAND;
    if (m_pRailEffect) {
        if (IsKindOf(m_pRailEffect, &KWItemAnimator_Particle::s_Class))
            static_cast<KWItemAnimator_Particle*>(m_pRailEffect)->DestroyParticleSystems();
        if (XItem* item = GetItem()) item->RemoveAnimator(m_pRailEffect);
        m_pRailEffect = nullptr;
    }
}

bool XItemHandler_Player::IsRemoteControlling() const { return ControlMode() == 1; }

void XItemHandler_Player::SelectCameraPreset(int32_t preset)
{
    if (g_CameraItem && g_CameraHandler) g_CameraHandler->SelectModePreset(kFollowMode, preset);
}

XGameControls* XItemHandler_Player::GetControls()
{
    XGameApp* app = XGameApp::Get();
    return app ? app->GetInputDevice() : nullptr;
}

// ----- Energy and inventories -----

float XItemHandler_Player::GetMaxEnergy() { return m_Pickups.GetCount(kEnergyExtension) != 0 ? 200.0f : 100.0f; }

void XItemHandler_Player::SetEnergy(float energy)
{
    const float maximum = GetMaxEnergy();
    m_Energy = energy >= maximum ? maximum : (energy <= 0.0f ? 0.0f : energy);
}

XInventoryTable* XItemHandler_Player::GetInventoryTable(HashCode id)
{
    if (id == kNone) return nullptr;
    switch (HashCodeType(id)) {
    case 0x47: return &m_Pickups;
    case 0x48: return &m_Upgrades;
    default: return nullptr;
    }
}

bool XItemHandler_Player::HasItem(HashCode id)
{
    XInventoryTable* table = GetInventoryTable(id);
    return table && table->GetCount(id) > 0;
}

bool XItemHandler_Player::TryCollectPickup(XItemHandler* pickup)
{
    auto* p = IsKindOf(pickup, &XItemHandler_Pickup::s_Class) ? static_cast<XItemHandler_Pickup*>(pickup) : nullptr;
    if (!p) return false;
    XInventoryTable* table = GetInventoryTable(p->m_PickupId);
    if (!table) return false;
    const int32_t result = table->IsCollection(p->m_PickupId) ? table->AddPiece(p->m_PickupId, p->m_Amount)
                                                              : table->Add(p->m_PickupId, p->m_Amount);
    return result == XInventoryTable::kDone || result == XInventoryTable::kMaximumReached;
}

// ----- Hand model -----

void XItemHandler_Player::CreateHandModel()
{
    XItem* item = GetItem();
    if (m_pHandModel || !item) return;
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    KWItemRender_SkinAnim* skeleton = anim ? anim->m_pSkeleton : nullptr;
    KWSkinBone* bone = skeleton ? skeleton->FindBone(kHandMarker, 0) : nullptr;
    KWGeoFile* file = GetGeoFile(kPlayerFile);
    if (!bone || !file) return;
    KWItemAnimator* model = CreateItemAnimator(file, kHandEntity);
    if (!model) return;
    item->AddAnimator(model);
    model->m_TransformFlags = 11;
    model->m_RotationOrder = static_cast<KWEulerOrder>(4);
    model->m_pExternalMatrix = bone->m_pMatrix;
    model->m_WorldValid = 0;
    model->m_RenderState.flags |= RENDER_TRANSLUCENT;
    model->m_RenderState.colour[0] = model->m_RenderState.colour[1] = model->m_RenderState.colour[2] = 1.0f;
    model->m_RenderState.colour[3] = 0.0f;
    m_pHandModel = model;
}

void XItemHandler_Player::UpdateHandModel()
{
    KWItemAnimator* model = m_pHandModel;
    float target = 0.0f;
    if (m_MoveFlags & MOVE_HAND_POSE) {
        target = 1.0f;
        m_AnimSets[1] = kHandStanceAnim;
    }
    float alpha = model->m_RenderState.colour[3];
    alpha = target < alpha ? std::max(alpha - 0.2f, target) : std::min(alpha + 0.1f, target);
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    // At rest the hand's stance goes; a held weapon's stance in the set stays.
    if (alpha == 0.0f && m_AnimSets[1] == kHandStanceAnim) m_AnimSets[1] = kNone;
    model->m_RenderState.colour[0] = model->m_RenderState.colour[1] = model->m_RenderState.colour[2] = 1.0f;
    model->m_RenderState.colour[3] = alpha;
    if (alpha >= 0.001f)
        model->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    else
        model->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    if (alpha < 0.999f)
        model->m_RenderState.flags |= RENDER_TRANSLUCENT;
    else
        model->m_RenderState.flags &= uint16_t(~RENDER_TRANSLUCENT);
}

bool XItemHandler_Player::AttractPickup(XItem* pickup, int32_t word, int32_t pullRange, int32_t kick)
{
    (void)word;
    const float range = std::max(float(pullRange), GetPickupAttractRange());
    KWVector offset{};
    GetPickupAttractOffset(&offset);
    return XItemPhysics_PickupAttract::AttractItem(pickup, GetItem(), range, offset, false, kick != 0);
}

// ===== Ground movement and stick input =====

namespace {

constexpr HashCode kRunAnim = 0x09000003, kDazedRunAnim = 0x090000D6;
constexpr HashCode kIceStartAnim = 0x09000052, kIceSlideAnim = 0x09000053, kIceTurnAnim = 0x09000054;
// The idle fidget sets.
constexpr HashCode kIceFidget = 0x0900004C;
constexpr HashCode kInteractFidgets[2] = {0x090000B8, 0x090000B9};
constexpr HashCode kLongIdles[3] = {0x09000049, 0x0900004A, 0x0900004B};
constexpr HashCode kEnemyNearFidgets[4] = {0x09000041, 0x09000042, 0x09000043, 0x09000044};
constexpr HashCode kEnemyFarFidgets[4] = {0x0900004D, 0x0900004E, 0x0900004F, 0x09000050};
constexpr HashCode kDefaultFidgets[4] = {0x09000045, 0x09000046, 0x09000047, 0x09000048};
// The foot markers; the dust models of steps and landings and the splash on water.
constexpr HashCode kFootMarker = 0x0E000018, kOtherFootMarker = 0x0E00001B;
constexpr HashCode kDustFile = 0x0100005D, kSplashFile = 0x0100004A;
constexpr int32_t kStepDust = 0x04000246, kLandingDust = 0x0400024A, kSplash = 0x040002AA;
// Water whose face material carries this flag splashes.
constexpr uint16_t kSplashMaterial = 0x20;
// Turn limits per frame unit: running (15 degrees), reversing on ice (5), in the air
// (3) and in a high fall (6).
constexpr float kRunTurn = 0.2617994f, kIceReverseTurn = 0.08726646f, kAirTurn = 0.05235988f,
                kHighFallTurn = 0.10471976f;
constexpr float kPi = 3.14159265358979f;
// Items of game item list 1 nearer than 10 units make the player look about.
constexpr int kEnemyList = 1;
constexpr float kEnemyNearSq = 100.0f;

float CameraYaw() { return g_CameraHandler ? g_CameraHandler->m_Yaw : 0.0f; }

// The heading turned by the angle.
void TurnItem(XItem* item, float angle)
{
    KWVector r = item->m_Rotation;
    r.y += angle;
    item->SetRotation(r);
}

KWVector Horizontal(float heading, float length)
{
    return {std::sin(heading) * length, 0.0f, std::cos(heading) * length, 0.0f};
}

}  // namespace

const HashCode XItemHandler_Player::kFootstepSounds[5][3] = {
    {0x1AF003D5, 0x1AF003D6, 0x1AF003D4}, {0x1AF003DB, 0x1AF003DC, 0x1AF003DA}, {0x1AF003DE, 0x1AF003DF, 0x1AF003DD},
    {0x1AF003E1, 0x1AF003E2, 0x1AF003E0}, {0x1AF003D8, 0x1AF003D9, 0x1AF003D7},
};

void XItemHandler_Player::SetLayerBlend(KWItemAnimator_Anim* anim, int layer, float value)
{
    KWItemCtrl* ctrl = anim ? anim->GetLayerController(layer) : nullptr;
    if (ctrl && ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class))
        *static_cast<KWItemCtrl_Anim*>(ctrl)->m_pStepBlend = value;
}

bool XItemHandler_Player::HasBareHands() const { return !m_pWeapon || m_CurrentWeaponId == int32_t(kBareHands); }

bool XItemHandler_Player::HoldsSlotWeapon() const { return m_pWeapon && m_pWeapon->GetSlot() != 0; }

bool XItemHandler_Player::ReadMoveStick()
{
    XGameControls* controls = GetControls();
    if (!controls) return false;
    float side = controls->AxisValue(kActionMoveLeft, kActionMoveRight);
    float forward = -controls->AxisValue(kActionMoveForward, kActionMoveBackward);
    if (m_ConfusionTimer != 0) {
        side = -side;
        forward = -forward;
    }
    // The first frame of a new deflection keeps the heading of the last one.
    if (m_StickMagnitude > 0.001f) m_StickHeading = std::atan2(side, forward) + CameraYaw();
    const float sq = side * side + forward * forward;
    m_StickMagnitude = std::min(sq > 0.0f ? std::sqrt(sq) : 0.0f, 1.0f);
    // The speed rises slowly and falls quickly.
    m_Speed += (m_StickMagnitude - m_Speed) * (m_StickMagnitude > m_Speed ? 0.05f : 0.2f);
    return true;
}

void XItemHandler_Player::PlayMoveAnimation() { RequestAnimation(m_DazedTimer > 0 ? kDazedRunAnim : kRunAnim); }

void XItemHandler_Player::UpdateStanding()
{
    if (m_DazedTimer <= 0) {
        if (UpdateAimView()) return;
        if (!m_Young && UpdateSlipperyGround()) return;
        if (TryStartPunch() || IsDrivingWatchBot()) return;
        if (TryJump()) {
            ResetIdleTimers();
            return;
        }
    }
    if ((!m_pWeapon || !HasBareHands()) && m_WaitingWeaponId != -1) SelectWeapon(HashCode(m_WaitingWeaponId), 1);
    if (m_StickMagnitude > 0.001f) {
        ResetIdleTimers();
        m_MoveState = 4;
        return;
    }
    if (m_DazedTimer > 0) return;
    m_IdleWeight = std::clamp(m_IdleWeight - 0.001f, 0.0f, 1.0f);
    if (m_IdleWeight > 0.5f)
        m_IdleFlags |= IDLE_WEARY;
    else
        m_IdleFlags &= uint8_t(~(IDLE_WEARY | IDLE_LONG_DONE));
    SetLayerBlend(GetAnimAnimator(), 0, m_IdleWeight);
    if (!(m_MoveFlags & MOVE_HAND_POSE)) PlayIdleFidget();
}

void XItemHandler_Player::PlayIdleFidget()
{
    XItem* item = GetItem();
    if (!item || !HasBareHands()) return;
    float distanceSq = 0.0f;
    if (g_GameItemEnv.FindNearestItem(kEnemyList, item->m_Position, false, &distanceSq)) {
        const bool near = distanceSq < kEnemyNearSq;
        m_IdleFlags = uint8_t((m_IdleFlags & ~(IDLE_ENEMY_NEAR | IDLE_ENEMY_FAR)) | (near ? IDLE_ENEMY_NEAR : IDLE_ENEMY_FAR));
    }
    if (m_MoveState != STATE_STAND) {
        m_Counters[0] = 0;
        return;
    }
    const int16_t previous = m_Counters[0]++;
    if (++m_StandTimer >= 600) m_StandTimer = 0;
    if (previous <= 200) return;
    HashCode anim;
    if ((m_IdleFlags & IDLE_ICE) && !m_Young) {
        anim = kIceFidget;
        m_IdleFlags &= uint8_t(~(IDLE_WEARY | IDLE_ICE));
        m_LastIdleAnim = -1;
    } else if (m_pInteractIcon && g_Random.Next() % 100 < 25) {
        anim = kInteractFidgets[g_Random.Next() & 1];
    } else if ((m_IdleFlags & IDLE_WEARY) && !m_Young) {
        // The long idle plays once until the player runs again.
        if (m_IdleFlags & IDLE_LONG_DONE) return;
        m_IdleFlags |= IDLE_LONG_DONE;
        anim = kLongIdles[g_Random.Next() % 3];
    } else if ((m_IdleFlags & IDLE_ENEMY_NEAR) && !m_Young) {
        anim = kEnemyNearFidgets[g_Random.Next() & 3];
    } else if (m_IdleFlags & IDLE_ENEMY_FAR) {
        anim = kEnemyFarFidgets[g_Random.Next() & 3];
    } else {
        anim = kDefaultFidgets[g_Random.Next() & 3];
    }
    if (anim == HashCode(m_LastIdleAnim)) return;
    m_Counters[0] = 0;
    m_MoveState = STATE_IDLE_FIDGET;
    RequestAnimation(anim);
    m_LastIdleAnim = int32_t(anim);
}

void XItemHandler_Player::UpdateRunning()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    if (!physics) return;
    physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
    if (!UpdateAimView() && !GetWeaponHeldItem(1)) {
        if (m_DazedTimer <= 0 && (TryStartPunch() || TryStartSlide())) return;
        if (TryJump() || CheckHighFall()) return;
        if (!m_Young && UpdateSlipperyGround()) return;
        KWItemAnimator_Anim* anim = GetAnimAnimator();
        if (!anim || !anim->m_pSkeleton) return;
        if (m_StickMagnitude >= 0.001f) {
            m_IdleFlags &= uint8_t(~IDLE_LONG_DONE);
            PlayMoveAnimation();
            m_RunBlend = m_Speed;
            if (m_Speed > 0.5f) m_IdleWeight += 0.0005f;
            SetLayerBlend(anim, 0, m_Speed);
            SetLayerBlend(anim, 1, m_Speed);
            const float limit = kRunTurn * g_FrameRate.frameFactor;
            TurnItem(item, std::clamp(AngleDelta(item->m_Rotation.y, m_StickHeading) * m_StickMagnitude, -limit, limit));
            ApplyRootMotion(0.0f, 1.0f, 1.0f);
            // A step onto slippery ground keeps the running speed.
            m_IceMomentum = physics->m_VelocityOut;
            return;
        }
    }
    ResetMoveState();
}

bool XItemHandler_Player::UpdateSlipperyGround()
{
    XItemPhysics* physics = GamePhysicsOf(GetItem());
    if (!physics) return false;
    if (!(physics->m_SurfaceClass & 1)) {
        m_MoveFlags &= ~MOVE_ON_ICE;
        return false;
    }
    if (TryStartPunch() || TryJump()) return true;
    UpdateIceMomentum();
    if (!(m_MoveFlags & MOVE_ON_ICE)) {
        if (m_MoveState == 4) {
            m_MoveState = 28;
            RequestAnimation(kIceStartAnim);
        }
        m_IdleFlags |= IDLE_ICE;
        m_MoveFlags |= MOVE_ON_ICE;
    }
    if (m_MoveState == 28) {
        if (m_AnimFlags[0] == 0 || m_StickMagnitude < 0.001f) return true;
        m_MoveState = STATE_STAND;
    }
    if (m_StickMagnitude < 0.001f) {
        if (m_MoveMagnitude > 4.0f) {
            RequestAnimation(kIceSlideAnim);
            m_MoveState = 28;
        } else {
            RequestAnimation(kStandAnim);
        }
        return true;
    }
    if (m_StickMagnitude > 0.999f && m_MoveMagnitude < 0.1f) {
        RequestAnimation(kIceTurnAnim);
        m_MoveState = 28;
    } else {
        PlayMoveAnimation();
    }
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    if (anim && anim->m_pSkeleton) {
        m_RunBlend = m_Speed;
        if (m_Speed > 0.5f) m_IdleWeight += 0.0005f;
        SetLayerBlend(anim, 0, m_Speed);
    }
    return true;
}

void XItemHandler_Player::UpdateIceMomentum()
{
    XItem* item = GetItem();
    if (!GamePhysicsOf(item)) return;
    KWVector& m = m_IceMomentum;
    if (m_StickMagnitude > 0.001f) {
        const float d = AngleDelta(item->m_Rotation.y, m_StickHeading);
        float limit = kRunTurn;
        if (std::fabs(d) > kPi / 2.0f) {
            // Turning round on ice.
            RequestAnimation(kIceTurnAnim);
            m_MoveState = 28;
            limit = kIceReverseTurn;
        }
        limit *= g_FrameRate.frameFactor;
        TurnItem(item, std::clamp(d * m_StickMagnitude, -limit, limit));
        m = m + Horizontal(m_StickHeading, m_Speed * 0.2f);
    }
    m.y = 0.0f;
    m.w = 0.0f;
    m.x *= 0.9875f;
    m.z *= 0.9875f;
    m_MoveMagnitude = m.x * m.x + m.z * m.z;
    if (m_MoveMagnitude > 12.25f) {
        // The skid speed is capped at 3.5 units per second.
        const float scale = 3.5f / std::sqrt(m_MoveMagnitude);
        m.x *= scale;
        m.z *= scale;
    }
}

int32_t XItemHandler_Player::FootstepVolume(int kind, float speed, bool young)
{
    int32_t volume = (kind == 2 || kind == 5) ? 100 : std::clamp(int32_t(speed * 100.0f), 60, 100);
    if (young) volume = int32_t(float(volume) * 0.56f);
    return volume;
}

int XItemHandler_Player::PlaceFootEffect(int kind)
{
    XItem* item = GetItem();
    if (!item) return 0;
    HashCode marker = kFootMarker;
    int column = kind;
    if (kind == 1 || kind == 5) {
        marker = kOtherFootMarker;
        column = 1;
    }
    KWLocatorRecord record{};
    if (item->GetLocator(marker, &record, 0, nullptr) == 0) return 0;
    const KWVector at = record.m_Position;
    // The kind comes from animation data: one without a column in the table plays no sound.
    if (column >= 0 && column < 3)
        PlaySoundAt(at, kFootstepSounds[GetGroundSurfaceType()][column], FootstepVolume(kind, m_Speed, m_Young != 0),
                    nullptr);
    if (m_MoveState != 12) SpawnModelItemFromFile(at, {0, 0, 0, 0}, kStepDust, kDustFile);
    KWVector print = at;
    print.y -= kind == 2 ? 0.25f : 0.05f;
    AddFootPrint(print, item->m_Rotation);
    if (kind == 2 || kind == 5) {
        const float h = item->m_Rotation.y;
        print.x += std::cos(h) * 0.2f;
        print.z += std::sin(h) * 0.2f;
        AddFootPrint(print, item->m_Rotation);
    }
    return 0;
}

void XItemHandler_Player::UpdateConfusion()
{
    if (m_ConfusionTimer == 0) return;
    --m_ConfusionTimer;
    if (XItem* item = GetItem()) {
        // Green fading to white over the last second.
        const float t = std::min(float(m_ConfusionTimer) / 60.0f, 1.0f);
        item->m_RenderState.flags |= RENDER_CUSTOM_LIT;
        item->m_RenderState.colour[0] = 1.0f - t * 0.5f;
        item->m_RenderState.colour[1] = 1.0f;
        item->m_RenderState.colour[2] = 1.0f - t * 0.5f;
        item->m_RenderState.colour[3] = 1.0f;
    }
    if (m_ConfusionTimer == 0) DetachChildSkin(kNone);
}

// ===== Jumps, falls and landings =====

namespace {

constexpr HashCode kStandJumpAnim = 0x0900000D, kRunJumpAnim = 0x09000013, kDoubleJumpAnim = 0x09000012;
constexpr HashCode kSoftLandAnim = 0x09000011, kHardLandAnim = 0x0900005B, kIceLandAnim = 0x09000051;
constexpr HashCode kStompAnim = 0x09000018, kStompLandAnim = 0x0900001A;
constexpr int32_t kShockEntity = 0x0400004D;
constexpr HashCode kStompMarker = 0x10000009;
constexpr uint32_t kStompHitFlags = 0x100;
// Upgrades that open holds in the air: the hook gadget and the watch-bot glide.
constexpr HashCode kHookGadget = 0x4800000B, kGlideUpgrade = 0x4800000C;

int32_t RefreshRate()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_RefreshRate : 60;
}

}  // namespace

bool XItemHandler_Player::TryJump()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    XGameControls* controls = GetControls();
    if ((m_MoveFlags & (MOVE_JUMP_REFUSED | MOVE_HARD_LANDING)) || !physics || !controls) return false;
    // A jump is still allowed for ten frames after leaving the ground.
    if (!(m_AirTime < 10.0f) || !controls->JustPressed(kActionJump)) return false;
    m_MoveFlags &= ~(MOVE_RISING | MOVE_DESCENDING | MOVE_SLIDE_ON_LANDING);
    if (m_StickMagnitude <= 0.1f) {
        m_JumpSpeed = 0.0f;
        m_MoveState = STATE_STANDING_JUMP;
        RequestAnimation(kStandJumpAnim);
    } else {
        m_JumpSpeed = std::max(m_StickMagnitude * 5.0f, 2.0f);
        RequestAnimation(kRunJumpAnim);
        m_MoveState = 6;
    }
    physics->SetJumpHeight(RefreshRate() != 60 ? 0.85f : 1.0f);
    m_IdleWeight += 0.05f;
    m_MoveFlags = (m_MoveFlags & ~(MOVE_DOUBLE_JUMP_WAITING | MOVE_STOMP_REQUEST)) | MOVE_RISING;
    m_JumpStartHeight = item->m_Position.y;
    m_DazedTimer = 0;
    return true;
}

bool XItemHandler_Player::TryDoubleJump()
{
    XItemPhysics* physics = GamePhysicsOf(GetItem());
    if (!physics || (physics->m_SurfaceClass & XItemPhysics::SURFACE_CEILING)) return false;
    if (m_MoveState != 5 && m_MoveState != 6 && m_MoveState != 9) return false;
    if (!(m_MoveFlags & MOVE_DESCENDING)) return false;
    XGameControls* controls = GetControls();
    if (!(m_MoveFlags & MOVE_DOUBLE_JUMP_WAITING) && !(controls && controls->JustPressed(kActionJump))) return false;
    m_MoveFlags &= ~MOVE_DESCENDING;
    RequestAnimation(kDoubleJumpAnim);
    m_MoveState = m_MoveState == 6 ? 8 : 7;
    physics->SetJumpHeight(RefreshRate() != 60 ? 1.7f : 1.75f);
    m_MoveFlags &= ~MOVE_EDGE_CHECKED;
    return true;
}

bool XItemHandler_Player::StartDescent()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    if (!physics || (m_MoveFlags & MOVE_DESCENDING) || !(physics->m_FallSpeed < 0.5f)) return false;
    RequestAnimation(kFallAnim);
    m_FallStartHeight = item->m_Position.y;
    m_MoveFlags |= MOVE_DESCENDING;
    return true;
}

bool XItemHandler_Player::PushStandingJump()
{
    XItemPhysics* physics = GamePhysicsOf(GetItem());
    if (!physics || !(m_MoveFlags & MOVE_RISING) || !(m_StickMagnitude > 0.5f)) return false;
    physics->AddMoveVector(Horizontal(m_StickHeading, 3.0f));
    return true;
}

void XItemHandler_Player::UpdateAirControl()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    if (!physics) return;
    const KWVector& applied = physics->m_VelocityOut;
    m_IceMomentum = applied;
    if (applied.x * applied.x + applied.z * applied.z < 0.04f) {
        // A slow take-off still leaves a little momentum along its direction.
        const float sq = Dot3(applied, applied) + applied.w * applied.w;
        m_IceMomentum = sq > 0.0f ? applied * (0.2f / std::sqrt(sq)) : KWVector{0, 0, 0, 0};
    }
    float j = m_JumpSpeed;
    if (m_StickMagnitude > 0.001f) {
        const float a = std::min(m_StickMagnitude, kAirTurn * g_FrameRate.frameFactor);
        const float d = AngleDelta(item->m_Rotation.y, m_StickHeading) * a;
        TurnItem(item, d);
        j = (kPi - std::fabs(d)) / kPi * j;
    }
    m_JumpSpeed += (j * m_StickMagnitude - m_JumpSpeed) * 0.1f;
    physics->AddMoveVector(Horizontal(item->m_Rotation.y, m_JumpSpeed));
    if (m_JumpSpeed > 2.0f) m_IceMomentum = physics->m_VelocityOut;
}

bool XItemHandler_Player::CheckLanding()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    if (!physics) return false;
    const float limit = (m_MoveFlags & MOVE_DROP) ? -10.0f : -8.0f;
    const float vy = physics->m_VelocityOut.y;
    bool landed = false;
    if ((physics->m_Flags2 & XItemPhysics::CONTACT_WALL) && vy <= limit &&
        item->m_Position.y - physics->m_PreviousPosition.y < 0.001f && (m_ShadowQuery.m_ResultFlags & 0x01) &&
        item->m_Position.y - m_ShadowQuery.m_Results[0].m_Height < 0.2f) {
        m_MoveFlags |= MOVE_HARD_LANDING;
        landed = true;
    } else if ((physics->m_Flags2 & XItemPhysics::CONTACT_GROUND) &&
               ((m_MoveFlags & MOVE_DESCENDING) || (vy < 0.001f && (m_MoveFlags & (MOVE_RISING | MOVE_DROP))))) {
        landed = true;
    }
    if (!landed) return false;
    const float drop = m_FallStartHeight - item->m_Position.y;
    if ((physics->m_SurfaceClass & 1) && !m_Young) {
        RequestAnimation(kIceLandAnim);
        m_MoveState = 28;
    } else if (drop >= 4.0f || m_StickMagnitude <= 0.001f) {
        RequestAnimation(drop >= 4.0f ? kHardLandAnim : kSoftLandAnim);
        SpawnLandingDust();
        m_MoveState = 10;
        PlaceFootEffect(2);
    } else if (m_MoveFlags & MOVE_SLIDE_ON_LANDING) {
        StartSlide();
    } else {
        SpawnLandingDust();
        m_MoveState = 4;
        PlayMoveAnimation();
        PlaceFootEffect(5);
    }
    m_MoveFlags &= ~(MOVE_RISING | MOVE_DROP);
    return true;
}

void XItemHandler_Player::SpawnLandingDust()
{
    XItem* item = GetItem();
    if (!item) return;
    KWVector at = item->m_Position;
    HashCode file = kDustFile;
    int32_t entity = kLandingDust;
    const KWShadowCastHit& water = m_ShadowQuery.m_Results[1];
    if ((m_ShadowQuery.m_ResultFlags & 0x02) && at.y < water.m_Height) {
        at.y = water.m_Height;
        if (water.m_FaceHit.GetMaterial() & kSplashMaterial) {
            file = kSplashFile;
            entity = kSplash;
        }
    }
    SpawnModelItemFromFile(at, item->m_Rotation, entity, file);
}

void XItemHandler_Player::ReadAirButtons(bool jumpWaits)
{
    XGameControls* controls = GetControls();
    if (controls->JustPressed(kActionSlide))
        m_MoveFlags |= MOVE_SLIDE_ON_LANDING;
    else if (jumpWaits && controls->JustPressed(kActionJump))
        m_MoveFlags |= MOVE_DOUBLE_JUMP_WAITING;
    else if (controls->JustPressed(kActionPunch) && (m_MoveFlags & MOVE_DOUBLE_JUMP_WAITING))
        m_MoveFlags |= MOVE_STOMP_REQUEST;
    // Rising against a ceiling halves the climb.
    XItemPhysics* physics = GamePhysicsOf(GetItem());
    if (physics && (m_MoveFlags & (MOVE_RISING | MOVE_DESCENDING)) == MOVE_RISING &&
        (physics->m_SurfaceClass & XItemPhysics::SURFACE_CEILING))
        physics->m_FallSpeed *= 0.5f;
}

bool XItemHandler_Player::TryAirHolds()
{
    if (CatchRail()) return true;
    if (HasItem(kHookGadget) && TryHookGrab()) return true;
    TryLedgeGrab();
    return false;
}

void XItemHandler_Player::UpdateAirborne()
{
    if (m_MoveState != 9 && TryDoubleJump()) return;
    if (CheckLanding()) return;
    if (!GetControls()) return;
    ReadAirButtons(true);
    UpdateAirControl();
    StartDescent();
    if (m_MoveState == STATE_STANDING_JUMP) PushStandingJump();
    if (m_MoveFlags & MOVE_DESCENDING) {
        if (TryAirHolds()) return;
    } else if (m_MoveState == STATE_STANDING_JUMP) {
        PullToLedge();
    }
    SetLayerBlend(GetAnimAnimator(), 0, std::clamp(m_JumpSpeed / 6.0f, 0.0f, 1.0f));
}

void XItemHandler_Player::UpdateDoubleJump()
{
    if (CheckLanding()) {
        // A jump straight out of the landing.
        TryJump();
        return;
    }
    if (!GetControls()) return;
    ReadAirButtons(false);
    UpdateAirControl();
    StartDescent();
    if (m_MoveState == 7) PushStandingJump();
    if ((m_MoveFlags & MOVE_DESCENDING) && TryAirHolds()) return;
    if (TryAirStomp()) return;
    if (HasItem(kGlideUpgrade) && !m_Young) TryWatchBotGlide();
}

bool XItemHandler_Player::TryAirStomp()
{
    XItem* item = GetItem();
    XGameControls* controls = GetControls();
    if (!item || !((controls && controls->JustPressed(kActionPunch)) || (m_MoveFlags & MOVE_STOMP_REQUEST)))
        return false;
    float height = 0.0f;
    if (!GetHeightAboveGround(&height)) height = item->m_Position.y - m_JumpStartHeight;
    if (height < 2.0f || m_pCurrentFan) return false;
    m_MoveState = 12;
    RequestAnimation(kStompAnim);
    m_AttackTest.Begin(kStompMarker, 100.0f, item, nullptr, 0);
    m_AttackTest.m_Flags |= kStompHitFlags;
    return true;
}

void XItemHandler_Player::UpdateStomp()
{
    XItemPhysics* physics = GamePhysicsOf(GetItem());
    if (!physics || m_MoveState == 13) return;
    // Animation flag 1: the dive has not started yet, the player hangs in the air.
    if (m_AnimFlags[0] == 1) {
        physics->m_FallSpeed = 0.0f;
        return;
    }
    physics->m_FallSpeed -= 10.0f;
    if (CheckLanding()) {
        m_MoveState = 13;
        ForceAnimation(HasBareHands() ? kStompLandAnim : kSoftLandAnim);
        SpawnModelItemHere(kShockEntity, nullptr);
        if (XGameApp* app = XGameApp::Get()) app->ShakeCameraAndPad(50, 15, true, true);
    }
    if (m_StickMagnitude > 0.5f) physics->AddMoveVector(Horizontal(m_StickHeading, 5.0f));
}

void XItemHandler_Player::UpdateLanding()
{
    if (!GamePhysicsOf(GetItem())) return;
    if (m_MoveState == 10) {
        if (m_StickMagnitude <= 0.001f)
            m_MoveState = STATE_STAND;
        else if (m_MoveFlags & MOVE_SLIDE_ON_LANDING)
            StartSlide();
        else
            m_MoveState = 4;
    } else if (m_MoveState == 11 && m_AnimFlags[0] == 1) {
        m_MoveState = 4;
    }
}

void XItemHandler_Player::StartFall()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    if (!physics) return;
    m_MoveState = 9;
    if (m_pCurrentFan && m_Health > 0.001f) {
        CatchFan();
        return;
    }
    m_MoveFlags |= MOVE_DESCENDING;
    m_FallStartHeight = item->m_Position.y;
    SelectCameraPreset(kNormalPreset);
    physics->m_Flags &= uint16_t(~XItemPhysics::PHYS_NO_GRAVITY);
    physics->m_Gravity = kGravity;
}

bool XItemHandler_Player::CheckHighFall()
{
    const XItem* item = GetItem();
    if (!item || m_AirTime < 10.0f || !(m_ShadowQuery.m_ResultFlags & 0x01) ||
        !(item->m_Position.y - m_ShadowQuery.m_Results[0].m_Height > 2.0f))
        return false;
    RequestAnimation(kFallAnim);
    m_MoveState = 57;
    m_MoveFlags |= MOVE_DROP;
    // The track camera gives way to the follow camera, with its transition.
    if (g_CameraHandler && g_CameraHandler->m_Mode == 2) g_CameraHandler->SetMode(1, 1, 0);
    return true;
}

void XItemHandler_Player::UpdateHighFall()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    if (!physics) return;
    if (m_StickMagnitude > 0.001f) {
        const float limit = kHighFallTurn * g_FrameRate.frameFactor;
        TurnItem(item, std::clamp(AngleDelta(item->m_Rotation.y, m_StickHeading) * m_StickMagnitude, -limit, limit));
    }
    if (m_AnimFlags[0] == 1) {
        RequestAnimation(kFallAnim);
        physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
        m_AnimFlags[0] = 0;
    }
    CheckLanding();
    TryLedgeGrab();
}

void XItemHandler_Player::KnockDown(float height)
{
    XItemPhysics* physics = GamePhysicsOf(GetItem());
    if (m_MoveState == STATE_DYING || !physics) return;
    physics->SetJumpHeight(height);
    RequestAnimation(kStandJumpAnim);
    m_MoveState = STATE_KNOCK_DOWN;
    m_MoveFlags = (m_MoveFlags & ~MOVE_DESCENDING) | MOVE_RISING;
}

void XItemHandler_Player::UpdateKnockDown()
{
    XItem* item = GetItem();
    XItemPhysics* physics = GamePhysicsOf(item);
    if (!physics) return;
    float c = 4.0f;
    if (m_StickMagnitude > 0.001f) {
        const float a = std::min(m_StickMagnitude, kAirTurn * g_FrameRate.frameFactor);
        const float d = AngleDelta(item->m_Rotation.y, m_StickHeading) * a;
        TurnItem(item, d);
        c = (kPi - std::fabs(d)) / kPi * 4.0f;
    }
    physics->AddMoveVector(Horizontal(item->m_Rotation.y, c * m_StickMagnitude));
    if (physics->m_FallSpeed < 0.0f) CheckLanding();
    StartDescent();
}

