#pragma once
// Stand-in for the keyboard controls: actions bound to engine key codes, read from the
// keyboard's pressed-this-frame state.
#include "Code/Game/XGameControls.h"

class XKeyboardControls : public XGameControls {
public:
    // The default keyboard bindings: pause (16) on Escape, skip (36) on Return.
    XKeyboardControls();
    uint32_t GetKind() const override { return 1; }
    int32_t GetIndex() const override { return 0; }
    bool Start(int32_t index) override;
    bool JustPressed(int action) override;
};
