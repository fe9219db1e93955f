/*
 * Flies the watch bot as a companion of its owner, by remote control or along a path. A state
 * machine drives each mode: SetState sends a leave phase to the old state and an enter phase to
 * the new one, Update sends the update phase, and all of them pass through DispatchState to the
 * mode's RunState. The states call Steer, which changes m_Velocity and hands it to the item's
 * physics. In the remote and path modes PostUpdate reads the controls that the next Steer uses. A
 * mode's Enter runs the base Enter first, because that clears the shared motion fields.
 */
#include "Code/Game/ai/XWatchBotMode.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/items/XTrigger_Watchbot.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831853f;
// IsLineClear lets a line pass through a face of the kPassFace kind, while Bump turns the bot back
// from just such a face.
constexpr uint16_t kFaceKindMask = 0x78, kPassFace = 0x20;
// A hit in the last hundredth of the way counts as having reached the end point.
constexpr float kClearFraction = 0.99f;
// The owner within this horizontal squared distance is steered around.
constexpr float kAvoidOwnerSq = 2.0f;

// Copying the bytes allows an event record at any alignment to be read.
uint32_t ReadWord(const uint8_t* record, int at)
{
    uint32_t v = 0;
    std::memcpy(&v, record + at, sizeof v);
    return v;
}

bool WorldPaused()
{
    const XGameApp* app = XGameApp::Get();
    return app && app->IsTopModeTwoOrThree();
}

// The mission briefing is on top of the game-mode stack.
bool BriefingOnTop()
{
    const XGameApp* app = XGameApp::Get();
    return app && app->GetTopMode() == XGameApp::kModeMission;
}

float HorizontalSq(const KWVector& d) { return d.x * d.x + d.z * d.z; }

// Without a camera item this is the world's origin, so callers need no null test.
KWVector CameraRest() { return g_CameraItem ? g_CameraItem->m_Position : KWVector{0, 0, 0, 1}; }

float CameraHeading() { return g_CameraHandler ? g_CameraHandler->m_Yaw : 0.0f; }

}  // namespace

// ----- Trick bag -----

const XWatchBotTrick XWatchBotTrickBag::s_Tricks[kRows] = {
    {0x090000A4, 0x4800000E, 1.5f, 0}, {0x090000A5, 0x4800000F, 1.5f, 0}, {0x090000A6, 0x48000010, 1.5f, 0},
    {0x090000A7, 0x48000011, 1.5f, 0}, {0x090000C9, 0x48000012, 1.5f, 0}, {0x090000CA, 0x48000013, 1.5f, 0},
    {0x090000CB, 0x48000014, 1.5f, 0}, {0x090000CC, 0x48000015, 1.5f, 0}, {0x090000CD, 0x48000016, 1.5f, 0},
    {0x090000CE, 0x48000017, 0.4f, 0}, {0x090000CF, 0x48000018, 1.5f, 0}, {0x090000D0, 0x48000019, 1.5f, 0},
    {0x090000D1, 0x4800001A, 1.5f, 0}, {0x090000D2, 0x4800001B, 1.5f, 0}, {0x090000D3, 0x4800001C, 1.5f, 1},
    {0x090000DE, 0x4800001D, 1.5f, 0}};

// Shuffles without repeats: each place takes a random row from those left, and the last remaining
// row fills the hole. With r = 5 at place 0, row 5 is taken, the last row moves into slot 5, and
// place 1 draws from one row fewer.
void XWatchBotTrickBag::Refill()
{
    uint8_t left[kRows];
    for (int32_t i = 0; i < kRows; ++i) left[i] = uint8_t(i);
    for (int32_t place = 0; place < kRows; ++place) {
        const uint32_t remaining = uint32_t(kRows - place);
        const uint32_t r = g_Random.Next() % remaining;
        m_Rows[place] = left[r];
        left[r] = left[remaining - 1];
    }
    m_Count = kRows;
    m_Next = 0;
}

// Looks ahead from m_Next without using up any row, so that Pick can tell whether a refill is due.
bool XWatchBotTrickBag::HasOwnedLeft() const
{
    for (int32_t i = m_Next; i < m_Count; ++i)
        if (XItemHandler_WatchBot::PlayerOwns(s_Tricks[m_Rows[i]].item)) return true;
    return false;
}

// Ownership is asked at the draw, not at the shuffle, so an item gained in the meantime counts.
// Rows the player does not own are used up on the way and come back with the next Refill.
const XWatchBotTrick* XWatchBotTrickBag::Next()
{
    while (m_Next < m_Count) {
        const XWatchBotTrick* trick = &s_Tricks[m_Rows[m_Next++]];
        if (XItemHandler_WatchBot::PlayerOwns(trick->item)) return trick;
    }
    Empty();
    return nullptr;
}

// Refills as soon as no owned trick is left, so a null answer means that the player owns none of
// the tricks.
const XWatchBotTrick* XWatchBotTrickBag::Pick()
{
    if (!HasOwnedLeft()) Refill();
    return Next();
}

// ----- Base -----

XItemPhysics* XWatchBotMode::CreatePhysics(const KWVector& position)
{
    auto* physics = static_cast<XItemPhysics*>(XItemPhysics::s_Class.Create());
    if (!physics) return nullptr;
    // The bot flies: its steering owns the vertical velocity, so gravity stays off.
    physics->m_Flags = uint16_t(physics->m_Flags | XItemPhysics::PHYS_NO_GRAVITY);
    physics->m_Flags2 |= 0x20;
    // AttachTrail works with the difference between this and the item's position, so it has to
    // start out equal to it.
    physics->m_PreviousPosition = position;
    return physics;
}

void XWatchBotMode::Enter(XItem* item, int32_t previousMode, const KWVector& position, const KWVector& rotation)
{
    (void)previousMode, (void)position, (void)rotation;
    m_pItem = item;
    m_IdleCount = 0;
    DrawIdleTimer();
    // Old motion is dropped here, so a mode that carries a velocity over has to set its blend
    // after this call.
    m_Velocity = m_Stick = m_BlendFromVelocity = {0, 0, 0, 0};
    m_StickMagnitude = m_StickHeading = 0.0f;
    m_BoostCharge = 1.0f;
    m_BlendFrames = 0;
    m_TrickBag.Empty();
    if (item) {
        if (XItemPhysics* physics = CreatePhysics(item->m_Position)) {
            physics->m_GameFlags |= 0x800;
            item->SetPhysics(physics);
            // SetSphereShape comes after the physics is attached to the item. CheckFall uses the
            // same 0.25 for the bot's lowest point.
            physics->SetSphereShape(0.25f);
        }
    }
    if (m_pHandler) m_pHandler->ShowRotorParts(true);
}

// The leave phase lets the current state undo what its enter phase changed, such as the music
// volume of a trick or the collisions of the docking. m_State itself is not changed.
void XWatchBotMode::Exit()
{
    if (m_pHandler) m_pHandler->StopSound(kEngineSound);
    DispatchState(kLeave, false);
}

// The rotor and the tint go on while DispatchState holds the state back. The fall check comes last
// and runs only when the handler asks for it.
void XWatchBotMode::Update()
{
    DispatchState(kUpdate, false);
    SpinRotor();
    UpdateTint();
    if (m_pHandler && m_pHandler->m_HeightLimitCheck) CheckFall();
}

void XWatchBotMode::SpinRotor()
{
    if (m_pHandler) m_pHandler->TurnRotor(kRotorStep);
}

void XWatchBotMode::UpdateTint()
{
    if (m_TintCounter <= 0) return;
    --m_TintCounter;
    if (!m_pItem) return;
    // The tint is pure red while the counter is at 60 or more, then green and blue rise: at 30
    // they are 0.5, and at 0 the colour is white again.
    const float fade = 1.0f - std::min(float(m_TintCounter) / 60.0f, 1.0f);
    KWRenderState& state = m_pItem->m_RenderState;
    state.flags |= XItemHandler::RENDER_CUSTOM_LIT;
    state.colour[0] = 1.0f;
    state.colour[1] = state.colour[2] = fade;
    state.colour[3] = 1.0f;
}

void XWatchBotMode::CheckFall()
{
    // Compares the bottom of the bot's sphere with the limit: at height 0.2 and a limit of 0 the
    // bottom is at -0.05, and the bot is lost.
    if (m_pItem && m_pHandler && m_pItem->m_Position.y - 0.25f < m_pHandler->m_HeightLimit) SetState(kStateLost);
}

// Adds the velocity to what the physics already has, unlike SteerTo, which replaces it. While a
// blend runs, the result moves from m_BlendFromVelocity to v.
void XWatchBotMode::ApplyVelocity(const KWVector& v)
{
    XItemPhysics* physics = Physics();
    if (!physics) return;
    if (m_BlendFrames < 2) {
        physics->m_Velocity = physics->m_Velocity + v;
        return;
    }
    --m_BlendFrames;
    // The count was at least 2 before the decrement, so the divisor is at least 1. With 20 frames
    // and a frame factor of 1 the shares of v are 1/19, 1/18 and so on up to 1, so the last step
    // of the blend is v itself.
    const float f = g_FrameRate.frameFactor / float(m_BlendFrames);
    physics->m_Velocity = physics->m_Velocity + (f < 1.0f ? m_BlendFromVelocity + (v - m_BlendFromVelocity) * f : v);
}

// The event code is the word at byte 12 of the record. The modes call this first and then deal
// with the end of an animation themselves.
void XWatchBotMode::HandleEvent(const uint8_t* record, uintptr_t value)
{
    if (!record) return;
    switch (ReadWord(record, 12)) {
    case kEventAttack:
        if (m_pHandler) m_pHandler->m_AttackTest.BeginFromRecord(XItemHandlerEvent(record), m_pHandler->GetItem());
        break;
    case kEventRotorParts:
        if (m_pHandler) m_pHandler->ShowRotorParts(value == 0);
        break;
    case kEventShake:
        if (XGameApp* app = XGameApp::Get()) {
            // The two low bits of the word at 28 switch parts of the shake off, so both are passed
            // on inverted.
            const uint32_t flags = ReadWord(record, 28);
            app->ShakeCameraAndPad(uint8_t(ReadWord(record, 20)), int32_t(ReadWord(record, 24)), !(flags & 2),
                                   !(flags & 1));
        }
        break;
    default: break;
    }
}

// During the briefing or a pause no phase reaches the state unless it is forced. SetState forces
// its phases when it restarts a state.
void XWatchBotMode::DispatchState(int32_t phase, bool force)
{
    if (!force && (BriefingOnTop() || WorldPaused())) return;
    RunState(m_State, phase);
}

// Asking for the current state does nothing unless restart is set, so it may be called every
// frame. The enter phase runs inside this call, which is why most branches of RunState break after
// it: what followed would still belong to the old state. State 0 gets no leave phase.
void XWatchBotMode::SetState(int32_t state, bool restart)
{
    if (!restart && state == m_State) return;
    if (m_State) DispatchState(kLeave, restart);
    m_State = state;
    DispatchState(kEnter, restart);
}

// At rest means a speed below about 0.03, a lean spring that has caught up with the item, and no
// busy or lost animation.
bool XWatchBotMode::IsSettled() const
{
    if (Dot3(m_Velocity, m_Velocity) >= 0.001f || !m_pItem) return false;
    if (m_pHandler && HorizontalSq(m_pHandler->m_LeanSpring.m_Position - m_pItem->m_Position) >= 0.001f) return false;
    const HashCode anim = CurrentAnim();
    return anim != kBusyAnims[0] && anim != kBusyAnims[1] && anim != kLostAnim;
}

// The lean spring is moved onto the item as well; left behind, it would keep pulling and IsSettled
// would stay false until it caught up. The velocity stored in the physics is not touched.
void XWatchBotMode::ResetVelocity()
{
    m_Velocity = {0, 0, 0, 0};
    m_StickMagnitude = 0.0f;
    if (m_pHandler && m_pItem) {
        m_pHandler->m_LeanSpring.m_Position = m_pItem->m_Position;
        m_pHandler->m_LeanSpring.m_Velocity = {0, 0, 0, 0};
    }
}

float XWatchBotMode::SteerTo(const KWVector& moveTarget, const KWVector& faceTarget, float damping, float accel,
                             bool noAvoid)
{
    XItem* bot = m_pItem;
    if (!bot) return 0.0f;
    // While the shop window is open the bot waits above the camera's resting position.
    const KWVector m = g_Hud && g_Hud->IsShopOpen() && g_PlayerItem ? CameraRest() + KWVector{0, 1, 0, 0} : moveTarget;
    const KWVector at = bot->m_Position;
    const KWVector d = m - at;
    const float yawM = std::atan2(d.x, d.z), pitchM = std::atan2(d.y, d.z);
    float yawF = std::atan2(faceTarget.x - at.x, faceTarget.z - at.z);
    const float h2 = HorizontalSq(d);
    // Within 1 unit the direction to a point swings widely with small moves, so the companion
    // takes the player's heading there, except in the states that need their own facing.
    if (h2 < 1.0f && m_State != kStateIdle && m_State != 6 && m_State != kStateCommandAction && m_pHandler &&
        m_pHandler->m_Mode == XItemHandler_WatchBot::MODE_COMPANION && g_PlayerItem)
        yawF = g_PlayerItem->m_Rotation.y;
    // Turns 1/32 of the remaining angle per call and the shorter way round: 1.6 radians off gives
    // a turn of 0.05.
    bot->m_Rotation.y += WrapAngle(yawF - bot->m_Rotation.y) * 0.03125f;
    bot->m_Rotation.x = bot->m_Rotation.z = 0.0f;
    // This code clears the flag wherever it writes the item's position or rotation itself.
    bot->m_WorldValid = 0;
    KWVector push = {0, 0, 0, 0};
    // Closer than about 0.32 units there is no push, and the damping alone brings the bot to rest.
    if (Dot3(d, d) > 0.1f) {
        push.y = std::sin(pitchM) * accel;
        if (h2 > 0.1f) {
            push.x = std::sin(yawM) * accel;
            push.z = std::cos(yawM) * accel;
            const XItem* owner = m_pOwner;
            if (!noAvoid && owner && HorizontalSq(at - owner->m_Position) < kAvoidOwnerSq) {
                const KWVector b = at - owner->m_Position;
                const float r = Length3(b);
                const float thetaB = std::atan2(b.x, b.z), phiB = std::atan2(std::sqrt(HorizontalSq(b)), b.y);
                const KWVector g = m - owner->m_Position;
                const float rG = Length3(g);
                // The detour is taken only when the target is nearer to the owner than to the bot.
                if (rG < Length3(d)) {
                    const float thetaG = std::atan2(g.x, g.z), phiG = std::atan2(std::sqrt(HorizontalSq(g)), g.y);
                    const float rho = std::cos(phiB) * r + (std::cos(phiG) * rG - std::cos(phiB) * r) * 0.1f;
                    // The bearing around the owner moves a tenth of the way to the target's
                    // bearing, by the shorter side: from 0 towards 1.0 it becomes 0.1. This makes
                    // the bot circle the owner step by step.
                    const float theta = thetaB + WrapAngle(thetaG - thetaB) * 0.1f;
                    const float phi = phiB + WrapAngle(phiG - phiB) * 0.1f;
                    const KWVector w = owner->m_Position +
                                       KWVector{std::sin(theta) * rho, std::tan(phi) * rho, std::cos(theta) * rho, 0};
                    KWVector toW = w - at;
                    toW.w = 0.0f;
                    const float len = Length3(toW);
                    if (len > 0.00001f) {
                        const KWVector unit = toW * (1.0f / len);
                        const float step = std::min(len, 0.3f);
                        // The detour replaces the horizontal push only; the climb towards the
                        // target stays as computed above.
                        push.x = unit.x * step;
                        push.z = unit.z * step;
                    }
                }
            }
        }
    }
    m_Velocity = (m_Velocity + push) * damping;
    if (XItemPhysics* physics = Physics()) physics->m_Velocity = m_Velocity;
    return Dot3(d, d);
}

// True as well when there is no world to test against.
bool XWatchBotMode::IsLineClear(const KWVector& from, const KWVector& to)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return true;
    KWVector delta = to - from;
    delta.w = 0.0f;
    KWRayQuery ray;
    ray.Init(from, delta, 0, 0, 0, 0);
    ray.m_StopAtFirstHit = 1;
    env->RayQueryMap(&ray, 0);
    // The items are tested only when the map left the line clear; the ray then keeps whichever hit
    // it found for the face test below.
    if (ray.m_HitFraction > kClearFraction) env->RayQueryItems(&ray);
    return ray.m_HitFraction > kClearFraction || (ray.m_FaceHit.GetMaterial() & kFaceKindMask) == kPassFace;
}

// The height raises the aimed point above the player's position. Without a player no line counts
// as clear.
bool XWatchBotMode::IsLineClearToPlayer(const KWVector& from, float height) const
{
    if (!g_PlayerItem) return false;
    return IsLineClear(from, g_PlayerItem->m_Position + KWVector{0, height, 0, 0});
}

// The lean spring jumps along with the item, so that a teleport does not show as a long lean.
void XWatchBotMode::PlaceAt(const KWVector& position)
{
    if (!m_pItem) return;
    m_pItem->m_Position = position;
    m_pItem->m_WorldValid = 0;
    if (m_pHandler) m_pHandler->m_LeanSpring.m_Position = position;
}

// The trails belong to the view's list and not to the bot, so each frame the bot's own are picked
// out and each kind is pinned to its own pair of locators.
void XWatchBotMode::UpdateTrails()
{
    XGameView* view = XGameView::GetCurrent();
    KWSwooshList* list = view ? view->GetSwooshList() : nullptr;
    if (!list || !m_pItem) return;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
        KWSwooshSys* trail = list->GetTrail(i);
        // Only the bot's own trails: another item's trail of the same kind stays its own.
        if (!trail || trail->m_pItem != m_pItem) continue;
        for (int32_t k = 0; k < 3; ++k)
            if (trail->m_Hash == kTrails[k]) AttachTrail(trail, kTrailLocators[k][0], kTrailLocators[k][1]);
    }
}

bool XWatchBotMode::AttachTrail(KWSwooshSys* trail, HashCode locatorA, HashCode locatorB) const
{
    if (!trail || !m_pItem) return false;
    KWLocatorRecord a = {}, b = {};
    // Both locators must be found before either point is set, so a trail is not left with one new
    // end.
    if (!m_pItem->GetLocator(locatorA, &a, 0, nullptr) || !m_pItem->GetLocator(locatorB, &b, 0, nullptr)) return false;
    KWVector offset = {0, 0, 0, 0};
    // Subtracting this offset moves both ends by the step from the previous position to the
    // current one: from x = 10 to x = 12 the offset is -2 and the points move by +2.
    if (const XItemPhysics* physics = Physics()) offset = physics->m_PreviousPosition - m_pItem->m_Position;
    offset.w = 0.0f;
    trail->SetPoint(a.m_Position - offset, 0);
    trail->SetPoint(b.m_Position - offset, 1);
    return true;
}

// Starts the first n of the three trail kinds: boosting uses two, docking uses three.
void XWatchBotMode::StartTrails(int32_t n) const
{
    if (!m_pHandler) return;
    for (int32_t k = 0; k < n && k < 3; ++k) m_pHandler->CreateEffect(kTrails[k], HashCode(-1));
}

void XWatchBotMode::RemoveTrails() const
{
    if (m_pHandler) m_pHandler->m_Effects.MarkKindForRemoval(XEffectList::kSwoosh);
}

// Goes the given distance from the camera towards its look-at point: for a camera at the origin
// looking at (0, 0, 5), a distance of 1.5 gives (0, 0, 1.5). It is not limited to the look-at
// point and may lie beyond it.
KWVector XWatchBotMode::PointBeforeCamera(float distance)
{
    if (!g_CameraItem) return {0, 0, 0, 0};
    const KWVector rest = g_CameraItem->m_Position;
    KWVector toward = g_CameraState.m_Target - rest;
    toward.w = 0.0f;
    const float length = Length3(toward);
    // A look-at point on the camera leaves no direction: the point is the camera's.
    if (length <= 0.00001f) return rest;
    return rest + toward * (distance / length);
}

// Gives 60 to 299 frames, so the changes of place do not fall into a fixed rhythm.
void XWatchBotMode::DrawIdleTimer() { m_IdleTimer = int16_t(g_Random.Next() % 240u + 60u); }

HashCode XWatchBotMode::CurrentAnim() const { return m_pHandler ? m_pHandler->m_CurrentAnim : 0; }

bool XWatchBotMode::BusyAnimPlays() const
{
    const HashCode anim = CurrentAnim();
    return anim == kBusyAnims[0] || anim == kBusyAnims[1];
}

void XWatchBotMode::RequestAnim(HashCode anim) const
{
    if (m_pHandler) m_pHandler->RequestAnimation(anim);
}

// Null when the item has no physics or physics of another class; the class is tested before the
// cast, and callers must test the result.
XItemPhysics* XWatchBotMode::Physics() const
{
    KWItemPhysics* p = m_pItem ? m_pItem->m_pPhysics : nullptr;
    return p && p->GetClass()->IsKindOf(&XItemPhysics::s_Class) ? static_cast<XItemPhysics*>(p) : nullptr;
}

// ----- Companion -----

void XWatchBotMode_Companion::Enter(XItem* item, int32_t previousMode, const KWVector& position,
                                    const KWVector& rotation)
{
    XWatchBotMode::Enter(item, previousMode, position, rotation);
    m_HomingStep = m_InterestPoint = {0, 0, 0, 0};
    m_SettledFrames = 0;
    m_SavedMusicVolume = 0;
    m_HomingFrames = 0;
    m_pTarget = nullptr;
    m_InterestTimer = 0.0f;
    m_NewSlotOnAnimEnd = 0;
    // In the remote mode the camera follows the bot, so on the way back it is sent to the owner
    // again, with a transition.
    if (previousMode == XItemHandler_WatchBot::MODE_REMOTE || previousMode == XItemHandler_WatchBot::MODE_PATH)
        SetCameraTarget(true);
    SetPosition(CameraRest(), item ? item->m_Rotation : KWVector{0, 0, 0, 0});
}

void XWatchBotMode_Companion::SetPosition(const KWVector& position, const KWVector& rotation)
{
    PlaceAt(position + KWVector{0, 1, 0, 0});
    if (m_pItem) m_pItem->m_Rotation = rotation;
}

// Puts the camera back on the owner. Without a transition the mode is set with 0 blend frames.
void XWatchBotMode_Companion::SetCameraTarget(bool transition)
{
    if (!g_CameraHandler) return;
    g_CameraHandler->SelectModePreset(1, 1);
    g_CameraHandler->SetTargetItem(m_pOwner);
    g_CameraHandler->SetMode(1, false, transition ? XItemHandler_Camera::kTransitionFrames : 0);
}

void XWatchBotMode_Companion::Update()
{
    XWatchBotMode::Update();
    // A pause holds back the normal phases, so a bot caught in one of these states is forced out.
    // Restarting forces the leave phase as well, which for a trick brings back the music and the
    // camera. The new state is not in the list, so this happens once per pause.
    if (WorldPaused() && (m_State == kStateIdle || m_State == kStateLost || m_State == kStateCommandAction)) {
        if (m_pHandler) m_pHandler->ShowRotorParts(true);
        SetState(kStateMove, true);
    }
}

// Touching a surface breaks off the docking; the restart forces the phases, so collisions come
// back on even during a pause.
void XWatchBotMode_Companion::OnSurface(int32_t code)
{
    (void)code;
    if (m_State == kStateCarry) SetState(kStateMove, true);
}

// A moving bot that runs into an item draws another slot, so that it does not keep pushing at the
// same place. A bot at rest ignores the contact.
void XWatchBotMode_Companion::OnItemCollision()
{
    if (m_State != kStateHover && m_State != kStateIdle && m_State != kStateCommandAction) return;
    const XItemPhysics* physics = Physics();
    if (!physics || physics->GetSpeed() <= 0.001f) return;
    NewSlot();
    SetState(kStateHover, true);
}

void XWatchBotMode_Companion::HandleEvent(const uint8_t* record, uintptr_t value)
{
    XWatchBotMode::HandleEvent(record, value);
    if (!record || ReadWord(record, 12) != kEventAnimEnd) return;
    switch (m_State) {
    case kStateIdle: {
        // Back to hovering, keeping the idle count, with a new slot at the next end.
        const int16_t count = m_IdleCount;
        SetState(kStateHover);
        m_IdleCount = count;
        m_NewSlotOnAnimEnd = 1;
        [[fallthrough]];
    }
    case kStateHover:
        // The end of an idle show falls through to here with the flag just set, so it draws a new
        // slot in the same call. A hover without the flag starts an idle show instead.
        if (m_NewSlotOnAnimEnd) {
            m_NewSlotOnAnimEnd = 0;
            NewSlot();
            RequestAnim(kHoverAnim);
        } else {
            SetState(kStateIdle);
        }
        break;
    case kStateLost:
        PlaceAtCamera();
        NewSlot();
        SetState(kStateMove, true);
        break;
    case kStateCommandAction:
        // Some tricks end with the bot in front of the camera; such a row has it start again from
        // the camera's position.
        if (m_pTrick && m_pTrick->atCamera) PlaceAtCamera();
        SetState(kStateMove);
        break;
    default: break;
    }
}

// FlyToShowPoint reads only the animation of a row and its caller the distance. The row count has
// to match the remainder of 7 used in the idle state.
const XWatchBotTrick XWatchBotMode_Companion::s_IdleShows[7] = {
    {0x09000007, HashCode(-1), 1.5f, 0}, {0x09000008, HashCode(-1), 1.5f, 0}, {0x09000009, HashCode(-1), 1.5f, 0},
    {0x0900000A, HashCode(-1), 1.5f, 0}, {0x09000034, HashCode(-1), 1.5f, 0}, {0x0900006F, HashCode(-1), 1.5f, 0},
    {0x09000070, HashCode(-1), 1.5f, 0}};

namespace {

// The player touches the stick or presses one of the controls 1-7.
bool PlayerActs()
{
    XGameApp* app = XGameApp::Get();
    XGameControls* controls = app ? app->GetInputDevice() : nullptr;
    if (!controls) return false;
    if (controls->AxisValue(kActionMoveLeft, kActionMoveRight) != 0.0f ||
        controls->AxisValue(kActionMoveForward, kActionMoveBackward) != 0.0f)
        return true;
    // The range depends on the control numbers being consecutive from kActionRanged to
    // kActionInventory.
    for (int action = kActionRanged; action <= kActionInventory; ++action)
        if (controls->JustPressed(action)) return true;
    return false;
}

bool CameraSettled(float tolerance) { return g_CameraHandler && g_CameraHandler->IsCameraSettled(tolerance); }

}  // namespace

// The usual round is move, then hover once the slot is reached, then idle shows; any unrest leads
// back to move. Finding a pickup leads to a visit, and losing the owner to the lost state. The
// distance that Steer reports is squared, so the limit of 0.1 means about 0.32 units.
void XWatchBotMode_Companion::RunState(int32_t state, int32_t phase)
{
    switch (state) {
    case kStateMove:
        if (phase == kEnter) {
            RequestAnim(kHoverAnim);
            m_IdleCount = 0;
            DrawIdleTimer();
        } else if (phase == kUpdate) {
            float distance = 0.0f;
            // Steer both moves the bot and names the state it wants; anything but moving is obeyed
            // before the other tests.
            const int32_t wanted = Steer(&distance);
            if (wanted != kStateMove)
                SetState(wanted);
            else if (distance < 0.1f && IsSettled())
                SetState(kStateHover);
            else if (XItemHandler_WatchBot::PlayerOwns(kVisitItem) && FindTarget())
                SetState(kStateVisit);
        }
        break;
    case kStateHover:
        if (phase != kUpdate) break;
        {
            // Counts hovering frames since the bot was last unsettled. The idle state reads it to
            // decide whether to fly to the camera.
            ++m_SettledFrames;
            float distance = 0.0f;
            const int32_t wanted = Steer(&distance);
            if (wanted != 0 && wanted != kStateMove && wanted != kStateHover) {
                SetState(wanted);
                break;
            }
            if (XItemHandler_WatchBot::PlayerOwns(kVisitItem) && FindTarget()) {
                SetState(kStateVisit);
                break;
            }
            // Idle starts only from the hover animation, so another animation still playing is not
            // cut off.
            if (distance < 0.1f && Dot3(m_Velocity, m_Velocity) < 0.001f && CurrentAnim() == kHoverAnim) {
                SetState(kStateIdle);
                break;
            }
            // When the timer runs out, only the flag is set; the slot changes at the next end of
            // an animation, in HandleEvent.
            if (!m_NewSlotOnAnimEnd) {
                const int16_t before = m_IdleCount++;
                if (before > m_IdleTimer) {
                    DrawIdleTimer();
                    m_IdleCount = 0;
                    m_NewSlotOnAnimEnd = 1;
                }
            }
            if (!IsSettled()) {
                m_SettledFrames = 0;
                SetState(kStateMove);
            }
        }
        break;
    case kStateIdle:
        if (phase == kEnter) {
            RequestAnim(kHoverAnim);
        } else if (phase == kUpdate) {
            const KWVector p = PointBeforeCamera(1.5f);
            if (!XItemHandler_WatchBot::IsPlayerStanding() || PlayerActs() || !m_pItem ||
                !IsLineClear(p, m_pItem->m_Position)) {
                SetState(kStateHover);
                break;
            }
            // A row is drawn every frame, but it takes effect only in the frame that starts an
            // animation. All rows have the same distance, so the point to fly to does not jump
            // about.
            const XWatchBotTrick& row = s_IdleShows[g_Random.Next() % 7u];
            // With a moving camera, or too little rest before, the show plays where the bot is;
            // otherwise the bot flies before the camera for it.
            if (!CameraSettled(0.001f) || m_SettledFrames < kShowSettledFrames) {
                if (CurrentAnim() == kHoverAnim) RequestAnim(row.anim);
            } else {
                FlyToShowPoint(PointBeforeCamera(row.distance), CameraRest(), row);
            }
        }
        break;
    case kStateVisit:
        if (phase == kEnter) {
            RequestAnim(kHoverAnim);
        } else if (phase == kUpdate) {
            // The item can vanish between frames, so the pointer is validated before it is read;
            // when it has gone, another pickup is looked for at once.
            if (!m_pTarget || !g_GameItemEnv.ValidateItem(m_pTarget) || m_pTarget->IsKilled()) {
                if (!FindTarget()) {
                    SetState(kStateMove);
                    break;
                }
            }
            const KWVector t = m_pTarget->m_Position + KWVector{0, 0.5f, 0, 0};
            // The visit goes on while the bot is within about 10 units of its owner and the pickup
            // has a clear line to the player.
            if (m_pItem && m_pOwner && HorizontalSq(m_pOwner->m_Position - m_pItem->m_Position) < 100.5f &&
                IsLineClearToPlayer(t, 1.75f))
                SteerTo(t, t, 0.95f, 0.6f, false);
            else
                SetState(kStateMove);
        }
        break;
    case kStateLost:
        if (phase == kEnter)
            RequestAnim(kLostAnim);
        else if (phase == kLeave && m_pHandler)
            m_pHandler->ShowRotorParts(true);
        break;
    case kStateCommandAction:
        // The trick: the next one of the bag, flown to its show point before the camera
        // with the camera's trick view and the music down.
        if (phase == kEnter) {
            // The trick is drawn here, once per visit to the state, and is used up even if it is
            // then dropped. Without the trick item the bag is not touched.
            m_pTrick = XItemHandler_WatchBot::PlayerOwns(XItemHandler_WatchBot::kTrickItem) ? m_TrickBag.Pick()
                                                                                           : nullptr;
            if (m_pTrick) RequestAnim(kHoverAnim);
            if (g_CameraHandler) g_CameraHandler->SelectModePreset(1, kTrickCameraPreset);
            if (g_SoundClient) {
                g_SoundClient->SetEnvironmentParams(0, 1);
                // The old volume is kept in a member because the leave phase has to restore it: 80
                // goes down to 40 here and back to 80 there.
                m_SavedMusicVolume = g_SoundClient->GetMusicVolume();
                g_SoundClient->SetMusicVolume(m_SavedMusicVolume / 2);
            }
            // A blocked line drops the trick; the first update then sees no trick and goes back to
            // hovering, which runs the leave phase.
            if (m_pTrick && m_pItem && !IsLineClear(PointBeforeCamera(m_pTrick->distance), m_pItem->m_Position))
                m_pTrick = nullptr;
        } else if (phase == kUpdate) {
            // The camera may still be blending to the trick view; once it has stopped blending it
            // must be settled, or the trick ends.
            if (!m_pTrick || !XItemHandler_WatchBot::IsPlayerStanding() ||
                !(g_CameraHandler && (g_CameraHandler->IsModeBlending() || CameraSettled(0.1f)))) {
                SetState(kStateHover);
                break;
            }
            FlyToShowPoint(PointBeforeCamera(m_pTrick->distance), CameraRest(), *m_pTrick);
        } else {
            if (g_SoundClient) {
                g_SoundClient->SetMusicVolume(m_SavedMusicVolume);
                g_SoundClient->SetEnvironmentParams(0, 0);
            }
            if (m_pHandler) m_pHandler->ShowRotorParts(true);
            if (g_CameraHandler) g_CameraHandler->SelectModePreset(1, 1);
        }
        break;
    case kStateCarry: {
        // Homing into the player's docking point: in 10 frames along a clear line with the
        // trails, else a flash at the point; the physics leaves collisions out meanwhile.
        KWVector dock;
        // Past this line the item, its physics and the owner are known to exist, which the docked
        // branch below relies on when it uses them without a test.
        if (!m_pItem || !Physics() || !DockPoint(&dock)) break;
        if (phase == kEnter) {
            RequestAnim(kHoverAnim);
            if (IsLineClearToPlayer(m_pItem->m_Position, 1.75f)) {
                m_HomingFrames = kHomingFrames;
                StartTrails(3);
            } else if (m_pHandler) {
                m_pHandler->SpawnModelItemFromFile(dock + KWVector{0, 0.5f, 0, 0}, m_pItem->m_Rotation, kFlashEntity,
                                                   kFlashFile);
            }
            SetCollisions(false);
        } else if (phase == kUpdate) {
            // With no homing frames left the bot is docked: while the player docks it is put on
            // the docking point every frame and so follows the player, and when that ends it goes
            // back to moving.
            if (m_HomingFrames == 0) {
                SetCollisions(true);
                if (XItemHandler_WatchBot::IsPlayerDocking()) {
                    RemoveTrails();
                    Physics()->m_Velocity = {0, 0, 0, 0};
                    PlaceAt(dock);
                    m_pItem->m_Rotation = m_pOwner->m_Rotation;
                } else {
                    SetState(kStateMove, true);
                }
                break;
            }
            // The remaining way is divided by the remaining frames, so the bot arrives in time
            // even if the point moves: 5 units with 10 frames left give a step of 0.5, and so do
            // 4.5 with 9.
            m_HomingStep = (dock - m_pItem->m_Position) * (1.0f / float(m_HomingFrames));
            m_HomingStep.w = 0.0f;
            // The last five frames go through the physics, which takes units per second, hence the
            // factor of 60; the earlier ones move the item directly.
            if (m_HomingFrames < 6) {
                m_Velocity = m_HomingStep * 60.0f;
                ApplyVelocity(m_Velocity);
            } else {
                m_pItem->m_Position = m_pItem->m_Position + m_HomingStep;
                m_pItem->m_WorldValid = 0;
            }
            --m_HomingFrames;
        } else {
            // Docking can be broken off at any frame, so the leave phase clears the trails, the
            // collisions and the speed regardless of how far it got.
            RemoveTrails();
            SetCollisions(true);
            ResetVelocity();
        }
        break;
    }
    default: break;
    }
}

// Filters the game's pickups, sorts them by distance and then casts lines in that order until one
// is clear, so that few of the costly line tests are needed.
bool XWatchBotMode_Companion::FindTarget()
{
    m_pTarget = nullptr;
    if (!m_pItem || !g_PlayerItem) return false;
    KWList* list = g_GameItemEnv.GetGameList(kCollectableList);
    if (!list) return false;
    // The candidates within 10 units of the player, nearest first (horizontally); the
    // first with a clear line from the bot is the target. A candidate is skipped, not the
    // rest of the list, so a blocked near one never hides a clear one further off.
    m_Candidates.ClearGrowableArray(false);
    for (KWListNode* node = list->m_pFirst; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        // A killed item (a collected pickup on its way out) is no target.
        if (!item || item->IsKilled() || item->GetKind() != kCollectableKind) continue;
        const float d = item->GetDistanceSquaredXZ(g_PlayerItem->m_Position);
        if (d > 100.0f) continue;
        const auto* trigger = static_cast<const KWTrigger*>(item->m_pOwnerTrigger);
        // A pickup placed by a pickup trigger counts only while that trigger is enabled and is of
        // the right type.
        if (trigger && IsKindOf(trigger, &XTrigger_Pickup::s_Class) &&
            (!trigger->IsEnabled() || trigger->GetTypeId() != kCollectableKind))
            continue;
        KWItemHandler* h = item->m_pHandler;
        if (!h || !IsKindOf(h, &XItemHandler_Pickup::s_Class)) continue;
        const auto* pickup = static_cast<const XItemHandler_Pickup*>(h);
        XInventoryTable* table = g_PlayerHandler ? g_PlayerHandler->GetInventoryTable(pickup->m_PickupId) : nullptr;
        const int32_t answer = table ? table->CanAdd(pickup->m_PickupId, pickup->m_Amount) : 0;
        // The player's inventory is asked with the pickup's own amount; answers other than these
        // two leave the pickup out.
        if (answer != 1 && answer != 4) continue;
        m_Candidates.Add({d, m_Candidates.GetCount(), item});
    }
    Candidate* first = m_Candidates.GetData();
    Candidate* last = first + m_Candidates.GetCount();
    // std::sort does not keep the order of equal elements, so the position in the list decides
    // between equal distances and the choice stays the same from frame to frame.
    std::sort(first, last, [](const Candidate& a, const Candidate& b) {
        return a.distanceSq < b.distanceSq || (a.distanceSq == b.distanceSq && a.order < b.order);
    });
    // The line ends 0.5 above the pickup, the same point that the visit state flies to.
    for (const Candidate* c = first; c != last; ++c)
        if (IsLineClear(m_pItem->m_Position, c->item->m_Position + KWVector{0, 0.5f, 0, 0})) {
            m_pTarget = c->item;
            return true;
        }
    return false;
}

void XWatchBotMode_Companion::FlyToShowPoint(const KWVector& point, const KWVector& facePoint,
                                             const XWatchBotTrick& row)
{
    if (!m_pItem) return;
    const KWVector d = point - m_pItem->m_Position;
    // Within about 0.45 units the damping is halved, which brakes the bot so that it does not
    // overshoot the point.
    const float damping = Dot3(d, d) < 0.2f ? 0.475f : 0.95f;
    const float distance = SteerTo(point, facePoint, damping, 0.3f, true);
    if (distance < 0.5f) {
        // Closes 3 percent of the remaining gap per call on top of the steering, since SteerTo
        // stops pushing shortly before the point.
        m_pItem->m_Position = m_pItem->m_Position + (point - m_pItem->m_Position) * 0.03f;
        m_pItem->m_WorldValid = 0;
    }
    // The show starts only from the hover animation, so it is not requested again while it plays.
    if (IsSettled() && CurrentAnim() == kHoverAnim) RequestAnim(row.anim);
}

bool XWatchBotMode_Companion::DockPoint(KWVector* out) const
{
    KWLocatorRecord r = {};
    if (!m_pOwner || !m_pOwner->GetLocator(kDockLocator, &r, 0, nullptr)) return false;
    *out = {r.m_Position.x, r.m_Position.y, r.m_Position.z, 1.0f};
    return true;
}

// The flag says that collisions are not resolved, so switching them on clears it.
void XWatchBotMode_Companion::SetCollisions(bool on) const
{
    XItemPhysics* physics = Physics();
    if (!physics) return;
    if (on)
        physics->m_Flags = uint16_t(physics->m_Flags & ~KWItemPhysics::FLAG_NO_RESOLVE);
    else
        physics->m_Flags = uint16_t(physics->m_Flags | KWItemPhysics::FLAG_NO_RESOLVE);
}

// The slots lie on a circle of radius 1.5 around the owner, at fixed world angles: the ring does
// not turn with the owner. An angle of 0 gives an offset of -1.5 along z. The mask keeps any slot
// number within the tables of eight.
KWVector XWatchBotMode_Companion::SlotPoint(int32_t slot) const
{
    const KWVector owner = m_pOwner ? m_pOwner->m_Position : KWVector{0, 0, 0, 1};
    const int32_t s = slot & 7;
    const float a = kSlotAngles[s];
    return owner + KWVector{-std::sin(a) * 1.5f, 1.5f * kSlotHeights[s], -std::cos(a) * 1.5f, 0};
}

// The old slot may be drawn again, in one case out of eight.
void XWatchBotMode_Companion::NewSlot() { m_FormationSlot = int32_t(g_Random.Next() % 8u); }

void XWatchBotMode_Companion::PlaceAtCamera() { PlaceAt(CameraRest() + KWVector{0, 1, 0, 0}); }

// Flies to the current slot or, for a while, to the object the player can interact with. Returns
// the state it wants, which is moving or lost, and the squared distance left.
int32_t XWatchBotMode_Companion::Steer(float* distance)
{
    *distance = 0.0f;
    if (!m_pItem || !m_pOwner) return kStateMove;
    KWVector p = SlotPoint(m_FormationSlot);
    const XItemHandler_Player* player = g_PlayerHandler;
    // A new visit to the object starts only when the last one has run out, and lasts at most 10
    // seconds at the normal frame factor of 1 per sixtieth.
    if (player && player->m_pInteractTarget && m_InterestTimer < 0.001f) {
        m_InterestPoint = player->m_pInteractTarget->m_Position;
        m_InterestTimer = 10.0f;
    }
    if (m_InterestTimer > 0.001f) {
        m_InterestTimer -= g_FrameRate.frameFactor / 60.0f;
        // The height is taken from the owner and not from the object, so the bot stays at the
        // player's level.
        p = {m_InterestPoint.x, m_pOwner->m_Position.y + 0.25f, m_InterestPoint.z, 1.0f};
        const KWVector d = p - m_pItem->m_Position;
        // Arriving within about 0.7 units ends the visit early. While the player keeps the object
        // as target, the next call starts another.
        if (Dot3(d, d) < 0.5f || m_InterestTimer <= 0.001f) {
            m_InterestPoint = {0, 0, 0, 0};
            m_InterestTimer = 0.0f;
        }
    }
    if (!IsLineClear(m_pItem->m_Position, p)) {
        if (m_pItem->m_ProbeFlag & 0x2) {
            PlaceAtCamera();
            NewSlot();
            return kStateMove;
        }
        // With the way blocked, another slot is drawn for the next call and the bot brakes on the
        // spot, since its own position as target gives no push.
        NewSlot();
        p = m_pItem->m_Position;
        const KWVector toOwner = m_pItem->m_Position - m_pOwner->m_Position;
        // Blocked and more than 10 units from the owner, the bot counts as lost; a pause does not
        // trigger this.
        if (!WorldPaused() && Dot3(toOwner, toOwner) > 100.0f) return kStateLost;
    }
    *distance = SteerTo(p, p, 0.95f, 0.3f, false);
    return kStateMove;
}

bool XWatchBotMode_Companion::IsSettled() const
{
    // During a trick the bot counts as settled, so FlyToShowPoint may start the animation while
    // the bot is still on its way.
    if (m_State == kStateCommandAction) return true;
    if (!XItemHandler_WatchBot::IsPlayerStanding()) return false;
    const HashCode anim = CurrentAnim();
    if (anim == kBusyAnims[0] || anim == kBusyAnims[1] || anim == kLostAnim) return false;
    // The limit is about 2.7 units, wide enough for the slots at 1.5 around the owner.
    return m_pItem && m_pOwner && HorizontalSq(m_pItem->m_Position - m_pOwner->m_Position) < 7.25f;
}

// ----- Remote -----

void XWatchBotMode_Remote::Enter(XItem* item, int32_t previousMode, const KWVector& position,
                                 const KWVector& rotation)
{
    // Read from the path mode's own object, since the base Enter below clears the velocity of this
    // one.
    const KWVector pathVelocity =
        m_pHandler && m_pHandler->GetModeObject(XItemHandler_WatchBot::MODE_PATH)
            ? m_pHandler->GetModeObject(XItemHandler_WatchBot::MODE_PATH)->m_Velocity
            : KWVector{0, 0, 0, 0};
    XWatchBotMode::Enter(item, previousMode, position, rotation);
    m_Climb = 0.0f;
    m_Bumping = 0;
    // Coming from a path the bot is already flying, so its place and camera are kept and its
    // velocity passes over in 20 frames; otherwise it is placed anew and the camera is turned to
    // it.
    if (previousMode == XItemHandler_WatchBot::MODE_PATH) {
        m_BlendFromVelocity = pathVelocity;
        m_BlendFrames = 20;
    } else {
        SetPosition(position, rotation);
        SetCameraTarget(false);
    }
    // The voice is looked for first so that the engine sound is not started twice.
    if (m_pHandler && !m_pHandler->m_Sounds.FindVoice(kEngineSound)) m_pHandler->PlaySound(kEngineSound, true, 0);
    if (item) item->m_HandlerWords[0] = 7;
}

void XWatchBotMode_Remote::Exit()
{
    XWatchBotMode::Exit();
    if (m_pItem) m_pItem->m_HandlerWords[0] = 2;
}

void XWatchBotMode_Remote::SetPosition(const KWVector& position, const KWVector& rotation)
{
    const float yaw = rotation.y;
    // Starts 1.5 units ahead along the given heading and 2.25 up: a yaw of 0 gives an offset of
    // (0, 2.25, 1.5).
    PlaceAt(position + KWVector{std::sin(yaw) * 1.5f, 2.25f, std::cos(yaw) * 1.5f, 0});
    if (m_pItem) m_pItem->m_Rotation.y = yaw;
}

void XWatchBotMode_Remote::SetCameraTarget(bool transition)
{
    if (!g_CameraHandler) return;
    g_CameraHandler->SelectModePreset(1, 13);
    g_CameraHandler->SetTargetItem(m_pItem);
    g_CameraHandler->SetMode(1, false, transition ? XItemHandler_Camera::kTransitionFrames : 0);
}

void XWatchBotMode_Remote::Update()
{
    XWatchBotMode::Update();
    if (!m_pHandler) return;
    const float over = m_State == kStateBoost ? 0.0f : 5.0f;
    const float speed = Length3(m_Velocity);
    // The engine is heard above a speed of 5, or from 0 while boosting, and is at full volume 4
    // units higher: a speed of 7 gives 25 * 2 = 50, a speed of 9 gives 100.
    const int32_t volume = std::min(int32_t(25.0f * std::clamp(speed - over, 0.0f, 10.0f)), 100);
    if (m_pItem) m_pHandler->m_Sounds.Update(m_pItem->m_Position);
    m_pHandler->m_Sounds.SetVolume(kEngineSound, volume);
    if (g_SoundClient) {
        // The environment is set again every frame, so the echo ends as soon as the probed surface
        // is of another kind.
        const bool echo = (m_pHandler->m_ShadowQuery.m_ResultFlags & 0x01) &&
                          (m_pHandler->m_ProbeSurface & kFaceKindMask) == kEchoFace;
        g_SoundClient->SetEnvironment(echo ? kEchoEnvironment : 0);
    }
}

void XWatchBotMode_Remote::SpinRotor()
{
    if (!m_pHandler) return;
    m_pHandler->TurnRotor(m_RotorSpin * 3.1415927f / 60.0f);
    // The hum follows the spin around a neutral 6: a spin of 4 gives a pitch of -1500, a spin of
    // 10 gives 3000.
    m_pHandler->m_HumPitch = int32_t((m_RotorSpin - 6.0f) * 0.25f * 3000.0f);
    m_pHandler->m_Sounds.SetPitch(XItemHandler_WatchBot::kRotorHum, m_pHandler->m_HumPitch);
}

void XWatchBotMode_Remote::PostUpdate()
{
    // While the bot bumps, the stick is not read, so the heading that Bump chose is not
    // overwritten.
    if (m_Bumping || m_State == kStateLost || m_State == kStateUseSwitch) return;
    XGameApp* app = XGameApp::Get();
    XGameControls* controls = app ? app->GetInputDevice() : nullptr;
    if (!controls) return;
    m_Stick = {controls->AxisValue(kActionMoveLeft, kActionMoveRight), 0,
               -controls->AxisValue(kActionMoveForward, kActionMoveBackward), 0};
    m_StickMagnitude = Length3(m_Stick);
    m_StickHeading = std::atan2(m_Stick.x, m_Stick.z);
    const bool boost = controls->IsDown(kActionFlitterBoost);
    if (boost)
        SetState(kStateBoost);
    else if (m_State == kStateBoost)
        SetState(kStateMove);
    const bool down = controls->IsDown(kActionFlitterDown), up = controls->IsDown(kActionFlitterUp);
    // With both controls held, down wins.
    const float climbTarget = down ? -1.0f : up ? 1.0f : 0.0f;
    // Tested before m_Climb moves on, because its sign still tells whether the bot was rising or
    // sinking. In horizontal flight no end animation is played.
    if (!down && !up && m_Climb != 0.0f && HorizontalSq(m_Velocity) < 0.001f)
        RequestAnim(m_Climb > 0.0f ? kClimbEndAnim : kDescentEndAnim);
    m_Climb = ApproachValue(m_Climb, climbTarget, 1.0f);
    // Boosting and climbing spin the rotor up to 10, sinking slows it to 2, and otherwise it tends
    // to 4.
    const float rotorTarget = boost || up ? 10.0f : down ? 2.0f : 4.0f;
    m_RotorSpin = ApproachValue(m_RotorSpin, rotorTarget, 0.1f);
    if (controls->JustPressed(kActionFlitterExit) && m_pHandler)
        m_pHandler->RequestMode(XItemHandler_WatchBot::MODE_COMPANION, true);
}

void XWatchBotMode_Remote::HandleEvent(const uint8_t* record, uintptr_t value)
{
    XWatchBotMode::HandleEvent(record, value);
    if (!record || ReadWord(record, 12) != kEventAnimEnd) return;
    // Kept before the requests below, which can change the current animation.
    const HashCode ended = CurrentAnim();
    if (ended == kClimbEndAnim || ended == kDescentEndAnim) RequestAnim(kHoverAnim);
    switch (m_State) {
    case kStateIdle: SetState(kStateHover); break;
    case kStateLost:
        if (m_pHandler) m_pHandler->RequestMode(XItemHandler_WatchBot::MODE_COMPANION, true);
        break;
    case kStateUseSwitch:
        // Using a switch has two parts: the end of the first animation starts a random follow-up
        // and the spark, and the end of the follow-up returns to hovering. The state stays the
        // same in between, so PostUpdate goes on ignoring the controls.
        if (ended == kUseSwitchAnim) {
            RequestAnim(kSwitchFollowUps[g_Random.Next() & 1]);
            // The spark, from the bot's own file (0), hangs on the marker of the bot's own
            // model (child hash 0).
            if (m_pHandler) m_pHandler->m_Effects.CreateItemEffect(&kSwitchSparkMarker, 1, kSwitchSpark, 0, 0);
        } else {
            SetState(kStateHover);
        }
        break;
    default: break;
    }
}

// Movement leads to the move state and rest to hovering, which turns into an idle show after a
// little over 200 frames. Steer runs in all of the flying states, so the stick works during shows
// too.
void XWatchBotMode_Remote::RunState(int32_t state, int32_t phase)
{
    float distance = 0.0f;
    switch (state) {
    case kStateMove:
        if (phase == kEnter) {
            RequestAnim(kHoverAnim);
            m_IdleCount = 0;
            m_BumpFrames = 0;
            DrawIdleTimer();
        } else if (phase == kUpdate) {
            if (IsSettled()) {
                SetState(kStateHover);
                break;
            }
            if (BumpsWhileMoving()) Bump();
            Steer(&distance);
        }
        break;
    case kStateHover:
        if (phase == kEnter) {
            // A busy animation is left to finish and is not replaced by hovering.
            if (!BusyAnimPlays()) RequestAnim(kHoverAnim);
        } else if (phase == kUpdate) {
            if (!IsSettled()) {
                SetState(kStateMove);
                break;
            }
            if (m_IdleCount++ > 200) {
                SetState(kStateIdle);
                break;
            }
            Steer(&distance);
        }
        break;
    case kStateIdle:
        if (phase == kEnter) {
            m_IdleCount = 0;
            DrawIdleTimer();
            static constexpr HashCode kIdleShows[8] = {0x09000007, 0x09000008, 0x09000009, 0x0900000A,
                                                       0x09000034, 0x0900006F, 0x09000070, 0x0900007A};
            if (!BusyAnimPlays()) RequestAnim(kIdleShows[g_Random.Next() % 8u]);
        } else if (phase == kUpdate) {
            if (!IsSettled() || CurrentAnim() == kHoverAnim) {
                SetState(kStateMove);
                break;
            }
            Steer(&distance);
        }
        break;
    case kStateBoost:
        if (phase == kEnter) {
            StartTrails(2);
        } else if (phase == kLeave) {
            RemoveTrails();
        } else if (phase == kUpdate) {
            if (m_pHandler) m_pHandler->m_AttackTest.Update();
            // Comes before Steer so that a hit turns the stick heading in the same frame. The bump
            // then ends the boost, and PostUpdate cannot start it again until the bump is over.
            Bump();
            Steer(&distance);
            if (m_Bumping) SetState(kStateMove);
        }
        break;
    case kStateLost:
        if (phase == kEnter) RequestAnim(kLostAnim);
        break;
    case kStateUseSwitch:
        if (phase == kEnter) {
            // This also zeroes the stick magnitude, and PostUpdate does not read the controls in
            // this state, so the Steer calls below get no push from the stick.
            ResetVelocity();
            RequestAnim(kUseSwitchAnim);
        } else if (phase == kUpdate) {
            Steer(&distance);
        }
        break;
    default: break;
    }
}

// Flies by the stick: m_Velocity is built up and damped in the camera's frame and turned into the
// world just before it is applied. A stick magnitude of 1 settles at 0.25 * 0.95 / 0.05 = 4.75,
// and boosting doubles that to 9.5.
int32_t XWatchBotMode_Remote::Steer(float* distance)
{
    *distance = 0.0f;
    XItem* bot = m_pItem;
    if (!bot) return m_State;
    float speed = m_StickMagnitude;
    if (m_State == kStateBoost && m_BoostCharge > 0.0f) speed *= 2.0f;
    const float heading = CameraHeading();
    const float c = bot->m_Rotation.y + AngleDelta(bot->m_Rotation.y, heading);
    const float err = WrapAngle(std::atan2(m_Velocity.x, m_Velocity.z) + heading - bot->m_Rotation.y);
    const float h = std::min(std::sqrt(HorizontalSq(m_Velocity)), 1.5f);
    // The turn towards the flight direction grows with the stick, so a released stick leaves the
    // heading alone.
    bot->m_Rotation.y += err * speed * 0.1f * g_FrameRate.frameFactor;
    // The bot banks into the turn; the speed counts up to 1.5 only, so an error of 0.5 tilts it by
    // at most 0.15 radians.
    bot->m_Rotation.z = -(h * 0.2f * err);
    bot->m_WorldValid = 0;
    m_Velocity.x += std::sin(m_StickHeading) * speed * 0.25f;
    m_Velocity.y += m_Climb * 0.25f;
    m_Velocity.z += std::cos(m_StickHeading) * speed * 0.25f;
    m_Velocity = m_Velocity * 0.95f;
    // The velocity is kept in the camera's frame: turned by c into the world.
    const float s = std::sin(c), co = std::cos(c);
    // With c at a quarter turn, s is 1 and co is 0, so a velocity of (0, 0, 1) becomes (1, 0, 0)
    // in the world.
    const KWVector world = {m_Velocity.x * co + m_Velocity.z * s, m_Velocity.y, -m_Velocity.x * s + m_Velocity.z * co,
                            0.0f};
    ApplyVelocity(world);
    return m_State;
}

// Looks ahead for a face of the pass kind and, on a hit, takes over the stick: half magnitude,
// heading away from the face, for 120 calls.
void XWatchBotMode_Remote::Bump()
{
    XItem* bot = m_pItem;
    if (!bot) return;
    if (m_Bumping) {
        if (++m_BumpFrames >= 120) m_Bumping = 0;
        m_StickMagnitude = 0.5f;
        return;
    }
    const float c = bot->m_Rotation.y + AngleDelta(bot->m_Rotation.y, CameraHeading());
    const float s = std::sin(c), co = std::cos(c);
    KWVector probe = {m_Velocity.x * co + m_Velocity.z * s, m_Velocity.y, -m_Velocity.x * s + m_Velocity.z * co, 0};
    const float len = Length3(probe);
    // A bot at rest has no direction to probe and cannot be scaled to the probe length.
    if (len <= 0.00001f) return;
    // The probe is 2 units long whatever the speed, and points where the bot really moves, hence
    // the same turn into the world as in Steer.
    probe = probe * (2.0f / len);
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    KWRayQuery ray;
    ray.Init(bot->m_Position, probe, 0, 0, 0, 0);
    ray.m_StopAtFirstHit = 1;
    env->RayQueryMap(&ray, 0);
    if (!ray.IsHit() || (ray.m_FaceHit.GetMaterial() & kFaceKindMask) != kPassFace) return;
    m_Bumping = 1;
    m_BumpFrames = 0;
    m_StickMagnitude = 0.5f;
    // The reversed probe's heading in the bot's own frame.
    float away = std::atan2(-probe.x, -probe.z) - bot->m_Rotation.y;
    if (away < 0.0f) away += kTwoPi;
    m_StickHeading = away;
}

// ----- Path -----

namespace {

bool ControlTriggerAllowsBoost(const XItemHandler_WatchBot* handler)
{
    const KWTrigger* trigger = handler ? handler->m_pControlTrigger : nullptr;
    // The class is tested before the cast, since any kind of trigger can be set as the control
    // trigger.
    return trigger && trigger->GetClass()->IsKindOf(&XTrigger_Watchbot::s_Class) &&
           static_cast<const XTrigger_Watchbot*>(trigger)->AllowsBoost();
}

}  // namespace

void XWatchBotMode_Path::Enter(XItem* item, int32_t previousMode, const KWVector& position, const KWVector& rotation)
{
    XWatchBotMode::Enter(item, previousMode, position, rotation);
    m_Climb = 0.0f;
    m_Bumping = 0;
    // The spline starts out empty, so SetPath has to come after Enter; until then Steer holds the
    // bot's own position as its goal.
    m_Spline.Reset(0);
    m_SplineParam = m_AlongStep = 0.0f;
    if (m_pHandler && ControlTriggerAllowsBoost(m_pHandler) && !m_pHandler->m_Sounds.FindVoice(kEngineSound))
        m_pHandler->PlaySound(kEngineSound, true, 0);
}

void XWatchBotMode_Path::PostUpdate()
{
    if (m_Bumping || m_State == kStateLost || m_State == kStateUseSwitch) return;
    XGameApp* app = XGameApp::Get();
    XGameControls* controls = app ? app->GetInputDevice() : nullptr;
    if (!controls) return;
    // Left and right are the other way round from the remote mode.
    m_Stick = {-controls->AxisValue(kActionMoveLeft, kActionMoveRight), 0,
               -controls->AxisValue(kActionMoveForward, kActionMoveBackward), 0};
    m_StickMagnitude = Length3(m_Stick);
    m_StickHeading = std::atan2(m_Stick.x, m_Stick.z);
    // Without a trigger that allows it, the boost control has no effect on the state here.
    if (ControlTriggerAllowsBoost(m_pHandler)) {
        if (controls->IsDown(kActionFlitterBoost))
            SetState(kStateBoost);
        else if (m_State == kStateBoost)
            SetState(kStateMove);
    }
    if (controls->JustPressed(kActionFlitterExit) && m_pHandler) {
        // The path and the trigger are let go before the mode changes, so that neither stays
        // behind with the handler.
        m_pHandler->SetPath(nullptr);
        m_pHandler->m_pControlTrigger = nullptr;
        m_pHandler->RequestMode(XItemHandler_WatchBot::MODE_COMPANION, true);
    }
}

void XWatchBotMode_Path::SetPath(XPath* path)
{
    const int32_t count = path ? std::max(path->GetPointCount(), 0) : 0;
    m_Spline.Reset(count);
    m_SplineParam = m_AlongStep = 0.0f;
    // Built from the end nearer the bot: reversed when the nearest point lies in the
    // second half.
    const bool reverse = count > 0 && m_pItem && 2 * path->FindNearestPointIndex(m_pItem->m_Position) >= count;
    for (int32_t i = 0; i < count; ++i) {
        const XPathPoint* point = path->GetPointRecord(reverse ? count - 1 - i : i);
        // A missing record still adds a point, so the spline has exactly count points and its
        // parameters stay in step with them.
        m_Spline.AddPoint(point ? KWVector{point->x, point->y, point->z, 0} : KWVector{0, 0, 0, 0});
    }
    m_Spline.Solve();
    if (count <= 0 || !m_pItem) return;
    m_AlongStep = g_FrameRate.frameFactor / 60.0f * Length3(m_Velocity);
    // The parameter counts in points, so the index of the nearest point is its starting value; a
    // negative answer becomes 0.
    m_SplineParam = float(std::max(m_Spline.FindNearestPoint(m_pItem->m_Position, 1, count), 0));
}

// Pulls the bot towards a point that runs ahead on the spline, with the stick deciding how fast
// and which way the point runs. Here m_Velocity is in world space, unlike in the remote mode, and
// what goes out through distance is the spline parameter and not a length.
int32_t XWatchBotMode_Path::Steer(float* distance)
{
    *distance = m_SplineParam;
    XItem* bot = m_pItem;
    if (!bot) return m_State;
    float speed = m_StickMagnitude;
    if (m_State == kStateBoost && m_BoostCharge > 0.0f) speed *= 2.0f;
    const float err = WrapAngle(std::atan2(m_Velocity.x, m_Velocity.z) - bot->m_Rotation.y);
    const float h = std::min(std::sqrt(HorizontalSq(m_Velocity)), 1.5f);
    bot->m_Rotation.y += err * speed * 0.1f * g_FrameRate.frameFactor;
    bot->m_Rotation.z = -(h * 0.2f * err);
    bot->m_WorldValid = 0;
    // A spline needs two points: with fewer the bot's own position is the spline point
    // and nothing moves it along.
    const int32_t count = m_Spline.GetCount();
    const bool onSpline = count >= 2;
    const float last = float(count - 1);
    KWVector s = bot->m_Position;
    if (onSpline) {
        // Uses the step that the previous call worked out at its end, and holds the parameter
        // between the first and the last point.
        m_SplineParam = std::clamp(m_Spline.AdvanceByDistance(m_SplineParam, m_AlongStep), 0.0f, last);
        s = m_Spline.Evaluate(m_SplineParam);
    }
    const KWVector d = s - bot->m_Position;
    const float horizontal = std::sqrt(HorizontalSq(d));
    // A zero offset has no direction to push along.
    if (horizontal > 0.000001f || std::fabs(d.y) > 0.000001f) {
        const float heading = std::atan2(d.x, d.z);
        m_Velocity.x += std::sin(heading) * speed * 0.25f;
        m_Velocity.y += std::sin(std::atan2(d.y, horizontal)) * speed * 0.25f;
        m_Velocity.z += std::cos(heading) * speed * 0.25f;
    }
    if (speed >= 0.001f) {
        m_Velocity = m_Velocity * 0.95f;
    } else {
        // With the stick released the bot brakes harder than in flight.
        m_Velocity = m_Velocity * 0.8f;
        if (onSpline) {
            const float whole = std::floor(m_SplineParam);
            // The bot may have drifted, so the point is brought back to the nearest place on the
            // current segment: a parameter of 3.4 is searched between 3 and 4, and at the end of
            // the spline the range stops at the last point.
            m_SplineParam = m_Spline.FindNearestParameter(bot->m_Position, whole, std::min(whole + 1.0f, last));
        }
    }
    ApplyVelocity(m_Velocity);
    // The point moves on only while the bot is within 1 unit of it horizontally; otherwise it
    // waits for the bot to catch up.
    if (onSpline && HorizontalSq(s - bot->m_Position) < 1.0f) {
        const float a = AngleDelta(CameraHeading(), m_Spline.GetHeading(m_SplineParam, 0.1f));
        // Projects the stick onto the path as the camera sees it. With the path leading straight
        // away from the camera, a stick of z = 1 gives a step of 1; with the path coming towards
        // it, the same stick gives -1.
        m_AlongStep = std::clamp(std::sin(a) * m_Stick.x + std::cos(a) * m_Stick.z, -1.0f, 1.0f);
    } else {
        m_AlongStep = 0.0f;
    }
    *distance = m_SplineParam;
    return m_State;
}

// A bot whose spline point is still running is about to move, so a small velocity alone does not
// count as rest.
bool XWatchBotMode_Path::IsSettled() const
{
    return XWatchBotMode::IsSettled() && std::fabs(m_AlongStep) < 0.001f;
}
