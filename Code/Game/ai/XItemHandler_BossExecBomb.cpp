#include "Code/Game/ai/XItemHandler_BossExecBomb.h"

#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XItem.h"

#include <new>

const KWClassRecord XItemHandler_BossExecBomb::s_Class = {&XItemHandler::s_Class, "XItemHandler_BossExecBomb",
                                                          int32_t(sizeof(XItemHandler_BossExecBomb)),
                                                          &XItemHandler_BossExecBomb::Create, nullptr};

void* XItemHandler_BossExecBomb::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossExecBomb));
    return mem ? new (mem) XItemHandler_BossExecBomb() : nullptr;
}

void XItemHandler_BossExecBomb::Explode()
{
    if (XItem* item = GetItem()) item->Kill();
    XStandInLog::Note("BossExecBombExplode", kExplosion);
}
