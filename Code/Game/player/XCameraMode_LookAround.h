#pragma once
// XCameraMode_LookAround: the first-person look-around (mode 6): from the eye, the
// stick turns the view within 70 degrees of the world z axis and from 20 degrees down
// to 40 up, through smoothed stick inputs.
#include "Code/Game/player/XCameraMode_Track.h"

class XCameraMode_LookAround : public XCameraMode_Track {
public:
    static constexpr float kDeadZone = 0.1f;
    static constexpr float kSlowRate = 0.05f, kFastRate = 0.25f;
    static constexpr float kYawStep = 0.05235988f, kPitchStep = 0.02617994f;
    static constexpr float kMaxYaw = 1.2217305f, kMinLookPitch = -0.34906584f, kMaxLookPitch = 0.6981317f;

    using XCameraMode_Track::XCameraMode_Track;
    void Update() override;

    // The smoothed input moved toward the stick value (0 inside the dead zone).
    static float Smooth(float smoothed, float input);

    float m_SmoothYaw = 0.0f;
    float m_SmoothPitch = 0.0f;
};
