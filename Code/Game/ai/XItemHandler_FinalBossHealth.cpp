/*
 * Runs a health pickup that expires by a countdown. Update lowers m_Lifetime and HandleEvent reads
 * it: once it is below zero, the wait and collect events no longer reach the script handler. The
 * controller's m_pPickup is cleared both on collection and on destruction.
 */
#include "Code/Game/ai/XItemHandler_FinalBossHealth.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Sweeper_Boss_Controller.h"
#include "Kordwell/app/KWFrameRate.h"

#include <new>

const KWClassRecord XItemHandler_FinalBossHealth::s_Class = {&XItemHandler_Script::s_Class,
                                                             "XItemHandler_FinalBossHealth",
                                                             int32_t(sizeof(XItemHandler_FinalBossHealth)),
                                                             &XItemHandler_FinalBossHealth::Create, nullptr};

void* XItemHandler_FinalBossHealth::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_FinalBossHealth));
    return mem ? new (mem) XItemHandler_FinalBossHealth() : nullptr;
}

XItemHandler_FinalBossHealth::~XItemHandler_FinalBossHealth()
{
    // A pickup that goes without being collected frees the arena for the next one. The
    // item is being destroyed: only its address is compared.
    if (m_pController && static_cast<const void*>(m_pController->m_pPickup) == static_cast<const void*>(m_pOwner))
        m_pController->m_pPickup = nullptr;
}

bool XItemHandler_FinalBossHealth::Update()
{
    // The frame factor over 60 counts in seconds: at factor 1 the 10.0 lasts about 600 updates.
    m_Lifetime -= g_FrameRate.frameFactor / 60.0f;
    // The step is 2 degrees, a full turn in 180 updates; any tilt about x or z is set to zero.
    if (XItem* item = GetItem()) item->SetRotation(KWVector{0.0f, WrapAngle(item->m_Rotation.y + kSpinStep), 0.0f, 0.0f});
    return XItemHandler_Script::Update();
}

int XItemHandler_FinalBossHealth::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() == kEventWaitHit) return m_Lifetime < 0.0f ? 0 : XItemHandler_Script::HandleEvent(record, value, trigger);
    if (e.Id() == kEventCollect) {
        // The controller is told before the lifetime test, so a late collect event frees the arena
        // too, though it hands out nothing.
        if (m_pController) m_pController->m_pPickup = nullptr;
        if (m_Lifetime < 0.0f) return 0;
    }
    return XItemHandler_Script::HandleEvent(record, value, trigger);
}
