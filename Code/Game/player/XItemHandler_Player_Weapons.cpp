// The player's weapons: selecting and equipping weapon slots, the fire control's input
// to the weapon, the first-person aim view, and the slot-0 gadgets (the scrambler and
// electro-bomb throws and the watch-bot command).
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/ThrowMissile.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_FirstPersonArm.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XItemHandler_ScramblerAimPath.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/math/KWLocatorRecord.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Turns the fire and aim buttons into weapon, view and gadget actions. SelectWeapon maps an item
// id to a slot and has EquipWeaponSlot replace the one weapon object in m_pWeapon, or parks the id
// in m_WaitingWeaponId when a switch has to wait. UpdateWeaponInput writes the weapon's input
// bits, which UpdateAimView reads to leave the aim view. Slot 0 stands apart: its items act
// through UpdateGadgets, and a throw begun there runs through DoScramblerThrow's start, aim and
// release states, paced by m_AnimFlags[0].
constexpr float kPi = 3.14159265358979f;
// The counters the HUD pops up: scrap for the scrap gun, the weapon counter otherwise.
constexpr int32_t kScrapCounter = 1, kWeaponCounter = 2;
// The camera's modes and presets the aim view and the throw use.
constexpr int32_t kFollowMode = 1, kAimingMode = 2, kAimPreset = 3, kHookAimPreset = 31, kWatchBotPreset = 22;
constexpr int32_t kNormalPreset = 1, kThrowPreset = 20;
constexpr HashCode kDazedMoveAnim = 0x090000D6;
// Throw animations of the wind-up (39), aiming (40) and release (41).
constexpr HashCode kThrowStartAnim = 0x0900009C, kThrowAimAnim = 0x0900009D, kThrowReleaseAnim = 0x0900009E;
constexpr uint8_t kThrowStart = 39, kThrowAim = 40, kThrowRelease = 41;
// Counted in updates, not seconds: a throw let go with m_ThrowPhase still below this is a quick
// one.
constexpr uint8_t kAimFrames = 10;
// Radians per update: the aim swing moves 5 degrees, the turns 2 and 0.5 degrees. A full swing out
// and back thus takes 72 updates.
constexpr float kSwingStep = 0.0872665f, kFastTurn = 0.034906585f, kSlowTurn = 0.008726646f;
// Clearance and gravity go in pairs. The aimed pair also shapes the path in UpdateThrowAimPath, so
// path and throw work from the same values.
constexpr float kQuickClearance = 0.5f, kQuickGravity = 14.7f, kAimedClearance = 3.0f, kAimedGravity = 24.5f;
constexpr float kQuickThrowReach = 10.0f;
constexpr HashCode kThrowFromMarker = 0x1000000B;
constexpr int32_t kPathPoints = 10;
constexpr float kSettledDistance = 0.1f;

bool StateIn(uint8_t state, std::initializer_list<int> states)
{
    return std::find(states.begin(), states.end(), int(state)) != states.end();
}

// A menu (game modes 1, 2, 3) on top of the game-mode stack.
bool MenuOnTop()
{
    const XGameApp* app = XGameApp::Get();
    const int32_t top = app ? app->GetTopMode() : 0;
    return top == 1 || top == 2 || top == 3;
}

bool IsHookState(uint8_t state) { return state == 36 || state == 37; }

// The aim distance of the throw timer: 3 to 11 units ahead.
float ThrowDistance(float timer) { return (std::cos(timer + kPi) + 1.0f) * 4.0f + 3.0f; }

// Heading 0 points along +z: with rotation 0 and distance 3 the point lies 3 further in z, at the
// item's own height.
KWVector Ahead(const XItem* item, float distance)
{
    const float h = item->m_Rotation.y;
    return {item->m_Position.x + std::sin(h) * distance, item->m_Position.y, item->m_Position.z + std::cos(h) * distance,
            1.0f};
}

// Any id but the scrambler's yields electro-bomb ammunition, so the id has to be known as one of
// the two before this is called.
HashCode AmmunitionOf(int32_t weaponId)
{
    return HashCode(weaponId) == XItemHandler_Player::kScramblerItem ? XItemHandler_Player::kScramblerAmmo
                                                                     : XItemHandler_Player::kElectroBombAmmo;
}

}  // namespace

// ----- Selection and equipping -----

bool XItemHandler_Player::CanSwitchWeapon() const
{
    if (StateIn(m_MoveState, {1, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 29, 30, 32, 33, 34, 44, 45, 46, 47, 48, 49, 62}))
        return false;
    return !(m_pWeapon && m_pWeapon->GetSlot() == 6);
}

// False means either parked or failed: a refused switch stores the id in m_WaitingWeaponId, while
// a failed equip leaves both ids as they were.
bool XItemHandler_Player::SelectWeapon(HashCode id, int32_t force)
{
    m_MoveFlags &= ~MOVE_HAND_POSE;
    uint8_t gaugeOff = 1;
    const uint8_t slot = GetWeaponSlotForItem(id, gaugeOff);
    const bool beam = id == kMagnetItem || id == kElectroShotItem;
    // The waiting id skips the test, so a parked weapon can be equipped by asking for it again,
    // even in a state that bars switching.
    if (int32_t(id) != m_WaitingWeaponId && !CanSwitchWeapon()) {
        if (g_Hud) g_Hud->m_HealthMeterForced = beam;
        m_WaitingWeaponId = int32_t(id);
        return false;
    }
    if (!EquipWeaponSlot(slot)) return false;
    m_CurrentWeaponId = int32_t(id);
    if (g_Hud) g_Hud->m_HealthMeterForced = beam && !IsUnderScriptControl();
    // An unforced switch to another weapon keeps the waiting id, which UpdateWatchBotControl
    // relies on to remember the weapon it replaces with the stick.
    if (force || int32_t(id) == m_WaitingWeaponId) m_WaitingWeaponId = -1;
    if (g_Hud) g_Hud->PopUpCounter(slot == 3 ? kScrapCounter : kWeaponCounter);
    return true;
}

// Dying and drowning refuse before the old weapon is touched. Past that point the old weapon is
// gone even if the new one can't be made, leaving m_pWeapon null.
bool XItemHandler_Player::EquipWeaponSlot(int32_t slot)
{
    if (m_MoveState == STATE_DYING || m_MoveState == STATE_DROWNING || m_MoveState == STATE_DYING_AFTER_HIT)
        return false;
    UnequipWeapon();
    const XWeaponSlotRow* row = XWeaponSlotTable::GetRow(uint8_t(slot));
    auto* weapon = row && row->m_pClass ? static_cast<XWeapon*>(row->m_pClass->Create()) : nullptr;
    if (!weapon) return false;
    // Set before Equip so that UnequipWeapon can find and dispose of the weapon if Equip fails.
    m_pWeapon = weapon;
    if (weapon->Equip(GetItem(), uint8_t(slot))) return true;
    UnequipWeapon();
    return false;
}

void XItemHandler_Player::UnequipWeapon()
{
    XWeapon* weapon = m_pWeapon;
    if (!weapon) return;
    // Unequip deletes the weapon (and clears the reference when the player owns it).
    weapon->Unequip();
    m_pWeapon = nullptr;
}

void XItemHandler_Player::UpdateWeaponInput()
{
    XWeapon* weapon = m_pWeapon;
    if (!weapon) return;
    weapon->m_InputBits = 0;
    if (!MenuOnTop()) {
        XGameControls* controls = GetControls();
        if (controls && (m_MoveFlags & MOVE_ARM_AIM)) {
            uint16_t bits = 0;
            if (controls->JustPressed(kActionRanged)) bits |= XWeapon::INPUT_PRESSED;
            if (controls->JustReleased(kActionRanged)) bits |= XWeapon::INPUT_RELEASED;
            if (controls->IsDown(kActionRanged)) bits |= XWeapon::INPUT_HELD;
            // Firing ends the dazed stance.
            if (bits) m_DazedTimer = 0;
            weapon->m_InputBits = bits;
        }
    }
    // Other slots are run here; a slot 0 weapon isn't updated and goes on to the waiting switch
    // below.
    if (weapon->GetSlot() != 0) {
        if (m_MoveState == STATE_DYING || m_MoveState == STATE_DYING_AFTER_HIT) weapon->m_InputBits = 0;
        weapon->Update();
        return;
    }
    // Fire has to be let go, or the aim arm be out, before a parked weapon replaces the slot 0
    // one.
    if (m_WaitingWeaponId != -1 && ((weapon->m_InputBits & XWeapon::INPUT_RELEASED) || m_pAimViewArmItem)) {
        SelectWeapon(HashCode(m_WaitingWeaponId), 1);
        m_MoveFlags &= ~MOVE_HAND_POSE;
        // SelectWeapon may have deleted the object behind the local pointer, so the member is read
        // again. The new weapon starts without input.
        if (m_pWeapon) m_pWeapon->m_InputBits = 0;
    }
}

// While the aim arm exists it is asked for the item, under slot numbers shifted by kCarriedOffset;
// otherwise the player's own held item counts, provided that slot is equipped.
XItem* XItemHandler_Player::GetWeaponHeldItem(int32_t slot) const
{
    if (m_pAimViewArmItem) {
        KWItemHandler* h = m_pAimViewArmItem->m_pHandler;
        return IsKindOf(h, &XItemHandler_FirstPersonArm::s_Class)
                   ? static_cast<XItemHandler_FirstPersonArm*>(h)->GetWeaponHeldItem(slot + XWeaponSlotTable::kCarriedOffset)
                   : nullptr;
    }
    return m_pWeapon && m_pWeapon->GetSlot() == uint8_t(slot) ? m_pWeaponHeldItem : nullptr;
}

// ----- Aim view -----

bool XItemHandler_Player::HasAimViewUpgrade() { return m_Upgrades.GetCount(kAimViewUpgrade) > 0; }


// Returns true just for the update in which the camera accepts the aiming mode; entering without a
// camera, holding and leaving all return false.
bool XItemHandler_Player::UpdateAimView()
{
    if (MenuOnTop()) {
        LeaveAimView();
        return false;
    }
    XGameControls* controls = GetControls();
    if (!controls) return false;
    if (m_pWeapon && m_pWeapon->m_InputBits != 0) {
        LeaveAimView();
        return false;
    }
    XItem* item = GetItem();
    // Hook states are let off the ground test; in the others, losing ground contact closes the
    // view.
    if (!IsHookState(m_MoveState)) {
        const KWItemPhysics* p = item ? item->m_pPhysics : nullptr;
        if (p && IsGamePhysics(p) && !(static_cast<const XItemPhysics*>(p)->m_Flags2 & XItemPhysics::CONTACT_GROUND)) {
            LeaveAimView();
            return false;
        }
    }
    XItemHandler_Camera* camera = g_CameraItem ? g_CameraHandler : nullptr;
    if (!m_AimView) {
        if (!controls->JustPressed(kActionWeaponAim)) return false;
        if (camera) {
            const XGameView* view = XGameView::GetCurrent();
            if (!camera->IsFreeFollowing() || (view && view->m_FadeMode != 0) ||
                camera->GetModePreset(kFollowMode) == kWatchBotPreset || m_CurrentAnim == kDazedAnim ||
                m_CurrentAnim == kDazedMoveAnim || !HasAimViewUpgrade())
                return false;
        }
        if (g_Hud) g_Hud->m_MarkerRequested = 1;
        // The bot is removed while the view lasts; LeaveAimView makes it again through
        // CreateWatchBot, under that method's own conditions.
        KillWatchBot();
        m_pLookTarget = nullptr;
        // Hook states get no arm. LeaveAimView decides by the arm's presence how to close, so this
        // choice also settles how the view ends.
        if (!m_pAimViewArmItem && !IsHookState(m_MoveState)) {
            m_pAimViewArmItem = XItemHandler_FirstPersonArm::CreateArmItem();
            KWItemHandler* h = m_pAimViewArmItem ? m_pAimViewArmItem->m_pHandler : nullptr;
            if (IsKindOf(h, &XItemHandler_FirstPersonArm::s_Class)) static_cast<XItemHandler_FirstPersonArm*>(h)->Start();
        }
        m_AimView = 1;
        if (!camera) return false;
        camera->SelectModePreset(kAimingMode, IsHookState(m_MoveState) ? kHookAimPreset : kAimPreset);
        return camera->SetMode(kAimingMode, true, 0);
    }
    const int32_t preset = camera ? camera->GetModePreset(kAimingMode) : -1;
    const bool movingIn = preset == kAimPreset || preset == kHookAimPreset;
    // Letting go of the button doesn't close the view while the aiming mode still has a preset set
    // on entry. Once the camera is in another mode, the view closes even with the button held.
    if ((controls->IsDown(kActionWeaponAim) || movingIn) && camera && camera->m_Mode == kAimingMode) return false;
    if (g_Hud) g_Hud->m_MarkerRequested = 0;
    LeaveAimView();
    return false;
}

void XItemHandler_Player::LeaveAimView()
{
    if (!m_AimView) return;
    if (m_pAimViewArmItem) {
        XItem* arm = m_pAimViewArmItem;
        KWItemHandler* h = arm->m_pHandler;
        if (IsKindOf(h, &XItemHandler_FirstPersonArm::s_Class)) static_cast<XItemHandler_FirstPersonArm*>(h)->End();
        arm->Kill();
        m_pAimViewArmItem = nullptr;
    } else if (g_CameraHandler && g_CameraHandler->m_Mode == kAimingMode) {
        g_CameraHandler->RestorePreviousMode(true, 0);
    }
    CreateWatchBot();
    m_AimView = 0;
}

// ----- Gadgets -----

void XItemHandler_Player::UpdateGadgets()
{
    switch (HashCode(m_CurrentWeaponId)) {
    case kScramblerItem:
    case kElectroBombItem: TryScramblerThrow(); break;
    case kCommandGadgetItem: WatchBotCommand(); break;
    default: break;
    }
}

bool XItemHandler_Player::TryScramblerThrow()
{
    if (m_MoveState == kThrowStart || m_MoveState == kThrowAim || m_MoveState == kThrowRelease) return false;
    XGameControls* controls = GetControls();
    if (!controls || !(m_MoveFlags & MOVE_ARM_AIM) || !controls->JustPressed(kActionRanged)) return false;
    // Shown before the ammunition test, so an empty stock brings up the counter as well.
    if (g_Hud) g_Hud->PopUpCounter(kWeaponCounter);
    const HashCode ammunition = AmmunitionOf(m_CurrentWeaponId);
    XInventoryTable* table = GetInventoryTable(ammunition);
    if (!table || table->GetCount(ammunition) == 0) return false;
    RequestAnimation(kThrowStartAnim);
    m_MoveState = kThrowStart;
    return true;
}

void XItemHandler_Player::DoScramblerThrow()
{
    XGameControls* controls = GetControls();
    XItem* item = GetItem();
    if (!controls || !item) return;
    const bool ranged = controls->IsDown(kActionRanged);
    if (m_MoveState == kThrowStart) {
        // Reset on every update of the wind-up, so a throw let go here reaches the release with
        // phase 0 and counts as quick.
        m_ThrowTimer = 0.0f;
        m_ThrowPhase = 0;
        if (m_AnimFlags[0] == 0) return;
        if (!ranged) {
            RequestAnimation(kThrowReleaseAnim);
            m_MoveState = kThrowRelease;
        } else if (m_AnimFlags[0] == 2) {
            RequestAnimation(kThrowAimAnim);
            m_MoveState = kThrowAim;
            SelectCameraPreset(kThrowPreset);
            if (g_CameraHandler) g_CameraHandler->ActivateCurrentMode(true);
            if (!m_pAimPathItem)
                m_pAimPathItem = XWeapon::CreateArcItem(&XItemHandler_ScramblerAimPath::s_Class, "DoScramblerThrow");
        }
        return;
    }
    if (m_MoveState == kThrowAim) {
        if (!ranged) {
            RequestAnimation(kThrowReleaseAnim);
            m_MoveState = kThrowRelease;
        }
        // Updates that find phase 0 to 10 just count, so aiming begins with the twelfth. The
        // update that sees the release counts too: let go on the third, the phase is 3 and the
        // throw is quick.
        if (m_ThrowPhase <= kAimFrames) {
            ++m_ThrowPhase;
            return;
        }
        KWItemAnimator_Anim* anim = GetAnimAnimator();
        KWItemCtrl* ctrl = anim ? anim->GetLayerController(0) : nullptr;
        if (!ctrl || !ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) return;
        const KWVector aim = Ahead(item, ThrowDistance(m_ThrowTimer));
        float v = 0.0f;
        // The swing pauses while the stick turns the player, so the distance reached stays put
        // while the direction is corrected.
        if (m_StickMagnitude > 0.001f) {
            const float x = controls->AxisValue(kActionMoveLeft, kActionMoveRight);
            KWVector r = item->m_Rotation;
            r.y += x * (m_AnimFlags[0] == 1 ? kFastTurn : kSlowTurn);
            item->SetRotation(r);
            v = std::fabs(x) > 0.5f ? std::fabs(x) : 0.5f;
        } else {
            m_ThrowTimer += kSwingStep;
        }
        float& blend = *static_cast<KWItemCtrl_Anim*>(ctrl)->m_pStepBlend;
        // Moves a tenth of the way per update: from 0 toward 0.5 it goes 0.05, 0.095. With the
        // stick at rest v is 0 and it fades out.
        blend += (v - blend) * 0.1f;
        UpdateThrowAimPath(aim);
        return;
    }
    if (m_MoveState != kThrowRelease) return;
    // Runs on each release update, with or without a path: a throw let go in the wind-up has made
    // none.
    if (XItem* path = g_GameItemEnv.ValidateItem(m_pAimPathItem)) path->Kill();
    m_pAimPathItem = nullptr;
    if (m_AnimFlags[0] != 2) return;
    SelectCameraPreset(kNormalPreset);
    const HashCode id = HashCode(m_CurrentWeaponId);
    if (id != kScramblerItem && id != kElectroBombItem) return;
    const HashCode ammunition = AmmunitionOf(m_CurrentWeaponId);
    if (g_Hud) g_Hud->PopUpCounter(kWeaponCounter);
    if (XInventoryTable* table = GetInventoryTable(ammunition)) {
        table->Remove(ammunition, 1);
        KWVector target;
        float clearance = kAimedClearance, gravity = kAimedGravity;
        // Phase 10 is already aimed: 9 gives the quick throw, 10 the swing's distance, which is 3
        // units ahead if the timer has not moved.
        if (m_ThrowPhase < kAimFrames) {
            clearance = kQuickClearance;
            gravity = kQuickGravity;
            if (XItem* aimed = g_GameItemEnv.ValidateItem(m_pAimTarget))
                target = aimed->m_Position + KWVector{0.0f, 1.0f, 0.0f, 0.0f};
            else
                target = Ahead(item, kQuickThrowReach);
        } else {
            target = Ahead(item, ThrowDistance(m_ThrowTimer));
        }
        const uint32_t sequence = XAttackHitTest::s_Sequence++;
        if (id == kScramblerItem)
            ThrowScramblerMissile(item, sequence, target, clearance, gravity);
        else
            ThrowElectroBomb(item, sequence, target, clearance, gravity);
    }
    // Without this the next update would still read 2 and throw again.
    m_AnimFlags[0] = 0;
}

void XItemHandler_Player::UpdateThrowAimPath(const KWVector& aimPoint)
{
    XItem* item = GetItem();
    XItem* path = g_GameItemEnv.ValidateItem(m_pAimPathItem);
    KWLocatorRecord from;
    if (!item || !path || item->GetLocator(kThrowFromMarker, &from, 0, nullptr) == 0) return;
    KWItemHandler* h = path->m_pHandler;
    if (IsKindOf(h, &XItemHandler_ScramblerAimPath::s_Class))
        static_cast<XItemHandler_ScramblerAimPath*>(h)->SetPath(from.m_Position, aimPoint, kAimedGravity,
                                                                kAimedClearance, kPathPoints);
}

void XItemHandler_Player::WatchBotCommand()
{
    XGameControls* controls = GetControls();
    if (!controls || !controls->JustPressed(kActionRanged)) return;
    XItem* bot = g_GameItemEnv.ValidateItem(m_pWatchBotItem);
    KWItemHandler* h = bot ? bot->m_pHandler : nullptr;
    if (!IsKindOf(h, &XItemHandler_WatchBot::s_Class)) return;
    auto* watchBot = static_cast<XItemHandler_WatchBot*>(h);
    XWatchBotMode* mode = watchBot->GetModeObject(watchBot->m_Mode);
    XItemHandler_Player* player = g_PlayerHandler;
    if (!mode || !player || player->m_Upgrades.GetCount(kCommandGadgetItem) <= 0) return;
    // The command is dropped, not queued, when the camera has not settled to within 0.1; the
    // button has to be pressed again.
    if (!g_CameraHandler || !g_CameraHandler->IsCameraSettled(kSettledDistance)) return;
    mode->SetState(XWatchBotMode::kStateCommandAction);
}
