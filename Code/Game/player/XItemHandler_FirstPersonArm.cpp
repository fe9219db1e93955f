#include "Code/Game/player/XItemHandler_FirstPersonArm.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <new>

namespace {
constexpr int32_t kAimingMode = XItemHandler_Camera::MODE_TRACK, kScriptMode = XItemHandler_Camera::MODE_SCRIPT;
// The aiming mode's preset while the camera moves in.
constexpr int32_t kMovingInPreset = 3;
constexpr uint8_t kArmPriority = 20;
constexpr uint32_t kLeaveEnvList = 1u << 3;
constexpr uint16_t kVisible = 0x01;
constexpr HashCode kEventAnimEnd = 0x16000001, kEventWeapon = 0x1600001E;

// A menu (game modes 1, 2, 3) on top of the game-mode stack.
bool ArmMenuOnTop()
{
    const XGameApp* app = XGameApp::Get();
    const int32_t top = app ? app->GetTopMode() : 0;
    return top == 1 || top == 2 || top == 3;
}

// The item at the camera (w 0); with angles, turned to the camera's angles too.
void PlaceAtCamera(XItem* item, bool angles)
{
    if (!g_CameraItem || !g_CameraHandler) return;
    KWVector at;
    GetCameraPosition(&at);
    at.w = 0.0f;
    item->m_Position = at;
    item->m_WorldValid = 0;
    if (angles) {
        const XItemHandler_Camera* c = g_CameraHandler;
        item->SetRotation({c->m_Pitch, c->m_Yaw, c->m_Roll, c->m_AngleW});
    }
}

KWItemCtrl_Anim* AnimController(const KWItemAnimator_Anim* anim, int layer)
{
    KWItemCtrl* ctrl = anim ? anim->GetLayerController(layer) : nullptr;
    return ctrl && ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class) ? static_cast<KWItemCtrl_Anim*>(ctrl)
                                                                          : nullptr;
}

}  // namespace

const KWClassRecord XItemHandler_FirstPersonArm::s_Class = {&XItemHandler_Player::s_Class,
                                                            "XItemHandler_FirstPersonArm",
                                                            int32_t(sizeof(XItemHandler_FirstPersonArm)),
                                                            &XItemHandler_FirstPersonArm::Create, nullptr};

void* XItemHandler_FirstPersonArm::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_FirstPersonArm));
    return mem ? new (mem) XItemHandler_FirstPersonArm() : nullptr;
}

XItemHandler_FirstPersonArm::XItemHandler_FirstPersonArm()
{
    m_CurrentAnim = m_NextAnim = 0;
    m_Controller = 0;
    m_ForceFlag = 0;
}

XItemHandler_FirstPersonArm::~XItemHandler_FirstPersonArm()
{
    if (g_Hud) g_Hud->m_MarkerRequested = 0;
    // The item has deleted its animators (the weapon's model among them) before its
    // handler: the player part releases the weapon without touching them.
}

XItem* XItemHandler_FirstPersonArm::CreateArmItem()
{
    KWGeoFile* file = GetGeoFile(XPlayerVariantTable::GetPlayerFile());
    if (!file) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(kArmEntity), &s_Class);
    if (!item) return nullptr;
    if (!IsKindOf(item->m_pHandler, &s_Class)) {
        delete item;
        return nullptr;
    }
    PlaceAtCamera(item, true);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, kArmPriority);
    return item;
}

bool XItemHandler_FirstPersonArm::Start()
{
    XItem* item = GetItem();
    if (!item) return false;
    PlaceAtCamera(item, false);
    m_HandlerFlags &= ~FLAG_FADE_WHEN_BLOCKING;
    item->SetFadeLevel(1.0f);
    item->SetCurrentFade(1.0f);
    RequestAnimation(kStartAnim);
    ApplyAnimationRequest();
    m_ArmState = ARM_LOWERED;
    return true;
}

void XItemHandler_FirstPersonArm::End()
{
    if (!IsControlBlocked() && g_CameraHandler && g_CameraHandler->m_Mode == kAimingMode)
        g_CameraHandler->RestorePreviousMode(true, 0);
    if (g_Hud) g_Hud->m_MarkerRequested = 0;
    UnequipWeapon();
}

int32_t XItemHandler_FirstPersonArm::CarriedSlot(int32_t slot)
{
    return slot >= 1 && slot <= 3 ? slot + XWeaponSlotTable::kCarriedOffset : 0;
}

int32_t XItemHandler_FirstPersonArm::PlayerWeaponSlot(const XItemHandler_Player* player)
{
    if (player->m_pWeapon && player->m_pWeapon->GetSlot() != 0) return player->m_pWeapon->GetSlot();
    uint8_t gaugeOff = 1;
    return GetWeaponSlotForItem(HashCode(player->m_WaitingWeaponId), gaugeOff);
}

void XItemHandler_FirstPersonArm::UpdateInvulnerability()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player || player == this) return;
    player->UpdateInvulnerability();
    m_InvulnerabilityTimer = player->m_InvulnerabilityTimer;
}

bool XItemHandler_FirstPersonArm::Update()
{
    XItem* item = GetItem();
    if (!item) return false;
    m_pPlayerItem = g_PlayerItem;
    XItemHandler_Player* player = g_PlayerHandler;
    if (ArmMenuOnTop()) {
        if (g_CameraHandler && g_CameraHandler->m_Mode == kScriptMode && m_pWeapon) End();
        return true;
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) item->SetEnvListMembership(env, item->m_CategoryMask & ~kLeaveEnvList);
    if (player && player->m_FrameToggle) {
        ProbeGroundSurface();
        UpdateLighting(1, true);
    }
    UpdateInvulnerability();
    if (m_StartDelay > 0) {
        --m_StartDelay;
        return true;
    }
    item->m_Flags |= kVisible;
    item->m_WorldValid = 0;
    UpdateIdle();
    m_HandlerFlags &= ~FLAG_FADE_WHEN_BLOCKING;
    ApplyAnimationRequest();
    PlaceAtCamera(item, true);

    m_pPlayerItem = g_PlayerItem;
    if (m_pPlayerItem) {
        if (player && PlayerWeaponSlot(player) != 0 && (m_ArmState == ARM_READY || m_ArmState == ARM_BLOCKED))
            CheckBlocked();
        SyncWeapon();
    }
    if (m_ArmState == ARM_CONSTRUCTED) m_ArmState = ARM_LOWERED;
    if (m_ArmState == ARM_LOWERING_TO_END) {
        if (m_pWeapon) m_pWeapon->Update();
        return true;
    }
    UpdateSway();

    XGameControls* controls = GetControls();
    const int32_t aimPreset = g_CameraHandler ? g_CameraHandler->GetModePreset(kAimingMode) : 0;
    if (controls && !controls->IsDown(kActionWeaponAim) && aimPreset != kMovingInPreset) {
        ResetIdleTimers();
        if (m_ArmState == ARM_RAISING || m_ArmState == ARM_READY) {
            RequestAnimation(kLowerAnim);
            m_ArmState = ARM_LOWERING_TO_END;
        } else {
            End();
        }
        return true;
    }
    XWeapon* weapon = m_pWeapon;
    if (!weapon) return true;
    weapon->m_InputBits = 0;
    if (controls) {
        const bool conditions[3] = {controls->JustPressed(kActionRanged), controls->JustReleased(kActionRanged),
                                    controls->IsDown(kActionRanged)};
        const uint16_t bits[3] = {XWeapon::INPUT_PRESSED, XWeapon::INPUT_RELEASED, XWeapon::INPUT_HELD};
        for (int i = 0; i < 3; ++i) {
            if (!conditions[i]) continue;
            ResetIdleTimers();
            if (m_ArmState != ARM_READY) continue;
            weapon->m_InputBits |= bits[i];
            RequestAnimation(kReadyAnim);
        }
    }
    weapon->Update();
    return true;
}

void XItemHandler_FirstPersonArm::UpdateIdle()
{
    if (m_ArmState != ARM_READY) return;
    const int16_t previous = m_Counters[0]++;
    if (++m_StandTimer >= 600) m_StandTimer = 0;
    if (previous <= 200) return;
    ResetIdleTimers();
    RequestAnimation(kFidgetAnim + (g_Random.Next() & 1u));
}

void XItemHandler_FirstPersonArm::UpdateSway()
{
    KWItemAnimator_Anim* anim = GetAnimAnimator();
    if (!anim || !anim->GetLayerController(0)) return;
    KWItemCtrl_Anim* side = AnimController(anim, 0);
    KWItemCtrl_Anim* ahead = AnimController(anim, 1);
    if (!anim->GetLayerController(1)) {
        anim->m_Layers[0].m_Weight = 1.0f;
        return;
    }
    XGameControls* controls = GetControls();
    if (!controls) return;
    const float a = controls->AxisValue(kActionMoveLeft, kActionMoveRight);
    const float b = -controls->AxisValue(kActionMoveForward, kActionMoveBackward);
    if (a > 0.001f || b > 0.001f) ResetIdleTimers();
    if (side) *side->m_pStepBlend += (a - *side->m_pStepBlend) * 0.1f;
    if (ahead) *ahead->m_pStepBlend += (b - *ahead->m_pStepBlend) * 0.1f;
    anim->m_Layers[0].m_Weight = anim->m_Layers[1].m_Weight = 0.5f;
}

bool XItemHandler_FirstPersonArm::CheckBlocked()
{
    XItem* item = GetItem();
    KWLocatorRecord a{}, b{};
    if (!item || item->GetLocator(kBlockStart, &a, 0, nullptr) == 0 ||
        item->GetLocator(kBlockEnd, &b, 0, nullptr) == 0)
        return false;
    KWVector u = b.m_Position - a.m_Position;
    u.w = 0.0f;
    const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (length > 0.00001f) u = u * (1.0f / length);
    const KWVector from = a.m_Position - u * 0.25f;
    KWVector along = b.m_Position - from;
    along.w = 0.0f;
    KWRayQuery ray;
    ray.Init(from, along, 0, 0, 0, 2);
    ray.m_StopAtFirstHit = 1;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        env->RayQueryMap(&ray, 0);
        if (!ray.IsHit()) env->RayQueryItems(&ray);
    }
    if (!ray.IsHit()) {
        if (m_ArmState == ARM_BLOCKED) {
            m_ArmState = ARM_RAISING;
            ForceAnimation(kRaiseAnim);
        }
        return false;
    }
    if (m_ArmState != ARM_BLOCKED && m_ArmState != ARM_LOWERED) ForceAnimation(kLowerAnim);
    m_ArmState = ARM_BLOCKED;
    return true;
}

void XItemHandler_FirstPersonArm::SyncWeapon()
{
    if (m_ArmState != ARM_READY && m_ArmState != ARM_LOWERED) return;
    XItem* playerItem = g_GameItemEnv.ValidateItem(m_pPlayerItem);
    KWItemHandler* h = playerItem ? playerItem->m_pHandler : nullptr;
    if (!IsKindOf(h, &XItemHandler_Player::s_Class)) return;
    const int32_t carried = CarriedSlot(PlayerWeaponSlot(static_cast<XItemHandler_Player*>(h)));
    if (m_pWeapon && m_pWeapon->GetSlot() == carried) {
        m_PendingWeaponSlot = 0;
        return;
    }
    m_PendingWeaponSlot = carried;
    if (m_ArmState == ARM_READY) {
        RequestAnimation(kLowerAnim);
        m_ArmState = ARM_LOWERING_TO_SWAP;
        return;
    }
    EquipWeaponSlot(carried);
    if (carried != 0 && !CheckBlocked()) {
        m_ArmState = ARM_RAISING;
        ForceAnimation(kRaiseAnim);
    }
}

int XItemHandler_FirstPersonArm::PostEvent(uintptr_t record, uintptr_t value)
{
    if (!record || !GetAnimAnimator()) return 0;
    const XItemHandlerEvent e(reinterpret_cast<const uint8_t*>(record));
    if (e.Id() == kEventWeapon) {
        if (m_pWeapon) m_pWeapon->HandleEvent(record, value);
        return 0;
    }
    if (e.Id() != kEventAnimEnd) return 0;
    switch (m_ArmState) {
    case ARM_RAISING:
        RequestAnimation(kReadyAnim);
        m_ArmState = ARM_READY;
        break;
    case ARM_READY: RequestAnimation(kReadyAnim); break;
    case ARM_LOWERING_TO_END: End(); break;
    case ARM_LOWERING_TO_SWAP: {
        const int32_t pending = m_PendingWeaponSlot;
        m_PendingWeaponSlot = 0;
        if (pending <= 0) {
            m_ArmState = ARM_LOWERED;
            EquipWeaponSlot(0);
        } else {
            m_ArmState = ARM_RAISING;
            ForceAnimation(kRaiseAnim);
            EquipWeaponSlot(pending);
        }
        break;
    }
    default: break;
    }
    return 0;
}
