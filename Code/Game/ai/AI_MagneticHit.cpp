/*
 * Floats a character while the player's magnet holds it, then waits for it to come down.
 * UpdateState moves the phase from held to dropped to none, and Lift serves the held phase by
 * adding to the physics velocity. Update runs them in that order, so a release seen in an update
 * gets no further lift. The end of the fall clears the owner's hit flag and finishes the state;
 * Exit resets the hit sequences and drops the particles.
 */
#include "Code/Game/ai/AI_MagneticHit.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWGeoFile.h"

#include <cmath>
#include <numbers>

namespace {
constexpr float kMagnetTwoPi = 2.0f * std::numbers::pi_v<float>;
}

void AI_MagneticHit::Setup(XItemHandler_AI_Character* owner, HashCode animation, float spinRate)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Animation = animation;
    m_SpinRate = spinRate;
}

void AI_MagneticHit::Reset()
{
    AI_Controller::Reset();
    m_DropInterval = kFirstDropInterval;
    m_FramesSinceDrop = 0;
}

float AI_MagneticHit::GetWeight() const
{
    if (IsKindOf(m_pOwner, &XItemHandler_Monster::s_Class))
        return float(static_cast<const XItemHandler_Monster*>(m_pOwner)->m_MagnetWeight);
    return kDefaultWeight;
}

void AI_MagneticHit::ShedScrap()
{
    if (!IsKindOf(m_pOwner, &XItemHandler_Monster::s_Class)) return;
    auto* monster = static_cast<XItemHandler_Monster*>(m_pOwner);
    // The frame counter rises only while scrap is left, as the scrap count is tested first.
    if (monster->m_ScrapCount == 0 || ++m_FramesSinceDrop < m_DropInterval) return;
    m_FramesSinceDrop = 0;
    // Successive waits run 20, 17, 14, 11, 8 and then stay at 5. Enter does not restore the
    // interval, so a second catch goes on from the shorter wait until Reset.
    m_DropInterval -= kDropIntervalStep;
    if (m_DropInterval < kLastDropInterval) m_DropInterval = kLastDropInterval;
    if (m_DropInterval > kFirstDropInterval) m_DropInterval = kFirstDropInterval;
    --monster->m_ScrapCount;
    XItem* item = monster->GetItem();
    XItem* scrap = item ? monster->SpawnPickup(item->m_Position, item->m_Rotation, kScrapPickup, 1, -1, -1) : nullptr;
    if (!scrap) return;
    scrap->SetFadeLevel(1.0f);
    if (g_PlayerHandler) g_PlayerHandler->AttractPickup(scrap, 0, kScrapAttractRange, 0);
}

uint8_t AI_MagneticHit::GetBasePriority()
{
    if (m_Active && !m_Finished) return kPriority;
    if (m_pOwner && m_pOwner->m_WasHit && (m_pOwner->m_HitTest.m_Flags & AI_Hit::kHitMagnet)) return kPriority;
    return kNotEligible;
}

void AI_MagneticHit::Enter()
{
    AI_Controller::Enter();
    XItemHandler_AI_Character* c = m_pOwner;
    XItem* item = c->GetItem();
    m_StartHeight = item ? item->m_Position.y : 0.0f;
    m_Bobbing = 0;
    m_BobVelocity = 0.0f;
    m_BobPhase = 0.0f;
    // Cleared first so that a failed attach leaves Exit nothing to detach.
    m_pParticles = nullptr;
    KWItemAnimator_Anim* anim = c->GetAnimAnimator();
    if (KWGeoFile* file = GetGeoFile(kEffectFile); file && anim && anim->AttachParticleSys(file, kHeldParticles))
        m_pParticles = anim->FindParticleSys();
    m_DropTimer = 0.0f;
    m_FramesSinceDrop = 0;
    m_Phase = kHeld;
}

void AI_MagneticHit::UpdateState()
{
    XItemHandler_AI_Character* c = m_pOwner;
    XItem* item = c->GetItem();
    if (!item) return;
    if (m_Phase == kHeld) {
        if (!c->IsHeldByPlayerMagnet()) {
            m_Phase = kDropped;
            c->SetGrounded(true);
        } else if (std::fabs(m_SpinRate) > 0.001f) {
            item->m_Rotation.y += m_SpinRate * g_FrameRate.frameFactor / 60.0f;
            item->m_WorldValid = 0;
            c->m_DesiredHeading = item->m_Rotation.y;
        }
    } else if (m_Phase == kDropped) {
        m_DropTimer += g_FrameRate.frameFactor / 60.0f;
        // A character that lands on ground well above its catch height never meets the first test,
        // and the timer then ends the fall.
        if (item->m_Position.y - m_StartHeight < 0.1f || m_DropTimer > kMaxDropTime) {
            m_Phase = kNone;
            c->m_WasHit = 0;
            m_Finished = 1;
        }
    }
}

void AI_MagneticHit::Lift()
{
    XItemHandler_AI_Character* c = m_pOwner;
    c->SetGrounded(false);
    const float w = GetWeight();
    XItem* item = c->GetItem();
    auto* physics = item ? static_cast<XItemPhysics*>(item->m_pPhysics) : nullptr;
    if (w > 100.0f || !physics) return;
    const float d = m_StartHeight + kLiftHeight - item->m_Position.y;
    // The flag stays set until the next Enter, which keeps the effect from being attached again on
    // later updates near the hover height.
    if (std::fabs(d) < 0.25f && !m_Bobbing) {
        m_Bobbing = 1;
        c->AttachAnimator(kEffectFile, kBobEntity, kBobMarker, 0, 0);
    }
    if (m_Bobbing) {
        physics->m_Velocity.y += std::sin(m_BobPhase) * 0.5f;
        // A weight of 40 gives 60 / 12 = 5 degrees an update, a full bob in 72 updates; heavier
        // characters bob more slowly.
        m_BobPhase += (100.0f - w) / 12.0f * (kMagnetTwoPi / 360.0f);
        if (m_BobPhase >= kMagnetTwoPi) m_BobPhase -= kMagnetTwoPi;
        ShedScrap();
    }
    // Acts as a damped spring: 2 units below the hover height at weight 40, the first push is 0.2
    // * 0.96 = 0.192. Above that height the distance is negative and pulls down.
    m_BobVelocity = (d * 0.1f + m_BobVelocity) * (1.0f - w * 0.001f);
    physics->m_Velocity.y += m_BobVelocity;
}

void AI_MagneticHit::Update()
{
    if (m_AnimationOnly) {
        RequestAnimation(m_Animation);
        return;
    }
    UpdateState();
    if (m_Phase == kHeld) Lift();
    if (m_Phase == kHeld || m_Phase == kDropped) RequestAnimation(m_Animation);
}

void AI_MagneticHit::Exit()
{
    AI_Controller::Exit();
    AI_Hit::EndHitReaction(m_pOwner);
    KWItemAnimator_Anim* anim = m_pOwner->GetAnimAnimator();
    // Particles that have taken the place of this state's own in the meantime are left alone.
    if (anim && m_pParticles && anim->FindParticleSys() == m_pParticles) anim->DetachParticleSystems();
    m_pParticles = nullptr;
}
