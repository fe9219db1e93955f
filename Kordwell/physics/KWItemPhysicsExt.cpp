#include "Kordwell/physics/KWItemPhysicsExt.h"

#include <new>

const KWClassRecord KWItemPhysicsExt::s_Class = {&KWItemPhysics::s_Class, "KWItemPhysicsExt",
                                                 sizeof(KWItemPhysicsExt), &KWItemPhysicsExt::Create, nullptr};

KWItemPhysicsExt::KWItemPhysicsExt() : m_Motion{0, 0, 0, 0}, m_Turn{0, 0, 0, 0}, m_ExtWord(0), m_ExtCount(0) {}

void* KWItemPhysicsExt::Create()
{
    void* mem = MemAlloc(sizeof(KWItemPhysicsExt));
    return mem ? new (mem) KWItemPhysicsExt() : nullptr;
}
