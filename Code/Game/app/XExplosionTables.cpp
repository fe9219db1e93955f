/*
 * Holds the two explosion tables, which start empty, and searches them linearly by id.
 */
#include "Code/Game/app/XExplosionTables.h"

#include "Kordwell/core/KWStaticOrder.h"

KW_STATIC_ORDER(KW_PRIO_GAME_ARRAYS) XExplosionKindTable g_ExplosionKinds(0, 16);
KW_STATIC_ORDER(KW_PRIO_GAME_ARRAYS) XExplosionDropTable g_ExplosionDrops(0, 16);

const XExplosionKindRow* FindExplosionKind(HashCode kind)
{
    // The result points into the table's storage, so it must not be kept once the table changes.
    for (const XExplosionKindRow& row : g_ExplosionKinds)
        if (row.m_Kind == kind) return &row;
    return nullptr;
}

const XExplosionDropRow* FindExplosionDrop(HashCode drop)
{
    for (const XExplosionDropRow& row : g_ExplosionDrops)
        if (row.m_Drop == drop) return &row;
    return nullptr;
}
