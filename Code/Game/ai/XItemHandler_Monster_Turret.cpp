/*
 * Swings a turret's own yaw towards a target yaw and gives each monster kind here its state table.
 * A turret state writes m_TargetYaw and calls TurnAimTowardsTarget, which moves m_TurretYaw, poses
 * the turn animation and passes the step taken to the turning sound. The kinds override SetUp, run
 * the shared reset first and then put in their own aimed bone, rate or flag, an order that must
 * stay. The part and row tables become one kBuild per kind, which BuildBehaviour hands to
 * XMonsterBuilder. The turret bot reuses the kill flag and the physics flags but has no turret
 * yaw.
 */
#include "Code/Game/ai/XItemHandler_Monster_Turret.h"

#include "Code/Game/ai/AI_TurnStep.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/math/KWAngle.h"

#include <cmath>
#include <numbers>

const KWClassRecord XItemHandler_Monster_Turret::s_Class =
    MonsterClassRecord<XItemHandler_Monster_Turret, XItemHandler_Monster>("XItemHandler_Monster_Turret");
const KWClassRecord XItemHandler_Monster_EP02_Turret::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EP02_Turret, XItemHandler_Monster_Turret>(
        "XItemHandler_Monster_EP02_Turret");
const KWClassRecord XItemHandler_Monster_EP04_Turret::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EP04_Turret, XItemHandler_Monster_Turret>(
        "XItemHandler_Monster_EP04_Turret");
const KWClassRecord XItemHandler_Monster_EP05_Turret::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EP05_Turret, XItemHandler_Monster_Turret>(
        "XItemHandler_Monster_EP05_Turret");
const KWClassRecord XItemHandler_Monster_EP06_Turret::s_Class =
    MonsterClassRecord<XItemHandler_Monster_EP06_Turret, XItemHandler_Monster_Turret>(
        "XItemHandler_Monster_EP06_Turret");
const KWClassRecord XItemHandler_Monster_TurretBot::s_Class =
    MonsterClassRecord<XItemHandler_Monster_TurretBot, XItemHandler_Monster>("XItemHandler_Monster_TurretBot");

namespace {

constexpr float kTurretTwoPi = 2.0f * std::numbers::pi_v<float>;
// EP02 and EP06 aim kTurretBone; EP04 aims the bone whose code also stands in its parts entry, and
// EP05 sets none.
constexpr HashCode kTurretBone = 0x0E000009, kEP04Bone = 0x0E000071;

// The angle brought into [0, 2 pi).
float WrapTurretAngle(float a)
{
    // fmod keeps the sign of its input, so negative angles need the extra turn: -0.5 stays -0.5
    // and becomes 5.783, while 7.0 becomes 0.717 at once.
    a = std::fmod(a, kTurretTwoPi);
    if (a < 0.0f) a += kTurretTwoPi;
    return a;
}

// Physics flag 0x4 in the flags byte and the extended flags word.
void SetTurretPhysicsFlags(XItemHandler_AI_Character* c)
{
    c->SetPhysicsFlag4(true);
    XItem* item = c->GetItem();
    // The second flag word lives on the item's physics, so it is left alone when the item or its
    // physics is absent.
    if (auto* physics = item ? static_cast<XItemPhysics*>(item->m_pPhysics) : nullptr) physics->m_GameFlags |= 0x4;
}

}  // namespace

// ----- The family -----

bool XItemHandler_Monster_Turret::SetUp()
{
    XItemHandler_Monster::SetUp();
    // EP05 replaces this rate after calling here, so its own assignment has to stay behind the
    // base call.
    m_AimRate = kAimRate;
    // Both yaws start equal, so there is nothing to turn until a state writes a new target yaw.
    m_TurretYaw = m_TargetYaw = 0.0f;
    m_Deactivated = 0;
    m_TurnPose = 0.0f;
    return true;
}

bool XItemHandler_Monster_Turret::OnHit()
{
    // A hit the base class turns down ends here: no sound, and the kill flag is not looked at.
    if (!XItemHandler_Monster::OnHit()) return false;
    if (XItem* item = GetItem()) PlaySoundAt(item->m_Position, kHitSound, -1, nullptr);
    // The flag zeroes the health whatever the base hit handling left of it; UpdateTargetable
    // follows the write so that it runs on the new value.
    if (m_HitTest.m_Flags & kHitKills) {
        m_HealthByte = 0;
        UpdateTargetable();
    }
    return true;
}

void XItemHandler_Monster_Turret::OnSpawned(XTrigger_AI_Character* trigger)
{
    XItemHandler_Monster::OnSpawned(trigger);
    SetTurretPhysicsFlags(this);
}

float XItemHandler_Monster_Turret::GetAngleToTarget()
{
    const XItem* target = GetTarget();
    const XItem* item = GetItem();
    // Pi is the largest angle there is, so a missing target looks as far off the aim as possible
    // and fails a narrower angle test.
    if (!target || !item) return std::numbers::pi_v<float>;
    // With x before z in atan2, heading 0 lies along +z and grows towards +x; height plays no
    // part. A target straight along +x has heading pi/2, so a turret at yaw 0 is pi/2 away from
    // it.
    return AngleDelta(m_TurretYaw,
                      std::atan2(target->m_Position.x - item->m_Position.x, target->m_Position.z - item->m_Position.z));
}

void XItemHandler_Monster_Turret::PoseTurn(float radians)
{
    RequestChannelAnimation(kWalkAnim, AI_Controller::kMainChannel);
    // The request need not have taken effect yet; until the turn animation is current, the old
    // pose stays. A relative yaw of -pi/2 wraps to 3 pi/2 and is stored as 270.
    if (m_CurrentAnim == kWalkAnim) m_TurnPose = WrapTurretAngle(radians) * kDegreesPerRadian;
}

void XItemHandler_Monster_Turret::UpdateTurningSound(float step)
{
    const HashCode sound = GetTurningSound();
    if (!sound) return;
    const bool voice = m_Sounds.FindVoice(sound) != nullptr;
    // The sign of the step does not matter, only its size. A voice that is already playing is not
    // started again, and losing sight of the target in mid-turn does not stop it: sight is asked
    // for only at the start.
    if (std::fabs(step) > kStillStep) {
        XItem* item = GetItem();
        if (!voice && item && (m_TargetVisible || !TurningSoundNeedsSight())) m_Sounds.PlayAt(sound, item->m_Position, 100);
    } else if (voice) {
        m_Sounds.StopSound(sound);
    }
}

float XItemHandler_Monster_Turret::TurnAimTowardsTarget()
{
    // The rate caps one call, so a gap of 0.1 at the default 0.0524 takes more than one call to
    // close.
    const float step = AI_TurnStep(AngleDelta(m_TurretYaw, m_TargetYaw), m_AimRate);
    // The sum is not wrapped here, so the yaw may leave [0, 2 pi); its readers take angle
    // differences or wrap it themselves.
    m_TurretYaw += step;
    m_AimYaw = m_TurretYaw;
    const XItem* item = GetItem();
    // The animation shows the turret relative to the body: with the body at pi/2 and the turret at
    // pi the pose is 90 degrees. Without an item the body yaw counts as 0.
    PoseTurn(AngleDelta(item ? item->m_Rotation.y : 0.0f, m_TurretYaw));
    UpdateTurningSound(step);
    return step;
}

// ----- The kinds -----

namespace {

using S = XMonsterState;

constexpr XMonsterPart kEP02Parts[] = {{0x01000036, 0x03000012, 0x0E000070, 0, 0, 1}};
// Part(n) names an entry of the kind's parts array by index, so the two arrays have to be changed
// together. The Member row stands behind its AttackGroup row.
constexpr XMonsterStateRow kEP02Rows[] = {
    MonsterState(S::AttackGroup),
    MonsterState(S::PitchedTurretAttack, 0x09000001, 0x09000025, 0, 20.0, 0.2617994, 0, 1.570796, 0.02617994,
                 0x1AF0015D, 0x1AF0015D)
        .Part(0)
        .Cooldown(120)
        .Flags(0x8)
        .Member(),
    MonsterState(S::HitFatal, 0x09000033, 0, 0, 0, 0, 0, 0).Part(0),
    MonsterState(S::ScrambledHit, 0, 0x09000001, 0, 5.0),
    MonsterState(S::TrackTarget, 20.0, 0).Second(),
    MonsterState(S::ScrambledHit, 0, 0x09000003, 0, 5.0).Second(),
};

constexpr XMonsterPart kEP04Parts[] = {{0x0100003E, 0x03000012, 0x0E000071, 0, 0, 1}};
constexpr XMonsterStateRow kEP04Rows[] = {
    MonsterState(S::AttackGroup),
    MonsterState(S::Attack, 0x09000025, 0, 14.0, 0.08726646, 1, 0, 0, 1000.0).Cooldown(420).Part(0).Flags(0x8).Member(),
    MonsterState(S::Hit, 0x09000029, 0, 0, 0, 0, 0, 0).Part(0),
    MonsterState(S::HitFatal, 0x09000033, 0, 0, 0, 0, 0, 0).Part(0),
    MonsterState(S::ScrambledHit, 0, 0x09000001, 0, 5.0).Part(0),
    MonsterState(S::TrackTarget, 20.0, 0).Second(),
    MonsterState(S::ScrambledHit, 0, 0x09000003, 0, 5.0).Second(),
};

constexpr XMonsterPart kEP05Parts[] = {{0x01000035, 0x03000012, 0x0E000070, 0x10000019, 0, 1}};
// Of the tables here, this one alone has Deactivate and Activate rows, each once plain and once
// marked Second with Part(0).
constexpr XMonsterStateRow kEP05Rows[] = {
    MonsterState(S::TrackTarget, 10.0, 0),
    MonsterState(S::Deactivate, 0x09000078, 10.0, 1),
    MonsterState(S::Activate, 0x09000077),
    MonsterState(S::TrackTarget, 10.0, 0x09000087).Part(0).Second(),
    MonsterState(S::Deactivate, 0x0900008D, 10.0, 0).Part(0).Second(),
    MonsterState(S::Activate, 0x0900008C).Part(0).Second(),
    MonsterState(S::Idle, 0x09000087).Part(0).Second(),
    MonsterState(S::Attack, 0x09000025, 0, 10.0, 0.2617994, 1, 0, 0, 1000.0).Part(0).Second(),
    MonsterState(S::HitFatal, 0x09000033, 0, 0, 0, 0, 0, 0).Part(0).Second(),
};

constexpr XMonsterPart kEP06Parts[] = {{0x0100003A, 0x03000012, 0x0E000070, 0, 0, 1},
                                       {0x0100003A, 0x03000013, 0x0E000071, 0, 0, 1}};
// Two parts, two pitched attacks: the Part(1) rows come without Second and the Part(0) rows with
// it. HitFatal exists for part 0 only.
constexpr XMonsterStateRow kEP06Rows[] = {
    MonsterState(S::PitchedTurretAttack, 0x09000088, 0x09000027, 0, 14.0, 0.01745329, 0, -0.4363323, 0.02617994, 0, 0)
        .Cooldown(120)
        .Part(1),
    MonsterState(S::Hit, 0x0900002A, 0, 0, 0, 0, 0, 0).Part(1),
    MonsterState(S::MagneticHitAnimationOnly, 0x0900002A, 0).Part(1),
    MonsterState(S::ScrambledHit, 0, 0x09000088, 0, 5.0).Part(1),
    MonsterState(S::TrackTarget, 10.0, 0).Second(),
    MonsterState(S::PitchedTurretAttack, 0x09000087, 0x09000025, 0, 14.0, 0.01745329, 0, -0.4363323, 0.02617994, 0, 0)
        .Cooldown(120)
        .Part(0)
        .Second(),
    MonsterState(S::Hit, 0x09000029, 0, 0, 0, 0, 0, 0).Part(0).Second(),
    MonsterState(S::MagneticHit, 0x09000087, 0).Part(0).Second(),
    MonsterState(S::HitFatal, 0x09000033, 0, 0, 0, 0, 0, 0).Part(0).Second(),
    MonsterState(S::ScrambledHit, 0, 0x09000087, 0, 5.0).Part(0).Second(),
};

constexpr XMonsterStateRow kTurretBotRows[] = {
    MonsterState(S::PeriodicIdle, 180, 2, 0x09000006, 0x09000007),
    MonsterState(S::Hit, 0x0900002A, 0, 0, 0, 0, 0, 0),
    MonsterState(S::HitFatal, 0x09000033, 0x09000032, 0x0900003A, 0x0900003B, 12.56637, 0, 0),
    MonsterState(S::AttackGroup),
    MonsterState(S::HeadtrackAttack, 0x09000025, 0, 15.0, 0.01745329, 1.5).Cooldown(120).Flags(0x8).Member(),
    MonsterState(S::MagneticHit, 0x090000E9, 0),
    MonsterState(S::ScrambledHit, 0, 0x09000004, 0, 5.0),
};

}  // namespace

// The tables are constexpr with static storage, so they are ready before these builds are
// initialised and last as long as they do.
const XMonsterBuild XItemHandler_Monster_EP02_Turret::kBuild = MakeMonsterBuild(kEP02Parts, kEP02Rows);
const XMonsterBuild XItemHandler_Monster_EP04_Turret::kBuild = MakeMonsterBuild(kEP04Parts, kEP04Rows);
const XMonsterBuild XItemHandler_Monster_EP05_Turret::kBuild = MakeMonsterBuild(kEP05Parts, kEP05Rows);
const XMonsterBuild XItemHandler_Monster_EP06_Turret::kBuild = MakeMonsterBuild(kEP06Parts, kEP06Rows);
const XMonsterBuild XItemHandler_Monster_TurretBot::kBuild = MakeMonsterBuild(kTurretBotRows);

void XItemHandler_Monster_EP02_Turret::BuildBehaviour() { XMonsterBuilder::Run(this, this, kBuild); }
void XItemHandler_Monster_EP04_Turret::BuildBehaviour() { XMonsterBuilder::Run(this, this, kBuild); }
void XItemHandler_Monster_EP05_Turret::BuildBehaviour() { XMonsterBuilder::Run(this, this, kBuild); }
void XItemHandler_Monster_EP06_Turret::BuildBehaviour() { XMonsterBuilder::Run(this, this, kBuild); }
// The bot is no XTurretAim and has no parts, so it passes null where the turret kinds pass
// themselves a second time.
void XItemHandler_Monster_TurretBot::BuildBehaviour() { XMonsterBuilder::Run(this, nullptr, kBuild); }

bool XItemHandler_Monster_EP02_Turret::SetUp()
{
    XItemHandler_Monster_Turret::SetUp();
    SetAimBone(kTurretBone);
    return true;
}

bool XItemHandler_Monster_EP04_Turret::SetUp()
{
    XItemHandler_Monster_Turret::SetUp();
    SetAimBone(kEP04Bone);
    // Or-ed in, so behaviour flags set earlier survive.
    m_BehaviourFlags |= kBehaviourFlag;
    return true;
}

bool XItemHandler_Monster_EP05_Turret::SetUp()
{
    XItemHandler_Monster_Turret::SetUp();
    // Half of kAimRate, which the base call has just written.
    m_AimRate = kSlowAimRate;
    return true;
}

bool XItemHandler_Monster_EP06_Turret::SetUp()
{
    XItemHandler_Monster_Turret::SetUp();
    SetAimBone(kTurretBone);
    return true;
}

float XItemHandler_Monster_EP05_Turret::TurnAimTowardsTarget()
{
    m_TargetYaw = WrapTurretAngle(m_TargetYaw);
    m_TurretYaw = WrapTurretAngle(m_TurretYaw);
    // A plain difference works only because both yaws were wrapped first. From 6.2 to 0.1 it gives
    // -6.1, so the turret goes back the long way in over 200 steps instead of 0.18 forward.
    const float step = AI_TurnStep(m_TargetYaw - m_TurretYaw, m_AimRate);
    m_TurretYaw += step;
    // The pose uses the turret yaw itself, not the yaw relative to the body as in the base class;
    // m_AimYaw is not written.
    PoseTurn(m_TurretYaw);
    UpdateTurningSound(step);
    return step;
}

void XItemHandler_Monster_EP05_Turret::SetDeactivated()
{
    XItemHandler_Monster_Turret::SetDeactivated();
    // UpdateTurningSound stops the voice only from within an aim step, so a turret shut down in
    // mid-turn would go on sounding if no further step came.
    if (m_Sounds.FindVoice(GetTurningSound())) m_Sounds.StopSound(GetTurningSound());
}

// ----- The stationary bot -----

bool XItemHandler_Monster_TurretBot::SetUp()
{
    XItemHandler_Monster::SetUp();
    SetAimBone(kHeadBone);
    return true;
}

bool XItemHandler_Monster_TurretBot::OnHit()
{
    if (!XItemHandler_Monster::OnHit()) return false;
    if (m_HitTest.m_Flags & XItemHandler_Monster_Turret::kHitKills) {
        m_HealthByte = 0;
        UpdateTargetable();
    }
    // Tested outside the flag block, so health lost through an ordinary hit locks the aim just as
    // the kill flag does.
    if (m_HealthByte == 0) m_AimLocked = 1;
    return true;
}

void XItemHandler_Monster_TurretBot::OnSpawned(XTrigger_AI_Character* trigger)
{
    XItemHandler_Monster::OnSpawned(trigger);
    SetTurretPhysicsFlags(this);
}
