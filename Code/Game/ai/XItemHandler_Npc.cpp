#include "Code/Game/ai/XItemHandler_Npc.h"

#include "Code/Game/app/XStandInLog.h"

#include <new>

const KWClassRecord XItemHandler_Npc::s_Class = {&XItemHandler_AI_Character::s_Class, "XItemHandler_Npc",
                                                 int32_t(sizeof(XItemHandler_Npc)), &XItemHandler_Npc::Create,
                                                 nullptr};

void* XItemHandler_Npc::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Npc));
    return mem ? new (mem) XItemHandler_Npc() : nullptr;
}

void XItemHandler_Npc::OnInteract(XItem* player)
{
    (void)player;
    XStandInLog::Note("OnInteract");
}
