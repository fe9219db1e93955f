#include "Code/Game/app/XExplosionTables.h"

#include "Kordwell/core/KWStaticOrder.h"

KW_STATIC_ORDER(KW_PRIO_GAME_ARRAYS) XExplosionKindTable g_ExplosionKinds(0, 16);
KW_STATIC_ORDER(KW_PRIO_GAME_ARRAYS) XExplosionDropTable g_ExplosionDrops(0, 16);
