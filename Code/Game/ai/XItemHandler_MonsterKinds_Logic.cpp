// The kinds' own operations beside their builders: parts attached at reset that spin or
// aim every frame, movement limits, mines that go off on contact, the large kinds'
// scale, the thief's spin-up and the magnet bot's turn by animation.
#include "Code/Game/ai/AI_Controller.h"
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/SpawnExplosion.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr float kPi = 3.14159265f, kTwoPi = 6.2831855f, kEightPi = 25.132742f;
constexpr float kDegreesPerRadian = 57.29578f;

// Flag 0x4 in the physics flags byte and the extended flags word.
void SetKindPhysicsFlags(XItemHandler_AI_Character* c)
{
    // Both the character's own flag and the physics object's flag word are set. The EW09 and EB11
    // kinds repeat this in every AfterUpdate, so the flag is put back if anything else clears it
    // between frames.
    c->SetPhysicsFlag4(true);
    XItem* item = c->GetItem();
    if (auto* physics = item ? static_cast<XItemPhysics*>(item->m_pPhysics) : nullptr) physics->m_GameFlags |= 0x4;
}

// The large kinds are twice the size in every component.
void DoubleScale(XItemHandler_AI_Character* c)
{
    // This multiplies whatever scale the item already has, so it must run once per spawn: 1.5
    // becomes 3.0, and a second call would make it 6.0.
    if (XItem* item = c->GetItem()) item->m_Scale = item->m_Scale * 2.0f;
}

// The looping sound at the item, unless a voice of it already plays.
void StartLoopSound(XItemHandler_AI_Character* c, HashCode sound)
{
    XItem* item = c->GetItem();
    if (item && !c->m_Sounds.FindVoice(sound)) c->m_Sounds.AddSound(sound, item->m_Position, 100);
}

// A null handler, or one that no longer has an item, counts as not being the player, so collision
// callbacks can pass their argument straight in.
bool IsPlayerItem(const XItemHandler* other)
{
    const XItem* item = other ? other->GetItem() : nullptr;
    return item && item->GetKind() == XItemHandler_AI_Character::kPlayerKind;
}

}  // namespace

// The rate is 0 here because SpinStep supplies its own changing rate; the table serves only to
// attach the part.
const XMonsterSpinner XItemHandler_Monster_ThiefBot::kPart = {0x01000031, 0x0200000F, 0x0E000070, 0, 0,
                                                              XMonsterSpinner::kZ, 0.0f};
const XMonsterSpinner XItemHandler_Monster_EQ02_MineBot::kPart = {0x0100002F, 0x02000010, 0x0E000070, 0x10000019,
                                                                  0x1000001A, XMonsterSpinner::kZ, -kTwoPi};
const XMonsterSpinner XItemHandler_Monster_EW10_Minion::kPart = {0x0100004F, 0x02000039, 0x0E000070, 0x10000019,
                                                                 0x1000001A, XMonsterSpinner::kZ, -kTwoPi};
const XMonsterSpinner XItemHandler_Monster_EB14_Minion::kPart = {0x01000056, 0x02000039, 0x0E000070, 0x10000019, 0,
                                                                 XMonsterSpinner::kZ, -kPi};
// This rate is copied into m_SpinRate at SetUp and AfterUpdate spins from that copy, unlike the
// kinds that hand the whole table to Spin each frame.
const XMonsterSpinner XItemHandler_Monster_EQ03_Spider::kPart = {0x0100004B, 0x02000010, 0x0E000070, 0x10000019,
                                                                 0x1000001A, XMonsterSpinner::kY, kPi};
const XMonsterSpinner XItemHandler_Monster_EF03_EvilBot::kPart = {0x01000057, 0x0200000F, 0x0E000070, 0x10000019, 0,
                                                                  XMonsterSpinner::kY, kEightPi};
const XMonsterSpinner XItemHandler_Monster_EF01_Mine::kPart = {0x01000048, 0x0200000F, 0x0E000070, 0x10000019, 0,
                                                               XMonsterSpinner::kY, kEightPi};

const XMonsterMotion XItemHandler_Monster_EW10_Minion::kMotion = {1, 1, 1.0f, 5.0f, 0.0f};
const XMonsterMotion XItemHandler_Monster_EF01_Mine::kMotion = {1, 1, 2.0f, 2.0f, 0.0f};
const XMonsterMotion XItemHandler_Monster_EQ04_Mine::kMotion = {1, 0, 8.0f, 8.0f, 0.0f};
const XMonsterMotion XItemHandler_Monster_EW08_Flambe::kMotion = {1, 0, 5.0f, 5.0f, 0.0f};
const XMonsterMotion XItemHandler_Monster_EW09_Armoured::kMotion = {1, 0, 2.0f, 8.0f, kPi};

// ----- Record hit tests, groups -----

bool XItemHandler_Monster_2Rockets::SetUp()
{
    XItemHandler_Monster::SetUp();
    // Written after the base SetUp, so 2 stands whatever limit the base leaves behind.
    m_RecordHitTestLimit = 2;
    return true;
}

bool XItemHandler_Monster_SecurityBot::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_RecordHitTestLimit = 2;
    return true;
}

bool XItemHandler_Monster_JailBot::SetUp()
{
    // Cleared before the base SetUp rather than after it, so a group assigned during that call
    // would not be lost.
    m_pAttackGroup = nullptr;
    return XItemHandler_Monster::SetUp();
}

// ----- Spinning parts -----

bool XItemHandler_Monster_ThiefBot::SetUp()
{
    m_pAttackGroup = nullptr;
    XItemHandler_Monster::SetUp();
    m_pPart = XMonsterKindRows::AttachSpinner(this, kPart);
    // A part that cannot be attached does not fail the reset: SetUp still reports true and only
    // the spin rates are skipped.
    if (!m_pPart) return true;
    // Current and target rate start equal, so the first SpinStep has no ramp to make up.
    m_SpinRate = m_TargetSpinRate = kSlowSpin;
    return true;
}

void XItemHandler_Monster_ThiefBot::AfterUpdate() { SpinStep(); }

// Chooses a target rate from the attack state, moves the current rate towards it by a limited
// step, then turns the part. The spin-up therefore shows shortly before an attack is ready and
// dies away gradually afterwards.
void XItemHandler_Monster_ThiefBot::SpinStep()
{
    bool fast = false;
    // The target must be closer than 4 units (16 is the squared distance) and within 30 degrees of
    // straight ahead on either side. The group is tested for null last, just before the block that
    // reads it.
    if (GetTarget() && GetDistanceSquaredToTarget() < 16.0f && std::fabs(GetAngleToTarget()) < 0.5235988f &&
        m_pAttackGroup) {
        const AI_Controller* g = m_pAttackGroup;
        // Widened to signed 64 bits before subtracting, so a cooldown that has already run out
        // gives a negative number instead of wrapping. With a cooldown of 120, 91 inactive frames
        // leave 29 and the spin goes fast; 90 leave 30 and it stays slow unless the group is
        // active.
        const int64_t remaining = int64_t(g->m_Cooldown) - int64_t(g->m_FramesInactive);
        fast = g->m_Active || g->m_FramesInactive > g->m_Cooldown || remaining < 30;
    }
    m_TargetSpinRate = fast ? kFastSpin : kSlowSpin;
    const float d = m_TargetSpinRate - m_SpinRate;
    // The step is limited to kSpinChange in both directions. When the gap is smaller than that,
    // the gap itself is added, so the rate lands exactly on its target and does not swing around
    // it.
    m_SpinRate += d > kSpinChange ? kSpinChange : d < -kSpinChange ? -kSpinChange : d;
    XMonsterKindRows::Spin(m_pPart, XMonsterSpinner::kZ, -m_SpinRate);
}

bool XItemHandler_Monster_EQ02_MineBot::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_pPart = XMonsterKindRows::AttachSpinner(this, kPart);
    return true;
}

void XItemHandler_Monster_EQ02_MineBot::AfterUpdate() { XMonsterKindRows::Spin(m_pPart, kPart); }

bool XItemHandler_Monster_EW10_Minion::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_pPart = XMonsterKindRows::AttachSpinner(this, kPart);
    // The movement limits are applied only when the part was attached; otherwise the values from
    // the base SetUp stay.
    if (m_pPart) XMonsterKindRows::ApplyMotion(this, kMotion);
    return true;
}

void XItemHandler_Monster_EW10_Minion::AfterUpdate() { XMonsterKindRows::Spin(m_pPart, kPart); }

bool XItemHandler_Monster_EB14_Minion::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_pPart = XMonsterKindRows::AttachSpinner(this, kPart);
    return true;
}

void XItemHandler_Monster_EB14_Minion::AfterUpdate() { XMonsterKindRows::Spin(m_pPart, kPart); }

bool XItemHandler_Monster_EQ03_Spider::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_pPart = XMonsterKindRows::AttachSpinner(this, kPart);
    if (m_pPart) m_SpinRate = kPart.m_Rate;
    return true;
}

void XItemHandler_Monster_EQ03_Spider::AfterUpdate()
{
    XMonsterKindRows::Spin(m_pPart, XMonsterSpinner::kY, m_SpinRate);
}

bool XItemHandler_Monster_EF03_EvilBot::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_pPart = XMonsterKindRows::AttachSpinner(this, kPart);
    return true;
}

void XItemHandler_Monster_EF03_EvilBot::AfterUpdate() { XMonsterKindRows::Spin(m_pPart, kPart); }

void XItemHandler_Monster_EF03_EvilBot::OnSpawned(XTrigger_AI_Character* trigger)
{
    // The base spawn runs first because the loop sound is placed at the item's position.
    XItemHandler_Monster::OnSpawned(trigger);
    StartLoopSound(this, kLoopSound);
}

// ----- Speed limits and the large kinds -----

bool XItemHandler_Monster_EW08_Flambe::SetUp()
{
    XItemHandler_Monster::SetUp();
    XMonsterKindRows::ApplyMotion(this, kMotion);
    return true;
}

void XItemHandler_Monster_EW08_FlambeLarge::OnSpawned(XTrigger_AI_Character* trigger)
{
    // The base spawn comes before the doubling, so a scale set while spawning is doubled too
    // instead of replacing the doubled one. The other large kinds keep the same order.
    XItemHandler_Monster_EW08_Flambe::OnSpawned(trigger);
    DoubleScale(this);
}

void XItemHandler_Monster_JailBotLarge::OnSpawned(XTrigger_AI_Character* trigger)
{
    XItemHandler_Monster_JailBot::OnSpawned(trigger);
    DoubleScale(this);
}

void XItemHandler_Monster_EF01_MineLarge::OnSpawned(XTrigger_AI_Character* trigger)
{
    XItemHandler_Monster_EF01_Mine::OnSpawned(trigger);
    DoubleScale(this);
}

bool XItemHandler_Monster_EW09_Armoured::SetUp()
{
    XItemHandler_Monster::SetUp();
    // This form of AttachAnimator returns a channel, and the main channel is its failure value,
    // since an extra part can never be on it. On failure the wheels, the movement limits and the
    // behaviour flag below are all skipped, yet the reset still reports true.
    if (AttachAnimator(kWheelFile, kWheelSkin, kWheelBone, 0, 0, true) == AI_Controller::kMainChannel) {
        XLogError("%s: its wheels cannot be attached; its reset stops here\n", s_Class.m_Name);
        return true;
    }
    // The animator just attached is the last in the list, hence count minus one.
    m_pWheels = GetExtraAnimator(m_ExtraAnimators.GetCount() - 1);
    XMonsterKindRows::ApplyMotion(this, kMotion);
    m_BehaviourFlags |= 0x80000;
    return true;
}

void XItemHandler_Monster_EW09_Armoured::AfterUpdate()
{
    SetKindPhysicsFlags(this);
    // The wheels turn at a rate taken from the speed limits, not from the current movement: 40
    // percent of the way from minimum to maximum. Limits of 2 and 8 give 4.4, which the last line
    // turns into a rate of about 2.24.
    float s = m_MinSpeed + (m_MaxSpeed - m_MinSpeed) * 0.4f;
    // With ordered limits the value is already inside them; if the maximum were below the minimum,
    // this settles on the minimum.
    s = s < m_MinSpeed ? m_MinSpeed : s > m_MaxSpeed ? m_MaxSpeed : s;
    XMonsterKindRows::Spin(m_pWheels, XMonsterSpinner::kX, s * 0.081193216f * kTwoPi);
}

// ----- Mines -----

bool XItemHandler_Monster_EQ04_Mine::SetUp()
{
    XItemHandler_Monster::SetUp();
    XMonsterKindRows::ApplyMotion(this, kMotion);
    return true;
}

// Sets the mine off by distance, without needing a collision. Only x and z are compared, so a
// target directly above or below also triggers it. Offsets of 0.6 and 0.7 give 0.85 and explode;
// exactly 1 unit does not.
void XItemHandler_Monster_EQ04_Mine::AfterUpdate()
{
    const XItem* target = GetTarget();
    const XItem* item = GetItem();
    if (!target || !item) return;
    const float dx = target->m_Position.x - item->m_Position.x, dz = target->m_Position.z - item->m_Position.z;
    if (dx * dx + dz * dz < 1.0f) Explode();
}

// Contact is the second way to set the mine off. It can coincide with the distance test in one
// frame, and Explode sorts that out for both.
void XItemHandler_Monster_EQ04_Mine::OnItemCollision(XItemHandler* other)
{
    if (IsPlayerItem(other)) Explode();
}

void XItemHandler_Monster_EQ04_Mine::Explode()
{
    // A mine flagged removed has gone off already (a second contact in the same frame).
    XItem* item = GetItem();
    if (!item || item->IsKilled()) return;
    ::SpawnExplosion(this, kExplosion, nullptr, nullptr);
    // Removal comes last because the explosion is spawned from this handler, and it is what makes
    // a later call stop at the killed test.
    RemoveSelf();
}

bool XItemHandler_Monster_EF01_Mine::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_pPart = XMonsterKindRows::AttachSpinner(this, kPart);
    if (!m_pPart) return true;
    XMonsterKindRows::ApplyMotion(this, kMotion);
    // Starts as an ordinary mine, for which the two nav mesh methods below defer to the base
    // class.
    m_PathMine = 0;
    return true;
}

void XItemHandler_Monster_EF01_Mine::AfterUpdate() { XMonsterKindRows::Spin(m_pPart, kPart); }

// Hits carrying flag 0x10 take the normal monster route; any other accepted hit detonates the mine
// at once. False means the hit was ignored.
bool XItemHandler_Monster_EF01_Mine::OnHit()
{
    if (m_HitTest.m_Flags & 0x10) return XItemHandler_Monster::OnHit();
    const XItem* item = GetItem();
    // A hit with the same sequence as the last one is dropped as a repeat, but 0xFFFF is exempt: 7
    // after 7 is ignored, while 0xFFFF after 0xFFFF is not. A mine without an item, or already
    // killed, cannot go off.
    if ((m_HitTest.m_Sequence != 0xFFFF && m_HitTest.m_Sequence == m_LastHitSequence) || !item || item->IsKilled())
        return false;
    SpawnDeathExplosion(0, true);
    return true;
}

void XItemHandler_Monster_EF01_Mine::OnItemCollision(XItemHandler* other)
{
    const XItem* item = GetItem();
    // The killed test keeps a contact from adding a second explosion after a hit has already
    // removed the mine.
    if (IsPlayerItem(other) && item && !item->IsKilled()) SpawnDeathExplosion(0, true);
}

void XItemHandler_Monster_EF01_Mine::FindNavMesh()
{
    // A path mine never looks for a nav mesh, so its movement does not depend on finding one.
    if (!m_PathMine) XItemHandler_Monster::FindNavMesh();
}

void XItemHandler_Monster_EF01_Mine::UpdateNavMeshHold()
{
    if (!m_PathMine) {
        XItemHandler_Monster::UpdateNavMeshHold();
        return;
    }
    // A path mine gets the unclamped physics flag on each call in place of the base class's hold
    // on the nav mesh.
    if (XItem* item = GetItem(); item && item->m_pPhysics) item->m_pPhysics->m_Flags |= XItemPhysics::PHYS_UNCLAMPED;
}

// ----- The knight's aimed part -----

void XItemHandler_Monster_EB13_KnightBot::AimPart()
{
    // Places the first extra animator at the kAimFrom locator and points it at kAimTo, both
    // expressed in the item's own frame. If the bone or the kAimFrom locator is missing, the part
    // is left untouched.
    XItem* item = GetItem();
    KWItemAnimator* part = GetExtraAnimator(0);
    KWLocatorRecord bone{}, from{}, to{};
    if (!item || !part || !item->GetLocator(kAimBone, &bone, 0, nullptr)) return;
    if (!item->GetLocator(kAimFrom, &from, 0, nullptr)) return;
    // World differences taken into the item's frame (its rotation undone).
    const KWMatrix back = KWMatrix::FromRotation(item->m_Rotation, item->m_RotationOrder).Transpose3x3();
    // The part's position is relative to its bone, so the bone's world position is subtracted
    // before the item's rotation is undone.
    const KWVector offset = from.m_Position - bone.m_Position;
    Vec3TransformNormal(&part->m_Position, &offset, &back);
    part->m_Position.w = 0.0f;
    // The position has changed, so the cached world transform must be rebuilt.
    part->m_WorldValid = 0;
    // Without a kAimTo locator the part keeps its new position and its previous rotation.
    if (!item->GetLocator(kAimTo, &to, 0, nullptr)) return;
    const KWVector world = to.m_Position - from.m_Position;
    KWVector d{};
    Vec3TransformNormal(&d, &world, &back);
    // The arctangent measures the angle from straight up, and taking off 90 degrees makes level
    // zero. A direction of (0, 1, 1) gives 45 - 90 = -45 degrees, so aiming upwards is negative.
    const float pitch = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y) - kPi / 2.0f;
    part->m_RotationOrder = KW_EULER_ZXY;
    // Yaw is zero along +z and grows towards +x; roll stays zero.
    part->m_Rotation = KWVector{pitch, std::atan2(d.x, d.z), 0.0f, 0.0f};
}

// ----- The magnet bot's turn by animation -----

bool XItemHandler_Monster_EB11_MagnaBot::SetUp()
{
    XItemHandler_Monster::SetUp();
    // A quarter turn in radians, written after the base SetUp so that it replaces the base's
    // default.
    m_DefaultTurnRate = 1.5707964f;
    m_Walked = 0;
    return true;
}

void XItemHandler_Monster_EB11_MagnaBot::AfterUpdate()
{
    // As long as MoveForward has not run since SetUp, the turn state goes back to idle each frame,
    // so a turn begun before the first walk does not carry over.
    if (!m_Walked) m_TurnState = kTurnIdle;
    SetKindPhysicsFlags(this);
}

void XItemHandler_Monster_EB11_MagnaBot::MoveForward(float speed, float turnRate)
{
    XItemHandler_Monster::MoveForward(speed, turnRate);
    m_Walked = 1;
}

// Returns 1 for the events handled here and 0 without a record or animator; everything else goes
// to the base class. The record arrives as an integer and is read as a byte address.
int XItemHandler_Monster_EB11_MagnaBot::PostEvent(uintptr_t record, uintptr_t value)
{
    if (!record || !GetAnimAnimator()) return 0;
    const XItemHandlerEvent e(reinterpret_cast<const uint8_t*>(record));
    // The end of the animation hands the rest of the turn to plain rotation. In any other state
    // the same event falls through to the base class.
    if (e.Id() == kEventAnimEnd && m_TurnState == kTurnByAnimation) {
        m_TurnState = kTurnByRotation;
        return 1;
    }
    // The turn animation is stored here, and NeedsTurnOnSpot starts no turn while it is 0, so this
    // event has to arrive before the first turn.
    if (e.Id() == kEventTurnAnimation) {
        m_AnimationPending = 1;
        m_TurnAnimation = e.Arg(0);
        return 1;
    }
    return XItemHandler_Monster::PostEvent(record, value);
}

// Starting takes 30 degrees and stopping takes less than 5, so the bot does not flicker between
// walking and turning. An error of 40 starts a turn; after the animation, rotation goes on at 20
// and ends at 4, and a later error of 20 starts nothing.
bool XItemHandler_Monster_EB11_MagnaBot::NeedsTurnOnSpot(float headingError)
{
    const float degrees = std::fabs(headingError) * kDegreesPerRadian;
    bool turn = false;
    switch (m_TurnState) {
    case kTurnIdle:
        turn = degrees >= 30.0f && m_TurnAnimation != 0;
        break;
    case kTurnByRotation:
        turn = degrees >= 5.0f;
        if (!turn) m_TurnState = kTurnIdle;
        break;
    case kTurnByAnimation:
        // Once begun, the animation plays to its end whatever the heading error has become.
        turn = true;
        break;
    default:
        break;
    }
    // The walk waits while the bot turns on the spot, as for every AI character (without
    // this the walk's request would replace the turn animation every frame).
    m_TurningOnSpot = turn ? 1 : 0;
    return turn;
}

// Advances the state that NeedsTurnOnSpot reads. The first call only enters the animated turn,
// later calls request the animation while it is pending, and after the end event the base class
// rotates the bot. The animation passed in is not used.
void XItemHandler_Monster_EB11_MagnaBot::TurnOnSpot(float headingError, float turnRate, HashCode animation)
{
    (void)animation;
    switch (m_TurnState) {
    case kTurnIdle:
        m_TurnState = kTurnByAnimation;
        // Out of the walk animation, the turn is held back until the turn event marks it as
        // pending; from any other animation it can be requested on the next call.
        m_AnimationPending = m_CurrentAnim != kWalkAnim ? 1 : 0;
        break;
    case kTurnByAnimation:
        if (m_AnimationPending) RequestChannelAnimation(m_TurnAnimation, AI_Controller::kMainChannel);
        break;
    case kTurnByRotation:
        XItemHandler_Monster::TurnOnSpot(headingError, turnRate, kTurnAnim);
        break;
    default:
        break;
    }
}
