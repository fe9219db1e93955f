/*
 * Offers the trigger's item to the player, or takes it back, each time ProcessKind runs. The state
 * it shares with other triggers is the player's single interaction target, so it fills that only
 * when empty and clears it only when it holds its own item.
 */
#include "Code/Game/items/XTrigger_AlertIcon.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_AlertIcon::s_Class = {&XTrigger::s_Class, "XTrigger_AlertIcon",
                                                   int32_t(sizeof(XTrigger_AlertIcon)), &XTrigger_AlertIcon::Create,
                                                   nullptr};

void* XTrigger_AlertIcon::Create() { return CreateOf<XTrigger_AlertIcon>(); }

void XTrigger_AlertIcon::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    // Only the low byte counts: a word of 0x100 starts it off.
    m_On = uint8_t(record.m_Parameters[3] & 0xFF);
}

uint32_t XTrigger_AlertIcon::ProcessKind()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!m_On || !g_PlayerItem || !player) return kNothing;
    const XGameApp* app = XGameApp::Get();
    if (GetIconKind() == kMissionKind && app && app->m_pMissionTrigger) return kNothing;
    float horizontalSq = 0.0f, height = 0.0f;
    Measure(g_PlayerItem->m_Position, horizontalSq, height);
    // A word of 25 gives 2.5 units; the radius is then squared to 6.25 to match the squared
    // distance.
    const float radius = float(m_Parameters[1]) * 0.1f, reach = float(m_Parameters[2]) * 0.1f;
    if (height <= reach && horizontalSq <= radius * radius) {
        // Another target is kept.
        if (!player->m_pInteractTarget) player->m_pInteractTarget = m_pItem;
    } else if (m_pItem && player->m_pInteractTarget == m_pItem) {
        // Reached only for its own item, so an offer made by another trigger survives.
        player->m_pInteractTarget = nullptr;
    }
    return kNothing;
}
