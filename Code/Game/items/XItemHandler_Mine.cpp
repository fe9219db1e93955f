/*
 * Registers the mine's class record and factory; apart from the empty OnHitWorld override, its
 * behaviour is that of XItemHandler_Projectile.
 */
#include "Code/Game/items/XItemHandler_Mine.h"

#include <new>

const KWClassRecord XItemHandler_Mine::s_Class = {&XItemHandler_Projectile::s_Class, "XItemHandler_Mine",
                                                  int32_t(sizeof(XItemHandler_Mine)), &XItemHandler_Mine::Create,
                                                  nullptr};

void* XItemHandler_Mine::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Mine));
    return mem ? new (mem) XItemHandler_Mine() : nullptr;
}
