/*
 * Builds one boss part in Activate, step by step: item, physics, handler set-up, lighting. A
 * failure after the item exists goes through DropItem, which leaves m_pItem null, so a later
 * activation can try again from the start.
 */
#include "Code/Game/items/XTrigger_BossExecutive.h"

#include "Code/Game/ai/XItemHandler_BossExec.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"

const KWClassRecord XTrigger_BossExecutive::s_Class = {&XTrigger::s_Class, "XTrigger_BossExecutive",
                                                       int32_t(sizeof(XTrigger_BossExecutive)),
                                                       &XTrigger_BossExecutive::Create, nullptr};

void* XTrigger_BossExecutive::Create() { return CreateOf<XTrigger_BossExecutive>(); }

void XTrigger_BossExecutive::DropItem()
{
    // CreateItem put the item into the environment: it leaves it before it goes.
    if (g_GameItemEnv.ValidateItem(m_pItem)) g_GameItemEnv.RemoveItem(m_pItem);
    delete m_pItem;
    m_pItem = nullptr;
}

void XTrigger_BossExecutive::Activate()
{
    // An existing part is kept, so repeated activation makes no second item.
    if (m_pItem) return;
    MarkSpawnsItem();
    m_pItem = CreateItem(nullptr, &XItemHandler_BossExec::s_Class, 3, 0x800, 20);
    if (!m_pItem) return;
    auto* physics = static_cast<XItemPhysics*>(CreatePhysics(m_pItem, &XItemPhysics::s_Class));
    auto* handler = IsKindOf(m_pItem->m_pHandler, &XItemHandler_BossExec::s_Class)
                        ? static_cast<XItemHandler_BossExec*>(m_pItem->m_pHandler)
                        : nullptr;
    // Both are needed before the flags and the model can be set, so one missing piece discards the
    // whole item.
    if (!physics || !handler) return DropItem();
    physics->m_Flags |= uint16_t(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED | 0x4);
    physics->m_GameFlags |= XItemPhysics::GAME_HEAVY;
    if (!handler->Init(m_Entity, m_FileCode)) return DropItem();
    handler->SetLightColour({0.8f, 0.8f, 0.8f, 0.0f});
    handler->UpdateLighting(0, true);
    // Base activation comes last and is reached only by a completed part.
    XTrigger::Activate();
}
