#pragma once
// The pad controls: actions bound to masks over one pad's raw button word (direction
// pad, the two sticks' directions, twelve buttons); stick directions also read their
// analog part. With a pad in use, the keyboard's pause key still pauses.
#include "Code/Game/app/XGameControls.h"

class XPadControls : public XGameControls {
public:
    // The keyboard's pause key when the keyboard binding table has none.
    static constexpr int32_t kDefaultPauseKey = 0x29;

    uint32_t GetKind() const override { return 2; }
    int32_t GetIndex() const override { return m_Pad; }
    // Pads 0..7: selects the pad and answers whether it has a GUID.
    bool SelectDevice(int32_t index) override;
    bool IsDisconnected() override;
    // The pad device has counted its settling updates down.
    bool IsSettled() override;
    void Rumble(int32_t strength, int32_t frames) override;
    bool IsDown(int action) override;
    bool IsUp(int action) override;
    bool JustPressed(int action) override;
    bool JustReleased(int action) override;
    float AnalogValue(int action) override;
    float AxisValue(int negative, int positive) override;

    int16_t m_Pad = -1;
    int32_t m_PauseKey = 0;

private:
    uint32_t Binding(int action) const { return IsAction(action) && m_Pad >= 0 ? uint32_t(m_Bindings[action]) : 0u; }
};
