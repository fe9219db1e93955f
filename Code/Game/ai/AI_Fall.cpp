/*
 * Plays a fall while the height above ground exceeds a minimum, and moves the character with its
 * carrier in x and z as long as that pointer is held. Tick drops the pointer, and Exit shuts the
 * state off for good.
 */
#include "Code/Game/ai/AI_Fall.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"

void AI_Fall::Setup(XItemHandler_AI_Character* owner, HashCode animation, float minHeight, XItem* carrier,
                    const KWVector& carrierReference)
{
    m_pOwner = owner;
    SetBasePriority(kPriority);
    m_Animation = animation;
    m_MinHeight = minHeight;
    m_pCarrier = carrier;
    m_CarrierReference = carrierReference;
    if (const XItem* item = owner->GetItem()) m_StartPosition = item->m_Position;
}

uint8_t AI_Fall::GetBasePriority()
{
    if (!m_pOwner || m_Fallen) return kNotEligible;
    float above = kNoGroundHeight;
    // A failed height query counts as 99999, so a character with no ground below it is treated as
    // high up.
    if (!m_pOwner->GetHeightAboveGround(&above)) above = kNoGroundHeight;
    return above > m_MinHeight ? kPriority : kNotEligible;
}

bool AI_Fall::Tick()
{
    // The carrier is looked up before it is read: one deleted since is dropped too.
    if (m_pCarrier) {
        const XItem* carrier = g_GameItemEnv.ValidateItem(m_pCarrier);
        if (!carrier || carrier->IsKilled()) m_pCarrier = nullptr;
    }
    return AI_Controller::Tick();
}

void AI_Fall::Update()
{
    RequestAnimation(m_Animation);
    XItem* item = m_pOwner->GetItem();
    if (!m_pCarrier || !item) return;
    // The carrier's travel since its reference is added to the start position: reference 10,
    // carrier now 15 and start 12 give 17.
    item->m_Position.x = m_pCarrier->m_Position.x - m_CarrierReference.x + m_StartPosition.x;
    item->m_Position.z = m_pCarrier->m_Position.z - m_CarrierReference.z + m_StartPosition.z;
    item->m_Position.w = 0.0f;
    item->m_WorldValid = 0;
}

void AI_Fall::Exit()
{
    AI_Controller::Exit();
    // Set on an interrupted fall as well as on a landing.
    m_Fallen = 1;
}
