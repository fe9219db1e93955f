#pragma once
// The keyboard controls: actions bound to engine key codes, read from the keyboard's
// current, pressed-this-frame and released-this-frame states. Key codes outside the
// state tables read as up.
#include "Code/Game/app/XGameControls.h"

class XKeyboardControls : public XGameControls {
public:
    uint32_t GetKind() const override { return 1; }
    int32_t GetIndex() const override { return 0; }
    bool SelectDevice(int32_t index) override { return (void)index, true; }
    bool IsDown(int action) override;
    bool IsUp(int action) override { return IsAction(action) && !IsDown(action); }
    bool JustPressed(int action) override;
    bool JustReleased(int action) override;
    float AnalogValue(int action) override { return IsDown(action) ? 1.0f : 0.0f; }
};
