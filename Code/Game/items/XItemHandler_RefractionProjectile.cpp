/*
 * Ties the class to its projectile base through a class record, and gives that record a factory
 * that returns null when the allocation fails.
 */
#include "Code/Game/items/XItemHandler_RefractionProjectile.h"

#include <new>

const KWClassRecord XItemHandler_RefractionProjectile::s_Class = {
    &XItemHandler_Projectile::s_Class, "XItemHandler_RefractionProjectile",
    int32_t(sizeof(XItemHandler_RefractionProjectile)), &XItemHandler_RefractionProjectile::Create, nullptr};

void* XItemHandler_RefractionProjectile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_RefractionProjectile));
    return mem ? new (mem) XItemHandler_RefractionProjectile() : nullptr;
}
