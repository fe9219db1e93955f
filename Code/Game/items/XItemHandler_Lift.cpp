/*
 * Feeds a path controller with update steps and leaves adoption, post-step, hidden step and state
 * change to XPathObject, passing the lift itself. The handler owns m_pController. Path stop and
 * start callbacks swap the standing and moving sounds, and use the moving sound as the memory of
 * which phase the lift is in.
 */
#include "Code/Game/items/XItemHandler_Lift.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XPathObject.h"
#include "Code/Game/items/XTrigger_Lift.h"

#include <new>

const KWClassRecord XItemHandler_Lift::s_Class = {&XItemHandler::s_Class, "XItemHandler_Lift",
                                                  int32_t(sizeof(XItemHandler_Lift)), &XItemHandler_Lift::Create,
                                                  nullptr};

void* XItemHandler_Lift::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Lift));
    return mem ? new (mem) XItemHandler_Lift() : nullptr;
}

XItemHandler_Lift::~XItemHandler_Lift() { delete m_pController; }

void XItemHandler_Lift::SetPathController(XPathController* controller)
{
    XPathObject::AdoptController(this, m_pController, controller);
}

bool XItemHandler_Lift::PostUpdate() { return XPathObject::PostStep(this); }

bool XItemHandler_Lift::RunHidden(bool far) { return XPathObject::HiddenStep(this, far); }

bool XItemHandler_Lift::Step(int32_t mode, uint32_t argument)
{
    XItem* item = GetItem();
    if (item && item->m_pPhysics && m_Running == 1 && m_pController) m_pController->Update(mode, argument);
    return true;
}

bool XItemHandler_Lift::SetActivityState(int32_t state)
{
    // A lift that is stopped or has no controller passes any state on; m_Arrived counts only when
    // both are there.
    if (m_Running && m_pController && !m_pController->m_Arrived) return false;
    return XPathObject::SetState(this, state);
}

bool XItemHandler_Lift::SoundsOn() const
{
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Lift::s_Class) &&
           (trigger->GetParameterWord(2) & XTrigger_Lift::kOptionSounds) != 0;
}

HashCode XItemHandler_Lift::LiftSound(int32_t index) const
{
    // Item and trigger are used without a test, so SoundsOn() must be true before this is called;
    // both path callbacks check it first.
    return static_cast<XTrigger_Lift*>(static_cast<KWTrigger*>(GetItem()->m_pOwnerTrigger))->GetSoundId(index);
}

void XItemHandler_Lift::OnPathStop()
{
    // A stop is acted on only while the moving sound plays, so a stop on a standing lift does not
    // play the stop sound again.
    if (!SoundsOn() || !IsSoundPlaying(this, LiftSound(SOUND_MOVING))) return;
    StopSound(LiftSound(SOUND_MOVING));
    PlaySound(LiftSound(SOUND_STOP), false, 100);
    PlaySound(LiftSound(SOUND_STANDING), true, 100);
}

void XItemHandler_Lift::OnPathStart()
{
    if (!SoundsOn() || IsSoundPlaying(this, LiftSound(SOUND_MOVING))) return;
    StopSound(LiftSound(SOUND_STANDING));
    PlaySound(LiftSound(SOUND_MOVING), true, 100);
    PlaySound(LiftSound(SOUND_START), false, 100);
}

bool IsSoundPlaying(const XItemHandler* handler, HashCode id)
{
    // Having no voice is not yet a no: a sound that has a kept record but no voice still counts as
    // playing.
    if (handler->m_Sounds.FindVoice(id)) return true;
    for (int32_t i = 0; i < handler->m_Sounds.GetRecordCount(); ++i)
        if (handler->m_Sounds.GetRecord(i)->m_Id == id) return true;
    return false;
}
