#pragma once
// XItemHandler_SewerSlime: a slime puddle a sewer boss shot leaves. It lasts 4 to 30
// seconds (its item script waits on it), and a character that touches it leaves slime
// footprints for a while.
#include "Code/Game/items/XItemHandler.h"

class XItemHandler_SewerSlime : public XItemHandler {
public:
    static constexpr HashCode kEventCondition = 0x16000034;
    static constexpr HashCode kPrintFile = 0x01000073, kPrintSound = 0x1AF003D8;
    static constexpr int32_t kPrintEntity = 0x020000E4, kPrintCount = 20;

    XItemHandler_SewerSlime();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    // The wait condition 10 holds (1) while the puddle lasts.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    void OnItemCollision(XItemHandler* other) override;

    float m_Lifetime = 0.0f;  // seconds
};
