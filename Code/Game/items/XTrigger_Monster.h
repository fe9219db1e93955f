#pragma once
// XTrigger_Monster (map trigger types 5 to 9): places a machine enemy. Word 0 is the
// variant, word 1 the home radius in tenths of a unit, word 2 the path, word 4 the
// behaviour setting, word 7 the options (outputs at death, map position saved, one-hit
// kill, region ignored); link 7 names a further trigger for the behaviour.
#include "Code/Game/items/XTrigger_AI_Character.h"

class XTrigger_Monster : public XTrigger_AI_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    int32_t GetVariant() override { return int32_t(m_Parameters[0]); }
    float GetRadius() override { return float(int32_t(m_Parameters[1])) * 0.1f; }
    HashCode GetPathId() override { return m_Parameters[2]; }
    int32_t GetSetting() override { return int32_t(m_Parameters[4]); }
    bool TestFlag15() override { return (m_Parameters[7] & OPT_FLAG15) != 0; }
    KWTrigger* GetLink7Target() override { return GetLink(7); }
    uint32_t GetExtraA() override { return m_Parameters[7] & OPT_ONE_HIT_KILL; }
    bool IsOneHitKill() { return GetExtraA() != 0; }

    static void* Create();
    static const KWClassRecord s_Class;
};
