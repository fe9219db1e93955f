#include "Code/Game/player/XItemHandler_Player.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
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
    UnequipWeapon();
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
    // The weapon (a bare hand until weapons exist): equipped when missing, else fed.
    if (!m_pWeapon)
        EquipWeaponSlot(0);
    else if (!m_AimView)
        UpdateWeaponInput();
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
    if (m_MoveFlags & MOVE_FRAME_MARKER) m_MoveFlags &= ~MOVE_HAND_POSE;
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
    // The rail catch hands over to the rail ride once the grab is done (rail riding).
    case 32: f |= kHead; UpdateLedgeGrab(); return true;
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
        m_Effects.RemoveEffectsOfKind(XEffectList::kSwoosh);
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
    case kEventWeapon2: break;  // for the current weapon; a bare hand takes none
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
        const bool waiting = g_Hud->m_ShopState == 2 || g_Hud->m_ShopState == 7;
        if (!waiting || g_Hud->m_ShopScript == 0x0400006Cu) return true;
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
        if (m_pRailEffect->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class))
            static_cast<KWItemAnimator_Anim*>(m_pRailEffect)->DestroyParticleSystems();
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

bool XItemHandler_Player::ReadMoveStick() { return GetControls() != nullptr; }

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
    XStandInLog::Note("TryCollectPickup", p->m_PickupId, uint32_t(p->m_Amount));
    m_Pickups.Add(p->m_PickupId, p->m_Amount);
    return true;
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
    if (alpha == 0.0f) m_AnimSets[1] = kNone;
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

// ----- Stand-ins noted for later work -----

void XItemHandler_Player::CreateWatchBot() { XStandInLog::Note("CreateWatchBot"); }

bool XItemHandler_Player::IsDrivingWatchBot() const
{
    const XItem* bot = g_GameItemEnv.ValidateItem(m_pWatchBotItem);
    const KWItemHandler* h = bot ? bot->m_pHandler : nullptr;
    return IsKindOf(h, &XItemHandler_WatchBot::s_Class) &&
           static_cast<const XItemHandler_WatchBot*>(h)->IsPlayerDriving();
}

void XItemHandler_Player::StartWatchBotControl() { XStandInLog::Note("StartWatchBotControl"); }

void XItemHandler_Player::SetWatchBotCompanionMode() { XStandInLog::Note("SetWatchBotCompanionMode"); }

void XItemHandler_Player::SelectWeapon(HashCode id, int32_t flag)
{
    XStandInLog::Note("SelectWeapon", id, uint32_t(flag));
}

void XItemHandler_Player::PlaceOnItem() { XStandInLog::Note("PlaceOnItem"); }

bool XItemHandler_Player::AttractPickup(XItem* pickup, int32_t a, int32_t b, int32_t c)
{
    (void)a, (void)b, (void)c;
    XStandInLog::Note("AttractPickup", pickup ? uint32_t(pickup->m_HandlerWords[1]) : 0u);
    return m_AttractAnswer;
}

void XItemHandler_Player::OfferInteractTarget(XItem* item, const KWVector& position, float range, float facing)
{
    m_pInteractTarget = item;
    m_InteractPosition = position;
    m_InteractRange = range;
    m_InteractFacing = facing;
    XStandInLog::Note("OfferInteractTarget", item ? uint32_t(item->m_HandlerWords[1]) : 0u,
                      uint32_t(int32_t(range * 100.0f + 0.5f)));
}

void XItemHandler_Player::ClearInteractTarget(const XItem* item)
{
    const bool cleared = m_pInteractTarget && m_pInteractTarget == item;
    if (cleared) m_pInteractTarget = nullptr;
    XStandInLog::Note("ClearInteractTarget", item ? uint32_t(item->m_HandlerWords[1]) : 0u, cleared ? 1u : 0u);
}

void XItemHandler_Player::KnockDown(float height)
{
    XStandInLog::Note("KnockDown", uint32_t(int32_t(height * 100.0f + 0.5f)));
}

void XItemHandler_Player::CatchFan(KWTrigger* fan)
{
    XStandInLog::Note("CatchFan", fan ? uint32_t(int32_t(fan->m_MapIndex)) : 0xFFFFFFFFu);
}
