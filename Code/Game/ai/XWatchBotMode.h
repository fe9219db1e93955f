#pragma once
// XWatchBotMode: one behaviour mode of the watch-bot with its inner state (stand-in
// until the watch-bot issue: it keeps the state; inner state 9 of the companion mode is
// the command gadget's action, during which the player cannot start a talk; inner state
// 10 carries the gliding player).
#include <cstdint>

class XWatchBotMode {
public:
    static constexpr int32_t kStateCommandAction = 9;
    // Inner state 10 of the companion mode: it carries the gliding player.
    static constexpr int32_t kStateCarry = 10;
    void SetState(int32_t state) { m_State = state; }
    int32_t GetState() const { return m_State; }

    int32_t m_State = 0;
};
