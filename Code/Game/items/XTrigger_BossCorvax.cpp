/*
 * Spawns and removes the Corvax boss on messages alone. CreateBoss makes the bare item with its
 * handler and animator; ReceiveMessage then gives it a path and physics and adds it to the item
 * environment last, so the item is set up before the environment holds it. The same trigger
 * removes the item on the off message.
 */
#include "Code/Game/items/XTrigger_BossCorvax.h"

#include "Code/Game/ai/XItemHandler_Boss_Corvax.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

const KWClassRecord XTrigger_BossCorvax::s_Class = {&XTrigger::s_Class, "XTrigger_BossCorvax",
                                                    int32_t(sizeof(XTrigger_BossCorvax)),
                                                    &XTrigger_BossCorvax::Create, nullptr};

void* XTrigger_BossCorvax::Create() { return CreateOf<XTrigger_BossCorvax>(); }

XItem* XTrigger_BossCorvax::CreateBoss()
{
    KWGeoFile* file = GetOrLoadGeoFile(kBossFile, "XTrigger_BossCorvax");
    // The entity can only be built from a loaded image, so a failed load ends here before any item
    // exists.
    if (!GetLoadedGeoImage(file)) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(kBossEntity), &XItemHandler_Boss_Corvax::s_Class);
    if (!item) return nullptr;
    if (KWItemAnimator* animator = CreateAnimator(file, int32_t(kBossEntity))) item->AddAnimator(animator);
    item->m_HandlerWords[0] = 5;
    item->m_HandlerWords[1] = 17;
    item->SetOwnerTrigger(this);
    item->m_Position = m_Position;
    item->m_Rotation = {0.0f, 0.0f, 0.0f, 0.0f};
    // Position and rotation were written directly, so the world data is marked out of date.
    item->m_WorldValid = 0;
    return item;
}

uint32_t XTrigger_BossCorvax::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if ((message & MSG_ON) && !(m_State & STATE_ITEM_ACTIVE)) {
        if (XItem* item = CreateBoss()) {
            m_pItem = item;
            item->m_Flags |= KWPlacementItem::FLAG_POST_UPDATE;
            if (IsKindOf(item->m_pHandler, &XItemHandler_Boss_Corvax::s_Class))
                static_cast<XItemHandler_Boss_Corvax*>(item->m_pHandler)->SetPath(m_Parameters[0]);
            if (auto* physics = static_cast<XItemPhysics*>(XItemPhysics_Character::Create())) {
                physics->m_Flags |= uint16_t(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED);
                physics->m_Gravity = 9.8f;
                // Starting from the current position keeps the first step from seeing a jump from
                // some older point.
                physics->m_PreviousPosition = item->m_Position;
                item->SetPhysics(physics);
                physics->SetSphereShape(kRadius);
            }
            if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 5, 50);
            SetItemListMask(item, 2);
        }
        // Runs even when CreateBoss returned null. The off test is an else branch, so a message
        // with both bits starts an inactive trigger and removes the item of an active one.
        XTrigger::Activate();
    } else if ((message & MSG_OFF) && (m_State & STATE_ITEM_ACTIVE)) {
        XTrigger::RemoveItem(true);
    }
    return kNothing;
}
