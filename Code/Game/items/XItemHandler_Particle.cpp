/*
 * Creates the handler and, when it is destroyed, clears the item pointer in the effect behind
 * m_pEffect. That pointer must be null or name a living effect, because the destructor writes
 * through it.
 */
#include "Code/Game/items/XItemHandler_Particle.h"

#include "Code/Game/player/XEffect_Item.h"

#include <new>

const KWClassRecord XItemHandler_Particle::s_Class = {&XItemHandler::s_Class, "XItemHandler_Particle",
                                                      int32_t(sizeof(XItemHandler_Particle)),
                                                      &XItemHandler_Particle::Create, nullptr};

void* XItemHandler_Particle::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Particle));
    return mem ? new (mem) XItemHandler_Particle() : nullptr;
}

XItemHandler_Particle::~XItemHandler_Particle()
{
    if (m_pEffect) m_pEffect->m_pItem = nullptr;
}
