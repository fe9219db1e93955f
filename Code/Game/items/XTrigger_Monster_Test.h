#pragma once
// XTrigger_Monster_Test (map trigger type 10): a monster whose geometry file is parameter
// word 1 itself (no character table row), with no home radius and no path.
#include "Code/Game/items/XTrigger_Monster.h"

class XTrigger_Monster_Test : public XTrigger_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    HashCode GetCharacterFileId() override { return m_Parameters[1]; }
    float GetRadius() override { return 0.0f; }
    HashCode GetPathId() override { return kNoPath; }

    static void* Create();
    static const KWClassRecord s_Class;
};
