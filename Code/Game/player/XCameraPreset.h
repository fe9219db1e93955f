#pragma once
// XCameraPreset: one parameter set of the game camera, eight floats that the camera
// modes read (elevation, look-at height, approach rate, distance, stick sensitivities,
// field of view, follow rate). 100000.0 means "not set".
#include <cstdint>

class XCameraPreset {
public:
    static constexpr float kNotSet = 100000.0f;
    // Field indices.
    enum : int { kElevation = 0, kHeight = 1, kRate = 2, kDistance = 3, kStickY = 4, kStickX = 5, kFOV = 6,
                 kFollowRate = 7 };

    // The third argument fills f3 and the fourth f2.
    void Set(float f0, float f1, float f3, float f2, float f4, float f5, float f6, float f7)
    {
        m_F[0] = f0, m_F[1] = f1, m_F[2] = f2, m_F[3] = f3;
        m_F[4] = f4, m_F[5] = f5, m_F[6] = f6, m_F[7] = f7;
    }
    float operator[](int i) const { return m_F[i]; }
    float& operator[](int i) { return m_F[i]; }

    float m_F[8] = {kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet};
};
