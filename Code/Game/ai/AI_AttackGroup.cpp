/*
 * Makes several attacks look like one controller. The priority query reports the best member's
 * priority, Enter draws one member of that priority, and from then on updates, events, the
 * finished state and Exit are passed to that member. Members must be set up by the caller before
 * they are added.
 */
#include "Code/Game/ai/AI_AttackGroup.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Kordwell/math/KWRandom.h"

AI_AttackGroup::~AI_AttackGroup()
{
    for (int i = m_Children.GetCount() - 1; i >= 0; --i) delete m_Children[i];
}

void AI_AttackGroup::Setup(XItemHandler_AI_Character* owner)
{
    m_pOwner = owner;
    SetBasePriority(kNotEligible);
}

void AI_AttackGroup::AddChild(AI_Controller* attack)
{
    if (attack) m_Children.Add(attack);
}

void AI_AttackGroup::Reset()
{
    AI_Controller::Reset();
    m_Children.ClearGrowableArray(false);
    m_pCurrentChild = nullptr;
}

uint8_t AI_AttackGroup::HighestChildPriority()
{
    uint8_t best = 0;
    for (AI_Controller* child : m_Children) {
        const uint8_t p = child->GetPriority();
        if (p > best) best = p;
    }
    return best;
}

uint8_t AI_AttackGroup::GetBasePriority()
{
    // A running group reports its chosen member's priority, so a stronger sibling does not change
    // the value halfway through.
    if (m_Active && m_pCurrentChild && !m_pCurrentChild->IsFinished()) return m_pCurrentChild->GetPriority();
    if (!m_pOwner || !m_pOwner->GetTarget() || m_Children.GetCount() == 0) return kNotEligible;
    return HighestChildPriority();
}

void AI_AttackGroup::Enter()
{
    AI_Controller::Enter();
    const uint8_t best = HighestChildPriority();
    m_Candidates.ClearGrowableArray(false);
    // Priorities 50, 20 and 50 leave the first and third member; a random 7 modulo 2 is 1 and
    // picks the third.
    for (AI_Controller* child : m_Children)
        if (child->GetPriority() >= best) m_Candidates.Add(child);
    const int count = m_Candidates.GetCount();
    m_pCurrentChild = count ? m_Candidates[int(g_Random.Next() % uint32_t(count))] : nullptr;
    if (m_pCurrentChild) m_pCurrentChild->Enter();
}

void AI_AttackGroup::Update()
{
    if (m_pCurrentChild) m_pCurrentChild->Update();
}

uint32_t AI_AttackGroup::OnEvent(const uint8_t* record, uintptr_t source)
{
    return m_pCurrentChild ? m_pCurrentChild->OnEvent(record, source) : 0;
}

// A group that drew no member counts as finished, so it does not linger with nothing to run.
bool AI_AttackGroup::IsFinished() { return !m_pCurrentChild || m_pCurrentChild->IsFinished(); }

void AI_AttackGroup::Exit()
{
    AI_Controller::Exit();
    if (m_pCurrentChild) m_pCurrentChild->Exit();
}

bool AI_AttackGroup::Tick()
{
    const bool active = AI_Controller::Tick();
    // All members are ticked, not just the current one, because no character list does it for
    // them.
    for (AI_Controller* child : m_Children) child->Tick();
    return active;
}
