#pragma once
// Stand-in for the pad controls: actions bound to masks of one pad's button word. A pad
// that is not connected cannot be started and reports the problem.
#include "Code/Game/XGameControls.h"

class XPadControls : public XGameControls {
public:
    XPadControls();
    uint32_t GetKind() const override { return 2; }
    int32_t GetIndex() const override { return m_Pad; }
    bool Start(int32_t index) override;
    bool IsDisconnected() override;
    bool JustPressed(int action) override;
    void Rumble(int32_t strength, int32_t frames) override;

    int16_t m_Pad = -1;
};
