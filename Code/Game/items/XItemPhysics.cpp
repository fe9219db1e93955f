#include "Code/Game/items/XItemPhysics.h"

#include "Code/Game/app/XStandInLog.h"

const KWClassRecord XItemPhysics::s_Class = {&KWItemPhysicsExt::s_Class, "XItemPhysics",
                                             int32_t(sizeof(XItemPhysics)), nullptr, nullptr};
const KWClassRecord XItemPhysicsSphere::s_Class = {&KWItemPhysicsSphere::s_Class, "XItemPhysicsSphere",
                                                   int32_t(sizeof(XItemPhysicsSphere)), nullptr, nullptr};

bool IsGamePhysics(const KWItemPhysics* physics)
{
    return IsKindOf(physics, &XItemPhysics::s_Class) || IsKindOf(physics, &XItemPhysicsSphere::s_Class);
}

void ResolveItemCollisions() { XStandInLog::Note("ResolveItemCollisions"); }
