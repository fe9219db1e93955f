#include "Code/Game/items/XTrigger_PlayerHint.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>

void XTrigger_PlayerHint::Activate()
{
    if (!m_pItem) {
        XItem* item = XGameItemEnv::CreateItem(nullptr, -1, &XItemHandler::s_Class);
        if (!item) return;
        item->m_HandlerWords[1] = ItemKind();
        // The item stands at the spot it marks: whoever looks at the player's interaction
        // target (the companion flies to it) finds the spot, not the world's origin.
        item->m_Position = m_Position;
        item->m_WorldValid = 0;
        item->SetOwnerTrigger(this);
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, 0);
        m_pItem = item;
    }
    XTrigger::Activate();
}

uint32_t XTrigger_PlayerHint::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (m_pItem) ApplyOnOffMessage(m_On, message);
    return kNothing;
}

void XTrigger_PlayerHint::Measure(const KWVector& point, float& horizontalSq, float& height) const
{
    const float dx = point.x - m_Position.x, dz = point.z - m_Position.z;
    horizontalSq = dx * dx + dz * dz;
    height = std::fabs(point.y - m_Position.y);
}
