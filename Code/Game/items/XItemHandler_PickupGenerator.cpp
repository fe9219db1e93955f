/*
 * Makes pickups and explosions for a generator trigger and keeps the running total of the value
 * made on that trigger, not in the handler. Both spawn methods take the same path: find the
 * trigger, test the budget against what the player holds, let the base class do the spawning, then
 * add the amount. The total is raised after a successful spawn, so a refused or failed one costs
 * nothing.
 */
#include "Code/Game/items/XItemHandler_PickupGenerator.h"

#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Pickup_Generator.h"
#include "Code/Game/player/XItemHandler_Player.h"

#include <algorithm>

namespace {

constexpr HashCode kScrap = 0x47000001;

int32_t PlayerCount(HashCode id) { return g_PlayerHandler ? g_PlayerHandler->m_Pickups.GetCount(id) : 0; }

// Made so far plus the amount, compared in 32 bits so that a large amount never wraps
// back under the budget.
bool OverBudget(const XTrigger_Pickup_Generator* g, int32_t amount)
{
    // Reaching the budget exactly is still within it: with 8 made and a budget of 10, an amount of
    // 2 passes and 3 is over.
    return int64_t(g->m_Made) + amount > int64_t(g->GetBudget());
}

}  // namespace

const KWClassRecord XItemHandler_PickupGenerator::s_Class = {
    &XItemHandler_Script::s_Class, "XItemHandler_PickupGenerator", int32_t(sizeof(XItemHandler_PickupGenerator)),
    &XItemHandler_PickupGenerator::Create, nullptr};

void* XItemHandler_PickupGenerator::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_PickupGenerator));
    return mem ? new (mem) XItemHandler_PickupGenerator() : nullptr;
}

// Null without an item or when the owner trigger is of another class; both spawn methods then make
// nothing.
XTrigger_Pickup_Generator* XItemHandler_PickupGenerator::Generator() const
{
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Pickup_Generator::s_Class) ? static_cast<XTrigger_Pickup_Generator*>(trigger)
                                                                  : nullptr;
}

void XItemHandler_PickupGenerator::AddMade(XTrigger_Pickup_Generator* g, int32_t amount)
{
    // The total is kept in a byte, so it stops at 255 instead of wrapping: 250 plus 10 gives 255,
    // where a plain cast would give 4.
    g->m_Made = uint8_t(std::clamp<int64_t>(int64_t(g->m_Made) + amount, 0, 255));
}

XItem* XItemHandler_PickupGenerator::SpawnPickup(const KWVector& position, const KWVector& rotation, HashCode pickup,
                                                 int32_t value, int32_t kind, int32_t entity)
{
    XTrigger_Pickup_Generator* g = Generator();
    if (!g) return nullptr;
    // Without a player handler the count is 0, so an over-budget pickup is still made.
    if (OverBudget(g, value) && PlayerCount(pickup) != 0) return nullptr;
    XItem* item = XItemHandler_Script::SpawnPickup(position, rotation, pickup, value, kind, entity);
    if (item) AddMade(g, value);
    return item;
}

int32_t XItemHandler_PickupGenerator::ScrapOfExplosion(HashCode kind)
{
    const XExplosionKindRow* row = FindExplosionKind(kind);
    if (!row) return 0;
    int32_t sum = 0;
    for (HashCode id : row->m_Drops) {
        const XExplosionDropRow* drop = FindExplosionDrop(id);
        if (drop && drop->m_Pickup == kScrap) sum += drop->m_Value;
    }
    return sum;
}

bool XItemHandler_PickupGenerator::SpawnExplosion(HashCode kind)
{
    XTrigger_Pickup_Generator* g = Generator();
    if (!g) return false;
    const int32_t sum = ScrapOfExplosion(kind);
    // A kind that is unknown or drops no scrap gives 0 and is not spawned here.
    if (sum == 0) return false;
    if (OverBudget(g, sum) && PlayerCount(kScrap) > 0) return false;
    if (!XItemHandler_Script::SpawnExplosion(kind)) return false;
    AddMade(g, sum);
    return true;
}
