/*
 * Gives a projectile an electricity explosion as its ending, leaving flight to the projectile base
 * class.
 */
#include "Code/Game/player/XItemHandler_ElectroBombMissile.h"

#include "Code/Game/player/XItemHandler_ElectricityExplosion.h"

#include <new>

const KWClassRecord XItemHandler_ElectroBombMissile::s_Class = {&XItemHandler_Projectile::s_Class,
                                                                "XItemHandler_ElectroBombMissile",
                                                                int32_t(sizeof(XItemHandler_ElectroBombMissile)),
                                                                &XItemHandler_ElectroBombMissile::Create, nullptr};

void* XItemHandler_ElectroBombMissile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ElectroBombMissile));
    return mem ? new (mem) XItemHandler_ElectroBombMissile() : nullptr;
}

void XItemHandler_ElectroBombMissile::GenerateExplosion(bool endOfLife)
{
    (void)endOfLife;
    // The item this missile's own hit test ignores is spared by the beams too. The result is
    // dropped: when the explosion cannot be made, the missile ends without this blast.
    SpawnElectricityExplosion(this, m_HitTest.m_pIgnored);
}
