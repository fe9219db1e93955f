/*
 * Carries a character from its last blow to its removal. Entry runs the inherited reaction, then
 * sets the never-attacker flag and marks the spawner done. The explode event starts the fade by
 * setting m_Exploded, and Update counts the fade down and removes the character at its end. A
 * character found sunk on entry skips the reaction's updates and the fade, and is removed by its
 * first update.
 */
#include "Code/Game/ai/AI_HitFatal.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XAudioManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/app/KWFrameRate.h"

void AI_HitFatal::Setup(XItemHandler_AI_Character* owner, HashCode front, HashCode back, HashCode firstSide,
                        HashCode secondSide, float turnRate, uint8_t flee, float fleeSpeed)
{
    AI_Hit::Setup(owner, front, back, firstSide, secondSide, turnRate, flee, fleeSpeed);
    // The inherited set-up has just stored the flinch's priority, so this must follow it.
    SetBasePriority(kPriority);
}

void AI_HitFatal::Reset()
{
    AI_Hit::Reset();
    m_Exploded = 0;
    m_FadeTime = kFadeLength;
    m_FadeLength = kFadeLength;
    m_Fell = 0;
}

bool AI_HitFatal::IsBelowFloor() const
{
    float above = 0.0f;
    // When the height query fails the character does not count as sunk.
    return m_pOwner->GetHeightAboveGround(&above) && above < -kSinkDepth;
}

uint8_t AI_HitFatal::GetBasePriority()
{
    if (m_Active && !m_Finished) return kPriority;
    if (!m_pOwner) return kNotEligible;
    if (m_pOwner->m_WasHit && m_pOwner->m_HealthByte == 0) return kPriority;
    return IsBelowFloor() ? kPriority : kNotEligible;
}

void AI_HitFatal::Enter()
{
    AI_Hit::Enter();
    m_pOwner->m_BehaviourFlags |= XItemHandler_AI_Character::BF_NEVER_ATTACKER;
    m_pOwner->MarkSpawnerDone();
    m_Fell = IsBelowFloor() ? 1 : 0;
}

void AI_HitFatal::Update()
{
    XItemHandler_AI_Character* c = m_pOwner;
    XItem* item = c->GetItem();
    if (m_Fell) {
        if (item && !item->IsKilled()) {
            c->SpawnGroundImpactEffect();
            c->RemoveSelf();
        }
        return;
    }
    AI_Hit::Update();
    if (!m_Exploded) return;
    // At a frame factor of 1 each update takes off 1/60 second, so the 0.1 second fade lasts about
    // six updates.
    m_FadeTime -= g_FrameRate.frameFactor / 60.0f;
    if (item) item->SetFadeLevel(m_FadeTime / m_FadeLength);
    if (m_FadeTime < 0.001f && item && !item->IsKilled()) c->RemoveSelf();
}

int32_t AI_HitFatal::ExplosionChance(int32_t parameter)
{
    static constexpr int32_t kChances[3] = {1, 3, 3};
    // Only 0..2 index the table: a negative parameter would read before it.
    return parameter >= 0 && parameter < 3 ? kChances[parameter] : kChances[0];
}

uint32_t AI_HitFatal::OnEvent(const uint8_t* record, uintptr_t source)
{
    if (!record) return 0;
    const XItemHandlerEvent e(record);
    if (e.Id() != kEventExplode) return AI_Hit::OnEvent(record, source);
    XItemHandler_AI_Character* c = m_pOwner;
    const XAttackHitTest& hit = c->m_HitTest;
    if (g_PlayerItem && (hit.m_pAttacker == g_PlayerItem || hit.m_pIgnored == g_PlayerItem))
        if (XGameApp* app = XGameApp::Get())
            g_GameItemEnv.m_AudioManager.TriggerSequence(app->GetKillSoundSequence(), kKillSoundDelay);
    // The fade, and with it the removal at its end, starts only when the explosion call succeeds.
    if (c->SpawnDeathExplosion(ExplosionChance(int32_t(e.Arg(0))), false)) m_Exploded = 1;
    return 0;
}
