#include "Code/Game/player/XItemHandler_Player.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XItem.h"

#include <bit>

XItemHandler_Player* g_PlayerHandler = nullptr;

const KWClassRecord XItemHandler_Player::s_Class = {&XItemHandler_Character::s_Class, "XItemHandler_Player",
                                                    int32_t(sizeof(XItemHandler_Player)), &XItemHandler_Player::Create,
                                                    nullptr};

void* XItemHandler_Player::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Player));
    return mem ? new (mem) XItemHandler_Player() : nullptr;
}

XItemHandler_Player::XItemHandler_Player()
{
    m_Health = m_MaxHealth;
    m_Pickups.m_pOwner = this;
    if (auto* app = dynamic_cast<XGameApp*>(g_App)) {
        m_Pickups.SetDefinitions(app->GetPickupDefinitions());
        m_Upgrades.SetDefinitions(app->GetUpgradeDefinitions());
        m_Missions.SetDefinitions(app->GetMissionDefinitions());
        m_Pickups.m_pKeepScrap = app->GetDeveloperToggle(XGameApp::kToggleKeepScrap);
    }
}

bool XItemHandler_Player::Update()
{
    const bool result = XItemHandler_Character::Update();
    if (const XItem* item = GetItem()) m_Position = item->m_Position;
    return result;
}

XInventoryTable* XItemHandler_Player::GetInventoryTable(HashCode id)
{
    switch (HashCodeType(id)) {
    case 0x47: return &m_Pickups;
    case 0x48: return &m_Upgrades;
    default: return nullptr;
    }
}

void XItemHandler_Player::OnSkinChanged(uint32_t word) { XStandInLog::Note("OnSkinChanged", word); }

void XItemHandler_Player::SetEnergy(float energy)
{
    m_Gauge = energy;
    XStandInLog::Note("SetEnergy", std::bit_cast<uint32_t>(energy));
}

void XItemHandler_Player::SelectWeapon(HashCode id, int32_t flag)
{
    XStandInLog::Note("SelectWeapon", id, uint32_t(flag));
}

void XItemHandler_Player::CreateWatchBot() { XStandInLog::Note("CreateWatchBot"); }

void XItemHandler_Player::PlaceOnItem() { XStandInLog::Note("PlaceOnItem"); }
