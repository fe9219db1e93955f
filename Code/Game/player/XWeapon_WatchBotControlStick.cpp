/*
 * Adds a second attached model to the basic weapon and keeps its pointer in step with the held
 * model's life: made after the base set-up, removed on unequipping or destruction, and dropped
 * when the models are forgotten.
 */
#include "Code/Game/player/XWeapon_WatchBotControlStick.h"

#include "Code/Game/player/XWeaponSlotTable.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

const KWClassRecord XWeapon_WatchBotControlStick::s_Class = {
    &XWeapon::s_Class, "XWeapon_WatchBotControlStick", int32_t(sizeof(XWeapon_WatchBotControlStick)),
    &XWeapon_WatchBotControlStick::Create, nullptr};

void* XWeapon_WatchBotControlStick::Create()
{
    void* mem = MemAlloc(sizeof(XWeapon_WatchBotControlStick));
    return mem ? new (mem) XWeapon_WatchBotControlStick() : nullptr;
}

XWeapon_WatchBotControlStick::~XWeapon_WatchBotControlStick() { RemoveSecondModel(); }

void XWeapon_WatchBotControlStick::RemoveSecondModel()
{
    // The model is only flagged for removal here, not deleted.
    if (m_pSecondModel) m_pSecondModel->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    m_pSecondModel = nullptr;
}

bool XWeapon_WatchBotControlStick::SetUpWeapon(XItem* item, uint8_t slot)
{
    if (!XWeapon::SetUpWeapon(item, slot)) return false;
    // A repeated set-up keeps the model already attached instead of adding another.
    if (m_pSecondModel) return true;
    if (!OwnerHasLocator(kSecondMarker)) return false;
    const XWeaponSlotRow* row = XWeaponSlotTable::GetRow(5);
    m_pSecondModel = AttachModel(GetGeoFile(row->m_File), kSecondModel, kSecondMarker);
    return m_pSecondModel != nullptr;
}

bool XWeapon_WatchBotControlStick::Unequip()
{
    RemoveSecondModel();
    return XWeapon::Unequip();
}

void XWeapon_WatchBotControlStick::ForgetModels()
{
    XWeapon::ForgetModels();
    // Only the pointer is cleared: unlike RemoveSecondModel, this does not touch the model, so
    // nothing is flagged through it.
    m_pSecondModel = nullptr;
}
