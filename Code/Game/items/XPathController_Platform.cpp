#include "Code/Game/items/XPathController_Platform.h"

#include <cmath>
#include <new>

const KWClassRecord XPathController_Platform::s_Class = {&XPathController::s_Class, "XPathController_Platform",
                                                         int32_t(sizeof(XPathController_Platform)),
                                                         &XPathController_Platform::Create, nullptr};

void* XPathController_Platform::Create()
{
    void* mem = MemAlloc(sizeof(XPathController_Platform));
    return mem ? new (mem) XPathController_Platform() : nullptr;
}

void XPathController_Platform::ComputeHeading()
{
    if (m_pPath) XPathController::ComputeHeading();
}

void XPathController_Platform::StoreHeading(const KWVector& direction)
{
    if (m_Flags & FLAG_10) m_HeadingYaw = std::atan2(direction.x, direction.z);
}
