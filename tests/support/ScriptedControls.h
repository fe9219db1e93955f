#pragma once
// A controls object a test scripts, in either of two ways (both may be used together):
// - per action and frame: an action is held over a range of frames, or given an analog
//   value over a range (an axis pair reads as the positive action's value minus the
//   negative one's). Step() moves to the next frame and runs the controls' own update,
//   so pressed, released and the hold age (idle time) follow from the script as the
//   game derives them;
// - directly: the actions in `pressed` are down and pressed this frame, and `analog`
//   gives an action's value (0 when not given), whatever the frame.
// Header-only: only the game's tests include it.
#include "Code/Game/app/XGameControls.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace TestSupport {

class ScriptedControls : public XGameControls {
public:
    // The action reads `value` from frame `from` for `frames` frames (1.0: held).
    void Set(int action, int from, int frames, float value = 1.0f)
    {
        m_Script.push_back({action, from, from + frames, value});
    }
    // The frame (0 first) and one step to the next, with the idle-time update.
    int Frame() const { return m_Frame; }
    void Step()
    {
        ++m_Frame;
        Update();
    }

    uint32_t GetKind() const override { return kind; }
    int32_t GetIndex() const override { return 0; }
    bool SelectDevice(int32_t index) override { return index == 0; }
    bool IsDown(int action) override { return pressed.count(action) != 0 || ValueAt(action, m_Frame) > 0.0f; }
    bool IsUp(int action) override { return !IsDown(action); }
    bool JustPressed(int action) override
    {
        return pressed.count(action) != 0 || (ValueAt(action, m_Frame) > 0.0f && ValueAt(action, m_Frame - 1) <= 0.0f);
    }
    bool JustReleased(int action) override
    {
        return pressed.count(action) == 0 && ValueAt(action, m_Frame) <= 0.0f && ValueAt(action, m_Frame - 1) > 0.0f;
    }
    float AnalogValue(int action) override
    {
        const auto it = analog.find(action);
        return it != analog.end() ? it->second : ValueAt(action, m_Frame);
    }

    uint32_t kind = 1;
    std::set<int> pressed;
    std::map<int, float> analog;

private:
    struct Span {
        int action, from, to;
        float value;
    };
    float ValueAt(int action, int frame) const
    {
        float v = 0.0f;
        for (const Span& s : m_Script)
            if (s.action == action && frame >= s.from && frame < s.to) v = s.value;
        return v;
    }
    std::vector<Span> m_Script;
    int m_Frame = 0;
};

}  // namespace TestSupport
