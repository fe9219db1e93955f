#pragma once
// XTrigger_SlideUnder (map trigger type 88): a passage the player slides through. Within
// its radius (word 1, tenths of a unit, horizontally and in height) its item becomes the
// player's interaction target; a slide (move states 15 and 16) that enters the passage
// takes it as the player's slide-under trigger, and leaving it again sends 0x200 through
// links 0 and 1. Word 2's low byte starts it on. No state record.
#include "Code/Game/items/XTrigger_PlayerHint.h"

class XTrigger_SlideUnder : public XTrigger_PlayerHint {
public:
    static constexpr int32_t kItemKind = 88;
    static constexpr uint8_t kSlideStateA = 15, kSlideStateB = 16;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    uint32_t ProcessKind() override;

    float GetRadius() const { return float(m_Parameters[1]) * 0.1f; }
    // The point lies outside the passage (horizontally at or beyond the radius, or
    // higher or lower than it).
    bool IsOutside(const KWVector& point) const;

    static void* Create();
    static const KWClassRecord s_Class;

protected:
    int32_t ItemKind() const override { return kItemKind; }
};
