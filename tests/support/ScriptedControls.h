#pragma once
// A control device whose actions a test sets: the actions in `pressed` are down and
// pressed this frame, the others up; analog values by action (0 when not given).
// Header-only: only the game's tests include it.
#include "Code/Game/app/XGameControls.h"

#include <cstdint>
#include <map>
#include <set>

namespace TestSupport {

class ScriptedControls : public XGameControls {
public:
    uint32_t GetKind() const override { return kind; }
    int32_t GetIndex() const override { return 0; }
    bool SelectDevice(int32_t) override { return true; }
    bool IsDown(int action) override { return pressed.count(action) != 0; }
    bool IsUp(int action) override { return pressed.count(action) == 0; }
    bool JustPressed(int action) override { return pressed.count(action) != 0; }
    bool JustReleased(int) override { return false; }
    float AnalogValue(int action) override
    {
        const auto it = analog.find(action);
        return it == analog.end() ? 0.0f : it->second;
    }

    uint32_t kind = 1;
    std::set<int> pressed;
    std::map<int, float> analog;
};

}  // namespace TestSupport
