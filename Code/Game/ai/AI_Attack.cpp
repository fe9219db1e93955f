#include "Code/Game/ai/AI_Attack.h"

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"

#include <cmath>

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
    m_HoldFrames = int32_t(holdTime * 60.0f);
    m_MaxHeightDifference = maxHeightDifference;
}

void AI_Attack::Reset()
{
    AI_Controller::Reset();
    m_Committed = 1;
    m_MaxHeightDifference = kNoHeightLimit;
}

bool AI_Attack::InRange(bool withAngle) const
{
    const XItem* target = m_pOwner ? m_pOwner->GetTarget() : nullptr;
    const XItem* item = m_pOwner ? m_pOwner->GetItem() : nullptr;
    if (!target || !item) return false;
    const float d = m_pOwner->GetDistanceSquaredToTarget();
    if (d < m_MinRangeSq || d > m_MaxRangeSq) return false;
    if (std::fabs(target->m_Position.y - item->m_Position.y) > m_MaxHeightDifference) return false;
    if (withAngle && std::fabs(m_pOwner->GetAngleToTarget()) > m_MaxAngle) return false;
    return m_pOwner->m_TargetVisible != 0;
}

uint8_t AI_Attack::AttackPriority(bool withAngle, uint8_t failed)
{
    if (m_Active && m_Committed && !m_Finished) return m_BasePriority;
    if (!InRange(withAngle)) return failed;
    if (!m_pOwner->CanStartAttack()) return kNotEligible;
    if ((m_AttackFlags & AF_NEEDS_TOKEN) && !m_pOwner->HoldsAttackToken()) return kNotEligible;
    if ((m_AttackFlags & AF_NEEDS_COOLDOWN) && !g_AIManager.IsCooldownOver(kCooldownKey)) return kNotEligible;
    return m_BasePriority;
}

void AI_Attack::EnterAttack()
{
    AI_Controller::Enter();
    m_HoldCounter = m_HoldFrames;
    m_Holding = 0;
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
        if (m_HoldCounter <= 0)
            m_Finished = 1;
        else
            --m_HoldCounter;
    } else {
        if (!(m_AttackFlags & AF_NO_RECORD_TESTS)) m_pOwner->RunRecordHitTests();
        RequestAnimation(m_Attack);
    }
}

void AI_Attack::OnAnimationEnd()
{
    if (m_Hold && m_HoldCounter > 0)
        m_Holding = 1;
    else
        m_Finished = 1;
}

uint32_t AI_Attack::OnEvent(const uint8_t* record, uintptr_t source)
{
    (void)source;
    if (!record) return 0;
    if (XItemHandlerEvent(record).Id() == XItemHandler_AI_Character::kEventAnimEnd) OnAnimationEnd();
    return 0;
}

void AI_Attack::BeamOff() {}

void AI_Attack::Exit()
{
    AI_Controller::Exit();
    BeamOff();
}
