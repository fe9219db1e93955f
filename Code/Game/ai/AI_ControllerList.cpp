/*
 * Runs one frame of a character's states in a fixed order: selection, then the winner's Update,
 * then the count for every state. Selection compares effective priorities and does the Exit and
 * Enter calls, so a state is entered before its first Update. Events go to the current state
 * alone, filtered by its channel.
 */
#include "Code/Game/ai/AI_ControllerList.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"

AI_ControllerList::~AI_ControllerList()
{
    for (int i = m_Controllers.GetCount() - 1; i >= 0; --i) delete m_Controllers[i];
    m_Controllers.FreeArrayStorage();
}

int AI_ControllerList::Add(AI_Controller* controller) { return m_Controllers.Add(controller); }

bool AI_ControllerList::Remove(AI_Controller* controller)
{
    const int i = m_Controllers.Find(controller);
    if (i < 0) return false;
    m_Controllers.RemoveRange(i, 1);
    if (m_pCurrent == controller) m_pCurrent = nullptr;
    return true;
}

void AI_ControllerList::Select()
{
    AI_Controller* best = nullptr;
    // Starting at 1 with a strict comparison means a state answering 1 can't win; if none is
    // higher, best stays null and the current state is exited without a successor.
    uint8_t bestPriority = AI_Controller::kNotEligible;
    for (AI_Controller* c : m_Controllers) {
        // A state with a group parent competes only while that parent or the state itself is
        // current, so siblings can't take over from one another directly.
        if (c->m_pGroupParent && c->m_pGroupParent != m_pCurrent && c != m_pCurrent) continue;
        const uint8_t priority = c->GetPriority();
        if (priority > bestPriority) {
            best = c;
            bestPriority = priority;
        }
    }
    if (best == m_pCurrent) {
        // An unfinished state keeps running; a finished one that still wins restarts.
        if (best && best->IsFinished()) {
            best->Exit();
            best->Enter();
        }
        return;
    }
    // During both calls m_pCurrent still points to the old state.
    if (m_pCurrent) m_pCurrent->Exit();
    if (best) best->Enter();
    m_pCurrent = best;
}

void AI_ControllerList::Tick()
{
    for (AI_Controller* c : m_Controllers) c->Tick();
}

void AI_ControllerList::Update()
{
    if (m_Paused || m_Controllers.GetCount() == 0) return;
    Select();
    if (m_pCurrent) m_pCurrent->Update();
    // Counting after Update gives a maximum of 2 active frames exactly two updates, at counts 0
    // and 1.
    Tick();
}

void AI_ControllerList::Think()
{
    if (m_Paused) return;
    for (AI_Controller* c : m_Controllers) c->Think();
}

uint32_t AI_ControllerList::SendEvent(const uint8_t* record, uintptr_t source)
{
    if (!m_pCurrent || m_Paused) return 0;
    // As a signed byte the main channel 255 becomes -1, so it skips the source test below, as does
    // channel 0.
    const int8_t channel = int8_t(m_pCurrent->m_Channel);
    if (channel > 0) {
        const XItemHandler_AI_Character* owner = m_pCurrent->m_pOwner;
        if (!owner || source == 0 || owner->GetExtraAnimator(channel) != reinterpret_cast<void*>(source)) return 0;
    }
    return m_pCurrent->OnEvent(record, source);
}
