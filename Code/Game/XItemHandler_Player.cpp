/*
 * Picks the player's pickup or upgrade table by the type of an id, or null for other types.
 */
#include "Code/Game/XItemHandler_Player.h"

XItemHandler_Player* g_PlayerHandler = nullptr;

XInventoryTable* XItemHandler_Player::GetInventoryTable(HashCode id)
{
    switch (HashCodeType(id)) {
    case 0x47: return &m_Pickups;
    case 0x48: return &m_Upgrades;
    default: return nullptr;
    }
}
