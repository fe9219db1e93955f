// The jumping fish (see XItemHandler_MonsterKinds.h): projectile physics carries it
// along a ballistic arc from near its spawner to near one of its targets.
#include "Code/Game/ai/XItemHandler_MonsterKinds.h"

#include "Code/Game/app/XGameLog.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTrigger_Distance.h"
#include "Code/Game/items/XTrigger_Monster_Fish.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kFishHalfPi = 1.5707964f;

// trunc(r x 100) as an unsigned count; data radii too large for it saturate.
uint32_t DiscSteps(float radius)
{
    const double n = double(radius) * 100.0;
    // Written as a negated comparison so that NaN gives 0 as well as negative and tiny radii. A
    // radius of 2.5 gives 250 steps.
    if (!(n >= 1.0)) return 0;
    return n >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max() : uint32_t(n);
}

XItemPhysics_Projectile* FishPhysics(XItem* item)
{
    // Gives null unless the item has projectile physics, so the callers test the result and skip
    // the flight steps otherwise.
    auto* physics = item ? item->m_pPhysics : nullptr;
    return IsKindOf(physics, &XItemPhysics_Projectile::s_Class) ? static_cast<XItemPhysics_Projectile*>(physics)
                                                                 : nullptr;
}

}  // namespace

XItemHandler_Monster_EM07_PiranhaBot::~XItemHandler_Monster_EM07_PiranhaBot()
{
    m_Targets.FreeArrayStorage();
    m_TargetRadii.FreeArrayStorage();
}

bool XItemHandler_Monster_EM07_PiranhaBot::SetUp()
{
    XItemHandler_Monster::SetUp();
    m_pFin = AttachAnimator(kFile, kFinEntity, kFinBone, kFinFrom, kFinTo);
    // Without the fin the reset ends here but still reports true, leaving the jump fields below
    // unset by this call.
    if (!m_pFin) {
        XLogError("%s: its fin cannot be attached; its reset stops here\n", s_Class.m_Name);
        return true;
    }
    m_FinSpin = kFinSpin;
    m_JumpInterval = m_Countdown = 0;
    m_JumpHeight = 0.0f;
    m_Jumping = 0;
    // The two arrays run in parallel, one radius for each target, and are emptied together so that
    // targets from an earlier spawn do not pile up.
    m_Targets.ClearGrowableArray(false);
    m_TargetRadii.ClearGrowableArray(false);
    m_UsesNavMesh = 0;
    // The fish starts below the surface, so its first rise through it counts as a crossing and
    // splashes.
    m_AboveSurface = 0;
    return true;
}

void XItemHandler_Monster_EM07_PiranhaBot::OnSpawned(XTrigger_AI_Character* trigger)
{
    XItemHandler_Monster::OnSpawned(trigger);
    XItem* item = GetItem();
    if (!item) return;
    auto* physics = static_cast<XItemPhysics*>(
        XTrigger_AI_Character::AttachPhysics(item, this, &XItemPhysics_Projectile::s_Class));
    if (physics) {
        // The collision shape is loaded only when the newly attached physics does not have it yet.
        if (!(physics->m_GameFlags & XItemPhysics::GAME_SHAPE_READY)) physics->LoadCollisionShape();
        physics->m_Flags |= XItemPhysics::PHYS_UNCLAMPED;
        physics->m_Gravity = kGravity;
    }
    XTrigger_AI_Character* spawner = GetSpawner();
    if (spawner) {
        if (IsKindOf(spawner, &XTrigger_Monster_Fish::s_Class)) {
            auto* fish = static_cast<XTrigger_Monster_Fish*>(spawner);
            // Level data: a NaN or negative height is 0; the interval in whole frames,
            // saturating (NaN 0).
            const float height = fish->GetJumpHeight();
            m_JumpHeight = height > 0.0f ? height : 0.0f;
            // Interval and countdown start equal, so the first jump waits a full interval: 2.5
            // gives 150 frames. With a spawner of another kind both stay 0 and the fish launches
            // on its first update.
            m_JumpInterval = m_Countdown = SaturatingFloatToInt(double(fish->GetJumpInterval()) * 60.0);
        }
        // Only links 4 to 7 are read as targets, and those that are not distance triggers are
        // skipped.
        for (int32_t i = 4; i <= 7; ++i) {
            KWTrigger* link = spawner->GetLink(i);
            if (!IsKindOf(link, &XTrigger_Distance::s_Class)) continue;
            m_Targets.Add(link->m_Position);
            // The parameter holds a signed whole number of tenths, and its sign is dropped: both
            // 35 and -35 give a radius of 3.5.
            m_TargetRadii.Add(std::fabs(float(int32_t(link->m_Parameters[0])) * 0.1f));
        }
        // With no usable link the fish aims at its own spawner, so Launch has at least one target
        // whenever there is a spawner.
        if (m_Targets.GetCount() == 0) {
            m_Targets.Add(spawner->m_Position);
            m_TargetRadii.Add(0.0f);
        }
    }
    if (!m_Sounds.FindVoice(kUnderwaterSound)) m_Sounds.PlayAt(kUnderwaterSound, item->m_Position, 100);
}

KWVector XItemHandler_Monster_EM07_PiranhaBot::RandomPointInDisc(const KWVector& centre, float radius)
{
    // Whole hundredths of a radian from 0 to 6.27, just short of a full circle.
    const float angle = float(g_Random.Next() % 628u) * 0.01f;
    const uint32_t n = DiscSteps(radius);
    // A step count of 0 must not reach the modulo, so the centre is used instead. A radius of 2.5
    // gives distances from 0 to 2.49. They are even along the radius, not over the area, so points
    // gather towards the centre.
    const float d = float(n > 0 ? g_Random.Next() % n : 0u) * 0.01f;
    return {centre.x + d * std::sin(angle), centre.y, centre.z + d * std::cos(angle), centre.w};
}

// Puts the fish at a random point under its spawner and aims it at a random point around one
// target. The item is used without a check; AfterUpdate has already made sure of it.
void XItemHandler_Monster_EM07_PiranhaBot::Launch()
{
    XItem* item = GetItem();
    XTrigger_AI_Character* spawner = GetSpawner();
    const KWVector start =
        spawner ? RandomPointInDisc(spawner->m_Position, spawner->GetRadius()) : KWVector{0, 0, 0, 0};
    item->m_Position = start;
    // Only the item is lowered; start keeps the spawner's height and so does the end point that
    // defaults to it.
    item->m_Position.y -= kDepth;
    item->m_WorldValid = 0;
    SetGrounded(true);
    // Without targets (no spawner) the end is the start.
    KWVector end = start;
    if (const int32_t count = m_Targets.GetCount(); count > 0) {
        const int32_t k = int32_t(g_Random.Next() % uint32_t(count));
        end = RandomPointInDisc(m_Targets[k], k < m_TargetRadii.GetCount() ? m_TargetRadii[k] : 0.0f);
    }
    if (XItemPhysics_Projectile* physics = FishPhysics(item))
        physics->AimAt(item->m_Position, end, m_JumpHeight + 1.0f, 0.0f);
    m_Jumping = 1;
}

void XItemHandler_Monster_EM07_PiranhaBot::AfterUpdate()
{
    XItem* item = GetItem();
    if (!item) return;
    XMonsterKindRows::Spin(m_pFin, XMonsterSpinner::kZ, m_FinSpin);
    if (!m_Jumping) {
        // The countdown runs only between jumps. It is refilled before the launch and resumes once
        // the fish is back in the water.
        m_Countdown -= int32_t(g_FrameRate.frameFactor);
        if (m_Countdown <= 0) {
            m_Countdown = m_JumpInterval;
            Launch();
        }
    }
    if (XItemPhysics_Projectile* physics = FishPhysics(item)) {
        const KWVector v = physics->m_Velocity;
        item->m_Rotation.y = std::atan2(v.x, v.z);
        // The vertical speed is the sum of the velocity's y and the separately kept fall speed.
        // Level flight gives pitch 0; equal horizontal and rising speeds give 45 - 90 = -45
        // degrees.
        item->m_Rotation.x = std::atan2(std::sqrt(v.x * v.x + v.z * v.z), v.y + physics->m_FallSpeed) - kFishHalfPi;
        item->m_WorldValid = 0;
    }
    XTrigger_AI_Character* spawner = GetSpawner();
    if (!spawner) return;
    const float surface = spawner->m_Position.y;
    // Sinking past the starting depth ends the jump and holds the fish there. The comparison is
    // strict because Launch, earlier in this same update, places the fish exactly at this depth,
    // and the new jump must not end at once.
    if (item->m_Position.y < surface - kDepth) {
        item->m_Position.y = surface - kDepth;
        item->m_WorldValid = 0;
        SetGrounded(false);
        m_Jumping = 0;
    }
    // The item's own position stands in when the probe locator cannot be found.
    KWVector probe = item->m_Position;
    KWLocatorRecord locator{};
    if (item->GetLocator(kProbe, &locator, 0, nullptr)) probe = locator.m_Position;
    const bool above = probe.y >= surface;
    // Acts only on a change of side, so each crossing splashes once, going up or coming down. The
    // flag is updated first because Splash reads it to choose its sounds.
    if (above != (m_AboveSurface != 0)) {
        m_AboveSurface = above ? 1 : 0;
        Splash({probe.x, surface, probe.z, 0.0f});
    }
}

void XItemHandler_Monster_EM07_PiranhaBot::Splash(const KWVector& at)
{
    XItem* item = GetItem();
    // The flag already holds the new side, so this is the loop of the side just left, which is
    // stopped before the other one starts.
    const HashCode quiet = m_AboveSurface ? kUnderwaterSound : kAirSound;
    const HashCode loop = m_AboveSurface ? kAirSound : kUnderwaterSound;
    if (m_Sounds.FindVoice(quiet)) m_Sounds.StopSound(quiet);
    if (!m_Sounds.FindVoice(loop)) m_Sounds.PlayAt(loop, item->m_Position, 100);
    m_Sounds.PlayAt(kSplashSound, item->m_Position, 100);
    XTrigger_AI_Character* spawner = GetSpawner();
    const int32_t kind = IsKindOf(spawner, &XTrigger_Monster_Fish::s_Class)
                             ? static_cast<XTrigger_Monster_Fish*>(spawner)->GetSplashKind()
                             : 0;
    // Kinds 1 and 2 pick entries 0 and 1 of the script table; any other kind, including the 0 used
    // for other spawners, plays the sounds without a script.
    if (kind == 1 || kind == 2) CreateScript(kFile, kSplashScripts[kind - 1], at);
}
