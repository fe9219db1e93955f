#pragma once
// Definition lists of the inventory tables, built in a test: each call appends one
// record as the level data would hold it.
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XMissionTable.h"
#include "Code/Game/app/XUpgradeTable.h"

namespace TestSupport {

// `model` and `file`: the default model entity and the geometry file of spawned pickups.
inline void AddPickupDefinition(GrowableArray<XPickupDefinition>& list, HashCode id, uint32_t flags, int16_t maximum,
                                HashCode model = 0, HashCode file = 0)
{
    XPickupDefinition d{};
    d.m_Id = id;
    d.m_Flags = flags;
    d.m_Maximum = maximum;
    d.m_Model = model;
    d.m_File = file;
    list.Add(d);
}

inline void AddUpgradeDefinition(GrowableArray<XUpgradeDefinition>& list, HashCode id, uint32_t flags)
{
    list.Add({id, 0, flags});
}

// A mission definition; icon and name text -1 unless given.
inline void AddMissionDefinition(GrowableArray<XMissionDefinition>& list, HashCode id, HashCode counterItem,
                                 int32_t icon = -1, int32_t nameText = -1)
{
    list.Add({id, counterItem, icon, nameText});
}

// A game application whose pickup and upgrade definition lists a test fills.
struct InventoryApp : XGameApp {
    void CreateInputDevice() override {}
    const GrowableArray<XPickupDefinition>* GetPickupDefinitions() override { return &definitions; }
    const GrowableArray<XUpgradeDefinition>* GetUpgradeDefinitions() override { return &upgrades; }
    GrowableArray<XPickupDefinition> definitions{0, 4};
    GrowableArray<XUpgradeDefinition> upgrades{0, 4};
};

}  // namespace TestSupport
