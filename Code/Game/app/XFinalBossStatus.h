#pragma once
// XFinalBossStatus: what the final boss fight publishes for its HUD bar: the fight's
// phase (set once the boss itself is exposed), the boss's hits left in that phase, and
// which of the five machines are down before it.
#include <cstdint>

struct XFinalBossStatus {
    uint8_t m_Phase = 0;
    int32_t m_BossHitsLeft = 0;
    uint8_t m_PartDown[5] = {};
};
