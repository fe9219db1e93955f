#pragma once
// XCameraMode_Follow: the third-person follow camera (mode 1). For now it places the
// camera as the base mode does and keeps the start heading, guide flags and guide path
// the follow path gives it.
#include "Code/Game/player/XCameraMode.h"

class XPath;

class XCameraMode_Follow : public XCameraMode {
public:
    using XCameraMode::XCameraMode;

    // Heading in radians (negative: none); flag a: the guide acts only while the camera
    // is blocked; b: the guide resets the distance offset; c: only the start heading
    // applies, and only when entered from mode 1 or 5.
    void SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, XPath* path);

    float m_StartHeading = -1.0f;
    bool m_GuideFlags[3] = {};
    XPath* m_pGuidePath = nullptr;
};
