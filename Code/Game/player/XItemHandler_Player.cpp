#include "Code/Game/player/XItemHandler_Player.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"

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

void XItemHandler_Player::ResetMoveState() { XStandInLog::Note("ResetMoveState"); }

bool XItemHandler_Player::AttractPickup(XItem* pickup, int32_t a, int32_t b, int32_t c)
{
    (void)a, (void)b, (void)c;
    XStandInLog::Note("AttractPickup", pickup ? uint32_t(pickup->m_HandlerWords[1]) : 0u);
    return m_AttractAnswer;
}

bool XItemHandler_Player::TryCollectPickup(XItemHandler* pickup)
{
    auto* p = IsKindOf(pickup, &XItemHandler_Pickup::s_Class) ? static_cast<XItemHandler_Pickup*>(pickup) : nullptr;
    if (!p) return false;
    XStandInLog::Note("TryCollectPickup", p->m_PickupId, uint32_t(p->m_Amount));
    m_Pickups.Add(p->m_PickupId, p->m_Amount);
    return true;
}

void XItemHandler_Player::StartWatchBotControl() { XStandInLog::Note("StartWatchBotControl"); }

void XItemHandler_Player::SetWatchBotCompanionMode() { XStandInLog::Note("SetWatchBotCompanionMode"); }

void XItemHandler_Player::OfferInteractTarget(XItem* item, const KWVector& position, float range, float facing)
{
    m_pInteractTarget = item;
    m_InteractPosition = position;
    m_InteractRange = range;
    m_InteractFacing = facing;
    XStandInLog::Note("OfferInteractTarget", item ? uint32_t(item->m_HandlerWords[1]) : 0u,
                      uint32_t(int32_t(range * 100.0f + 0.5f)));
}

void XItemHandler_Player::KnockDown(float height)
{
    XStandInLog::Note("KnockDown", uint32_t(int32_t(height * 100.0f + 0.5f)));
}

void XItemHandler_Player::CatchFan(KWTrigger* fan)
{
    XStandInLog::Note("CatchFan", fan ? uint32_t(int32_t(fan->m_MapIndex)) : 0xFFFFFFFFu);
}
