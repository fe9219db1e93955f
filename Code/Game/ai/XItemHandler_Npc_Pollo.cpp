/*
 * Defines the class record by which this otherwise plain character is identified.
 */
#include "Code/Game/ai/XItemHandler_Npc_Pollo.h"

#include "Code/Game/ai/XItemHandler_Monster.h"

const KWClassRecord XItemHandler_Npc_Pollo::s_Class =
    MonsterClassRecord<XItemHandler_Npc_Pollo, XItemHandler_Npc>("XItemHandler_Npc_Pollo");
