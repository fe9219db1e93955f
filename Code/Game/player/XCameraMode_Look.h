#pragma once
// XCameraMode_Look: a camera that stays where it was put and looks at the subject's
// focus, f1 above it (mode 3).
#include "Code/Game/player/XCameraMode.h"

class XCameraMode_Look : public XCameraMode {
public:
    using XCameraMode::XCameraMode;
    void Update() override;
    void Activate(bool transient) override;
};
