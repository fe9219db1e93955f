/*
 * Swaps the activator source of the distance trigger for two other item lists, leaving the range,
 * heading and once-only rules to the base class.
 */
#include "Code/Game/items/XTrigger_Distance_Object.h"

const KWClassRecord XTrigger_Distance_Object::s_Class = {&XTrigger_Distance::s_Class, "XTrigger_Distance_Object",
                                                         int32_t(sizeof(XTrigger_Distance_Object)),
                                                         &XTrigger_Distance_Object::Create, nullptr};

void* XTrigger_Distance_Object::Create() { return CreateOf<XTrigger_Distance_Object>(); }

XItem* XTrigger_Distance_Object::FindActivator(bool horizontal, float& d)
{
    switch (m_Parameters[2]) {
    case 0: return TakeNearest(7, -1, horizontal, d, nullptr);
    case 1: return TakeNearest(10, kMagneticBoxKind, horizontal, d, nullptr);
    // Any other word 2 yields no candidate and leaves d as the caller set it.
    default: return nullptr;
    }
}
