#pragma once
// XItemHandler_BossExecBomb: the executive boss's rolling bomb. A part's hatch pushes it
// out; once released it looks around every ten frames and explodes when an item of game
// list 0 (else list 1) comes within 1.5 units. Its script waits on condition 12 until it
// is released.
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XItemHandler_BossExecBomb : public XItemHandler {
public:
    // The explosion kind the bomb spawns at its item.
    static constexpr HashCode kExplosion = 0x52000021;
    static constexpr HashCode kEventCondition = 0x16000034;
    static constexpr int32_t kCheckPeriod = 10;
    static constexpr float kReachSq = 2.25f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    // Condition 12 holds the script while the bomb is not released.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // Spawns the explosion at the bomb and kills its item.
    void Explode();

    uint8_t m_Released = 0;
    int32_t m_FrameCount = 0;
};
