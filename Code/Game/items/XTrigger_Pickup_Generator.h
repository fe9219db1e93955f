#pragma once
// XTrigger_Pickup_Generator (map trigger type 56): a scripted item (as XTrigger_Script,
// word 0's options) whose handler drops pickups, within the budget of word 1. The
// amount made so far is kept in the trigger and saved with it (a 28-byte record).
#include "Code/Game/items/XTrigger_Script.h"

#include <cstdint>

class XTrigger_Pickup_Generator : public XTrigger_Script {
public:
    static constexpr int32_t kStateSize = 28;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    // The script trigger's item with the pickup generator's handler.
    void Activate() override;
    int32_t SaveState(XBinaryBuffer& buffer) override;
    bool LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg) override;

    static void* Create() { return CreateOf<XTrigger_Pickup_Generator>(); }
    static const KWClassRecord s_Class;

    uint32_t GetBudget() const { return m_Parameters[1]; }
    // The amount made so far; it stays at 255 once reached.
    uint8_t m_Made = 0;
};
