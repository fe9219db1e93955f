/*
 * Sets up a player ball, puts it on a sphere physics body, runs its frame and handles hits and
 * deaths. SetUp attaches the parts and starts the sounds, while PlaceOnItem or PlaceAt creates the
 * sphere that UpdateBall needs before it can get past its early checks. Each frame UpdateActive
 * applies the pending animation and calls UpdateBall, which either stops at a blocked, shrinking
 * or dying state or reads the stick, turns surface classes into flags and grip, and ends in
 * UpdateRolling. m_MoveState ties the parts together: hits, drowning and shrinking write it, and
 * later frames branch on it. The kind from BallKind picks the tuning row and a few exceptions.
 */
#include "Code/Game/player/XItemHandler_PlayerBall.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Cutscene.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>

// The first entry links to the player's record, so kind checks against the player class can
// succeed for a ball too.
const KWClassRecord XItemHandler_PlayerBall::s_Class = {&XItemHandler_Player::s_Class, "XItemHandler_PlayerBall",
                                                        int32_t(sizeof(XItemHandler_PlayerBall)),
                                                        &XItemHandler_PlayerBall::Create, nullptr};

// Columns: speed cap, stick speed, boost speed, pad speed, jump lift, blend rates
// (normal, boost, pad, slowing), spin damping (brake, idle), slippery grip, race extra.
const float XItemHandler_PlayerBall::kTuning[3][kTuningColumns] = {
    {0.4f, 0.15f, 0.3f, 0.4f, 0.35f, 0.015f, 0.1f, 0.2f, 0.01f, 1.25f, 1.06f, 0.2f, 0.0f},
    {0.8f, 0.4f, 0.6f, 0.7f, 0.0f, 0.015f, 0.03f, 0.2f, 0.01f, 1.1f, 1.03f, 0.2f, 0.8f},
    {0.8f, 0.4f, 0.6f, 0.7f, 0.375f, 0.015f, 0.03f, 0.2f, 0.01f, 1.075f, 1.03f, 0.1f, 0.0f},
};

// Columns: rolling loop, rail loop, three chase extras, bump, landing, unused, overlay
// loop, extra landing on class-32 surfaces.
const HashCode XItemHandler_PlayerBall::kSounds[3][kSoundColumns] = {
    {0x1AF003AB, 0x1AF003AC, kNoSound, kNoSound, kNoSound, 0x1AF003A1, 0x1AF003A2, kNoSound, 0x1AF003AD, 0x1AF003AF},
    {0x1AF003AA, kNoSound, kNoSound, kNoSound, kNoSound, 0x1AF003A1, 0x1AF003A2, kNoSound, kNoSound, kNoSound},
    {0x1AF0007C, 0x1AF00080, 0x1AF0007E, 0x1AF0007F, 0x1AF00082, 0x1AF00075, 0x1AF00076, kNoSound, 0x1AF00083,
     0x1AF00085},
};

// Constructs the handler in place in MemAlloc memory. The result is null when the allocation
// fails, so a caller has to test it.
void* XItemHandler_PlayerBall::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_PlayerBall));
    return mem ? new (mem) XItemHandler_PlayerBall() : nullptr;
}

// Gives the settings defined values until PlaceAt writes the ball's own.
XItemHandler_PlayerBall::XItemHandler_PlayerBall() { InitSphereMotionParams(&m_SphereSettings); }

// ----- Helpers -----

uint8_t XItemHandler_PlayerBall::BallKind() const
{
    // The app's m_HealthBarStyle byte doubles as the ball kind. A value of 3 is returned as it
    // stands, while 0, 7 or a missing app falls back to OwnKind().
    const XGameApp* app = XGameApp::Get();
    const uint8_t mode = app ? app->m_HealthBarStyle : 0;
    return mode >= 2 && mode <= 4 ? mode : OwnKind();
}

// Kinds 2, 3 and 4 map to rows 0, 1 and 2. An OwnKind override must therefore stay within 2 to 4,
// or the index leaves the table.
const float* XItemHandler_PlayerBall::Tuning() const { return kTuning[BallKind() - 2]; }

// Null when there is no item, no physics, or physics of another class, so callers test the result
// before use.
XItemPhysicsSphere* XItemHandler_PlayerBall::Sphere() const
{
    XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    return IsKindOf(physics, &XItemPhysicsSphere::s_Class) ? static_cast<XItemPhysicsSphere*>(physics) : nullptr;
}

KWItemAnimator* XItemHandler_PlayerBall::FindPart(HashCode code) const
{
    XItem* item = GetItem();
    return item ? item->FindAnimatorByHashCode(code) : nullptr;
}

// A row or column outside the table gives kNoSound instead of reading past it, so callers need no
// range check of their own.
HashCode XItemHandler_PlayerBall::RowSound(int column) const
{
    return m_SoundRow < 3 && column >= 0 && column < kSoundColumns ? kSounds[m_SoundRow][column] : kNoSound;
}

void XItemHandler_PlayerBall::AddRowSound(int column, int32_t level, int32_t volume)
{
    // Empty table cells end here, before the emitter is touched. Row 1 has no rail loop, for
    // example, so asking for its column 1 adds nothing.
    const HashCode id = RowSound(column);
    XItem* item = GetItem();
    if (id == kNoSound || !item) return;
    m_Sounds.AddSound(id, item->m_Position, level);
    m_Sounds.SetVolume(id, volume);
}

// Stops at the first part that cannot be made. Parts attached before it stay on the item.
bool XItemHandler_PlayerBall::AttachParts(const HashCode* codes, int count)
{
    XItem* item = GetItem();
    if (!item) return false;
    for (int i = 0; i < count; ++i) {
        KWItemAnimator* animator = CreateItemAnimator(item->m_GeoRef.m_pFile, codes[i]);
        if (!animator) {
            // Logged once: every ball of a broken file would repeat it.
            static bool s_Logged = false;
            if (!s_Logged) {
                s_Logged = true;
                char name[16];
                std::snprintf(name, sizeof name, "%08X", codes[i]);
                KWLogWarning("%s", FormatText(kNoAnimatorText, name));
            }
            return false;
        }
        item->AddAnimator(animator);
        item->SetFadeLevel(1.0f);
    }
    return true;
}

void XItemHandler_PlayerBall::LoadSequences()
{
    for (XRandomSoundSequence* s : {&m_BoostSequence, &m_BumpSequence}) {
        s->Clear();
        s->LoadFromData(kSoundDataFile, kSoundDataEntity, s == &m_BoostSequence ? kBoostSoundItem : kBumpSoundItem);
        s->Shuffle();
        s->m_Interval = 10;
    }
}

// The colour is kept white and only alpha varies, so 0 fades the glow out. Does nothing when the
// item has no glow part.
void XItemHandler_PlayerBall::SetGlowColour(float alpha)
{
    if (KWItemAnimator* glow = FindPart(kGlowPart)) {
        glow->m_RenderState.colour[0] = glow->m_RenderState.colour[1] = glow->m_RenderState.colour[2] = 1.0f;
        glow->m_RenderState.colour[3] = alpha;
    }
}

void XItemHandler_PlayerBall::DriveSphere(const KWVector& direction, float spinDamping)
{
    if (XItemPhysicsSphere* s = Sphere()) s->Drive(direction, spinDamping);
}

// ----- Set-up and placement -----

bool XItemHandler_PlayerBall::SetUp()
{
    XItemHandler::SetUp();
    XItem* item = GetItem();
    // Parts are attached only to an item that has no animator yet, so setting up again does not
    // add a second set.
    if (item && !item->GetFirstAnimator()) {
        static constexpr HashCode kParts[] = {kShellPart, kInnerPart, kBodyAnim, kGlowPart};
        if (!AttachParts(kParts, 4)) return false;
    }
    KWItemAnimator* body = FindPart(kBodyAnim);
    // Stays null when the body part is of another animator class. ApplyAnimationRequest then
    // accepts requests without playing them.
    m_pBodyAnimator = IsKindOf(body, &KWItemAnimator_Anim::s_Class) ? static_cast<KWItemAnimator_Anim*>(body) : nullptr;
    if (KWItemAnimator* glow = FindPart(kGlowPart)) {
        SetGlowColour(0.0f);
        glow->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    }
    if (XGameApp* app = XGameApp::Get()) app->SetHealthBarStyle(2);
    m_HandlerFlags &= uint8_t(~FLAG_FADE_WHEN_BLOCKING);
    m_Health = m_MaxHealth;
    // The rolling, rail and overlay loops are added at volume 0, so they make no sound until their
    // volume is raised.
    AddRowSound(0, 0, 0);
    AddRowSound(1, 100, 0);
    AddRowSound(8, 100, 0);
    LoadSequences();
    // UpdateDeath skips its shell-breaking step while this flag is set, so it has to be cleared
    // for the next death.
    m_MoveFlags &= ~MOVE_SHELL_BROKEN;
    m_MoveState = BALL_STAND;
    return true;
}

bool XItemHandler_PlayerBall::PlaceAt(const KWVector& position)
{
    XItem* item = GetItem();
    if (!item) return false;
    // The new sphere is made before anything on the item changes, so a failed creation leaves the
    // old physics in place.
    auto* sphere = static_cast<XItemPhysicsSphere*>(XItemPhysicsSphere::Create());
    if (!sphere) return false;
    // The item owns its physics: the one it had goes.
    KWItemPhysics* old = item->m_pPhysics;
    item->SetPhysics(sphere);
    delete old;
    item->m_WorldValid = 0;
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (env) item->SetEnvListMembership(env, item->m_CategoryMask | 0x1u);
    item->m_Position = position;
    // Wipes the item's yaw. A caller that wants to keep the heading must read it before calling,
    // as PlaceOnItem does.
    item->m_Rotation = {0, 0, 0, 0};
    // The values follow the field order of KWSphereSettings. UpdateBall later rewrites the gravity
    // scale, friction and spin grip in this member according to hovering and surface.
    m_SphereSettings = {0.98f, kGravityScale, 1.0f, 0.1f, 1.0f, 0.7f, 0.7f, 0.1f, 1.1f, kDriveAccel, kDriveSpeedLimit};
    sphere->m_StepFlags |= KWItemPhysicsSphere::STEP_MOTION_PER_SECOND;
    sphere->Place(position, m_SphereSettings);
    sphere->m_TimeRate = 1.0f;
    return true;
}

bool XItemHandler_PlayerBall::PlaceOnItem()
{
    XItem* item = GetItem();
    if (!item) return false;
    // Read first because PlaceAt zeroes the rotation.
    const float yaw = item->m_Rotation.y;
    if (!PlaceAt(item->m_Position)) return false;
    m_WobblePhase = 0.0f;
    m_StartHeading = yaw;
    // Must follow both PlaceAt and the heading: it reads m_StartHeading and writes the orientation
    // of the new sphere.
    RefreshOrientation();
    m_BallSpeed = m_DriveSpeed = 0.0f;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) item->SetEnvListMembership(env, item->m_CategoryMask | 0x1u);
    return true;
}

void XItemHandler_PlayerBall::RefreshOrientation()
{
    XItem* item = GetItem();
    if (!item) return;
    const float yaw = m_StartHeading;
    m_StickHeading = yaw;
    // Unit vector on the ground plane: yaw 0 gives (0, 0, 1) and a yaw of half pi gives about (1,
    // 0, 0).
    m_StartDirection = {std::sin(yaw), 0.0f, std::cos(yaw), 0.0f};
    // The item's rotation holds the sphere's quaternion from now on.
    const KWQuat q = KWQuat::FromRotation({0.0f, yaw, 0.0f, 0.0f}, KW_EULER_ZXY);
    if (XItemPhysicsSphere* sphere = Sphere()) sphere->m_Orientation = q;
    // The order changes together with the four values. From here m_Rotation.y is a quaternion
    // component and can no longer be read as a yaw.
    item->m_RotationOrder = KW_EULER_QUAT;
    item->m_Rotation = {q.x, q.y, q.z, q.w};
    m_FacingYaw = yaw;
}

void XItemHandler_PlayerBall::OnSkinChanged(uint32_t word)
{
    (void)word;
    XItem* item = GetItem();
    if (!item) return;
    m_FollowSmoother.Reset(0.004f, 0.98f, item->m_Position);
    m_MoveState = BALL_ROLL;
    RequestAnimation(kRollAnim);
    ApplyAnimationRequest();
    // Restarts the movement and height tracking at the present position, so differences taken from
    // here do not include an earlier place.
    m_LastPosition = item->m_Position;
    m_LastGroundHeight = item->m_Position.y;
}

// Returns true when there is nothing to change or no body animator to change. False means the file
// or its image is missing, or no controller was obtained.
bool XItemHandler_PlayerBall::ApplyAnimationRequest()
{
    XItem* item = GetItem();
    KWGeoFile* file = item ? item->m_GeoRef.m_pFile : nullptr;
    if (!file || !file->GetImage()) return false;
    // The force flag lets the animation that is already current be started again. It is used up by
    // the next line.
    if (m_NextAnim == m_CurrentAnim && !m_ForceFlag) return true;
    m_ForceFlag = 0;
    if (!m_pBodyAnimator) return true;
    const HashCode controller = m_pBodyAnimator->RunAnimCommands(m_CurrentAnim, m_NextAnim, kDefaultAnimList);
    // m_CurrentAnim is left alone on failure, so a change to a different animation still differs
    // from m_NextAnim and is tried again on the next call.
    if (!controller) return false;
    m_Controller = controller;
    m_CurrentAnim = m_NextAnim;
    // Cleared on a change so that a mark left by the previous animation does not carry over.
    // UpdateDeath waits for the value 1 here.
    m_AnimFlags[0] = 0;
    return true;
}

// ----- Frame -----

bool XItemHandler_PlayerBall::UpdateActive()
{
    XItem* item = GetItem();
    if (item) item->UpdateLocation(item->m_Position);
    if (item) m_Sounds.Update(item->m_Position);
    // Runs before UpdateBall, so a request left pending by this frame's ball logic is picked up on
    // the next frame.
    ApplyAnimationRequest();
    return UpdateBall();
}

bool XItemHandler_PlayerBall::UpdateBall()
{
    XItem* item = GetItem();
    // These updates come before the control check, so parts, lighting and rolling sounds keep
    // running while control is blocked.
    UpdateBodyParts();
    UpdateSpeedEffects();
    ProbeGroundSurface();
    UpdateLighting(1, true);
    UpdateRollSounds();
    // Kind 4 does not stop for blocked control and goes on with the full frame.
    if (BallKind() != 4 && IsControlBlocked()) {
        UpdateBlocked();
        return true;
    }
    if (g_CameraItem && g_CameraHandler) {
        const int32_t preset = g_CameraHandler->GetModePreset(1);
        // The roll, hover and shrink presets are left as they are; any other preset is replaced by
        // the roll one.
        if (preset != kPresetRoll && preset != kPresetHover && preset != kPresetShrink)
            SelectCameraPreset(kPresetRoll);
    }
    XItemPhysicsSphere* sphere = Sphere();
    if (!GetControls() || !sphere || !item) return false;
    UpdateBodyParts();
    UpdateSpeedEffects();
    UpdateParticleFade();
    CollideWithItems();
    UpdateInvulnerability();
    // Shrinking and dying balls end the frame here, before the stick is read, so the player cannot
    // steer them.
    if (m_MoveState == BALL_SHRINKING) {
        UpdateShrunk();
        return true;
    }
    if (m_MoveState == BALL_DYING_STATE) {
        UpdateDeath();
        return true;
    }
    if (!ReadMoveStick()) return false;
    // A hovering sphere gets no gravity. The normal scale returns on the first frame that gets
    // here with the flag clear.
    m_SphereSettings.GravityScale = (sphere->m_Flags & kSphereHover) ? 0.0f : kGravityScale;

    const uint16_t surface = sphere->m_SurfaceClass;
    const float* t = Tuning();
    if (surface & SURFACE_ROUGH)
        m_BallFlags |= BALL_ROUGH;
    else if (sphere->m_Grounded)
        m_BallFlags &= ~BALL_ROUGH;
    // Friction drops from 1.0 to 0.2 for kinds 2 and 3 and to 0.1 for kind 4, and spin grip from
    // 0.7 to 0.3.
    if (surface & SURFACE_SLIPPERY) {
        m_BallFlags |= BALL_SLIPPERY;
        m_SphereSettings.Friction = t[11];
        m_SphereSettings.SpinGrip = 0.3f;
    } else {
        m_SphereSettings.Friction = 1.0f;
        m_SphereSettings.SpinGrip = 0.7f;
        // Grip returns as soon as the surface class is gone, but the flags wait for ground
        // contact, so a ball that leaves the surface through the air keeps them until it lands.
        if (sphere->m_Grounded) m_BallFlags &= ~(BALL_SLIPPERY | BALL_SPUN_OUT);
    }
    if (surface & SURFACE_HARMFUL) OnHarmfulGround();
    if (surface & SURFACE_ATTACK) OnAttacked(nullptr);

    if (m_ShadowQuery.m_ResultFlags & 0x02) CheckDrowning();
    TryShrink();
    item->UpdateAnimators();
    UpdateRolling();
    return true;
}

void XItemHandler_PlayerBall::UpdateBlocked()
{
    // A zero direction with heavy spin damping brings the ball to rest instead of leaving it
    // rolling under the last input.
    DriveSphere({0, 0, 0, 0}, 100.0f);
    m_BallFlags &= ~BALL_BOOSTING;
    SetGlowColour(0.0f);
    m_Sounds.StopSound(kBoostLoop);
    XItem* item = GetItem();
    // The controller counts only if it is a cutscene handler. When its item has the marker
    // locator, the view's projector target moves there and the ball itself is hidden.
    auto* cutscene = IsKindOf(m_pController, &XItemHandler_Cutscene::s_Class) ? m_pController : nullptr;
    XItem* held = cutscene ? cutscene->GetItem() : nullptr;
    KWLocatorRecord locator;
    if (held && item && held->GetLocator(kAttackMarker, &locator, 0, nullptr)) {
        if (XGameView* view = XGameView::GetCurrent()) {
            view->m_ProjectorTargetOverride = locator.m_Position;
            view->m_ProjectorOverride = 1;
        }
        item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    }
}

// ----- Hits and deaths -----

bool XItemHandler_PlayerBall::ReactToHit()
{
    // Done before the checks, so the swoosh is marked for removal even when the hit is then
    // refused.
    m_Effects.MarkKindForRemoval(XEffectList::kSwoosh);
    switch (m_MoveState) {
    case BALL_HIT: case BALL_SPIN_OUT: case BALL_DYING_STATE: case 60: return false;
    default: break;
    }
    // True means the hit may be taken. Time left on the timer refuses it, with 0.001 as the margin
    // for zero.
    return !(m_InvulnerabilityTimer > 0.001f);
}

bool XItemHandler_PlayerBall::OnHit()
{
    if (!ReactToHit()) return false;
    // Started before the damage so that further contacts in the next moments are refused by
    // ReactToHit. UpdateDeath sets it back to zero if this hit kills.
    StartInvulnerability(3.0f);
    XGameApp* app = XGameApp::Get();
    const uint8_t* lock = app ? app->GetDeveloperToggle(XGameApp::kToggleHealthLock) : nullptr;
    // The toggle skips only the health loss; the reaction still plays. With a maximum of 1, five
    // hits from full health leave about zero, and the 0.001 test below absorbs the rounding.
    if (!(lock && *lock)) m_Health -= 0.2f * m_MaxHealth;
    if (m_Health <= 0.001f) {
        UpdateDeath();
        return true;
    }
    // The bits are tested in order and the first match wins, so flags of 0x6 give the ground
    // stagger and not the dazed one.
    const uint32_t flags = m_HitTest.m_Flags;
    if (flags & 0x2)
        StaggerFromGround();
    else if (flags & 0x4)
        StaggerDazed();
    else if (flags & 0x8)
        StaggerConfused();
    else
        StartKnockBack();
    return true;
}

void XItemHandler_PlayerBall::StaggerFromGround()
{
    AttachParticleEffect(kStaggerFile, kStaggerGroundParticle, m_DazedTimer - 10, nullptr);
    ReactByState();
}

void XItemHandler_PlayerBall::StaggerDazed()
{
    // Set before the effect is attached, because the call takes its length from the timer: 420 -
    // 10 = 410.
    m_DazedTimer = 420;
    AttachParticleEffect(kStaggerFile, kStaggerDazedParticle, m_DazedTimer - 10, nullptr);
    ReactByState();
}

void XItemHandler_PlayerBall::StaggerConfused()
{
    m_ConfusionTimer = 480;
    ReactByState();
}

void XItemHandler_PlayerBall::StartKnockBack()
{
    XItem* item = GetItem();
    if (item) {
        const HashCode sparks = (m_HitTest.m_Flags & 0x1000) ? kSparksFlag : kSparksPlain;
        SpawnModelItemFromFile(item->m_Position, item->m_Rotation, int32_t(sparks), kEffectFile);
    }
    ReactByState();
}

// Common end of the hit reactions. It drops the current fan, and the BALL_HIT state makes
// ReactToHit refuse new hits until the state changes.
void XItemHandler_PlayerBall::ReactByState()
{
    m_pCurrentFan = nullptr;
    m_MoveState = BALL_HIT;
    ForceAnimationNow(kHitAnim);
}

// Works over several calls. The first marks the ball as dying and returns; UpdateBall then calls
// it each frame to brake the ball, break the shell and finally ask for the restart.
void XItemHandler_PlayerBall::UpdateDeath()
{
    m_Sounds.StopSound(kBoostLoop);
    if (m_MoveState != BALL_DYING_STATE && m_MoveState != BALL_FALLEN) {
        m_BallFlags |= BALL_DYING;
        m_MoveState = BALL_DYING_STATE;
        // Kind 3 starts no death music here and, further down, keeps its shell.
        if (BallKind() != 3) StartDeathMusic();
        m_InvulnerabilityTimer = 0.0f;
        return;
    }
    XItem* item = GetItem();
    if (XItemPhysicsSphere* sphere = Sphere(); sphere && item) {
        sphere->Drive({0, 0, 0, 0}, 1.4f);
        if (!(m_MoveFlags & MOVE_SHELL_BROKEN)) {
            KWVector v = sphere->m_Velocity;
            // Compares squared horizontal speed, so 0.01 stands for a speed of 0.1. A velocity of
            // (0.06, y, 0.06) gives 0.0072 and passes. The death animation waits until the ball is
            // this slow.
            if (v.x * v.x + v.z * v.z < 0.01f) {
                v.x *= 0.99f, v.z *= 0.99f, v.w *= 0.99f;
                sphere->m_Velocity = v;
                if (m_CurrentAnim != kDeathAnim) {
                    RequestAnimation(kDeathAnim);
                    if (KWItemAnimator* shell = FindPart(kShellPart); shell && BallKind() != 3) {
                        // The whole shell is hidden as the broken pieces appear in its place. The
                        // flag set below keeps later frames from spawning them again.
                        shell->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
                        SpawnModelItemFromFile(item->m_Position, item->m_Rotation, int32_t(kShellPieces), kBallFile);
                        m_MoveFlags |= MOVE_SHELL_BROKEN;
                    }
                }
            }
        }
    }
    if (m_AnimFlags[0] == 1) {
        // Moving the mark from 1 to 2 makes the restart a single request, although this method
        // runs every frame.
        m_AnimFlags[0] = 2;
        if (XGameApp* app = XGameApp::Get()) app->RestartFromContinuePoint();
    }
}

void XItemHandler_PlayerBall::CheckDrowning()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* sphere = Sphere();
    // The fallen state set below makes this a one-time event, so one splash is spawned.
    if (!item || !sphere || m_MoveState == BALL_FALLEN) return;
    const KWShadowCastHit& floor = m_ShadowQuery.m_Results[1];
    // Tests the lowest point of the ball. With a height of 1.0, a radius of 0.7 and a surface at
    // 0.4, 0.3 is below 0.4 and the ball goes under; merely touching the surface does not count.
    if (!(item->m_Position.y - sphere->m_Settings.Radius < floor.m_Height)) return;
    m_MoveState = BALL_FALLEN;
    RequestAnimation(kFallAnim);
    const uint32_t material = floor.m_FaceHit.GetMaterial();
    // Picks one of three consecutive splash entities. Bit 0x8 takes precedence, so a material with
    // both bits uses kSplashEntity + 1.
    const int32_t k = (material & 0x8) ? 1 : (material & 0x10) ? 2 : 0;
    SpawnModelItemFromFile({item->m_Position.x, floor.m_Height, item->m_Position.z, 1.0f}, {0, 0, 0, 0},
                           int32_t(kSplashEntity) + k, kEffectFile);
    item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    // Suspends the sphere and its contact resolving, so the hidden ball does not go on moving
    // under physics.
    sphere->m_Flags |= KWItemPhysics::FLAG_NO_RESOLVE | KWItemPhysics::FLAG_SUSPENDED;
}

void XItemHandler_PlayerBall::TryShrink()
{
    XItem* item = GetItem();
    XItemPhysicsSphere* sphere = Sphere();
    // The state test keeps the sound, camera change and music from starting again while the ball
    // remains on the shrinking surface.
    if (!item || !sphere || m_MoveState == BALL_SHRINKING || !(sphere->m_SurfaceClass & SURFACE_SHRINK)) return;
    m_MoveState = BALL_SHRINKING;
    ForceAnimation(kShrinkAnim);
    PlaySoundAt(item->m_Position, kShrinkSound, 100, nullptr);
    SelectCameraPreset(kPresetShrink);
    // Holds the sphere where it is. From the next frame UpdateBall sends this state to
    // UpdateShrunk instead of the rolling code.
    sphere->m_Flags |= KWItemPhysics::FLAG_NO_RESOLVE | KWItemPhysics::FLAG_SUSPENDED;
    StartDeathMusic();
}
