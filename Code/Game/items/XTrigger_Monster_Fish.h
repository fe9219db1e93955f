#pragma once
// XTrigger_Monster_Fish (map trigger type 12): a jumping fish. Word 0 is the variant,
// word 1 the home radius in tenths of a unit, word 2 the jump height and word 3 the jump
// interval (floats: units, seconds), word 4 the splash kind (1 or 2; any other value 0).
#include "Code/Game/items/XTrigger_Monster.h"

#include <bit>

class XTrigger_Monster_Fish : public XTrigger_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    HashCode GetPathId() override { return kNoPath; }
    int32_t GetSetting() override { return -1; }
    bool TestFlag15() override { return false; }
    KWTrigger* GetLink7Target() override { return nullptr; }
    uint32_t GetExtraA() override { return m_Parameters[2]; }
    uint32_t GetExtraB() override { return m_Parameters[3]; }
    float GetJumpHeight() { return std::bit_cast<float>(GetExtraA()); }
    float GetJumpInterval() { return std::bit_cast<float>(GetExtraB()); }
    int32_t GetSplashKind() const { return m_Parameters[4] == 1 || m_Parameters[4] == 2 ? int32_t(m_Parameters[4]) : 0; }

    static void* Create();
    static const KWClassRecord s_Class;
};
