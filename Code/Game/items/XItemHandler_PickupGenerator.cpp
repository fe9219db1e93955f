#include "Code/Game/items/XItemHandler_PickupGenerator.h"

#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Pickup_Generator.h"
#include "Code/Game/player/XItemHandler_Player.h"

#include <algorithm>

namespace {

constexpr HashCode kScrap = 0x47000001;
constexpr int kFirstDrop = 3, kDropCount = 10;
// Drop rows: word 0 the drop id, word 5 the pickup id, the low half of word 6 its value.
constexpr int kDropPickup = 5, kDropValue = 6;

int32_t PlayerCount(HashCode id) { return g_PlayerHandler ? g_PlayerHandler->m_Pickups.GetCount(id) : 0; }

// Made so far plus the amount, compared in 32 bits so that a large amount never wraps
// back under the budget.
bool OverBudget(const XTrigger_Pickup_Generator* g, int32_t amount)
{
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

XTrigger_Pickup_Generator* XItemHandler_PickupGenerator::Generator() const
{
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Pickup_Generator::s_Class) ? static_cast<XTrigger_Pickup_Generator*>(trigger)
                                                                  : nullptr;
}

void XItemHandler_PickupGenerator::AddMade(XTrigger_Pickup_Generator* g, int32_t amount)
{
    g->m_Made = uint8_t(std::clamp<int64_t>(int64_t(g->m_Made) + amount, 0, 255));
}

XItem* XItemHandler_PickupGenerator::SpawnPickup(const KWVector& position, const KWVector& rotation, HashCode pickup,
                                                 int32_t value, int32_t kind, int32_t entity)
{
    XTrigger_Pickup_Generator* g = Generator();
    if (!g) return nullptr;
    if (OverBudget(g, value) && PlayerCount(pickup) != 0) return nullptr;
    XItem* item = XItemHandler_Script::SpawnPickup(position, rotation, pickup, value, kind, entity);
    if (item) AddMade(g, value);
    return item;
}

int32_t XItemHandler_PickupGenerator::ScrapOfExplosion(HashCode kind)
{
    const XExplosionKindRow* row = nullptr;
    for (const XExplosionKindRow& r : g_ExplosionKinds)
        if (r.m_Words[0] == kind) {
            row = &r;
            break;
        }
    if (!row) return 0;
    int32_t sum = 0;
    for (int i = kFirstDrop; i < kFirstDrop + kDropCount; ++i) {
        for (const XExplosionDropRow& d : g_ExplosionDrops) {
            if (d.m_Words[0] != row->m_Words[i]) continue;
            if (d.m_Words[kDropPickup] == kScrap) sum += int16_t(d.m_Words[kDropValue] & 0xFFFF);
            break;
        }
    }
    return sum;
}

bool XItemHandler_PickupGenerator::SpawnExplosion(HashCode kind)
{
    XTrigger_Pickup_Generator* g = Generator();
    if (!g) return false;
    const int32_t sum = ScrapOfExplosion(kind);
    if (sum == 0) return false;
    if (OverBudget(g, sum) && PlayerCount(kScrap) > 0) return false;
    if (!XItemHandler_Script::SpawnExplosion(kind)) return false;
    AddMade(g, sum);
    return true;
}
