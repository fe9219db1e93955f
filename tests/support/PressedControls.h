#pragma once
// Game controls for tests whose actions are held and pressed this frame as the test
// sets them: one action at a time (pressed, -1 none), no analogue values.
#include "Code/Game/app/XGameControls.h"

#include <cstdint>

namespace TestSupport {

class PressedControls : public XGameControls {
public:
    uint32_t GetKind() const override { return 1; }
    int32_t GetIndex() const override { return 0; }
    bool SelectDevice(int32_t) override { return true; }
    bool IsDown(int action) override { return action == pressed; }
    bool IsUp(int action) override { return action != pressed; }
    bool JustPressed(int action) override { return action == pressed; }
    bool JustReleased(int) override { return false; }
    float AnalogValue(int) override { return 0; }
    int pressed = -1;
};

}  // namespace TestSupport
