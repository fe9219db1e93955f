#pragma once
// XItemHandler_PickupGenerator: a scripted item that drops pickups and scrap-scattering
// explosions, but no more than its trigger's budget while the player still holds that
// pickup.
#include "Code/Game/items/XItemHandler_Script.h"

#include <cstdint>

class XTrigger_Pickup_Generator;

class XItemHandler_PickupGenerator : public XItemHandler_Script {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Over budget the drop is made only while the player has none of the pickup; the
    // amount counts toward the budget.
    XItem* SpawnPickup(const KWVector& position, const KWVector& rotation, HashCode pickup, int32_t value,
                       int32_t kind, int32_t entity) override;
    // The explosion's scrap drops count toward the budget; over it the explosion is
    // refused while the player holds scrap.
    bool SpawnExplosion(HashCode kind) override;

    // The scrap value an explosion kind's drops carry; 0 for an unknown kind.
    static int32_t ScrapOfExplosion(HashCode kind);

private:
    XTrigger_Pickup_Generator* Generator() const;
    static void AddMade(XTrigger_Pickup_Generator* generator, int32_t amount);
};
