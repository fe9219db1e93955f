#pragma once
// Explosions by kind id: the level's explosion kind table gives the model, the damage,
// the shake and the drops (XItemHandler_Explosion).
#include "Kordwell/core/HashCode.h"

class XItem;
class XItemHandler;

// Spawns an explosion of the kind for the handler's item, its damage sparing the spared
// item, the impact item giving the drops their direction; true when one was made.
bool SpawnExplosion(XItemHandler* handler, HashCode kind, XItem* spared, XItem* impact);
