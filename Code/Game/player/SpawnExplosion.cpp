/*
 * Spawns an explosion item for a handler's item, at its spawn locator or else at its position, and
 * hands the table row to the new explosion's Init. The result is Init's own answer once the item
 * exists.
 */
#include "Code/Game/player/SpawnExplosion.h"

#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Explosion.h"

bool SpawnExplosion(XItemHandler* handler, HashCode kind, XItem* spared, XItem* impact)
{
    XItem* source = handler ? handler->GetItem() : nullptr;
    const XExplosionKindRow* row = source ? FindExplosionKind(kind) : nullptr;
    if (!row) return false;
    KWVector at = source->m_Position;
    KWLocatorRecord marker{};
    if (source->GetLocator(XItemHandler_Explosion::kSpawnLocator, &marker, 0, nullptr) != 0) at = marker.m_Position;
    XItem* item = handler->SpawnListedItem(row->m_File, row->m_Entity, -1, at, {0, 0, 0, 0},
                                           &XItemHandler_Explosion::s_Class, 0, 0);
    if (!item) return false;
    // The handler's class is checked before the cast, and an item of another class is killed so it
    // doesn't linger.
    if (!IsKindOf(item->m_pHandler, &XItemHandler_Explosion::s_Class)) {
        item->Kill();
        return false;
    }
    return static_cast<XItemHandler_Explosion*>(item->m_pHandler)->Init(*row, handler, spared, impact);
}
