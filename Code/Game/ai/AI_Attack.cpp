/*
 * Carries one attack from eligibility to finish. The priority query offers it, Enter forces the
 * animation, Update keeps requesting it and drives the beam, and events fired during the animation
 * launch projectiles, switch the beam or start bone sweeps. The animation end either opens the
 * hold or sets m_Finished. The beam item lives in m_pBeam across updates, and the beam-off event,
 * Exit and the destructor all end it through BeamOff.
 */
#include "Code/Game/ai/AI_Attack.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XParticleBones.h"
#include "Code/Game/player/FireProjectile.h"
#include "Code/Game/player/XItemHandler_ElectricityArc.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <new>

namespace {

// A bone sweep over a particle system: the hit test owns the system's bone view, so the
// two live and go together (the character's watch list deletes the test).
class AI_AttackBoneSweepTest : public XAttackHitTest {
public:
    // Held by value, so the address handed to SetBoneSweep stays valid for as long as the test
    // exists.
    XParticleBones<AI_Attack::kMaxSweepBones> m_Bones;
};

}  // namespace

// BeamOff reaches through m_pOwner to stop the sound, so the owner must still exist when an attack
// with a lit beam is destroyed.
AI_Attack::~AI_Attack() { BeamOff(); }

void AI_Attack::Setup(XItemHandler_AI_Character* owner, HashCode attack, float minRange, float maxRange,
                      float maxAngle, uint8_t committed, HashCode hold, float holdTime, float maxHeightDifference)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Attack = attack;
    m_MinRangeSq = minRange * minRange;
    m_MaxRangeSq = maxRange * maxRange;
    m_MaxAngle = maxAngle;
    m_Committed = committed;
    m_Hold = hold;
    // The product is truncated: 1.5 seconds gives 90 frames, 0.51 seconds (30.6) gives 30.
    m_HoldFrames = int32_t(holdTime * 60.0f);
    m_MaxHeightDifference = maxHeightDifference;
}

void AI_Attack::Reset()
{
    AI_Controller::Reset();
    // Of the fields this class adds, only the commitment and the height limit go back to their
    // defaults here; ranges, animations and attack flags keep their values.
    m_Committed = 1;
    m_MaxHeightDifference = kNoHeightLimit;
}

bool AI_Attack::InRange(bool withAngle) const
{
    const XItem* target = m_pOwner ? m_pOwner->GetTarget() : nullptr;
    const XItem* item = m_pOwner ? m_pOwner->GetItem() : nullptr;
    if (!target || !item) return false;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    // Both ends are inclusive and compared squared: a range of 2 to 5 is kept as 4 and 25, so a
    // target 3 away (9) passes.
    if (d < m_MinRangeSq || d > m_MaxRangeSq) return false;
    if (std::fabs(target->m_Position.y - item->m_Position.y) > m_MaxHeightDifference) return false;
    if (withAngle && std::fabs(m_pOwner->GetAngleToTarget()) > m_MaxAngle) return false;
    return m_pOwner->m_TargetVisible != 0;
}

uint8_t AI_Attack::AttackPriority(bool withAngle, uint8_t failed)
{
    // A committed attack skips every test below, so a target that steps out of range or sight does
    // not cut it short. An uncommitted one is tested again on each query.
    if (m_Active && m_Committed && !m_Finished) return m_BasePriority;
    // Only a failed range test returns the caller's value; the refusals after it return
    // kNotEligible. Passing it also proves m_pOwner is set, which the next lines rely on.
    if (!InRange(withAngle)) return failed;
    if (!m_pOwner->CanStartAttack()) return kNotEligible;
    if ((m_AttackFlags & AF_NEEDS_TOKEN) && !m_pOwner->HoldsAttackToken()) return kNotEligible;
    // Asked last because a finished cooldown is consumed by the question: placed earlier, it would
    // be used up by an attack that another test then refuses.
    if ((m_AttackFlags & AF_NEEDS_COOLDOWN) && !g_AIManager.IsCooldownOver(kCooldownKey)) return kNotEligible;
    return m_BasePriority;
}

void AI_Attack::EnterAttack()
{
    AI_Controller::Enter();
    // The counter is refilled on each start, since the hold of the previous run counted it down.
    m_HoldCounter = m_HoldFrames;
    m_Holding = 0;
    // The stamp lies in the global manager, so one attack's start is seen by the others too.
    if (!(m_AttackFlags & AF_NO_STAMP)) g_AIManager.m_LastAttackStart = g_AIManager.m_Clock;
}

void AI_Attack::Enter()
{
    EnterAttack();
    ForceAnimation(m_Attack);
}

void AI_Attack::Update()
{
    if (m_Holding) {
        RequestAnimation(m_Hold);
        // The counter is tested before it is lowered, so a hold of 90 frames finishes on the 91st
        // holding update.
        if (m_HoldCounter <= 0)
            m_Finished = 1;
        else
            --m_HoldCounter;
    } else {
        // Hit tests belong to the attack animation only; once the hold begins they are no longer
        // run.
        if (!(m_AttackFlags & AF_NO_RECORD_TESTS)) m_pOwner->RunRecordHitTests();
        RequestAnimation(m_Attack);
    }
    // Runs in both states, so a beam still lit during the hold keeps following its marker and
    // testing for hits.
    UpdateBeam();
}

void AI_Attack::OnAnimationEnd()
{
    // A further animation end during the hold lands here too: with frames left it changes nothing,
    // with none left it finishes the attack.
    if (m_Hold && m_HoldCounter > 0)
        m_Holding = 1;
    else
        m_Finished = 1;
}

uint32_t AI_Attack::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (!record) return 0;
    const XItemHandlerEvent e(record);
    switch (e.Id()) {
    case XItemHandler_AI_Character::kEventAnimEnd:
        OnAnimationEnd();
        break;
    case kEventFireProjectile:
        FireAtTarget(e);
        break;
    case kEventBeamOn:
        // Stored before AttachBeam, whose call to BeamStart looks this marker up.
        m_BeamMarker = HashCode(e.Arg(1));
        AttachBeam();
        break;
    case kEventBeamOff:
        BeamOff();
        break;
    case kEventBoneSweep:
        StartBoneSweep(e, FindSweepParticles(m_pOwner));
        break;
    default:
        break;
    }
    return 0;
}

bool AI_Attack::FireAtTarget(const XItemHandlerEvent& e)
{
    XItem* item = m_pOwner ? m_pOwner->GetItem() : nullptr;
    if (!item) return false;
    // Each shot is an attack of its own: a fresh sequence number, so a victim the
    // previous shot hit can be hit again.
    const uint16_t sequence = XAttackHitTest::s_Sequence++;
    return FireProjectile(item, HashCode(e.Arg(0)), sequence, HashCode(e.Arg(1)), HashCode(e.Arg(3)), e.ArgFloat(2),
                          m_pOwner->GetTarget());
}

KWVector AI_Attack::BeamStart() const
{
    XItem* item = m_pOwner ? m_pOwner->GetItem() : nullptr;
    if (!item) return {0, 0, 0, 1};
    KWLocatorRecord marker{};
    KWVector start = item->GetLocator(m_BeamMarker, &marker, 0, nullptr) != 0 ? marker.m_Position : item->m_Position;
    // The start is used as a point, so w is set to 1 whichever position was taken.
    start.w = 1.0f;
    return start;
}

void AI_Attack::AttachBeam()
{
    XItem* item = m_pOwner ? m_pOwner->GetItem() : nullptr;
    if (!item) return;
    KWGeoFile* file = GetOrLoadGeoFile(XPlayerVariantTable::GetPlayerFile(), "AI_Attack::AttachBeam");
    // A second beam-on while the beam is on moves it; the item joins the environment
    // once (a second insertion would break the item list).
    const bool made = !m_pBeam && file;
    // Creation is skipped when a beam exists, but the code below still runs and gives the old item
    // a new start, rotation and end.
    if (made) m_pBeam = XGameItemEnv::CreateItem(file, -1, &XItemHandler_ElectricityArc::s_Class);
    if (!m_pBeam) return;
    const KWVector start = BeamStart();
    m_pBeam->m_Position = start;
    m_pBeam->m_Rotation = {0.0f, item->m_Rotation.y, 0.0f, 0.0f};
    m_pBeam->m_WorldValid = 0;
    if (made) {
        m_pBeam->SetOwnerTrigger(nullptr);
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(m_pBeam, 0, kBeamPriority);
    }
    const float yaw = item->m_Rotation.y;
    // Yaw 0 points along +z. With the start at (1, 2, 3), the character at height 1 and yaw 0, the
    // end is (1, 1.5, 12): the reach counts from the marker, the height from the character. The
    // end then stays fixed until the next beam-on, while the start keeps moving.
    m_BeamEnd = {start.x + kBeamLength * std::sin(yaw), item->m_Position.y + kBeamRise,
                 start.z + kBeamLength * std::cos(yaw), 1.0f};
    if (KWItemHandler* h = m_pBeam->m_pHandler; IsKindOf(h, &XItemHandler_ElectricityArc::s_Class))
        static_cast<XItemHandler_ElectricityArc*>(h)->SetEndPoints(start, m_BeamEnd, 1);
    m_pOwner->m_Sounds.PlayAt(kBeamSound, item->m_Position, 100);
}

void AI_Attack::UpdateBeam()
{
    if (!m_pBeam || !m_pOwner) return;
    XItem* item = m_pOwner->GetItem();
    if (!item) return;
    const KWVector start = BeamStart();
    m_pBeam->m_Position = start;
    m_pBeam->m_WorldValid = 0;
    // Without an environment or a hit the arc is drawn at full length.
    KWVector drawnEnd = m_BeamEnd;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        KWRayQuery ray;
        ray.Init(start, m_BeamEnd - start, 0, 0, 0, 0);
        // Map and items are queried with the same ray, so a single hit point is read afterwards.
        env->RayQueryMap(&ray, 0);
        env->RayQueryItems(&ray);
        if (ray.IsHit()) drawnEnd = ray.GetHitPoint();
    }
    if (KWItemHandler* h = m_pBeam->m_pHandler; IsKindOf(h, &XItemHandler_ElectricityArc::s_Class))
        static_cast<XItemHandler_ElectricityArc*>(h)->SetEndPoints(start, drawnEnd, 0);
    XAttackHitTest& test = m_pOwner->m_AttackTest;
    // The beam carries one fixed number on every update, where each projectile and each sweep
    // takes a fresh one, so its updates do not count as new attacks.
    test.m_Sequence = kBeamSequence;
    test.m_pAttacker = item;
    test.m_Flags |= kBeamHitFlag;
    test.TestSegment(start, m_BeamEnd, kBeamRadius, nullptr);
}

void AI_Attack::BeamOff()
{
    // Makes repeated calls do nothing, which matters because Exit often follows a beam-off event.
    if (!m_pBeam) return;
    if (m_pOwner) m_pOwner->m_Sounds.StopSound(kBeamSound);
    // The item may have been removed in the meantime, so it is killed only if the environment
    // still knows it; the pointer is dropped either way.
    if (XItem* beam = g_GameItemEnv.ValidateItem(m_pBeam)) beam->Kill();
    m_pBeam = nullptr;
}

KWBaseParticleSys* AI_Attack::FindSweepParticles(XItemHandler_AI_Character* character)
{
    KWItemAnimator_Anim* anim = character ? character->GetAnimAnimator() : nullptr;
    if (!anim) return nullptr;
    // Bounded by the layer count and by the size of the layer array, whichever is smaller.
    for (int layer = 0; layer < anim->m_LayerCount && layer < KWItemAnimator_Anim::kLayers; ++layer) {
        KWBaseParticleSys* found = nullptr;
        anim->m_Layers[layer].Walk(false, [&found](KWItemCtrl* ctrl) {
            // The callback cannot end the walk, so once a system is found the remaining
            // controllers are passed over and the first match stands.
            if (found || !IsKindOf(ctrl, &KWItemCtrl_AnimScript::s_Class)) return;
            KWItemAnimator_Script* script = static_cast<KWItemCtrl_AnimScript*>(ctrl)->m_pScript;
            KWItemAnimator* held = script ? script->FindItemByHash(kSweepScriptItem) : nullptr;
            if (IsKindOf(held, &KWItemAnimator_Particle::s_Class))
                found = static_cast<KWItemAnimator_Particle*>(held)->FindParticleSys();
        });
        if (found) return found;
    }
    return nullptr;
}

int32_t AI_Attack::SweepBoneCount(float value)
{
    // From a file: clamped before it becomes an integer, NaN to 0.
    if (!(value > 0.0f)) return 0;
    // The fraction is dropped: 12.7 gives 12 and 0.5 gives 0, while 300 gives 255.
    return value >= float(kMaxSweepBones) ? kMaxSweepBones : int32_t(value);
}

bool AI_Attack::StartBoneSweep(const XItemHandlerEvent& e, KWBaseParticleSys* system)
{
    XItem* item = m_pOwner ? m_pOwner->GetItem() : nullptr;
    if (!item || !system) return false;
    // The test needs a life of its own, because the sweep can go on after this call returns; the
    // watch list that receives it deletes it.
    void* mem = MemAlloc(sizeof(AI_AttackBoneSweepTest));
    if (!mem) return false;
    auto* test = new (mem) AI_AttackBoneSweepTest();
    test->m_Sequence = XAttackHitTest::s_Sequence++;
    // The event's flags are added to those the test already has, not put in their place.
    test->m_Flags |= e.Arg(4);
    test->m_pAttacker = item;
    // The bone view gets its system before the test is pointed at the view.
    test->m_Bones.m_pSystem = system;
    test->SetBoneSweep(&test->m_Bones, e.ArgFloat(1), 0.0f, SweepBoneCount(e.ArgFloat(2)), uint8_t(e.Arg(3)), 0);
    test->m_Lifetime = kSweepLifetime;
    return m_pOwner->WatchParticleSystem(system, test);
}

void AI_Attack::Exit()
{
    AI_Controller::Exit();
    // Covers an attack that is left before its beam-off event arrives; otherwise the arc and its
    // sound would go on without it.
    BeamOff();
}
