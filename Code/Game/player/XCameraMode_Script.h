#pragma once
// XCameraMode_Script: the camera of a keyframe script's camera cut (mode 5): position,
// view direction, roll and field of view from the script's camera animator.
#include "Code/Game/player/XCameraMode.h"

#include <cstdint>

class KWItem;
class KWItemAnimator_Camera;

class XCameraMode_Script : public XCameraMode {
public:
    using XCameraMode::XCameraMode;
    void Update() override;
    void Activate(bool transient) override;
    void SetCamera(KWItemAnimator_Camera* camera, KWItem* scripted) { m_pCamera = camera, m_pScriptedItem = scripted; }

    uint8_t m_Transient = 0;
    float m_Distance = 0.0f;
    KWItem* m_pScriptedItem = nullptr;
    KWItemAnimator_Camera* m_pCamera = nullptr;
};
