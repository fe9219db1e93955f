#include "Code/Game/player/XItemHandler_Player.h"

#include "Code/Game/app/XGameApp.h"

XItemHandler_Player* g_PlayerHandler = nullptr;
XItem* g_PlayerItem = nullptr;

XItemHandler_Player::XItemHandler_Player()
{
    m_Pickups.m_pOwner = this;
    if (auto* app = dynamic_cast<XGameApp*>(g_App)) {
        m_Pickups.SetDefinitions(app->GetPickupDefinitions());
        m_Upgrades.SetDefinitions(app->GetUpgradeDefinitions());
        m_Missions.SetDefinitions(app->GetMissionDefinitions());
        m_Pickups.m_pKeepScrap = app->GetDeveloperToggle(XGameApp::kToggleKeepScrap);
    }
}

XInventoryTable* XItemHandler_Player::GetInventoryTable(HashCode id)
{
    switch (HashCodeType(id)) {
    case 0x47: return &m_Pickups;
    case 0x48: return &m_Upgrades;
    default: return nullptr;
    }
}
