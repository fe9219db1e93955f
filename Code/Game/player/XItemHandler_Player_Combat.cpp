// XItemHandler_Player: the slide and the punch, how hits reach the player and what they
// do, and the three ends of a life (dying, drowning, shrinking).
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kOneDegree = 0.017453292f, kTenDegrees = 0.17453292f;
// Below this length a direction is left zero rather than divided.
constexpr float kMinLength = 0.00001f;

// Animations.
constexpr HashCode kSlideStartAnim = 0x0900005C, kSlideAnim = 0x0900005D, kSlideEndAnim = 0x0900005E,
                   kSlideExhaustedAnim = 0x0900005F, kSlideStruckAnim = 0x09000115;
constexpr HashCode kPunchAnim = 0x09000084;
constexpr HashCode kGroundStaggerAnim = 0x0900006B, kConfusedAnim = 0x090000D4, kKnockBackAnim = 0x09000005;
constexpr HashCode kGlideHitAnim = 0x090000BD, kFanHitAnim = 0x09000103, kRailHitAnim = 0x090000BF,
                   kHookHitAnim = 0x090000BE, kLedgeHitAnim = 0x090000D9, kLedgeHitAnimB = 0x090000DA;
constexpr HashCode kFanFloatAnim = 0x0900001C, kLedgeHangAnim = 0x09000020, kLedgeHangAnimB = 0x0900005A;
constexpr HashCode kDeathAnim = 0x09000065, kFloatDeathLandAnim = 0x090000C3, kDrownAnim = 0x090000AF,
                   kShrinkAnim = 0x090000B7;
// Markers, skins, models, particles and sounds.
constexpr HashCode kSlideMarker = 0x10000009, kHeadMarker = 0x0E000009;
constexpr HashCode kGroundStaggerSkin = 0x0D000016, kConfusedSkin = 0x0D000019;
constexpr HashCode kEffectsFile = 0x0100004A, kIconFile = 0x0100005D;
constexpr int32_t kSparkEntity = 0x04000077, kDecalEntity = 0x04000234, kYoungDecalEntity = 0x040002EB,
                  kSplashEntity = 0x0400008A, kInvulnerabilityEntity = 0x0400022E;
constexpr HashCode kHitParticle = 0x11000009;
constexpr HashCode kHitSound = 0x1AF0002D, kShrinkSound = 0x1AF003EE;
// Picked with the low two bits of a random number, so the table must keep exactly four entries.
constexpr HashCode kDeathMusic[4] = {0x1B000037, 0x1B000041, 0x1B000042, 0x1B000043};
// Hit flags of the hit test the player is hit by.
constexpr uint32_t kHitGround = 0x2, kHitShock = 0x4, kHitIgnore = 0x8, kHitAttacked = 0x1000;
// Water faces that never drown, and the two splash kinds.
constexpr uint32_t kMaterialNoDrown = 0x20, kMaterialSplash1 = 0x08, kMaterialSplash2 = 0x10;
// Presets.
constexpr int32_t kNormalPreset = 1, kSlideOutsidePreset = 9, kShrinkPreset = 21, kDeathPresetA = 24,
                  kDeathPresetB = 25, kDrownPreset = 26, kThrowPreset = 20;
constexpr int32_t kFollowMode = 1;
constexpr float kInvulnerableSeconds = 5.0f;
// Counted down by one per call, not scaled by the frame factor as the invulnerability seconds are.
constexpr int32_t kStaggerFrames = 240;

// Null for a missing item, for one without physics and for physics of another kind, so callers
// need a single test before using the result.
XItemPhysics* PhysicsOf(const XItem* item)
{
    KWItemPhysics* p = item ? item->m_pPhysics : nullptr;
    return p && IsGamePhysics(p) ? static_cast<XItemPhysics*>(p) : nullptr;
}

bool TopIsPlay123()
{
    const XGameApp* app = XGameApp::Get();
    const int32_t top = app ? app->GetTopMode() : -1;
    return top == 1 || top == 2 || top == 3;
}

void Shake()
{
    if (XGameApp* app = XGameApp::Get()) app->ShakeCameraAndPad(20, 10, true, true);
}

}  // namespace

// The idle timers restart: the character's idle counter (counter 0) and the stand timer.
void XItemHandler_Player::ResetIdleTimers()
{
    m_Counters[0] = 0;
    m_StandTimer = 0;
}

namespace {

// The heading turns toward the wanted one by AngleDelta, at most `limit` a frame.
void TurnToward(XItem* item, float wanted, float limit)
{
    const float d = std::clamp(AngleDelta(item->m_Rotation.y, wanted), -limit, limit);
    item->m_Rotation.y += d;
}

}  // namespace

// ----- Slide -----

bool XItemHandler_Player::TryStartSlide()
{
    XGameControls* controls = GetControls();
    if (!controls || !controls->JustPressed(kActionSlide)) return false;
    StartSlide();
    return true;
}

void XItemHandler_Player::StartSlide()
{
    // A trigger left from an earlier slide would steer this one and keep its frame count from
    // running.
    m_pSlideUnderTrigger = nullptr;
    RequestAnimation(kSlideStartAnim);
    m_MoveState = 15;
    m_AttackTest.Begin(kSlideMarker, 100.0f, GetItem(), nullptr, 0);
    m_AttackTest.m_Flags |= 0x40;
    // UpdateSlide holds the timer at 0, so here it tells how long ago the last slide was. One that
    // follows soon enough lengthens the chain, and UpdateSlide ends the fifth with the exhausted
    // animation.
    if (m_SlideChainTimer < 100) ++m_SlideChainCount;
}

// Goes through state 15 (start), 16 (sliding) and 17 (end), and in all three pushes the player
// along its heading at the lunge speed. The speed is held at 5 in state 16 and falls by a tenth a
// frame in 17: 4.5, 4.05 and so on.
void XItemHandler_Player::UpdateSlide()
{
    m_SlideChainTimer = 0;
    XItem* item = GetItem();
    XItemPhysics* physics = PhysicsOf(item);
    XGameControls* controls = GetControls();
    if (!item || !physics || !controls) return;
    uint8_t& flag = m_AnimFlags[0];
    if (m_MoveState == 16) {
        m_SlideLungeSpeed = 5.0f;
        KWItemAnimator_Anim* anim = GetAnimAnimator();
        KWItemCtrl* ctrl = anim ? anim->GetLayerController(0) : nullptr;
        if (ctrl) {
            // The animation flag counts the slide's frames from here.
            if (flag >= 5 && !m_pSlideUnderTrigger) {
                // Past the first frames, a slide that has stalled is ended by raising the count
                // over 20. One that struck something gets 120 instead, which also selects the
                // struck animation below. Inside a passage neither test applies.
                if (physics->GetSpeed() < 1.0f) flag = 21;
                if (m_MoveFlags & MOVE_PUNCH_STRUCK) flag = 120;
            }
            // The slide ends when the button is released or the count passes 20.
            if (!controls->IsDown(kActionSlide) || flag > 20) {
                ctrl->m_Flags |= 0x2;
                if (m_SlideChainCount >= 5) {
                    RequestAnimation(kSlideExhaustedAnim);
                    m_SlideChainCount = 0;
                    m_SlideChainTimer = 0;
                } else {
                    RequestAnimation(flag > 100 ? kSlideStruckAnim : kSlideEndAnim);
                }
                m_MoveState = 17;
            }
            // In a passage the count stands still, so the slide lasts as long as the button is
            // held and the player is not stopped halfway under.
            if (m_pSlideUnderTrigger)
                TurnTowardSlidePassage();
            else if (flag < 255)
                ++flag;
        }
    } else if (m_MoveState == 17) {
        // Takes back the camera preset that TurnTowardSlidePassage may have chosen.
        if (flag == 1) SelectCameraPreset(kNormalPreset);
        m_SlideLungeSpeed *= 0.9f;
    } else if (m_MoveState == 15) {
        // The start animation is over: the slide proper begins.
        if (flag == 1) {
            m_MoveState = 16;
            RequestAnimation(kSlideAnim);
        }
        TurnTowardSlidePassage();
    }
    const float h = item->m_Rotation.y;
    physics->AddMoveVector({std::sin(h) * m_SlideLungeSpeed, 0.0f, std::cos(h) * m_SlideLungeSpeed, 0.0f});
}

void XItemHandler_Player::TurnTowardSlidePassage()
{
    auto* trigger = static_cast<KWTrigger*>(m_pSlideUnderTrigger);
    XItem* item = GetItem();
    if (!trigger || !item) return;
    float a = trigger->m_Rotation.y;
    const float h = item->m_Rotation.y;
    int32_t side = 0;
    // The sum is the cosine of the angle between passage and player. Below zero the player goes
    // through the other way, so the heading is reversed and the other link is used: passage 0 and
    // heading 3.0 give about -0.99, so the player turns toward pi on side 1.
    if (std::sin(a) * std::sin(h) + std::cos(a) * std::cos(h) < 0.0f) {
        a += kPi;
        side = 1;
    }
    TurnToward(item, a, kOneDegree * g_FrameRate.frameFactor);
    // With nothing linked on this side the camera takes the outside view. Otherwise the linked
    // item gets a message on each call while the player is in the passage, except in top modes 1
    // to 3.
    if (!trigger->GetLink(side)) {
        SelectCameraPreset(kSlideOutsidePreset);
    } else if (!TopIsPlay123() && trigger->GetClass()->IsKindOf(&XTrigger::s_Class)) {
        static_cast<XTrigger*>(trigger)->SendMessageToLink(side, 0x100);
    }
}

// ----- Punch -----

bool XItemHandler_Player::TryStartPunch()
{
    XGameControls* controls = GetControls();
    if (!controls || !controls->JustPressed(kActionPunch)) return false;
    // A weapon other than the bare hand is put away for the punch and waits to be
    // selected again.
    if (HoldsSlotWeapon()) {
        // Stored before the bare hand is equipped, while the current id is still that of the
        // weapon.
        m_WaitingWeaponId = m_CurrentWeaponId;
        EquipWeaponSlot(0);
    }
    // Clears what an earlier punch left. With MOVE_ATTACK_STARTED down, UpdatePunch turns and
    // moves the player but tests no impact until the flag is raised again.
    m_AttackTest.Reset();
    m_MoveFlags &= ~(MOVE_PUNCH_STRUCK | MOVE_ATTACK_STARTED);
    m_pPunchTarget = nullptr;
    ForceAnimation(kPunchAnim);
    m_MoveState = 27;
    return true;
}

void XItemHandler_Player::UpdatePunch()
{
    XItem* item = GetItem();
    if (!item) return;
    // The target is held across frames and may be gone by now, so it is validated first and asked
    // whether it is killed only after that.
    if (m_pPunchTarget && (!g_GameItemEnv.ValidateItem(m_pPunchTarget) || m_pPunchTarget->IsKilled()))
        m_pPunchTarget = nullptr;
    const float limit = kTenDegrees * g_FrameRate.frameFactor;
    if (m_StickMagnitude > 0.001f) {
        // The stick takes precedence over the target. Its share of the turn grows with its
        // deflection, up to 10 degrees a frame: a right angle at half stick asks for 45 degrees
        // and gets 10.
        const float d = AngleDelta(item->m_Rotation.y, m_StickHeading) * m_StickMagnitude;
        item->m_Rotation.y += std::clamp(d, -limit, limit);
    } else if (m_pPunchTarget && m_AnimFlags[0] != 99) {
        const KWItemHandler* h = m_pPunchTarget->m_pHandler;
        // A character that can no longer be targeted is dropped; a target of another kind is kept.
        const bool kept = !IsKindOf(h, &XItemHandler_AI_Character::s_Class) ||
                          static_cast<const XItemHandler_AI_Character*>(h)->m_Targetable != 0;
        if (kept) {
            const KWVector d = m_pPunchTarget->m_Position - item->m_Position;
            // Headings are measured from +z toward +x, hence x before z.
            TurnToward(item, std::atan2(d.x, d.z), limit);
        } else {
            m_pPunchTarget = nullptr;
        }
    }
    ApplyRootMotion(0.0f, 1.0f, 1.0f);
    if (m_MoveFlags & MOVE_ATTACK_STARTED) CheckPunchImpact();
}

bool XItemHandler_Player::CheckPunchImpact()
{
    // The map comes first: a punch that meets a wall stops here and does not reach an item behind
    // it.
    if (CastPunchRay(true)) return true;
    if (m_AttackTest.Update() && m_AttackTest.m_pHitItem) {
        // UpdatePunch turns toward this item from the next call on.
        m_pPunchTarget = m_AttackTest.m_pHitItem;
        if (XItem* item = GetItem()) {
            KWVector centre = item->m_Position;
            m_AttackTest.m_Shape.GetCentre(&centre);
            SpawnModelItemFromFile(centre, item->m_Rotation, kSparkEntity, kEffectsFile);
        }
    }
    // Cast for its mark and its struck flag; the result does not change the answer.
    CastPunchRay(false);
    return true;
}

// Casts a level ray from the player through the attack marker, against the map or against the
// items, and leaves a decal where it hits. Answers false when the marker cannot be found or
// nothing is hit.
bool XItemHandler_Player::CastPunchRay(bool map)
{
    XItem* item = GetItem();
    KWItemEnv* env = KWItemEnv::GetInstance();
    KWLocatorRecord marker{};
    if (!item || !env || m_AttackTest.m_Marker == 0xFFFFFFFFu ||
        item->GetLocator(m_AttackTest.m_Marker, &marker, 0, nullptr) == 0)
        return false;
    KWVector d = {marker.m_Position.x - item->m_Position.x, 0.0f, marker.m_Position.z - item->m_Position.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    // A marker on the player's axis gives no direction: the ray stays zero.
    if (length > kMinLength) d = d * (1.0f / length);
    else d = {0, 0, 0, 0};
    // Past the marker by a little more than its size: a marker 0.8 away with size 0.5 gives a
    // reach of 1.35.
    const float reach = length + 1.1f * marker.m_Size[0];
    KWRayQuery ray;
    ray.Init(item->m_Position, d * reach, 0, 0, 0, 2);
    if (map)
        env->RayQueryMap(&ray, 0);
    else
        env->RayQueryItems(&ray);
    if (!ray.IsHit()) return false;
    m_MoveFlags |= MOVE_PUNCH_STRUCK;
    // The ray may hit on several frames of one punch, so the attack's sequence number limits it to
    // one decal. Both sides are compared as 16 bits because the stored number is cut to that.
    if (m_DecalSequence != int16_t(m_AttackTest.m_Sequence) && m_MoveState != 12)
        SpawnModelItemFromFile(ray.GetHitPoint(), item->m_Rotation, m_Young ? kYoungDecalEntity : kDecalEntity,
                               kEffectsFile);
    m_DecalSequence = int16_t(m_AttackTest.m_Sequence);
    return true;
}

// ----- Damage -----

bool XItemHandler_Player::OnHit()
{
    // A hit that ReactToHit refuses costs no health and starts no invulnerability.
    if (!ReactToHit()) return false;
    // These hits confuse the player but do no damage, and the caller is told that no hit landed.
    if (m_HitTest.m_Flags & kHitIgnore) return false;
    XGameApp* app = XGameApp::Get();
    const uint8_t* lock = app ? app->GetDeveloperToggle(XGameApp::kToggleHealthLock) : nullptr;
    // A fifth of full health per hit, so five hits use up a full bar. The small tolerance in the
    // next test catches what rounding leaves over.
    if (!(lock && *lock) && m_InvulnerabilityTimer <= 0.001f) m_Health -= m_MaxHealth * 0.2f;
    // Must come before the invulnerability test, which relies on the dying states set here to
    // leave a dead player out.
    if (m_Health <= 0.001f) UpdateDeath();
    if (m_MoveState != STATE_DYING && m_MoveState != STATE_DYING_AFTER_HIT && m_InvulnerabilityTimer <= 0.001f)
        StartInvulnerability(kInvulnerableSeconds);
    return true;
}

// Decides whether a hit counts at all, clears the camera views it interrupts, then picks one
// reaction. True means the hit was accepted, even if the chosen stagger did nothing because the
// player is invulnerable.
bool XItemHandler_Player::ReactToHit()
{
    if (TopIsPlay123()) return false;
    m_Effects.MarkKindForRemoval(XEffectList::kSwoosh);
    if (IsRemoteControlling() || IsControlBlocked()) return false;
    switch (m_MoveState) {
    // Among these are the hit states that ReactByState sets for a player in a hold (54, 55, 56,
    // 58, 60, 61), so a second hit cannot cut the first one's animation short.
    case 1: case 26: case 29: case 54: case 55: case 56: case 58: case 60: case 61: case 62: return false;
    default: break;
    }
    if (m_StaggerCooldown > 0) return false;
    m_ConfusionTimer = 0;
    // A hit ends the track (aiming) view: the camera goes back to the mode before it.
    if (g_CameraHandler && g_CameraHandler->m_Mode == XItemHandler_Camera::MODE_TRACK)
        g_CameraHandler->RestorePreviousMode(true, 0);
    if (g_CameraHandler && g_CameraHandler->GetModePreset(kFollowMode) == kThrowPreset)
        SelectCameraPreset(kNormalPreset);
    // With several flags set the first match wins: ground, then shock, then confusion. The mask
    // drops the attacked flag, so a plain attack goes to ReactByState.
    const uint32_t flags = m_HitTest.m_Flags & 0xFF;
    if (flags & kHitGround)
        StaggerFromGround();
    else if (flags & kHitShock)
        StaggerDazed();
    else if (flags & kHitIgnore)
        StaggerConfused();
    else
        ReactByState();
    return true;
}

void XItemHandler_Player::StaggerFromGround()
{
    // The skin attached below is taken off again by UpdateInvulnerability when its time runs out.
    if (m_InvulnerabilityTimer > 0.001f) return;
    Shake();
    m_MoveState = STATE_STAGGER;
    ForceAnimationNow(kGroundStaggerAnim);
    ReleaseGround();
    AttachChildSkin(kGroundStaggerSkin, true);
}

void XItemHandler_Player::StaggerDazed()
{
    // A player already dazed is not dazed again, so repeated shocks do not extend the time.
    if (m_InvulnerabilityTimer > 0.001f || m_DazedTimer != 0) return;
    Shake();
    m_MoveState = STATE_STAGGER;
    m_DazedTimer = kStaggerFrames;
    StartKnockBack();
    ReleaseGround();
}

void XItemHandler_Player::StaggerConfused()
{
    if (m_InvulnerabilityTimer > 0.001f || m_ConfusionTimer != 0) return;
    Shake();
    m_MoveState = STATE_STAGGER;
    ForceAnimationNow(kConfusedAnim);
    m_ConfusionTimer = kStaggerFrames;
    ReleaseGround();
    AttachChildSkin(kConfusedSkin, true);
}

// Picks the reaction by what the player was doing. Some holds are kept, with a hit animation and a
// stored state to go back to; the others are let go of first and end in the knock-back, as does
// any state not listed.
void XItemHandler_Player::ReactByState()
{
    ResetIdleTimers();
    Shake();
    XItemPhysics* physics = PhysicsOf(GetItem());
    const auto dropNoGravity = [physics] {
        if (physics) physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
    };
    const bool ledgeType = (m_MoveFlags & MOVE_LEDGE_TYPE) != 0;
    // A hit in a hold plays its hit animation and returns to the hold with the current one.
    const auto holdHit = [this](int16_t returnState, HashCode anim, uint8_t hitState) {
        // Read before the hit animation is forced, which may replace the current one.
        m_ReturnAnim = int32_t(m_CurrentAnim);
        m_ReturnState = returnState;
        ForceAnimation(anim);
        m_MoveState = hitState;
    };
    switch (m_MoveState) {
    case 14: holdHit(14, kGlideHitAnim, 55); return;
    case 19: case 51:
        // Both states go back to 19 with the float animation, whatever was playing when the hit
        // came.
        m_ReturnAnim = int32_t(kFanFloatAnim);
        m_ReturnState = 19;
        ForceAnimation(kFanHitAnim);
        m_MoveState = 60;
        return;
    case 21:
        dropNoGravity();
        StartLedgeDrop();
        StartKnockBack();
        return;
    case 22: case 25:
        holdHit(22, ledgeType ? kLedgeHitAnim : kLedgeHitAnimB, 58);
        // Replaces the animation holdHit stored: the player goes back to hanging still, also when
        // hit in state 25.
        m_ReturnAnim = int32_t(ledgeType ? kLedgeHangAnim : kLedgeHangAnimB);
        return;
    case 23: case 24: case 49:
        dropNoGravity();
        StartLedgeDrop();
        StartKnockBack();
        // Set last because StartKnockBack writes the stagger state, and this drop needs its own.
        m_MoveState = 61;
        return;
    case 32: case 34:
        LeaveRail();
        StartKnockBack();
        return;
    case 33:
        holdHit(33, kRailHitAnim, 54);
        // The player stays on the rail but has to gain speed again.
        m_RailSpeed = 0.0f;
        m_RunBlend = 0.0f;
        return;
    case 36: case 38:
        EndHookHang();
        StartKnockBack();
        return;
    case 37: holdHit(37, kHookHitAnim, 56); return;
    default: StartKnockBack(); return;
    }
}

void XItemHandler_Player::StartKnockBack()
{
    m_MoveState = STATE_STAGGER;
    // The knock-back's controller is made at once, so that it takes the angle below.
    ForceAnimationNow(kKnockBackAnim);
    XItem* item = GetItem();
    if (!item) return;
    // Starts at the player's own position, so a shape that gives no centre counts as a hit without
    // direction.
    KWVector hit = item->m_Position;
    m_HitTest.m_Shape.GetCentre(&hit);
    float dx = item->m_Position.x - hit.x, dz = item->m_Position.z - hit.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // A hit at the item's own position gives no direction: heading atan2(0, 0) = 0.
    if (length > kMinLength) {
        dx /= length;
        dz /= length;
    } else {
        dx = dz = 0.0f;
    }
    m_KnockBackHeading = std::atan2(dx, dz);
    // The half turn makes this the direction the hit came from, relative to the facing and brought
    // into 0 to 2 pi: a hit from straight ahead gives 0 degrees, one from behind 180.
    float a = WrapAngle(AngleDelta(item->m_Rotation.y, m_KnockBackHeading) + kPi);
    if (a < 0.0f) a += 2.0f * kPi;
    // The knock-back animation's steps are chosen by the angle in degrees, so that it
    // throws the player away from the hit.
    SetLayerBlend(GetAnimAnimator(), 0, a <= 0.0f ? 0.0f : (a >= 2.0f * kPi ? 359.99999f : a * (180.0f / kPi)));
}

void XItemHandler_Player::ReleaseGround()
{
    // A hold may have switched gravity off; without this the staggering player would stay in the
    // air. The four camera presets below give way to the normal one, and without a camera the -1
    // matches none of them.
    XItemPhysics* physics = PhysicsOf(GetItem());
    if (physics && (physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY))
        physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
    const int32_t preset = g_CameraHandler ? g_CameraHandler->GetModePreset(kFollowMode) : -1;
    if (preset == 7 || preset == 8 || preset == 11 || preset == 12) SelectCameraPreset(kNormalPreset);
}

void XItemHandler_Player::OnHarmfulGround()
{
    // A player standing on such ground would otherwise be hit again while still staggering.
    if (m_MoveState == STATE_STAGGER) return;
    m_HitTest.m_Flags |= kHitGround;
    OnHit();
}

void XItemHandler_Player::OnAttacked(const void* record)
{
    (void)record;
    if (m_MoveState == STATE_STAGGER) return;
    // Has to be set before OnHit, because StartInvulnerability derives the kind of hit from the
    // flags.
    m_HitTest.m_Flags |= kHitAttacked;
    if (!OnHit()) return;
    Shake();
    if (m_MoveState != STATE_DYING && m_MoveState != STATE_DYING_AFTER_HIT) {
        RemoveParticleEffects();
        // Turns the time left, less 0.2 seconds, into frames at the current rate: 5 seconds give
        // 288 frames at a factor of 1 and 144 at 2.
        const float frames = (m_InvulnerabilityTimer - 0.2f) * 60.0f / g_FrameRate.frameFactor;
        AttachParticleEffect(kIconFile, kHitParticle, int32_t(frames), nullptr);
    }
    // One voice is enough: a second attack does not stack another on it. UpdateInvulnerability
    // stops it at the end.
    if (XItem* item = GetItem(); item && !m_Sounds.FindVoice(kHitSound)) m_Sounds.AddSound(kHitSound, item->m_Position, 100);
}

void XItemHandler_Player::UpdateStagger()
{
    // For these two kinds each call sets the full time again, so it starts to run down only once
    // the stagger is over. A flag of 99 skips one call and is cleared.
    if (!(m_HitTest.m_Flags & (kHitGround | kHitShock))) return;
    if (m_AnimFlags[0] == 99)
        m_AnimFlags[0] = 0;
    else
        StartInvulnerability(kInvulnerableSeconds);
}

void XItemHandler_Player::StartInvulnerability(float seconds)
{
    m_InvulnerabilityTimer = seconds;
    const uint32_t f = m_HitTest.m_Flags;
    // Ground outranks shock, and shock outranks an attack. Bit 0, the ground kind, keeps
    // UpdateInvulnerability from attaching its model.
    m_HitKind = (f & kHitGround) ? 1 : (f & kHitShock) ? 2 : (f & kHitAttacked) ? 4 : 0;
}

void XItemHandler_Player::UpdateInvulnerability()
{
    if (m_InvulnerabilityTimer <= 0.001f) return;
    if (!(m_HitKind & 1) && !m_pInvulnerabilityEffect) AttachInvulnerabilityEffect();
    m_InvulnerabilityTimer -= g_FrameRate.frameFactor / 60.0f;
    // Reached once per invulnerability, since the next call returns at the top.
    if (m_InvulnerabilityTimer < 0.001f) {
        m_HitTest.m_Sequence = 0;
        m_Sounds.StopSound(kHitSound);
    }
    XItem* item = GetItem();
    if (KWItemAnimator* effect = m_pInvulnerabilityEffect; effect && item) {
        // Opaque until half a second is left, then fading to 0. In the last two seconds a pulse
        // between a half and one is multiplied in: at 0.25 seconds the fade gives 0.5 and the
        // pulse about 0.55, so alpha is about 0.27.
        float alpha = std::clamp(2.0f * std::min(m_InvulnerabilityTimer, 1.0f), 0.0f, 1.0f);
        if (m_InvulnerabilityTimer < 2.0f)
            alpha *= (std::cos(m_InvulnerabilityTimer * 10.0f) + 1.0f) * 0.25f + 0.5f;
        PlaceAboveHead(effect, 0.25f);
        effect->m_RenderState.colour[0] = effect->m_RenderState.colour[1] = effect->m_RenderState.colour[2] = 1.0f;
        effect->m_RenderState.colour[3] = alpha;
        if (alpha < 0.001f) {
            effect->m_Flags |= KWPlacementItem::FLAG_REMOVE;
            // Forgotten as soon as it is marked for removal, so that the next invulnerability
            // attaches a new model.
            m_pInvulnerabilityEffect = nullptr;
        }
    }
    if (m_InvulnerabilityTimer < 0.001f) DetachChildSkin(0xFFFFFFFFu);
}

// Called for each frame of the effect so that it follows the head. If the head marker is not found
// the model stays where it was.
bool XItemHandler_Player::PlaceAboveHead(KWItemAnimator* model, float rise)
{
    XItem* item = GetItem();
    KWLocatorRecord head{};
    // Flag 0x04: the locator stays in the item's frame, where the model hangs.
    if (!item || !model || item->GetLocator(kHeadMarker, &head, 0x04, nullptr) == 0) return false;
    model->m_Position = head.m_Position + KWVector{0.0f, rise, 0.0f, 0.0f};
    model->m_WorldValid = 0;
    return true;
}

void XItemHandler_Player::AttachInvulnerabilityEffect()
{
    XItem* item = GetItem();
    KWLocatorRecord head{};
    // The marker is looked up only to make sure it exists; PlaceAboveHead does the placing. If
    // anything here fails the pointer stays null and the next UpdateInvulnerability call tries
    // again.
    if (!item || item->GetLocator(kHeadMarker, &head, 0, nullptr) == 0) return;
    KWGeoFile* file = GetGeoFile(kIconFile);
    KWItemAnimator* effect = file ? CreateItemAnimator(file, kInvulnerabilityEntity) : nullptr;
    if (!effect) return;
    item->AddAnimator(effect);
    effect->m_TransformFlags = 3;
    effect->m_RenderState.flags |= 0x04 | 0x02;
    effect->m_RenderState.colour[0] = effect->m_RenderState.colour[1] = effect->m_RenderState.colour[2] = 1.0f;
    // Starts invisible; UpdateInvulnerability sets place and alpha later in the same call.
    effect->m_RenderState.colour[3] = 0.0f;
    m_pInvulnerabilityEffect = effect;
}

void XItemHandler_Player::UpdateDazedTimer()
{
    if (m_DazedTimer == 0) return;
    --m_DazedTimer;
    // Keeps the idle counter from running while the player is dazed.
    ResetIdleTimers();
    if (m_DazedTimer != 0) return;
    // Comes after the reset above, which would put it back to 0.
    m_Counters[0] = 200;
    // A held weapon ends the dazed stance's animation at once.
    if (HoldsSlotWeapon()) ResetMoveState();
}

// ----- Ends of a life -----

void XItemHandler_Player::UpdateDeath()
{
    // Meant to be called repeatedly through a death: the first call picks the kind of end, later
    // ones wait for its animation and then restart. The aim view and its path item are cleared
    // first.
    if (m_AimView) LeaveAimView();
    if (XItem* path = g_GameItemEnv.ValidateItem(m_pAimPathItem)) path->Kill();
    m_pAimPathItem = nullptr;
    XItem* item = GetItem();
    XItemPhysics* physics = PhysicsOf(item);
    if (!physics) return;
    if (m_MoveState != STATE_SHRINKING) {
        // Water and shrinking ground are looked at before the ordinary death and replace it. The
        // flag tells that the shadow query's second result, which CheckDrowning reads, was filled
        // in.
        if (m_ShadowQuery.m_ResultFlags & 0x02) CheckDrowning();
        TryShrink();
        if (m_MoveState == STATE_SHRINKING) return;
    }
    if (m_MoveState == STATE_DYING_AFTER_HIT) {
        // A player let go of from a hold falls first and gets the landing death on touching the
        // ground.
        if ((m_MoveFlags & MOVE_DEATH_STARTED) && (physics->m_Flags2 & XItemPhysics::CONTACT_GROUND)) {
            m_MoveState = STATE_DYING;
            RequestAnimation(kFloatDeathLandAnim);
        }
        return;
    }
    if (!(m_MoveFlags & MOVE_DEATH_STARTED)) {
        // A player in a hold is let go of first (which leaves the hold's state); the death
        // lands through state 62.
        const uint8_t held = m_MoveState;
        switch (held) {
        case 54: LeaveRail(); break;
        case 55: StartFall(); break;
        case 56: EndHookHang(); break;
        case 58: case 61:
            m_AnimFlags[0] = 1;
            UpdateDropLanding();
            break;
        case 60: ReleaseFan(); break;
        default: break;
        }
        if (held == 54 || held == 55 || held == 56 || held == 58 || held == 60 || held == 61) {
            // Written after the release calls, which would otherwise overwrite it with states of
            // their own.
            m_MoveState = STATE_DYING_AFTER_HIT;
            m_MoveFlags |= MOVE_DEATH_STARTED;
            return;
        }
    }
    if (m_MoveState == STATE_DROWNING || m_MoveState == STATE_DYING) {
        if (m_MoveState == STATE_DROWNING) SelectCameraPreset(kDrownPreset);
        if (m_AnimFlags[0] == 1) {
            // Moves the flag off 1 so that the restart is asked for once.
            m_AnimFlags[0] = 2;
            if (XGameApp* app = XGameApp::Get()) app->RestartFromContinuePoint();
        }
        return;
    }
    m_MoveState = STATE_DYING;
    StartDeathMusic();
    const XGameApp* app = XGameApp::Get();
    if (!app || !app->m_pMissionTrigger) g_GameItemEnv.m_StateFlags |= 0x02;
    // One draw serves both choices, so animation and camera match: 7 leaves remainder 1, which
    // gives the second death animation and preset B; remainder 0 gives preset A.
    const uint32_t r = g_Random.Next();
    RequestAnimation(kDeathAnim + r % 3);
    SelectCameraPreset(r % 3 != 0 ? kDeathPresetB : kDeathPresetA);
}

void XItemHandler_Player::StartDeathMusic()
{
    // UpdateDeath and TryShrink can both get here in one death; the flag lets one piece start.
    if (m_MoveFlags & MOVE_DEATH_MUSIC) return;
    m_MoveFlags |= MOVE_DEATH_MUSIC;
    const HashCode music = kDeathMusic[g_Random.Next() & 3];
    if (g_SoundClient) g_SoundClient->PlayMusic(music, 4, 0, 1, 1);
    g_GameItemEnv.m_MusicLock = 1;
}

void XItemHandler_Player::CheckDrowning()
{
    XItem* item = GetItem();
    if (!item) return;
    // Already drowning: a later call hides the player, whose splash is left to be seen.
    if (m_MoveState == STATE_DROWNING) {
        item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
        return;
    }
    const KWShadowCastHit& water = m_ShadowQuery.m_Results[1];
    const uint32_t material = water.m_FaceHit.GetMaterial();
    // The player's origin must be below the surface; at exactly its height it does not drown yet.
    if (item->m_Position.y >= water.m_Height || (material & kMaterialNoDrown)) return;
    m_MoveState = STATE_DROWNING;
    RequestAnimation(kDrownAnim);
    // Selects one of three consecutive splash models; with both material bits set the first one
    // wins.
    const int32_t k = (material & kMaterialSplash1) ? 1 : (material & kMaterialSplash2) ? 2 : 0;
    const KWVector at = {item->m_Position.x, water.m_Height, item->m_Position.z, 1.0f};
    SpawnModelItemFromFile(at, {0, 0, 0, 0}, kSplashEntity + k, kEffectsFile);
    // Without gravity the body does not go on falling through the water.
    if (XItemPhysics* physics = PhysicsOf(item)) physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
}

void XItemHandler_Player::TryShrink()
{
    XItemPhysics* physics = PhysicsOf(GetItem());
    // The state test makes this start once, so the animation, sound and camera are not set off
    // again on later calls.
    if (m_MoveState == STATE_SHRINKING || !physics || !(physics->m_SurfaceClass & 4)) return;
    m_MoveState = STATE_SHRINKING;
    ForceAnimation(kShrinkAnim);
    if (XItem* item = GetItem()) PlaySoundAt(item->m_Position, kShrinkSound, 100, nullptr);
    SelectCameraPreset(kShrinkPreset);
    StartDeathMusic();
}

void XItemHandler_Player::UpdateShrunk()
{
    XItem* item = GetItem();
    if (!item) return;
    item->m_Flags |= 0x1 | 0x2;
    // One ninetieth per call: from full size the player is gone after about 90 calls.
    float s = item->m_Scale.x - 0.011111111f;
    if (s <= 0.0f) {
        if (XGameApp* app = XGameApp::Get()) app->RestartFromContinuePoint();
        return;
    }
    // The lower bound keeps the scale above zero, and the upper one brings an item larger than 1
    // straight down to 1.
    s = std::clamp(s, 0.00001f, 1.0f);
    item->m_Scale = {s, s, s, 1.0f};
}
