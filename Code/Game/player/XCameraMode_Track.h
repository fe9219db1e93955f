#pragma once
// XCameraMode_Track: the first-person aiming view (mode 2). The camera sits at the
// subject's eye (f1 above it) and looks along the mode's yaw and pitch, which the stick
// or the held item's position turn; the subject is hidden and turned with the view.
// With the move-in presets (3, 31) the camera first glides to the eye and then switches
// to the aiming preset (2, 30).
#include "Code/Game/player/XCameraMode.h"

class XCameraMode_Track : public XCameraMode {
public:
    static constexpr float kDistance = 6.4f;
    static constexpr float kMaxPitch = 0.7853982f, kMaxHeldPitch = 1.5358897f;
    static constexpr float kArrivedSq = 0.1f;
    static constexpr int32_t kAimPreset = 2, kMoveInPreset = 3, kHookAimPreset = 30;

    using XCameraMode::XCameraMode;
    void Update() override;
    // Places the player's carried item at the eye, turned as the view (none is carried
    // until the player has one).
    bool PlaceCarriedItem() override;
    // Yaw from the subject's heading, pitch 0, the eye as the position.
    void Activate(bool transient) override;

    // The yaw and pitch from the held item or the stick.
    void AimInput();
    // Bit 1 of the proxy's physics flags: it rides along without collisions.
    static void FreeProxy();

    float m_Yaw = 0.0f;
    float m_Pitch = 0.0f;
    float m_Distance = kDistance;
};
