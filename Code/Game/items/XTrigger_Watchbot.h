#pragma once
// XTrigger_Watchbot (map trigger type 87): a zone that tells the player's watch-bot
// companion which behaviour mode to take (word 0: 1 companion, 2 remote control, 3
// follow the path of word 1). The zone is entered within the inner radius (word 3, tenths
// of a unit) and left beyond the outer radius (word 4), which counts only when it is
// above 0 and above the inner one; messages 0x100 and 0x200 engage and leave it too.
// Zones of one mode (and, for mode 3, one path) nest through the watch-bot's zone count:
// the last one left releases the watch-bot to remote control without a path. Bit 0x4 of
// word 2 lets the watch-bot boost inside the zone. No state record.
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XItemHandler_WatchBot;

class XTrigger_Watchbot : public XTrigger {
public:
    static constexpr uint32_t kAnswer = 3;
    static constexpr int32_t kModeRemote = 2, kModePath = 3;
    static constexpr uint32_t kAllowsBoost = 0x4;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Leaves the zone first, then disables.
    void Disable() override;
    // The item when the record has one (plain handler, priority 20), then the base.
    void Activate() override;
    // While engaged the zone step runs every frame, whatever the band.
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    uint32_t ProcessKind() override;
    uint32_t ProcessDormant() override { return ProcessKind(); }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    // Whether the watch-bot may boost while this trigger holds it (bit 0x4 of word 2).
    bool AllowsBoost() const { return (m_Parameters[2] & kAllowsBoost) != 0; }
    // The watch-bot follows this trigger's mode (and path for mode 3).
    bool IsModeTrigger(const XItemHandler_WatchBot& bot) const;
    void ApplyMode(XItemHandler_WatchBot& bot);
    void Leave();

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_Engaged = 0;

private:
    // The player's watch-bot handler, or null (no player, watch-bot item or handler).
    static XItemHandler_WatchBot* WatchBot();
    int32_t Mode() const { return int32_t(m_Parameters[0]); }
    bool IsInside(float distanceSq) const;
    bool IsBeyondOuter(float distanceSq) const;
    void BecomeModeTrigger(XItemHandler_WatchBot& bot) const;
    static void Release(XItemHandler_WatchBot& bot);
};
