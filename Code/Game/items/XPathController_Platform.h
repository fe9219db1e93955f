#pragma once
// XPathController_Platform: the controller of a platform that may spin at set rates and
// turn toward its direction of travel. It keeps the heading's yaw for that turn.
#include "Code/Game/items/XPathController.h"

class XPathController_Platform : public XPathController {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The base heading, only with a path.
    void ComputeHeading() override;
    // With option 0x10: the heading yaw = atan2(x, z) of the direction.
    void StoreHeading(const KWVector& direction) override;

    static void* Create();
    static const KWClassRecord s_Class;

    float m_SpinRate[3] = {0, 0, 0};  // degrees per second about x, y, z
    uint32_t m_Word = 0;
    float m_HeadingYaw = 0.0f;
};
